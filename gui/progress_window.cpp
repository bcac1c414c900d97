#include "gui/progress_window.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <optional>

#include "engine/session/naming.h"
#include "gui/accessibility.h"
#include "gui/context.h"
#include "gui/gtk_widgets.h"
#include "gui/ids.h"
#include "gui/links.h"
#include "gui/mnemonics.h"
#include "gui/progress_text.h"
#include "gui/text.h"
#include "platform/files.h"
#include "platform/time.h"

namespace rastello::gui {

namespace {

constexpr int kLabelWidth = 280;
// The list of failed files: wider than the labels, as paths are long; long lines wrap.
constexpr int kListWidth = 520;
constexpr int kListHeight = 140;
// How often the time left is worked out again while no file ends.
constexpr int kClockMs = 1000;

// Characters, not bytes.
size_t CharacterCount(const std::string& text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

void WorkerGate::Pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = true;
}

void WorkerGate::Resume() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
  }
  opened_.notify_all();
}

void WorkerGate::Pass() {
  std::unique_lock<std::mutex> lock(mutex_);
  opened_.wait(lock, [this] { return !paused_; });
}

ProgressWindow::ProgressWindow(wxWindow* parent, WindowContext& context, StatusSink status,
                               std::vector<FileNote> skipped)
    : wxDialog(parent, WxId(kProgressWindow), Text("Dialog", "Convert Progress")),
      context_(context),
      status_(std::move(status)),
      skipped_(std::move(skipped)),
      clock_(this),
      announcer_(this) {
  WindowRun& run = *context_.run;
  files_ = int(run.queue.size());

  fileLabel_ = new wxStaticText(this, WxId(kProgressFile), wxEmptyString, wxDefaultPosition, wxSize(kLabelWidth, -1),
                                wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  timeLabel_ = new wxStaticText(this, WxId(kProgressTime),
                                Text("Dialog", "Time Remaining", LookupString("Dialog", "Time Unknown")),
                                wxDefaultPosition, wxSize(kLabelWidth, -1), wxST_NO_AUTORESIZE);
  reasonLabel_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(kLabelWidth, -1));
  // The bar counts the parts of every file, so that one long file moves it too.
  bar_ = new wxGauge(this, WxId(kProgressBar), std::max(files_, 1) * kBarUnitsPerFile, wxDefaultPosition,
                     wxSize(kLabelWidth, 20), wxGA_HORIZONTAL | wxGA_SMOOTH);
  SetAccessibleName(bar_, LookupString("Dialog", "Convert Progress"));
  std::string taken;
  stop_ = new wxButton(this, WxId(kProgressStop), Wx(WithMnemonic(LookupString("Dialog", "Stop"), taken)));
  ok_ = new wxButton(this, WxId(kProgressOk), Wx(WithMnemonic(LookupString("Dialog", "OK"), taken)));
  openFolder_ =
      new wxButton(this, WxId(kProgressOpenFolder), Wx(WithMnemonic(LookupString("Dialog", "Open Folder"), taken)));
  ok_->SetDefault();
  ok_->Disable();

  failureLabel_ = new wxStaticText(this, wxID_ANY, Text("Dialog", "Problems"));
  failureList_ = new wxTextCtrl(this, WxId(kProgressFailures), wxEmptyString, wxDefaultPosition,
                                wxSize(kListWidth, kListHeight), wxTE_MULTILINE | wxTE_READONLY | wxTE_WORDWRAP);
  TieLabel(failureLabel_, failureList_);
  TextMargins(failureList_, 6);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(openFolder_, 0, wxRIGHT, 8);
  buttons->Add(stop_, 0, wxRIGHT, 8);
  buttons->Add(ok_);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(fileLabel_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(timeLabel_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(reasonLabel_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(bar_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(failureLabel_, 0, wxLEFT | wxRIGHT | wxTOP, 10);
  sizer->Add(failureList_, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
  sizer->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);
  reasonLabel_->Hide();
  // A run of several files lists its problems as they come: the window has its size from the
  // start, as one that grew at the end could be laid out at its old size for a moment while the
  // window manager catches up, its buttons squeezed.
  several_ = files_ > 1 || !skipped_.empty();
  failureLabel_->Show(several_);
  failureList_->Show(several_);
  openFolder_->Hide();
  if (files_ <= 4) timeLabel_->Hide();  // no estimate worth showing
  SetSizerAndFit(sizer);
  // The window manager is told the least size its contents need, so that it never lays the
  // window out smaller, its buttons squeezed, while it places it.
  SetMinClientSize(GetClientSize());
  CentreOnParent();

  // Measured without drawing on the window, which would have GTK lay it out before it is
  // sized and complain of buttons too small for their frames.
  if (const int width = GetTextExtent("abc123:\\-").x / 9; width > 0) charWidth_ = width;
  budget_ = kLabelWidth / charWidth_;

  AnnounceAsDialog(this);
  // Named apart from its title, which counts every file: a screen reader hears the count now
  // and then (SetTitleWith), not at every file.
  NameWindow(this, Utf8(GetTitle()));
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (WorkerRunning() && !done_) ShowTimeLeft(doneShown_);
  });
  Bind(wxEVT_CLOSE_WINDOW, &ProgressWindow::OnClose, this);
  // Escape presses Stop while the run goes on, and closes the window after.
  SetEscapeId(wxID_NONE);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_ESCAPE)
      Close();
    else
      event.Skip();
  });
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        if (!WorkerRunning()) EndModal(wxID_OK);
      },
      WxId(kProgressOk));
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        if (WorkerRunning()) AskToStop();
      },
      WxId(kProgressStop));
  Bind(
      wxEVT_BUTTON,
      [this](wxCommandEvent&) {
        // The run's folder; beside the inputs, the folder of the first output.
        std::lock_guard<std::mutex> lock(endedLock_);
        const std::string& folder = context_.state().OutputFolder;
        OpenUrl(!folder.empty() || firstOutput_.empty() ? folder : FolderPart(firstOutput_));
      },
      WxId(kProgressOpenFolder));
  // The keyboard's place while the run goes: Stop, which Enter, Space and Alt+S press.
  stop_->SetFocus();

  run.control.progress.Reset();
  if (several_) ShowProblems();  // the inputs that could not be queued, from the start
  run.control.Running = true;
  run.control.file.Reset();
  options_.beforeFile = [this] { gate_.Pass(); };
  if (run.plan.settings.IfOutputExists == 2)
    options_.askOverwrite = [this](const std::string& output) { return AskOverwrite(output); };
  options_.converter = context_.convert;
  options_.helperProgram = run.helperProgram;
  options_.jobs = run.jobs;
  keepBoth_ = context_.settings().IfOutputExists == 3;  // read here: the run's threads only read this
  options_.fileEnded = [this](const FileJob& job, const FileResult& result) { FileEnded(job, result); };
  run.control.news = [this] { Tell(); };
  run.control.file.TellNews(&run.control.news);
  started_ = MonotonicMs();
  worker_ = std::thread([this, &run] {
    RunQueue(run.plan, run.queue, run.control, run.counters, options_);
    done_ = true;
    Tell();
  });
  if (files_ >= 5) clock_.Start(kClockMs);
}

ProgressWindow::~ProgressWindow() {
  clock_.Stop();
  {
    // A question still waiting has its answer: the window that would show it is going.
    std::lock_guard<std::mutex> lock(overwriteLock_);
    closing_ = true;
    if (question_) question_->set_value(OverwriteAnswer::NoToAll);
    question_.reset();
  }
  if (worker_.joinable()) {
    context_.run->control.Running = false;
    context_.run->control.file.Abandon();
    gate_.Resume();
    worker_.join();
  }
  // The run is over: nothing tells this window any more.
  context_.run->control.file.TellNews(nullptr);
  context_.run->control.news = nullptr;
}

void ProgressWindow::Tell() {
  if (!told_.exchange(true)) CallAfter([this] { OnNews(); });
}

void ProgressWindow::OnNews() {
  told_ = false;
  if (!worker_.joinable()) return;
  ++looks_;
  if (!done_) {
    ShowProgress();
    return;
  }
  worker_.join();
  clock_.Stop();
  ShowSummary();
}

void ProgressWindow::FileEnded(const FileJob& job, const FileResult& result) {
  std::optional<std::string> line;
  if (result.status == FileStatus::Skipped) {
    // The runner names a JPEG larger than its PNG among its notes; an output left as it was only here.
    const bool noted = std::any_of(result.notes.begin(), result.notes.end(),
                                   [](const std::string& note) { return note.starts_with("skipped: "); });
    if (!noted) line = FillPlaceholders(LookupString("Msg", "Skipped File"), result.FailureReason);
  } else if (result.converted() && keepBoth_) {
    // Kept beside an output that was there: under another name than the mask gave.
    FileResult masked;
    masked.facts = result.facts;
    if (NameOutput(context_.run->plan, job, masked) && masked.OutputPath != result.OutputPath)
      line =
          FillPlaceholders(LookupString("Msg", "Kept Both"), FilePart(result.OutputPath), FilePart(masked.OutputPath));
  }
  std::lock_guard<std::mutex> lock(endedLock_);
  // Left as it was before its picture was read: no time of converting.
  if (result.status == FileStatus::Skipped && result.facts.InputWidth == 0) {
    ++passed_;
    passedMs_ += result.milliseconds;
  }
  if (line) ended_.push_back({job.index, {job.InputPath, *line}});
  if (result.converted() && firstOutput_.empty()) firstOutput_ = result.OutputPath;
}

OverwriteAnswer ProgressWindow::AskOverwrite(const std::string& output) {
  std::future<OverwriteAnswer> answer;
  {
    std::lock_guard<std::mutex> lock(overwriteLock_);
    if (closing_) return OverwriteAnswer::NoToAll;
    question_ = std::make_shared<std::promise<OverwriteAnswer>>();
    answer = question_->get_future();
  }
  CallAfter([this, output] {
    const Answer a = context_.requesters->Message(this, LookupString("Msg", "Warning"),
                                                  LookupString("Msg", "Ask overwrite file") + "\r\n\r\n" + output,
                                                  MessageIcon::Question, MessageButtons::YesNoToAll);
    std::lock_guard<std::mutex> lock(overwriteLock_);
    if (!question_) return;
    question_->set_value(a == Answer::Yes        ? OverwriteAnswer::Yes
                         : a == Answer::YesToAll ? OverwriteAnswer::YesToAll
                         : a == Answer::NoToAll  ? OverwriteAnswer::NoToAll
                                                 : OverwriteAnswer::No);
    question_.reset();
  });
  return answer.get();
}

void ProgressWindow::ShowProgress() {
  RunControl& control = context_.run->control;
  int index = 0, done = 0;
  std::string file;
  {
    std::lock_guard<std::mutex> lock(control.progress.Lock);
    index = control.progress.CurrentIndex;
    done = control.progress.FilesDone;
    file = control.progress.CurrentFile;
  }
  // One file: the part of it done moves the bar at every look. Several, side by side: the
  // files done do.
  const int bar =
      files_ > 1 ? done * kBarUnitsPerFile : ProgressBarValue(index, control.file.done(), control.file.total());
  if (bar != bar_->GetValue()) bar_->SetValue(bar);
  if (files_ >= 5) ShowTimeLeft(done);
  if (index <= shown_ && done <= doneShown_) return;
  if (several_ && done > doneShown_) ShowProblems();
  if (index > shown_) {
    shown_ = index;
    // The title counts every file; a screen reader is told the count of a run of several now
    // and then, not at each file.
    const int64_t now = MonotonicMs();
    const bool said = files_ == 1 || titleShown_ < 0 || now - titleShown_ >= context_.titleEveryMs;
    if (said) titleShown_ = now;
    SetTitleWith(LookupString("Dialog", "Convert Progress"), index, said);
    if (int64_t(CharacterCount(file)) * charWidth_ > kLabelWidth) file = ShortenMiddle(file, budget_);
    fileLabel_->SetLabel(Wx(file));
  }
  doneShown_ = done;
}

void ProgressWindow::ShowProblems() {
  std::string lines;
  size_t count = 0;
  auto add = [&lines, &count](const FileNote& note) {
    lines += (lines.empty() ? "" : "\n") + note.path + ": " + note.text;
    ++count;
  };
  {
    ProgressInfo& progress = context_.run->control.progress;
    std::lock_guard<std::mutex> lock(progress.Lock);
    std::lock_guard<std::mutex> ended(endedLock_);
    if (problemsShown_ >= 0 &&
        size_t(problemsShown_) == skipped_.size() + progress.Failures.size() + progress.Notes.size() + ended_.size() &&
        !done_)
      return;
    for (const FileNote& failure : skipped_) add(failure);
    for (const FileNote& failure : progress.Failures) add(failure);
    for (const FileNote& note : progress.Notes) add(note);
    // In queue order once the run has ended, as the runner's own lines are.
    if (done_)
      std::stable_sort(ended_.begin(), ended_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, note] : ended_) add(note);
  }
  problemsShown_ = int(count);
  if (Wx(lines) != failureList_->GetValue()) failureList_->ChangeValue(Wx(lines));
}

void ProgressWindow::ShowTimeLeft(int done) {
  const int64_t now = MonotonicMs();
  // A steady figure, worked out once a second once there is one.
  if (leftShown_ >= 0 && now - timeShown_ < 1000) return;
  timeShown_ = now;
  int passed = 0;
  int64_t passedMs = 0;
  {
    std::lock_guard<std::mutex> lock(endedLock_);
    passed = passed_;
    passedMs = passedMs_;
  }
  const int64_t left = TimeLeftMs(now - started_, done, files_, context_.steadyAfterMs, passed, passedMs);
  leftShown_ = left;
  const wxString text =
      Text("Dialog", "Time Remaining", left < 0 ? LookupString("Dialog", "Time Unknown") : FormatDuration(left));
  if (text != timeLabel_->GetLabel()) timeLabel_->SetLabel(text);
}

void ProgressWindow::ShowSummary() {
  ProgressInfo& progress = context_.run->control.progress;
  int converted = 0, index = 0, skippedFiles = 0;
  {
    std::lock_guard<std::mutex> lock(progress.Lock);
    converted = progress.FilesConverted;
    skippedFiles = progress.FilesSkipped;
    index = progress.CurrentIndex;
  }
  const std::string files = std::to_string(files_);
  // Files left as their outputs were there are no failures.
  const wxString count = skippedFiles == 0
                             ? Text("Msg", "Files converted", std::to_string(converted), files)
                             : Wx(FillPlaceholders(LookupString("Msg", "Files converted and skipped"),
                                                   std::to_string(converted), files, std::to_string(skippedFiles)));
  // A run that converted nothing, or not everything, does not say it is complete.
  // Inputs that could not be queued count as files that failed.
  const std::string ending =
      LookupString("Msg", RunEndingKey(stopped_, converted + skippedFiles, files_ + int(skipped_.size())));
  status_(ending);
  SetTitleWith(ending, index, true);
  if (stopped_) {
    fileLabel_->SetLabel(Wx(ending));
  } else {
    fileLabel_->SetLabel(count);
    timeLabel_->SetLabel(Text("Dialog", "Time Remaining", "00:00:00"));
    bar_->SetValue(bar_->GetRange());
  }
  if (files_ > 1 || !skipped_.empty()) {
    // Several files: how many converted, also when stopped, and every file that failed with
    // why, then what the outputs of the others left out.
    if (stopped_) {
      timeLabel_->SetLabel(count);
      timeLabel_->Show();
    }
    // In queue order now that the run has ended; a run without any leaves no empty list.
    ShowProblems();
    if (problemsShown_ == 0) {
      failureLabel_->Hide();
      failureList_->Hide();
    }
    Finished(converted);
    return;
  }
  // Why the last file failed, in the runner's words; or why it was saved without its
  // watermark picture or some of its metadata.
  std::string note;
  {
    std::lock_guard<std::mutex> lock(progress.Lock);
    std::lock_guard<std::mutex> ended(endedLock_);
    if (converted < files_ && !progress.Failures.empty())
      note = FilePart(progress.Failures.front().path) + ": " + progress.Failures.front().text;
    else if (converted + skippedFiles == files_ && !progress.Notes.empty())
      note = FilePart(progress.Notes.front().path) + ": " + progress.Notes.front().text;
    else if (!ended_.empty())
      note = FilePart(ended_.front().second.path) + ": " + ended_.front().second.text;
  }
  if (!note.empty()) {
    reasonLabel_->SetLabel(Wx(note));
    reasonLabel_->Wrap(kLabelWidth);
    reasonLabel_->Show();
  }
  Finished(converted);
}

void ProgressWindow::Finished(int converted) {
  stop_->Hide();
  openFolder_->Show(converted > 0);
  SetMinClientSize(wxDefaultSize);
  GetSizer()->Fit(this);
  SetMinClientSize(GetClientSize());
  Layout();  // the buttons shown and hidden take their places, the window's size changed or not
  CentreOnParent();
  ok_->Enable();
  ok_->SetFocus();
  // What a screen reader says with OK as it takes the focus: how the run ended.
  std::string ending = Utf8(fileLabel_->GetLabel());
  if (timeLabel_->IsShown() && stopped_) ending += ". " + Utf8(timeLabel_->GetLabel());
  if (reasonLabel_->IsShown()) {
    std::string reason = Utf8(reasonLabel_->GetLabel());
    std::replace(reason.begin(), reason.end(), '\n', ' ');  // wrapped to the window's width
    ending += ". " + reason;
  }
  if (failureList_->IsShown())
    ending += ". " + Utf8(failureLabel_->GetLabel()) + " " + std::to_string(failureList_->GetNumberOfLines());
  SetAccessibleDescription(ok_, ending);
  // Said whatever has the focus, also when the window is not the active one.
  announcer_.Say(ending);
}

void ProgressWindow::SetTitleWith(const std::string& head, int index, bool said) {
  const std::string title =
      head + " " + FillPlaceholders(LookupString("Msg", "Progress"), std::to_string(index), std::to_string(files_));
  // Put on the window's frame past GTK's title, which would tell the accessibility bus of every
  // new title whatever name the window has there.
  GdkWindow* frame = gtk_widget_get_window(GetHandle());
  if (frame) {
    m_title = Wx(title);
    gdk_window_set_title(frame, title.c_str());
  } else {
    SetTitle(Wx(title));
  }
  if (said) NameWindow(this, title);
}

void ProgressWindow::OnClose(wxCloseEvent& event) {
  if (!worker_.joinable()) {
    EndModal(wxID_OK);
    return;
  }
  event.Veto();
  AskToStop();
}

void ProgressWindow::AskToStop() {
  if (asking_ || stopped_) return;  // the question is already open, or answered Yes
  asking_ = true;
  gate_.Pause();
  const Answer answer =
      context_.requesters->Message(this, LookupString("Msg", "Warning"), LookupString("Msg", "Ask break conversion"),
                                   MessageIcon::Warning, MessageButtons::YesNoDefaultNo);
  if (answer == Answer::Yes) {
    // No further file, and the one in hand given up where it stands.
    RunControl& control = context_.run->control;
    std::lock_guard<std::mutex> lock(control.progress.Lock);
    stopped_ = true;
    control.Running = false;
    control.file.Abandon();
  }
  gate_.Resume();
  asking_ = false;
}

void RunProgressWindow(wxWindow* parent, WindowContext& context, const StatusSink& status,
                       std::vector<FileNote> skipped) {
  ProgressWindow window(parent, context, status, std::move(skipped));
  window.ShowModal();
}

}  // namespace rastello::gui
