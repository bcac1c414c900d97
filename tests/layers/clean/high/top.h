#pragma once
// The top layer.
