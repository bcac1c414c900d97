// The window tests' own main: a private display with a window manager, wxWidgets started once
// for every test, and an event loop the tests run events on.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>

#include <cstdio>
#include <cstdlib>

#include "windows/display.h"

namespace {

// A failed wxWidgets check fails the test that caused it instead of opening a dialog.
void OnToolkitAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message) {
  ADD_FAILURE_AT(file.utf8_str().data(), line) << "wxWidgets: " << condition.utf8_str().data() << " in "
                                               << function.utf8_str().data() << ": " << message.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Quiet, self-contained toolkit: no settings daemon, no accessibility bus, no session bus.
  ::setenv("GSETTINGS_BACKEND", "memory", 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  rastello::test::TestDisplay display;
  std::string error;
  if (!display.Start(error)) {
    std::fprintf(stderr, "cannot start the test display: %s\n", error.c_str());
    return 1;
  }
  int code = 1;
  {
    int wxArgc = 1;
    char name[] = "gui_tests";
    char* wxArgv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    if (wxEntryStart(wxArgc, wxArgv) && wxTheApp->CallOnInit()) {
      if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
      // The toolkit's own JPEG reader, what the preview's decoding is held against.
      if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);
      wxTheApp->SetExitOnFrameDelete(false);
      wxSetAssertHandler(OnToolkitAssert);
      wxGUIEventLoop loop;
      wxEventLoopActivator active(&loop);
      code = RUN_ALL_TESTS();
      wxTheApp->OnExit();
    }
    wxEntryCleanup();
  }
  display.Stop();
  return code;
}
