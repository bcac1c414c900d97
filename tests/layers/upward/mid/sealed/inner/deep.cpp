// Inside the sealed part, which may use its own entry and the parts below it, but not the bottom
// layer, which the middle layer keeps to two of its files.
#include "mid/sealed/inner/deep.h"

#include "low/util.h"
#include "mid/parts/part.h"
#include "mid/sealed/entry.h"
