#pragma once
// A theme package read as a ZIP, with minizip. A package comes from outside the program, so
// every size it states is a claim: the reader allocates by what it has really unpacked, stops
// at the caller's limit, and never uses an entry name as a path on disk. A package file is
// opened once, never read whole, and its directory is walked only as far as kThemeEntryLimit
// records (and kThemeDirectoryLimit bytes of them) go, however many it holds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace rastello::gui {

// A package file larger than this is not read at all.
inline constexpr size_t kThemePackageLimit = size_t(32) << 20;
// Entries beyond this many are not looked at.
inline constexpr size_t kThemeEntryLimit = 4096;
// Nor directory records that begin this many bytes or more past the directory's start.
inline constexpr size_t kThemeDirectoryLimit = size_t(1) << 20;
// The description, theme.cfg, is unpacked with the listing up to this many bytes.
inline constexpr size_t kThemeDescriptionLimit = size_t(64) << 10;

class ThemePackage {
 public:
  // The package file, opened without waiting (a named pipe is no package) and kept open. Not
  // ok() when it is missing, empty, not a regular file, larger than kThemePackageLimit or no
  // ZIP.
  static ThemePackage FromFile(const std::string& path);
  static ThemePackage FromBytes(std::string bytes);

  // Opened is: the package has an end of directory, and its directory records, as far as they
  // are walked, are whole.
  bool ok() const { return ok_; }
  // Entry names, exactly as stored, with the uncompressed sizes the package states; only
  // files (not folders or links) stated above 0 bytes. When a name occurs twice, the first
  // entry counts.
  const std::map<std::string, uint64_t>& entries() const { return entries_; }
  bool Has(const std::string& name) const { return entries_.count(name) != 0; }

  // The named entries. An entry that is not listed, is stated or turns out to be larger than
  // `limit`, or does not unpack cleanly (to exactly its stated size, with its check sum), is
  // left out.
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

  // theme.cfg as the listing found it: at most kThemeDescriptionLimit + 1 bytes, whether they
  // are all it holds (whole, as Unpack would give it), or whether it failed to unpack after
  // them. nullopt when the package lists no theme.cfg.
  struct Description {
    std::string bytes;
    bool whole = false;
    bool failed = false;
  };
  const std::optional<Description>& description() const { return description_; }

  // The package's bytes and minizip's reader over them, shared by the copies of a package.
  struct View;

 private:
  // Opens the view and lists it, taking theme.cfg on the way.
  static ThemePackage List(std::shared_ptr<View> view);

  std::shared_ptr<View> view_;
  std::map<std::string, uint64_t> entries_;
  std::optional<Description> description_;
  bool ok_ = false;
};

}  // namespace rastello::gui
