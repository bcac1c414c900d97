#pragma once
// Deep inside the sealed part.
