#include "gui/theme_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace rastello::gui {

// The package's bytes, in memory or in a file read where needed, and minizip's reader over
// them. minizip keeps its place in the package, so one caller at a time uses it.
struct ThemePackage::View {
  int fd = -1;
  std::string bytes;  // when not a file
  uint64_t size = 0;
  uint64_t position = 0;  // minizip's place in the package
  unzFile zip = nullptr;
  std::mutex mutex;
  // Where each listed entry's directory record is, for going straight to it.
  std::map<std::string, unz64_file_pos> places;

  // minizip reads headers a few bytes at a time, and looks for the end of the directory in
  // the last 64 KiB a KiB at a time, going backwards: a file's last 64 KiB are read at once
  // when first needed, and the rest a block at a time.
  static constexpr uint64_t kTail = 64 << 10;
  static constexpr uint64_t kBlock = 8 << 10;
  std::string tail;
  std::string block;
  uint64_t blockAt = 0;

  View() = default;
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  ~View() {
    if (zip) unzClose(zip);
    if (fd >= 0) ::close(fd);
  }

  // Up to `count` bytes at `offset`; how many there were.
  size_t ReadAt(uint64_t offset, char* into, size_t count) {
    if (offset >= size) return 0;
    count = size_t(std::min<uint64_t>(count, size - offset));
    if (fd < 0) {
      std::memcpy(into, bytes.data() + offset, count);
      return count;
    }
    const uint64_t tailAt = size - std::min(size, kTail);
    size_t done = 0;
    while (done < count) {
      const uint64_t at = offset + done;
      size_t n = 0;
      if (at >= tailAt) {
        if (tail.empty() && !Fill(tail, tailAt, size - tailAt)) break;
        n = std::min(count - done, size_t(size - at));
        std::memcpy(into + done, tail.data() + (at - tailAt), n);
      } else if (const size_t before = size_t(std::min<uint64_t>(count - done, tailAt - at)); before >= kBlock) {
        // A read as large as a block skips the copy.
        const ssize_t got = Pread(into + done, before, at);
        if (got <= 0) break;
        n = size_t(got);
      } else {
        const uint64_t start = at / kBlock * kBlock;
        if ((block.empty() || blockAt != start) && !Fill(block, start, std::min(kBlock, tailAt - start))) break;
        blockAt = start;
        n = std::min(before, size_t(start + block.size() - at));
        std::memcpy(into + done, block.data() + (at - start), n);
      }
      done += n;
    }
    return done;
  }

 private:
  ssize_t Pread(char* into, size_t count, uint64_t at) const {
    for (;;) {
      const ssize_t n = ::pread(fd, into, count, off_t(at));
      if (n >= 0 || errno != EINTR) return n;
    }
  }
  // `count` bytes at `at` into `cache`, all of them or none.
  bool Fill(std::string& cache, uint64_t at, uint64_t count) const {
    cache.resize(size_t(count));
    for (size_t got = 0; got < cache.size();) {
      const ssize_t n = Pread(cache.data() + got, cache.size() - got, at + got);
      if (n <= 0) {
        cache.clear();
        return false;
      }
      got += size_t(n);
    }
    return true;
  }
};

namespace {

using View = ThemePackage::View;

// minizip's file functions, over a view: the view is the one stream, opened once.
voidpf OpenStream(voidpf opaque, const void*, int mode) {
  return (mode & ZLIB_FILEFUNC_MODE_READ) != 0 ? opaque : nullptr;
}

uLong ReadStream(voidpf, voidpf stream, void* into, uLong count) {
  auto& view = *static_cast<View*>(stream);
  const size_t n = view.ReadAt(view.position, static_cast<char*>(into), size_t(count));
  view.position += n;
  return uLong(n);
}

uLong WriteStream(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T TellStream(voidpf, voidpf stream) { return static_cast<View*>(stream)->position; }

long SeekStream(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto& view = *static_cast<View*>(stream);
  uint64_t from = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR)
    from = view.position;
  else if (origin == ZLIB_FILEFUNC_SEEK_END)
    from = view.size;
  else if (origin != ZLIB_FILEFUNC_SEEK_SET)
    return -1;
  // Offsets come from the package: one that leads past its end is a damaged package.
  if (offset > view.size || from > view.size - offset) return -1;
  view.position = from + offset;
  return 0;
}

int CloseStream(voidpf, voidpf) { return 0; }
// minizip asks only after a read of a header's bytes came short, and would take the end of
// the package there for a value: inside a header it is a damaged package.
int StreamError(voidpf, voidpf) { return 1; }

bool Open(View& view) {
  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenStream;
  functions.zread_file = ReadStream;
  functions.zwrite_file = WriteStream;
  functions.ztell64_file = TellStream;
  functions.zseek64_file = SeekStream;
  functions.zclose_file = CloseStream;
  functions.zerror_file = StreamError;
  functions.opaque = &view;
  view.zip = unzOpen2_64(&view, &functions);
  return view.zip != nullptr;
}

// Made by a system whose attributes are Unix modes.
constexpr int kUnixHost = 3;
constexpr uLong kDosFolder = 0x10;

// Whether the current record names a file, as opposed to a folder or a link.
bool IsFile(const unz_file_info64& info, std::string_view name) {
  if (name.ends_with('/')) return false;
  if (info.version >> 8 == kUnixHost) {
    const uLong type = (info.external_fa >> 16) & S_IFMT;
    return type == 0 || type == S_IFREG;
  }
  return (info.external_fa & kDosFolder) == 0;
}

enum class Read { Whole, Over, Failed };

// The current entry's data, read until it ends or holds more than `limit` bytes: memory
// grows with what really comes out, never with what a header claims. Whole only when the
// entry gave exactly `stated` bytes and its check sum holds.
Read ReadData(unzFile zip, uint64_t stated, size_t limit, std::string& data) {
  // The check sum is how a damaged or altered entry shows; an encrypted one never unpacks.
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK || (info.flag & 1) != 0 ||
      unzOpenCurrentFile(zip) != UNZ_OK)
    return Read::Failed;
  char buffer[16384];
  for (;;) {
    const size_t left = limit - data.size();
    // One byte past the limit tells that there is more.
    const int got = unzReadCurrentFile(zip, buffer, unsigned(left < sizeof buffer ? left + 1 : sizeof buffer));
    if (got < 0) {
      unzCloseCurrentFile(zip);
      return Read::Failed;
    }
    if (got == 0) {
      // minizip checks the sum on closing once every stated byte is out.
      const bool sound = unzCloseCurrentFile(zip) == UNZ_OK && data.size() == stated;
      return sound ? Read::Whole : Read::Failed;
    }
    data.append(buffer, size_t(got));
    if (data.size() > limit) {
      unzCloseCurrentFile(zip);
      return Read::Over;
    }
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
  if (!Open(*view)) return package;
  unzFile zip = view->zip;
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(zip, &global) != UNZ_OK) return package;
  // An empty package has no first record to go to.
  int status = global.number_entry == 0 ? UNZ_END_OF_LIST_OF_FILE : unzGoToFirstFile(zip);
  const ZPOS64_T start = unzGetOffset64(zip);
  std::vector<char> name(size_t(UINT16_MAX) + 1);
  for (size_t seen = 0; status == UNZ_OK && seen < kThemeEntryLimit; ++seen) {
    unz_file_info64 info{};
    unz64_file_pos place{};
    if (unzGetOffset64(zip) - start >= kThemeDirectoryLimit) break;
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), uLong(name.size()), nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzGetFilePos64(zip, &place) != UNZ_OK) {
      status = UNZ_BADZIPFILE;
      break;
    }
    const std::string entry(name.data(), std::min<size_t>(info.size_filename, name.size()));
    if (IsFile(info, entry) && info.uncompressed_size > 0 &&
        package.entries_.emplace(entry, uint64_t(info.uncompressed_size)).second) {
      view->places.emplace(entry, place);
      if (entry == "theme.cfg") {
        Description description;
        const Read read = ReadData(zip, info.uncompressed_size, kThemeDescriptionLimit, description.bytes);
        description.whole = read == Read::Whole;
        description.failed = read == Read::Failed;
        package.description_ = std::move(description);
      }
    }
    status = unzGoToNextFile(zip);
  }
  // Within the walk, a record that cannot be read is a damaged directory; beyond it nothing
  // is looked at.
  package.ok_ = status == UNZ_OK || status == UNZ_END_OF_LIST_OF_FILE;
  if (!package.ok_) {
    package.entries_.clear();
    package.description_.reset();
    return package;
  }
  package.view_ = std::move(view);
  return package;
}

std::map<std::string, std::string> ThemePackage::Unpack(const std::set<std::string>& names, size_t limit) const {
  std::map<std::string, std::string> unpacked;
  if (!view_) return unpacked;
  const std::lock_guard<std::mutex> lock(view_->mutex);
  for (const std::string& name : names) {
    auto listed = entries_.find(name);
    if (listed == entries_.end() || listed->second > limit) continue;
    unz64_file_pos place = view_->places.at(name);
    std::string data;
    if (unzGoToFilePos64(view_->zip, &place) == UNZ_OK &&
        ReadData(view_->zip, listed->second, limit, data) == Read::Whole)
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
  auto listed = entries_.find(name);
  if (listed == entries_.end() || !view_) return std::nullopt;
  const std::lock_guard<std::mutex> lock(view_->mutex);
  unz64_file_pos place = view_->places.at(name);
  if (unzGoToFilePos64(view_->zip, &place) != UNZ_OK) return std::nullopt;
  Start start;
  const Read read = ReadData(view_->zip, listed->second, count, start.bytes);
  if (read == Read::Failed) return std::nullopt;
  start.cut = read == Read::Over;
  if (start.cut) start.bytes.resize(count);
  return start;
}

}  // namespace rastello::gui
