#pragma once
// A lower part of the middle layer.
#include "low/base.h"
