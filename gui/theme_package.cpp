#include "gui/theme_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace rastello::gui {

namespace {

struct ArchiveFree {
  void operator()(archive* zip) const { archive_read_free(zip); }
};
using Archive = std::unique_ptr<archive, ArchiveFree>;

// A reader over the bytes, or null when they are no ZIP. Only the ZIP format is enabled, and
// it reads the central directory, so no other archive parser ever sees a package.
Archive OpenZip(const std::string& bytes) {
  Archive zip(archive_read_new());
  if (!zip || archive_read_support_format_zip_seekable(zip.get()) != ARCHIVE_OK) return nullptr;
  if (archive_read_open_memory(zip.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) return nullptr;
  return zip;
}

// A header was read; a warning (a name in another character set, say) still gives one.
bool IsHeader(int status) { return status == ARCHIVE_OK || status == ARCHIVE_WARN; }

// The name of an entry the package lists: a regular file stated above 0 bytes. Null for any
// other entry.
const char* ListedName(archive_entry* entry) {
  if (archive_entry_filetype(entry) != AE_IFREG) return nullptr;
  if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) <= 0) return nullptr;
  const char* name = archive_entry_pathname(entry);
  return name ? name : archive_entry_pathname_utf8(entry);
}

enum class Read { Whole, Over, Failed };

// The current entry's data, read until it ends or holds more than `limit` bytes: memory
// grows with what really comes out, never with what a header claims.
Read ReadData(archive* zip, size_t limit, std::string& data) {
  char buffer[16384];
  for (;;) {
    const size_t left = limit - data.size();
    // One byte past the limit tells that there is more.
    const la_ssize_t got = archive_read_data(zip, buffer, left < sizeof buffer ? left + 1 : sizeof buffer);
    if (got < 0) return Read::Failed;
    if (got == 0) return Read::Whole;
    data.append(buffer, size_t(got));
    if (data.size() > limit) return Read::Over;
  }
}

}  // namespace

ThemePackage ThemePackage::FromFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  std::string bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && uint64_t(st.st_size) <= kThemePackageLimit) {
    // The file may change while it is read: take at most one byte past the limit.
    bytes.resize(size_t(st.st_size) + 1);
    size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    bytes.resize(got);
  }
  ::close(fd);
  if (bytes.size() > kThemePackageLimit) return {};
  return FromBytes(std::move(bytes));
}

ThemePackage ThemePackage::FromBytes(std::string bytes) {
  ThemePackage package;
  package.bytes_ = std::move(bytes);
  if (package.bytes_.empty() || package.bytes_.size() > kThemePackageLimit) return package;
  Archive zip = OpenZip(package.bytes_);
  if (!zip) return package;
  archive_entry* entry = nullptr;
  for (size_t seen = 0; seen < kThemeEntryLimit; ++seen) {
    const int status = archive_read_next_header(zip.get(), &entry);
    // Opened is: the central directory gave its first entry, or said there is none.
    if (seen == 0) package.ok_ = IsHeader(status) || status == ARCHIVE_EOF;
    if (!IsHeader(status)) break;
    if (const char* name = ListedName(entry)) package.entries_.emplace(name, uint64_t(archive_entry_size(entry)));
  }
  return package;
}

std::map<std::string, std::string> ThemePackage::Unpack(const std::set<std::string>& names, size_t limit) const {
  std::map<std::string, std::string> unpacked;
  std::map<std::string, uint64_t> wanted;
  for (const std::string& name : names) {
    auto listed = entries_.find(name);
    if (listed != entries_.end() && listed->second <= limit) wanted.insert(*listed);
  }
  if (wanted.empty()) return unpacked;
  Archive zip = OpenZip(bytes_);
  if (!zip) return unpacked;
  archive_entry* entry = nullptr;
  for (size_t seen = 0; seen < kThemeEntryLimit && !wanted.empty(); ++seen) {
    if (!IsHeader(archive_read_next_header(zip.get(), &entry))) break;
    const char* name = ListedName(entry);
    if (!name) continue;
    auto want = wanted.find(name);
    if (want == wanted.end()) continue;
    const uint64_t stated = want->second;
    wanted.erase(want);  // the first entry of a name is the one listed
    std::string data;
    if (ReadData(zip.get(), limit, data) == Read::Whole && data.size() == stated) unpacked.emplace(name, std::move(data));
  }
  return unpacked;
}

std::optional<std::string> ThemePackage::Unpack(const std::string& name, size_t limit) const {
  std::map<std::string, std::string> unpacked = Unpack(std::set<std::string>{name}, limit);
  if (unpacked.empty()) return std::nullopt;
  return std::move(unpacked.begin()->second);
}

std::optional<ThemePackage::Start> ThemePackage::UnpackStart(const std::string& name, size_t count) const {
  if (!Has(name)) return std::nullopt;
  Archive zip = OpenZip(bytes_);
  if (!zip) return std::nullopt;
  archive_entry* entry = nullptr;
  for (size_t seen = 0; seen < kThemeEntryLimit; ++seen) {
    if (!IsHeader(archive_read_next_header(zip.get(), &entry))) break;
    const char* listed = ListedName(entry);
    if (!listed || name != listed) continue;
    Start start;
    const Read read = ReadData(zip.get(), count, start.bytes);
    if (read == Read::Failed) return std::nullopt;
    start.cut = read == Read::Over;
    if (start.cut) start.bytes.resize(count);
    return start;
  }
  return std::nullopt;
}

}  // namespace rastello::gui
