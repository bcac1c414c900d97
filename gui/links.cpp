/*
 * Builds the targets the windows open (the converter search page, the feedback mail link, the
 * manual's path) and hands each to xdg-open, started directly without a shell and reaped on a
 * detached thread.
 */
#include "gui/links.h"

#include <maker.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "app/install_layout.h"
#include "base/identity.h"
#include "base/text.h"
#include "platform/files.h"

extern char** environ;

namespace rastello::gui {

void OpenUrl(const std::string& target, std::function<void(bool opened)> ended) {
  std::string program = "xdg-open";
  // The target is one argument however many spaces it holds; the strings outlive the spawn call,
  // which copies them.
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) {
    // A failed spawn reports at once, on the caller's thread.
    if (ended) ended(false);
    return;
  }
  // Reaped on the side, so that the window never waits and no zombie is left.
  std::thread([pid, ended = std::move(ended)] {
    int status = 0;
    const bool reaped = ::waitpid(pid, &status, 0) == pid;
    // Only a normal exit with status 0 counts as opened; a signal or failed wait counts as not
    // opened.
    if (ended) ended(reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }).detach();
}

std::string CleanExtension(std::string_view text) {
  const std::string lower = UnicodeLower(text);
  std::string kept;
  size_t characters = 0;
  // A byte that is not 10xxxxxx starts a character, so the loop ends once the twelfth character
  // has begun.
  for (size_t i = 0; i < lower.size() && characters < 12; ++i) {
    const unsigned char c = static_cast<unsigned char>(lower[i]);
    if ((c & 0xC0) != 0x80) ++characters;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) kept += char(c);
    // Continuation bytes of the twelfth character are not ASCII letters: nothing to cut.
  }
  return kept;
}

std::string ConverterSearchUrl(const std::string& from, const std::string& to) {
  // From "png" to "jpg" gives kFindPage followed by "png-jpg/"; both are expected cleaned already,
  // as CleanExtension leaves them.
  return std::string(maker::kFindPage) + from + "-" + to + "/";
}

std::string PercentEncoded(std::string_view text) {
  // A space becomes "%20"; each byte of a multi-byte character is written on its own.
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (kept) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

std::string FeedbackUrl() {
  return std::string("mailto:") + maker::kSupportEmail + "?subject=" + PercentEncoded(ProgramTitle() + " Feedback");
}

// Derived from the program's folder at each call.
std::string DataFolder() { return DataFolderOf(ProgramFolder()); }

std::string ManualPath() { return DataFolder() + "rastello.html"; }

}  // namespace rastello::gui
