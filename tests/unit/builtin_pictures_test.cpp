// The pictures built from assets/artwork: the ones compiled into the program and the theme
// packages in gfx/.
#include "gui/builtin_pictures.h"

#include <FreeImage.h>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/bitmap/bitmap.h"
#include "engine/png/header.h"
#include "gui/image_keys.h"
#include "gui/themes.h"

namespace rastello::gui {
namespace {

// Every key the menus and the toolbar ask a picture for.
std::vector<std::string> IconKeys() {
  std::vector<std::string> keys;
  // Only the Menu registry is read; every test below expands each of its keys into one picture
  // name per entry of kIconSizes.
  for (const ImageKey& key : RegistryKeys(Registry::Menu)) keys.emplace_back(key.key);
  return keys;
}
// Each icon key is wanted at each of these five sizes, and each again at twice the size, so one
// key stands for ten pictures.
constexpr int kIconSizes[] = {16, 24, 32, 48, 64};

std::string Lower(std::string text) {
  // The cast to unsigned char keeps std::tolower from getting a negative value for bytes above
  // 127.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// A zero width marks bytes that did not decode, so a size check against it fails.
struct Picture {
  unsigned width = 0, height = 0;
  bool transparentCorner = false;  // the top-left pixel shows what lies behind
  bool drawn = false;              // some pixel is not transparent
};

// Decodes a whole PNG; a zero width when the bytes are no complete PNG.
Picture Decode(const unsigned char* data, size_t size) {
  Picture picture;
  // A PNG ends with the 12-byte IEND chunk (length, type, CRC), so its type sits 8 bytes before
  // the end; a file cut short fails here and comes back with zero width.
  if (size < 8 || std::memcmp(data, kPngSignature, 8) != 0) return picture;
  if (size < 12 || std::memcmp(data + size - 8, "IEND", 4) != 0) return picture;  // cut short
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(data), static_cast<DWORD>(size));
  Bitmap dib(FreeImage_LoadFromMemory(FIF_PNG, memory, 0));
  FreeImage_CloseMemory(memory);
  if (!dib) return picture;
  // Converting to 32 bits gives every pixel an alpha byte at FI_RGBA_ALPHA, so the scan below
  // reads four bytes a pixel whatever the PNG's colour type.
  Bitmap rgba(FreeImage_ConvertTo32Bits(dib.get()));
  picture.width = FreeImage_GetWidth(rgba.get());
  picture.height = FreeImage_GetHeight(rgba.get());
  for (unsigned y = 0; y < picture.height; ++y) {
    const BYTE* line = FreeImage_GetScanLine(rgba.get(), y);
    // A single pixel with alpha above zero is enough; a picture that is transparent all over
    // leaves drawn false.
    for (unsigned x = 0; x < picture.width; ++x) picture.drawn |= line[4 * x + FI_RGBA_ALPHA] != 0;
  }
  // FreeImage keeps scanlines bottom-up, so the top row is scanline height - 1, and offset
  // FI_RGBA_ALPHA of it is the alpha of the top-left pixel.
  picture.transparentCorner = FreeImage_GetScanLine(rgba.get(), picture.height - 1)[FI_RGBA_ALPHA] == 0;
  return picture;
}

Picture Decode(const std::string& bytes) {
  return Decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(BuiltinPictures, EveryNameHoldsAPngOfItsSize) {
  struct Expected {
    std::string name;
    unsigned width, height;
  };
  std::vector<Expected> expected;
  for (const std::string& key : IconKeys())
    for (int size : kIconSizes)
      expected.push_back({Lower(key) + "_" + std::to_string(size), unsigned(size), unsigned(size)});
  expected.push_back({"button_convert", 64, 64});  // fills the 100-pixel Convert button
  expected.push_back({"button_infiles", 16, 16});
  expected.push_back({"button_infolder", 16, 16});
  expected.push_back({"banner", 360, 40});
  // Each also twice as large, for screens that draw two pixels for one.
  for (size_t i = 0, count = expected.size(); i < count; ++i)
    expected.push_back({expected[i].name + "@2x", 2 * expected[i].width, 2 * expected[i].height});

  // By now each name has its @2x twin, for example banner at 360x40 and banner@2x at 720x80. The
  // count is taken before the doubling loop, so the twins are not doubled again.
  for (const Expected& want : expected) {
    SCOPED_TRACE(want.name);
    // An ASSERT inside the loop ends the whole test at the first missing name.
    EmbeddedPicture found = FindEmbeddedPicture(want.name);
    ASSERT_NE(found.data, nullptr);
    EXPECT_EQ(found.name, want.name);
    Picture picture = Decode(found.data, found.size);
    EXPECT_EQ(picture.width, want.width);
    EXPECT_EQ(picture.height, want.height);
    EXPECT_TRUE(picture.drawn);
    // starts_with also exempts "banner@2x", the only other picture that may fill its corner.
    if (!want.name.starts_with("banner")) {
      EXPECT_TRUE(picture.transparentCorner) << "icons sit on any background";
    }
  }

  // Nothing more, and no name twice.
  std::vector<std::string> names, wanted;
  // Sorted lists that are equal rule out both extra names and duplicates: a name embedded twice
  // appears twice here but once in wanted.
  for (const EmbeddedPicture& picture : EmbeddedPictures()) names.emplace_back(picture.name);
  for (const Expected& want : expected) wanted.push_back(want.name);
  std::sort(names.begin(), names.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(names, wanted);
}

TEST(BuiltinPictures, OtherNamesFindAnEmptyPicture) {
  // The wrong case, a size not in kIconSizes, a bare key, an extension, and a size on a button
  // name all find nothing.
  for (const char* name : {"", "New_16", "new_20", "new", "banner.png", "button_convert_16"}) {
    SCOPED_TRACE(name);
    EmbeddedPicture found = FindEmbeddedPicture(name);
    EXPECT_EQ(found.data, nullptr);
    EXPECT_EQ(found.size, 0u);
  }
}

// A theme package's entries by name.
std::map<std::string, std::string> ReadPackage(const std::string& path) {
  std::map<std::string, std::string> entries;
  std::unique_ptr<archive, decltype(&archive_read_free)> zip(archive_read_new(), archive_read_free);
  archive_read_support_format_zip(zip.get());
  // Reads go in blocks of 65536 bytes. ADD_FAILURE is used instead of ASSERT because an ASSERT can
  // only return from a function that returns void.
  if (archive_read_open_filename(zip.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) {
    ADD_FAILURE() << path << ": " << archive_error_string(zip.get());
    return entries;
  }
  archive_entry* entry = nullptr;
  while (archive_read_next_header(zip.get(), &entry) == ARCHIVE_OK) {
    // A pathname seen twice appends to the same string, so the damaged entry then fails to decode.
    std::string& data = entries[archive_entry_pathname(entry)];
    char buffer[1 << 14];
    la_ssize_t got;
    while ((got = archive_read_data(zip.get(), buffer, sizeof buffer)) > 0) data.append(buffer, size_t(got));
    // archive_read_data returns 0 at the end of an entry and a negative value on error, so
    // anything else means the entry was not read whole.
    EXPECT_EQ(got, 0) << archive_entry_pathname(entry) << ": " << archive_error_string(zip.get());
  }
  return entries;
}

// The parameter is the package's base name, for example "tango" for gfx/tango.zip.
class ThemePackage : public testing::TestWithParam<const char*> {};

TEST_P(ThemePackage, HoldsEveryPictureItsDescriptionNames) {
  const auto entries = ReadPackage(std::string(RASTELLO_GFX_DIR) + "/" + GetParam() + ".zip");
  ASSERT_TRUE(entries.count("theme.cfg"));
  const std::string& cfg = entries.at("theme.cfg");
  // The check at > 0 keeps a file that starts with a newline from reading before its first byte.
  for (size_t at = cfg.find('\n'); at != std::string::npos; at = cfg.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && cfg[at - 1] == '\r') << "line ends are CR LF, at byte " << at;
  EXPECT_TRUE(cfg.ends_with("\r\n")) << "a last line without its end reads as empty";
  // The theme list reads the name from the first 255 bytes only.
  EXPECT_EQ(ThemeDisplayName(std::string(RASTELLO_GFX_DIR) + "/", GetParam()),
            std::string(GetParam()) == "handdrawn" ? "Tessaly" : "Tango");

  // Every entry wanted, at the size it is wanted; buttons are looked up with the suffix 16.
  std::map<std::string, unsigned> wanted;  // entry name -> width and height
  for (const char* key : {"Convert", "InFiles", "InFolder"}) {
    const std::string value = ThemeValue(cfg, "Buttons", key);
    ASSERT_NE(value, "") << "Buttons " << key;
    // The entry name takes the suffix 16 even for Convert, whose picture must still be 64 pixels
    // wide.
    wanted[ThemeEntryName(value, 16)] = std::string(key) == "Convert" ? 64 : 16;
  }
  for (const std::string& key : IconKeys()) {
    const std::string value = ThemeValue(cfg, "Icons", key);
    ASSERT_NE(value, "") << "Icons " << key;
    for (int size : kIconSizes) wanted[ThemeEntryName(value, size)] = unsigned(size);
  }
  // And each twice as large beside it, "@2x" before its extension.
  for (const auto& [name, size] : std::map<std::string, unsigned>(wanted))
    wanted[name.substr(0, name.rfind('.')) + "@2x.png"] = 2 * size;
  for (const auto& [name, size] : wanted) {
    SCOPED_TRACE(name);
    auto entry = entries.find(name);
    ASSERT_NE(entry, entries.end());
    Picture picture = Decode(entry->second);
    EXPECT_EQ(picture.width, size);
    EXPECT_EQ(picture.height, size);
    EXPECT_TRUE(picture.drawn);
  }
  // The + 1 is theme.cfg. Because wanted is a map, two keys that give the same entry name count
  // only once.
  EXPECT_EQ(entries.size(), wanted.size() + 1) << "the package holds only its description and pictures";
}

INSTANTIATE_TEST_SUITE_P(Packages, ThemePackage, testing::Values("handdrawn", "tango"));

TEST(ThemePackage, DefaultThemeHoldsTheBuiltInPictures) {
  const auto entries = ReadPackage(std::string(RASTELLO_GFX_DIR) + "/handdrawn.zip");
  ASSERT_TRUE(entries.count("theme.cfg"));
  const std::string& cfg = entries.at("theme.cfg");
  auto expectSame = [&](const std::string& entryName, const std::string& builtIn) {
    SCOPED_TRACE(entryName + " / " + builtIn);
    auto entry = entries.find(entryName);
    ASSERT_NE(entry, entries.end());
    EmbeddedPicture picture = FindEmbeddedPicture(builtIn);
    ASSERT_NE(picture.data, nullptr);
    // The bytes are compared whole, so a package picture re-encoded with the same pixels still
    // fails.
    EXPECT_TRUE(entry->second == std::string_view(reinterpret_cast<const char*>(picture.data), picture.size));
  };
  // rfind keeps any dot before the extension, so only the last extension is swapped for "@2x.png".
  const auto twice = [](const std::string& entry) { return entry.substr(0, entry.rfind('.')) + "@2x.png"; };
  for (const std::string& key : IconKeys())
    for (int size : kIconSizes) {
      const std::string entry = ThemeEntryName(ThemeValue(cfg, "Icons", key), size);
      // The built-in name of each entry follows the rule checked above: lowercase key, "_", size.
      expectSame(entry, Lower(key) + "_" + std::to_string(size));
      expectSame(twice(entry), Lower(key) + "_" + std::to_string(size) + "@2x");
    }
  for (const char* key : {"Convert", "InFiles", "InFolder"}) {
    const std::string entry = ThemeEntryName(ThemeValue(cfg, "Buttons", key), 16);
    expectSame(entry, "button_" + Lower(key));
    expectSame(twice(entry), "button_" + Lower(key) + "@2x");
  }
}

}  // namespace
}  // namespace rastello::gui
