#pragma once
// A private X display for the window tests: Xvfb with openbox as its window manager, started
// and ended by the tests themselves.
#include <sys/types.h>

#include <string>

namespace rastello::test {

class TestDisplay {
 public:
  // Starts both and sets DISPLAY; false (with `error`) when they do not come up in time.
  bool Start(std::string& error);
  // Ends exactly the processes it started.
  void Stop();
  const std::string& name() const { return name_; }

 private:
  pid_t server_ = 0;
  pid_t manager_ = 0;
  std::string name_;
};

}  // namespace rastello::test
