// The -d listing, made from the option table: its lines and where the faults of the checks
// before a run are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/cli_listing.h"
#include "engine/run/plan_builder.h"

namespace rastello {
namespace {

std::vector<std::string> Lines(const Settings& s, const RunChoices& run = {}, bool several = false) {
  std::vector<std::string> lines;
  WriteListing(
      ListingInput{s, run, several}, [&lines](const std::string& line) { lines.push_back(line); },
      [](const OptionInfo&) { return std::nullopt; });
  return lines;
}

// Each fault the plan's builder can find is told after one row, in the order the builder
// checks: a check added to the one but not anchored in the other is found here.
TEST(Listing, TellsEachFaultOfThePlanInTheOrderOfItsChecks) {
  std::vector<RunFault> told;
  for (const OptionInfo& row : ListingTable())
    for (const RunFault fault : row.reports)
      if (fault != RunFault::None) told.push_back(fault);
  // The output folder and format are checked and told before the table's rows.
  std::vector<RunFault> checked = PlanChecks();
  const std::vector<RunFault> front = {RunFault::EmptyOutputFolder, RunFault::IncorrectOutputFolder,
                                       RunFault::InvalidOutputFolder, RunFault::InvalidFormat};
  ASSERT_TRUE(std::equal(front.begin(), front.end(), checked.begin()));
  checked.erase(checked.begin(), checked.begin() + long(front.size()));
  EXPECT_EQ(told, checked);
  for (const RunFault fault : PlanChecks()) EXPECT_FALSE(CommandLineWords(fault).empty()) << int(fault);
}

TEST(Listing, ListsTheDefaultsAsTheyAlwaysWere) {
  Settings s;
  ResetSettings(s, true);
  EXPECT_EQ(Lines(s), (std::vector<std::string>{
                          "JPG BPP: 0", "JPG Quality: 95", "JPG Chroma Subsampling: none", "JPG Save As: standard",
                          "Flip Horizontal: 0", "Flip Vertical: 0", "Greyscale: 0", "Frame: none", "Watermark: none",
                          "Filename Mask: %filename%.%ext%", "File Timestamp: current", "Keep Subfolders: 1"}));
}

// The shapes of the values, the steps' lines shown only while the step is on, and the choices
// beyond the classic ones only when given.
TEST(Listing, ShowsEachValueInItsShape) {
  Settings s;
  ResetSettings(s, true);
  s.DoImageResize = 1;
  s.ImageWidth = s.ImageHeight = 50;
  s.ImageWidthUnit = s.ImageHeightUnit = 1;
  s.DoImageColorCorrection = 1;
  s.ImageGamma = 1.5f;
  s.DoWatermark = 2;
  s.ImageXOffset = 4;
  s.ImageYOffset = -3;
  s.FileTimestamp = 2;
  s.CustomTimestamp = 1234;
  s.JPGMaxSize = 300000;
  s.UpdateOutputs = 1;
  RunChoices run;
  run.shard = "1/3";
  const std::vector<std::string> lines = Lines(s, run, true);
  for (const char* line :
       {"Width: 50 percent", "Height: 50 percent", "Gamma: 1.50", "Watermark: image", "Watermark offset (x/y): 4/-3",
        "Custom Timestamp: 1234", "JPG Max Size: 300000", "Jobs: one per core", "Update: 1", "Shard: 1/3"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  for (const char* absent : {"Frame left: 0", "Watermark text: ", "Report: ", "Background: FFFFFF"})
    for (const std::string& line : lines) EXPECT_NE(line.rfind(absent, 0), 0u) << line;
  s.Jobs = 3;
  const std::vector<std::string> three = Lines(s, run, true);
  EXPECT_NE(std::find(three.begin(), three.end(), "Jobs: 3"), three.end());
}

// The listing stops after the row that tells the fault, with its words.
TEST(Listing, StopsWhereTheFaultIsTold) {
  Settings s;
  ResetSettings(s, true);
  s.JPGQuality = 0;
  std::vector<std::string> lines;
  const std::optional<std::string> error = WriteListing(
      ListingInput{s, {}, false}, [&lines](const std::string& line) { lines.push_back(line); },
      [](const OptionInfo& row) -> std::optional<std::string> {
        for (const RunFault fault : row.reports)
          if (fault == RunFault::InvalidQuality) return CommandLineWords(fault);
        return std::nullopt;
      });
  EXPECT_EQ(error, "Invalid jpg-quality value");
  EXPECT_EQ(lines.back(), "JPG Save As: standard");
}

}  // namespace
}  // namespace rastello
