// The run's report: each status word, and names written so that their bytes come back.
#include "engine/run/report.h"

#include <gtest/gtest.h>

#include <string>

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
