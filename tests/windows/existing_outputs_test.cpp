// Outputs that exist already, from the window: If Output Exists replaces them, leaves them,
// keeps them beside new ones, or asks about each with answers for this file and for the rest.
#include <wx/button.h>
#include <wx/dnd.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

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
  // Four pictures with outputs from before, converted with `choice`; the summary's count, and
  // in `listed` the lines of the list under it.
  std::string Convert(int choice, std::string* listed = nullptr) {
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
                             if (listed)
                               *listed = Progress()->failureList()->IsShown()
                                             ? gui::Utf8(Progress()->failureList()->GetValue())
                                             : "";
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

// The summary names each file it left, and why.
TEST_F(ExistingOutputsTest, SkipLeavesEveryOutput) {
  std::string listed;
  EXPECT_EQ(Convert(1, &listed), "Files converted: 0 of 4, skipped: 4");
  EXPECT_EQ(Replaced(), 0);
  EXPECT_TRUE(requesters.messages.empty());
  std::string expected;
  for (const char* name : {"a", "b", "c", "d"})
    expected += (expected.empty() ? "" : "\n") + dir / name + ".png: skipped: the output exists";
  EXPECT_EQ(listed, expected);
}

// The summary names the name each output was kept under beside the one that was there.
TEST_F(ExistingOutputsTest, KeepBothWritesANumberedName) {
  std::string listed;
  EXPECT_EQ(Convert(3, &listed), "Files converted: 4 of 4");
  EXPECT_EQ(Replaced(), 0);
  for (const char* name : {"a", "b", "c", "d"}) EXPECT_GT(ReadFile(dir / name + " (2).jpg").size(), 100u) << name;
  std::string expected;
  for (const std::string name : {"a", "b", "c", "d"}) {
    if (!expected.empty()) expected += "\n";
    const std::string parts[] = {dir / name, ".png: kept beside the existing " + name, ".jpg as " + name, " (2).jpg"};
    for (const std::string& part : parts) expected += part;
  }
  EXPECT_EQ(listed, expected);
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
