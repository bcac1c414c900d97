#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "engine/convert.h"
#include "engine/jpeg/encode_bands.h"
#include "engine/png/header.h"
#include "engine/png/layout.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/formats.h"
#include "engine/session/watermark_font.h"
#include "engine/stream/convert.h"
#include "engine/stream/plan.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

// The row-by-row path must write the very bytes the bitmap path writes.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = test::DefaultSettings();
    options = ConvertOptions();
  }
  // The plan of the settings as they are, with the test's watermark font.
  RunPlan Plan() const {
    RunPlan plan = test::PlanFor(settings, dir.path());
    plan.watermarkFont = font;
    return plan;
  }

  // Converts `input` both ways under `flags`; returns what streaming did.
  StreamOutcome Compare(const std::string& input, void (*flags)(Settings&)) {
    flags(settings);
    const RunPlan plan = Plan();
    FileJob job;
    job.InputPath = input;
    FileInHand file;
    options.allowStreaming = true;
    options.zlibInflate = zlib;
    FileResult streamed;
    const StreamOutcome outcome = StreamConvert(plan, job, file, options, streamed);
    if (outcome != StreamOutcome::Converted) return outcome;
    last = std::move(streamed);

    // The reference: the bitmap path with FreeImage's own loader.
    ConvertOptions bitmapWay = options;
    bitmapWay.allowStreaming = false;
    bitmapWay.allowDirectRows = false;
    const FileResult bitmap = test::ConvertOne(plan, input, bitmapWay);
    EXPECT_TRUE(bitmap.converted()) << bitmap.FailureReason;
    EXPECT_EQ(bitmap.facts.SourceBpp, last.facts.SourceBpp);
    EXPECT_EQ(bitmap.facts.TargetBpp, last.facts.TargetBpp);
    EXPECT_EQ(bitmap.facts.ImageWidth, last.facts.ImageWidth);
    const std::string a(last.jpeg.view()), b(bitmap.jpeg.view());
    test::WriteFile(dir / "streamed.jpg", a);  // for a closer look
    EXPECT_FALSE(a.empty());
    size_t diff = 0;
    while (diff < a.size() && diff < b.size() && a[diff] == b[diff]) ++diff;
    EXPECT_TRUE(a == b) << "sizes " << a.size() << " and " << b.size() << ", first difference at " << diff;
    return outcome;
  }

  // Photo-like pictures of odd sizes (partial JPEG blocks and chroma pairs) in `dir`: RGB at
  // 300 x 150 dpi, and RGBA at 300 dpi with alpha running through every value.
  static constexpr int kWidth = 301, kHeight = 157;
  std::string DensePhoto() {
    auto rgb = test::MakeRgb(kWidth, kHeight, [](int x, int y) { return test::Gradient(x, y, kWidth, kHeight); });
    FreeImage_SetDotsPerMeterX(rgb.get(), 11811);
    FreeImage_SetDotsPerMeterY(rgb.get(), 5906);
    test::SavePng(rgb.get(), dir / "dense.png");
    return dir / "dense.png";
  }
  std::string AlphaPhoto() {
    auto rgba = test::MakeRgba(kWidth, kHeight, [](int x, int y) {
      test::Rgba c = test::Gradient(x, y, kWidth, kHeight);
      c.a = uint8_t((x * 7 + y * 3) % 256);
      return c;
    });
    FreeImage_SetDotsPerMeterX(rgba.get(), 11811);
    FreeImage_SetDotsPerMeterY(rgba.get(), 11811);
    test::SavePng(rgba.get(), dir / "alpha.png");
    return dir / "alpha.png";
  }

  test::TempDir dir;
  Settings settings;
  ConvertOptions options;
  const Font* font = nullptr;  // for a text watermark
  FileResult last;             // what the last streamed conversion made
  bool zlib = false;           // the rows inflated with zlib rather than the build's fastest way
};

// The tests that read every kind of file, with either inflate the build has.
class StreamBothWaysTest : public StreamTest, public ::testing::WithParamInterface<bool> {
 protected:
  StreamBothWaysTest() { zlib = GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(Inflate, StreamBothWaysTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "Zlib" : "Fast"; });

void Defaults(Settings&) {}
void Medium420Progressive(Settings& s) {
  s.JPGQuality = 80;
  s.JPGChroma = 2;
  s.JPGSaveAs = 3;
}
void High411Optimized(Settings& s) {
  s.JPGQuality = 60;
  s.JPGChroma = 3;
  s.JPGSaveAs = 2;
}
void Low422Simple(Settings& s) {
  s.JPGQuality = 100;
  s.JPGChroma = 1;
  s.JPGSaveAs = 1;
}
// The colours converted to sRGB: the gamma files of every kind, and cHRM's primaries.
void SrgbColours(Settings& s) { s.Colour = 1; }

TEST_P(StreamBothWaysTest, EverySuiteFileThatStreamsComesOutByteForByte) {
  std::set<std::string> streamed;
  for (const std::string& name : test::ListFolder(RASTELLO_PNGSUITE)) {
    if (!name.ends_with(".png") || name[0] == 'x') continue;
    for (auto flags : {Defaults, Medium420Progressive, High411Optimized, Low422Simple, SrgbColours}) {
      SCOPED_TRACE(name);
      SetUp();
      const StreamOutcome o = Compare(std::string(RASTELLO_PNGSUITE) + "/" + name, flags);
      if (o == StreamOutcome::Converted) streamed.insert(name);
    }
  }
  // Every kind streams: grey and palettes of every depth, grey with alpha, RGB and RGBA in 8
  // and 16 bits, transparent colours and palettes, interlacing, gamma, density,
  // chromaticities, significant bits, text, every filter type and zlib level.
  std::vector<std::string> kept;
  for (const std::string& name : test::ListFolder(RASTELLO_PNGSUITE))
    if (name.ends_with(".png") && name[0] != 'x' && !streamed.count(name)) kept.push_back(name);
  EXPECT_EQ(kept, std::vector<std::string>{});
}

TEST_F(StreamTest, GeneratedPicturesWithDensityAndAlpha) {
  for (const std::string& file : {DensePhoto(), AlphaPhoto()}) {
    for (auto flags : {Defaults, Medium420Progressive}) {
      SCOPED_TRACE(file);
      SetUp();
      EXPECT_EQ(Compare(file, flags), StreamOutcome::Converted);
    }
  }
}

// A PNG of any kind written with libpng: `sample(x, y, c)` gives sample c of pixel (x, y) (an
// index for palettes), packed to the bit depth; a palette, a tRNS chunk (alphas for palettes,
// else the transparent sample for every channel), a gamma when above 0, and Adam7 if asked.
struct PngKind {
  int depth, colourType;
  bool interlaced = false;
  std::vector<png_color> palette = {};
  std::vector<png_byte> alphas = {};
  int transparent = -1;
  double gamma = 0;
};
void WritePngKind(const std::string& path, int w, int h, const PngKind& k, int (*sample)(int x, int y, int c)) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), k.depth, k.colourType,
               k.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!k.palette.empty()) png_set_PLTE(png, info, k.palette.data(), int(k.palette.size()));
  png_color_16 colour{0, png_uint_16(k.transparent), png_uint_16(k.transparent), png_uint_16(k.transparent),
                      png_uint_16(k.transparent)};
  if (!k.alphas.empty()) png_set_tRNS(png, info, k.alphas.data(), int(k.alphas.size()), nullptr);
  if (k.transparent >= 0) png_set_tRNS(png, info, nullptr, 0, &colour);
  if (k.gamma > 0) png_set_gAMA(png, info, k.gamma);
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<std::vector<png_byte>> rows(size_t(h), std::vector<png_byte>(rowBytes, 0));
  std::vector<png_bytep> pointers;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const int i = x * channels + c;
        int v = sample(x, y, c) & ((1 << k.depth) - 1);
        if (!k.palette.empty()) v %= int(k.palette.size());
        if (k.depth == 16) {
          rows[size_t(y)][size_t(2 * i)] = png_byte(v >> 8);
          rows[size_t(y)][size_t(2 * i + 1)] = png_byte(v);
        } else {
          const int perByte = 8 / k.depth, shift = 8 - k.depth * (i % perByte + 1);
          rows[size_t(y)][size_t(i / perByte)] |= png_byte(v << shift);
        }
      }
    pointers.push_back(rows[size_t(y)].data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

std::vector<png_color> Greys(std::initializer_list<int> levels) {
  std::vector<png_color> palette;
  for (int v : levels) palette.push_back({png_byte(v), png_byte(v), png_byte(v)});
  return palette;
}
std::vector<png_color> Ramp(int entries, bool down) {
  std::vector<png_color> palette;
  for (int i = 0; i < entries; ++i) {
    const int v = down ? entries - 1 - i : i;
    palette.push_back({png_byte(v), png_byte(v), png_byte(v)});
  }
  return palette;
}

int Pattern(int x, int y, int c) { return (x * 37 + y * 91 + c * 53) ^ (x * y); }
int FirstThree(int x, int y, int) { return (x + 2 * y + 1) % 3; }  // indices 0..2, 1 first
int GreysOnly(int x, int y, int) { return 2 + (x + y) % 2 * 2; }   // indices 2 and 4

struct KindCase {
  const char* what;
  PngKind kind;
  int (*sample)(int, int, int);
  bool grey;     // the JPEG is grey
  bool resized;  // a resize streams too
};

// Every PNG kind, with the palettes and transparency that decide how the bitmap path saves
// it (grey or colour JPEG).
std::vector<KindCase> KindCases() {
  const std::vector<png_color> colours = {{200, 30, 40}, {10, 220, 90}, {128, 128, 128}, {0, 0, 255}, {255, 255, 255}};
  const std::vector<png_color> four(colours.begin(), colours.begin() + 4);
  return {
      {"palette: a ramp of 256 greys up", {8, 3, false, Ramp(256, false)}, Pattern, true, true},
      {"palette: a ramp of 256 greys down", {8, 3, false, Ramp(256, true)}, Pattern, true, true},
      {"palette: 16 greys, no ramp",
       {8, 3, false, Greys({0, 17, 34, 51, 68, 85, 102, 119, 136, 153, 170, 187, 204, 221, 238, 255})},
       Pattern,
       false,
       true},
      {"palette: black and white, 1 bit", {1, 3, false, Greys({0, 255})}, Pattern, true, false},
      {"palette: white and black, 1 bit", {1, 3, false, Greys({255, 0})}, Pattern, true, false},
      {"palette: two greys, 1 bit", {1, 3, false, Greys({50, 200})}, Pattern, false, false},
      {"palette: a ramp of 16 up, 4 bits", {4, 3, false, Ramp(16, false)}, Pattern, true, true},
      {"palette: a ramp of 16 down, 4 bits", {4, 3, false, Ramp(16, true)}, Pattern, true, true},
      // Palettes that FreeImage's loose test for a grey ramp takes for one running down.
      {"palette: white twice, 1 bit", {1, 3, false, Greys({255, 255})}, Pattern, true, false},
      {"palette: black twice, 1 bit", {1, 3, false, Greys({0, 0})}, Pattern, true, false},
      {"palette: white, then a ramp up",
       {8, 3, false,
        [] {
          std::vector<png_color> p = Ramp(256, false);
          p[0] = {255, 255, 255};
          return p;
        }()},
       Pattern,
       true,
       true},
      {"palette: colours, 2 bits", {2, 3, false, four}, Pattern, false, false},
      {"palette: colours with gamma", {8, 3, false, colours, {}, -1, 1.0}, FirstThree, false, false},
      {"palette, alphas: colours used", {8, 3, false, colours, {0, 128, 255, 77}}, FirstThree, false, false},
      {"palette, alphas: only greys used", {8, 3, false, colours, {0, 128, 255, 77}}, GreysOnly, true, false},
      {"palette, alphas: a clear colour is white", {2, 3, false, four, {0, 0, 128}}, FirstThree, true, false},
      {"palette, alphas, 4 bits and gamma", {4, 3, false, colours, {200, 100}, -1, 1.0}, FirstThree, false, false},
      {"grey, 2 bits", {2, 0}, Pattern, true, false},
      {"grey, 4 bits", {4, 0}, Pattern, false, false},
      {"grey, 4 bits with gamma", {4, 0, false, {}, {}, -1, 1.0}, Pattern, true, false},
      {"grey, 1 bit, transparent 1", {1, 0, false, {}, {}, 1}, Pattern, true, false},
      {"grey, 4 bits, transparent 5, gamma", {4, 0, false, {}, {}, 5, 1.0}, Pattern, true, false},
      {"grey, 8 bits, transparent 37", {8, 0, false, {}, {}, 37}, Pattern, true, false},
      {"grey, 16 bits, transparent", {16, 0, false, {}, {}, 0x2535}, Pattern, false, true},
      {"RGB, transparent, gamma", {8, 2, false, {}, {}, 37, 0.7}, Pattern, false, true},
      {"RGB, 16 bits, transparent", {16, 2, false, {}, {}, 0x2535}, Pattern, false, true},
  };
}

// Straight and interlaced, at sizes that leave Adam7 passes empty.
TEST_P(StreamBothWaysTest, EveryKindStreamsAsTheBitmapPathSavesIt) {
  const std::vector<KindCase> cases = KindCases();
  for (const bool interlaced : {false, true})
    for (const KindCase& c : cases)
      for (const auto& [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{37, 21}}) {
        SCOPED_TRACE(std::string(c.what) + (interlaced ? ", interlaced " : ", ") + std::to_string(w) + "x" +
                     std::to_string(h));
        PngKind kind = c.kind;
        kind.interlaced = interlaced;
        WritePngKind(dir / "kind.png", w, h, kind, c.sample);
        SetUp();
        ASSERT_EQ(Compare(dir / "kind.png", Defaults), StreamOutcome::Converted);
        test::Bitmap jpeg = test::LoadAny(dir / "streamed.jpg");
        ASSERT_TRUE(jpeg);
        EXPECT_EQ(FreeImage_GetBPP(jpeg.get()), c.grey ? 8u : 24u);
      }
}

// Pictures of many blocks of rows, which the two threads hand on and unfilter in turn: noisy
// enough that the image data is long, of the kinds whose rows are widest and narrowest.
TEST_P(StreamBothWaysTest, LargePicturesComeOutByteForByte) {
  int (*noisy)(int, int, int) = [](int x, int y, int c) {
    return int((unsigned(x * 7 + y * 13 + c * 29)) ^ ((unsigned(x * y) * 2654435761u) >> 24));
  };
  const KindCase cases[] = {
      {"RGB", {8, 2}, noisy, false, true},
      {"RGBA, interlaced", {8, 6, true}, noisy, false, true},
      {"16-bit RGBA", {16, 6}, noisy, false, true},
      {"1-bit palette", {1, 3, false, Greys({20, 240})}, noisy, false, false},
      {"grey with a transparent level", {8, 0, false, {}, {}, 37}, noisy, true, false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.what);
    WritePngKind(dir / "large.png", 1201, 331, c.kind, c.sample);
    SetUp();
    EXPECT_EQ(Compare(dir / "large.png", Defaults), StreamOutcome::Converted);
  }
}

// A picture large enough that its JPEG is encoded in bands on several threads: a colour
// palette, whose rows inflate to less than the JPEG's samples, so the encoder takes the
// cores the inflating thread leaves.
TEST_F(StreamTest, PicturesEncodedInBandsComeOutByteForByte) {
  std::vector<png_color> colours(256);
  for (int i = 0; i < 256; ++i) colours[size_t(i)] = {png_byte(i), png_byte(i * 7), png_byte(255 - i)};
  WritePngKind(dir / "bands.png", 2001, 1100, {8, 3, false, colours}, Pattern);
  PngLayout layout;  // as the program will see it: bands on the three cores it is given
  layout.width = 2001;
  layout.height = 1100;
  layout.bitDepth = 8;
  layout.colourType = 3;
  const int threads = EncoderThreads(3, layout, StreamShape{}, false);
  JpegJob job;
  job.width = layout.width;
  job.height = layout.height;
  ASSERT_TRUE(BandsPay(job, threads));
  for (auto flags : {Defaults, Low422Simple}) {
    SetUp();
    options.encodeCores = 3;
    EXPECT_EQ(Compare(dir / "bands.png", flags), StreamOutcome::Converted);
  }
}

// A 16-bit PNG whose low bytes matter (rounding instead of taking the high byte would show)
// with a gamma that libpng must apply to the 16-bit samples.
void WriteDeepPng(const std::string& path, int colourType, double gamma) {
  const int w = 97, h = 61;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 16, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (gamma > 0) png_set_gAMA(png, info, gamma);
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  std::vector<unsigned char> row(size_t(w) * channels * 2);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < channels; ++c) {
        const unsigned v = (x * 677u + y * 1319u + c * 20011u) % 65536u;
        const size_t at = 2 * size_t(x * channels + c);
        row[at] = static_cast<unsigned char>(v >> 8);
        row[at + 1] = static_cast<unsigned char>(v);
      }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

struct DeepCase {
  const char* name;
  int colourType;
  double gamma;
};
const DeepCase kDeepCases[] = {
    {"rgb.png", PNG_COLOR_TYPE_RGB, 0},
    {"rgb-gamma.png", PNG_COLOR_TYPE_RGB, 1.0},
    {"rgba-gamma.png", PNG_COLOR_TYPE_RGB_ALPHA, 0.8},
    {"grey-gamma.png", PNG_COLOR_TYPE_GRAY, 1.0},
    {"grey-alpha.png", PNG_COLOR_TYPE_GRAY_ALPHA, 0.45455},
};

TEST_P(StreamBothWaysTest, DeepPicturesWithAndWithoutGamma) {
  for (const DeepCase& c : kDeepCases) {
    SCOPED_TRACE(c.name);
    WriteDeepPng(dir / c.name, c.colourType, c.gamma);
    for (auto flags : {Defaults, Low422Simple}) {
      SetUp();
      EXPECT_EQ(Compare(dir / c.name, flags), StreamOutcome::Converted);
    }
  }
}

std::string logoPath;  // the picture watermark of the case below

TEST_F(StreamTest, FramesAndWatermarksGoOverTheRowsAsOverTheBitmap) {
  const std::string photo = DensePhoto(), alpha = AlphaPhoto();
  logoPath = dir / "logo.png";
  test::SavePng(test::MakeRgba(40, 24,
                               [](int x, int y) {
                                 return test::Rgba{200, uint8_t(x * 6), 40, uint8_t(y * 10)};
                               })
                    .get(),
                logoPath);
  FontRequest request;
  request.family = "DejaVu Sans";
  request.sizePoints = 14;
  FontHandle font = LoadFont(request);
  ASSERT_TRUE(font);
  this->font = font.get();

  struct Case {
    const char* what;
    std::string input;
    void (*flags)(Settings&);
    StreamOutcome expected;
  };
  const std::string suite = RASTELLO_PNGSUITE;
  const Case cases[] = {
      {"text naming the size, bottom right", photo,
       [](Settings& s) {
         s.DoWatermark = 1;
         s.Text = "(c) %width% x %height%";
         s.TextAntialiasing = 1;
       },
       StreamOutcome::Converted},
      {"raster text turned 30 degrees, centred, with a back box", photo,
       [](Settings& s) {
         s.DoWatermark = 1;
         s.Text = "Tessaly%eol%second line";
         s.TextRotation = 30;
         s.TextPosition = 4;
         s.BackOpacity = 128;
       },
       StreamOutcome::Converted},
      {"text on a picture with alpha", alpha,
       [](Settings& s) {
         s.DoWatermark = 1;
         s.Text = "over white";
         s.TextPosition = 0;
       },
       StreamOutcome::Converted},
      {"text on 16-bit RGB", suite + "/basn2c16.png",
       [](Settings& s) {
         s.DoWatermark = 1;
         s.Text = "16";
         s.TextPosition = 4;
       },
       StreamOutcome::Converted},
      {"picture at the top right, half opaque", photo,
       [](Settings& s) {
         s.DoWatermark = 2;
         s.Image = logoPath;
         s.ImagePosition = 2;
         s.ImageOpacity = 128;
       },
       StreamOutcome::Converted},
      {"a frame of four colours at half opacity", photo,
       [](Settings& s) {
         s.DoFrame = 1;
         s.SolidLeft = 7;
         s.SolidRight = 30;
         s.SolidTop = 12;
         s.SolidBottom = 3;
         s.SolidLeftColor = "ff0000";
         s.SolidRightColor = "00ff00";
         s.SolidTopColor = "0000ff";
         s.SolidBottomColor = "ffff00";
         s.SolidOpacity = 128;
       },
       StreamOutcome::Converted},
      {"a frame wider than the picture, on alpha", alpha,
       [](Settings& s) {
         s.DoFrame = 1;
         s.SolidLeft = s.SolidRight = 200;
         s.SolidTop = 20;
       },
       StreamOutcome::Converted},
      {"a frame with text inside it", photo,
       [](Settings& s) {
         s.DoFrame = 1;
         s.SolidLeft = s.SolidRight = s.SolidTop = s.SolidBottom = 20;
         s.DoWatermark = 1;
         s.Text = "inside";
         s.TextBoundary = 1;
       },
       StreamOutcome::Converted},
      {"offsets that leave no room: nothing drawn", photo,
       [](Settings& s) {
         s.DoWatermark = 1;
         s.Text = "gone";
         s.TextXOffset = 5000;
       },
       StreamOutcome::Converted},
      {"a negative offset puts it partly outside: refused, nothing drawn", photo,
       [](Settings& s) {
         s.DoWatermark = 1;
         s.Text = "outside";
         s.TextPosition = 0;
         s.TextXOffset = -20;
       },
       StreamOutcome::Converted},
      {"text naming the size of a halved picture", photo,
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageWidth = s.ImageHeight = 50;
         s.ImageWidthUnit = s.ImageHeightUnit = 1;
         s.DoWatermark = 1;
         s.Text = "%width% x %height%";
         s.TextPosition = 8;
       },
       StreamOutcome::Converted},
      {"a frame and a picture at the bottom right of a grown picture with alpha", alpha,
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageWidth = 480;
         s.ImageHeight = 250;
         s.ImageResizeAlgorithm = 4;
         s.DoFrame = 1;
         s.SolidLeft = s.SolidRight = s.SolidTop = s.SolidBottom = 9;
         s.SolidOpacity = 200;
         s.DoWatermark = 2;
         s.Image = logoPath;
         s.ImagePosition = 8;
         s.ImageBoundary = 1;
       },
       StreamOutcome::Converted},
      {"grey picture: the bitmap path decides its depth", suite + "/basn0g08.png",
       [](Settings& s) {
         s.DoWatermark = 1;
         s.Text = "grey";
       },
       StreamOutcome::NotStreamed},
      {"a picture that cannot be read: the bitmap path reports it", photo,
       [](Settings& s) {
         s.DoWatermark = 2;
         s.Image = "/nonexistent/logo.png";
       },
       StreamOutcome::NotStreamed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    EXPECT_EQ(Compare(c.input, c.flags), c.expected);
  }
  this->font = nullptr;
}

TEST_F(StreamTest, WhatTheRowsCannotCarryTakesTheBitmapPath) {
  test::SavePng(test::MakeRgb(40, 3, [](int x, int y) { return test::Gradient(x, y, 40, 3); }).get(), dir / "flat.png");

  struct Case {
    std::string input;
    void (*flags)(Settings&);
  };
  const std::string suite = RASTELLO_PNGSUITE;
  const Case cases[] = {
      {suite + "/xcsn0g01.png", Defaults},  // damaged
      {suite + "/basn2c08.png", [](Settings& s) { s.DoImageFlipVertical = 1; }},
      {suite + "/basn2c08.png", [](Settings& s) { s.JPGBPP = 8; }},
      {suite + "/basn2c08.png",
       [](Settings& s) {
         s.DoWatermark = 2;
         s.Image = "x.png";
       }},
      // 1-bit grey, resampled by arithmetic of FreeImage's own
      {suite + "/basn0g01.png",
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageWidth = s.ImageHeight = 20;
       }},
      // sizes the bitmap path refuses with its own message: none, and beyond the limits
      {dir / "flat.png",
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageWidth = s.ImageHeight = 4;  // 40 x 3 to 4 x 0
         s.KeepAspectRatio = 1;
       }},
      {suite + "/basn2c08.png",
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageWidth = s.ImageHeight = 70000;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    SetUp();
    EXPECT_EQ(Compare(c.input, c.flags), StreamOutcome::NotStreamed);
  }
  // A resize that leaves the size alone does not stop streaming, and one that changes it
  // streams too.
  for (int percent : {100, 50}) {
    SCOPED_TRACE(percent);
    SetUp();
    settings.ImageWidth = settings.ImageHeight = percent;
    EXPECT_EQ(Compare(suite + "/basn2c08.png",
                      [](Settings& s) {
                        s.DoImageResize = 1;
                        s.ImageWidthUnit = s.ImageHeightUnit = 1;
                      }),
              StreamOutcome::Converted);
    EXPECT_EQ(last.facts.ImageWidth, 32 * percent / 100);
  }
}

// The markers a JPEG's text makes: the comment and XMP segments, in order.
std::vector<std::string> TextMarkers(const std::string& jpeg) {
  std::vector<std::string> markers;
  for (size_t at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF;) {
    const uint8_t marker = uint8_t(jpeg[at + 1]);
    if (marker == 0xDA) break;  // the pixels
    const size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
    const std::string data = jpeg.substr(at + 4, length - 2);
    if (marker == 0xFE) markers.push_back("COM " + data);
    if (marker == 0xE1 && data.rfind("http://ns.adobe.com/xap/1.0/", 0) == 0)
      markers.push_back("XMP " + data.substr(29));
    at += 2 + length;
  }
  return markers;
}

std::string TextChunk(const std::string& keyword, const std::string& text) {
  return test::PngChunk("tEXt", keyword + '\0' + text);
}
std::string CompressedText(const std::string& keyword, const std::string& text) {
  return test::PngChunk("zTXt", keyword + std::string("\0\0", 2) + test::Compressed(text));
}
std::string InternationalText(const std::string& keyword, const std::string& text, bool compressed) {
  return test::PngChunk("iTXt", keyword + '\0' + char(compressed) + '\0' + "en" + '\0' + "Kommentar" + '\0' +
                                    (compressed ? test::Compressed(text) : text));
}

// Comments and XMP packets go into the streamed JPEG as the bitmap path's writer puts them,
// whatever the kind of picture, before the pixels or after them; a text chunk out of the
// ordinary leaves the file to the bitmap path.
TEST_F(StreamTest, TextStreamsAsTheBitmapPathWritesIt) {
  const std::string longComment(70000, 'c'), xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  std::string longXmp = xmp;
  while (longXmp.size() < 140000) longXmp += " padding ";
  struct Carried {
    const char* what;
    std::string before, after;
    std::vector<std::string> markers;  // what the JPEG carries
  };
  const Carried texts[] = {
      {"a comment", TextChunk("Comment", "made by hand"), "", {"COM made by hand"}},
      {"an XMP packet after the pixels", "", InternationalText("XML:com.adobe.xmp", xmp, false), {"XMP " + xmp}},
      {"both, compressed",
       CompressedText("Comment", "squeezed"),
       InternationalText("XML:com.adobe.xmp", xmp, true),
       {"COM squeezed", "XMP " + xmp}},
      {"the last comment wins",
       TextChunk("Comment", "one") + InternationalText("Comment", "zwei", true),
       TextChunk("Comment", "three"),
       {"COM three"}},
      {"an empty last comment leaves none", TextChunk("Comment", "one"), TextChunk("Comment", ""), {}},
      {"a comment up to its first NUL", TextChunk("Comment", std::string("caf\xe9\0hidden", 11)), "", {"COM caf\xe9"}},
      {"a comment over one marker",
       TextChunk("Comment", longComment),
       "",
       {"COM " + longComment.substr(0, 65533), "COM " + longComment.substr(65533)}},
      {"an XMP packet over two markers",
       InternationalText("XML:com.adobe.xmp", longXmp, true),
       "",
       {"XMP " + longXmp.substr(0, 65504), "XMP " + longXmp.substr(65504, 65504), "XMP " + longXmp.substr(131008)}},
  };
  // Rows of `bytes` bytes each.
  auto rgbRows = [](int bytes, int h) {
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
      std::string row;
      for (int x = 0; x < bytes; ++x) row += char((x * 29 + y * 71) & 0xFF);
      rows.push_back(row);
    }
    return rows;
  };
  std::string palette;
  for (int i = 0; i < 256; ++i) palette += {char(i), char(255 - i), char(i / 3)};
  struct Kind {
    const char* what;
    int depth, colourType;
    int rowBytes;
    std::string chunks;
  };
  const Kind kinds[] = {
      {"RGB", 8, 2, 23 * 3, ""},
      {"RGBA", 8, 6, 23 * 4, ""},
      {"palette", 8, 3, 23, test::PngChunk("PLTE", palette)},
      {"palette with alphas", 8, 3, 23,
       test::PngChunk("PLTE", palette) + test::PngChunk("tRNS", std::string(40, '\x80'))},
      {"grey", 8, 0, 23, ""},
      {"1-bit grey", 1, 0, 3, ""},
      {"16-bit grey", 16, 0, 23 * 2, ""},
      {"16-bit RGB with gamma", 16, 2, 23 * 6, test::PngChunk("gAMA", test::Big32(100000))},
  };
  struct Setting {
    const char* what;
    void (*flags)(Settings&);
    bool markers, resizes;
  };
  const Setting settings[] = {
      {"defaults", Defaults, true, false},
      {"progressive", Medium420Progressive, true, false},
      {"simple, which writes no markers", Low422Simple, false, false},
      {"halved",
       [](Settings& st) {
         st.DoImageResize = 1;
         st.ImageWidth = st.ImageHeight = 50;
         st.ImageWidthUnit = st.ImageHeightUnit = 1;
       },
       true, true},
  };
  for (const Kind& kind : kinds)
    for (const Carried& text : texts)
      for (const Setting& setting : settings) {
        // The bitmap path resizes palettes of colours and 1-bit pictures.
        if (setting.resizes && (kind.colourType == 3 || kind.depth == 1)) continue;
        SCOPED_TRACE(std::string(kind.what) + ", " + text.what + ", " + setting.what);
        test::WriteFile(dir / "text.png", test::PngFile(23, 11, kind.depth, kind.colourType, rgbRows(kind.rowBytes, 11),
                                                        kind.chunks + text.before, text.after));
        SetUp();
        ASSERT_EQ(Compare(dir / "text.png", setting.flags), StreamOutcome::Converted);
        EXPECT_EQ(TextMarkers(test::ReadFile(dir / "streamed.jpg")),
                  setting.markers ? text.markers : std::vector<std::string>{});
      }

  // Text chunks out of the ordinary are left out, the same way on both paths, and said (a
  // wrong CRC stops libpng's reading of the head: that file takes the bitmap path).
  struct Odd {
    const char* what;
    std::string chunk;
  };
  const Odd odd[] = {
      {"no keyword", TextChunk("", "nameless")},
      {"a keyword of 80 bytes", TextChunk(std::string(80, 'k'), "long")},
      {"a keyword without its end", test::PngChunk("tEXt", "Comment")},
      {"an unknown compression", test::PngChunk("zTXt", std::string("Comment\0\x01", 9) + test::Compressed("x"))},
      {"compressed text cut short",
       test::PngChunk("zTXt", std::string("Comment\0\0", 9) + test::Compressed("cut").substr(0, 5))},
      {"an unknown compression flag", test::PngChunk("iTXt", std::string("Comment\0\x02\0\0\0text", 16))},
  };
  for (const Odd& o : odd) {
    SCOPED_TRACE(o.what);
    test::WriteFile(dir / "odd.png", test::PngFile(23, 11, 8, 2, rgbRows(23 * 3, 11), o.chunk));
    SetUp();
    EXPECT_EQ(Compare(dir / "odd.png", Defaults), StreamOutcome::Converted);
    EXPECT_TRUE(TextMarkers(test::ReadFile(dir / "streamed.jpg")).empty());
    ASSERT_EQ(last.notes.size(), 1u);
    EXPECT_NE(last.notes[0].find(" dropped: "), std::string::npos) << last.notes[0];
  }
}

// Resizes of every shape: each pass alone, both shrinking, both growing, one of each (the
// passes then run in either order), down to a pixel, by pixels, percentages and a kept aspect
// ratio, with every filter.
struct Resize {
  const char* what;
  int width, height, widthUnit, heightUnit, filter;
  bool keepAspect;
};
const Resize kResizes[] = {
    {"halved, Lanczos", 50, 50, 1, 1, 5, false},
    {"grown both ways, bilinear", 523, 389, 0, 0, 1, false},
    {"narrower and taller, bicubic", 97, 400, 0, 0, 3, false},
    {"wider and lower, Catmull-Rom", 700, 60, 0, 0, 4, false},
    {"across only, box", 150, 100, 0, 1, 0, false},
    {"down only, B-spline", 100, 333, 1, 0, 2, false},
    {"100 wide or 120 high, aspect kept, Lanczos", 100, 120, 0, 0, 5, true},
    {"one pixel, box", 1, 1, 0, 0, 0, false},
    {"3 x 2, bicubic", 3, 2, 0, 0, 3, false},
    {"137 percent across, 61 down, bilinear", 137, 61, 1, 1, 1, false},
};

const Resize* currentResize;  // the resize WithResize sets
void WithResize(Settings& s) {
  s.DoImageResize = 1;
  s.ImageWidth = currentResize->width;
  s.ImageHeight = currentResize->height;
  s.ImageWidthUnit = currentResize->widthUnit;
  s.ImageHeightUnit = currentResize->heightUnit;
  s.ImageResizeAlgorithm = currentResize->filter;
  s.KeepAspectRatio = currentResize->keepAspect;
}
void WithResizeSrgb(Settings& s) {
  WithResize(s);
  SrgbColours(s);
}
void WithResizeMedium(Settings& s) {
  WithResize(s);
  Medium420Progressive(s);
}

TEST_F(StreamTest, ResizedRowsComeOutAsTheResizedBitmap) {
  // Besides the photos, pictures thinner than any filter's taps.
  const std::string rows = dir / "rows.png", columns = dir / "columns.png";
  test::SavePng(test::MakeRgb(211, 2, [](int x, int y) { return test::Gradient(x, y, 211, 2); }).get(), rows);
  test::SavePng(test::MakeRgba(2, 97,
                               [](int x, int y) {
                                 test::Rgba c = test::Gradient(x, y, 2, 97);
                                 c.a = uint8_t(y * 255 / 96 - x);
                                 return c;
                               })
                    .get(),
                columns);
  for (const std::string& file : {DensePhoto(), AlphaPhoto(), rows, columns})
    for (const Resize& resize : kResizes) {
      SCOPED_TRACE(file + ", " + resize.what);
      currentResize = &resize;
      SetUp();
      EXPECT_EQ(Compare(file, file == rows ? WithResizeMedium : WithResize), StreamOutcome::Converted);
    }
}

// 16-bit samples are resampled before they are narrowed, after the gamma.
TEST_F(StreamTest, DeepPicturesAreResizedBeforeTheyAreNarrowed) {
  for (const DeepCase& c : kDeepCases) {
    WriteDeepPng(dir / c.name, c.colourType, c.gamma);
    for (const Resize& resize : kResizes) {
      SCOPED_TRACE(std::string(c.name) + ", " + resize.what);
      currentResize = &resize;
      SetUp();
      EXPECT_EQ(Compare(dir / c.name, WithResize), StreamOutcome::Converted);
    }
  }
}

TEST_F(StreamTest, ResizedSuiteFilesComeOutByteForByte) {
  std::set<std::string> streamed;
  const Resize* shapes[] = {&kResizes[0], &kResizes[1], &kResizes[3]};
  for (const std::string& name : test::ListFolder(RASTELLO_PNGSUITE)) {
    if (!name.ends_with(".png") || name[0] == 'x') continue;
    for (const Resize* resize : shapes) {
      SCOPED_TRACE(name + ", " + resize->what);
      currentResize = resize;
      SetUp();
      if (Compare(std::string(RASTELLO_PNGSUITE) + "/" + name, WithResize) == StreamOutcome::Converted)
        streamed.insert(name);
    }
    // Colours converted before the resize, at 16 bits where the file has them.
    SCOPED_TRACE(name + ", to sRGB");
    currentResize = shapes[0];
    SetUp();
    Compare(std::string(RASTELLO_PNGSUITE) + "/" + name, WithResizeSrgb);
  }
  // RGB and RGBA, grey with alpha and grey of 8 and 16 bits, interlaced or with a
  // transparent colour, with gamma and EXIF data.
  for (const char* name : {"basn2c08.png", "basn6a08.png", "basn4a08.png", "basn0g08.png", "basn2c16.png",
                           "basn6a16.png", "basn4a16.png", "basn0g16.png", "g25n0g16.png", "g03n2c08.png",
                           "exif2c08.png", "basi2c08.png", "basi6a16.png", "tbrn2c08.png", "tbbn2c16.png"})
    EXPECT_TRUE(streamed.count(name)) << name;
  // 1-bit grey is resampled by FreeImage's own arithmetic; a resized palette of colours is
  // saved grey there when no pixel comes out with colour, which only the whole result shows;
  // the bitmap path takes both.
  for (const char* name : {"basn0g01.png", "basn3p08.png", "basn3p04.png"}) EXPECT_FALSE(streamed.count(name)) << name;
}

// Every kind resized: whatever streams comes out as the resized bitmap, to the byte (and the
// bitmap path survives them all: FreeImage's resize crashed on 4-bit grey ramps).
TEST_F(StreamTest, EveryKindResizedComesOutAsTheResizedBitmap) {
  for (const bool interlaced : {false, true})
    for (const KindCase& c : KindCases())
      for (const Resize* resize : {&kResizes[0], &kResizes[1]}) {
        SCOPED_TRACE(std::string(c.what) + (interlaced ? ", interlaced, " : ", ") + resize->what);
        PngKind kind = c.kind;
        kind.interlaced = interlaced;
        WritePngKind(dir / "kind.png", 37, 21, kind, c.sample);
        currentResize = resize;
        SetUp();
        EXPECT_EQ(Compare(dir / "kind.png", WithResize),
                  c.resized ? StreamOutcome::Converted : StreamOutcome::NotStreamed);
      }
}

// The bitmap path reads plain RGB and RGBA files with the row reader; the bitmaps it makes
// must be FreeImage's, whatever the edits do with them.
TEST_F(StreamTest, TheBitmapPathReadsPlainFilesAsFreeImageDoes) {
  const std::string suite = RASTELLO_PNGSUITE;
  const std::string files[] = {DensePhoto(), AlphaPhoto(), suite + "/f04n2c08.png", suite + "/z09n2c08.png",
                               suite + "/g04n2c08.png"};
  struct Edit {
    const char* what;
    void (*flags)(Settings&);
  };
  const Edit edits[] = {
      {"flipped", [](Settings& s) { s.DoImageFlipVertical = 1; }},
      {"halved with Lanczos",
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageWidth = s.ImageHeight = 50;
         s.ImageWidthUnit = s.ImageHeightUnit = 1;
         s.ImageResizeAlgorithm = 5;
       }},
      {"turned 90 degrees",
       [](Settings& s) {
         s.DoImageRotation = 1;
         s.ImageRotation = 90;
       }},
      {"grey JPEG", [](Settings& s) { s.JPGBPP = 8; }},
  };
  auto convert = [&](const std::string& input, void (*flags)(Settings&), bool direct) {
    SetUp();
    flags(settings);
    options.allowStreaming = false;
    options.allowDirectRows = direct;
    const FileResult result = test::ConvertOne(Plan(), input, options);
    EXPECT_TRUE(result.converted()) << result.FailureReason;
    return std::string(result.jpeg.view());
  };
  for (const std::string& file : files)
    for (const Edit& edit : edits) {
      SCOPED_TRACE(file + ", " + edit.what);
      const std::string direct = convert(file, edit.flags, true);
      EXPECT_FALSE(direct.empty());
      EXPECT_TRUE(direct == convert(file, edit.flags, false));
    }
}

// Image data that runs on past the rows comes out as the rows alone would, whichever way the
// file is read; a short run that does not end fails every way, as libpng fails it.
TEST_F(StreamTest, DataRunningOnPastTheRowsIsLeftAloneEveryWay) {
  struct Way {
    const char* what;
    bool streaming, direct, zlib;
  };
  const Way ways[] = {{"streamed", true, true, false},
                      {"streamed, inflated with zlib", true, true, true},
                      {"bitmap", false, true, false},
                      {"FreeImage", false, false, false}};
  std::string reason;
  auto convert = [&](const std::string& png, const Way& way) {
    SetUp();
    test::WriteFile(dir / "in.png", png);
    options.allowStreaming = way.streaming;
    options.allowDirectRows = way.direct;
    options.zlibInflate = way.zlib;
    const FileResult result = test::ConvertOne(Plan(), dir / "in.png", options);
    reason = result.FailureReason;
    return result.converted() ? std::string(result.jpeg.view()) : std::string();
  };
  for (int colourType : {2, 3}) {
    SCOPED_TRACE(colourType == 2 ? "RGB" : "palette");
    const std::string sound = convert(test::PngRunningOn(colourType, 61, 37, 0, true), ways[0]);
    ASSERT_FALSE(sound.empty());
    for (const Way& way : ways) {
      SCOPED_TRACE(way.what);
      EXPECT_TRUE(convert(test::PngRunningOn(colourType, 61, 37, 3, true), way) == sound);
      EXPECT_TRUE(convert(test::PngRunningOn(colourType, 61, 37, 3, false), way) == sound);
      EXPECT_EQ(convert(test::PngRunningOn(colourType, 61, 37, 0, false), way), "");
      EXPECT_NE(reason.find("Not enough image data"), std::string::npos) << reason;
    }
  }
}

// Image data whose zlib header states a window smaller than the distances it uses: libpng's
// zlib refuses what reaches past the window from one call to the next, so the stream takes
// only what makes no more bytes than the window holds, with either inflate.
TEST_P(StreamBothWaysTest, AStreamReachingPastItsStatedWindowIsTheBitmapPathsToJudge) {
  // Rows of 999 grey samples that repeat every third row: the data refers 3000 bytes back.
  auto grey = [](int width, int height) {
    std::string rows;
    for (int y = 0; y < height; ++y) {
      rows += '\0';
      for (int x = 0; x < width; ++x) rows += char((x * 37 + (y % 3) * 101) ^ (x >> 3));
    }
    return rows;
  };
  // Deflated with fixed codes (which ISA-L takes at any distance), its header then stating a
  // window of 256 bytes.
  auto png = [](int width, int height, const std::string& rows) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_FIXED);
    std::string data(deflateBound(&z, uLong(rows.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(rows.data()));
    z.avail_in = uInt(rows.size());
    z.next_out = reinterpret_cast<Bytef*>(data.data());
    z.avail_out = uInt(data.size());
    deflate(&z, Z_FINISH);
    data.resize(data.size() - z.avail_out);
    deflateEnd(&z);
    data[0] = 0x08;
    data[1] = 0;
    while ((0x08 * 256 + uint8_t(data[1])) % 31 != 0) ++data[1];
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           test::PngChunk(
               "IHDR", test::Big32(uint32_t(width)) + test::Big32(uint32_t(height)) + std::string("\x08\0\0\0\0", 5)) +
           test::PngChunk("IDAT", data) + test::PngChunk("IEND", "");
  };
  test::WriteFile(dir / "far.png", png(999, 30, grey(999, 30)));
  EXPECT_EQ(Compare(dir / "far.png", Defaults), StreamOutcome::NotStreamed);
  // libpng refuses it, as the row readers alone would not have.
  options.allowStreaming = false;
  const FileResult refused = test::ConvertOne(Plan(), dir / "far.png", options);
  EXPECT_FALSE(refused.converted());
  EXPECT_NE(refused.FailureReason.find("too far back"), std::string::npos) << refused.FailureReason;
  // Small enough for its window, it streams.
  test::WriteFile(dir / "near.png", png(15, 12, grey(15, 12)));
  SetUp();
  EXPECT_EQ(Compare(dir / "near.png", Defaults), StreamOutcome::Converted);
}

// Damaged image data, early (a wrong CRC) or late in a long picture (the data ending before
// the rows, its CRCs right, when the stream has written much of its JPEG): the bitmap path
// gives its reason, and nothing is left behind.
TEST_F(StreamTest, ADamagedPixelStreamFailsLikeTheBitmapPath) {
  auto rgb = test::MakeRgb(64, 64, [](int x, int y) { return test::Gradient(x, y, 64, 64); });
  test::SavePng(rgb.get(), dir / "whole.png");
  std::string early = test::ReadFile(dir / "whole.png");
  // Flip a byte in the middle of the compressed pixels.
  size_t idat = early.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  early[idat + 40] ^= 0x55;

  WritePngKind(dir / "long.png", 1201, 331, {8, 2},
               [](int x, int y, int c) { return (x * 7 + y * 13 + c * 29) ^ (x * y); });
  const std::string png = test::ReadFile(dir / "long.png");
  const size_t first = png.find("IDAT") - 4, end = png.find("IEND") - 4;
  std::string data;
  for (size_t at = first; at < end;) {
    const uint32_t n = PngNumber(reinterpret_cast<const unsigned char*>(png.data() + at));
    data += png.substr(at + 8, n);
    at += 12 + n;
  }
  const std::string late =
      png.substr(0, first) + test::PngChunk("IDAT", data.substr(0, data.size() * 9 / 10)) + png.substr(end);

  for (const std::string& bad : {early, late}) {
    test::WriteFile(dir / "bad.png", bad);
    SetUp();
    const FileResult result = test::RunOne(Plan(), dir / "bad.png");
    EXPECT_FALSE(result.converted());
    // The bitmap path judged the file, with its own reason.
    EXPECT_EQ(result.FailureReason.rfind("cannot decode the PNG data: ", 0), 0u) << result.FailureReason;
    EXPECT_EQ(test::ListFolder(dir.path()), (std::vector<std::string>{"bad.png", "long.png", "whole.png"}));
  }
}

}  // namespace
}  // namespace rastello
