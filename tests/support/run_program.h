#pragma once
// Runs the built program as a user would, capturing what it prints.
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rastello::test {

struct ProgramResult {
  int exitCode = -1;
  std::string out;                         // standard output
  std::string err;                         // standard error
  std::vector<std::string> lines() const;  // standard output split at LF
};

struct ProgramOptions {
  std::string workingDir;                  // "" = the test's own
  std::map<std::string, std::string> env;  // added to (or replacing) the environment
  int timeoutSeconds = 60;
  std::vector<std::string> wrapper;  // a command the program runs under, e.g. setpriv
  std::string program;               // "" = the built program
  std::string input;                 // standard input ("" = /dev/null)
  std::string inputFile;             // or standard input from this file
  // Called on a thread of its own with the program's process id while it runs, say to signal it.
  std::function<void(pid_t)> meanwhile;
};

ProgramResult RunRastello(const std::vector<std::string>& args, const ProgramOptions& options = {});

}  // namespace rastello::test
