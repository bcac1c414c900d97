// Uses the bottom and the middle layer, and reaches into the sealed part.
#include "high/top.h"
#include "local.h"
#include "low/base.h"
#include "mid/front.h"
#include "mid/sealed/inner/deep.h"
