#pragma once
// Filling the queue: one picture, every PNG file below a folder, the paths a list names, and
// single files added beside those already queued.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/session/queue.h"
#include "engine/session/run_control.h"

namespace rastello {

// Where the outputs of the files being added go: into the run's OutputFolder (below their
// Subfolder when Keep Subfolders is on), or each beside its input.
enum class OutputPlace { RunFolder, BesideInput };

// What adding gave: how many files were queued, and what was named but could not be.
struct InputScan {
  int32_t added = 0;
  std::vector<FileNote> problems;
};

// What a path is to the queue, by its size as FileSize gives it (-1 missing, -2 a folder, -3
// anything else that is no regular file) and its name's extension.
enum class Queueable { Yes, Missing, Empty, NotAFile, WrongName };
Queueable QueueCheck(std::string_view path, int64_t size);
Queueable QueueCheck(const std::string& path);

// Whether the file at `path` may be queued: not empty, and its extension one the input
// formats accept (any letter case). When not, `why` says why.
bool QueueableFile(const std::string& path, std::string& why);

// Takes `path` as the one queued file unless it is empty or has no accepted extension; its
// subfolder is taken relative to `root`.
bool AddInputFile(ConversionQueue& queue, const std::string& path, std::string_view root = {});

// Appends `path` to the queue when it qualifies (QueueableFile), with an empty Subfolder.
// Unlike AddInputFile, the files queued before stay.
void QueueInputFile(ConversionQueue& queue, const std::string& path, OutputPlace place, InputScan& scan);

// Appends every queueable file below `folder`, in a stable order: the names of a folder in byte
// order, its files before its subfolders. Names beginning with "." are left out, as shell
// globs leave them out, and links to folders are not followed, so that a link loop ends. Each
// file's Subfolder is `under` followed by its folder below `folder` (the run's InputRoot).
// Whatever else it finds that could hold or be a picture is named in the problems with why it
// is left out: a folder that cannot be read, a name that cannot be looked at (a path too
// long, a folder that may be listed but not entered), and a .png name that is empty, a link
// that leads nowhere or no file.
void QueueInputFolder(ConversionQueue& queue, const std::string& folder, OutputPlace place, InputScan& scan,
                      const std::string& under = "");

// Appends what `path` names: a folder as QueueInputFolder, a file as QueueInputFile; a path
// that names nothing is a problem.
void QueueInputPath(ConversionQueue& queue, const std::string& path, OutputPlace place, InputScan& scan);

// Appends the files and folders of one run in their order, as QueueInputPath does each. With
// two folders or more among them, each folder's files go below a subfolder of the folder's own
// name (RootNames), so that Keep Subfolders rebuilds every tree apart and files of the same
// name in two trees never meet; a lone folder is rebuilt as QueueInputFolder rebuilds it.
void QueueInputPaths(ConversionQueue& queue, const std::vector<std::string>& paths, OutputPlace place, InputScan& scan);

// The subfolder each folder of `folders` is rebuilt in when several are converted together:
// its own name with "/" after it, and "name (2)/", "name (3)/"... for a name taken already.
// A folder named "." or ".." is named by where it leads.
std::vector<std::string> RootNames(const std::vector<std::string>& folders);

// The paths of a list: one a line (LF or CR LF), blank lines and lines beginning with "#" left
// out; or, when the text holds a NUL byte, the parts between NUL bytes (so that any file name
// can be listed). A relative path is taken relative to `base` (a folder ending in "/", or ""
// for the current folder).
std::vector<std::string> ListedPaths(std::string_view text, const std::string& base);

// Whether `path` names a list file by its extension: "lst" or "txt" (any letter case).
bool IsListFile(std::string_view path);

// The subfolder of `file` below `root`, or "".
std::string RelativeSubfolder(std::string_view file, std::string_view root);
// Extension of the last path element: none when it has no ".", when it begins with its last
// ".", or when a blank follows that ".".
std::string ExtensionPart(std::string_view path);

}  // namespace rastello
