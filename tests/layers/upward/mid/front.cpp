// The middle layer's front.
#include "low/base.h"
#include "mid/parts/part.h"
#include "mid/sealed/entry.h"
