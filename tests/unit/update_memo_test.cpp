// Reading an earlier run's report back: its lines, and what they tell of the outputs.
#include "engine/run/update_memo.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/run/report.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

// ReportLine must escape each name so that ReadReportLine gives back the same bytes. This covers
// quotes, backslashes, control characters, and high bytes whether or not they form whole UTF-8
// sequences. The other fields come back as decimal or word strings.
TEST(UpdateMemo, ReportLinesReadBackToTheirBytes) {
  const std::string names[] = {"plain.png",     "say \"hi\"\\", "new\nline\t", "caf\xc3\xa9 \xf0\x9f\x98\x80",
                               "latin\xe9\xff", "half\xe2\x82"};
  for (const std::string& name : names) {
    FileJob job;
    job.InputPath = name;
    FileResult result;
    // FailEnvironment gives status failed with retry true, as the expectations below read it.
    result.FailEnvironment("cannot write the output file: No space left on device");
    result.bytesIn = 1234;
    result.modifiedIn = 1765000000123456789;
    std::map<std::string, std::string> fields;
    ASSERT_TRUE(ReadReportLine(ReportLine(job, result), fields)) << ReportLine(job, result);
    EXPECT_EQ(fields["input"], name);
    EXPECT_EQ(fields["status"], "failed");
    EXPECT_EQ(fields["retry"], "true");
    EXPECT_EQ(fields["bytes_in"], "1234");
    EXPECT_EQ(fields["modified_in_ns"], "1765000000123456789");
  }
  std::map<std::string, std::string> fields;
  for (const char* broken : {"", "{", "{\"a\":}", "{\"a\":\"b\"", "{\"a\":\"b\"} x", "[1]", "{\"a\":\"\\u12\"}"})
    EXPECT_FALSE(ReadReportLine(broken, fields)) << broken;
}

// In these cases an output counts as up to date when a report line for the input names that output
// and says converted, or skipped as up to date. The line must also record the input's current size
// and modification time in nanoseconds.
TEST(UpdateMemo, AnOutputIsUpToDateWhenItsInputIsAsTheReportSaw) {
  test::TempDir dir;
  const std::string input = dir / "a.png", output = dir / "a.jpg", other = dir / "b.jpg";
  std::ofstream(input) << "picture";
  std::ofstream(output) << "jpeg";
  uint64_t size = 0;
  int64_t modified = 0;
  ASSERT_TRUE(FileStamp(input, size, modified));
  const auto line = [&](const char* status, const char* reason, const std::string& out, int64_t ns) {
    FileJob job;
    job.InputPath = input;
    FileResult r;
    if (std::string(status) == "converted") r.status = FileStatus::Converted;
    if (std::string(status) == "skipped") r.Skip(reason);
    if (std::string(status) == "failed") r.Fail(reason);
    r.OutputPath = out;
    r.bytesIn = size;
    r.modifiedIn = ns;
    return ReportLine(job, r) + "\n";
  };
  // A line that cannot be read is passed over and the next line still counts. An empty report
  // makes nothing up to date.
  const struct Case {
    std::string report;
    bool upToDate;
  } cases[] = {
      {line("converted", "", output, modified), true},
      {line("skipped", "the output is up to date", output, modified), true},
      {"{cut short\n" + line("converted", "", output, modified), true},
      {line("converted", "", output, modified + 1), false},  // the input changed since
      {line("converted", "", other, modified), false},       // another output
      {line("skipped", "the output exists", output, modified), false},
      {line("failed", "not a PNG file", output, modified), false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    UpdateMemo memo;
    // Take reads the whole report text, one line per entry.
    memo.Take(c.report);
    EXPECT_EQ(memo.UpToDate(input, output), c.upToDate);
  }
  // An output the report names but that is gone is made again.
  UpdateMemo memo;
  memo.Take(line("converted", "", other, modified));
  // The report matches the input's stamp for other, but other was never written, so it must be
  // made.
  EXPECT_FALSE(memo.UpToDate(input, other));
}

}  // namespace
}  // namespace rastello
