// A PNG written by ImageMagick keeps its EXIF and IPTC data as hex dumps in text keys; its JPEG
// carries them as the segments they were, which a second reader (exiftool) reads tag for tag.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

const char* const kExiftool = "/usr/bin/exiftool";

std::string Hex(const std::string& bytes) {
  char line[16];
  std::snprintf(line, sizeof line, "%8zu", bytes.size());
  std::string text = std::string("\n") + line;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 36 == 0) text += '\n';
    std::snprintf(line, sizeof line, "%02x", unsigned(static_cast<unsigned char>(bytes[i])));
    text += line;
  }
  return text + "\n";
}

std::string RawProfile(const std::string& name, const std::string& bytes) {
  return PngChunk("zTXt", "Raw profile type " + name + std::string("\0\0", 2) + Compressed("\n" + name + Hex(bytes)));
}

std::string Be16(uint32_t v) { return {char(v >> 8), char(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }

// Big-endian EXIF data: Make, Model and Artist in the first directory, the date taken and the
// ISO speed in the EXIF directory.
std::string CameraExif() {
  struct Tag {
    uint16_t tag, type;
    std::string value;  // ASCII with its NUL, or a SHORT's two bytes, or a LONG's four
  };
  const std::string make("Tessaly\0", 8), model("Test camera\0", 12), artist("Ann Example\0", 12),
      date("2024:03:26 10:20:30\0", 20);
  // Header 8, first directory 2 + 4 * 12 + 4 = 54, EXIF directory 2 + 2 * 12 + 4 = 30.
  const uint32_t exifAt = 8 + 54, valuesAt = exifAt + 30;
  std::string values;
  auto entry = [&](const Tag& t) {
    const uint32_t count = t.type == 2 ? uint32_t(t.value.size()) : 1;
    std::string e = Be16(t.tag) + Be16(t.type) + Be32(count);
    if (t.value.size() <= 4) return e + t.value + std::string(4 - t.value.size(), '\0');
    e += Be32(valuesAt + uint32_t(values.size()));
    values += t.value;
    return e;
  };
  std::string tiff = std::string("MM\0*", 4) + Be32(8) + Be16(4);
  for (const Tag& t :
       {Tag{0x010F, 2, make}, Tag{0x0110, 2, model}, Tag{0x013B, 2, artist}, Tag{0x8769, 4, Be32(exifAt)}})
    tiff += entry(t);
  tiff += Be32(0) + Be16(2);
  for (const Tag& t : {Tag{0x8827, 3, Be16(200)}, Tag{0x9003, 2, date}}) tiff += entry(t);
  return tiff + Be32(0) + values;
}

std::string IptcDataset(int number, const std::string& data) {
  return std::string{'\x1c', '\x02', char(number)} + Be16(uint32_t(data.size())) + data;
}

// What exiftool reads of a file's groups, one "[group] Tag : value" a line.
std::vector<std::string> Tags(const std::string& path, const std::string& groups) {
  std::vector<std::string> args = {"-s", "-G1", "-charset", "iptc=UTF8"};
  for (size_t at = 0; at < groups.size();) {
    const size_t end = std::min(groups.find(' ', at), groups.size());
    args.push_back("-" + groups.substr(at, end - at) + ":all");
    at = end + 1;
  }
  args.push_back(path);
  ProgramOptions options;
  options.program = kExiftool;
  const ProgramResult r = RunRastello(args, options);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.lines();
}

bool Has(const std::vector<std::string>& lines, const std::string& group, const std::string& tag,
         const std::string& value) {
  for (const std::string& line : lines)
    if (line.starts_with("[" + group + "]") && line.find(" " + tag + " ") != std::string::npos &&
        line.ends_with(": " + value))
      return true;
  return false;
}

TEST_F(CliTest, RawProfilesBecomeSegmentsThatExiftoolReadsTagForTag) {
  const std::string iptc = IptcDataset(5, "Roof") + IptcDataset(80, "Ann Example") + IptcDataset(120, "A cat");
  const std::string chunks = RawProfile("exif", std::string("Exif\0\0", 6) + CameraExif()) + RawProfile("iptc", iptc) +
                             PngChunk("tEXt", std::string("Software\0ImageMagick 6", 22)) +
                             PngChunk("tEXt", std::string("date:create\0"
                                                          "2024-03-26T10:20:30+00:00",
                                                          37));
  WriteFile(dir / "in.png", PngFile(4, 2, 8, 0, {"abcd", "efgh"}, chunks));

  const std::vector<std::string> png = Tags(dir / "in.png", "EXIF IPTC");
  ASSERT_TRUE(Has(png, "IFD0", "Artist", "Ann Example"));  // the fixture is what it says
  ASSERT_TRUE(Has(png, "ExifIFD", "DateTimeOriginal", "2024:03:26 10:20:30"));
  ASSERT_TRUE(Has(png, "IPTC", "Caption-Abstract", "A cat"));

  for (const char* folder : {"default", "all", "plain"}) std::filesystem::create_directory(dir / folder);
  ProgramResult r = Run({"-i", dir / "in.png", "-o", dir / "default"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Tags(dir / "default/in.jpg", "EXIF IPTC"), png);
  // Nothing of the keys is left as text, and the tool's stamps are not kept by default.
  const std::vector<std::string> xmp = Tags(dir / "default/in.jpg", "XMP");
  for (const std::string& line : xmp) {
    EXPECT_EQ(line.find("Raw"), std::string::npos) << line;
    EXPECT_EQ(line.find("ImageMagick"), std::string::npos) << line;
    EXPECT_EQ(line.find("2024-03-26"), std::string::npos) << line;
  }

  r = Run({"-i", dir / "in.png", "-o", dir / "all", "--metadata=all"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Tags(dir / "all/in.jpg", "EXIF IPTC"), png);
  EXPECT_TRUE(Has(Tags(dir / "all/in.jpg", "XMP"), "XMP-xmp", "CreatorTool", "ImageMagick 6"));

  r = Run({"-i", dir / "in.png", "-o", dir / "plain", "--metadata=-exif,-xmp"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Tags(dir / "plain/in.jpg", "EXIF IPTC"), std::vector<std::string>{});
}

}  // namespace
}  // namespace rastello::test
