/*
 * Turns a list's bytes, fed in pieces of any size, into paths handed to `take_`. Feed holds the
 * start in `head_` until Decide can tell a list of lines from a NUL-separated one; Walk then
 * splits bytes at that separator into `entry_`, dropping a leading byte order mark, and Entry
 * filters each finished entry before Add puts the base in front and counts its bytes. End flushes
 * a head still undecided and a last entry with no separator after it. The entry, count and byte
 * limits set `done_`, after which Feed returns false.
 */
#include "engine/path_list.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace rastello {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

PathList::PathList(std::string name, std::string base, Take take, std::vector<FileNote>& problems)
    : name_(std::move(name)), base_(std::move(base)), take_(std::move(take)), problems_(problems) {}

void PathList::Problem(const std::string& text) { problems_.push_back({name_, text}); }

std::optional<PathList::Separator> PathList::Decide(std::string_view head, bool ended) {
  // Only what lies within reach of the start decides, so that it is the same however the bytes
  // arrive; a first entry longer than that is named either way, and its separator decides.
  const size_t most = kMostListEntryBytes + 1;
  // A head that is so far only part of the mark cannot decide yet, unless no more bytes will come.
  if (head.starts_with(kByteOrderMark))
    head.remove_prefix(kByteOrderMark.size());
  else if (!ended && head.size() < kByteOrderMark.size() && kByteOrderMark.starts_with(head))
    return std::nullopt;
  const std::string_view separators("\n\0", 2);
  const size_t first = head.find_first_of(separators);
  // No separator within reach: at the end the whole head is one line; with more than `most` bytes
  // the first separator, when it comes, decides (Unknown).
  if (first == std::string_view::npos || first > most) {
    if (ended) return Separator::Line;
    return head.size() > most ? std::optional(Separator::Unknown) : std::nullopt;
  }
  if (head[first] == '\0') return Separator::Nul;
  const size_t nul = head.find('\0', first);
  if (nul == std::string_view::npos || nul > most) {
    if (ended || head.size() > most) return Separator::Line;
    return std::nullopt;
  }
  // Example: "a\nb\0\0c" has its first NUL at 3 and another at 4 before any line break, so Nul;
  // "a\nb\0c\n" meets '\n' first at 5, so Line.
  const size_t next = head.find_first_of(separators, nul + 1);
  if (next != std::string_view::npos && next - nul <= most)
    return head[next] == '\0' ? Separator::Nul : Separator::Line;
  if (next != std::string_view::npos || head.size() - nul > most) return Separator::Line;
  // At the end a NUL as the very last byte still counts as a second separator: "a\nb\0" is Nul,
  // "a\nb\0c" is Line.
  if (ended) return nul + 1 == head.size() ? Separator::Nul : Separator::Line;
  return std::nullopt;
}

bool PathList::Feed(std::string_view bytes) {
  if (!deciding_ || done_) return Walk(bytes);
  head_.append(bytes);
  const std::optional<Separator> decided = Decide(head_, false);
  if (!decided) return true;
  deciding_ = false;
  separator_ = *decided;
  // Emptying `head_` by exchange keeps the held bytes from being walked a second time.
  return Walk(std::exchange(head_, {}));
}

bool PathList::Walk(std::string_view bytes) {
  while (!bytes.empty() && !done_) {
    if (full_) {
      Overfull();
      break;
    }
    if (!bomChecked_) {
      // The mark may come split over several feeds; the entry holds what came of it so far.
      const size_t have = entry_.size();
      const size_t take = std::min(kByteOrderMark.size() - have, bytes.size());
      if (kByteOrderMark.substr(have, take) != bytes.substr(0, take)) {
        bomChecked_ = true;  // no mark: what was kept of it is the entry's start
      } else {
        entry_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (entry_.size() == kByteOrderMark.size()) {
          entry_.clear();
          bomChecked_ = true;
        }
        continue;
      }
    }
    if (!started_) {
      started_ = true;
      // `entry_` may hold bytes that began like a mark and were not one; only a NUL at the very
      // start rejects the list.
      if (entry_.empty() && bytes.front() == '\0') {
        Problem("not a list of paths: it begins with a NUL byte");
        done_ = true;
        return false;
      }
    }
    size_t end;
    if (separator_ == Separator::Unknown) {
      // A first entry too long to look past: its separator says which kind of list this is.
      end = bytes.find_first_of(std::string_view("\n\0", 2));
      if (end != std::string_view::npos) separator_ = bytes[end] == '\n' ? Separator::Line : Separator::Nul;
    } else {
      end = bytes.find(separator_ == Separator::Line ? '\n' : '\0');
    }
    const std::string_view part = bytes.substr(0, end);
    if (!tooLong_) {
      // Once too long, the entry's rest is passed over up to its separator, and Entry reports it
      // instead of taking it.
      if (entry_.size() + part.size() > kMostListEntryBytes)
        tooLong_ = true;
      else
        entry_.append(part);
    }
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
    Entry();
  }
  return !done_;
}

void PathList::End() {
  if (done_) return;
  if (deciding_) {
    deciding_ = false;
    // With `ended` true, Decide returns a kind on every path, so the dereference holds.
    separator_ = *Decide(head_, true);
    if (!Walk(std::exchange(head_, {}))) return;
  }
  // Bytes left in `entry_` from a mark cut short by the end are kept as the last entry.
  bomChecked_ = true;  // a part of a mark alone is an entry's start
  if (!entry_.empty() || tooLong_) {
    if (full_)
      Overfull();
    else
      Entry();
  }
  done_ = true;
}

void PathList::Entry() {
  const uint64_t number = ++entries_;
  std::string entry = std::exchange(entry_, {});
  const bool tooLong = std::exchange(tooLong_, false);
  const char* kind = separator_ == Separator::Nul ? "entry " : "line ";
  if (tooLong) {
    Problem(kind + std::to_string(number) + " is longer than " + std::to_string(kMostListEntryBytes) +
            " bytes and was left out");
  } else if (separator_ == Separator::Nul) {
    if (!entry.empty()) Add(std::move(entry));
  } else {
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    if (entry.find('\0') != std::string::npos)
      Problem("line " + std::to_string(number) + " holds a NUL byte and was left out");
    else if (!entry.empty() && entry.front() != '#')
      Add(std::move(entry));
  }
  // The entry that reaches the limit is still taken; only a further byte, in Walk, or a last
  // unfinished entry at End, calls Overfull.
  full_ = number >= kMostListEntries;
}

void PathList::Add(std::string path) {
  // Add gets only non-empty entries, so `front()` has a byte to read. Example: base "/srv/" and
  // "a.png" give "/srv/a.png".
  if (path.front() != '/') path.insert(0, base_);
  // The limit counts the base too; the path that would pass it is not taken.
  if (pathBytes_ + path.size() > kMostListPathBytes) {
    done_ = true;
    Problem("the list goes on past " + std::to_string(kMostListPathBytes >> 20) +
            " MiB of paths; the rest was not read");
    return;
  }
  pathBytes_ += path.size();
  take_(std::move(path));
}

void PathList::Overfull() {
  done_ = true;
  Problem("the list goes on past " + std::to_string(kMostListEntries) + " entries; the rest was not read");
}

bool ReadPathList(int fd, PathList& list) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    // Feed returns false only once `done_` is set, so End would do nothing and is skipped.
    if (!list.Feed(std::string_view(buffer, size_t(n)))) return true;
  }
  list.End();
  return true;
}

}  // namespace rastello
