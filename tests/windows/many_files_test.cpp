// Several files and folders from the main window: choosing and dropping them, the field that
// sums them up, and the progress window running the whole queue, listing what failed and
// stopping on request.
#include <sys/stat.h>
#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/dataview.h>
#include <wx/dnd.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/convert.h"
#include "gui/accessibility.h"
#include "gui/ids.h"
#include "gui/preview_canvas.h"
#include "gui/preview_window.h"
#include "gui/progress_window.h"
#include "gui/queue_list.h"
#include "gui/queue_window.h"
#include "gui/text.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "windows/ui.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

std::string Field(wxTextCtrl* field) { return gui::Utf8(field->GetValue()); }
std::string Label(wxStaticText* text) { return gui::Utf8(text->GetLabel()); }

gui::ProgressWindow* Progress() { return dynamic_cast<gui::ProgressWindow*>(ModalDialog()); }

// The progress window names `file` as the one in hand, shortened in the middle when long.
bool InHand(const std::string& file) {
  const std::string shown = Label(Progress()->fileLabel());
  return shown == file || (shown.find("...") != std::string::npos && shown.ends_with(FilePart(file)));
}

void Drop(gui::MainWindow* window, const std::vector<std::string>& paths) {
  wxArrayString names;
  for (const std::string& path : paths) names.Add(gui::Wx(path));
  static_cast<wxFileDropTarget*>(window->GetDropTarget())->OnDropFiles(0, 0, names);
}

// The JPEG files below `folder`, as paths relative to it.
std::vector<std::string> Jpegs(const std::string& folder, const std::string& below = "") {
  std::vector<std::string> found;
  const std::string root = folder + "/";
  for (const std::string& name : ListFolder(root + below)) {
    const std::string path = below + name;
    struct stat info;
    if (::stat((root + path).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      for (const std::string& inner : Jpegs(folder, path + "/")) found.push_back(inner);
    } else if (name.size() > 4 && name.substr(name.size() - 4) == ".jpg") {
      found.push_back(path);
    }
  }
  return found;
}

// A conversion that holds its file until the run abandons it, counting the files it was given.
std::atomic<int> filesTaken{0};
FileResult HeldUntilAbandoned(const RunPlan& plan, const FileJob& job, FileInHand& file,
                              const ConvertOptions& options) {
  ++filesTaken;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!file.Abandoned() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!file.Abandoned()) return ConvertFile(plan, job, file, options);
  FileResult result;
  result.Fail(kAbandonedReason);
  return result;
}

// A conversion that holds "hold.png" until the test lets it go, and converts the others at once.
std::atomic<bool> holdReleased{false};
FileResult HoldOne(const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options) {
  if (job.InputPath.ends_with("/hold.png")) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holdReleased && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ConvertFile(plan, job, file, options);
}

struct Summary {
  std::string title, files, time, failures;
  bool failuresShown = false;
  int bar = 0, range = 0;
};

// What the progress window shows once its run has ended.
Summary ReadSummary(gui::ProgressWindow* progress) {
  Summary read;
  read.title = gui::Utf8(progress->GetTitle());
  read.files = Label(progress->fileLabel());
  read.time = Label(progress->timeLabel());
  read.failures = gui::Utf8(progress->failureList()->GetValue());
  read.failuresShown = progress->failureList()->IsShown();
  read.bar = progress->bar()->GetValue();
  read.range = progress->bar()->GetRange();
  return read;
}

class ManyFilesTest : public WindowTest {
 protected:
  // Converts what the window holds and reads the progress window's summary, closing it with OK.
  Summary ConvertAndReadSummary() {
    Summary read;
    EXPECT_TRUE(RunModal([&] { window->StartConversion(); },
                         {{[] { return Progress() && Progress()->okButton()->IsEnabled(); },
                           [&] {
                             read = ReadSummary(Progress());
                             Click(Progress()->okButton());
                           }}},
                         20000));
    return read;
  }
  std::string MakeFolder(const std::string& name) {
    ::mkdir((dir / name).c_str(), 0755);
    return dir / name;
  }
};

// Three dropped files are all taken: the field names them and cannot be typed into; the run
// converts each beside its input.
TEST_F(ManyFilesTest, ThreeDroppedFilesAreSummedUpAndAllConverted) {
  MakeFolder("pics");
  const std::string a = MakePng("pics/a.png"), b = MakePng("pics/b.png"), c = MakePng("pics/c.PNG");
  Open();
  Drop(window, {a, b, c});
  EXPECT_EQ(Field(window->inputField()), "3 pictures: a.png, b.png, c.PNG");
  EXPECT_FALSE(window->inputField()->IsEditable());
  EXPECT_EQ(window->inputs(), (std::vector<std::string>{a, b, c}));
  EXPECT_EQ(gui::Utf8(window->folderBox()->GetValue()), dir / "pics/");
  auto* label = dynamic_cast<wxStaticText*>(window->FindWindow(gui::WxId(gui::kInputLabel)));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->GetLabelText(), "Input Files:");
  EXPECT_EQ(window->StatusText(), "Import complete, new files added: 3");

  const Summary summary = ConvertAndReadSummary();
  EXPECT_EQ(summary.title, "Conversion complete (3/3)");
  EXPECT_EQ(summary.files, "Files converted: 3 of 3");
  EXPECT_FALSE(summary.failuresShown);
  EXPECT_EQ(summary.bar, summary.range);
  EXPECT_EQ(window->StatusText(), "Conversion complete");
  EXPECT_EQ(Jpegs(dir / "pics"), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));

  // The list stays for another run; File/New clears it and the field takes typing again.
  EXPECT_EQ(window->inputs().size(), 3u);
  window->RunItem(gui::kItemNew);
  EXPECT_EQ(Field(window->inputField()), "");
  EXPECT_TRUE(window->inputField()->IsEditable());
  EXPECT_TRUE(window->inputs().empty());
  EXPECT_EQ(label->GetLabelText(), "Input File:");
}

// A dropped folder: every picture below it, hidden names and other files left out, its tree
// rebuilt under the output folder when Keep Subfolders is on and flattened when it is off.
TEST_F(ManyFilesTest, ADroppedFolderIsConvertedWithOrWithoutItsSubfolders) {
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "Keep Subfolders" : "flat");
    if (window) window->Destroy();
    window = nullptr;
    const std::string root = keep ? "kept" : "flat";
    MakeFolder(root);
    const std::string photos = MakeFolder(root + "/photos");
    MakeFolder(root + "/photos/trip");
    MakeFolder(root + "/photos/.cache");
    const std::string out = MakeFolder(root + "/out");
    MakePng(root + "/photos/one.png");
    MakePng(root + "/photos/trip/two.png");
    MakePng(root + "/photos/.hidden.png");
    MakePng(root + "/photos/.cache/three.png");
    WriteFile(dir / root + "/photos/notes.txt", "not a picture");
    Settings s;
    ResetSettings(s, false);
    s.KeepSubfolders = keep ? 1 : 0;
    WriteSettings(s);
    Open();

    Drop(window, {photos});
    EXPECT_EQ(Field(window->inputField()), "photos — 2 pictures");
    EXPECT_EQ(gui::Utf8(window->folderBox()->GetValue()), photos + "/");  // proposed: beside each input
    window->folderBox()->SetValue(gui::Wx(out));
    const Summary summary = ConvertAndReadSummary();
    EXPECT_EQ(summary.files, "Files converted: 2 of 2");
    EXPECT_EQ(Jpegs(out), keep ? (std::vector<std::string>{"one.jpg", "trip/two.jpg"})
                               : (std::vector<std::string>{"one.jpg", "two.jpg"}));
    EXPECT_TRUE(Jpegs(photos).empty());
  }
}

// Two folders of a camera card dropped together, Keep Subfolders on: each is rebuilt below a
// subfolder of its own name, so that their pictures of the same name never meet; off, the later
// one of a name fails and says why.
TEST_F(ManyFilesTest, TwoFoldersDroppedTogetherAreRebuiltEachUnderItsOwnName) {
  MakeFolder("DCIM");
  const std::string first = MakeFolder("DCIM/100CANON"), second = MakeFolder("DCIM/101CANON");
  MakeFolder("DCIM/101CANON/raw");
  MakePng("DCIM/100CANON/IMG_0001.png");
  MakePng("DCIM/101CANON/IMG_0001.png");
  MakePng("DCIM/101CANON/raw/IMG_0002.png");
  for (const bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "Keep Subfolders" : "flat");
    if (window) window->Destroy();
    window = nullptr;
    const std::string out = MakeFolder(keep ? "kept" : "flat");
    Settings s;
    ResetSettings(s, false);
    s.KeepSubfolders = keep ? 1 : 0;
    s.Jobs = 1;  // the later file of a name is the one that fails
    WriteSettings(s);
    Open();
    Drop(window, {first, second});
    EXPECT_EQ(Field(window->inputField()), "3 pictures: 100CANON/, 101CANON/");
    // Proposed: the folder that holds them, where each is rebuilt beside itself.
    EXPECT_EQ(gui::Utf8(window->folderBox()->GetValue()), dir / "DCIM/");
    window->folderBox()->SetValue(gui::Wx(out));
    const Summary summary = ConvertAndReadSummary();
    if (keep) {
      EXPECT_EQ(summary.files, "Files converted: 3 of 3");
      EXPECT_FALSE(summary.failuresShown) << summary.failures;
      EXPECT_EQ(Jpegs(out), (std::vector<std::string>{"100CANON/IMG_0001.jpg", "101CANON/IMG_0001.jpg",
                                                      "101CANON/raw/IMG_0002.jpg"}));
    } else {
      EXPECT_EQ(summary.files, "Files converted: 2 of 3");
      std::string failure = second;
      failure += "/IMG_0001.png: the output " + out;
      failure += "/IMG_0001.jpg was written by ";
      EXPECT_EQ(summary.failures.rfind(failure, 0), 0u) << summary.failures;
      EXPECT_EQ(Jpegs(out), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg"}));
    }
  }
}

// Every file of a folder is accounted for: an empty picture is not counted among the pictures,
// is named among the problems with why, and the run does not say it is complete. The list of
// problems is named for a screen reader, and can be selected and copied.
TEST_F(ManyFilesTest, AnEmptyPictureInAFolderIsNamedAmongTheProblems) {
  const std::string photos = MakeFolder("photos");
  MakePng("photos/a.png");
  MakePng("photos/b.png");
  WriteFile(photos + "/empty.png", "");
  Open();
  Drop(window, {photos});
  EXPECT_EQ(Field(window->inputField()), "photos — 2 pictures");
  Summary read;
  std::string listName, selected;
  ASSERT_TRUE(RunModal([&] { window->StartConversion(); },
                       {{[] { return Progress() && Progress()->okButton()->IsEnabled(); },
                         [&] {
                           read = ReadSummary(Progress());
                           // Open Folder beside OK, clear of the summary.
                           const wxRect open = Progress()->openFolderButton()->GetRect();
                           EXPECT_TRUE(Progress()->openFolderButton()->IsShown());
                           EXPECT_EQ(open.y, Progress()->okButton()->GetRect().y);
                           EXPECT_FALSE(open.Intersects(Progress()->fileLabel()->GetRect()));
                           wxTextCtrl* list = Progress()->failureList();
                           listName = gui::AccessibleName(list);
                           list->SetFocus();
                           list->SelectAll();
                           selected = gui::Utf8(list->GetStringSelection());
                         }},
                        // Escape closes the finished window, from the list too.
                        {[] { return HasKeyboardFocus(Progress()->failureList()); }, [] { PressKey(WXK_ESCAPE); }},
                        {[] { return ModalDialog() == nullptr; }, [] {}}},
                       20000));
  EXPECT_EQ(read.title, "Conversion complete with errors (2/2)");
  EXPECT_EQ(read.files, "Files converted: 2 of 2");
  EXPECT_EQ(read.failures, photos + "/empty.png: the file is empty");
  EXPECT_EQ(listName, "Problems:");
  EXPECT_EQ(selected, read.failures);
  EXPECT_EQ(window->StatusText(), "Conversion complete with errors");
}

// "What will be converted", from the File menu or Enter on the summary: each file with its
// folder and size, what is left out with why; files taken off with Delete or Remove are not
// converted, and the summary counts what is left. Cancel takes nothing off.
TEST_F(ManyFilesTest, WhatWillBeConvertedListsTheFilesAndTakesSomeOff) {
  const std::string photos = MakeFolder("photos");
  MakeFolder("photos/trip");
  const std::string a = MakePng("photos/a.png"), b = MakePng("photos/trip/b.png"), c = MakePng("photos/c.png");
  WriteFile(photos + "/empty.png", "");
  const std::string out = MakeFolder("out");
  Open();
  Drop(window, {photos});
  window->folderBox()->SetValue(gui::Wx(out));
  EXPECT_EQ(Field(window->inputField()), "photos — 3 pictures");

  struct Row {
    std::string name, folder, size;
  };
  std::vector<Row> rows;
  std::string count, leftOut, listName;
  auto queueWindow = [] { return dynamic_cast<gui::QueueWindow*>(ModalDialog()); };
  auto read = [&] {
    gui::QueueWindow* q = queueWindow();
    rows.clear();
    for (int r = 0; r < q->list()->GetItemCount(); ++r)
      rows.push_back({gui::Utf8(q->list()->GetTextValue(r, 0)), gui::Utf8(q->list()->GetTextValue(r, 1)),
                      gui::Utf8(q->list()->GetTextValue(r, 2))});
    count = gui::Utf8(q->countLabel()->GetLabel());
    listName = gui::AccessibleName(q->list());
    leftOut = q->leftOutList() ? gui::Utf8(q->leftOutList()->GetValue()) : "";
  };
  const std::string size = gui::SizeText(FileSize(a));
  // Enter on the summary opens it; Delete takes the selected file (the first) off; Cancel undoes.
  window->Raise();
  window->inputField()->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return window->IsActive() && window->inputField()->HasFocus(); }));
  bool closed = false;
  ASSERT_TRUE(RunModal(
      [&] {
        PressKey(WXK_RETURN);  // the window opens inside this wait, as the key arrives
        WaitUntil([&] { return closed; }, 10000);
      },
      {{[&] { return queueWindow() && queueWindow()->IsActive() && queueWindow()->list()->HasFocus(); },
        [&] {
          read();
          PressKey(WXK_DELETE);
        }},
       {[&] { return queueWindow()->list()->GetItemCount() == 2; },
        [&] { Click(static_cast<wxButton*>(queueWindow()->FindWindow(wxID_CANCEL))); }},
       {[] { return ModalDialog() == nullptr; }, [&] { closed = true; }}}));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "a.png");
  EXPECT_EQ(rows[0].folder, photos + "/");
  EXPECT_EQ(rows[0].size, size);
  EXPECT_EQ(rows[2].name, "b.png");
  EXPECT_EQ(rows[2].folder, photos + "/trip/");
  EXPECT_EQ(count, "Pictures: 3 (" + gui::SizeText(FileSize(a) + FileSize(b) + FileSize(c)) + ")");
  EXPECT_EQ(listName, count);
  EXPECT_EQ(leftOut, photos + "/empty.png: the file is empty");
  EXPECT_EQ(Field(window->inputField()), "photos — 3 pictures");

  // From the File menu: b.png taken off with Remove, then OK.
  ASSERT_TRUE(
      RunModal([&] { window->RunItem(gui::kItemShowQueue); }, {{[&] { return queueWindow() != nullptr; },
                                                                [&] {
                                                                  gui::QueueWindow* q = queueWindow();
                                                                  q->list()->UnselectAll();
                                                                  q->list()->SelectRow(2);
                                                                  Click(q->removeButton());
                                                                  read();
                                                                  Click(static_cast<wxButton*>(q->FindWindow(wxID_OK)));
                                                                }}}));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(count, "Pictures: 2 (" + gui::SizeText(FileSize(a) + FileSize(c)) + ")");
  EXPECT_EQ(Field(window->inputField()), "photos — 2 pictures");
  // The status bar, which told what was added, tells what is left.
  EXPECT_EQ(window->StatusText(), count);
  const Summary summary = ConvertAndReadSummary();
  EXPECT_EQ(summary.files, "Files converted: 2 of 2");
  EXPECT_EQ(Jpegs(out), (std::vector<std::string>{"a.jpg", "c.jpg"}));
}

// Sizes read as the preview and the file manager read them, in units of 1000; a name or folder
// too long for its column keeps the end that tells it apart and shows where it was cut.
TEST_F(ManyFilesTest, WhatWillBeConvertedCountsSizesAsThePreviewDoesAndCutsNamesWithAnEllipsis) {
  const std::string photos = MakeFolder("photos");
  WriteFile(photos + "/a.png", std::string(1550, 'x'));  // listed by its name; read only by a run
  Open();
  Drop(window, {photos});
  std::string size;
  std::vector<int> ellipsize;
  ASSERT_TRUE(RunModal([&] { window->RunItem(gui::kItemShowQueue); },
                       {{[] { return dynamic_cast<gui::QueueWindow*>(ModalDialog()) != nullptr; },
                         [&] {
                           auto* q = dynamic_cast<gui::QueueWindow*>(ModalDialog());
                           size = gui::Utf8(q->list()->GetTextValue(0, 2));
                           for (unsigned column = 0; column < 2; ++column)
                             ellipsize.push_back(q->list()->GetColumn(column)->GetRenderer()->GetEllipsizeMode());
                           Click(static_cast<wxButton*>(q->FindWindow(wxID_CANCEL)));
                         }}}));
  EXPECT_EQ(size, "1.6 kB");
  EXPECT_EQ(ellipsize, (std::vector<int>{wxELLIPSIZE_MIDDLE, wxELLIPSIZE_START}));
}

// File/Add Input Folder adds to what was chosen before: two folders added one after the other
// are both converted; a folder chosen again is taken once.
TEST_F(ManyFilesTest, AddInputFolderAddsToTheFoldersChosenBefore) {
  const std::string day1 = MakeFolder("day1"), day2 = MakeFolder("day2"), out = MakeFolder("out");
  MakePng("day1/a.png");
  MakePng("day2/b.png");
  MakePng("day2/c.png");
  Settings s;
  ResetSettings(s, false);
  s.KeepSubfolders = 0;
  WriteSettings(s);
  Open();
  requesters.folders = {day1, day2, day2};
  ASSERT_TRUE(window->SelectInputFolder());
  EXPECT_EQ(Field(window->inputField()), "day1 — 1 picture");
  ASSERT_TRUE(window->SelectInputFolder());
  EXPECT_EQ(window->inputs(), (std::vector<std::string>{day1 + "/", day2 + "/"}));
  EXPECT_EQ(Field(window->inputField()), "3 pictures: day1/, day2/");
  ASSERT_TRUE(window->SelectInputFolder());
  EXPECT_EQ(window->inputs().size(), 2u);
  window->folderBox()->SetValue(gui::Wx(out));
  const Summary summary = ConvertAndReadSummary();
  EXPECT_EQ(summary.files, "Files converted: 3 of 3");
  EXPECT_EQ(Jpegs(out), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

// The run tells the window when it has news; the window does not look at it in between. The
// time left moves with the clock, but the run's record is read once a piece of news.
TEST_F(ManyFilesTest, TheRunTellsTheWindowInsteadOfBeingLookedAt) {
  std::vector<std::string> files;
  for (const char* name : {"1.png", "hold.png", "3.png"}) files.push_back(MakePng(name));
  holdReleased = false;
  context.convert = HoldOne;
  Open();
  context.settings().Jobs = 1;  // strictly in queue order
  Drop(window, files);
  int looksBefore = -1, looksAfter = -1;
  Summary read;
  ASSERT_TRUE(RunModal(
      [&] { window->StartConversion(); },
      {{[&] { return Progress() && InHand(files[1]); },
        [&] {
          gui::ProgressWindow* progress = Progress();
          // The first file's write may end after the held one is taken: its
          // news is waited for, so that what follows is a while with none.
          ASSERT_TRUE(WaitUntil([&] { return progress->bar()->GetValue() * 3 >= progress->bar()->GetRange(); }));
          Flush();
          looksBefore = progress->looks();
          // A while with the file in hand and nothing to tell.
          WaitUntil([] { return false; }, 300);
          looksAfter = progress->looks();
          holdReleased = true;
        }},
       {[] { return Progress() && Progress()->okButton()->IsEnabled(); },
        [&] {
          read = ReadSummary(Progress());
          Click(Progress()->okButton());
        }}},
      20000));
  EXPECT_GT(looksBefore, 0);
  EXPECT_EQ(looksAfter, looksBefore);
  EXPECT_EQ(read.files, "Files converted: 3 of 3");
  EXPECT_EQ(read.title, "Conversion complete (3/3)");
}

// The title counts every file as it is taken; a screen reader, which reads each new name of a
// window, is told the count now and then, and how the run ended.
TEST_F(ManyFilesTest, TheTitleCountsEveryFileAndAScreenReaderIsToldNowAndThen) {
  std::vector<std::string> files;
  for (const char* name : {"1.png", "held-a.png", "3.png", "held-b.png", "5.png"}) files.push_back(MakePng(name));
  std::atomic<int> released{0};
  // The two held files wait for their turn.
  context.convert = [&](const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options) {
    const int turn = job.InputPath.ends_with("/held-a.png") ? 1 : job.InputPath.ends_with("/held-b.png") ? 2 : 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (released < turn && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ConvertFile(plan, job, file, options);
  };
  Open();
  context.settings().Jobs = 1;  // strictly in queue order
  Drop(window, files);
  std::string firstTitle, firstName, title, name, endName, announced;
  ASSERT_TRUE(RunModal([&] { window->StartConversion(); },
                       {{[&] { return Progress() && InHand(files[1]); },
                         [&] {
                           firstTitle = gui::Utf8(Progress()->GetTitle());
                           firstName = gui::AccessibleName(Progress());
                           released = 1;
                         }},
                        {[&] { return Progress() && InHand(files[3]); },
                         [&] {
                           title = gui::Utf8(Progress()->GetTitle());
                           name = gui::AccessibleName(Progress());
                           released = 2;
                         }},
                        {[] { return Progress() && Progress()->okButton()->IsEnabled(); },
                         [&] {
                           endName = gui::AccessibleName(Progress());
                           announced = Progress()->announced();
                           Click(Progress()->okButton());
                         }}},
                       20000));
  EXPECT_EQ(firstTitle, "Converting (2/5)");
  EXPECT_EQ(firstName, firstTitle);  // the first count is told
  EXPECT_EQ(title, "Converting (4/5)");
  EXPECT_EQ(name, firstTitle);  // the next not yet: one in ten seconds
  EXPECT_EQ(endName, "Conversion complete (5/5)");
  EXPECT_EQ(announced, "Files converted: 5 of 5");
}

// A run that picks up after another passes over the files converted before in no time: the
// time left is that of the files still to convert at the pace they convert.
TEST_F(ManyFilesTest, FilesPassedOverDoNotMakeTheRestLookQuick) {
  std::vector<std::string> files;
  for (int i = 1; i <= 16; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d.png", i);
    files.push_back(MakePng(name));
    if (i <= 8) WriteFile(dir / std::string(name, 2) + ".jpg", "converted before");
  }
  Settings s;
  ResetSettings(s, false);
  s.IfOutputExists = 1;  // skip
  WriteSettings(s);
  holdReleased = false;
  // The ninth, the first to convert, takes a second; the tenth is held until the time left is
  // read; the rest convert at once.
  context.convert = [](const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options) {
    const bool held = job.InputPath.ends_with("/10.png");
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(held                                 ? 20
                                                                : job.InputPath.ends_with("/09.png") ? 1
                                                                                                     : 0);
    while (std::chrono::steady_clock::now() < until && !(held && holdReleased))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ConvertFile(plan, job, file, options);
  };
  context.steadyAfterMs = 0;
  Open();
  context.settings().Jobs = 1;
  Drop(window, files);
  std::string time;
  auto secondsLeft = [] {
    const std::string text = Label(Progress()->timeLabel());
    const size_t at = text.rfind(':');
    return at != std::string::npos && text.starts_with("Time Remaining: 00:00:") ? std::atoi(text.c_str() + at + 1)
                                                                                 : -1;
  };
  ASSERT_TRUE(RunModal(
      [&] { window->StartConversion(); },
      {{[&] { return Progress() && InHand(files[9]); },
        [&] {
          // Seven files left at a second each, once the clock has said it.
          WaitUntil([&] { return secondsLeft() >= 5; }, 3000);
          time = Label(Progress()->timeLabel());
          holdReleased = true;
        }},
       {[] { return Progress() && Progress()->okButton()->IsEnabled(); }, [&] { Click(Progress()->okButton()); }}},
      40000));
  const size_t at = time.rfind(':');
  ASSERT_NE(at, std::string::npos) << time;
  EXPECT_GE(std::atoi(time.c_str() + at + 1), 5) << time;
  EXPECT_LE(std::atoi(time.c_str() + at + 1), 9) << time;
}

// Files that fail are listed each with its reason, in queue order, and the others converted.
TEST_F(ManyFilesTest, TheSummaryListsEachFailedFileWithItsReason) {
  const std::string a = MakePng("a.png"), c = MakePng("c.png");
  const std::string broken = dir / "broken.png", cut = dir / "cut.png";
  WriteFile(broken, "not a picture at all");
  WriteFile(cut, "\x89PNG\r\n\x1a\n but cut short");
  Open();
  Drop(window, {a, broken, c, cut});
  EXPECT_EQ(Field(window->inputField()), "4 pictures: a.png, broken.png, c.png, cut.png");

  const Summary summary = ConvertAndReadSummary();
  EXPECT_EQ(summary.title, "Conversion complete with errors (4/4)");
  EXPECT_EQ(summary.files, "Files converted: 2 of 4");
  EXPECT_EQ(window->StatusText(), "Conversion complete with errors");
  ASSERT_TRUE(summary.failuresShown);
  const size_t newline = summary.failures.find('\n');
  ASSERT_NE(newline, std::string::npos) << summary.failures;
  const std::string first = summary.failures.substr(0, newline), second = summary.failures.substr(newline + 1);
  EXPECT_EQ(first.rfind(broken + ": ", 0), 0u) << first;
  EXPECT_GT(first.size(), broken.size() + 2);
  EXPECT_EQ(second.rfind(cut + ": ", 0), 0u) << second;
  EXPECT_EQ(second.find('\n'), std::string::npos);
  EXPECT_EQ(Jpegs(dir.path()), (std::vector<std::string>{"a.jpg", "c.jpg"}));

  // Chosen, then gone before the run: named in the list, and the run is not complete.
  for (const std::string& path : {broken, c, cut}) ::unlink(path.c_str());
  const Summary again = ConvertAndReadSummary();
  EXPECT_EQ(again.title, "Conversion complete with errors (1/1)");
  EXPECT_EQ(again.files, "Files converted: 1 of 1");
  ASSERT_TRUE(again.failuresShown);
  EXPECT_EQ(again.failures, broken + ": no such file\n" + c + ": no such file\n" + cut + ": no such file");
}

// While the run goes on, the label names the file in hand and the bar counts the files done; from
// five files on the remaining time is estimated from the pace of the run.
TEST_F(ManyFilesTest, TheBarFollowsTheFilesDoneAndTheTimeLeftIsEstimated) {
  std::vector<std::string> files;
  for (const char* name : {"1.png", "2.png", "hold.png", "4.png", "5.png"}) files.push_back(MakePng(name));
  holdReleased = false;
  context.convert = HoldOne;
  context.steadyAfterMs = 0;  // the pace is trusted at once
  Open();
  context.settings().Jobs = 1;  // strictly in queue order
  Drop(window, files);
  int bar = -1, range = 0;
  std::string title, time, file;
  bool timeShown = false;
  Summary read;
  ASSERT_TRUE(RunModal(
      [&] { window->StartConversion(); },
      {{[&] { return Progress() && InHand(files[2]); },
        [&] {
          gui::ProgressWindow* progress = Progress();
          // The second file's write may end after the held one is taken.
          ASSERT_TRUE(WaitUntil([&] { return progress->bar()->GetValue() * 5 >= progress->bar()->GetRange() * 2; }));
          bar = progress->bar()->GetValue();
          range = progress->bar()->GetRange();
          title = gui::Utf8(progress->GetTitle());
          file = Label(progress->fileLabel());
          time = Label(progress->timeLabel());
          timeShown = progress->timeLabel()->IsShown();
          holdReleased = true;
        }},
       {[] { return Progress() && Progress()->okButton()->IsEnabled(); },
        [&] {
          read.files = Label(Progress()->fileLabel());
          Click(Progress()->okButton());
        }}},
      20000));
  EXPECT_EQ(bar * 5, range * 2);                                         // two of five files done
  EXPECT_TRUE(file == files[2] || file.ends_with("/hold.png")) << file;  // shortened in the middle when long
  EXPECT_TRUE(timeShown);
  EXPECT_EQ(time.rfind("Time Remaining: 00:00:", 0), 0u) << time;  // an estimate, not "Unknown"
  EXPECT_EQ(read.files, "Files converted: 5 of 5");
}

// Files converted with something left out say so in the list, though none failed.
TEST_F(ManyFilesTest, WhatTheOutputsLeftOutIsListedToo) {
  WriteFile(dir / "logo.txt", "not a picture");
  Settings s;
  ResetSettings(s, false);
  s.DoWatermark = 2;
  s.Image = dir / "logo.txt";
  WriteSettings(s);
  const std::string a = MakePng("a.png"), b = MakePng("b.png");
  Open();
  Drop(window, {a, b});
  const Summary summary = ConvertAndReadSummary();
  EXPECT_EQ(summary.title, "Conversion complete (2/2)");
  EXPECT_EQ(summary.files, "Files converted: 2 of 2");
  ASSERT_TRUE(summary.failuresShown);
  const size_t newline = summary.failures.find('\n');
  ASSERT_NE(newline, std::string::npos) << summary.failures;
  EXPECT_EQ(summary.failures.rfind(a + ": watermark picture skipped: ", 0), 0u) << summary.failures;
  EXPECT_EQ(summary.failures.substr(newline + 1).rfind(b + ": watermark picture skipped: ", 0), 0u) << summary.failures;
}

// Yes to the break question starts no further file and gives up those in hand: nothing is
// written, and the summary says how far the run got.
TEST_F(ManyFilesTest, YesToTheBreakQuestionStartsNoNewFile) {
  std::vector<std::string> files;
  for (const char* name : {"1.png", "2.png", "3.png", "4.png", "5.png", "6.png"}) files.push_back(MakePng(name));
  filesTaken = 0;
  context.convert = HeldUntilAbandoned;
  Open();
  context.settings().Jobs = 2;
  Drop(window, files);
  requesters.answers = {gui::Answer::Yes};
  std::string running;
  Summary read;
  ASSERT_TRUE(RunModal([&] { window->StartConversion(); },
                       {{[] { return filesTaken == 2 && Progress() && Progress()->GetTitle() == "Converting (2/6)"; },
                         [&] {
                           running = gui::Utf8(Progress()->GetTitle());
                           Progress()->Close();  // asks; the answer is Yes
                         }},
                        {[] { return Progress() && Progress()->okButton()->IsEnabled(); },
                         [&] {
                           read = ReadSummary(Progress());
                           Click(Progress()->okButton());
                         }}},
                       20000));
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].text, "Do you want to break the conversion?");
  EXPECT_EQ(filesTaken, 2);
  EXPECT_EQ(read.title, "Conversion stopped (2/6)");
  EXPECT_EQ(read.files, "Conversion stopped");
  EXPECT_EQ(read.time, "Files converted: 0 of 6");
  EXPECT_EQ(read.failures, files[0] + ": " + kAbandonedReason + "\n" + files[1] + ": " + kAbandonedReason);
  EXPECT_TRUE(Jpegs(dir.path()).empty());
}

// Several files from the requester, a folder from File/Add Input Folder (Ctrl+Shift+O), and
// typing over the summary, which puts a typed path in place of the list.
TEST_F(ManyFilesTest, RequestersTakeSeveralFilesOrAFolderAndTypingReplacesTheList) {
  const std::string pictures = MakeFolder("pictures");
  const std::string a = MakePng("pictures/a.png"), b = MakePng("b.png");
  Open();
  requesters.fileLists = {{a, b}};
  EXPECT_TRUE(window->SelectInputFiles());
  EXPECT_EQ(Field(window->inputField()), "2 pictures: a.png, b.png");
  ASSERT_EQ(requesters.fileRequests.size(), 1u);
  EXPECT_EQ(requesters.fileRequests[0].title, "Select Input Files");

  wxMenuItem* item = window->GetMenuBar()->FindItem(gui::WxId(gui::kItemSelectInputFolder));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetItemLabelText(), "Add Input Folder...");
  const std::unique_ptr<wxAcceleratorEntry> accel(item->GetAccel());  // a copy, ours to free
  ASSERT_NE(accel, nullptr);
  EXPECT_EQ(accel->ToString(), "Ctrl+Shift+O");
  EXPECT_NE(window->GetToolBar()->FindById(gui::WxId(gui::kItemSelectInputFolder)), nullptr);

  requesters.folders = {pictures};
  window->Raise();
  window->inputField()->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return window->IsActive() && window->inputField()->HasFocus(); }));
  PressKey('o', wxMOD_CONTROL | wxMOD_SHIFT);
  ASSERT_TRUE(WaitUntil([&] { return requesters.folderRequests.size() == 1; }));
  EXPECT_EQ(requesters.folderRequests[0].first, "Select Input Folder");
  // Added to the files chosen before; a.png, in the folder, comes with it.
  ASSERT_TRUE(WaitUntil([&] { return window->inputs().size() == 2; })) << Field(window->inputField());
  EXPECT_EQ(window->inputs(), (std::vector<std::string>{b, pictures + "/"}));
  EXPECT_EQ(Field(window->inputField()), "2 pictures: b.png, pictures/");

  // A folder without pictures is no input, and says so.
  const std::string empty = MakeFolder("empty");
  requesters.folders = {empty};
  EXPECT_FALSE(window->SelectInputFolder());
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].text, "No input file(s) found. Please, add valid file(s) and try again!");
  EXPECT_EQ(Field(window->inputField()), "2 pictures: b.png, pictures/");

  PressKey('x');
  ASSERT_TRUE(WaitUntil([&] { return Field(window->inputField()) == "x"; })) << Field(window->inputField());
  EXPECT_TRUE(window->inputField()->IsEditable());
  EXPECT_TRUE(window->inputs().empty());
}

// The input field names one file, as Convert takes it: a folder typed there is listed neither
// by What Will Be Converted nor by the preview, which would show pictures no run converts.
TEST_F(ManyFilesTest, AFolderTypedInTheInputFieldIsNoInputForAnyWindow) {
  const std::string photos = MakeFolder("photos");
  MakePng("photos/a.png");
  Open();
  window->inputField()->ChangeValue(gui::Wx(photos));
  window->folderBox()->SetValue(gui::Wx(dir.path()));
  window->StartConversion();
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].text,
            "No input file(s) found. Please, add valid file(s) and try again!\r\n\r\n" + photos + ": not a file");

  int listed = -1;
  ASSERT_TRUE(RunModal([&] { window->RunItem(gui::kItemShowQueue); },
                       {{[] { return dynamic_cast<gui::QueueWindow*>(ModalDialog()) != nullptr; },
                         [&] {
                           auto* q = dynamic_cast<gui::QueueWindow*>(ModalDialog());
                           listed = q->list()->GetItemCount();
                           Click(static_cast<wxButton*>(q->FindWindow(wxID_CANCEL)));
                         }}}));
  EXPECT_EQ(listed, 0);

  window->RunItem(gui::kItemPreview);
  ASSERT_TRUE(WaitUntil([&] { return window->preview() && window->preview()->IsShown(); }));
  EXPECT_EQ(window->preview()->canvas()->message(), "No PNG file to preview: add an input file first.");
  window->preview()->Close();
}

}  // namespace
}  // namespace rastello::test
