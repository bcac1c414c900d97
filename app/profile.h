#pragma once
// Profile files: stored command-line options applied where --profile stands, and loaded and
// saved by the window as sets of settings.
#include <string>
#include <vector>

namespace rastello {

struct Settings;

// Applies the [CLI] group of a profile file: each key a long option word, each value taken
// as that option takes it. False when the path is empty or the file cannot be read, or when it
// holds an option that only the command line can give (--shard, --report), which `notes` then
// names. `notes` (when given) also gets a warning for each key that is ignored and each word no
// vocabulary knows.
bool ApplyProfile(Settings& settings, const std::string& path, std::vector<std::string>* notes = nullptr);

// What the window loads: the settings a profile can hold set back to the command line's
// defaults, then the profile applied, so that a file converts in the window as it does with
// --profile. The other settings (the window's, the lists of fonts and colours) stay. False,
// with `why` when the profile holds what no profile may, and nothing changed, as for
// ApplyProfile.
bool LoadProfile(Settings& settings, const std::string& path, std::string* why = nullptr);

// The profile that LoadProfile turns back into `settings`: a [CLI] group with one entry for
// each setting that differs from the command line's default, and one that switches on each
// step that is on. A value that belongs to a step that is off is not written, as no option
// could write it without switching the step on.
std::string ProfileText(const Settings& settings);

// Writes ProfileText to `path` in one step, replacing a file there; false with why.
bool SaveProfile(const Settings& settings, const std::string& path, std::string& error);

}  // namespace rastello
