#pragma once
// The progress window of a conversion: the batch runner on a worker thread, which tells the
// window when its progress has news; the remaining time, the summary, and stopping on request.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/run_queue.h"
#include "engine/session/run_control.h"
#include "gui/accessibility.h"

class wxButton;
class wxGauge;
class wxStaticText;
class wxTextCtrl;

namespace rastello::gui {

struct WindowContext;
using StatusSink = std::function<void(const std::string&)>;

// Where the worker waits before its next file while the window asks whether to stop.
class WorkerGate {
 public:
  void Pause();
  void Resume();
  void Pass();  // on the worker: returns once the gate is open

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool paused_ = false;
};

class ProgressWindow : public wxDialog {
 public:
  // Starts the run over the queued files at once; `status` sets the main window's status bar.
  // `skipped` are chosen inputs that could not be queued, listed with the failures at the end.
  ProgressWindow(wxWindow* parent, WindowContext& context, StatusSink status, std::vector<FileNote> skipped = {});
  ~ProgressWindow() override;

  bool WorkerRunning() const { return worker_.joinable(); }
  wxStaticText* fileLabel() const { return fileLabel_; }
  wxStaticText* timeLabel() const { return timeLabel_; }
  wxStaticText* reasonLabel() const { return reasonLabel_; }
  wxGauge* bar() const { return bar_; }
  wxButton* okButton() const { return ok_; }
  // Asks whether to stop, while the run goes on; hidden once it has ended.
  wxButton* stopButton() const { return stop_; }
  // Opens the output folder, once a run has converted something.
  wxButton* openFolderButton() const { return openFolder_; }
  // The failed files with their reasons, shown at the end of a run of several files.
  wxTextCtrl* failureList() const { return failureList_; }
  // What a screen reader was last told, wherever its focus was: how the run ended.
  const std::string& announced() const { return announcer_.said(); }
  // How often the window has read the run's progress: once for each piece of news.
  int looks() const { return looks_; }

 private:
  // The run told of news, from its own threads: the window reads the progress once the events
  // before have been handled, and once for news that came in a burst.
  void Tell();
  void OnNews();
  // Told on the run's threads as each file ends: what the summary names beyond the runner's
  // failures and notes, and the files passed over, which say nothing of the run's pace.
  void FileEnded(const FileJob& job, const FileResult& result);
  void OnClose(wxCloseEvent& event);
  // The break question, and its answer applied.
  void AskToStop();
  void ShowProgress();
  // The files that failed, and what the outputs of the others left out, in the list.
  void ShowProblems();
  // The time the files not done yet will take, at the pace of the run so far.
  void ShowTimeLeft(int done);
  void ShowSummary();
  // The buttons of a run that has ended, OK with the focus and the ending as its description.
  void Finished(int converted);
  // The title, with the files counted; a screen reader is told the new title when `said`.
  void SetTitleWith(const std::string& head, int index, bool said);
  // Asked on the run's thread: the question about an output that exists, put to the user on
  // the window's thread; No to all once the window is closing.
  OverwriteAnswer AskOverwrite(const std::string& output);

  WindowContext& context_;
  StatusSink status_;
  wxStaticText* fileLabel_ = nullptr;
  wxStaticText* timeLabel_ = nullptr;
  wxStaticText* reasonLabel_ = nullptr;
  wxGauge* bar_ = nullptr;
  wxTextCtrl* failureList_ = nullptr;
  wxStaticText* failureLabel_ = nullptr;
  std::vector<FileNote> skipped_;
  wxButton* ok_ = nullptr;
  wxButton* stop_ = nullptr;
  wxButton* openFolder_ = nullptr;
  wxTimer clock_;  // the time left moves on with the clock, between the news of files ended
  Announcer announcer_;
  WorkerGate gate_;
  RunOptions options_;
  std::mutex overwriteLock_;  // the two below
  bool closing_ = false;
  std::shared_ptr<std::promise<OverwriteAnswer>> question_;  // the one waiting for its answer
  std::thread worker_;
  std::atomic<bool> done_{false};
  std::atomic<bool> told_{false};  // news posted and not read yet
  int looks_ = 0;
  // Kept by FileEnded: the lines the summary adds (each with the file's place in the queue), the
  // files passed over and their time, and where the first output was written.
  std::mutex endedLock_;
  std::vector<std::pair<uint64_t, FileNote>> ended_;
  int passed_ = 0;
  int64_t passedMs_ = 0;
  std::string firstOutput_;
  bool keepBoth_ = false;  // If Output Exists keeps both: an output may have another name than the mask's
  int files_ = 0;
  int shown_ = 0;
  int doneShown_ = 0;
  int charWidth_ = 7;
  int budget_ = 40;
  int64_t started_ = 0;      // when the run started, on the monotonic clock
  int64_t titleShown_ = -1;  // when a screen reader was last told the title
  int64_t timeShown_ = -1;   // when the time left was last worked out
  int64_t leftShown_ = -1;   // what it came to; -1 while unknown
  bool stopped_ = false;
  bool asking_ = false;
  bool several_ = false;    // a run of several files, or of inputs that could not all be queued
  int problemsShown_ = -1;  // the lines of the list of problems
};

// Runs the queued files under a modal progress window; returns when it has been closed.
void RunProgressWindow(wxWindow* parent, WindowContext& context, const StatusSink& status,
                       std::vector<FileNote> skipped = {});

}  // namespace rastello::gui
