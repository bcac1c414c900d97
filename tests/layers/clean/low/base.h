#pragma once
// The bottom layer.
#include <vector>

#include "low/util.h"
