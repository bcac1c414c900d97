#pragma once
// The texts of the progress window that need no window: remaining time and shortened paths.
#include <cstdint>
#include <string>
#include <string_view>

namespace rastello::gui {

// "00:00:00" below a second; else hours, minutes and seconds of two digits, with "Nd:" in
// front from a day on: 5 400 000 gives "01:30:00", 90 061 000 gives "1d:01:01:01".
std::string FormatDuration(int64_t milliseconds);

// The text unchanged when it has at most `budget` characters; else its first and last
// (budget - 3) / 2 characters around "...". Characters, not bytes.
std::string ShortenMiddle(std::string_view text, int budget);

}  // namespace rastello::gui
