// Uses the bottom layer.
#include "high/top.h"
#include "local.h"
#include "low/base.h"
