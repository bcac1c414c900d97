#pragma once
// The entry of the sealed part.
#include "mid/parts/part.h"
