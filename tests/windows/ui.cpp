#include "windows/ui.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>

namespace rastello::test {

namespace {

using Clock = std::chrono::steady_clock;

class StepTimer : public wxTimer {
 public:
  StepTimer(std::vector<Step> steps, int limitMs) : steps_(std::move(steps)), limitMs_(limitMs) { Restart(); }

  void Notify() override {
    if (next_ >= steps_.size()) return;
    if (steps_[next_].ready()) {
      Step& step = steps_[next_++];
      Restart();
      step.act();
      return;
    }
    if (Clock::now() > deadline_) {
      timedOut_ = true;
      Stop();
      // Unwind every modal loop so that the test can report instead of hanging.
      while (wxDialog* dialog = ModalDialog()) dialog->EndModal(wxID_CANCEL);
    }
  }
  // The steps left once the modal loop has ended, taken outside it.
  bool Finish() {
    Stop();
    if (timedOut_) return false;
    for (; next_ < steps_.size(); ++next_) {
      if (!WaitUntil(steps_[next_].ready, limitMs_)) return false;
      steps_[next_].act();
    }
    return true;
  }

 private:
  void Restart() { deadline_ = Clock::now() + std::chrono::milliseconds(limitMs_); }

  std::vector<Step> steps_;
  size_t next_ = 0;
  int limitMs_;
  Clock::time_point deadline_;
  bool timedOut_ = false;
};

}  // namespace

void Flush() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (!loop) return;
  while (loop->Pending()) loop->Dispatch();
  wxTheApp->ProcessPendingEvents();
  loop->ProcessIdle();
}

bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    if (loop) loop->DispatchTimeout(10);
    wxTheApp->ProcessPendingEvents();
    if (loop) loop->ProcessIdle();
  }
  return true;
}

wxDialog* ModalDialog() {
  wxDialog* found = nullptr;
  for (wxWindow* window : wxTopLevelWindows) {
    // wxDynamicCast casts down before it checks, which the sanitizers rightly refuse.
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsModal()) found = dialog;
  }
  return found;
}

bool RunModal(const std::function<void()>& open, std::vector<Step> steps, int limitMs) {
  StepTimer timer(std::move(steps), limitMs);
  timer.Start(10);
  open();
  return timer.Finish();
}

bool HasKeyboardFocus(wxWindow* control) {
  GtkWidget* widget = control ? control->GetHandle() : nullptr;
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  GtkWidget* focus = top && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget)) && gtk_widget_has_focus(focus);
}

namespace {

bool Hovered(GtkWidget* widget) {
  if (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_PRELIGHT) return true;
  bool found = false;
  if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* part, gpointer data) { *static_cast<bool*>(data) = *static_cast<bool*>(data) || Hovered(part); },
        &found);
  return found;
}

}  // namespace

void MovePointer(const wxPoint& screenPosition) {
  wxUIActionSimulator simulator;
  simulator.MouseMove(screenPosition);
}

bool PointerOver(wxWindow* control) { return control && Hovered(control->GetHandle()); }

std::string KeyboardFocusName(wxWindow* window) {
  GtkWidget* top = window ? gtk_widget_get_toplevel(window->GetHandle()) : nullptr;
  GtkWidget* focus = top && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  return focus ? G_OBJECT_TYPE_NAME(focus) : "nothing";
}

void PressKey(int keyCode, int modifiers) {
  wxUIActionSimulator simulator;
  simulator.Char(keyCode, modifiers);
}

}  // namespace rastello::test
