// A largest file size from the command line: each file of a run fits its own, the quality
// found is listed with -d, and a file that cannot fit fails with its reason while the others
// are written.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Noise: hardly smaller at quality 1 than at 95.
void Noise(const std::string& path) {
  uint32_t seed = 7;
  SavePng(MakeRgb(96, 96,
                  [&seed](int, int) {
                    seed = seed * 1664525u + 1013904223u;
                    return Rgba{uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), 255};
                  })
              .get(),
          path);
}

TEST_F(CliTest, EachFileFitsItsSizeAndOneThatCannotFailsAlone) {
  Noise(dir / "noise.png");
  // A size the gradient fits at a lower quality, and the noise does not at the lowest.
  ASSERT_EQ(Run({"-q", "-i", dir / "a.png", "-o", dir.path()}).exitCode, 0);
  const uint64_t full = SizeOf(dir / "a.jpg");
  ::unlink((dir / "a.jpg").c_str());
  const uint64_t budget = full * 3 / 4;
  ::mkdir((dir / "out").c_str(), 0755);

  for (const char* path : {"", "--flip-vertical"}) {
    SCOPED_TRACE(*path ? path : "streamed");
    // The least size of the lowest qualities, which need not be quality 1's on noise.
    uint64_t noiseLowest = UINT64_MAX;
    int lowestQuality = 0;
    for (int q = 1; q <= 3; ++q) {
      std::vector<std::string> lowest = {"-q", "-i",        dir / "noise.png",
                                         "-o", dir / "out", "--jpg-quality=" + std::to_string(q)};
      if (*path) lowest.emplace_back(path);
      ASSERT_EQ(Run(lowest).exitCode, 0);
      if (SizeOf(dir / "out/noise.jpg") < noiseLowest) {
        noiseLowest = SizeOf(dir / "out/noise.jpg");
        lowestQuality = q;
      }
      ::unlink((dir / "out/noise.jpg").c_str());
    }
    ASSERT_GT(noiseLowest, budget);
    std::vector<std::string> args = {"-d", "-i",        dir.path(),
                                     "-o", dir / "out", "--jpg-max-size=" + std::to_string(budget)};
    if (*path) args.emplace_back(path);
    const ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_GT(SizeOf(dir / "out/a.jpg"), 0u);
    EXPECT_LE(SizeOf(dir / "out/a.jpg"), budget);
    EXPECT_FALSE(Exists(dir / "out/noise.jpg"));
    EXPECT_NE(
        r.err.find(dir / "noise.png" + ": the JPEG cannot be made smaller than " + std::to_string(budget) +
                   " bytes: " + std::to_string(noiseLowest) + " bytes at quality " + std::to_string(lowestQuality)),
        std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("JPG Max Size: " + std::to_string(budget) + "\n"), std::string::npos);
    const std::string used = dir / "a.png" + ": JPG Quality Used: ";
    const size_t at = r.out.find(used);
    ASSERT_NE(at, std::string::npos) << r.out;
    const double quality = std::atof(r.out.c_str() + at + used.size());
    EXPECT_GT(quality, 1);
    EXPECT_LT(quality, 95);
    EXPECT_NE(r.out.find("Conversion complete with errors"), std::string::npos);
    ::unlink((dir / "out/a.jpg").c_str());
  }
}

TEST_F(CliTest, TheSizeTakesUnitsAndZeroTurnsItOff) {
  struct Case {
    const char* value;
    uint64_t bytes;
  };
  const Case cases[] = {{"3000", 3000}, {"3k", 3000}, {"3KB", 3000}, {"3kib", 3072}, {"0", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const ProgramResult r =
        Run({"-d", "-i", dir / "a.png", "-o", dir.path(), std::string("--jpg-max-size=") + c.value});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.bytes == 0) {
      EXPECT_EQ(r.out.find("JPG Max Size"), std::string::npos);
      EXPECT_EQ(r.out.find("JPG Quality Used"), std::string::npos);
    } else {
      EXPECT_NE(r.out.find("JPG Max Size: " + std::to_string(c.bytes) + "\n"), std::string::npos);
      EXPECT_NE(r.out.find("JPG Quality Used: "), std::string::npos);
      EXPECT_LE(SizeOf(dir / "a.jpg"), c.bytes);
    }
  }
}

}  // namespace
}  // namespace rastello::test
