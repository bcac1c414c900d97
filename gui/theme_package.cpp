#include "gui/theme_package.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace rastello::gui {

// The package's bytes (in memory, or a file read where needed) and the part of them libarchive
// is shown, with the end of directory that closes it.
struct ThemePackage::View {
  int fd = -1;
  std::string bytes;  // when not a file
  uint64_t size = 0;  // of the package
  uint64_t base = 0;  // where the ZIP begins: offsets in it count from here
  uint64_t cut = 0;   // where the records looked at end
  std::string trailer;

  ~View() {
    if (fd >= 0) ::close(fd);
  }
  uint64_t Length() const { return cut - base + trailer.size(); }

  // `count` bytes of the package at `offset`; false when they are not all there.
  bool ReadAt(uint64_t offset, void* into, size_t count) const {
    if (offset > size || count > size - offset) return false;
    if (fd < 0) {
      std::memcpy(into, bytes.data() + offset, count);
      return true;
    }
    auto* p = static_cast<char*>(into);
    while (count > 0) {
      const ssize_t n = ::pread(fd, p, count, off_t(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      offset += uint64_t(n);
      count -= size_t(n);
    }
    return true;
  }
};

namespace {

using View = ThemePackage::View;

uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }
uint64_t Le64(const unsigned char* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }
void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
}

// Where the end of directory is: the last one in the last 16 KiB, as libarchive finds it.
bool FindEnd(const View& view, uint64_t& end) {
  const uint64_t tail = std::min<uint64_t>(view.size, 16 << 10);
  std::string bytes(tail, '\0');
  if (tail < 22 || !view.ReadAt(view.size - tail, bytes.data(), tail)) return false;
  for (size_t i = tail - 22 + 1; i-- > 0;)
    if (bytes.compare(i, 4, "PK\x05\x06", 4) == 0) {
      end = view.size - tail + i;
      return true;
    }
  return false;
}

bool HasSignature(const View& view, uint64_t at, const char* signature) {
  unsigned char bytes[4];
  return view.ReadAt(at, bytes, 4) && std::memcmp(bytes, signature, 4) == 0;
}

// Finds the directory and walks its records up to the limits; fills base and cut and makes
// the trailer. False when the bytes are no ZIP.
bool Frame(View& view) {
  uint64_t end = 0;
  unsigned char eocd[22];
  if (!FindEnd(view, end) || !view.ReadAt(end, eocd, sizeof eocd)) return false;
  if (Le16(eocd + 4) != 0 || Le16(eocd + 6) != 0 || Le16(eocd + 8) != Le16(eocd + 10)) return false;
  uint64_t directorySize = Le32(eocd + 12), directoryOffset = Le32(eocd + 16), directoryEnd = end;
  // A ZIP64 end of directory before it states the sizes instead.
  unsigned char locator[20], record[56];
  if (end >= 20 && view.ReadAt(end - 20, locator, sizeof locator) && std::memcmp(locator, "PK\x06\x07", 4) == 0) {
    const uint64_t at = Le64(locator + 8);
    if (Le32(locator + 4) != 0 || Le32(locator + 16) != 1 || !view.ReadAt(at, record, sizeof record) ||
        std::memcmp(record, "PK\x06\x06", 4) != 0 || at > end)
      return false;
    directorySize = Le64(record + 40);
    directoryOffset = Le64(record + 48);
    directoryEnd = at;
  }
  if (directorySize > directoryEnd) return false;
  // Data put before the ZIP moves every offset; the directory ends where its end record begins.
  uint64_t start = directoryEnd - directorySize;
  if (start >= directoryOffset && HasSignature(view, start, directorySize ? "PK\x01\x02" : "PK\x05\x06")) {
    view.base = start - directoryOffset;
  } else if (directoryOffset <= directoryEnd && HasSignature(view, directoryOffset, "PK\x01\x02")) {
    view.base = 0;
    start = directoryOffset;
  } else if (directorySize != 0) {
    return false;
  }

  // The records, as far as the limits allow. Within them a damaged record is a damaged
  // directory, as libarchive would find it; beyond them nothing is looked at.
  const uint64_t stop = std::min<uint64_t>(directoryEnd, start + kThemeDirectoryLimit);
  const bool window = stop < directoryEnd;  // the records go on past what is read
  std::string directory(stop - start, '\0');
  if (!view.ReadAt(start, directory.data(), directory.size())) return false;
  const auto* d = reinterpret_cast<const unsigned char*>(directory.data());
  uint64_t at = 0, records = 0;
  while (records < kThemeEntryLimit && at < directory.size()) {
    if (directory.size() - at < 46) {
      if (window) break;
      return false;
    }
    if (std::memcmp(d + at, "PK\x01\x02", 4) != 0) return false;
    const uint64_t length = 46 + uint64_t(Le16(d + at + 28)) + Le16(d + at + 30) + Le16(d + at + 32);
    if (at + length > directory.size()) {
      if (window) break;
      return false;
    }
    at += length;
    ++records;
  }
  view.cut = start + at;

  // The end of this directory: a ZIP64 record and its locator first, so that the bytes just
  // before the end record are ours and cannot point elsewhere.
  const uint64_t offset = start - view.base, size = at, zip64At = view.cut - view.base;
  view.trailer.clear();
  view.trailer += "PK\x06\x06";
  Put(view.trailer, 44, 8);
  Put(view.trailer, 45, 2);
  Put(view.trailer, 45, 2);
  Put(view.trailer, 0, 4);
  Put(view.trailer, 0, 4);
  Put(view.trailer, records, 8);
  Put(view.trailer, records, 8);
  Put(view.trailer, size, 8);
  Put(view.trailer, offset, 8);
  view.trailer += "PK\x06\x07";
  Put(view.trailer, 0, 4);
  Put(view.trailer, zip64At, 8);
  Put(view.trailer, 1, 4);
  view.trailer += "PK\x05\x06";
  Put(view.trailer, 0, 4);
  Put(view.trailer, records, 2);
  Put(view.trailer, records, 2);
  Put(view.trailer, size, 4);
  Put(view.trailer, offset, 4);
  Put(view.trailer, 0, 2);
  return true;
}

// libarchive's reading position in a view.
struct Reader {
  const View* view;
  uint64_t position = 0;
  std::vector<char> block = std::vector<char>(16 << 10);
};

la_ssize_t ReadBlock(archive*, void* data, const void** buffer) {
  auto* r = static_cast<Reader*>(data);
  const View& v = *r->view;
  const uint64_t zipEnd = v.cut - v.base;
  if (r->position >= v.Length()) return 0;
  size_t n = 0;
  if (r->position < zipEnd) {
    n = size_t(std::min<uint64_t>(r->block.size(), zipEnd - r->position));
    if (v.fd < 0) {
      *buffer = v.bytes.data() + v.base + r->position;
    } else {
      if (!v.ReadAt(v.base + r->position, r->block.data(), n)) return ARCHIVE_FATAL;
      *buffer = r->block.data();
    }
  } else {
    n = size_t(v.Length() - r->position);
    *buffer = v.trailer.data() + (r->position - zipEnd);
  }
  r->position += n;
  return la_ssize_t(n);
}

la_int64_t SeekTo(archive*, void* data, la_int64_t offset, int whence) {
  auto* r = static_cast<Reader*>(data);
  const int64_t from = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(r->position) : int64_t(r->view->Length());
  const int64_t to = from + offset;
  if (to < 0) return ARCHIVE_FATAL;
  r->position = std::min<uint64_t>(uint64_t(to), r->view->Length());
  return la_int64_t(r->position);
}

la_int64_t SkipAhead(archive*, void* data, la_int64_t request) {
  auto* r = static_cast<Reader*>(data);
  const uint64_t step = std::min<uint64_t>(uint64_t(std::max<la_int64_t>(request, 0)), r->view->Length() - r->position);
  r->position += step;
  return la_int64_t(step);
}

struct ArchiveFree {
  void operator()(archive* zip) const { archive_read_free(zip); }
};

// One pass over a view: the reader and its position, which must outlive the archive.
class Pass {
 public:
  explicit Pass(const View& view) : reader_{&view} {
    archive* zip = archive_read_new();
    if (!zip) return;
    zip_.reset(zip);
    // Only the ZIP format is enabled, and it reads the central directory, so no other archive
    // parser ever sees a package.
    if (archive_read_support_format_zip_seekable(zip) != ARCHIVE_OK ||
        archive_read_set_read_callback(zip, ReadBlock) != ARCHIVE_OK ||
        archive_read_set_seek_callback(zip, SeekTo) != ARCHIVE_OK ||
        archive_read_set_skip_callback(zip, SkipAhead) != ARCHIVE_OK ||
        archive_read_set_callback_data(zip, &reader_) != ARCHIVE_OK || archive_read_open1(zip) != ARCHIVE_OK)
      zip_.reset();
  }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  archive* get() const { return zip_.get(); }

 private:
  Reader reader_;  // libarchive holds its address
  std::unique_ptr<archive, ArchiveFree> zip_;
};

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
  // Without O_NONBLOCK, opening a named pipe waits for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  auto view = std::make_shared<View>();
  view->fd = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || uint64_t(st.st_size) > kThemePackageLimit)
    return {};
  view->size = uint64_t(st.st_size);
  return List(std::move(view));
}

ThemePackage ThemePackage::FromBytes(std::string bytes) {
  if (bytes.empty() || bytes.size() > kThemePackageLimit) return {};
  auto view = std::make_shared<View>();
  view->bytes = std::move(bytes);
  view->size = view->bytes.size();
  return List(std::move(view));
}

ThemePackage ThemePackage::List(std::shared_ptr<View> view) {
  ThemePackage package;
  if (!Frame(*view)) return package;
  const Pass pass(*view);
  if (!pass.get()) return package;
  archive_entry* entry = nullptr;
  for (size_t seen = 0; seen < kThemeEntryLimit; ++seen) {
    const int status = archive_read_next_header(pass.get(), &entry);
    // Opened is: the central directory gave its first entry, or said there is none.
    if (seen == 0) package.ok_ = IsHeader(status) || status == ARCHIVE_EOF;
    if (!IsHeader(status)) break;
    const char* name = ListedName(entry);
    if (!name || !package.entries_.emplace(name, uint64_t(archive_entry_size(entry))).second) continue;
    if (std::strcmp(name, "theme.cfg") == 0) {
      Description description;
      const Read read = ReadData(pass.get(), kThemeDescriptionLimit, description.bytes);
      description.whole = read == Read::Whole && description.bytes.size() == package.entries_.at(name);
      description.failed = read == Read::Failed || (read == Read::Whole && !description.whole);
      package.description_ = std::move(description);
    }
  }
  package.view_ = std::move(view);
  return package;
}

std::map<std::string, std::string> ThemePackage::Unpack(const std::set<std::string>& names, size_t limit) const {
  std::map<std::string, std::string> unpacked;
  std::map<std::string, uint64_t> wanted;
  for (const std::string& name : names) {
    auto listed = entries_.find(name);
    if (listed != entries_.end() && listed->second <= limit) wanted.insert(*listed);
  }
  if (wanted.empty() || !view_) return unpacked;
  const Pass pass(*view_);
  if (!pass.get()) return unpacked;
  archive_entry* entry = nullptr;
  for (size_t seen = 0; seen < kThemeEntryLimit && !wanted.empty(); ++seen) {
    if (!IsHeader(archive_read_next_header(pass.get(), &entry))) break;
    const char* name = ListedName(entry);
    if (!name) continue;
    auto want = wanted.find(name);
    if (want == wanted.end()) continue;
    const uint64_t stated = want->second;
    wanted.erase(want);  // the first entry of a name is the one listed
    std::string data;
    if (ReadData(pass.get(), limit, data) == Read::Whole && data.size() == stated)
      unpacked.emplace(name, std::move(data));
  }
  return unpacked;
}

std::optional<std::string> ThemePackage::Unpack(const std::string& name, size_t limit) const {
  std::map<std::string, std::string> unpacked = Unpack(std::set<std::string>{name}, limit);
  if (unpacked.empty()) return std::nullopt;
  return std::move(unpacked.begin()->second);
}

std::optional<ThemePackage::Start> ThemePackage::UnpackStart(const std::string& name, size_t count) const {
  if (!Has(name) || !view_) return std::nullopt;
  const Pass pass(*view_);
  if (!pass.get()) return std::nullopt;
  archive_entry* entry = nullptr;
  for (size_t seen = 0; seen < kThemeEntryLimit; ++seen) {
    if (!IsHeader(archive_read_next_header(pass.get(), &entry))) break;
    const char* listed = ListedName(entry);
    if (!listed || name != listed) continue;
    Start start;
    const Read read = ReadData(pass.get(), count, start.bytes);
    if (read == Read::Failed) return std::nullopt;
    start.cut = read == Read::Over;
    if (start.cut) start.bytes.resize(count);
    return start;
  }
  return std::nullopt;
}

}  // namespace rastello::gui
