/*
 * Implements the console on the process's standard streams, plus raw helpers. Line and ErrorLine
 * flush after every line, Status redraws one terminal line, SetTitle and WaitKey act only on a
 * terminal. WriteStandardOutput and CopyStandardInput use the descriptors directly, in pieces, and
 * retry interrupted calls.
 */
#include "platform/console.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rastello {

void StdConsole::Line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  // Flushing each line keeps its order against standard error and against raw writes.
  std::fflush(stdout);
}

void StdConsole::ErrorLine(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

bool StdConsole::Status(std::string_view text) {
  if (!::isatty(STDERR_FILENO)) return false;
  // To the start of the line, the text, and the rest of the line cleared.
  std::fputc('\r', stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputs("\033[K", stderr);
  std::fflush(stderr);
  return true;
}

bool WriteStandardOutput(std::string_view bytes, std::string* why) {
  // Text still in stdio's buffer goes out before the raw bytes that follow it.
  std::fflush(stdout);
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of 0 bytes is reported as EIO.
      if (why) *why = std::strerror(n < 0 ? errno : EIO);
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

void KeepOnWhenStandardOutputCloses() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

InputCopy CopyStandardInput(int fd, uint64_t most, std::string& error) {
  struct stat st;
  // For a regular file, what is left is its size minus the current offset: 10 MB at offset 0 with
  // most at 5 MB gives TooLarge before any read. Pipes are counted as they are read.
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) {
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    if (at >= 0 && st.st_size > at && uint64_t(st.st_size - at) > most) return InputCopy::TooLarge;
  }
  std::vector<char> piece(size_t(64) << 10);
  uint64_t copied = 0;
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::string("cannot read standard input: ") + std::strerror(errno);
      return InputCopy::Failed;
    }
    if (n == 0) return InputCopy::Copied;
    copied += uint64_t(n);
    // Checked before writing, so the piece that crosses the limit is never written.
    if (copied > most) return InputCopy::TooLarge;
    for (const char* p = piece.data(); p < piece.data() + n;) {
      const ssize_t w = ::write(fd, p, size_t(piece.data() + n - p));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write of 0 bytes is reported as ENOSPC.
        error = std::string("cannot write: ") + std::strerror(w < 0 ? errno : ENOSPC);
        return InputCopy::Failed;
      }
      p += w;
    }
  }
}

void StdConsole::SetTitle(std::string_view title) {
  if (!::isatty(STDOUT_FILENO)) return;
  // The terminal title escape sequence, ended by BEL.
  std::fputs("\033]0;", stdout);
  std::fwrite(title.data(), 1, title.size(), stdout);
  std::fputc('\007', stdout);
  std::fflush(stdout);
}

void StdConsole::WaitKey() {
  if (!::isatty(STDIN_FILENO)) return;
  termios saved;
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  termios raw = saved;
  // Non-canonical and without echo: a read returns after one byte, without Enter, and the key is
  // not shown.
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  char c;
  while (::read(STDIN_FILENO, &c, 1) < 0) {
  }
  // A key such as an arrow sends several bytes; swallow the rest of its sequence.
  pollfd p{STDIN_FILENO, POLLIN, 0};
  // Bytes that follow within 20 ms count as part of the same key.
  while (::poll(&p, 1, 20) > 0 && ::read(STDIN_FILENO, &c, 1) > 0) {
  }
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

}  // namespace rastello
