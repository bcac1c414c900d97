#include "app/cli_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/cli_report.h"
#include "base/text.h"
#include "engine/inputs.h"
#include "engine/path_list.h"
#include "engine/png/header.h"
#include "engine/run/shard.h"
#include "engine/session/geometry.h"
#include "platform/console.h"
#include "platform/files.h"

namespace rastello {

namespace {

// A picture on standard input is kept in a file first; more than this is no PNG to convert
// (the largest picture taken, stored without compression, is under it) and would fill the disk.
constexpr uint64_t kMostStandardInputBytes = uint64_t(4) << 30;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

CommandLineInput::CommandLineInput(std::string root, Console& console) : root_(std::move(root)), console_(console) {}

CommandLineInput::~CommandLineInput() {
  if (!privateFolder_.empty()) RemovePrivateFolder(privateFolder_);
}

bool CommandLineInput::Check(bool onePicture) {
  // Many pictures: "-" (a list on standard input), a folder, or a list file.
  if (root_ == "-") {
    const OnStandardInput read = ReadStandardInput(onePicture);
    if (read == OnStandardInput::Failed) return false;
    if (read == OnStandardInput::List) many_ = Many::StandardInput;
  } else if (IsFolder(root_)) {
    many_ = Many::Folder;
  } else if (IsListFile(root_) && FileSize(root_) > 0) {
    many_ = Many::List;
  }
  if (many_ != Many::No || fromStandardInput_) return true;
  if (ExtensionPart(root_).empty()) return false;
  path_ = root_;
  return FileSize(path_) > 0;
}

std::string CommandLineInput::DefaultOutputFolder() const {
  if (many_ == Many::Folder) return WithSlash(root_);
  if (many_ != Many::No) return FolderPart(root_);
  return fromStandardInput_ ? CurrentFolder() : FolderPart(path_);
}

std::string CommandLineInput::PrivateFolder(std::string& why) {
  if (privateFolder_.empty()) {
    const std::string base = AbsoluteFromEnvironment("TMPDIR");
    privateFolder_ = MakePrivateFolder(base.empty() ? std::string("/tmp") : base, why);
  }
  return privateFolder_;
}

CommandLineInput::OnStandardInput CommandLineInput::ReadStandardInput(bool onePicture) {
  // The signature, then the image header and its check value: all a picture's first chunk.
  char head[kPngHeadBytes + 4];
  const auto readUpTo = [&](size_t got, size_t want) {
    while (got < want) {
      const ssize_t n = ::read(STDIN_FILENO, head + got, want - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += size_t(n);
    }
    return got;
  };
  size_t got = readUpTo(0, sizeof kPngSignature);
  if (got < sizeof kPngSignature || std::memcmp(head, kPngSignature, sizeof kPngSignature) != 0) {
    if (onePicture) {
      console_.ErrorLine(got == 0 ? "-: standard input is empty, and -o - takes one PNG picture from it"
                                  : "-: standard input holds no PNG picture (it does not begin as a PNG does), and -o "
                                    "- takes one picture, not a list");
      return OnStandardInput::Failed;
    }
    standardInputHead_.assign(head, got);
    return OnStandardInput::List;
  }
  // Nothing is copied before the header shows a picture that can be converted.
  got = readUpTo(got, sizeof head);
  PngHeader header;
  std::string why;
  if (got < sizeof head) {
    console_.ErrorLine("-: the picture on standard input ends before its image header");
    return OnStandardInput::Failed;
  }
  if (!ParsePngHeader(std::string_view(head, got), header, why) ||
      PngNumber(reinterpret_cast<const unsigned char*>(head) + 8) != 13) {
    console_.ErrorLine("-: the picture on standard input has no valid image header after its PNG signature");
    return OnStandardInput::Failed;
  }
  if (!WithinImageLimits(header.width, header.height)) {
    console_.ErrorLine("-: the picture on standard input is " + SizeText(header.width, header.height) +
                       " pixels, more than is converted (" + std::to_string(kMaxSide) + " a side, " +
                       std::to_string(kMaxPixels / 1000000) + " megapixels)");
    return OnStandardInput::Failed;
  }
  const std::string folder = PrivateFolder(why);
  if (folder.empty()) {
    console_.ErrorLine("-: " + why);
    return OnStandardInput::Failed;
  }
  const std::string path = folder + "stdin.png";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  InputCopy copied = InputCopy::Failed;
  // Named by the folder it is kept in, which is where the room ran out.
  const std::string cannotKeep = "cannot keep the picture on standard input in " + folder + ": ";
  if (!file || std::fwrite(head, 1, got, file) != got || std::fflush(file) != 0) {
    why = cannotKeep + std::strerror(errno);
  } else {
    copied = CopyStandardInput(::fileno(file), kMostStandardInputBytes - got, why);
    if (copied == InputCopy::Failed && why.starts_with("cannot write")) why = cannotKeep + why;
  }
  if (file && std::fclose(file) != 0 && copied == InputCopy::Copied) {
    copied = InputCopy::Failed;
    why = cannotKeep + std::strerror(errno);
  }
  if (copied == InputCopy::TooLarge)
    why = "the picture on standard input is larger than " + std::to_string(kMostStandardInputBytes >> 30) +
          " GiB, the most taken there";
  if (copied != InputCopy::Copied) {
    console_.ErrorLine("-: " + why);
    return OnStandardInput::Failed;
  }
  path_ = path;
  fromStandardInput_ = true;
  return OnStandardInput::Picture;
}

int32_t CommandLineInput::Queue(ConversionQueue& queue, RunReport& report) {
  if (many_ == Many::No) {
    const std::string ext = AsciiLower(ExtensionPart(path_));
    return ext != "txt" && ext != "lst" && AddInputFile(queue, path_) ? 1 : 0;
  }
  const OutputPlace place = besideInputs_ ? OutputPlace::BesideInput : OutputPlace::RunFolder;
  InputScan scan;
  if (many_ == Many::Folder) {
    QueueInputFolder(queue, root_, place, scan);
  } else {
    // The paths are taken as they are read (a line at a time, so that a list that never ends
    // is held to its limits), then queued together: several folders among them are each
    // rebuilt in a subfolder of their own name.
    const bool standardInput = many_ == Many::StandardInput;
    const std::string name = standardInput ? "-" : root_;
    std::vector<std::string> paths;
    PathList list(
        name, standardInput ? std::string() : FolderPart(root_),
        [&](std::string path) { paths.push_back(std::move(path)); }, scan.problems);
    std::string why;
    std::FILE* file = standardInput ? stdin : OpenRegularFile(root_, why);
    // What was read of standard input to tell a list from a picture comes first.
    const bool more = !standardInput || list.Feed(standardInputHead_);
    if (!file || (more && !ReadPathList(::fileno(file), list)))
      scan.problems.push_back({name, "cannot read the list" + (why.empty() ? std::string() : ": " + why)});
    if (file && !standardInput) std::fclose(file);
    QueueInputPaths(queue, paths, place, scan);
  }
  for (const FileNote& problem : scan.problems) {
    console_.ErrorLine(problem.path + ": " + problem.text);
    report.NotQueued(problem.path, problem.text);
  }
  problems_ = !scan.problems.empty();
  // An entry of a list that names no picture to be had is a file of the run that failed.
  if (many_ != Many::Folder) listProblems_ = int32_t(scan.problems.size());
  return scan.added;
}

int32_t CommandLineInput::KeepShare(ConversionQueue& queue, int32_t index, int32_t count) const {
  const std::string root = many_ == Many::Folder          ? WithSlash(root_)
                           : many_ == Many::List          ? FolderPart(root_)
                           : many_ == Many::StandardInput ? CurrentFolder()
                                                          : FolderPart(path_);
  ConversionQueue share;
  for (const auto& [path, entry] : queue) {
    const std::string_view relative =
        !root.empty() && path.starts_with(root) ? std::string_view(path).substr(root.size()) : std::string_view(path);
    if (ShareOf(relative, count) == index) share.Add(path, entry);
  }
  queue = std::move(share);
  return int32_t(queue.size());
}

}  // namespace rastello
