#pragma once
// A few threads that share out the pieces of one step at a time: the caller and its helpers
// take pieces until there are none, and the call returns when every piece taken is done. A
// helper that comes late to a step (the machine busy with other work) finds it taken and waits
// for the next: no step waits for a helper that has taken nothing. Between steps a helper
// spins a little before it sleeps, as the next step of a band comes a few microseconds after
// the last; the helpers end with the team.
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

  // Calls job(piece, member) for every piece in [0, pieces) (at most 65535), `member` being 0
  // for the caller and 1.. for the helpers (for what each keeps of its own).
  using Job = std::function<void(uint32_t piece, int member)>;
  void Run(uint32_t pieces, const Job& job);

 private:
  void Serve(int member);
  // Takes and does pieces of the step `ticket` belongs to, while there are any.
  void Take(uint64_t ticket, int member);

  // The step in hand in one word, so that a piece is only ever taken for the step it belongs
  // to: the step's number (high 32 bits), its pieces and the next piece to take (16 each).
  std::atomic<uint64_t> ticket_{0};
  std::atomic<uint32_t> done_{0};  // pieces of the step done
  const Job* job_ = nullptr;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  bool ending_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace rastello::metric
