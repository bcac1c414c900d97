#pragma once
// A theme package read as a ZIP from memory. A package comes from outside the program, so
// every size it states is a claim: the reader allocates by what it has really unpacked, stops
// at the caller's limit, and never uses an entry name as a path on disk.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace rastello::gui {

// A package file larger than this is not read at all.
inline constexpr size_t kThemePackageLimit = size_t(32) << 20;
// Entries beyond this many are not looked at.
inline constexpr size_t kThemeEntryLimit = 4096;

class ThemePackage {
 public:
  // The package file read into memory. Not ok() when it is missing, empty, not a regular
  // file, larger than kThemePackageLimit or no ZIP.
  static ThemePackage FromFile(const std::string& path);
  static ThemePackage FromBytes(std::string bytes);

  bool ok() const { return ok_; }
  // Entry names, exactly as stored, with the uncompressed sizes the package states; only
  // entries stated above 0 bytes. When a name occurs twice, the first entry counts.
  const std::map<std::string, uint64_t>& entries() const { return entries_; }
  bool Has(const std::string& name) const { return entries_.count(name) != 0; }

  // The named entries, unpacked in one pass. An entry that is not listed, is stated or turns
  // out to be larger than `limit`, or does not unpack cleanly, is left out.
  std::map<std::string, std::string> Unpack(const std::set<std::string>& names, size_t limit) const;
  // One entry as above; nullopt when it is left out.
  std::optional<std::string> Unpack(const std::string& name, size_t limit) const;
  // At most the first `count` bytes of an entry, and whether the entry holds more; nullopt
  // when it is not listed or its start does not unpack.
  struct Start {
    std::string bytes;
    bool cut = false;
  };
  std::optional<Start> UnpackStart(const std::string& name, size_t count) const;

 private:
  std::string bytes_;
  std::map<std::string, uint64_t> entries_;
  bool ok_ = false;
};

}  // namespace rastello::gui
