// The secondary windows driven through their controls: a conversion under its progress
// window, stopping it, the custom converter window and the About window.
#include <gtk/gtk.h>
#include <maker.h>
#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/hyperlink.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/convert.h"
#include "gui/about_window.h"
#include "gui/accessibility.h"
#include "gui/custom_converter_window.h"
#include "gui/ids.h"
#include "gui/links.h"
#include "gui/progress_window.h"
#include "gui/text.h"
#include "support/images.h"
#include "support/run_program.h"
#include "windows/ui.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

template <typename Window>
Window* Front() {
  return dynamic_cast<Window*>(ModalDialog());
}

std::string Label(wxStaticText* text) { return gui::Utf8(text->GetLabel()); }

// A conversion that waits for the test before it converts, so that the test can act while
// the file is in hand.
std::atomic<bool> converterEntered{false}, converterReleased{false};
FileResult HeldConvert(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options) {
  converterEntered = true;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!converterReleased && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return ConvertFile(plan, job, file, options);
}

class ProgressTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    converterEntered = false;
    converterReleased = false;
  }
  // A window with a PNG queued and the test's folder as the output folder.
  void OpenWithInput(const Settings* settings = nullptr) {
    if (settings) WriteSettings(*settings);
    png = MakePng("in.png", 64, 48);
    Open(png);
  }
  struct Summary {
    std::string title, files, note;  // the note under the summary, its wrapped lines joined
    bool noteShown = false;
  };
  // Starts the conversion, waits for the run to end and reads the progress window's summary;
  // then closes the window with OK, or with its close box when `closeBox`.
  Summary ConvertAndReadSummary(bool closeBox = false) {
    Summary read;
    EXPECT_TRUE(
        RunModal([&] { window->StartConversion(); },
                 {{[] { return Front<gui::ProgressWindow>() && Front<gui::ProgressWindow>()->okButton()->IsEnabled(); },
                   [&] {
                     gui::ProgressWindow* progress = Front<gui::ProgressWindow>();
                     read.title = gui::Utf8(progress->GetTitle());
                     read.files = Label(progress->fileLabel());
                     read.note = gui::Utf8(progress->reasonLabel()->GetLabelText());
                     read.noteShown = progress->reasonLabel()->IsShown();
                     if (closeBox)
                       progress->Close();
                     else
                       Click(progress->okButton());
                   }}}));
    std::replace(read.note.begin(), read.note.end(), '\n', ' ');
    return read;
  }
  std::string png;
};

TEST_F(ProgressTest, AConversionFromTheWindowUsesTheStoredSettings) {
  Settings s;
  ResetSettings(s, false);
  s.JPGQuality = 40;
  s.FilenameMask = "%filename%_web.%ext%";
  OpenWithInput(&s);
  std::string summary, title, time;
  bool okEnabled = false;
  ASSERT_TRUE(RunModal([&] { Click(window->convertButton()); },
                       {{[] {
                           return Front<gui::ProgressWindow>() && !Front<gui::ProgressWindow>()->WorkerRunning() &&
                                  Front<gui::ProgressWindow>()->okButton()->IsEnabled();
                         },
                         [&] {
                           gui::ProgressWindow* progress = Front<gui::ProgressWindow>();
                           summary = Label(progress->fileLabel());
                           title = gui::Utf8(progress->GetTitle());
                           time = Label(progress->timeLabel());
                           okEnabled = progress->okButton()->IsEnabled();
                           EXPECT_FALSE(progress->timeLabel()->IsShown());  // one file: no estimate
                           EXPECT_EQ(progress->bar()->GetValue(), progress->bar()->GetRange());  // full
                           Click(progress->okButton());
                         }}}));
  EXPECT_EQ(summary, "Files converted: 1 of 1");
  EXPECT_EQ(title, "Conversion complete (1/1)");
  EXPECT_EQ(time, "Time Remaining: 00:00:00");
  EXPECT_TRUE(okEnabled);
  EXPECT_EQ(window->StatusText(), "Conversion complete");
  EXPECT_EQ(ModalDialog(), nullptr);

  // The same bytes as the command line writes with those settings.
  TempDir cli;
  ProgramResult r =
      RunRastello({"-q", "-i", png, "-o", cli.path(), "--jpg-quality=40", "--filename-mask=%filename%_web.%ext%"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(Exists(dir / "in_web.jpg"));
  EXPECT_EQ(ReadFile(dir / "in_web.jpg"), ReadFile(cli / "in_web.jpg"));
  // The folder of the run heads the history.
  EXPECT_EQ(context.settings().RecentOutFolders, dir.path());
}

TEST_F(ProgressTest, AFailedFileShowsWhy) {
  OpenWithInput();
  WriteFile(png, "\x89PNG\r\n\x1a\n but cut short");
  const Summary summary = ConvertAndReadSummary(true);  // the close box ends a finished run
  // Nothing converted is no success.
  EXPECT_EQ(summary.title, "Conversion failed (1/1)");
  EXPECT_EQ(window->StatusText(), "Conversion failed");
  EXPECT_EQ(summary.files, "Files converted: 0 of 1");
  EXPECT_TRUE(summary.noteShown);
  EXPECT_NE(summary.note.find("in.png: "), std::string::npos) << summary.note;
  EXPECT_GT(summary.note.size(), std::string("in.png: ").size());
  EXPECT_FALSE(Exists(dir / "in.jpg"));
}

// A stored mask goes through the same naming as the command line's: one that would lead out
// of the output folder is refused for the file, and the window says why.
TEST_F(ProgressTest, AStoredMaskLeadingOutOfTheFolderIsRefusedWithItsReason) {
  Settings s;
  ResetSettings(s, false);
  s.FilenameMask = "../%filename%.%ext%";
  OpenWithInput(&s);
  const Summary summary = ConvertAndReadSummary(true);
  EXPECT_EQ(summary.files, "Files converted: 0 of 1");
  EXPECT_EQ(summary.note, "in.png: the filename mask gives \"../in.jpg\", which lies outside the output folder");
  EXPECT_FALSE(Exists(dir / "../in.jpg"));
}

TEST_F(ProgressTest, APictureWatermarkThatCannotBeUsedIsNamedInTheSummary) {
  WriteFile(dir / "logo.txt", "not a picture");
  Settings s;
  ResetSettings(s, false);
  s.DoWatermark = 2;
  s.Image = dir / "logo.txt";
  OpenWithInput(&s);
  const Summary summary = ConvertAndReadSummary();
  EXPECT_EQ(summary.files, "Files converted: 1 of 1");  // converted all the same, without it
  EXPECT_EQ(summary.note.rfind("in.png: watermark picture skipped: ", 0), 0u) << summary.note;
  EXPECT_TRUE(Exists(dir / "in.jpg"));
}

TEST_F(ProgressTest, AColourProfileLeftOutIsNamedInTheSummary) {
  png = dir / "in.png";
  const std::string iccp = std::string("print\0\0", 7) + test::Compressed(test::IccProfile(200, "CMYK"));
  WriteFile(png, test::PngFile(2, 1, 8, 2, {std::string(6, '\x80')}, test::PngChunk("iCCP", iccp)));
  Open(png);
  const Summary summary = ConvertAndReadSummary();
  EXPECT_EQ(summary.files, "Files converted: 1 of 1");
  EXPECT_EQ(summary.note, "in.png: colour profile dropped: its colour space 'CMYK' does not fit a colour JPG");
  EXPECT_TRUE(Exists(dir / "in.jpg"));
}

// Closing while the file is in hand asks, with No as the answer Enter gives; Yes gives the file
// up where it stands and writes nothing, No lets it finish.
TEST_F(ProgressTest, BreakingTheRunAsksAndYesGivesUpTheFileInHand) {
  for (const gui::Answer answer : {gui::Answer::Yes, gui::Answer::No}) {
    SCOPED_TRACE(answer == gui::Answer::Yes ? "Yes" : "No");
    if (window) window->Destroy();
    window = nullptr;
    converterEntered = false;
    converterReleased = false;
    requesters.messages.clear();
    context.convert = HeldConvert;
    OpenWithInput();
    std::string runningTitle, summary, title;
    requesters.answers = {answer};
    // Closing again while the question is open must neither ask twice nor end the window.
    requesters.whileOpen = [] {
      if (auto* progress = Front<gui::ProgressWindow>()) progress->Close();
    };
    ASSERT_TRUE(
        RunModal([&] { window->StartConversion(); },
                 {{[] {
                     return converterEntered && Front<gui::ProgressWindow>() &&
                            Front<gui::ProgressWindow>()->GetTitle() == "Converting (1/1)";
                   },
                   [&] {
                     gui::ProgressWindow* progress = Front<gui::ProgressWindow>();
                     runningTitle = gui::Utf8(progress->GetTitle());
                     EXPECT_FALSE(progress->okButton()->IsEnabled());
                     EXPECT_EQ(Label(progress->fileLabel()), png);
                     progress->Close();
                     EXPECT_TRUE(progress->IsShown());
                     converterReleased = true;
                   }},
                  {[] { return Front<gui::ProgressWindow>() && Front<gui::ProgressWindow>()->okButton()->IsEnabled(); },
                   [&] {
                     summary = Label(Front<gui::ProgressWindow>()->fileLabel());
                     title = gui::Utf8(Front<gui::ProgressWindow>()->GetTitle());
                     Click(Front<gui::ProgressWindow>()->okButton());
                   }}}));
    requesters.whileOpen = nullptr;
    ASSERT_EQ(requesters.messages.size(), 1u);
    EXPECT_EQ(requesters.messages[0].text, "Do you want to break the conversion?");
    EXPECT_EQ(requesters.messages[0].buttons, gui::MessageButtons::YesNoDefaultNo);
    if (answer == gui::Answer::Yes) {
      EXPECT_EQ(summary, "Conversion stopped");
      EXPECT_EQ(title, "Conversion stopped (1/1)");
      EXPECT_EQ(window->StatusText(), "Conversion stopped");
      EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"bin", "in.png"}));  // no piece of a JPEG
    } else {
      EXPECT_EQ(summary, "Files converted: 1 of 1");
      EXPECT_EQ(window->StatusText(), "Conversion complete");
      // The file in hand was finished whole: a complete JPEG.
      const std::string jpg = ReadFile(dir / "in.jpg");
      ASSERT_GT(jpg.size(), 4u);
      EXPECT_EQ(jpg.substr(0, 2), "\xFF\xD8");
      EXPECT_EQ(jpg.substr(jpg.size() - 2), "\xFF\xD9");
      ::unlink((dir / "in.jpg").c_str());
    }
  }
}

// One long file: the bar shows how far the file in hand has got, and Yes to the break question
// gives the file up at once, leaving nothing of it behind.
TEST_F(ProgressTest, ALongFileMovesTheBarAndYesStopsItWithinASecond) {
  Settings s;
  ResetSettings(s, false);
  s.DoImageFlipHorizontal = 1;  // the bitmap path, counted by its steps
  s.DoImageResize = 1;          // and a resampling that takes seconds
  s.ImageWidth = 7200;
  s.ImageHeight = 5400;
  s.ImageResizeAlgorithm = 5;  // Lanczos
  WriteSettings(s);
  png = MakePng("long.png", 2400, 1800);
  Open(png);
  requesters.answers = {gui::Answer::Yes};
  int partway = 0, range = 0;
  int64_t stoppingMs = -1;
  std::string summary;
  std::chrono::steady_clock::time_point asked;
  ASSERT_TRUE(RunModal(
      [&] { window->StartConversion(); },
      {{[] { return Front<gui::ProgressWindow>() && Front<gui::ProgressWindow>()->bar()->GetValue() > 0; },
        [&] {
          gui::ProgressWindow* progress = Front<gui::ProgressWindow>();
          partway = progress->bar()->GetValue();
          range = progress->bar()->GetRange();
          asked = std::chrono::steady_clock::now();
          progress->Close();  // asks, and the answer is Yes
        }},
       {[] { return Front<gui::ProgressWindow>() && Front<gui::ProgressWindow>()->okButton()->IsEnabled(); },
        [&] {
          stoppingMs =
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count();
          summary = Label(Front<gui::ProgressWindow>()->fileLabel());
          Click(Front<gui::ProgressWindow>()->okButton());
        }}},
      20000));
  EXPECT_GT(partway, 0);
  EXPECT_LT(partway, range);
  EXPECT_GE(stoppingMs, 0);
  EXPECT_LT(stoppingMs, 1000);
  EXPECT_EQ(summary, "Conversion stopped");
  EXPECT_EQ(window->StatusText(), "Conversion stopped");
  EXPECT_EQ(ListFolder(dir.path()), (std::vector<std::string>{"bin", "config.ini", "long.png"}));
}

// The keyboard stops a run: Stop has the focus while the run goes, Escape and Alt+S press it,
// and it asks the same question as the close box; after the run OK has the focus, says how the
// run ended to a screen reader, and Open Folder opens the output folder.
TEST_F(ProgressTest, StopHasTheFocusAndEscapeOrAltSPressesIt) {
  struct Case {
    const char* id;
    int key, modifiers;
    gui::Answer answer;
  };
  const Case cases[] = {{"Escape, No", WXK_ESCAPE, 0, gui::Answer::No},
                        {"Alt+S, No", 's', wxMOD_ALT, gui::Answer::No},
                        {"Enter on Stop, Yes", WXK_RETURN, 0, gui::Answer::Yes}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    if (window) window->Destroy();
    window = nullptr;
    converterEntered = false;
    converterReleased = false;
    requesters.messages.clear();
    context.convert = HeldConvert;
    OpenWithInput();
    requesters.answers = {c.answer};
    bool stopFocused = false, okFocused = false, stopShown = true, openShown = false;
    std::string description, summary;
    ASSERT_TRUE(RunModal(
        [&] { window->StartConversion(); },
        {{[] {
            auto* progress = Front<gui::ProgressWindow>();
            return converterEntered && progress && progress->IsActive() && HasKeyboardFocus(progress->stopButton());
          },
          [&] {
            stopFocused = true;
            PressKey(c.key, c.modifiers);
          }},
         {[&] { return requesters.messages.size() == 1; }, [] { converterReleased = true; }},
         {[] { return Front<gui::ProgressWindow>() && Front<gui::ProgressWindow>()->okButton()->IsEnabled(); },
          [&] {
            gui::ProgressWindow* progress = Front<gui::ProgressWindow>();
            ASSERT_TRUE(WaitUntil([&] { return HasKeyboardFocus(progress->okButton()); }));
            okFocused = true;
            stopShown = progress->stopButton()->IsShown();
            openShown = progress->openFolderButton()->IsShown();
            summary = Label(progress->fileLabel());
            description = gui::AccessibleDescription(progress->okButton());
            if (openShown) Click(progress->openFolderButton());
            PressKey(WXK_ESCAPE);  // after the run Escape closes the window
          }},
         {[] { return ModalDialog() == nullptr; }, [] {}}},
        10000));
    EXPECT_TRUE(stopFocused);
    EXPECT_TRUE(okFocused);
    EXPECT_FALSE(stopShown);
    ASSERT_EQ(requesters.messages.size(), 1u);
    EXPECT_EQ(requesters.messages[0].text, "Do you want to break the conversion?");
    EXPECT_EQ(description.rfind(summary, 0), 0u) << description;
    if (c.answer == gui::Answer::Yes) {
      EXPECT_EQ(summary, "Conversion stopped");
      EXPECT_EQ(description, "Conversion stopped. in.png: " + std::string(kAbandonedReason));
      EXPECT_FALSE(openShown) << "nothing was written";
    } else {
      EXPECT_EQ(summary, "Files converted: 1 of 1");
      EXPECT_TRUE(openShown);
      ASSERT_TRUE(WaitUntil([&] { return !Opened().empty(); }));
      EXPECT_EQ(Opened(), std::vector<std::string>{dir.path()});
      ::unlink((dir / "opened.txt").c_str());
      ::unlink((dir / "in.jpg").c_str());
    }
  }
}

// What a screen reader finds in the secondary windows: each is a dialog, not a frame, and the
// About window's links are links named by their addresses, each beside its own label.
TEST_F(WindowTest, SecondaryWindowsAreDialogsAndTheLinksAreNamedByTheirAddresses) {
  Open();
  const int items[] = {gui::kItemAbout, gui::kItemCustomConverter, gui::kItemPreferences, gui::kItemShowQueue};
  for (const int item : items) {
    AtkRole role = ATK_ROLE_INVALID;
    std::string webName, emailName;
    GtkWidget *webTie = nullptr, *emailTie = nullptr, *web = nullptr, *email = nullptr;
    ASSERT_TRUE(RunModal([&] { window->RunItem(item); },
                         {{[] { return ModalDialog() && ModalDialog()->IsShown(); },
                           [&] {
                             wxDialog* dialog = ModalDialog();
                             role = atk_object_get_role(gtk_widget_get_accessible(dialog->GetHandle()));
                             if (item == gui::kItemAbout) {
                               auto handle = [&](int id) { return dialog->FindWindow(gui::WxId(id))->GetHandle(); };
                               web = handle(gui::kAboutWebLink);
                               email = handle(gui::kAboutEmailLink);
                               webTie = gtk_label_get_mnemonic_widget(GTK_LABEL(handle(gui::kAboutWebLabel)));
                               emailTie = gtk_label_get_mnemonic_widget(GTK_LABEL(handle(gui::kAboutEmailLabel)));
                               webName = gui::AccessibleName(dialog->FindWindow(gui::WxId(gui::kAboutWebLink)));
                               emailName = gui::AccessibleName(dialog->FindWindow(gui::WxId(gui::kAboutEmailLink)));
                               EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(web)), ATK_ROLE_LINK);
                             }
                             dialog->EndModal(wxID_CANCEL);
                           }}}))
        << item;
    EXPECT_EQ(role, ATK_ROLE_DIALOG) << item;
    if (item == gui::kItemAbout) {
      EXPECT_EQ(webName, maker::kSite);
      EXPECT_EQ(emailName, maker::kSupportEmail);
      EXPECT_EQ(webTie, web);
      EXPECT_EQ(emailTie, email);
    }
  }
}

TEST_F(WindowTest, TheCustomConverterCleansBothExtensionsAndWarnsOnAnEmptyOne) {
  Open();
  // A window manager busy with other windows may leave the new one behind the main window: it is
  // raised, as a user would click it, and its focus is then where it began.
  const auto active = [](gui::CustomConverterWindow* converter) {
    if (converter && converter->IsShown() && !converter->IsActive()) converter->Raise();
    return converter && converter->IsActive();
  };
  ASSERT_TRUE(RunModal([&] { window->RunItem(gui::kItemCustomConverter); },
                       {{[&] {
                           return active(Front<gui::CustomConverterWindow>()) &&
                                  Front<gui::CustomConverterWindow>()->fromField()->HasFocus();
                         },  // typing starts in From
                         [&] {
                           gui::CustomConverterWindow* converter = Front<gui::CustomConverterWindow>();
                           EXPECT_EQ(converter->GetTitle(), "Find a File Converter");
                           converter->fromField()->ChangeValue(" .PNG ");
                           converter->Search();  // the To field is empty
                         }},
                        {[&] { return requesters.messages.size() == 1; },
                         [&] {
                           gui::CustomConverterWindow* converter = Front<gui::CustomConverterWindow>();
                           ASSERT_NE(converter, nullptr);  // still open, with what was typed
                           EXPECT_EQ(gui::Utf8(converter->fromField()->GetValue()), " .PNG ");
                           converter->toField()->ChangeValue("jpeg!");
                           converter->toField()->SetFocus();
                         }},
                        {[&] {
                           return active(Front<gui::CustomConverterWindow>()) &&
                                  Front<gui::CustomConverterWindow>()->toField()->HasFocus();
                         },
                         [] { PressKey(WXK_RETURN); }},  // Enter searches
                        {[] { return ModalDialog() == nullptr; }, [] {}}}));
  EXPECT_EQ(requesters.messages[0].text, "Please, fill all required fields and try again!");
  ASSERT_TRUE(WaitUntil([&] { return !Opened().empty(); }));
  EXPECT_EQ(Opened(), std::vector<std::string>{std::string(maker::kFindPage) + "png-jpeg/"});
}

TEST_F(WindowTest, EscapeClosesTheCustomConverterWithoutSearching) {
  Open();
  ASSERT_TRUE(RunModal(
      [&] { window->RunItem(gui::kItemCustomConverter); },
      {{[] { return Front<gui::CustomConverterWindow>() && Front<gui::CustomConverterWindow>()->IsActive(); },
        [] { Front<gui::CustomConverterWindow>()->fromField()->ChangeValue("png"); }},
       {[] { return Front<gui::CustomConverterWindow>()->fromField()->HasFocus(); }, [] { PressKey(WXK_ESCAPE); }},
       {[] { return ModalDialog() == nullptr; }, [] {}}}));
  EXPECT_TRUE(requesters.messages.empty());
  EXPECT_TRUE(Opened().empty());
}

TEST_F(WindowTest, TheAboutWindowClosesWithEnterAndEscapeAndOpensItsLinks) {
  Open();
  for (const int key : {WXK_RETURN, WXK_ESCAPE}) {
    std::string title, name;
    ASSERT_TRUE(RunModal(
        [&] { window->RunItem(gui::kItemAbout); },
        {{[] { return Front<gui::AboutWindow>() && Front<gui::AboutWindow>()->IsActive(); },
          [&] {
            gui::AboutWindow* about = Front<gui::AboutWindow>();
            title = gui::Utf8(about->GetTitle());
            name = gui::Utf8(static_cast<wxStaticText*>(about->FindWindow(gui::WxId(gui::kAboutTitle)))->GetLabel());
            PressKey(key);
          }},
         {[] { return ModalDialog() == nullptr; }, [] {}}}))
        << key;
    EXPECT_EQ(title, "About...");
    EXPECT_EQ(name, "Tessaly PNG to JPG 3.3");
  }
  ASSERT_TRUE(
      RunModal([&] { window->RunItem(gui::kItemAbout); },
               {{[] { return Front<gui::AboutWindow>() != nullptr; },
                 [] {
                   for (int id : {gui::kAboutWebLink, gui::kAboutEmailLink}) {
                     auto* link = static_cast<wxHyperlinkCtrl*>(Front<gui::AboutWindow>()->FindWindow(gui::WxId(id)));
                     wxHyperlinkEvent event(link, link->GetId(), link->GetURL());
                     link->ProcessWindowEvent(event);
                   }
                   EXPECT_TRUE(Front<gui::AboutWindow>()->IsShown());  // links keep it open
                   Click(static_cast<wxButton*>(Front<gui::AboutWindow>()->FindWindow(gui::WxId(gui::kAboutOk))));
                 }}}));
  ASSERT_TRUE(WaitUntil([&] { return Opened().size() == 2; }));
  std::vector<std::string> opened = Opened();
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{maker::kSite, std::string("mailto:") + maker::kSupportEmail}));
}

}  // namespace
}  // namespace rastello::test
