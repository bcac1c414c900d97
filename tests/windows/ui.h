#pragma once
// Driving real windows in a test: waiting on a condition while events run, and acting inside
// a modal window's own loop.
#include <functional>
#include <string>
#include <vector>

class wxDialog;
class wxWindow;

namespace rastello::test {

// Runs pending events until `condition` holds or `limitMs` passes; false on the time limit.
bool WaitUntil(const std::function<bool()>& condition, int limitMs = 5000);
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
bool RunModal(const std::function<void()>& open, std::vector<Step> steps, int limitMs = 5000);

// A real key press through the X server, to the window that has the focus.
void PressKey(int keyCode, int modifiers = 0);

}  // namespace rastello::test
