#pragma once
// Beside the top layer, reaching across.
#include "high/top.h"
  #  include "tests/support.h"
