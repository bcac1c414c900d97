#pragma once
// File and folder operations of the core, on POSIX.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace rastello {

// Size in bytes of a regular file; -1 when the path is missing, -2 when it is a folder,
// -3 for anything else that is not a regular file.
int64_t FileSize(const std::string& path);
bool IsFolder(const std::string& path);
// Whether both paths exist and are the same file (hard links included); a symbolic link is
// looked at itself, not followed.
bool SameFile(const std::string& a, const std::string& b);

// The whole of a file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& text);

// The regular file at `path`, opened for reading without waiting: a FIFO, a device or a folder
// found where a file was listed is refused at once (opening a FIFO would wait for a writer for
// ever). Null, with `why`, when it cannot be opened or is no regular file.
std::FILE* OpenRegularFile(const std::string& path, std::string& why);

// Everything up to and including the last "/"; "" when there is none.
std::string FolderPart(std::string_view path);
// The text after the last "/".
std::string FilePart(std::string_view path);

// The running program's own folder, ending in "/", found once: from /proc/self/exe, else from
// the file name the program was started by (AT_EXECFN) made absolute, else the folder it was
// built to be installed in. "" when none of them leads to an existing folder: modules and data
// are then never looked for in the current folder instead.
std::string ProgramFolder();

// Where ProgramFolder looks, in order; replaceable to test the lookup without /proc.
struct ProgramLookup {
  std::string selfLink;   // a link to the running program, normally "/proc/self/exe"
  std::string startedAs;  // the file name the program was started by; relative to the current folder
  std::string installed;  // the folder the program is installed in when built so
};
std::string FindProgramFolder(const ProgramLookup& lookup);
std::string CurrentFolder();  // ends in "/"

// Whether each link on the way to `path` (its last part included) that another user made leads
// to what that user owns: root, running with a user's home, must not follow a link the user
// made to a system file or to a third user's folder. Links the running user or root made are
// followed as ever. When not, `why` names the link.
bool LinksLeadToTheirOwners(const std::string& path, std::string& why);

// An environment variable that holds an absolute path, blanks trimmed; "" for any other value.
std::string AbsoluteFromEnvironment(const char* name);
// $HOME when it is absolute, else the home folder of the user's password entry; "" without one.
std::string HomeFolder();

// Whether anything (a link too) is at `path`.
bool PathExists(const std::string& path);
// Whether `a` was last modified no earlier than `b`: to the nanosecond, or to the second when
// `a`'s time was set in whole seconds (as SetFileDate sets it); false when either cannot be
// looked at.
bool ModifiedNoEarlier(const std::string& a, const std::string& b, bool wholeSeconds = false);

// Last-modified time as stored dates count it (local seconds); 0 when it cannot be read.
int64_t FileDate(const std::string& path);
// Sets only the last-modified time; false when it cannot be set.
bool SetFileDate(const std::string& path, int64_t localSeconds);
// The same for `name` in the folder `folder`, a link there left alone.
bool SetFileDateAt(int folder, const std::string& name, int64_t localSeconds);

// A folder held open by its descriptor, so that what is done in it stays in it whatever
// becomes of the path that led there.
class OpenFolder {
 public:
  OpenFolder() = default;
  explicit OpenFolder(int fd) : fd_(fd) {}  // takes the descriptor over
  ~OpenFolder();
  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The folder `path` as named (the folder the user chose, links and all), opened; "" is the
// current one. False, with `why`, when it cannot be.
bool OpenFolderAt(const std::string& path, OpenFolder& folder, std::string& why);

// Opens the folder `path` as named (links on the way followed where LinksLeadToTheirOwners
// allows) and checks that it belongs to the user the program runs as, so that nothing is made
// or written in another user's folder, root's runs with a user's home included. False, with
// `why`, when it is refused; false with `why` empty when it cannot be opened at all (missing,
// no folder, no permission), as any write there would fail.
bool OpenOwnFolder(const std::string& path, OpenFolder& folder, std::string& why);

// The levels of `way`, folders below another ("a/b/"), "." and empty levels left out. False when
// it begins with "/" or holds a ".." level: it would lead out of the folder it lies below.
bool LevelsBelow(std::string_view way, std::vector<std::string_view>& levels);

// How WalkBelow goes: opening each level and stopping, without failing, before the first that is
// missing (Look); opening each level (Open); making each missing level first (Make).
enum class WalkMode { Look, Open, Make };
// Walks `way` below the open folder `root` (named `rootPath` in reasons) one level at a time,
// never through a link and never out of it: a way LevelsBelow refuses, and a link or anything
// but a folder where a level should be, are refused with `why` naming the level. This is the one
// place that keeps what is done below a folder inside it. `folder` is the last level reached (the
// root itself for an empty way), `reached` how many levels that is.
bool WalkBelow(const OpenFolder& root, const std::string& rootPath, std::string_view way, WalkMode walk,
               OpenFolder& folder, size_t& reached, std::string& why);

// Writes `data` to a file in the folder of `path`, flushes it to disk and only then gives it
// the name `path`, replacing an earlier file in one step. The file is written unnamed
// (O_TMPFILE), so that nothing is left behind however the process ends; on a file system
// without unnamed files, or with `unnamed` false, under a hidden random name that the signals
// of RemoveTemporariesOnSignals remove. On any failure the temporary file is removed, `path`
// is left as it was, and `error` says why. An existing target keeps its permission bits; one
// that may not be written to is not replaced.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string& error,
                         bool unnamed = true);
// The same for `name` in the open folder `folder`. A link of that name is neither followed nor
// replaced. With `taken` given, nothing is replaced at all: the complete file takes the name only
// while it is free (a link or a rename that never replaces), and when it is not, false with
// `*taken` set and nothing left behind.
bool WriteFileAtomicallyAt(int folder, const std::string& name, const void* data, size_t size, std::string& error,
                           bool unnamed = true, bool* taken = nullptr);

// Writes `data` under `name` in the open folder `folder` in one sequential pass and flushes it,
// for stores that refuse renames and links (object stores mounted as folders): nothing is
// renamed, linked or given a mode. A link of that name is neither followed nor replaced; an
// earlier file is written over. On a failure what was written is removed where the store
// allows it, and `error` names the partial file where it does not; errno holds the system's
// error.
bool WriteFileDirectlyAt(int folder, const std::string& name, const void* data, size_t size, std::string& error);

// Whether a system error says that the file system does not do what was asked at all (as an
// object store refuses renames), rather than that it failed this time.
bool NotSupported(int err);
// Whether a system error is one of the file system or the machine (out of space, an I/O error,
// no permission, read-only, a mount gone), not of what a file holds: another machine or a later
// try may succeed.
bool EnvironmentError(int err);
// Reads the whole file at `path`: 0 when every byte can be read, else the system's error.
int ReadThrough(const std::string& path);
// The size and the modification time in nanoseconds of the file at `path`; false when it
// cannot be looked at.
bool FileStamp(const std::string& path, uint64_t& size, int64_t& modifiedNs);

// Makes SIGINT, SIGTERM and SIGHUP remove the named temporary file of a write in progress, and
// the private folders of MakePrivateFolder, before the process ends as the signal ends it. A
// signal the process was started ignoring stays ignored.
void RemoveTemporariesOnSignals();

// A folder of the process's own, "rastello-XXXXXX" (mkdtemp) in `base`, that the signals of
// RemoveTemporariesOnSignals remove with the files in it until RemovePrivateFolder does. Its
// path, ending in "/"; "" with `why` when it cannot be made.
std::string MakePrivateFolder(const std::string& base, std::string& why);
// Removes a folder MakePrivateFolder made, and all it holds.
void RemovePrivateFolder(const std::string& path);

}  // namespace rastello
