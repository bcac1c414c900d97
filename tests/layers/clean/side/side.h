#pragma once
// Beside the top layer.
#include "low/base.h"
