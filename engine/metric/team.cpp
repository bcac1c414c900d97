#include "engine/metric/team.h"

namespace rastello::metric {

namespace {

// How long a thread spins for what it waits for before it sleeps: a few tens of microseconds.
constexpr int kSpins = 4000;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

template <class Until>
bool Spin(Until until) {
  for (int i = 0; i < kSpins; ++i) {
    if (until()) return true;
    Relax();
  }
  return false;
}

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
  job_ = &job;
  pieces_ = pieces;
  next_ = 0;
  working_ = int(helpers_.size());
  {
    // Under the lock, so that a helper about to sleep sees the new step or is woken.
    std::lock_guard<std::mutex> lock(mutex_);
    step_.fetch_add(1);
  }
  wake_.notify_all();
  Take(0);
  if (!Spin([this] { return working_.load() == 0; })) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return working_.load() == 0; });
  }
  job_ = nullptr;
}

void Team::Take(int member) {
  for (uint32_t piece; (piece = next_.fetch_add(1)) < pieces_;) (*job_)(piece, member);
}

void Team::Serve(int member) {
  uint64_t seen = 0;
  for (;;) {
    const auto ready = [&] { return ending_.load() || step_.load() != seen; };
    if (!Spin(ready)) {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, ready);
    }
    if (ending_) return;
    seen = step_;
    Take(member);
    if (working_.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(mutex_);
      done_.notify_one();
    }
  }
}

}  // namespace rastello::metric
