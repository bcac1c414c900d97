/*
 * Sets up each main-window test in its own temporary folder, then opens the window and restores
 * the environment afterwards. SetUp points the window context at the scripted requesters, a
 * config.ini and a gfx/ folder inside that folder. It also puts a script named xdg-open first on
 * PATH, which appends each call's arguments to opened.txt, where Opened reads them back. TearDown
 * cancels any open dialogs, destroys the window and only then restores PATH and HOME.
 */
#include "windows/window_fixture.h"

#include <sys/stat.h>
#include <wx/button.h>
#include <wx/dialog.h>

#include <cstdlib>
#include <sstream>

#include "engine/session/formats.h"
#include "gui/window_mode.h"
#include "settings/settings_file.h"
#include "support/images.h"
#include "windows/ui.h"

namespace rastello::test {

void WindowTest::SetUp() {
  context.requesters = &requesters;
  context.settingsPath = dir / "config.ini";
  // Themes only where a test puts them, whatever is installed.
  context.gfxFolder = dir / "gfx/";
  ::mkdir((dir / "bin").c_str(), 0755);
  // The script joins all its arguments with spaces, so each call becomes exactly one line of
  // opened.txt.
  WriteFile(dir / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" + dir / "opened.txt" + "\"\n");
  ::chmod((dir / "bin/xdg-open").c_str(), 0755);
  const char* path = std::getenv("PATH");
  // An unset variable is saved as an empty string, so TearDown sets it to empty rather than
  // unsetting it.
  oldPath_ = path ? path : "";
  const char* home = std::getenv("HOME");
  oldHome_ = home ? home : "";
  ::setenv("PATH", (dir / "bin:" + oldPath_).c_str(), 1);
}

void WindowTest::TearDown() {
  while (wxDialog* dialog = ModalDialog()) dialog->EndModal(wxID_CANCEL);
  if (window) window->Destroy();
  Flush();
  ::setenv("PATH", oldPath_.c_str(), 1);
  ::setenv("HOME", oldHome_.c_str(), 1);  // tests may give the window a home of their own
}

gui::MainWindow* WindowTest::Open(const std::string& openedFile) {
  gui::LoadWindowMode(context);
  window = gui::OpenMainWindow(context, openedFile);
  // A failed wait is recorded but does not stop the test, and the window is returned anyway.
  EXPECT_TRUE(WaitUntil([&] { return window->Ready(); })) << "the main window was not laid out in time";
  return window;
}

void WindowTest::WriteSettings(const Settings& settings) {
  ASSERT_TRUE(WriteSettingsFile(settings, {AllowedInputFormats(), AllowedOutputFormats()}, dir / "config.ini"));
}

std::vector<std::string> WindowTest::Opened() const {
  std::vector<std::string> lines;
  // With no call made, the file was never written and the result is empty.
  if (!Exists(dir / "opened.txt")) return lines;
  std::istringstream in(ReadFile(dir / "opened.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string WindowTest::MakePng(const std::string& name, int width, int height) {
  std::string path = dir / name;
  SavePng(MakeRgb(width, height, [&](int x, int y) { return Gradient(x, y, width, height); }).get(), path);
  return path;
}

void Click(wxButton* button) {
  // The event is processed on the spot, in the calling thread, with the button as its source.
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

}  // namespace rastello::test
