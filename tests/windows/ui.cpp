/*
 * Drives real GTK windows on X11 from tests by pumping the active wxWidgets event loop until a
 * condition holds, acting inside a modal dialog's own loop, simulating keys and pointer moves, and
 * reading GTK focus and hover state and the window manager's frames and stacking. RunModal starts
 * a StepTimer before calling `open`, so the timer's ticks run steps from within the modal loop.
 * Steps left when `open` returns run afterwards through WaitUntil. On a timeout the timer ends
 * every modal dialog so `open` returns and Finish reports failure. FrameWindow climbs the X tree
 * to the root's child, which both OuterFrame and StackedAbove use.
 */
#include "windows/ui.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

// After wxWidgets, whose names Xlib's macros would change.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <chrono>
#include <cstdio>

namespace rastello::test {

namespace {

using Clock = std::chrono::steady_clock;

// Polls the current step on each tick; the deadline restarts after every step, so `limitMs` bounds
// each step on its own, not the whole run.
class StepTimer : public wxTimer {
 public:
  StepTimer(std::vector<Step> steps, int limitMs) : steps_(std::move(steps)), limitMs_(limitMs) { Restart(); }

  void Notify() override {
    if (next_ >= steps_.size()) return;
    if (steps_[next_].ready()) {
      // The index advances and the deadline restarts before `act` runs. If `act` spins a nested
      // loop in which the timer fires again, that tick moves on to the next step instead of
      // repeating this one.
      Step& step = steps_[next_++];
      Restart();
      step.act();
      return;
    }
    if (Clock::now() > deadline_) {
      timedOut_ = true;
      Stop();
      Said(next_);
      // Unwind every modal loop so that the test can report instead of hanging.
      while (wxDialog* dialog = ModalDialog()) dialog->EndModal(wxID_CANCEL);
    }
  }
  // The steps left once the modal loop has ended, taken outside it.
  bool Finish() {
    Stop();
    // Notify has already logged the stalled step, so no further steps run.
    if (timedOut_) return false;
    // Each remaining step gets a full `limitMs` of its own.
    for (; next_ < steps_.size(); ++next_) {
      if (!WaitUntil(steps_[next_].ready, limitMs_)) {
        Said(next_);
        return false;
      }
      steps_[next_].act();
    }
    return true;
  }

 private:
  void Restart() { deadline_ = Clock::now() + std::chrono::milliseconds(limitMs_); }
  // Which step a failed run stopped at, for the test's log.
  void Said(size_t step) const {
    // Steps are logged 1-based: a stall at `next_` 0 of 3 steps prints "step 1 of 3".
    std::fprintf(stderr, "A modal run's step %zu of %zu was not ready within %d ms\n", step + 1, steps_.size(),
                 limitMs_);
  }

  std::vector<Step> steps_;
  size_t next_ = 0;
  int limitMs_;
  Clock::time_point deadline_;
  bool timedOut_ = false;
};

}  // namespace

void Flush() {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  // Before any loop is running there is nothing to dispatch.
  if (!loop) return;
  while (loop->Pending()) loop->Dispatch();
  // Native events go first, then wx's queued events, then idle handlers, since handlers in each
  // stage may queue work for the later ones.
  wxTheApp->ProcessPendingEvents();
  loop->ProcessIdle();
}

bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  // The condition is checked before the clock, so one that already holds returns true even with a
  // `limitMs` of 0.
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    // Waits at most 10 ms for an event, so polling does not spin the CPU.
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
    // Keeps the last modal dialog in the list, not the first.
    if (dialog && dialog->IsModal()) found = dialog;
  }
  return found;
}

bool RunModal(const std::function<void()>& open, std::vector<Step> steps, int limitMs) {
  StepTimer timer(std::move(steps), limitMs);
  // The timer must run before `open`, because `open` blocks in the modal loop until the dialog
  // closes.
  timer.Start(10);
  open();
  return timer.Finish();
}

bool HasKeyboardFocus(wxWindow* control) {
  GtkWidget* widget = control ? control->GetHandle() : nullptr;
  GtkWidget* top = widget ? gtk_widget_get_toplevel(widget) : nullptr;
  GtkWidget* focus = top && GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
  // The focus may be a descendant of the control, such as a drop-down's inner button.
  // `gtk_widget_has_focus` also requires the top-level window to hold the input focus.
  return focus && (focus == widget || gtk_widget_is_ancestor(focus, widget)) && gtk_widget_has_focus(focus);
}

namespace {

bool Hovered(GtkWidget* widget) {
  // PRELIGHT is GTK's hover state.
  if (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_PRELIGHT) return true;
  bool found = false;
  // `forall` also visits internal children. The OR keeps `found` true once set and skips any
  // further recursion.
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

namespace {

// The window the window manager put `window`'s top level in: its frame, a child of the root.
::Window FrameWindow(wxWindow* window, Display*& display) {
  GtkWidget* widget = window ? window->GetHandle() : nullptr;
  GdkWindow* own = widget ? gtk_widget_get_window(gtk_widget_get_toplevel(widget)) : nullptr;
  // An unrealized or non-X11 window has no frame, and 0 is returned.
  if (!own || !GDK_IS_X11_WINDOW(own)) return 0;
  display = GDK_WINDOW_XDISPLAY(own);
  ::Window at = GDK_WINDOW_XID(own);
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, at, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    // The ancestor whose parent is the root is the window manager's frame, or the window itself if
    // it was never reparented.
    if (parent == root || parent == 0) return at;
    at = parent;
  }
}

}  // namespace

gui::ScreenRect OuterFrame(wxWindow* window) {
  Display* display = nullptr;
  const ::Window frame = FrameWindow(window, display);
  XWindowAttributes attributes;
  if (!frame || !XGetWindowAttributes(display, frame, &attributes)) return {};
  // The X width and height exclude the border, which appears on both sides: width 800 with border
  // 1 gives 802.
  return {attributes.x, attributes.y, attributes.width + 2 * attributes.border_width,
          attributes.height + 2 * attributes.border_width};
}

bool StackedAbove(wxWindow* upper, wxWindow* lower) {
  Display* display = nullptr;
  const ::Window a = FrameWindow(upper, display), b = FrameWindow(lower, display);
  if (!a || !b) return false;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  // Bottom first.
  int atA = -1, atB = -1;
  for (unsigned i = 0; i < count; ++i) {
    if (children[i] == a) atA = int(i);
    if (children[i] == b) atB = int(i);
  }
  if (children) XFree(children);
  // A higher index means higher in the stack; for example, `a` at 5 and `b` at 2 gives true.
  return atA >= 0 && atB >= 0 && atA > atB;
}

}  // namespace rastello::test
