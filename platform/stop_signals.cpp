#include "platform/stop_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace rastello {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_before[3];
std::atomic<int> g_received{0};
int g_pipe[2] = {-1, -1};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

int Slot(int signal) {
  for (int i = 0; i < 3; ++i)
    if (kSignals[i] == signal) return i;
  return 0;
}

void OnSignal(int signal) {
  int expected = 0;
  if (g_received.compare_exchange_strong(expected, signal)) {
    const int saved = errno;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], "!", 1);
    errno = saved;
    return;
  }
  // The second: what was there before the run, now.
  ::sigaction(signal, &g_before[Slot(signal)], nullptr);
  ::raise(signal);
}

}  // namespace

StopSignals::StopSignals() {
  g_received = 0;
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  for (int i = 0; i < 3; ++i) {
    ::sigaction(kSignals[i], nullptr, &g_before[i]);
    if (g_before[i].sa_handler == SIG_IGN || g_pipe[0] < 0) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &g_before[i], nullptr);
  if (g_pipe[0] >= 0) {
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
  }
  g_pipe[0] = g_pipe[1] = -1;
}

int StopSignals::Wait(int ms) {
  if (g_pipe[0] < 0) {
    // No pipe to wait on: a short nap, so that a caller's loop still sees the signal.
    ::poll(nullptr, 0, ms < 0 || ms > 20 ? 20 : ms);
    return g_received;
  }
  pollfd p{g_pipe[0], POLLIN, 0};
  if (::poll(&p, 1, ms) > 0) {
    char drained[64];
    while (::read(g_pipe[0], drained, sizeof drained) > 0) {
    }
  }
  return g_received;
}

void StopSignals::Wake() {
  if (g_pipe[1] < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], "", 1);
}

int StopSignals::received() const { return g_received; }

void StopSignals::EndAsSignalled() {
  const int signal = g_received;
  std::fflush(nullptr);
  // What the signal did before the run: end the process, removing the temporaries of writes
  // that may still be under way.
  ::sigaction(signal, &g_before[Slot(signal)], nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace rastello
