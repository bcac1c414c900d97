#pragma once
// The console of a command-line run: standard output in UTF-8, one line at a time.
#include <cstdint>
#include <string>
#include <string_view>

namespace rastello {

class Console {
 public:
  virtual ~Console() = default;
  virtual void Line(std::string_view text) = 0;       // standard output
  virtual void ErrorLine(std::string_view text) = 0;  // standard error: failure reasons
  virtual void SetTitle(std::string_view title) = 0;
  virtual void WaitKey() = 0;
  // A line on standard error that the next one replaces, when standard error is a terminal;
  // "" takes it away. False, and nothing written, when standard error is no terminal.
  virtual bool Status(std::string_view) { return false; }
};

// The process's own standard streams. The title is set only on a terminal, and waiting for
// a key reads one key in raw mode, or returns at once when standard input is no terminal.
class StdConsole : public Console {
 public:
  void Line(std::string_view text) override;
  void ErrorLine(std::string_view text) override;
  void SetTitle(std::string_view title) override;
  void WaitKey() override;
  bool Status(std::string_view text) override;
};

// Writes all of `bytes` to standard output; false, with `why` (the system's reason), when it
// cannot.
bool WriteStandardOutput(std::string_view bytes, std::string* why = nullptr);
// A reader that goes away (`| head -c 10`) then makes writes to standard output fail with
// EPIPE, rather than end the process at once with nothing cleaned up.
void KeepOnWhenStandardOutputCloses();

// What is left of standard input, copied to the file `fd` a piece at a time so that a large
// input is never held whole. TooLarge once more than `most` bytes came (at once when standard
// input is a file that large), `error` saying why the others failed.
enum class InputCopy { Copied, TooLarge, Failed };
InputCopy CopyStandardInput(int fd, uint64_t most, std::string& error);

}  // namespace rastello
