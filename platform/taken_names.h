#pragma once
// Names taken in a folder before their file is written: an empty file made under the name that
// only this process could make (O_EXCL), so that two processes writing into one folder never
// both take a name that was free when each looked. The empty file stands for the output until it
// is written over; it is removed when the name is given back, and by the signals of
// RemoveTemporariesOnSignals, in either case only while it is still the empty file made here.
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace rastello {

class TakenName {
 public:
  TakenName() = default;
  ~TakenName();  // Give()
  TakenName(TakenName&& other) noexcept;
  TakenName& operator=(TakenName&& other) noexcept;
  TakenName(const TakenName&) = delete;
  TakenName& operator=(const TakenName&) = delete;

  // Takes `name` in `folder`, which is held open while the name is. False, with `err`: EEXIST
  // when something is there already, whatever it is, or the system's reason.
  bool Take(int folder, const std::string& name, int& err);
  // The output was written over the empty file: nothing is left to remove.
  void Keep();
  // Removes the empty file, unless something else is there by now.
  void Give();
  bool taken() const { return folder_.fd() >= 0; }

 private:
  void Forget();
  OpenFolder folder_;
  std::string name_;
  uint64_t device_ = 0, inode_ = 0;
  int slot_ = -1;  // in the table the signals read
};

// Removes the empty files of the names still taken; only calls a signal handler may make.
void RemoveTakenNamesOnSignal();

}  // namespace rastello
