#include "app/profile.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "app/options.h"
#include "base/identity.h"
#include "base/text.h"
#include "platform/files.h"
#include "settings/ini.h"
#include "settings/vocabulary.h"

namespace rastello {

namespace {

bool SameValue(const Settings& a, const Settings& b, const SettingField& field) {
  return std::visit([&](auto member) { return a.*member == b.*member; }, field);
}

void CopyValue(Settings& to, const Settings& from, const SettingField& field) {
  std::visit([&](auto member) { to.*member = from.*member; }, field);
}

// The setting an option of a profile sets.
const SettingField& FieldOf(const OptionInfo& option) { return std::get<SettingField>(option.field); }

// The value as the option's word takes it back; nullopt when no text gives it back.
std::optional<std::string> ValueText(const Settings& s, const OptionInfo& option) {
  const SettingField& field = FieldOf(option);
  switch (option.kind) {
    case OptionKind::Integer:
    case OptionKind::ByteSize:  // a number of bytes is a size too
    case OptionKind::Count:
      return std::to_string(NumericValue(s, field));
    case OptionKind::Float: {
      char text[32];
      const auto result = std::to_chars(text, text + sizeof text, s.*std::get<float Settings::*>(field));
      return std::string(text, result.ptr);
    }
    case OptionKind::Word: {
      std::string word = VocabularyWord(option.vocabulary, NumericValue(s, field));
      if (word.empty()) return std::nullopt;
      return word;
    }
    case OptionKind::Text: {
      const std::string& text = s.*std::get<std::string Settings::*>(field);
      if (text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
      // Blanks at the ends of the mask are kept inside quotes, which the reader takes off it.
      if (field == SettingField(&Settings::FilenameMask) && !text.empty() &&
          (text.front() == ' ' || text.back() == ' ' || text.front() == '"' || text.back() == '"'))
        return "\"" + text + "\"";
      return text;
    }
    case OptionKind::Switch:
      return std::string("1");
    case OptionKind::Colour: {
      const std::string& text = s.*std::get<std::string Settings::*>(field);
      if (text.find_first_of("\r\n") != std::string::npos) return std::nullopt;
      return text;
    }
  }
  return std::nullopt;
}

// What a key of a profile that is not applied is, for standard error.
std::string IgnoredKey(const std::string& path, const std::string& key) {
  const std::string upper = AsciiUpper(key);
  const std::vector<std::string>& frontEnd = FrontEndWords();
  if (FindOption(upper, kCommandLine) || std::find(frontEnd.begin(), frontEnd.end(), AsciiLower(key)) != frontEnd.end())
    return "Warning: " + path + ": " + key + " ignored: a profile does not hold it";
  const std::string nearest = NearestOptionWord(key);
  return "Warning: " + path + ": unknown option " + key + " ignored" +
         (nearest.empty() ? std::string() : "; did you mean " + nearest + "?");
}

}  // namespace

bool ApplyProfile(Settings& settings, const std::string& path, std::vector<std::string>* notes) {
  if (path.empty()) return false;
  std::optional<IniFile> file = IniFile::Load(path);
  if (!file) return false;
  const IniFile::Group* group = file->FindGroup("CLI");
  if (!group) return true;
  // What only a command line gives is refused, by name, before anything is applied.
  for (const IniFile::Entry& entry : group->entries) {
    const OptionInfo* option = FindOption(AsciiUpper(entry.key), kCommandLine);
    if (!option || !option->notInProfile) continue;
    if (notes) notes->push_back(path + ": " + entry.key + " cannot be kept in a profile: " + option->notInProfile);
    return false;
  }
  // Entries apply in file order, so a key given twice ends with its later value.
  RunChoices none;
  for (const IniFile::Entry& entry : group->entries) {
    const OptionInfo* option = FindOption(AsciiUpper(entry.key), kProfile);
    if (!option) {
      if (notes) notes->push_back(IgnoredKey(path, entry.key));
      continue;
    }
    std::string value = entry.value;
    // Text values keep their quotes, but for the mask, which would otherwise name files
    // with quote characters.
    if (FieldOf(*option) == SettingField(&Settings::FilenameMask)) {
      while (!value.empty() && value.front() == '"') value.erase(0, 1);
      while (!value.empty() && value.back() == '"') value.pop_back();
    }
    ApplyOption(settings, none, *option, value, notes);
  }
  return true;
}

bool LoadProfile(Settings& settings, const std::string& path, std::string* why) {
  Settings loaded = settings;
  const Settings& defaults = CommandLineDefaults();
  for (const OptionInfo& option : OptionTable()) {
    if (!(option.scope & kProfile)) continue;
    CopyValue(loaded, defaults, FieldOf(option));
    if (option.also) loaded.*option.also = defaults.*option.also;
  }
  std::vector<std::string> notes;
  if (!ApplyProfile(loaded, path, &notes)) {
    // Only a refusal leaves a line; an unreadable file speaks for itself.
    if (why && !notes.empty()) *why = notes.back();
    return false;
  }
  settings = loaded;
  return true;
}

std::string ProfileText(const Settings& s) {
  const Settings& defaults = CommandLineDefaults();
  // Options of a step chosen over another of the same switch (an image watermark's while the
  // text is chosen) come first, so that the chosen step's own, later, win.
  std::vector<std::pair<const OptionInfo*, std::string>> first, then;
  std::vector<int8_t Settings::*> switchedOn;  // member pointers have no order
  auto add = [&](const OptionInfo& option, bool early) {
    std::optional<std::string> value = ValueText(s, option);
    if (!value) return;
    (early ? first : then).emplace_back(&option, *value);
    if (option.also && !early) switchedOn.push_back(option.also);
  };
  for (const OptionInfo& option : OptionTable()) {
    if (!(option.scope & kProfile)) continue;
    const int8_t step = option.also ? s.*option.also : 1;
    if (step == 0) continue;  // it would switch its step on
    if (option.kind == OptionKind::Switch) {
      const int64_t on = option.switchValue;  // NOLINT(bugprone-signed-char-misuse): a setting's value
      if (NumericValue(s, FieldOf(option)) == on && NumericValue(defaults, FieldOf(option)) != on) add(option, false);
      continue;
    }
    if (SameValue(s, defaults, FieldOf(option))) continue;
    add(option, option.also && step != option.alsoValue);
  }
  // A step that is on with every value at its default still needs an option that switches it on.
  for (const OptionInfo& option : OptionTable()) {
    if (!(option.scope & kProfile) || !option.also ||
        std::find(switchedOn.begin(), switchedOn.end(), option.also) != switchedOn.end())
      continue;
    if (s.*option.also != option.alsoValue || option.kind == OptionKind::Switch) continue;
    add(option, false);
  }
  std::string text = "\xEF\xBB\xBF; " + ProgramTitle() + ": settings for --profile=FILE or File/Load Settings\n[CLI]\n";
  for (const auto& entries : {first, then})
    for (const auto& [option, value] : entries) text += AsciiLower(option->word) + " = " + value + "\n";
  return text;
}

bool SaveProfile(const Settings& settings, const std::string& path, std::string& error) {
  const std::string text = ProfileText(settings);
  return WriteFileAtomically(path, text.data(), text.size(), error);
}

}  // namespace rastello
