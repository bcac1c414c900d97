#pragma once
// Driving real windows in a test: waiting on a condition while events run, and acting inside
// a modal window's own loop.
#include <functional>
#include <string>
#include <vector>

#include "gui/window_place.h"

class wxDialog;
class wxPoint;
class wxWindow;

namespace rastello::test {

// How long a window may take to get where a test waits for it: the limit only ends a test
// that has already failed, so it is generous, for a machine loaded by the sanitizers' suite.
inline constexpr int kWindowLimitMs = 15000;

// Runs pending events until `condition` holds or `limitMs` passes; false on the time limit.
bool WaitUntil(const std::function<bool()>& condition, int limitMs = kWindowLimitMs);
// Runs the events that are pending now.
void Flush();

// The modal dialog in front, or null.
wxDialog* ModalDialog();

// One step of a modal run: once `ready` holds, `act` runs.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};

// Calls `open`, which shows a modal window and returns when it closes, and takes the steps
// one after the other from inside the modal loop (those left when it has closed, after it).
// When a step is not ready within `limitMs`, every modal window is closed and false is
// returned.
bool RunModal(const std::function<void()>& open, std::vector<Step> steps, int limitMs = kWindowLimitMs);

// A real key press through the X server, to the window that has the focus.
void PressKey(int keyCode, int modifiers = 0);

// Whether the keyboard focus is on the control, or on a part of it (GTK gives a drop-down's
// button the focus, which wxWidgets does not report).
bool HasKeyboardFocus(wxWindow* control);
// The pointer moved through the X server, as a user moves it.
void MovePointer(const wxPoint& screenPosition);
// Whether GTK shows the pointer over the control (or a part of it) as hovering.
bool PointerOver(wxWindow* control);
// What in the window has the keyboard focus, for messages.
std::string KeyboardFocusName(wxWindow* window);

// The frame the window manager draws round a top-level window, on the screen; empty before it
// has one.
gui::ScreenRect OuterFrame(wxWindow* window);
// Whether the window manager stacks `upper`'s frame above `lower`'s.
bool StackedAbove(wxWindow* upper, wxWindow* lower);

}  // namespace rastello::test
