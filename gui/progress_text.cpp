/*
 * Turns a run's raw figures into the text and numbers the progress window shows: clock-style
 * durations, paths cut in the middle by UTF-8 character, the bar's position, an estimate of time
 * left and the key for how the run ended. Each function keeps no state.
 */
#include "gui/progress_text.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace rastello::gui {

namespace {

std::string TwoDigits(int64_t value) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(value));
  return buffer;
}

// Where each UTF-8 character begins, and the end.
std::vector<size_t> CharacterStarts(std::string_view text) {
  // Continuation bytes look like 10xxxxxx; every other byte opens a character, so a two-byte
  // letter adds one start.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  // With the end appended, the size less one is the character count, and starts[n] is valid for
  // every n up to that count.
  starts.push_back(text.size());
  return starts;
}

}  // namespace

std::string FormatDuration(int64_t milliseconds) {
  if (milliseconds < 1000) return "00:00:00";
  const int64_t s = milliseconds / 1000;
  int64_t days = 0, hours = 0, minutes = 0, seconds = 0;
  if (s < 60) {
    seconds = s;
  } else if (s < 3600) {
    minutes = s / 60;
    seconds = s % 60;
  } else if (s < 86400) {
    hours = s / 3600;
    minutes = s / 60 % 60;
    seconds = s % 60;
  } else {
    days = s / 86400;
    hours = s / 3600 % 24;
    minutes = s / 60 % 60;
    seconds = s % 60;
  }
  std::string text = TwoDigits(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds);
  return days > 0 ? std::to_string(days) + "d:" + text : text;
}

std::string ShortenMiddle(std::string_view text, int budget) {
  const std::vector<size_t> starts = CharacterStarts(text);
  const size_t length = starts.size() - 1;
  if (length == 0 || budget < 0 || length <= size_t(budget)) return std::string(text);
  // Budget 10 keeps (10 - 3) / 2 = 3 characters each side, so a 20-character text becomes 9; a
  // budget of 3 or less leaves only "...".
  const size_t keep = budget > 3 ? size_t(budget - 3) / 2 : 0;
  return std::string(text.substr(0, starts[keep])) + "..." + std::string(text.substr(starts[length - keep]));
}

int ProgressBarValue(int index, uint32_t done, uint32_t total) {
  if (index <= 0) return 0;
  // With index 3 and 250 of 1000 done this gives 2 * 1000 + 250 = 2250.
  const int64_t part = total == 0 ? 0 : int64_t(std::min(done, total)) * kBarUnitsPerFile / total;
  return int((index - 1) * int64_t(kBarUnitsPerFile) + part);
}

int64_t TimeLeftMs(int64_t elapsed, int done, int files, int64_t steadyAfterMs, int passed, int64_t passedMs) {
  if (done >= files && done > 0) return 0;
  const int converted = done - std::clamp(passed, 0, done);
  const int64_t working = elapsed - std::clamp<int64_t>(passedMs, 0, elapsed);
  if (converted <= 0 || working < steadyAfterMs) return -1;
  // Rounds up twice: 5000 ms for 3 converted with 1 left gives 1667, shown as 2000.
  const int64_t left = (working * (files - done) + converted - 1) / converted;
  return (left + 999) / 1000 * 1000;
}

const char* RunEndingKey(bool stopped, int converted, int files) {
  // A stop outranks the counts, so a stopped run never reads as complete or failed.
  if (stopped) return "Conversion is not complete";
  if (converted <= 0 && files > 0) return "Conversion failed";
  if (converted < files) return "Conversion complete with errors";
  return "Conversion complete";
}

}  // namespace rastello::gui
