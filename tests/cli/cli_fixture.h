#pragma once
// Shared set-up of the command-line tests: a temporary folder with a small PNG in it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/images.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace rastello::test {

inline const std::vector<std::string> kBanner = {
    "Tessaly PNG to JPG 3.3",
    "(c) 2026 Tessaly Software. All rights reserved.",
    "https://www.tessaly.example/",
    " ",
};

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A small picture that differs from seed to seed, so that each file of a run has its own bytes.
inline void SeededPicture(const std::string& path, int seed) {
  SavePng(MakeRgb(24, 16,
                  [&](int x, int y) {
                    return Rgba{uint8_t(x * 9 + seed * 31), uint8_t(y * 5 + seed), 90};
                  })
              .get(),
          path);
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SavePng(MakeRgba(40, 30, [](int x, int y) { return Gradient(x, y, 40, 30); }).get(), dir / "a.png");
  }
  ProgramResult Run(const std::vector<std::string>& args, ProgramOptions options = {}) {
    if (options.workingDir.empty()) options.workingDir = dir.path();
    return RunRastello(args, options);
  }
  // Standard output without the banner, which every run but a quiet one begins with.
  static std::vector<std::string> AfterBanner(const ProgramResult& r) {
    std::vector<std::string> lines = r.lines();
    EXPECT_GE(lines.size(), kBanner.size());
    if (lines.size() < kBanner.size()) return lines;
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + kBanner.size()), kBanner);
    return std::vector<std::string>(lines.begin() + kBanner.size(), lines.end());
  }

  TempDir dir;
};

}  // namespace rastello::test
