// Inside the sealed part, which may use its own entry and the parts below it.
#include "mid/parts/part.h"
#include "mid/sealed/entry.h"
#include "mid/sealed/inner/deep.h"
