#pragma once
// A few threads that share out the pieces of one step at a time: the caller and its helpers
// take pieces until there are none, and the call returns when all are done. Between steps a
// helper spins a little before it sleeps, as the next step of a band comes a few microseconds
// after the last; the helpers end with the team.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rastello::metric {

class Team {
 public:
  // `threads` in all, the caller's included.
  explicit Team(int threads);
  ~Team();
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  int size() const { return int(helpers_.size()) + 1; }

  // Calls job(piece, member) for every piece in [0, pieces), `member` being 0 for the caller
  // and 1.. for the helpers (for what each keeps of its own).
  using Job = std::function<void(uint32_t piece, int member)>;
  void Run(uint32_t pieces, const Job& job);

 private:
  void Serve(int member);
  void Take(int member);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const Job* job_ = nullptr;
  uint32_t pieces_ = 0;
  std::atomic<uint32_t> next_{0};
  std::atomic<uint64_t> step_{0};  // counts the steps, so that a helper knows a new one from the last
  std::atomic<int> working_{0};    // helpers not yet through the step
  std::atomic<bool> ending_{false};
  std::vector<std::thread> helpers_;
};

}  // namespace rastello::metric
