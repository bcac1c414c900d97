#pragma once
// The progress window of a conversion: the batch runner on a worker thread, its progress
// polled every 15 ms, the remaining time, the summary, and stopping on request.
#include <wx/dialog.h>
#include <wx/timer.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run/run_queue.h"
#include "engine/session/run_control.h"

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
  // The failed files with their reasons, shown at the end of a run of several files.
  wxTextCtrl* failureList() const { return failureList_; }

 private:
  void OnTimer(wxTimerEvent&);
  void OnClose(wxCloseEvent& event);
  void ShowProgress();
  void ShowSummary();
  void SetTitleWith(const std::string& head, int index);

  WindowContext& context_;
  StatusSink status_;
  wxStaticText* fileLabel_ = nullptr;
  wxStaticText* timeLabel_ = nullptr;
  wxStaticText* reasonLabel_ = nullptr;
  wxGauge* bar_ = nullptr;
  wxTextCtrl* failureList_ = nullptr;
  std::vector<FileNote> skipped_;
  wxButton* ok_ = nullptr;
  wxTimer timer_;
  WorkerGate gate_;
  RunOptions options_;
  std::thread worker_;
  std::atomic<bool> done_{false};
  int files_ = 0;
  int shown_ = 0;
  int doneShown_ = 0;
  int charWidth_ = 7;
  int budget_ = 40;
  bool stopped_ = false;
  bool asking_ = false;
};

// Runs the queued files under a modal progress window; returns when it has been closed.
void RunProgressWindow(wxWindow* parent, WindowContext& context, const StatusSink& status,
                       std::vector<FileNote> skipped = {});

}  // namespace rastello::gui
