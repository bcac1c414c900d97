// The window tests' own main: a private display with a window manager, wxWidgets started once
// for every test, and an event loop the tests run events on.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>

#include <cstdio>
#include <cstdlib>

#include "windows/display.h"
#include "windows/ui.h"

namespace {

// A failed wxWidgets check fails the test that caused it instead of opening a dialog.
void OnToolkitAssert(const wxString& file, int line, const wxString& function, const wxString& condition,
                     const wxString& message) {
  ADD_FAILURE_AT(file.utf8_str().data(), line) << "wxWidgets: " << condition.utf8_str().data() << " in "
                                               << function.utf8_str().data() << ": " << message.utf8_str().data();
}

// wxWidgets learns the size of the window manager's frame from the first window it frames and
// gives it to the windows after it; before that, a window counts its size without the frame.
// The tests run in several processes, any of them first in its own: one framed window here
// gives every test the same start, whatever ran before it.
bool LearnFrameSizes() {
  auto* frame =
      new wxFrame(nullptr, wxID_ANY, "frame sizes", wxDefaultPosition, wxSize(200, 100), wxDEFAULT_FRAME_STYLE);
  frame->Show();
  const bool framed =
      rastello::test::WaitUntil([frame] { return frame->GetSize().y > frame->GetClientSize().y; }, 20000);
  frame->Destroy();
  rastello::test::Flush();
  return framed;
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
      if (LearnFrameSizes())
        code = RUN_ALL_TESTS();
      else
        std::fprintf(stderr, "the window manager did not frame a window on %s in time\n", display.name().c_str());
      wxTheApp->OnExit();
    }
    wxEntryCleanup();
  }
  display.Stop();
  return code;
}
