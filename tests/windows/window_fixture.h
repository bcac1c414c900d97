#pragma once
// A main window in the test process, with scripted requesters, its settings in a fresh
// folder, and a stand-in for xdg-open that records what the window asked it to open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/main_window.h"
#include "support/temp_dir.h"
#include "windows/scripted_requesters.h"

class wxButton;

namespace rastello::test {

class WindowTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Reads config.ini from the test's folder (write one first to change the settings), lists
  // the themes of its gfx/ folder (none unless a test makes them) and opens the main window,
  // waiting until it is laid out.
  gui::MainWindow* Open(const std::string& openedFile = "");
  void WriteSettings(const Settings& settings);
  // What the stand-in xdg-open was given, one call a line.
  std::vector<std::string> Opened() const;
  // A small PNG at `name` in the test's folder.
  std::string MakePng(const std::string& name, int width = 16, int height = 12);

  TempDir dir;
  ScriptedRequesters requesters;
  gui::WindowContext context;
  gui::MainWindow* window = nullptr;

 private:
  std::string oldPath_, oldHome_;
};

// Presses a button as a click would.
void Click(wxButton* button);

}  // namespace rastello::test
