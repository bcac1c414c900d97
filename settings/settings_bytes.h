#pragma once
// Every setting packed into bytes and read back exactly, floats to the bit, so that a helper
// process converts with the very settings of the run.
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace rastello {

std::string SettingsBytes(const Settings& s);
// False when the bytes are not those of SettingsBytes; `s` is then partly filled.
bool ReadSettingsBytes(std::string_view bytes, Settings& s);

}  // namespace rastello
