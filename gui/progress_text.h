#pragma once
// What the progress window shows that needs no window: remaining time, shortened paths, how
// far the bar is, and how a run ended.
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

// The bar's range is this many units a file.
inline constexpr int kBarUnitsPerFile = 1000;
// Where the bar stands while file `index` (from 1) is in hand, `done` of its `total` units
// finished (total 0: not known yet): the files before it and the part of it done.
int ProgressBarValue(int index, uint32_t done, uint32_t total);

// The key of group Msg that names how a run of `files` ended: "Conversion is not complete"
// (stopped) when it was stopped, else "Conversion failed" when no file converted,
// "Conversion complete with errors" when some did not, and "Conversion complete".
const char* RunEndingKey(bool stopped, int converted, int files);

}  // namespace rastello::gui
