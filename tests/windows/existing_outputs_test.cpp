// Outputs that exist already, from the window: If Output Exists replaces them, leaves them,
// keeps them beside new ones, or asks about each with answers for this file and for the rest.
#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/stattext.h>

#include "gui/progress_window.h"
#include "gui/text.h"
#include "settings/settings.h"
#include "windows/ui.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

constexpr const char* kOld = "an output from before";

gui::ProgressWindow* Progress() { return dynamic_cast<gui::ProgressWindow*>(ModalDialog()); }

class ExistingOutputsTest : public WindowTest {
 protected:
  // Four pictures with outputs from before, converted with `choice`; the summary's count.
  std::string Convert(int choice) {
    Settings s;
    ResetSettings(s, false);
    s.IfOutputExists = choice;
    WriteSettings(s);
    std::vector<std::string> files;
    for (const char* name : {"a", "b", "c", "d"}) {
      files.push_back(MakePng(std::string(name) + ".png"));
      WriteFile(dir / name + ".jpg", kOld);
    }
    Open();
    wxArrayString names;
    for (const std::string& path : files) names.Add(gui::Wx(path));
    static_cast<wxFileDropTarget*>(window->GetDropTarget())->OnDropFiles(0, 0, names);
    std::string count;
    EXPECT_TRUE(RunModal([&] { window->StartConversion(); },
                         {{[] { return Progress() && Progress()->okButton()->IsEnabled(); },
                           [&] {
                             count = gui::Utf8(Progress()->fileLabel()->GetLabel());
                             Click(Progress()->okButton());
                           }}},
                         20000));
    return count;
  }
  int Replaced() const {
    int replaced = 0;
    for (const char* name : {"a", "b", "c", "d"}) replaced += ReadFile(dir / name + ".jpg") != kOld;
    return replaced;
  }
};

TEST_F(ExistingOutputsTest, OverwriteReplacesEveryOutput) {
  EXPECT_EQ(Convert(0), "Files converted: 4 of 4");
  EXPECT_EQ(Replaced(), 4);
}

TEST_F(ExistingOutputsTest, SkipLeavesEveryOutput) {
  EXPECT_EQ(Convert(1), "Files converted: 0 of 4, skipped: 4");
  EXPECT_EQ(Replaced(), 0);
  EXPECT_TRUE(requesters.messages.empty());
}

TEST_F(ExistingOutputsTest, KeepBothWritesANumberedName) {
  EXPECT_EQ(Convert(3), "Files converted: 4 of 4");
  EXPECT_EQ(Replaced(), 0);
  for (const char* name : {"a", "b", "c", "d"}) EXPECT_GT(ReadFile(dir / name + " (2).jpg").size(), 100u) << name;
}

// Yes, No, then Yes to all: the fourth file is not asked about.
TEST_F(ExistingOutputsTest, AskTakesYesNoAndYesToAll) {
  requesters.answers = {gui::Answer::Yes, gui::Answer::No, gui::Answer::YesToAll};
  EXPECT_EQ(Convert(2), "Files converted: 3 of 4, skipped: 1");
  EXPECT_EQ(Replaced(), 3);
  ASSERT_EQ(requesters.messages.size(), 3u);
  EXPECT_EQ(requesters.messages[0].buttons, gui::MessageButtons::YesNoToAll);
  EXPECT_TRUE(requesters.messages[0].text.starts_with("The file already exist. Do you want to overwrite it?"));
}

TEST_F(ExistingOutputsTest, AskTakesNoToAll) {
  requesters.answers = {gui::Answer::NoToAll};
  EXPECT_EQ(Convert(2), "Files converted: 0 of 4, skipped: 4");
  EXPECT_EQ(Replaced(), 0);
  EXPECT_EQ(requesters.messages.size(), 1u);
}

}  // namespace
}  // namespace rastello::test
