/*
 * Builds per-group tables of UI texts from a list of key/text pairs split by group markers, then
 * optionally replaces texts from a language file; lookups are by group and key, both compared
 * upper-cased. Index 0 of keys_, texts_ and groups_ is a placeholder, so 0 means "none" in group
 * ranges, in firstByChar and in cachedGroup_. Each group's keys are sorted, and firstByChar marks
 * where each leading byte's run starts. A process-wide table, filled by BuildStringTables, serves
 * LookupString.
 */
#include "i18n/strings.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/text.h"
#include "settings/ini.h"

namespace rastello {

void StringTables::Build(const std::string& languageFile) { Build(EnglishStrings(), languageFile); }

void StringTables::Build(std::span<const StringPair> data, const std::string& languageFile) {
  // This first pass only sizes the reserves; pairs before the first group marker are not counted,
  // as the second pass drops them.
  size_t groupCount = 0;
  size_t entryCount = 0;
  for (const StringPair& p : data) {
    if (p.key == kEndMarker) break;
    if (p.key == kGroupMarker)
      ++groupCount;
    else if (groupCount > 0)
      ++entryCount;
  }

  // Slot 0 of each vector is the placeholder that lets 0 stand for "no entry" or "no group".
  keys_.assign(1, std::string());
  texts_.assign(1, std::string());
  groups_.assign(1, Group());
  keys_.reserve(entryCount + 1);
  texts_.reserve(entryCount + 1);
  groups_.reserve(groupCount + 1);
  // Group indices may change with a rebuild, so the cached one is cleared.
  cachedGroup_ = 0;

  // The texts are views into `data` until they are copied into texts_ below.
  std::vector<std::pair<std::string, std::string_view>> entries;  // upper-case key, text
  entries.reserve(entryCount);
  for (const StringPair& p : data) {
    if (p.key == kEndMarker) break;
    if (p.key == kGroupMarker) {
      Group g;
      g.name = AsciiUpper(p.text);
      // A group starts empty with last one below first: after 3 entries, first is 4 and last 3;
      // two more entries make last 5, so the group holds 4..5.
      g.first = entries.size() + 1;
      g.last = entries.size();
      groups_.push_back(std::move(g));
    } else if (groups_.size() > 1) {
      // Only reached once a group marker was seen, so pairs before the first marker are dropped.
      entries.emplace_back(AsciiUpper(p.key), p.text);
      groups_.back().last = entries.size();
    }
  }

  for (size_t gi = 1; gi < groups_.size(); ++gi) {
    Group& g = groups_[gi];
    if (g.last < g.first) continue;
    // Entries of a group are 1-based; entries[] is 0-based. Equal keys (Preferences has "Medium"
    // twice) keep a fixed order by their texts.
    std::sort(entries.begin() + static_cast<std::ptrdiff_t>(g.first - 1),
              entries.begin() + static_cast<std::ptrdiff_t>(g.last));
  }
  // Because of the placeholder, entries[k - 1] becomes keys_[k], matching the 1-based group
  // ranges.
  for (auto& [key, text] : entries) {
    keys_.push_back(std::move(key));
    texts_.emplace_back(text);
  }

  // Walking each sorted range upwards, the first index seen for a leading byte is the start of
  // that byte's run.
  for (size_t gi = 1; gi < groups_.size(); ++gi) {
    Group& g = groups_[gi];
    for (size_t k = g.first; k <= g.last; ++k) {
      if (keys_[k].empty()) continue;  // an empty key is never looked up
      unsigned char c = static_cast<unsigned char>(keys_[k][0]);
      if (g.firstByChar[c] == 0) g.firstByChar[c] = static_cast<uint32_t>(k);
    }
  }

  // Applied after sorting, so overrides only change texts and never the key order.
  if (!languageFile.empty()) ApplyLanguageFile(languageFile);
}

// A file that cannot be loaded leaves the built-in texts; only keys already in a group are
// replaced, and keys the file has beyond those are ignored.
void StringTables::ApplyLanguageFile(const std::string& path) {
  std::optional<IniFile> file = IniFile::Load(path);
  if (!file) return;
  for (size_t gi = 1; gi < groups_.size(); ++gi) {
    const Group& g = groups_[gi];
    if (g.last < g.first || !file->FindGroup(g.name)) continue;
    for (size_t k = g.first; k <= g.last; ++k)
      if (const std::string* value = file->Find(g.name, keys_[k])) texts_[k] = *value;
  }
}

size_t StringTables::FindGroup(std::string_view upperName) const {
  for (size_t gi = 1; gi < groups_.size(); ++gi)
    if (groups_[gi].name == upperName) return gi;
  return 0;
}

std::string StringTables::Lookup(std::string_view group, std::string_view key) {
  std::string upperGroup = AsciiUpper(group);
  // Repeated lookups in one group skip the linear search over group names.
  if (cachedGroup_ == 0 || groups_[cachedGroup_].name != upperGroup) cachedGroup_ = FindGroup(upperGroup);
  // An empty key is refused here, before upperKey[0] is read.
  if (cachedGroup_ == 0 || key.empty()) return std::string(kNoStringError);

  const Group& g = groups_[cachedGroup_];
  std::string upperKey = AsciiUpper(key);
  // Keys sharing a first byte are contiguous in the sorted range, so the scan starts at the first
  // of them and stops at the first greater key or at the group's end.
  size_t start = g.firstByChar[static_cast<unsigned char>(upperKey[0])];
  // A start of 0 means no key in the group begins with that byte.
  for (size_t k = start; k != 0 && k <= g.last; ++k) {
    int order = keys_[k].compare(upperKey);
    if (order == 0) return texts_[k];
    if (order > 0) break;
  }
  return std::string(kNoStringError);
}

std::vector<std::string> StringTables::GroupNames() const {
  std::vector<std::string> names;
  for (size_t gi = 1; gi < groups_.size(); ++gi) names.push_back(groups_[gi].name);
  return names;
}

size_t StringTables::EntryCount(std::string_view group) const {
  size_t gi = FindGroup(AsciiUpper(group));
  // An empty group has last = first - 1, so this gives 0.
  return gi == 0 ? 0 : groups_[gi].last + 1 - groups_[gi].first;
}

namespace {

// A function-local static, built on first use and shared by both functions below.
StringTables& ProcessTables() {
  static StringTables tables;
  return tables;
}

}  // namespace

int BuildStringTables(const std::string& languageFile) {
  ProcessTables().Build(languageFile);
  // Always 1.
  return 1;
}

std::string LookupString(std::string_view group, std::string_view key) { return ProcessTables().Lookup(group, key); }

}  // namespace rastello
