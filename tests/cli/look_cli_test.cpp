// A look asked for on the command line: the -d listing names the score it asks for and the
// quality, score, trials and bytes each file came to; the report carries the written JPEG's
// score, and null where no look was asked for or nothing was written.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// The value of `key` in a report line, as written.
std::string Field(const std::string& line, const std::string& key) {
  const std::string start = "\"" + key + "\":";
  const size_t at = line.find(start);
  if (at == std::string::npos) return "(none)";
  const size_t from = at + start.size();
  return line.substr(from, line.find_first_of(",}", from) - from);
}

TEST_F(CliTest, TheListingNamesTheScoreAskedForAndWhatEachFileCameTo) {
  struct Case {
    const char* given;
    const char* listed;  // null: no line, and no score
    double score;
  };
  const Case cases[] = {
      {"high", "80", 80},  {"Visually-Lossless", "90", 90},
      {"LOW", "50", 50},   {"72.5", "72.5", 72.5},
      {"off", nullptr, 0}, {"0", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const ProgramResult r = Run({"-d", "-i", dir / "a.png", "-o", dir.path(), std::string("--jpg-target=") + c.given,
                                 "--report=" + dir / "report.json"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> lines = AfterBanner(r);
    const auto listed = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.starts_with("JPG Target"); });
    const std::string report = ReadFile(dir / "report.json");
    if (!c.listed) {
      EXPECT_EQ(listed, lines.end()) << r.out;
      EXPECT_EQ(r.out.find("JPG Quality Used"), std::string::npos) << r.out;
      EXPECT_EQ(Field(report, "score"), "null") << report;
      continue;
    }
    // In the table's order: after the JPEG's own choices, before the steps.
    ASSERT_NE(listed, lines.end()) << r.out;
    EXPECT_EQ(*listed, std::string("JPG Target: ") + c.listed);
    ASSERT_NE(listed, lines.begin());
    EXPECT_EQ(*(listed - 1), "JPG Save As: standard");
    EXPECT_EQ(*(listed + 1), "Flip Horizontal: 0");

    static const std::regex used(
        R"(JPG Quality Used: ([0-9]+\.[0-9]{2}) \(score (-?[0-9]+\.[0-9]), ([0-9]+) trials, ([0-9]+) bytes\))");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, used)) << r.out;
    const double quality = std::atof(m[1].str().c_str()), score = std::atof(m[2].str().c_str());
    EXPECT_GE(quality, 1);
    EXPECT_LE(quality, 95);  // the default quality is the cap
    EXPECT_GE(std::atoi(m[3].str().c_str()), 1);
    EXPECT_EQ(std::strtoull(m[4].str().c_str(), nullptr, 10), SizeOf(dir / "a.jpg"));
    // Reached, or said not to be.
    if (r.err.find("the target look was not reached") == std::string::npos &&
        r.out.find("the target look was not reached") == std::string::npos) {
      EXPECT_GE(score, c.score - 0.05);
    }
    // The report's score is the listing's, to more places.
    const std::string reported = Field(report, "score");
    ASSERT_NE(reported, "null") << report;
    EXPECT_NEAR(std::atof(reported.c_str()), score, 0.05) << report;
    EXPECT_NE(Field(report, "quality"), "(none)");
  }
}

// A value that names no look is listed as written, the check's error right after it.
TEST_F(CliTest, AValueThatNamesNoLookIsListedAsWrittenAndRefused) {
  for (const char* given : {"abc", "101", "-5"}) {
    SCOPED_TRACE(given);
    const ProgramResult r = Run({"-d", "-i", dir / "a.png", "-o", dir.path(), std::string("--jpg-target=") + given});
    EXPECT_EQ(r.exitCode, 1);
    const std::vector<std::string> lines = AfterBanner(r);
    const auto listed = std::find(lines.begin(), lines.end(), std::string("JPG Target: ") + given);
    ASSERT_NE(listed, lines.end()) << r.out;
    ASSERT_NE(listed + 1, lines.end());
    EXPECT_EQ(*(listed + 1), "Error: Invalid jpg-target value");
    EXPECT_FALSE(Exists(dir / "a.jpg"));
  }
}

// A file that fails has no score in the report, even with a look asked for; one converted
// beside it has its own.
TEST_F(CliTest, AFailedFileHasNoScore) {
  WriteFile(dir / "broken.png", "not a picture at all");
  ::mkdir((dir / "out").c_str(), 0755);
  const ProgramResult r =
      Run({"-q", "-i", dir.path(), "-o", dir / "out", "--jpg-target=medium", "--report=" + dir / "report.json"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  std::istringstream report(ReadFile(dir / "report.json"));
  int lines = 0;
  for (std::string line; std::getline(report, line); ++lines) {
    SCOPED_TRACE(line);
    if (line.find("broken.png") != std::string::npos) {
      EXPECT_EQ(Field(line, "status"), "\"failed\"");
      EXPECT_EQ(Field(line, "score"), "null");
    } else {
      EXPECT_EQ(Field(line, "status"), "\"converted\"");
      ASSERT_NE(Field(line, "score"), "null");
      EXPECT_GE(std::atof(Field(line, "score").c_str()), 70 - 0.005);
    }
  }
  EXPECT_EQ(lines, 2);
}

}  // namespace
}  // namespace rastello::test
