#pragma once
// Helpers of the bottom layer.
