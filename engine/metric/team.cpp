#include "engine/metric/team.h"

#include <cassert>
#include <chrono>

namespace rastello::metric {

namespace {

// How long a thread spins for what it waits for before it sleeps: a few tens of microseconds,
// by the clock, as a pause takes from a few cycles to over a hundred, processor by processor.
constexpr std::chrono::microseconds kSpinTime{30};
// Pauses between looks at the clock.
constexpr int kSpinsALook = 16;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

template <class Until>
bool Spin(Until until) {
  const auto end = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < kSpinsALook; ++i) {
      if (until()) return true;
      Relax();
    }
    if (std::chrono::steady_clock::now() >= end) return until();
  }
}

constexpr uint64_t Step(uint64_t ticket) { return ticket >> 32; }
constexpr uint32_t Pieces(uint64_t ticket) { return uint32_t(ticket >> 16) & 0xFFFF; }
constexpr uint32_t Next(uint64_t ticket) { return uint32_t(ticket) & 0xFFFF; }

}  // namespace

Team::Team(int threads) {
  for (int member = 1; member < threads; ++member) helpers_.emplace_back([this, member] { Serve(member); });
}

Team::~Team() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void Team::Run(uint32_t pieces, const Job& job) {
  if (helpers_.empty() || pieces <= 1) {
    for (uint32_t piece = 0; piece < pieces; ++piece) job(piece, 0);
    return;
  }
  assert(pieces <= 0xFFFF);
  job_ = &job;
  done_ = 0;
  const uint64_t ticket = ((Step(ticket_.load()) + 1) << 32) | (uint64_t(pieces) << 16);
  {
    // Under the lock, so that a helper about to sleep sees the new step or is woken.
    std::lock_guard<std::mutex> lock(mutex_);
    ticket_.store(ticket);
  }
  wake_.notify_all();
  Take(ticket, 0);
  const auto allDone = [&] { return done_.load() == pieces; };
  if (!Spin(allDone)) {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, allDone);
  }
}

void Team::Take(uint64_t ticket, int member) {
  const uint64_t step = Step(ticket);
  for (;;) {
    if (Step(ticket) != step || Next(ticket) >= Pieces(ticket)) return;
    // On failure `ticket` is the word as it is now: another piece of this step, or a later one.
    if (!ticket_.compare_exchange_weak(ticket, ticket + 1)) continue;
    // Taken: the step cannot end before this piece is done, so the job is still its own.
    (*job_)(Next(ticket), member);
    if (done_.fetch_add(1) + 1 == Pieces(ticket)) {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_.notify_one();
    }
    ++ticket;
  }
}

void Team::Serve(int member) {
  uint64_t seen = 0;
  for (;;) {
    const auto ready = [&] { return ending_ || Step(ticket_.load()) != seen; };
    if (!Spin([&] { return Step(ticket_.load()) != seen; })) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, ready);
      if (ending_) return;
    }
    const uint64_t ticket = ticket_.load();
    seen = Step(ticket);
    Take(ticket, member);
  }
}

}  // namespace rastello::metric
