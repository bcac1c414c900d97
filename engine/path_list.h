#pragma once
// Lists of paths (a list file, or standard input) read as their bytes come in, so that a list of
// any length, or one that never ends, takes no more memory than its longest entry.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/run_control.h"

namespace rastello {

// The longest entry a list may hold, in bytes (a path the system can open is shorter), and the
// most entries it may hold, blank lines and comments included: what lies beyond is not read.
inline constexpr size_t kMostListEntryBytes = 4096;
inline constexpr uint64_t kMostListEntries = 1000000;
// The most bytes the paths taken from a list may come to, relative ones with their base: the
// paths are held until the list ends, and the most entries at their longest would be gigabytes.
inline constexpr uint64_t kMostListPathBytes = uint64_t(64) << 20;

// Takes a list's bytes as they come: one path a line (LF or CR LF; blank lines and lines
// beginning with "#" left out), or the parts between NUL bytes, as `find -print0` writes them
// (any name, line breaks included; empty parts left out). A list is NUL-separated when its first
// separator is a NUL byte, or when its first NUL byte, coming after a line break, is followed by
// another NUL byte (or by the end) before the next line break: a first name holding a line break
// still reads as one entry, while a stray NUL in a later line of a list of lines costs that line
// alone. Deciding may hold up to twice kMostListEntryBytes of the list's start. A UTF-8 byte order mark at the start is
// no part of the first entry. A relative path is taken relative to `base` (a folder ending in "/", or "" for the
// current folder).
//
// What cannot be taken is added to `problems` as it is met, under the list's `name`: an entry longer than
// kMostListEntryBytes, a line holding a NUL byte (in a list of lines), and a list that begins
// with a NUL byte, which is no list of paths, or that goes on past kMostListEntries or
// kMostListPathBytes; reading ends at any of the last three.
class PathList {
 public:
  using Take = std::function<void(std::string path)>;
  PathList(std::string name, std::string base, Take take, std::vector<FileNote>& problems);

  // False once the list needs no more bytes.
  bool Feed(std::string_view bytes);
  // The end of the bytes: the last entry, when no separator followed it.
  void End();

 private:
  enum class Separator { Unknown, Line, Nul };
  // The kind of list its first bytes make, Unknown for one whose first separator decides, none
  // while more bytes are needed.
  static std::optional<Separator> Decide(std::string_view head, bool ended);
  bool Walk(std::string_view bytes);
  void Entry();
  void Add(std::string path);
  void Overfull();
  void Problem(const std::string& text);

  const std::string name_, base_;
  const Take take_;
  Separator separator_ = Separator::Unknown;
  bool deciding_ = true;  // the kind of list is being decided from its first bytes,
  std::string head_;      // which are held here meanwhile
  std::string entry_;     // the entry so far, up to kMostListEntryBytes
  bool tooLong_ = false;  // the entry went past that; its rest is passed over
  bool started_ = false;  // a byte came
  bool bomChecked_ = false;
  uint64_t entries_ = 0;    // ended so far
  uint64_t pathBytes_ = 0;  // of the paths taken
  bool full_ = false;       // no further entry may come
  bool done_ = false;
  std::vector<FileNote>& problems_;
};

// Reads the list from `fd` to its end (or until the list needs no more) into `list`. False
// when reading fails; `list`'s problems say what else went wrong.
bool ReadPathList(int fd, PathList& list);

}  // namespace rastello
