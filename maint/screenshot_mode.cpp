/*
 * Opens the main window with default settings and sample contents, waits half a second on a
 * one-shot timer, then captures the window's screen area with its frame, writes a full JPEG and a
 * thumbnail, and destroys the window. The event loop runs until that destroy. A `closed` flag
 * shared by the timer and the destroy handler keeps a window the user closed first from being
 * captured.
 */
#include "maint/screenshot_mode.h"

#include <maker.h>
#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <cmath>

#include "gui/context.h"
#include "gui/links.h"
#include "gui/main_window.h"
#include "gui/text.h"
#include "gui/theme_pictures.h"
#include "gui/themes.h"
#include "gui/window_mode.h"
#include "i18n/strings.h"
#include "platform/files.h"

namespace rastello::maint {

namespace {

// The settle time before capturing, in milliseconds.
constexpr int kDelayMs = 500;
// JPEG quality on wxWidgets' 0 to 100 scale.
constexpr int kQuality = 90;

// The sample a visitor of the web site sees.
constexpr const char* kSampleInput = "/home/user/images/tessaly.";
constexpr const char* kSampleFolder = "/home/user/converted/";

// Encodes into memory first, so the file at `path` is replaced only once the whole picture is
// ready.
bool SaveJpeg(const wxImage& image, const std::string& path) {
  // The parameter is const, and SetOption changes the image, so a copy takes the option.
  wxImage copy = image;
  copy.SetOption(wxIMAGE_OPTION_QUALITY, kQuality);
  wxMemoryOutputStream stream;
  if (!copy.SaveFile(stream, wxBITMAP_TYPE_JPEG)) return false;
  std::vector<char> bytes(stream.GetSize());
  stream.CopyTo(bytes.data(), bytes.size());
  std::string reason;
  return WriteFileAtomically(path, bytes.data(), bytes.size(), reason);
}

// The window as the screen shows it, frame and caption included, with the maker's address.
wxImage Capture(const gui::MainWindow& window) {
  const wxRect outer(window.GetPosition(), window.GetSize());
  wxBitmap picture(outer.width, outer.height, 24);
  wxMemoryDC memory(picture);
  wxScreenDC screen;
  // Copies whatever the screen shows at the window's place, so anything covering the window would
  // be captured too.
  memory.Blit(0, 0, outer.width, outer.height, &screen, outer.x, outer.y);
  memory.SetFont(wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS)));
  memory.SetTextForeground(*wxBLACK);
  memory.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const wxString caption = gui::Wx(maker::kSite);
  // Right-aligned 35 pixels from the right edge and 26 pixels above the bottom.
  memory.DrawText(caption, outer.width - memory.GetTextExtent(caption).x - 35, outer.height - 26);
  // The bitmap is released from the DC before it is converted.
  memory.SelectObject(wxNullBitmap);
  return picture.ConvertToImage();
}

}  // namespace

// For an 800 x 600 capture, ratio is 1.3333 and 180 / 1.3333 rounds to 135.
int ThumbnailHeight(int width, int height) {
  const float ratio = float(width) / float(height);
  return int(std::lround(float(kThumbnailWidth) / ratio));
}

int RunScreenshotMode(const std::string& requested) {
  std::string folder = requested.empty() ? ProgramFolder() : requested;
  if (folder.back() != '/') folder += '/';
  if (!IsFolder(folder)) return 1;
  // Without the JPEG handler, SaveFile in SaveJpeg would fail.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG)) wxImage::AddHandler(new wxJPEGHandler);

  gui::WindowContext context;  // no settings file: the defaults, at the place of the picture
  context.screenshotMode = true;
  const wxRect desktop = wxDisplay(0u).GetClientArea();
  // Defaults are sized for the primary display's work area, then the position is fixed at 400,
  // 400.
  ResetSettings(context.settings(), false, DesktopSize{desktop.width, desktop.height});
  context.settings().X = 400;
  context.settings().Y = 400;
  BuildStringTables("");
  context.images.LoadBuiltIn(gui::ToolbarIconSize(context.settings().UISize));
  context.gfxFolder = gui::DataFolder() + "gfx/";
  context.themes = gui::ListThemes(context.gfxFolder);
  gui::LoadTheme(context, true, true, true);

  gui::MainWindow* window = gui::OpenMainWindow(context, "");
  window->inputField()->ChangeValue(gui::Wx(std::string(kSampleInput) + "png"));
  window->folderBox()->Clear();
  window->folderBox()->Append(gui::Wx(kSampleFolder), context.images.Bundle(gui::Registry::Menu, "FavFolder"));
  window->folderBox()->SetSelection(0);
  window->formatBox()->SetFocus();
  window->folderBox()->SetFocus();
  // Of these calls the last wins, so focus ends on the convert button.
  window->convertButton()->SetFocus();
  window->folderBox()->SelectNone();
  window->Raise();

  // Half a second to settle, or until the window is closed.
  bool closed = false, saved = false;
  wxTimer timer;
  // Writes both files, with `saved` true only when both succeed, then destroys the window so the
  // event loop can end.
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (closed) return;
    {
      const wxImage picture = Capture(*window);
      const int height = ThumbnailHeight(picture.GetWidth(), picture.GetHeight());
      saved = SaveJpeg(picture, folder + "rastello1.jpg") &&
              SaveJpeg(picture.Scale(kThumbnailWidth, height, wxIMAGE_QUALITY_HIGH), folder + "rastello1x.jpg");
    }
    window->Destroy();
  });
  // A window closed before the timer fires stops the timer, so no capture touches a destroyed
  // window; Skip lets other destroy handlers run.
  window->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
    if (event.GetEventObject() == window) {
      closed = true;
      timer.Stop();
    }
    event.Skip();
  });
  timer.StartOnce(kDelayMs);
  wxTheApp->OnRun();
  // 0 only when both pictures were written.
  return saved ? 0 : 1;
}

}  // namespace rastello::maint
