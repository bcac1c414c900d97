// The run's report: each status word, and names written so that their bytes come back.
#include "engine/run/report.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/run/update_memo.h"
#include "engine/session/file_in_hand.h"

namespace rastello {
namespace {

TEST(Report, EachEndingHasItsStatusWord) {
  FileJob job;
  job.InputPath = "in/a.png";
  struct Case {
    const char* status;
    void (*end)(FileResult&);
  };
  const Case cases[] = {
      {"converted", [](FileResult& r) { r.status = FileStatus::Converted; }},
      {"skipped", [](FileResult& r) { r.Skip("the output is up to date"); }},
      {"failed", [](FileResult& r) { r.Fail("not a PNG file"); }},
      {"stopped", [](FileResult& r) { r.Fail(kAbandonedReason); }},
  };
  for (const Case& c : cases) {
    FileResult r;
    c.end(r);
    const std::string line = ReportLine(job, r);
    EXPECT_NE(line.find(std::string("\"status\":\"") + c.status + "\""), std::string::npos) << line;
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    EXPECT_EQ(line.find('\n'), std::string::npos);
  }
}

// The score of a JPEG written for a look asked for, to two places; null on every other line,
// which the report's own reader still reads.
TEST(Report, TheScoreIsWrittenOnlyForALookAskedFor) {
  FileJob job;
  job.InputPath = "in/a.png";
  const struct {
    bool converted;
    int scores;
    double score;
    const char* written;
  } cases[] = {
      {true, 3, 90.4149, "90.41"},
      {true, 1, -12.5, "-12.50"},
      {true, 0, 0, "null"},
      {false, 2, 88, "null"},
  };
  for (const auto& c : cases) {
    FileResult r;
    if (c.converted) r.status = FileStatus::Converted;
    r.scores = c.scores;
    r.score = c.score;
    const std::string line = ReportLine(job, r);
    SCOPED_TRACE(line);
    EXPECT_NE(line.find(std::string("\"score\":") + c.written + ","), std::string::npos);
    std::map<std::string, std::string> fields;
    ASSERT_TRUE(ReadReportLine(line, fields));
    EXPECT_EQ(fields["score"], c.written);
    EXPECT_EQ(fields["input"], "in/a.png");
  }
}

TEST(Report, NamesAreWrittenSoThatTheirBytesComeBack) {
  const struct {
    std::string bytes, json;
  } cases[] = {
      {"plain.png", "\"plain.png\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"new\nline\t\x7f", "\"new\\u000aline\\u0009\\u007f\""},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},  // valid UTF-8 as it is
      {"latin\xe9\xff", "\"latin\\udce9\\udcff\""},                          // not UTF-8 at all
      {"over\xc0\xaf", "\"over\\udcc0\\udcaf\""},                            // an overlong slash
      {"half\xe2\x82", "\"half\\udce2\\udc82\""},                            // cut short
      {"surrogate\xed\xa0\x80", "\"surrogate\\udced\\udca0\\udc80\""},       // no text holds one
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.bytes), c.json) << c.bytes;
}

}  // namespace
}  // namespace rastello
