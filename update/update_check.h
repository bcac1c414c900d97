#pragma once
// Asking the maker's server for a newer version: on demand, and on the schedule chosen in
// the preferences. The window module supplies the message boxes and the browser.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"
#include "update/http.h"

namespace rastello {

// The user's side of a check.
struct UpdatePrompts {
  virtual ~UpdatePrompts() = default;
  // Question icon, Yes and No; true only for Yes.
  virtual bool AskYesNo(const std::string& title, const std::string& text) = 0;
  // Information icon, OK.
  virtual void ShowInfo(const std::string& title, const std::string& text) = 0;
  // Error icon, OK.
  virtual void ShowError(const std::string& title, const std::string& text) = 0;
  // Opens a web page in the default browser; does not wait for it.
  virtual void OpenUrl(const std::string& url) = 0;
  // Runs the fetch and returns what it gives. The window runs it on a worker thread and keeps
  // painting meanwhile; here it runs on the calling thread.
  virtual std::string Fetch(const std::function<std::string()>& fetch) { return fetch(); }
};

enum class UpdateOutcome {
  ConnectionProblem,  // nothing usable came back (or the file says 0)
  NoUpdate,           // the server's number is not above ours
  NewVersion,
};

// How the text the server sent reads: as a number the way settings values are read (blanks
// and tabs, sign, "$" hex, "%" binary, up to the first other character), compared with
// kProgramVersion; 0 is indistinguishable from a failure.
UpdateOutcome ClassifyUpdateText(std::string_view text);

// Fetches the update file (through prompts.Fetch) and tells the user what it says. On a newer
// version and Yes, opens the product page. Returns once the fetch has ended (see FetchLimits).
void CheckForUpdates(UpdatePrompts& prompts, const FetchLimits& limits = {});

// Days between scheduled checks for an Update Range value: 1, 7, 30, 90, 180 for 0..4, none
// for 5 (never), 30 for anything else.
std::optional<int> UpdateIntervalDays(int32_t updateRange);

// True when the interval has passed since `updateDate`: `now` must be later than the date
// plus the interval (equal is not due). Dates in local seconds, as stored in the settings.
bool UpdateCheckDue(int32_t updateRange, int64_t updateDate, int64_t now);

// Once at window start: when a check is due, asks whether to check and on Yes checks. Either
// way Update Date then becomes `now()`, read after the question and the check; the caller
// writes the settings file as usual. Does nothing when no check is due.
void ScheduledUpdateCheck(Settings& settings, UpdatePrompts& prompts, int64_t (*now)() = LocalNowSeconds,
                          const FetchLimits& limits = {});

}  // namespace rastello
