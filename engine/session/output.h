#pragma once
// Where a finished output goes. One file is named and written at once, safely
// (WriteFileAtomically). A run of several files keeps the names its files take (OutputClaims),
// so that none replaces what another wrote or another's input, and takes the bytes to write
// them on threads of its own (OutputWriter), so that waiting for the disk overlaps with work.
#include <cstddef>
#include <string>

namespace rastello {

struct Session;

class OutputClaims {
 public:
  virtual ~OutputClaims() = default;
  // Takes `output` for the file `input`. False, with `reason` set, when an earlier file of the
  // run has it, or it is an input of the run.
  virtual bool Claim(const std::string& output, const std::string& input, std::string& reason) = 0;
  // Gives `output` back when the file `input` that took it failed after all.
  virtual void Release(const std::string& output, const std::string& input) = 0;
};

class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  // Takes a copy of the bytes of the output at `path`. False, with `reason` set, when it cannot.
  virtual bool Take(const std::string& path, const void* data, size_t size, std::string& reason) = 0;
};

// The output of the file in hand, at OutputPath: to Session::writer when the run has one, else
// written now with WriteFileAtomically. False, with `reason` set, when that fails.
bool WriteOutput(Session& session, const void* data, size_t size, std::string& reason);

}  // namespace rastello
