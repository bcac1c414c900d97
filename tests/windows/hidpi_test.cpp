// Pictures on screens that draw two pixels for one: each picture comes with its double, the
// built-in ones and a theme's; a theme that has none for a picture has it scaled, never mixed
// with the double of the picture it replaced.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/bmpcbox.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <string>

#include "gui/ids.h"
#include "gui/images.h"
#include "gui/preview_canvas.h"
#include "gui/preview_window.h"
#include "gui/text.h"
#include "gui/theme_pictures.h"
#include "gui/themes.h"
#include "settings/settings.h"
#include "support/images.h"
#include "support/temp_dir.h"
#include "support/zip.h"
#include "windows/ui.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

using gui::Registry;

std::string Png(int size, unsigned char red, unsigned char green, unsigned char blue) {
  wxImage image(size, size);
  image.SetRGB(wxRect(0, 0, size, size), red, green, blue);
  wxMemoryOutputStream out;
  EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
  std::string bytes(out.GetSize(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

// The colour at the middle of the bundle's picture for a size, and that picture's width.
struct Drawn {
  int width = 0;
  unsigned char red = 0, green = 0, blue = 0;
};
Drawn At(const wxBitmapBundle& bundle, int size) {
  const wxImage image = bundle.GetBitmap(wxSize(size, size)).ConvertToImage();
  return {image.GetWidth(), image.GetRed(size / 2, size / 2), image.GetGreen(size / 2, size / 2),
          image.GetBlue(size / 2, size / 2)};
}

TEST(HiDpiPictures, BuiltInPicturesComeWithTheirDoubles) {
  gui::ImageStore store;
  store.LoadBuiltIn(32);
  for (const auto& [registry, key, size] :
       {std::tuple{Registry::Menu, "New", 16}, {Registry::Toolbar, "Help", 32}, {Registry::Buttons, "Convert", 64}}) {
    SCOPED_TRACE(key);
    const wxBitmapBundle bundle = store.Bundle(registry, key);
    EXPECT_EQ(bundle.GetDefaultSize(), wxSize(size, size));
    // The double is a picture of its own, not the picture scaled up.
    const wxImage twice = bundle.GetBitmap(wxSize(2 * size, 2 * size)).ConvertToImage();
    const wxImage scaled = store.Picture(registry, key).ConvertToImage().Scale(2 * size, 2 * size);
    ASSERT_EQ(twice.GetWidth(), 2 * size);
    EXPECT_NE(std::string(reinterpret_cast<const char*>(twice.GetData()), size_t(4 * size * size) * 3),
              std::string(reinterpret_cast<const char*>(scaled.GetData()), size_t(4 * size * size) * 3));
  }
}

TEST(HiDpiPictures, AThemesDoubleIsUsedAndAMissingOneScalesItsPicture) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  TempDir gfx;
  const std::string cfg = "[Theme]\r\nName=T\r\n[Icons]\r\nNew=open\r\nAdd=plus\r\nExit=leave\r\n";
  WriteFile(gfx / "t.zip", MakeZip({{"theme.cfg", cfg},
                                    {"open_16.png", Png(16, 200, 0, 0)},
                                    {"open_16@2x.png", Png(32, 0, 0, 200)},
                                    {"plus_16.png", Png(16, 0, 200, 0)},
                                    {"leave_16.png", Png(16, 90, 90, 90)},
                                    {"leave_16@2x.png", Png(40, 0, 0, 200)}}));  // not twice its picture
  gui::ImageStore store;
  store.LoadBuiltIn(16);
  Settings settings;
  settings.UITheme = "t";
  gui::LoadTheme(store, settings, gfx.path(), gui::ListThemes(gfx.path()), {false, true, false});

  const Drawn open = At(store.Bundle(Registry::Menu, "New"), 32);
  EXPECT_EQ(open.width, 32);
  EXPECT_EQ(open.blue, 200) << "the theme's own double";
  for (const char* key : {"Add", "Exit"}) {
    SCOPED_TRACE(key);
    const Drawn scaled = At(store.Bundle(Registry::Menu, key), 32);
    EXPECT_EQ(scaled.width, 32);
    const Drawn picture = At(store.Bundle(Registry::Menu, key), 16);
    // The theme's picture scaled, not the built-in double it replaced.
    EXPECT_EQ(scaled.red, picture.red);
    EXPECT_EQ(scaled.green, picture.green);
    EXPECT_EQ(scaled.blue, picture.blue);
  }
}

// On a screen that draws two pixels a point (GDK_SCALE=2; the suite runs this once so), 100 % in
// the preview is one picture pixel a screen pixel, not two by two: a picture of one-pixel
// stripes shows as one-pixel stripes on the screen.
using ScaledScreenTest = WindowTest;

TEST_F(ScaledScreenTest, OneHundredPercentInThePreviewIsOnePicturePixelAScreenPixel) {
  const std::string png = dir / "stripes.png";
  SavePng(MakeRgb(400, 300,
                  [](int x, int y) {
                    return (x + y) % 2 ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255};
                  })
              .get(),
          png);
  Open(png);
  if (window->GetContentScaleFactor() < 2) GTEST_SKIP() << "a screen of one pixel a point; run with GDK_SCALE=2";
  window->folderBox()->SetValue(gui::Wx(dir.path()));
  window->RunItem(gui::kItemPreview);
  ASSERT_TRUE(WaitUntil([&] { return window->preview() && window->preview()->IsShown(); }));
  gui::PreviewWindow* preview = window->preview();
  ASSERT_TRUE(WaitUntil([&] { return preview->Settled() && preview->shownBytes() > 0; }, 20000));
  gui::PreviewCanvas* canvas = preview->canvas();
  canvas->SetMode(gui::CompareMode::PngOnly);
  canvas->ActualSize();
  EXPECT_EQ(canvas->zoom(), 1.0);
  canvas->Refresh();
  canvas->Update();
  Flush();
  // What the screen shows of the view, pixel for pixel; on a fresh server the first exposure may
  // not be painted yet when the view reports itself settled, so read it until it shows stripes.
  const wxSize points = canvas->GetClientSize();
  int width = 0, alternating = 0, counted = 0;
  WaitUntil([&] {
    GdkPixbuf* shown = gdk_pixbuf_get_from_window(canvas->GTKGetDrawingWindow(), 0, 0, points.x, points.y);
    if (!shown) return false;
    width = gdk_pixbuf_get_width(shown);
    const int height = gdk_pixbuf_get_height(shown);
    const int stride = gdk_pixbuf_get_rowstride(shown), channels = gdk_pixbuf_get_n_channels(shown);
    const guchar* pixels = gdk_pixbuf_get_pixels(shown);
    auto grey = [&](int x, int y) { return pixels[size_t(y) * size_t(stride) + size_t(x) * size_t(channels)]; };
    // In the middle, each pixel differs from the one beside it and the one below it.
    alternating = counted = 0;
    for (int y = height / 2 - 20; y < height / 2 + 20; ++y)
      for (int x = width / 2 - 20; x < width / 2 + 20; ++x, ++counted)
        alternating += std::abs(grey(x, y) - grey(x + 1, y)) > 128 && std::abs(grey(x, y) - grey(x, y + 1)) > 128;
    g_object_unref(shown);
    return counted > 0 && alternating == counted;
  });
  EXPECT_EQ(width, 2 * points.x);
  EXPECT_EQ(alternating, counted) << "the picture's pixels are drawn larger than the screen's";
}

}  // namespace
}  // namespace rastello::test
