// Pictures in colour spaces other than sRGB converted end to end, every way a file goes
// (streamed, and through a bitmap read by our row reader and by FreeImage's), which must write
// the same bytes: the decoded JPEG, read without colour management, against the picture as
// lcms2 itself converts it, within 0.1 of the mean ΔE76 that compressing that very picture
// costs; the profile the JPEG carries; and what the run says.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/bitmap/freeimage.h"
#include "engine/colour/transform.h"
#include "engine/stream/convert.h"
#include "support/colour.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

constexpr int kWidth = 96, kHeight = 64;

// A photo-like picture that reaches far into each space's saturated colours, as 16-bit samples.
test::Samples16 Scene() {
  test::Samples16 s;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const double u = double(x) / (kWidth - 1), v = double(y) / (kHeight - 1);
      const double r = 0.5 + 0.5 * std::sin(6.0 * u + 1.0), g = 0.5 + 0.5 * std::sin(5.0 * v + 2.0 * u),
                   b = 0.5 + 0.5 * std::cos(4.0 * (u + v));
      for (const double c : {r, g, b}) s.push_back(uint16_t(std::lround(65535 * c)));
    }
  return s;
}
test::Samples8 Narrowed(const test::Samples16& wide) {
  test::Samples8 eight(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) eight[i] = uint8_t(wide[i] >> 8);
  return eight;
}

// PNG rows of RGB samples, 8 or 16 bits (most significant byte first), with alpha when asked.
std::vector<std::string> Rows(const test::Samples16& rgb, int depth, bool alpha) {
  std::vector<std::string> rows;
  for (int y = 0; y < kHeight; ++y) {
    std::string row;
    for (int x = 0; x < kWidth; ++x) {
      for (int c = 0; c < 3 + alpha; ++c) {
        const uint16_t v = c == 3 ? 65535 : rgb[size_t(3 * (y * kWidth + x) + c)];
        if (depth == 16) row += char(v >> 8);
        row += char(depth == 16 ? v & 0xFF : v >> 8);
      }
    }
    rows.push_back(row);
  }
  return rows;
}

std::string Iccp(const std::string& profile) {
  return test::PngChunk("iCCP", std::string("ICC profile\0\0", 13) + test::Compressed(profile));
}
std::string Cicp(uint8_t primaries, uint8_t transfer) {
  return test::PngChunk("cICP", std::string{char(primaries), char(transfer), 0, 1});
}

// The packed RGB of a JPEG, decoded with the exact transform and no colour management.
test::Samples8 Decoded(const std::string& jpeg) {
  FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(jpeg.data())), DWORD(jpeg.size()));
  test::Bitmap bitmap(FreeImage_LoadFromMemory(FIF_JPEG, memory, JPEG_ACCURATE));
  FreeImage_CloseMemory(memory);
  test::Samples8 rgb;
  if (!bitmap) return rgb;
  for (int y = 0; y < int(FreeImage_GetHeight(bitmap.get())); ++y)
    for (int x = 0; x < int(FreeImage_GetWidth(bitmap.get())); ++x) {
      const test::Rgba p = test::PixelAt(bitmap.get(), x, y);
      rgb.insert(rgb.end(), {p.r, p.g, p.b});
    }
  return rgb;
}

// The ICC profile a JPEG carries, its APP2 segments joined.
std::string JpegProfile(const std::string& jpeg) {
  std::string profile;
  for (size_t at = 2; at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF;) {
    const int marker = uint8_t(jpeg[at + 1]);
    const size_t length = size_t(uint8_t(jpeg[at + 2])) << 8 | uint8_t(jpeg[at + 3]);
    if (marker == 0xDA) break;
    const std::string data = jpeg.substr(at + 4, length - 2);
    if (marker == 0xE2 && data.compare(0, 12, std::string("ICC_PROFILE\0", 12)) == 0) profile += data.substr(14);
    at += 2 + length;
  }
  return profile;
}

class ColourFidelity : public ::testing::Test {
 protected:
  struct Ways {
    std::string jpeg;                // "" when a way failed
    std::vector<std::string> notes;  // of the last way
    std::string colour;              // what the report says
  };

  // Converts the PNG `bytes` every way, each of which must write the same bytes and say the
  // same; the file must stream.
  Ways ConvertEveryWay(const std::string& bytes, const std::function<void(Settings&)>& change) {
    const std::string input = dir / "in.png";
    test::WriteFile(input, bytes);
    Settings settings = test::DefaultSettings();
    change(settings);
    const RunPlan plan = test::PlanFor(settings, dir.path());
    Ways ways;
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE("way " + std::to_string(way));
      ConvertOptions options;
      options.allowStreaming = way == 0;
      options.allowDirectRows = way != 2;
      FileResult result;
      if (way == 0) {
        FileJob job;
        job.InputPath = input;
        FileInHand file;
        EXPECT_EQ(StreamConvert(plan, job, file, options, result), StreamOutcome::Converted);
      } else {
        result = test::ConvertOne(plan, input, options);
      }
      EXPECT_TRUE(result.converted()) << result.FailureReason;
      const std::string jpeg(result.jpeg.view());
      if (way > 0) {
        EXPECT_TRUE(jpeg == ways.jpeg) << "the ways wrote different bytes";
        EXPECT_EQ(result.notes, ways.notes);
        EXPECT_EQ(result.colour, ways.colour);
      }
      ways = {jpeg, result.notes, result.colour};
    }
    return ways;
  }

  // The mean ΔE76 of `jpeg` decoded against `reference`, and of the plain compression of
  // `reference` itself (an untagged 8-bit PNG converted as it is).
  struct Errors {
    double converted, floor;
  };
  Errors ErrorsOf(const std::string& jpeg, const test::Samples8& reference) {
    std::vector<std::string> rows;
    rows.reserve(kHeight);
    for (int y = 0; y < kHeight; ++y)
      rows.emplace_back(reinterpret_cast<const char*>(reference.data()) + size_t(3 * y * kWidth), size_t(3 * kWidth));
    const Ways plain = ConvertEveryWay(test::PngFile(kWidth, kHeight, 8, 2, rows), [](Settings&) {});
    return {test::MeanDeltaE(Decoded(jpeg), reference), test::MeanDeltaE(Decoded(plain.jpeg), reference)};
  }

  test::TempDir dir;
};

void Srgb(Settings& s) { s.Colour = 1; }

// Pictures tagged with the profiles of wide spaces, of 8 and 16 bits, with alpha too.
TEST_F(ColourFidelity, ProfilesConvertAsLcms2ConvertsThem) {
  struct Case {
    const test::RgbSpace* space;
    int depth;
    bool alpha;
  };
  const Case cases[] = {{&test::kDisplayP3, 8, false}, {&test::kDisplayP3, 16, false}, {&test::kAdobeRgb, 8, true},
                        {&test::kProPhoto, 16, true},  {&test::kProPhoto, 8, false},   {&test::kBt2020, 16, false}};
  const test::Samples16 scene = Scene();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.space->name) + ", " + std::to_string(c.depth) + " bits" +
                 (c.alpha ? " with alpha" : ""));
    const std::string icc = test::IccOf(*c.space);
    const std::string png =
        test::PngFile(kWidth, kHeight, c.depth, c.alpha ? 6 : 2, Rows(scene, c.depth, c.alpha), Iccp(icc));
    const Ways converted = ConvertEveryWay(png, Srgb);
    const test::Samples8 reference =
        c.depth == 16 ? test::LcmsToSrgb(icc, scene) : test::LcmsToSrgb(icc, Narrowed(scene));
    const Errors e = ErrorsOf(converted.jpeg, reference);
    EXPECT_LE(e.converted, e.floor + 0.1) << "floor " << e.floor;
    EXPECT_EQ(JpegProfile(converted.jpeg), CompactSrgbProfile(false));
    EXPECT_TRUE(converted.notes.empty());
    EXPECT_EQ(converted.colour,
              "converted to sRGB, relative colorimetric (ICC profile '" + std::string(c.space->name) + "')");

    // Kept, the pixels are the stored ones and the JPEG carries the picture's own profile:
    // read without colour management they are far off.
    const Ways kept = ConvertEveryWay(png, [](Settings&) {});
    EXPECT_EQ(JpegProfile(kept.jpeg), icc);
    EXPECT_GT(test::MeanDeltaE(Decoded(kept.jpeg), reference), e.floor + 1.0);
    EXPECT_EQ(kept.colour, "kept (ICC profile '" + std::string(c.space->name) + "')");
  }
}

double PqLinear(double v) { return ToneMapped(cicp::kTransferPq, v); }
double HlgLinear(double v) { return ToneMapped(cicp::kTransferHlg, v); }

// 16-bit pictures of high dynamic range, tagged by cICP alone: tone-mapped, and said so.
TEST_F(ColourFidelity, HighDynamicRangeIsToneMappedAndSaid) {
  const double white[2] = {0.3127, 0.3290};
  const double bt2020[6] = {0.708, 0.292, 0.170, 0.797, 0.131, 0.046};
  struct Case {
    const char* what;
    uint8_t transfer;
    double (*linear)(double);
  };
  const Case cases[] = {{"PQ", cicp::kTransferPq, PqLinear}, {"HLG", cicp::kTransferHlg, HlgLinear}};
  const test::Samples16 scene = Scene();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string png =
        test::PngFile(kWidth, kHeight, 16, 2, Rows(scene, 16, false), Cicp(cicp::kBt2020, c.transfer));
    const Ways converted = ConvertEveryWay(png, Srgb);
    const test::Samples8 reference = test::LcmsToSrgb(white, bt2020, c.linear, scene);
    const Errors e = ErrorsOf(converted.jpeg, reference);
    EXPECT_LE(e.converted, e.floor + 0.1) << "floor " << e.floor;
    EXPECT_EQ(JpegProfile(converted.jpeg), "");
    EXPECT_EQ(converted.colour, std::string("tone-mapped to sRGB (cICP BT.2020, ") + c.what + ")");
    EXPECT_EQ(converted.notes, std::vector<std::string>{std::string("colour space cICP BT.2020, ") + c.what +
                                                        " tone-mapped from high dynamic range to sRGB"});

    // Kept, nothing can carry it: said.
    const Ways kept = ConvertEveryWay(png, [](Settings&) {});
    EXPECT_EQ(kept.colour, std::string("not converted (cICP BT.2020, ") + c.what + ")");
    ASSERT_EQ(kept.notes.size(), 1u);
    EXPECT_NE(kept.notes[0].find("not converted"), std::string::npos) << kept.notes[0];
  }
}

// gAMA with the primaries of cHRM, converted both; kept, the primaries are named.
TEST_F(ColourFidelity, GammaWithPrimariesConverts) {
  const test::RgbSpace stated = {"stated", {0.3127, 0.3290}, {0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, 1 / 0.5};
  std::string chrm;
  for (const double v : {0.3127, 0.3290, 0.68, 0.32, 0.265, 0.69, 0.15, 0.06})
    chrm += test::Big32(uint32_t(std::lround(v * 100000)));
  const std::string chunks = test::PngChunk("gAMA", test::Big32(50000)) + test::PngChunk("cHRM", chrm);
  const test::Samples16 scene = Scene();
  const std::string png = test::PngFile(kWidth, kHeight, 8, 2, Rows(scene, 8, false), chunks);
  const Ways converted = ConvertEveryWay(png, Srgb);
  const Errors e = ErrorsOf(converted.jpeg, test::LcmsToSrgb(test::IccOf(stated), Narrowed(scene)));
  EXPECT_LE(e.converted, e.floor + 0.1) << "floor " << e.floor;
  EXPECT_EQ(converted.colour, "converted to sRGB, relative colorimetric (gAMA 0.50000 with cHRM)");

  const Ways kept = ConvertEveryWay(png, [](Settings&) {});
  EXPECT_EQ(kept.colour, "gamma 2.2, primaries not converted (gAMA 0.50000 with cHRM)");
  EXPECT_EQ(kept.notes.size(), 1u);
}

// A profile left out of the JPEG (by the metadata chosen, or by the simple mode, which writes
// no markers) takes its colours with it unless they are converted: they are.
TEST_F(ColourFidelity, AProfileLeftOutIsConvertedFirst) {
  const std::string icc = test::IccOf(test::kDisplayP3);
  const test::Samples16 scene = Scene();
  const std::string png = test::PngFile(kWidth, kHeight, 8, 2, Rows(scene, 8, false), Iccp(icc));
  const test::Samples8 reference = test::LcmsToSrgb(icc, Narrowed(scene));
  struct Case {
    const char* what;
    std::function<void(Settings&)> change;
  };
  const Case cases[] = {{"--metadata=-icc", [](Settings& s) { s.KeepMetadata = "-icc"; }},
                        {"--metadata=none", [](Settings& s) { s.KeepMetadata = "none"; }},
                        {"the simple mode", [](Settings& s) { s.JPGSaveAs = 1; }}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Ways ways = ConvertEveryWay(png, c.change);
    const Errors e = ErrorsOf(ways.jpeg, reference);
    EXPECT_LE(e.converted, e.floor + 0.1) << "floor " << e.floor;
    EXPECT_EQ(JpegProfile(ways.jpeg), "");
    EXPECT_EQ(ways.notes, std::vector<std::string>{"colour space ICC profile 'Display P3' converted to sRGB, as the "
                                                   "JPG carries no colour profile"});
  }
  // Asked to keep a profile lcms2 cannot read, the pixels stay and both say so.
  const std::string unreadable =
      test::PngFile(kWidth, kHeight, 8, 2, Rows(scene, 8, false), Iccp(test::IccProfile(600, "RGB ")));
  const Ways left = ConvertEveryWay(unreadable, [](Settings& s) { s.KeepMetadata = "-icc"; });
  ASSERT_EQ(left.notes.size(), 2u);
  EXPECT_EQ(left.notes[0], "colour space ICC profile not converted: lcms2 cannot read its profile");
  EXPECT_NE(left.notes[1].find("not converted to sRGB"), std::string::npos) << left.notes[1];
}

// Grey stays grey: a linear grey profile converted to sRGB's curve, the JPEG grey with the
// compact grey profile; and a palette converted entry by entry.
TEST_F(ColourFidelity, GreysAndPalettesConvert) {
  std::vector<std::string> rows;
  for (int y = 0; y < kHeight; ++y) {
    std::string row;
    for (int x = 0; x < kWidth; ++x) {
      const unsigned v = unsigned(65535 * x / (kWidth - 1));
      row += {char(v >> 8), char(v & 0xFF)};
    }
    rows.push_back(row);
  }
  const Ways grey = ConvertEveryWay(test::PngFile(kWidth, kHeight, 16, 0, rows, Iccp(test::GreyIccOf(1.0))), Srgb);
  EXPECT_EQ(JpegProfile(grey.jpeg), CompactSrgbProfile(true));
  const test::Samples8 shown = Decoded(grey.jpeg);
  ASSERT_FALSE(shown.empty());
  for (int x = 0; x < kWidth; x += 5) {
    const double expected = 255 * SrgbFromLinear(double(x) / (kWidth - 1));
    EXPECT_NEAR(shown[size_t(3 * (kHeight / 2 * kWidth + x))], expected, 1.5) << x;
  }

  const std::string icc = test::IccOf(test::kDisplayP3);
  std::string palette;
  test::Samples8 entries;
  for (int i = 0; i < 16; ++i) entries.insert(entries.end(), {uint8_t(17 * i), uint8_t(255 - 17 * i), uint8_t(i * 7)});
  palette.assign(entries.begin(), entries.end());
  std::vector<std::string> indices;
  test::Samples8 pixels;
  for (int y = 0; y < kHeight; ++y) {
    std::string row;
    for (int x = 0; x < kWidth; ++x) {
      const int i = (x / 6 + y / 16) % 16;
      row += char(i);
      pixels.insert(pixels.end(), entries.begin() + ptrdiff_t(3) * i, entries.begin() + ptrdiff_t(3) * i + 3);
    }
    indices.push_back(row);
  }
  const Ways colours =
      ConvertEveryWay(test::PngFile(kWidth, kHeight, 8, 3, indices, Iccp(icc) + test::PngChunk("PLTE", palette)), Srgb);
  const Errors e = ErrorsOf(colours.jpeg, test::LcmsToSrgb(icc, pixels));
  EXPECT_LE(e.converted, e.floor + 0.1) << "floor " << e.floor;
}

// An interlaced picture, gathered pass by pass on the streamed path, converts as a plain one.
TEST_F(ColourFidelity, InterlacedPicturesConvertAlike) {
  const std::string icc = test::IccOf(test::kAdobeRgb);
  for (const bool alpha : {false, true}) {
    SCOPED_TRACE(alpha ? "RGBA" : "RGB");
    const std::string plain = test::PngFile(kWidth, kHeight, 8, alpha ? 6 : 2, Rows(Scene(), 8, alpha), Iccp(icc));
    // The same pixels written interlaced by FreeImage, the profile put after the header.
    test::WriteFile(dir / "plain.png", plain);
    test::Bitmap bitmap = test::LoadAny(dir / "plain.png");
    ASSERT_TRUE(bitmap);
    FreeImage_DestroyICCProfile(bitmap.get());
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, bitmap.get(), (dir / "interlaced.png").c_str(), PNG_INTERLACED));
    std::string interlaced = test::ReadFile(dir / "interlaced.png");
    ASSERT_EQ(interlaced[8 + 8 + 12], 1);  // the header's interlace method
    interlaced.insert(8 + 8 + 13 + 4, Iccp(icc));
    const Ways a = ConvertEveryWay(plain, Srgb), b = ConvertEveryWay(interlaced, Srgb);
    EXPECT_EQ(Decoded(a.jpeg), Decoded(b.jpeg));
  }
}

// A resize takes the converted samples, of 16 bits, with alpha: the paths agree.
TEST_F(ColourFidelity, AResizeTakesTheConvertedColours) {
  const std::string png =
      test::PngFile(kWidth, kHeight, 16, 6, Rows(Scene(), 16, true), Iccp(test::IccOf(test::kProPhoto)));
  const Ways ways = ConvertEveryWay(png, [](Settings& s) {
    s.Colour = 1;
    s.DoImageResize = 1;
    s.ImageWidth = 50;
    s.ImageHeight = 30;
  });
  EXPECT_FALSE(ways.jpeg.empty());
}

}  // namespace
}  // namespace rastello
