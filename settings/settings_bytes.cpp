/*
 * Packs every setting into one byte string and reads it back, with both directions walking
 * SettingsTable in the same order. Text fields go through PutText and GetText, and every other
 * field through Put and Get of its own type. The table's order and each field's type therefore
 * make up the whole format.
 */
#include "settings/settings_bytes.h"

#include <variant>

#include "base/bytes.h"

namespace rastello {

std::string SettingsBytes(const Settings& s) {
  ByteWriter out;
  for (const SettingInfo& info : SettingsTable()) {
    std::visit(
        [&](auto field) {
          using T = std::remove_cvref_t<decltype(s.*field)>;
          if constexpr (std::is_same_v<T, std::string>)
            out.PutText(s.*field);
          else
            out.Put(s.*field);
        },
        info.field);
  }
  return out.bytes();
}

bool ReadSettingsBytes(std::string_view bytes, Settings& s) {
  ByteReader in(bytes);
  for (const SettingInfo& info : SettingsTable()) {
    std::visit(
        [&](auto field) {
          using T = std::remove_cvref_t<decltype(s.*field)>;
          if constexpr (std::is_same_v<T, std::string>)
            s.*field = in.GetText();
          else
            s.*field = in.Get<T>();
        },
        info.field);
  }
  return in.done();
}

}  // namespace rastello
