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

// How long the files not done yet will take at the pace of the run so far: `elapsed` for the
// `done` of `files`. Of those done, `passed` were left as they were without their pictures
// being read, in `passedMs` together: they say nothing of the pace (a run that picks up after
// another passes over the files the other converted). -1 (unknown) before a file is converted
// or `kSteadyAfterMs` have been spent converting, as the first files say little about the
// rest; else whole seconds, rounded up, so that a run with files left never shows 00:00:00.
inline constexpr int64_t kSteadyAfterMs = 2000;
int64_t TimeLeftMs(int64_t elapsed, int done, int files, int64_t steadyAfterMs = kSteadyAfterMs, int passed = 0,
                   int64_t passedMs = 0);

// The title of a run of several files counts them at most this often: a screen reader reads
// each new title out.
inline constexpr int64_t kTitleEveryMs = 10000;

// The key of group Msg that names how a run of `files` ended: "Conversion is not complete"
// (stopped) when it was stopped, else "Conversion failed" when no file converted,
// "Conversion complete with errors" when some did not, and "Conversion complete".
const char* RunEndingKey(bool stopped, int converted, int files);

}  // namespace rastello::gui
