/*
 * Starts the program under test, or options.program, as a child process with posix_spawn,
 * optionally behind a wrapper command, and collects what it prints. The child gets the parent's
 * environment with options.env laid over it. Its standard input comes from an in-memory file, from
 * options.inputFile, or from /dev/null, and its standard output and error go to two pipes. The
 * parent polls both pipes until each reaches end of file or the idle timeout passes, in which case
 * it kills the child. It then reaps the child and reports its exit status; lines() splits the
 * captured output afterwards.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace rastello::test {

// Splits at each LF, and pos jumps past the LF, so a trailing LF adds no empty last line:
// "a\n\nb\n" gives "a", "", "b", and empty output gives no lines.
std::vector<std::string> ProgramResult::lines() const {
  std::vector<std::string> result;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    result.push_back(out.substr(pos, end - pos));
    pos = end + 1;
  }
  return result;
}

ProgramResult RunRastello(const std::vector<std::string>& args, const ProgramOptions& options) {
  int outPipe[2], errPipe[2];
  // The descriptors are close-on-exec, and dup2 in the child makes copies without that flag, so
  // only descriptors 0, 1 and 2 survive the exec.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  // A wrapper goes first and receives the program path as an argument, so {"setpriv", "--x"} runs
  // setpriv --x <program> args; posix_spawn does no PATH search, so argv[0] must be a usable path.
  std::vector<std::string> argStrings = options.wrapper;
  argStrings.push_back(options.program.empty() ? std::string(RASTELLO_EXE) : options.program);
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argStrings.size() + 1);
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // A map lets options.env replace variables of the same name, drops entries without '=', and
  // passes the result to the child sorted by name.
  std::map<std::string, std::string> envMap;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    size_t eq = kv.find('=');
    if (eq != std::string::npos) envMap[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : options.env) envMap[k] = v;
  std::vector<std::string> envStrings;
  envStrings.reserve(envMap.size());
  for (const auto& [k, v] : envMap) envStrings.emplace_back(k).append("=").append(v);
  std::vector<char*> envp;
  envp.reserve(envStrings.size() + 1);
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Standard input from a file in memory, read from its start.
  int inputFd = -1;
  if (!options.input.empty()) {
    inputFd = ::memfd_create("input", MFD_CLOEXEC);
    // The write leaves the file offset at the end, and the child shares that offset through dup2,
    // so it is moved back to 0 or the child would read nothing.
    if (inputFd < 0 || ::write(inputFd, options.input.data(), options.input.size()) != ssize_t(options.input.size()) ||
        ::lseek(inputFd, 0, SEEK_SET) != 0)
      throw std::runtime_error("memfd");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (inputFd >= 0)
    posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
  else if (!options.inputFile.empty())
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.inputFile.c_str(), O_RDONLY, 0);
  else
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  if (!options.workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());

  pid_t pid;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // The parent then closes its write ends; otherwise its own copies would keep the pipes open and
  // the reads below would never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (inputFd >= 0) ::close(inputFd);
  if (rc != 0) throw std::runtime_error(std::string("posix_spawn: ") + std::strerror(rc));

  std::thread meanwhile;
  // The thread starts only after the child exists, and it is joined only after waitpid, so it may
  // still signal the child while that child is being reaped.
  if (options.meanwhile) meanwhile = std::thread(options.meanwhile, pid);
  ProgramResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  int waitedMs = 0;
  // Only polls that return nothing add time, 100 ms each, so timeoutSeconds 60 allows 600 idle
  // polls; time spent while output keeps arriving is not counted.
  while (open > 0 && waitedMs < options.timeoutSeconds * 1000) {
    int n = ::poll(fds, 2, 100);
    if (n == 0) {
      waitedMs += 100;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // POLLHUP is included so that a pipe closed with no data left is read once more, returns 0
      // and is closed; descriptors set to -1 are skipped here and ignored by poll.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buf[4096];
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? result.out : result.err).append(buf, size_t(got));
      }
    }
  }
  // The child is killed only when the loop ended with a stream still open, meaning the timeout
  // passed; waitpid then collects it.
  if (open > 0) ::kill(pid, SIGKILL);
  for (auto& f : fds)
    if (f.fd >= 0) ::close(f.fd);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (meanwhile.joinable()) meanwhile.join();
  // A signal death is reported the way shells report it: a child killed by SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace rastello::test
