#pragma once
// The bottom layer, reaching up.
#include <vector>

#include "high/top.h"
#include "low/util.h"
