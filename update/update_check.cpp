/*
 * Checks for a newer version and decides when a scheduled check is due. CheckForUpdates runs the
 * fetch through the prompts, reads the answer as a number and shows one of three messages for it.
 * ScheduledUpdateCheck first tests the interval stored in the settings, then asks the user. It
 * stamps Update Date whatever the answer.
 */
#include "update/update_check.h"

#include <maker.h>

#include "base/identity.h"
#include "i18n/strings.h"
#include "settings/numbers.h"

namespace rastello {

UpdateOutcome ClassifyUpdateText(std::string_view text) {
  // The text has at most three characters, so the number stays within -99..999.
  int64_t version = ReadInteger64(text);
  // A zero reading counts as a connection problem, whether the file says 0 or nothing usable came
  // back.
  if (version == 0) return UpdateOutcome::ConnectionProblem;
  // An equal version, or any negative number, is no update.
  if (version <= kProgramVersion) return UpdateOutcome::NoUpdate;
  return UpdateOutcome::NewVersion;
}

void CheckForUpdates(UpdatePrompts& prompts, const FetchLimits& limits) {
  const std::string url = UpdateFileUrl(), agent = ProgramTitle();
  const std::string text = prompts.Fetch([&] { return FetchUpdateText(url, agent, limits); });
  switch (ClassifyUpdateText(text)) {
    case UpdateOutcome::ConnectionProblem:
      prompts.ShowError(LookupString("Msg", "Error"), LookupString("Msg", "Internet connection problems"));
      break;
    case UpdateOutcome::NoUpdate:
      prompts.ShowInfo(LookupString("Msg", "No Update"), LookupString("Msg", "No Update Text"));
      break;
    case UpdateOutcome::NewVersion:
      if (prompts.AskYesNo(LookupString("Msg", "New Update"), LookupString("Msg", "New Update Text")))
        prompts.OpenUrl(maker::kHomePage);
      break;
  }
}

std::optional<int> UpdateIntervalDays(int32_t updateRange) {
  switch (updateRange) {
    case 0:
      return 1;
    case 1:
      return 7;
    case 2:
      return 30;
    case 3:
      return 90;
    case 4:
      return 180;
    case 5:
      return std::nullopt;
    default:
      // Unknown or damaged range values fall back to the 30 days of range 2.
      return 30;
  }
}

bool UpdateCheckDue(int32_t updateRange, int64_t updateDate, int64_t now) {
  std::optional<int> days = UpdateIntervalDays(updateRange);
  if (!days) return false;
  int64_t dueAfter = 0;
  // A date read from a damaged settings file may lie at the end of the range: never due.
  if (__builtin_add_overflow(updateDate, int64_t{*days} * 86400, &dueAfter)) return false;
  return now > dueAfter;
}

void ScheduledUpdateCheck(Settings& settings, UpdatePrompts& prompts, int64_t (*now)(), const FetchLimits& limits) {
  if (!UpdateCheckDue(settings.UpdateRange, settings.UpdateDate, now())) return;
  if (prompts.AskYesNo(LookupString("Msg", "Check for Updates"), LookupString("Msg", "Ask check for updates")))
    CheckForUpdates(prompts, limits);
  // Stamped even after No, so declining postpones the next question by a full interval; now() is
  // read again here, after any check has finished.
  settings.UpdateDate = now();
}

}  // namespace rastello
