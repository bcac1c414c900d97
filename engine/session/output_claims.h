#pragma once
// The output names of a run of several files: a file may not replace what another file of the
// same run wrote, nor another file's input. PrepareOutputPath asks, when the run has claims.
#include <string>

namespace rastello {

class OutputClaims {
 public:
  virtual ~OutputClaims() = default;
  // Takes `output` for the file `input`. False, with `reason` set, when an earlier file of the
  // run has it, or it is an input of the run.
  virtual bool Claim(const std::string& output, const std::string& input, std::string& reason) = 0;
  // Gives `output` back when the file `input` that took it failed after all.
  virtual void Release(const std::string& output, const std::string& input) = 0;
};

}  // namespace rastello
