// Uses the bottom and the middle layer.
#include "high/top.h"
#include "local.h"
#include "low/base.h"
#include "mid/front.h"
#include "mid/parts/part.h"
#include "mid/sealed/entry.h"
