#pragma once
// A lower part of the middle layer, reaching up to its front.
#include "low/base.h"
#include "mid/front.h"
