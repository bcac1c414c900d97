// The preview window driven through its controls: how it opens, the size it shows against the
// file Convert writes, its quality and chroma choices, the view's divider, zoom and pan, a
// broken PNG, closing it while it converts, and the JPEG decoded at the sizes the view draws from.
#include <dirent.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dnd.h>
#include <wx/menu.h>
#include <wx/mstream.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <set>
#include <utility>

#include "engine/convert.h"
#include "gui/ids.h"
#include "gui/preview_canvas.h"
#include "gui/preview_logic.h"
#include "gui/preview_window.h"
#include "gui/progress_window.h"
#include "gui/text.h"
#include "support/colour.h"
#include "support/images.h"
#include "windows/ui.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

using gui::CompareMode;
using gui::PreviewWindow;

int ThreadCount() {
  int count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
  }
  return count;
}

bool SamePixels(const wxImage& a, const wxImage& b) {
  return a.GetSize() == b.GetSize() &&
         std::equal(a.GetData(), a.GetData() + size_t(a.GetWidth()) * a.GetHeight() * 3, b.GetData());
}

void Drop(gui::MainWindow* window, const std::vector<std::string>& paths) {
  wxArrayString names;
  for (const std::string& path : paths) names.Add(gui::Wx(path));
  static_cast<wxFileDropTarget*>(window->GetDropTarget())->OnDropFiles(0, 0, names);
}

class PreviewTest : public WindowTest {
 protected:
  // A picture whose JPEG at a low quality differs plainly from it.
  std::string MakePhoto(const std::string& name, int width = 320, int height = 240) {
    std::string path = dir / name;
    SavePng(MakeRgb(width, height,
                    [&](int x, int y) {
                      return Rgba{uint8_t((x * 7 + y * 3) % 256), uint8_t((x * y) % 256),
                                  uint8_t(((x / 8 + y / 8) % 2) * 200 + 20), 255};
                    })
                .get(),
            path);
    return path;
  }
  // Opens the main window on `png` with `settings` and the preview from the menu item.
  PreviewWindow* OpenPreview(const std::string& png, const Settings* settings = nullptr) {
    if (settings) WriteSettings(*settings);
    Open(png);
    window->folderBox()->SetValue(gui::Wx(dir.path()));
    window->RunItem(gui::kItemPreview);
    EXPECT_TRUE(WaitUntil([&] { return window->preview() && window->preview()->IsShown(); }));
    return window->preview();
  }
  // Waits until the preview shows the JPEG of the settings as they are now.
  bool Shown(PreviewWindow* preview) {
    if (WaitUntil([&] { return preview->Settled() && preview->shownBytes() > 0; }, 20000)) return true;
    ADD_FAILURE() << "the preview shows: " << gui::Utf8(preview->sizeLabel()->GetLabel()) << " / "
                  << gui::Utf8(preview->detailsLabel()->GetLabel()) << " / " << preview->canvas()->message();
    return false;
  }
  // Converts with the main window's Convert and returns the file written, which it removes.
  std::string ConvertAndRead(const std::string& output) {
    EXPECT_TRUE(RunModal([&] { window->StartConversion(); },
                         {{[] {
                             auto* progress = dynamic_cast<gui::ProgressWindow*>(ModalDialog());
                             return progress && !progress->WorkerRunning() && progress->okButton()->IsEnabled();
                           },
                           [] { Click(dynamic_cast<gui::ProgressWindow*>(ModalDialog())->okButton()); }}},
                         20000));
    std::string written = ReadFile(output);
    ::remove(output.c_str());
    return written;
  }
  int64_t ConvertAndMeasure(const std::string& output) { return int64_t(ConvertAndRead(output).size()); }
};

TEST_F(PreviewTest, OpensFromTheViewMenuTheToolbarAndF6) {
  const std::string png = MakePhoto("a.png");
  Open(png);
  wxMenuItem* item = window->GetMenuBar()->FindItem(gui::WxId(gui::kItemPreview));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(gui::Utf8(item->GetItemLabelText()), "Preview...");
  EXPECT_NE(gui::Utf8(item->GetItemLabel()).find("\tF6"), std::string::npos);
  EXPECT_EQ(gui::Utf8(window->GetMenuBar()->GetMenuLabelText(1)), "View");
  ASSERT_NE(window->GetToolBar()->FindById(gui::WxId(gui::kItemPreview)), nullptr);

  auto closePreview = [&] {
    window->preview()->Close();
    ASSERT_TRUE(WaitUntil([&] { return window->preview() == nullptr; }));
    Flush();
  };
  struct Way {
    const char* name;
    std::function<void()> open;
  } ways[] = {
      {"menu",
       [&] {
         wxCommandEvent event(wxEVT_MENU, gui::WxId(gui::kItemPreview));
         event.SetEventObject(window);
         window->ProcessWindowEvent(event);
       }},
      {"toolbar",
       [&] {
         wxToolBar* bar = window->GetToolBar();
         wxCommandEvent event(wxEVT_TOOL, gui::WxId(gui::kItemPreview));
         event.SetEventObject(bar);
         bar->ProcessWindowEvent(event);
       }},
      {"F6",
       [&] {
         window->Raise();
         window->inputField()->SetFocus();
         ASSERT_TRUE(WaitUntil([&] { return window->IsActive(); }));
         PressKey(WXK_F6);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    way.open();
    ASSERT_TRUE(WaitUntil([&] { return window->preview() && window->preview()->IsShown(); }));
    EXPECT_EQ(gui::Utf8(window->preview()->GetTitle()), "Preview: a.png");  // the picture named
    EXPECT_TRUE(Shown(window->preview()));
    closePreview();
  }
}

// The size under the view is the size of the file that Convert writes afterwards.
TEST_F(PreviewTest, TheSizeShownIsTheSizeOfTheFileConvertWrites) {
  const std::string png = MakePhoto("photo.png", 400, 300);
  Settings s;
  ResetSettings(s, false);
  PreviewWindow* preview = OpenPreview(png, &s);
  ASSERT_NE(preview, nullptr);
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
  } cases[] = {
      {"defaults", [](Settings&) {}},
      {"quality 35, progressive",
       [](Settings& c) {
         c.JPGQuality = 35;
         c.JPGSaveAs = 3;
       }},
      {"resized to 120 pixels wide",
       [](Settings& c) {
         c.DoImageResize = 1;
         c.ImageWidth = 120;
         c.ImageWidthUnit = 0;
         c.ImageHeight = 90;
         c.ImageHeightUnit = 0;
       }},
      {"a text watermark",
       [](Settings& c) {
         c.DoWatermark = 1;
         c.Text = "Rastello";
         c.Font = "DejaVu Sans";
         c.FontSize = 20;
       }},
      {"at most 25,000 bytes", [](Settings& c) { c.JPGMaxSize = 25000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings& live = context.settings();
    ResetSettings(live, false);
    c.change(live);
    preview->SettingsChanged();
    ASSERT_TRUE(Shown(preview));
    const uint64_t shown = preview->shownBytes();
    EXPECT_NE(gui::Utf8(preview->sizeLabel()->GetLabel()).find(gui::GroupedDigits(shown) + " bytes"), std::string::npos)
        << gui::Utf8(preview->sizeLabel()->GetLabel());
    EXPECT_FALSE(Exists(dir / "photo.jpg"));  // nothing written while previewing
    EXPECT_EQ(ConvertAndMeasure(dir / "photo.jpg"), int64_t(shown));
  }
}

// Beside the size stands the SSIMULACRA 2 score of the JPEG Convert writes, against the
// picture it is made of, with one decimal, for every setting; it follows each change.
TEST_F(PreviewTest, TheScoreOfTheJpegConvertWritesStandsBesideItsSize) {
  const std::string png = MakePhoto("photo.png", 320, 240);
  Settings s;
  ResetSettings(s, false);
  PreviewWindow* preview = OpenPreview(png, &s);
  ASSERT_NE(preview, nullptr);
  const Bitmap source = LoadAny(png);
  struct Case {
    const char* name;
    bool mirrored;
    std::function<void(Settings&)> change;
  } cases[] = {
      {"defaults", false, [](Settings&) {}},
      {"quality 20, 4:2:0", false,
       [](Settings& c) {
         c.JPGQuality = 20;
         c.JPGChroma = 2;
       }},
      {"smallest", false, [](Settings& c) { c.JPGSaveAs = 4; }},
      {"mirrored (the bitmap path)", true, [](Settings& c) { c.DoImageFlipHorizontal = 1; }},
      {"at most 20,000 bytes", false, [](Settings& c) { c.JPGMaxSize = 20000; }},
      {"a look asked for", false, [](Settings& c) { c.JPGTarget = "medium"; }},
  };
  std::set<std::string> texts;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings& live = context.settings();
    ResetSettings(live, false);
    c.change(live);
    preview->SettingsChanged();
    ASSERT_TRUE(Shown(preview));
    const std::string written = ConvertAndRead(dir / "photo.jpg");
    const std::optional<double> expected = JpegScore(written, TopDownSamples(source.get(), 3, c.mirrored), 320, 240, 3);
    ASSERT_TRUE(expected.has_value());
    const std::string shown = gui::Utf8(preview->scoreLabel()->GetLabel());
    EXPECT_EQ(shown, gui::PreviewScoreText(expected));
    EXPECT_EQ(shown.rfind("SSIMULACRA 2: ", 0), 0u) << shown;
    texts.insert(shown);
    // On the size's line, at its right.
    const wxRect size = preview->sizeLabel()->GetRect(), score = preview->scoreLabel()->GetRect();
    EXPECT_GE(score.x, size.x + size.width);
    EXPECT_LT(std::abs((score.y + score.height / 2) - (size.y + size.height / 2)), 3);
    EXPECT_TRUE(preview->scoreLabel()->IsShown());
  }
  EXPECT_GE(texts.size(), 4u);  // the score follows the settings
}

TEST_F(PreviewTest, ItsQualityAndChromaChoicesChangeTheSettings) {
  PreviewWindow* preview = OpenPreview(MakePhoto("a.png"));
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(Shown(preview));
  EXPECT_EQ(preview->qualitySlider()->GetValue(), context.settings().JPGQuality);
  const uint64_t before = preview->shownBytes();

  preview->qualitySlider()->SetValue(20);
  wxCommandEvent slid(wxEVT_SLIDER, preview->qualitySlider()->GetId());
  slid.SetInt(20);
  slid.SetEventObject(preview->qualitySlider());
  preview->qualitySlider()->ProcessWindowEvent(slid);
  EXPECT_EQ(context.settings().JPGQuality, 20);
  EXPECT_EQ(preview->qualitySpin()->GetValue(), 20);
  ASSERT_TRUE(Shown(preview));
  EXPECT_LT(preview->shownBytes(), before);
  EXPECT_NE(gui::Utf8(preview->detailsLabel()->GetLabel()).find("quality 20"), std::string::npos);

  const uint64_t subsampled = preview->shownBytes();
  const int other = context.settings().JPGChroma == 0 ? 3 : 0;  // none or high
  preview->chromaChoice()->SetSelection(other);
  wxCommandEvent chosen(wxEVT_CHOICE, preview->chromaChoice()->GetId());
  chosen.SetInt(other);
  chosen.SetEventObject(preview->chromaChoice());
  preview->chromaChoice()->ProcessWindowEvent(chosen);
  EXPECT_EQ(context.settings().JPGChroma, other);
  ASSERT_TRUE(Shown(preview));
  EXPECT_NE(preview->shownBytes(), subsampled);

  // The preferences' changes reach the preview's controls.
  context.settings().JPGQuality = 77;
  preview->SettingsChanged();
  EXPECT_EQ(preview->qualitySlider()->GetValue(), 77);
  ASSERT_TRUE(Shown(preview));
  EXPECT_NE(gui::Utf8(preview->detailsLabel()->GetLabel()).find("quality 77"), std::string::npos);
}

TEST_F(PreviewTest, TheDividerZoomAndPanChangeWhatIsShown) {
  Settings s;
  ResetSettings(s, false);
  s.JPGQuality = 2;  // far from the PNG
  PreviewWindow* preview = OpenPreview(MakePhoto("a.png", 1200, 900), &s);
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(Shown(preview));
  gui::PreviewCanvas* canvas = preview->canvas();
  preview->Raise();
  ASSERT_TRUE(WaitUntil([&] { return preview->IsActive(); }));

  const wxImage divided = canvas->Drawing();
  canvas->SetMode(CompareMode::PngOnly);
  const wxImage png = canvas->Drawing();
  canvas->SetMode(CompareMode::JpegOnly);
  const wxImage jpeg = canvas->Drawing();
  EXPECT_FALSE(SamePixels(png, jpeg));
  EXPECT_FALSE(SamePixels(divided, png));
  EXPECT_FALSE(SamePixels(divided, jpeg));
  // The left part of the divided view is the PNG's, the right part the JPEG's (the tags aside).
  const wxSize size = divided.GetSize();
  auto same = [](const wxImage& a, const wxImage& b, int x, int y) {
    return a.GetRed(x, y) == b.GetRed(x, y) && a.GetGreen(x, y) == b.GetGreen(x, y) &&
           a.GetBlue(x, y) == b.GetBlue(x, y);
  };
  EXPECT_TRUE(same(divided, png, size.x / 4, size.y * 3 / 4));
  EXPECT_TRUE(same(divided, jpeg, size.x * 3 / 4, size.y * 3 / 4));
  // Space goes on from the JPEG alone to both.
  canvas->SetFocus();
  ASSERT_TRUE(WaitUntil([&] { return canvas->HasFocus(); }));
  PressKey(WXK_SPACE);
  ASSERT_TRUE(WaitUntil([&] { return canvas->mode() == CompareMode::Divided; }));
  EXPECT_TRUE(SamePixels(canvas->Drawing(), divided));

  canvas->SetDivider(0.2);
  EXPECT_FALSE(SamePixels(canvas->Drawing(), divided));
  canvas->SetDivider(0.5);

  canvas->SetMode(CompareMode::JpegOnly);
  const double fit = canvas->zoom();
  EXPECT_LT(fit, 1.0);
  PressKey('+');
  ASSERT_TRUE(WaitUntil([&] { return canvas->zoom() > fit; }));
  const wxImage zoomed = canvas->Drawing();
  EXPECT_FALSE(SamePixels(zoomed, jpeg));
  canvas->ActualSize();
  EXPECT_EQ(canvas->zoom(), 1.0);
  const wxImage actual = canvas->Drawing();
  EXPECT_FALSE(SamePixels(actual, zoomed));
  PressKey(WXK_RIGHT);
  ASSERT_TRUE(WaitUntil([&] { return !SamePixels(canvas->Drawing(), actual); })) << "the arrow key moved nothing";
  canvas->FitView();
  EXPECT_EQ(canvas->zoom(), fit);
  EXPECT_TRUE(SamePixels(canvas->Drawing(), jpeg));
}

TEST_F(PreviewTest, TheJpegDecodedAtEachSizeIsThePictureTheToolkitReads) {
  const wxSize size(1001, 757);  // odd sides
  wxImage source(size);
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x)
      // Smooth, as reduced copies are judged on what a box filter keeps too.
      source.SetRGB(x, y, uint8_t(x * 255 / size.x), uint8_t(y * 255 / size.y), uint8_t(((x / 64 + y / 64) % 2) * 200));
  for (const int quality : {20, 95}) {
    SCOPED_TRACE(quality);
    source.SetOption(wxIMAGE_OPTION_QUALITY, quality);
    wxMemoryOutputStream out;
    ASSERT_TRUE(source.SaveFile(out, wxBITMAP_TYPE_JPEG));
    std::string bytes(out.GetLength(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxImage read;
    ASSERT_TRUE(read.LoadFile(in, wxBITMAP_TYPE_JPEG));
    // The full size exactly as the toolkit has it.
    EXPECT_TRUE(SamePixels(gui::DecodeJpeg(data, bytes.size(), 1, nullptr), read));
    // The reduced sizes are the pyramid's sizes and look like the full one halved.
    wxImage halved = read;
    for (int level = 1; level <= 3; ++level) {
      halved = gui::Halved(halved);
      const wxImage reduced = gui::DecodeJpeg(data, bytes.size(), 1 << level, nullptr);
      ASSERT_EQ(reduced.GetSize(), halved.GetSize()) << level;
      double difference = 0;
      const size_t values = size_t(reduced.GetWidth()) * reduced.GetHeight() * 3;
      for (size_t i = 0; i < values; ++i) difference += std::abs(int(reduced.GetData()[i]) - int(halved.GetData()[i]));
      EXPECT_LT(difference / double(values), 3.0) << level;
    }
  }
  const std::string broken = "\xff\xd8\xff\xe0 not a JPEG";
  EXPECT_FALSE(
      gui::DecodeJpeg(reinterpret_cast<const unsigned char*>(broken.data()), broken.size(), 1, nullptr).IsOk());
  // Told to stop, it gives up.
  wxMemoryOutputStream out;
  ASSERT_TRUE(source.SaveFile(out, wxBITMAP_TYPE_JPEG));
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  EXPECT_FALSE(gui::DecodeJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1, [] {
                 return false;
               }).IsOk());
}

TEST_F(PreviewTest, TheSizeTheViewDrawsFromComesFirstAndTheFullSizeExactlyAfter) {
  gui::PreviewDecoder decode;
  gui::PreviewRequest request;
  ResetSettings(request.settings, false);
  request.settings.JPGQuality = 30;
  request.inputPath = MakePhoto("a.png", 2001, 1501);
  request.outputFolder = dir.path() + "/";
  request.outputFormat = "jpg";
  request.area = {880, 470};
  FileInHand file;
  const auto kept = std::make_shared<const FileResult>(gui::ConvertForPreview(request, file));
  const FileResult& result = *kept;
  ASSERT_TRUE(result.converted()) << result.FailureReason;
  wxMemoryInputStream in(result.jpeg.data, result.jpeg.size);
  wxImage exact;
  ASSERT_TRUE(exact.LoadFile(in, wxBITMAP_TYPE_JPEG));
  const gui::ViewSize size{2001, 1501};
  struct Case {
    gui::PreviewView view;
    int first;  // the size decoded first
  };
  const int levels = gui::LevelCount(size);
  ASSERT_EQ(levels, 3);
  const Case cases[] = {{{true, 1, 0, 0}, 1}, {{false, 1, 1000, 750}, 0}, {{false, 1.0 / 16, 1000, 750}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    request.view = c.view;
    gui::PreviewFinish finish = decode(request, kept, file);
    const auto* pictures = std::any_cast<gui::PreviewPictures>(&finish.pictures);
    ASSERT_NE(pictures, nullptr);
    ASSERT_NE(pictures->png, nullptr);
    const gui::PicturePyramid& first = *pictures->jpeg;
    EXPECT_EQ(first.width, size.width);
    EXPECT_EQ(first.height, size.height);
    ASSERT_EQ(first.levels.size(), size_t(levels));
    ASSERT_NE(first.levels[size_t(c.first)], nullptr);
    EXPECT_EQ(first.levels[size_t(c.first)]->GetWidth(), gui::LevelSize(size, c.first).width);
    if (c.first == 0) {
      EXPECT_TRUE(SamePixels(*first.levels[0], exact));
    }
    for (int level = 0; level < c.first; ++level) EXPECT_EQ(first.levels[size_t(level)], nullptr) << level;
    // The finer step makes every size, the full one exactly as the toolkit reads the JPEG.
    ASSERT_TRUE(finish.finer);
    const std::any more = finish.finer(file);
    const auto* finer = std::any_cast<gui::PreviewPictures>(&more);
    ASSERT_NE(finer, nullptr);
    for (size_t level = 0; level < size_t(levels); ++level) {
      ASSERT_NE(finer->jpeg->levels[level], nullptr) << level;
      EXPECT_EQ(finer->jpeg->levels[level]->GetWidth(), gui::LevelSize(size, int(level)).width) << level;
    }
    EXPECT_TRUE(SamePixels(*finer->jpeg->levels[0], exact));
    // The size the view drew from stays as it was shown.
    EXPECT_EQ(finer->jpeg->levels[size_t(c.first)], first.levels[size_t(c.first)]);
  }
  // Abandoned, the finer step makes nothing.
  request.view = {};
  gui::PreviewFinish finish = decode(request, kept, file);
  file.Abandon();
  ASSERT_TRUE(finish.finer);
  EXPECT_FALSE(finish.finer(file).has_value());
}

// The view at 100 % shows `exact` (the JPEG at its full size) with its origin near the view
// point (x0, y0), found to the pixel: the picture at each point of a grid in the view's middle.
bool ShowsAt100(const wxImage& drawing, const wxImage& exact, double x0, double y0) {
  for (int oy = int(std::floor(y0)) - 1; oy <= int(std::floor(y0)) + 1; ++oy)
    for (int ox = int(std::floor(x0)) - 1; ox <= int(std::floor(x0)) + 1; ++ox) {
      bool all = true;
      int compared = 0;
      for (int y = drawing.GetHeight() / 4; all && y < drawing.GetHeight() * 3 / 4; y += 7)
        for (int x = drawing.GetWidth() / 4; all && x < drawing.GetWidth() * 3 / 4; x += 5) {
          const int px = x - ox, py = y - oy;
          if (px < 0 || py < 0 || px >= exact.GetWidth() || py >= exact.GetHeight()) continue;
          ++compared;
          all = drawing.GetRed(x, y) == exact.GetRed(px, py) && drawing.GetGreen(x, y) == exact.GetGreen(px, py) &&
                drawing.GetBlue(x, y) == exact.GetBlue(px, py);
        }
      if (all && compared > 100) return true;
    }
  return false;
}

// `image` laid on `background` where it has alpha, as a JPEG has it.
wxImage Flattened(const wxImage& image, Colour background) {
  wxImage flat(image.GetWidth(), image.GetHeight(), false);
  const unsigned char back[3] = {background.red, background.green, background.blue};
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x) {
      const unsigned a = image.HasAlpha() ? image.GetAlpha(x, y) : 255;
      const unsigned char rgb[3] = {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
      unsigned char out[3];
      for (int c = 0; c < 3; ++c) out[c] = (unsigned char)((rgb[c] * a + back[c] * (255 - a) + 127) / 255);
      flat.SetRGB(x, y, out[0], out[1], out[2]);
    }
  return flat;
}

wxImage ExactJpeg(const std::string& bytes) {
  return gui::DecodeJpeg(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1, nullptr);
}

// Fitted, the view gets a reduced JPEG first; the full size follows on its own, and 100 % then
// shows the JPEG's own pixels.
TEST_F(PreviewTest, TheFinerCopiesReplaceTheFirstOnesInTheWindow) {
  Settings s;
  ResetSettings(s, false);
  s.JPGQuality = 30;
  PreviewWindow* preview = OpenPreview(MakePhoto("a.png", 2001, 1501), &s);
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(Shown(preview));
  gui::PreviewCanvas* canvas = preview->canvas();
  ASSERT_LT(canvas->zoom(), 0.5);  // so the first copy is a reduced one
  ASSERT_TRUE(WaitUntil([&] {
    const gui::PicturePyramid* jpeg = canvas->jpegPicture();
    return jpeg && std::all_of(jpeg->levels.begin(), jpeg->levels.end(), [](const auto& level) { return level; });
  })) << "the finer copies never came";
  EXPECT_FALSE(canvas->partial());
  canvas->SetMode(CompareMode::JpegOnly);
  canvas->ActualSize();
  const std::string bytes = ConvertAndRead(dir / "a.jpg");
  ASSERT_EQ(bytes.size(), preview->shownBytes());
  const gui::ViewSize picture{2001, 1501};
  const wxSize area = canvas->GetClientSize();
  EXPECT_TRUE(ShowsAt100(canvas->Drawing(), ExactJpeg(bytes), gui::ViewX(canvas->view(), picture, {area.x, area.y}, 0),
                         gui::ViewY(canvas->view(), picture, {area.x, area.y}, 0)));
}

// Pictures the preview cannot hold whole are shown reduced and a part at a time from 100 %: it
// says so, the part is the JPEG Convert writes, Fit and Zoom Out show the whole reduced, and
// moving the view shows the reduced picture at once where the part does not reach, while the
// next part of the same JPEG is made without converting again.
TEST_F(PreviewTest, APictureTooLargeToHoldWholeIsShownReducedAndAPartAtATime) {
  std::atomic<int> conversions{0};
  context.convert = [&](const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options) {
    ++conversions;
    return ConvertFile(plan, job, file, options);
  };
  context.previewBudget = 1 << 20;  // a 2400 x 1800 picture takes 35 MB
  Settings s;
  ResetSettings(s, false);
  s.JPGQuality = 20;
  PreviewWindow* preview = OpenPreview(MakePhoto("a.png", 2400, 1800), &s);
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(Shown(preview));
  gui::PreviewCanvas* canvas = preview->canvas();
  EXPECT_TRUE(canvas->partial());
  const std::string details = gui::Utf8(preview->detailsLabel()->GetLabel());
  EXPECT_NE(details.find("Too large to hold (35 MB): reduced, in parts from 100 %."), std::string::npos) << details;
  // The whole, reduced, once it is made.
  ASSERT_TRUE(WaitUntil([&] { return canvas->jpegPicture() && canvas->jpegPicture()->overview != nullptr; }, 20000));
  EXPECT_LT(canvas->zoom(), 1.0);  // fitted
  canvas->SetMode(CompareMode::JpegOnly);
  const gui::PicturePyramid* shown = canvas->jpegPicture();
  EXPECT_EQ(shown->overview->GetWidth(), 2400 / shown->overviewStep);
  const wxSize area = canvas->GetClientSize();
  const gui::ViewSize picture{2400, 1800}, areaSize{area.x, area.y};
  // Every corner of the fitted view shows the picture, not the background.
  auto pictureAt = [&](const wxImage& drawn, double px, double py) {
    const int x = int(gui::ViewX(canvas->view(), picture, areaSize, px));
    const int y = int(gui::ViewY(canvas->view(), picture, areaSize, py));
    return !(drawn.GetRed(x, y) == 0x60 && drawn.GetGreen(x, y) == 0x60 && drawn.GetBlue(x, y) == 0x60);
  };
  wxImage drawn = canvas->Drawing();
  for (const auto& [px, py] : {std::pair{60.0, 60.0}, {2340.0, 60.0}, {60.0, 1740.0}, {2340.0, 1740.0}})
    EXPECT_TRUE(pictureAt(drawn, px, py)) << px << "," << py;
  const double fit = canvas->zoom();
  canvas->Zoom(-1);
  EXPECT_LT(canvas->zoom(), fit);

  // At 100 %, the part: the file Convert writes, to compare the view with.
  canvas->ActualSize();
  EXPECT_EQ(canvas->zoom(), 1.0);
  ASSERT_TRUE(WaitUntil([&] {
    const gui::PicturePyramid* jpeg = canvas->jpegPicture();
    return preview->Settled() && jpeg && jpeg->part.Contains(gui::ShownPart(canvas->view(), picture, areaSize));
  })) << "no part came for 100 %";
  // Its part, kept by value: the canvas lets the picture go when the next part comes.
  const gui::PixelRect first = canvas->jpegPicture()->part;
  EXPECT_LT(first.width, 2400);
  const std::string bytes = ConvertAndRead(dir / "a.jpg");
  ASSERT_EQ(bytes.size(), preview->shownBytes());
  const wxImage exact = ExactJpeg(bytes);
  ASSERT_TRUE(exact.IsOk());
  const int convertedBefore = conversions;
  EXPECT_TRUE(ShowsAt100(canvas->Drawing(), exact, gui::ViewX(canvas->view(), picture, areaSize, 0),
                         gui::ViewY(canvas->view(), picture, areaSize, 0)));

  // To the far corner: beyond the part, the reduced picture shows at once...
  canvas->PanBy(-5000, -5000);
  drawn = canvas->Drawing();
  EXPECT_FALSE(first.Contains(gui::ShownPart(canvas->view(), picture, areaSize)));
  EXPECT_TRUE(pictureAt(drawn, 2390, 1790));
  // ... and the next part comes, of the same JPEG.
  ASSERT_TRUE(WaitUntil([&] {
    const gui::PicturePyramid* jpeg = canvas->jpegPicture();
    return preview->Settled() && jpeg && jpeg->part != first &&
           jpeg->part.Contains(gui::ShownPart(canvas->view(), picture, areaSize));
  })) << "no part came for the corner";
  EXPECT_EQ(canvas->jpegPicture()->part.x + canvas->jpegPicture()->part.width, 2400);
  EXPECT_TRUE(ShowsAt100(canvas->Drawing(), exact, gui::ViewX(canvas->view(), picture, areaSize, 0),
                         gui::ViewY(canvas->view(), picture, areaSize, 0)));
  // The PNG's side is the PNG's part there.
  canvas->SetMode(CompareMode::PngOnly);
  wxImage png;
  ASSERT_TRUE(png.LoadFile(gui::Wx(dir / "a.png"), wxBITMAP_TYPE_PNG));
  EXPECT_TRUE(ShowsAt100(canvas->Drawing(), png, gui::ViewX(canvas->view(), picture, areaSize, 0),
                         gui::ViewY(canvas->view(), picture, areaSize, 0)));
  EXPECT_EQ(conversions, convertedBefore);
  EXPECT_EQ(preview->shownBytes(), bytes.size());
}

// The overview of a JPEG read reduced is the picture decoded at an eighth, averaged further.
TEST_F(PreviewTest, TheJpegReducedForTheOverviewIsItsEighthAveraged) {
  wxImage source(1000, 600);
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 1000; ++x) source.SetRGB(x, y, uint8_t(x / 4), uint8_t(y / 3), uint8_t((x + y) % 256));
  source.SetOption(wxIMAGE_OPTION_QUALITY, 90);
  wxMemoryOutputStream out;
  ASSERT_TRUE(source.SaveFile(out, wxBITMAP_TYPE_JPEG));
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const wxImage eighth = gui::DecodeJpeg(data, bytes.size(), 8, nullptr);
  EXPECT_TRUE(SamePixels(gui::DecodeJpegReduced(data, bytes.size(), 8, nullptr), eighth));
  const wxImage sixteenth = gui::DecodeJpegReduced(data, bytes.size(), 16, nullptr);
  ASSERT_EQ(sixteenth.GetSize(), wxSize((eighth.GetWidth() + 1) / 2, (eighth.GetHeight() + 1) / 2));
  EXPECT_TRUE(SamePixels(sixteenth, gui::Halved(eighth)));
  EXPECT_FALSE(gui::DecodeJpegReduced(data, bytes.size(), 16, [] { return false; }).IsOk());
}

// Read a part at a time, the JPEG and the PNG are the pixels the whole pictures have there.
TEST_F(PreviewTest, APartOfTheJpegOrOfThePngIsThePixelsOfTheWholeThere) {
  // JPEGs of each layout this program writes, their parts inside, at the edges and tiny.
  const std::string png = MakePhoto("a.png", 1001, 757);
  struct Layout {
    const char* name;
    std::function<void(Settings&)> set;
  } layouts[] = {
      {"4:2:0", [](Settings& s) { s.JPGChroma = 2; }},
      {"4:4:4", [](Settings& s) { s.JPGChroma = 0; }},
      {"4:1:1", [](Settings& s) { s.JPGChroma = 3; }},
      {"progressive", [](Settings& s) { s.JPGChroma = 2, s.JPGSaveAs = 3; }},
      {"grey", [](Settings& s) { s.DoImageGreyscale = 1, s.JPGBPP = 8; }},
  };
  const gui::PixelRect parts[] = {{0, 0, 1001, 757}, {17, 33, 300, 200}, {951, 717, 50, 40}, {500, 0, 1, 1}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.name);
    gui::PreviewRequest request;
    ResetSettings(request.settings, false);
    request.settings.JPGQuality = 40;
    layout.set(request.settings);
    request.inputPath = png;
    request.outputFolder = dir.path() + "/";
    request.outputFormat = "jpg";
    FileInHand file;
    const FileResult result = gui::ConvertForPreview(request, file);
    ASSERT_TRUE(result.converted()) << result.FailureReason;
    const wxImage whole = gui::DecodeJpeg(result.jpeg.data, result.jpeg.size, 1, nullptr);
    for (const gui::PixelRect& part : parts) {
      SCOPED_TRACE(std::to_string(part.x) + "," + std::to_string(part.y));
      const wxImage read = gui::DecodeJpegPart(result.jpeg.data, result.jpeg.size, part, nullptr);
      ASSERT_TRUE(read.IsOk());
      EXPECT_TRUE(SamePixels(read, whole.GetSubImage(wxRect(part.x, part.y, part.width, part.height))));
    }
    EXPECT_FALSE(gui::DecodeJpegPart(result.jpeg.data, result.jpeg.size, {1000, 0, 2, 1}, nullptr).IsOk());
    EXPECT_FALSE(
        gui::DecodeJpegPart(result.jpeg.data, result.jpeg.size, {0, 0, 100, 100}, [] { return false; }).IsOk());
  }

  // PNGs of every kind, interlaced too, laid on two colours; read every pixel and every third.
  const char* kinds[] = {"basn2c08", "basn6a16", "basi6a08", "basi0g04",
                         "basn4a08", "basi3p02", "tbrn2c08", "s07n3p02"};
  const Colour backgrounds[] = {{255, 255, 255}, {0x20, 0x40, 0xC0}};
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string path = std::string(RASTELLO_PNGSUITE) + "/" + kind + ".png";
    wxImage loaded;
    ASSERT_TRUE(loaded.LoadFile(gui::Wx(path), wxBITMAP_TYPE_PNG));
    for (const Colour& background : backgrounds) {
      const wxImage all = Flattened(loaded, background);
      const gui::PixelRect rect{1, 2, all.GetWidth() - 2, all.GetHeight() - 3};
      const wxImage read = gui::DecodePngPart(path, {rect, 1}, background, nullptr);
      ASSERT_TRUE(read.IsOk());
      EXPECT_TRUE(SamePixels(read, all.GetSubImage(wxRect(rect.x, rect.y, rect.width, rect.height))));
      // Each pixel of a step of 3 is the mean of the 3 x 3 (fewer at the far edges) it covers;
      // of an interlaced file, which holds only what it shows, the pixel in their middle.
      const wxImage reduced = gui::DecodePngPart(path, {rect, 3}, background, nullptr);
      ASSERT_EQ(reduced.GetWidth(), (rect.width + 2) / 3);
      ASSERT_EQ(reduced.GetHeight(), (rect.height + 2) / 3);
      const bool interlaced = kind[3] == 'i';
      for (int y = 0; y < reduced.GetHeight(); ++y)
        for (int x = 0; x < reduced.GetWidth(); ++x) {
          const int wide = std::min(3, rect.width - 3 * x), tall = std::min(3, rect.height - 3 * y);
          int sum = 0;
          for (int dy = 0; dy < tall; ++dy)
            for (int dx = 0; dx < wide; ++dx) sum += all.GetGreen(rect.x + 3 * x + dx, rect.y + 3 * y + dy);
          const int expected = interlaced ? all.GetGreen(rect.x + 3 * x + wide / 2, rect.y + 3 * y + tall / 2)
                                          : (sum + wide * tall / 2) / (wide * tall);
          ASSERT_EQ(reduced.GetGreen(x, y), expected) << x << "," << y;
        }
    }
  }
  EXPECT_FALSE(gui::DecodePngPart(dir / "missing.png", {{0, 0, 1, 1}, 1}, {}, nullptr).IsOk());
  WriteFile(dir / "broken.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20));
  EXPECT_FALSE(gui::DecodePngPart(dir / "broken.png", {{0, 0, 1, 1}, 1}, {}, nullptr).IsOk());
  EXPECT_FALSE(gui::DecodePngPart(png, {{1000, 0, 5, 5}, 1}, {}, nullptr).IsOk());
}

// With the colours converted to sRGB, the PNG is shown converted as the JPEG is; kept, as
// stored.
TEST_F(PreviewTest, ThePngIsShownInTheColoursChosen) {
  const std::string icc = test::IccOf(test::kDisplayP3);
  test::Samples8 stored;
  std::vector<std::string> rows;
  for (int y = 0; y < 6; ++y) {
    std::string row;
    for (int x = 0; x < 6; ++x) {
      const uint8_t pixel[3] = {uint8_t(40 * x + 30), uint8_t(200 - 30 * y), uint8_t(20 * (x + y))};
      row.append(reinterpret_cast<const char*>(pixel), 3);
      stored.insert(stored.end(), pixel, pixel + 3);
    }
    rows.push_back(row);
  }
  const std::string path = dir / "p3.png";
  WriteFile(path, PngFile(6, 6, 8, 2, rows, PngChunk("iCCP", std::string("ICC profile\0\0", 13) + Compressed(icc))));
  const test::Samples8 converted = test::LcmsToSrgb(icc, stored);
  const wxImage keep = gui::DecodePngPart(path, {{0, 0, 6, 6}, 1}, {255, 255, 255}, nullptr);
  const wxImage srgb = gui::DecodePngPart(path, {{0, 0, 6, 6}, 1}, {255, 255, 255}, nullptr,
                                          {ColourMode::Srgb, ColourIntent::Automatic});
  ASSERT_TRUE(keep.IsOk());
  ASSERT_TRUE(srgb.IsOk());
  for (size_t i = 0; i < stored.size(); ++i) {
    EXPECT_EQ(keep.GetData()[i], stored[i]) << i;
    EXPECT_NEAR(srgb.GetData()[i], converted[i], 1) << i;
  }
}

TEST_F(PreviewTest, ABrokenPngShowsItsReasonInsteadOfAPicture) {
  WriteFile(dir / "broken.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20));
  PreviewWindow* preview = OpenPreview(dir / "broken.png");
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return preview->Settled() && !preview->canvas()->message().empty(); }, 20000));
  EXPECT_FALSE(preview->canvas()->HasJpeg());
  EXPECT_EQ(preview->shownBytes(), 0u);
  const std::string said = gui::Utf8(preview->sizeLabel()->GetLabel());
  EXPECT_EQ(said.rfind("No preview: ", 0), 0u) << said;
  EXPECT_GT(said.size(), std::string("No preview: ").size());
  EXPECT_EQ(preview->canvas()->message(), said);
  EXPECT_FALSE(preview->scoreLabel()->IsShown());  // no JPEG, no score: the line is the reason's
}

TEST_F(PreviewTest, ClosingItWhileItConvertsLeavesNothingRunning) {
  const std::string png = MakePhoto("a.png");
  std::atomic<bool> entered{false}, abandoned{false};
  // A conversion that goes on until it is abandoned.
  context.convert = [&](const RunPlan&, const FileJob&, FileInHand& file, const ConvertOptions&) {
    entered = true;
    for (int i = 0; i < 2000 && !file.Abandoned(); ++i) ::usleep(5000);
    abandoned = file.Abandoned();
    return std::move(FileResult().Fail(kAbandonedReason));
  };
  Open(png);
  const int threads = ThreadCount();
  window->RunItem(gui::kItemPreview);
  ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
  EXPECT_GT(ThreadCount(), threads);
  window->preview()->Close();
  EXPECT_TRUE(abandoned);  // closed at once, not after the conversion
  ASSERT_TRUE(WaitUntil([&] { return window->preview() == nullptr; }));
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads; }))
      << ThreadCount() << " threads, " << threads << " before";
}

// Fitted, the zoom follows the window's size, and the line that tells it with it.
TEST_F(PreviewTest, TheZoomToldFollowsAFittedViewAsTheWindowIsResized) {
  PreviewWindow* preview = OpenPreview(MakePhoto("a.png", 2000, 1500));
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(Shown(preview));
  gui::PreviewCanvas* canvas = preview->canvas();
  auto told = [&] { return gui::Utf8(preview->zoomLabel()->GetLabel()); };
  auto expected = [&] { return "Zoom: " + std::to_string(int(std::lround(canvas->zoom() * 100))) + " %"; };
  EXPECT_EQ(told(), expected());
  const double before = canvas->zoom();
  preview->SetClientSize(preview->GetClientSize() + wxSize(300, 200));
  ASSERT_TRUE(WaitUntil([&] { return canvas->zoom() > before; })) << "the view did not grow";
  EXPECT_EQ(told(), expected());
}

// A window of its own beside the main window, never over it while the screen has room, and
// never kept above it: the main window, activated, comes to the front with the keyboard.
TEST_F(PreviewTest, ItOpensBesideTheMainWindowAndIsNeverKeptAboveIt) {
  Settings s;
  ResetSettings(s, false);
  s.X = 10;
  s.Y = 30;
  PreviewWindow* preview = OpenPreview(MakePhoto("a.png"), &s);
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(Shown(preview));
  // The window manager places it as it maps it: the place is looked at until it holds.
  gui::ScreenRect main, beside;
  const bool placed = WaitUntil([&] {
    main = OuterFrame(window);
    beside = OuterFrame(preview);
    return main.width > 0 && beside.width > 0 && gui::Overlap(main, beside) == 0 &&
           beside.x >= main.x + main.width;  // to its right, where the screen has room
  });
  EXPECT_TRUE(placed) << "main " << main.x << "," << main.y << " " << main.width << "x" << main.height << ", preview "
                      << beside.x << "," << beside.y << " " << beside.width << "x" << beside.height;
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(preview->GetHandle())), nullptr);
  // Activated, the main window is above the preview and takes the keyboard.
  window->Raise();
  window->inputField()->SetFocus();
  EXPECT_TRUE(WaitUntil([&] { return window->IsActive() && StackedAbove(window, preview); }));
  preview->Raise();
  EXPECT_TRUE(WaitUntil([&] { return preview->IsActive() && StackedAbove(preview, window); }));
  window->Raise();
  EXPECT_TRUE(WaitUntil([&] { return window->IsActive() && StackedAbove(window, preview); }));
}

// The preview names the picture it shows, tells two files of one name apart, and says what
// Convert does that the figure alone would not: skip a JPEG larger than its PNG, or write one
// that differs as its watermark names the time.
TEST_F(PreviewTest, ItNamesThePictureAndSaysWhatConvertDoesBeyondTheFigure) {
  ::mkdir((dir / "day1").c_str(), 0755);
  ::mkdir((dir / "day2").c_str(), 0755);
  // Flat: its PNG is far smaller than any JPEG of it.
  const std::string flat = dir / "day1/a.png";
  SavePng(MakeRgb(400, 300, [](int, int) { return Rgba{200, 30, 30, 255}; }).get(), flat);
  const std::string other = MakePhoto("day2/a.png");
  Settings s;
  ResetSettings(s, false);
  s.IfLarger = 1;  // skip
  WriteSettings(s);
  Open();
  Drop(window, {dir / "day1", dir / "day2"});
  window->folderBox()->SetValue(gui::Wx(dir.path()));
  window->RunItem(gui::kItemPreview);
  ASSERT_TRUE(WaitUntil([&] { return window->preview() && window->preview()->IsShown(); }));
  PreviewWindow* preview = window->preview();
  ASSERT_TRUE(Shown(preview));
  EXPECT_EQ(gui::Utf8(preview->GetTitle()), "Preview: a.png");
  ASSERT_EQ(preview->fileChoice()->GetCount(), 2u);
  EXPECT_EQ(gui::Utf8(preview->fileChoice()->GetString(0)), "a.png — " + dir / "day1");
  EXPECT_EQ(gui::Utf8(preview->fileChoice()->GetString(1)), "a.png — " + dir / "day2");
  std::string size = gui::Utf8(preview->sizeLabel()->GetLabel());
  EXPECT_NE(size.find(". Convert skips this picture: its JPEG is larger than the PNG"), std::string::npos) << size;
  EXPECT_EQ(preview->announced(), size);  // said, wherever the focus is

  // The watermark names the hour: the size said is not the exact one Convert writes.
  context.settings().IfLarger = 0;
  context.settings().DoWatermark = 1;
  context.settings().Text = "%hh%:%ii%";
  context.settings().Font = "DejaVu Sans";
  preview->SettingsChanged();
  ASSERT_TRUE(Shown(preview));
  size = gui::Utf8(preview->sizeLabel()->GetLabel());
  EXPECT_EQ(size.find("skips"), std::string::npos) << size;
  const std::string details = gui::Utf8(preview->detailsLabel()->GetLabel());
  EXPECT_NE(details.find("The watermark names the time or a number: Convert's file differs a little"),
            std::string::npos)
      << details;
}

// The worker tells the window when a JPEG is there; the window does not look in between.
TEST_F(PreviewTest, TheWorkerTellsTheWindowInsteadOfBeingLookedAt) {
  std::atomic<bool> held{false}, release{false};
  context.convert = [&](const RunPlan& plan, const FileJob& job, FileInHand& file, const ConvertOptions& options) {
    if (plan.jpeg.quality == 33) {
      held = true;
      for (int i = 0; i < 4000 && !release && !file.Abandoned(); ++i) ::usleep(5000);
    }
    return ConvertFile(plan, job, file, options);
  };
  PreviewWindow* preview = OpenPreview(MakePhoto("a.png"));
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(Shown(preview));
  context.settings().JPGQuality = 33;
  preview->SettingsChanged();
  ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
  Flush();
  const int before = preview->looks();
  WaitUntil([] { return false; }, 300);  // a while with the JPEG on its way
  EXPECT_EQ(preview->looks(), before);
  release = true;
  ASSERT_TRUE(Shown(preview));
  EXPECT_GT(preview->looks(), before);
  EXPECT_NE(gui::Utf8(preview->detailsLabel()->GetLabel()).find("quality 33"), std::string::npos);
}

TEST_F(PreviewTest, ItsPlaceAndSizeAreKept) {
  const std::string png = MakePhoto("a.png");
  PreviewWindow* preview = OpenPreview(png);
  ASSERT_NE(preview, nullptr);
  preview->SetClientSize(700, 520);
  ASSERT_TRUE(WaitUntil([&] { return preview->GetClientSize() == wxSize(700, 520); }));
  preview->Close();
  ASSERT_TRUE(WaitUntil([&] { return window->preview() == nullptr; }));
  EXPECT_EQ(context.settings().PreviewWidth, 700);
  EXPECT_EQ(context.settings().PreviewHeight, 520);
  window->RunItem(gui::kItemPreview);
  ASSERT_TRUE(WaitUntil([&] { return window->preview() && window->preview()->IsShown(); }));
  EXPECT_TRUE(WaitUntil([&] { return window->preview()->GetClientSize() == wxSize(700, 520); }));
}

}  // namespace
}  // namespace rastello::test
