// Themes: the description reader, the catalogue, the package reader, and theme pictures in
// the window's registries, from packages the tests write and from the two that the build makes.
#include "gui/themes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/bmpbuttn.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/session/formats.h"
#include "gui/images.h"
#include "gui/text.h"
#include "gui/theme_package.h"
#include "gui/theme_pictures.h"
#include "gui/window_mode.h"
#include "settings/settings_file.h"
#include "support/images.h"
#include "support/temp_dir.h"
#include "support/zip.h"
#include "windows/program.h"
#include "windows/ui.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

using gui::Registry;
using gui::ThemeCatalogue;
using gui::ThemePackage;
using gui::ThemeValue;

// ---------------------------------------------------------------------------------------------
// theme.cfg

TEST(ThemeValue, ReadsKeysAsTheDescriptionIsWritten) {
  // Each case gives a description, a group and a key, and the value ThemeValue must return. One
  // worked case: in "Name=\t Tango \t" blanks are trimmed first, but both ends are tabs, so none
  // go; then the tabs go, which leaves " Tango " with its inner blanks.
  const struct {
    const char* text;
    const char* group;
    const char* key;
    const char* value;
  } cases[] = {
      {"[Theme]\r\nName=Tango\r\n", "Theme", "Name", "Tango"},
      // Group and key without regard to case.
      {"; by hand\r\n[THEME]\r\nNAME=Tango\r\n", "Theme", "name", "Tango"},
      // The first line that begins with the key's letters counts.
      {"[Icons]\r\nInFilesBig=big\r\nInFiles=small\r\n", "Icons", "InFiles", "big"},
      // A second "=" cuts the value.
      {"[Buttons]\r\nConvert=go=now\r\n", "Buttons", "Convert", "go"},
      // The last line needs its line break.
      {"[Theme]\r\nName=Tango", "Theme", "Name", ""},
      {"[Theme]\nName=Tango\n", "Theme", "Name", ""},
      // Blanks, then tabs, then CR, then LF, each from both ends in turn.
      {"[Theme]\r\nName = \tTango\t \r\n", "Theme", "Name", "Tango"},
      {"[Theme]\r\nName=\t Tango \t\r\n", "Theme", "Name", " Tango "},
      {"[Theme]\r\nName=Tango\r\r\n", "Theme", "Name", "Tango"},
      // A group ends at the next "[", also one inside a value.
      {"[Buttons]\r\nConvert=go\r\n[Icons]\r\nNew=new\r\n", "Icons", "Convert", ""},
      {"[Buttons]\r\nConvert=go\r\n[Icons]\r\nNew=new\r\n", "Buttons", "New", ""},
      {"[Theme]\r\nTitle=[beta]\r\nName=Tango\r\n", "Theme", "Name", ""},
      // No key line, no "=", no value, no group.
      {"[Theme]Name=Tango\r\n", "Theme", "Name", ""},
      {"[Theme]\r\nName\r\n", "Theme", "Name", ""},
      {"[Theme]\r\nName=\r\n", "Theme", "Name", ""},
      {"Name=Tango\r\n", "Theme", "Name", ""},
  };
  // Each case is checked on its own, and a failure streams the text, group and key so the case can
  // be found.
  for (const auto& c : cases)
    EXPECT_EQ(ThemeValue(c.text, c.group, c.key), c.value) << c.text << " / " << c.group << " / " << c.key;
}

// A value that does not contain "png" in any case gets "_<size>.png" appended: "open" at 16
// becomes "open_16.png". A value that contains it is used unchanged, whatever its size argument.
TEST(ThemeEntryName, AValueWithPngInAnyCaseIsTheWholeName) {
  EXPECT_EQ(gui::ThemeEntryName("open", 16), "open_16.png");
  EXPECT_EQ(gui::ThemeEntryName("open", 32), "open_32.png");
  EXPECT_EQ(gui::ThemeEntryName("big.PNG", 32), "big.PNG");
  EXPECT_EQ(gui::ThemeEntryName("pics/Go.Png", 16), "pics/Go.Png");
}

// ---------------------------------------------------------------------------------------------
// The catalogue and display names

void WritePackage(const std::string& path, const std::vector<ZipEntry>& entries) { WriteFile(path, MakeZip(entries)); }

// A package counts only when its name ends in a lowercase ".zip" and it is not a folder. Its key
// is the file name without ".zip", and its name is the Name of its theme.cfg. When the description
// is missing or has no Name, the name is empty. When the package cannot be read at all, as with
// "broken" and "empty", the name falls back to the key.
TEST(ListThemes, ListsZipFilesInNameOrderWithTheirDisplayNames) {
  TempDir gfx;
  WritePackage(gfx / "tango.zip", {{"theme.cfg", "[Theme]\r\nName=Tango\r\n"}});
  WritePackage(gfx / "Zeta.zip", {{"theme.cfg", "[Theme]\r\nName=Last Light\r\n"}});
  WritePackage(gfx / "alpha.zip", {{"open_16.png", "x"}});  // no description
  WritePackage(gfx / "nameless.zip", {{"theme.cfg", "[Icons]\r\nNew=open\r\n"}});
  WriteFile(gfx / "broken.zip", "PK\x03\x04 but nothing more");
  WriteFile(gfx / "empty.zip", "");
  // Not themes: another extension, the extension in capitals, a folder.
  WritePackage(gfx / "notes.txt", {{"theme.cfg", "[Theme]\r\nName=Notes\r\n"}});
  WritePackage(gfx / "UPPER.ZIP", {{"theme.cfg", "[Theme]\r\nName=Upper\r\n"}});
  ::mkdir((gfx / "folder.zip").c_str(), 0755);

  // The list comes back in byte order of the keys, so "Zeta" comes before "alpha": capitals sort
  // before lowercase letters.
  const ThemeCatalogue catalogue = gui::ListThemes(gfx.path());
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& theme : catalogue.themes()) listed.emplace_back(theme.key, theme.name);
  const std::vector<std::pair<std::string, std::string>> expected = {{"Zeta", "Last Light"}, {"alpha", ""},
                                                                     {"broken", "broken"},   {"empty", "empty"},
                                                                     {"nameless", ""},       {"tango", "Tango"}};
  EXPECT_EQ(listed, expected);
  // LastListed is the last key in listing order, "tango", not the last one in SortedKeys, which is
  // "Zeta".
  EXPECT_EQ(catalogue.LastListed(), "tango");
  // SortedKeys orders the keys without regard to case, unlike themes().
  EXPECT_EQ(catalogue.SortedKeys(),
            (std::vector<std::string>{"alpha", "broken", "empty", "nameless", "tango", "Zeta"}));

  // A folder that does not exist gives an empty catalogue rather than an error.
  EXPECT_TRUE(gui::ListThemes(gfx / "missing/").empty());
}

// The display name is read from at most the first 255 bytes of theme.cfg. With the 14-byte head, a
// 300-character name comes out as 255 - 14 = 241 characters. A file of exactly 255 bytes whose
// last line lacks its break gives nothing. Latin-1 text comes out as UTF-8. In the last case the
// two bytes of "é" sit at offsets 254 and 255, so only the first lies inside the window, and the
// broken character is dropped.
TEST(ThemeDisplayName, ComesFromTheFirst255BytesOfTheDescription) {
  const std::string head = "[Theme]\r\nName=";  // 14 bytes
  const struct {
    const char* what;
    std::string cfg;
    std::string name;
  } cases[] = {
      {"a name", head + "Tango\r\n", "Tango"},
      {"a name line running past byte 255 is cut there", head + std::string(300, 'x') + "\r\n",
       std::string(255 - 14, 'x')},
      {"a name line beyond byte 255 is lost", "[Theme]\r\n;" + std::string(300, '-') + "\r\nName=Tango\r\n", ""},
      {"255 bytes whose last line has no break", head + std::string(255 - 14, 'x'), ""},
      {"the text ends at a NUL", head + std::string("Tan\0go\r\n", 8), ""},
      {"Latin-1", head + "Caf\xE9\r\n", "Caf\xC3\xA9"},
      {"UTF-8", head + "Caf\xC3\xA9\r\n", "Caf\xC3\xA9"},
      {"a character cut at byte 255", head + std::string(240, 'x') + "\xC3\xA9 and more\r\n", std::string(240, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir gfx;
    WritePackage(gfx / "t.zip", {{"theme.cfg", c.cfg}});
    // Every case gets a fresh folder holding a single package "t", so no case sees another's file.
    EXPECT_EQ(gui::ThemeDisplayName(gfx.path(), "t"), c.name);
  }
}

// ---------------------------------------------------------------------------------------------
// The package reader

TEST(ThemePackage, ListsFilesWithTheirStatedSizesAndUnpacksWithinALimit) {
  // The zero-byte "empty.png" is not listed. Of the two "a.png" entries, the first one is kept.
  // The stated size of theme.cfg is 7 + 2 + 6 + 2 = 17 bytes.
  const std::string zip = MakeZip({{"theme.cfg", "[Theme]\r\nName=T\r\n"},
                                   {"empty.png", ""},
                                   {"a.png", "hello"},
                                   {"a.png", "second"},
                                   {"sub/b.png", "world!"}});
  const ThemePackage package = ThemePackage::FromBytes(zip);
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(package.entries(), (std::map<std::string, uint64_t>{{"a.png", 5}, {"sub/b.png", 6}, {"theme.cfg", 17}}));
  // Unpacking a set returns only names that are listed, matched exactly and with case, so "A.png",
  // "missing" and the unlisted "empty.png" are left out without failing the rest.
  EXPECT_EQ(package.Unpack({"a.png", "sub/b.png", "empty.png", "A.png", "missing"}, 100),
            (std::map<std::string, std::string>{{"a.png", "hello"}, {"sub/b.png", "world!"}}));
  // The limit is inclusive: 6 bytes unpack under a limit of 6, and the same entry under a limit of
  // 5 gives nothing.
  EXPECT_EQ(package.Unpack("sub/b.png", 6), "world!");
  EXPECT_EQ(package.Unpack("sub/b.png", 5), std::nullopt);
  // UnpackStart returns at most the first n bytes and says whether it cut the entry. Of the 17
  // bytes of theme.cfg, 7 come back with cut set; "a.png" fits within 7, so it comes back whole.
  const auto start = package.UnpackStart("theme.cfg", 7);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->bytes, "[Theme]");
  EXPECT_TRUE(start->cut);
  const auto whole = package.UnpackStart("a.png", 7);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bytes, "hello");
  EXPECT_FALSE(whole->cut);

  // Empty input, plain text, half of the ZIP and the ZIP short by one byte all fail, and a failed
  // package lists no entries.
  for (const std::string& bad :
       {std::string(), std::string("not a zip"), zip.substr(0, zip.size() / 2), zip.substr(0, zip.size() - 1)}) {
    const ThemePackage broken = ThemePackage::FromBytes(bad);
    EXPECT_FALSE(broken.ok()) << bad.size() << " bytes";
    EXPECT_TRUE(broken.entries().empty());
  }
}

// The 5 << 20 bytes make "liar" hold 5 MiB while its header is altered to state 10 bytes. "huge"
// holds five bytes but states close to 4 GiB. Neither one unpacks, even with a limit as large as
// its stated size.
TEST(ThemePackage, AStatedSizeIsOnlyAClaim) {
  const std::string big(5 << 20, 'p');
  std::string zip = MakeZip({{"huge", "small"}, {"liar", big}});
  ASSERT_TRUE(SetStatedSize(zip, "huge", 0xFFFFFFF0u));
  ASSERT_TRUE(SetStatedSize(zip, "liar", 10));
  const ThemePackage package = ThemePackage::FromBytes(zip);
  ASSERT_TRUE(package.ok());
  EXPECT_EQ(package.Unpack("huge", gui::kThemePictureLimit), std::nullopt);
  // A size stated below what the entry holds gives nothing either.
  EXPECT_EQ(package.Unpack("liar", gui::kThemePictureLimit), std::nullopt);
  EXPECT_EQ(package.Unpack("liar", 10), std::nullopt);
}

// Bytes this process has read from files so far.
uint64_t BytesRead() {
  // rchar in /proc/self/io counts every byte this process has read so far. The offset 7 skips
  // "rchar: ". If the field is missing, the count is 0.
  const std::string io = ReadFile("/proc/self/io");
  const size_t at = io.find("rchar: ");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 7));
}

// However many records its directory holds, a package is looked at only as far as the entry
// limit goes: a record damaged beyond it is never seen, and one at its last place is. The
// records after the first two name the first entry's data again under names of their own,
// which do not unpack: its local header names it otherwise.
TEST(ThemePackage, LooksAtNoMoreOfTheDirectoryThanTheEntryLimit) {
  // Two real entries are followed by thousands of extra records with six-digit names. The third
  // argument to ZipWithRecords places the damaged record.
  const std::vector<ZipEntry> entries = {{"theme.cfg", "[Theme]\r\nName=Many\r\n"}, {"go_16.png", "picture"}};
  const ThemePackage beyond = ThemePackage::FromBytes(ZipWithRecords(entries, 10000, gui::kThemeEntryLimit));
  ASSERT_TRUE(beyond.ok());
  // The listing stops at exactly kThemeEntryLimit entries: the two real ones plus the numbered
  // names from "000000" through "004093".
  EXPECT_EQ(beyond.entries().size(), gui::kThemeEntryLimit);
  EXPECT_EQ(beyond.entries().at("go_16.png"), 7u);
  EXPECT_EQ(beyond.entries().at("theme.cfg"), 20u);
  EXPECT_TRUE(beyond.Has("004093"));  // the last record looked at
  EXPECT_FALSE(beyond.Has("004094"));
  // The real entries still unpack. A numbered record points at the first entry's data, but that
  // data's local header carries another name, so it gives nothing.
  EXPECT_EQ(beyond.Unpack("go_16.png", 100), "picture");
  EXPECT_EQ(beyond.Unpack("000000", 100), std::nullopt);
  // With the damaged record placed three records inside the limit, it is read, and the whole
  // package is refused.
  EXPECT_FALSE(ThemePackage::FromBytes(ZipWithRecords(entries, 10000, gui::kThemeEntryLimit - 3)).ok());

  // 600,000 records in 31 MB: one look at the first 4,096.
  const std::string many = ZipWithRecords(entries, 600000);
  // The test first checks that the package is within kThemePackageLimit, so it is not refused for
  // its size and the timing really measures parsing.
  ASSERT_LE(many.size(), gui::kThemePackageLimit);
  const auto start = std::chrono::steady_clock::now();
  // Parsing has to stop at the entry limit to finish well under 500 ms.
  const ThemePackage package = ThemePackage::FromBytes(many);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  ASSERT_TRUE(package.ok());
  // The result is the same as for the 10,000-record package, which shows that only the leading
  // records are looked at.
  EXPECT_EQ(package.entries(), beyond.entries());
  // description() holds theme.cfg as read from the package, byte for byte.
  ASSERT_TRUE(package.description());
  EXPECT_EQ(package.description()->bytes, "[Theme]\r\nName=Many\r\n");

  // Entries past the limit are not listed.
  std::vector<ZipEntry> numbered;
  // With four entries more than the limit, "e0" up to "e<limit-1>" are kept and the rest are
  // dropped, so the entries are taken in directory order.
  for (size_t i = 0; i < gui::kThemeEntryLimit + 4; ++i) numbered.push_back({"e" + std::to_string(i), "x"});
  const ThemePackage limited = ThemePackage::FromBytes(MakeZip(numbered));
  EXPECT_EQ(limited.entries().size(), gui::kThemeEntryLimit);
  EXPECT_TRUE(limited.Has("e" + std::to_string(gui::kThemeEntryLimit - 1)));
  EXPECT_FALSE(limited.Has("e" + std::to_string(gui::kThemeEntryLimit)));
}

// Only files are entries, and only an entry whose bytes come out as the package says it holds
// them unpacks: its stated size, its check sum, no encryption.
TEST(ThemePackage, UnpacksOnlyFilesThatComeOutWhole) {
  // The trailing run of 'x' makes the data long enough to compress, so the altered byte lies
  // inside compressed data.
  const std::string data = "a picture's bytes, long enough to be deflated: " + std::string(200, 'x');
  const std::string zip = MakeZip({{"go.png", data}});
  const size_t local = zip.find("PK\x03\x04"), record = zip.find("PK\x01\x02");
  // A byte in the middle of the entry's compressed data, after the local header's name and extra.
  std::string altered = zip;
  // A local header is 30 fixed bytes, with the name length at offsets 26 to 27 and the extra
  // length at 28 to 29, both little endian. The data therefore starts at 30 + 6 (the bytes of
  // "go.png") + extra. Flipping bit 0x20 ten bytes into it breaks the check sum but leaves the
  // directory readable.
  const size_t extra = size_t(uint8_t(zip[local + 28])) | size_t(uint8_t(zip[local + 29])) << 8;
  altered[local + 30 + 6 + extra + 10] ^= 0x20;
  // The flag of the local header and the directory record that says the data is encrypted.
  std::string encrypted = zip;
  // Bit 0 of the general-purpose flags marks encryption. It sits at offset 6 in the local header
  // and at offset 8 in the directory record, and both are set.
  encrypted[local + 6] |= 1;
  encrypted[record + 8] |= 1;
  // Made on Unix as a symbolic link: its data is where the link leads.
  std::string link = zip;
  // Offset 5 of a directory record is the high byte of "made by", and 3 there means Unix. External
  // attributes start at offset 38 and keep the Unix mode in their upper 16 bits. The loop writes
  // S_IFLNK | 0777 << 16 there, one byte at a time, little endian.
  link[record + 5] = 3;
  for (int i = 0; i < 4; ++i) link[record + 38 + size_t(i)] = char(uint32_t(S_IFLNK | 0777) << 16 >> (8 * i));
  const struct {
    const char* what;
    std::string zip;
    bool listed;
    bool unpacks;
  } cases[] = {
      {"a file", zip, true, true},
      {"its data altered", altered, true, false},
      {"encrypted", encrypted, true, false},
      {"a link", link, false, false},
  };
  // An altered or encrypted entry is still listed but does not unpack, while a link is not even
  // listed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ThemePackage package = ThemePackage::FromBytes(c.zip);
    ASSERT_TRUE(package.ok());
    EXPECT_EQ(package.Has("go.png"), c.listed);
    EXPECT_EQ(package.Unpack("go.png", 1000), c.unpacks ? std::optional<std::string>(data) : std::nullopt);
  }
  // UnpackStart refuses encrypted data as well, even when asked for only 10 bytes.
  EXPECT_FALSE(ThemePackage::FromBytes(encrypted).UnpackStart("go.png", 10).has_value());
}

// The catalogue reads no package whole: 200 packages of 32 MB each, their pictures after a
// hole in the file, cost their directories and descriptions.
TEST(ListThemes, ReadsOnlyTheDirectoriesOfLargePackages) {
  // Each package is written with pwrite at kThemePackageLimit minus its own size. That makes the
  // file exactly the limit long, with a hole before the ZIP, so the directory and the description
  // sit at the end of the file.
  TempDir gfx;
  for (int i = 0; i < 200; ++i) {
    const std::string zip = MakeZip({{"theme.cfg", "[Theme]\r\nName=Large " + std::to_string(i) + "\r\n"}});
    // Numbering from 1000 gives every name four digits, so name order matches i, and themes()[7]
    // is "Large 7".
    const std::string path = gfx / ("large" + std::to_string(1000 + i) + ".zip");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, zip.data(), zip.size(), off_t(gui::kThemePackageLimit - zip.size())), ssize_t(zip.size()));
    ::close(fd);
  }
  const uint64_t before = BytesRead();
  const ThemeCatalogue catalogue = gui::ListThemes(gfx.path());
  const uint64_t read = BytesRead() - before;
  ASSERT_EQ(catalogue.themes().size(), 200u);
  EXPECT_EQ(catalogue.themes()[7].name, "Large 7");
  // 200 << 17 allows 128 KiB per package on average, far less than a package's 32 MB.
  EXPECT_LT(read, uint64_t(200) << 17) << "bytes read";
}

// A package file is read in pieces (its end at once, the rest in blocks, large reads as they
// come): whatever the sizes and places of its entries, it reads as its bytes do.
TEST(ThemePackage, AFileReadsAsItsBytes) {
  // There are 60 entries of 1 + (i * 997) % 20000 bytes; for example, i = 21 gives 938. They are
  // filled from a running linear congruential value whose top byte is taken, so deflating does not
  // shrink them and the ZIP grows past 512 KiB.
  std::vector<ZipEntry> entries;
  uint32_t noise = 12345;
  for (int i = 0; i < 60; ++i) {
    std::string data(size_t(1 + (i * 997) % 20000), '\0');
    for (char& c : data) c = char((noise = noise * 1103515245 + 12345) >> 24);  // does not deflate
    entries.push_back({"e" + std::to_string(i) + ".png", std::move(data)});
  }
  const std::string zip = MakeZip(entries);
  ASSERT_GT(zip.size(), size_t(512) << 10);
  TempDir dir;
  WriteFile(dir / "t.zip", zip);
  // The same bytes are opened once from disk and once from memory, and the two listings must
  // match.
  const ThemePackage file = ThemePackage::FromFile(dir / "t.zip"), bytes = ThemePackage::FromBytes(zip);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(file.entries(), bytes.entries());
  std::set<std::string> names;
  for (const ZipEntry& entry : entries) names.insert(entry.name);
  // The limit of 1 << 20 is above the largest entry, at most 20,000 bytes, so every entry has to
  // unpack and equal its data.
  const std::map<std::string, std::string> unpacked = file.Unpack(names, 1 << 20);
  EXPECT_EQ(unpacked.size(), entries.size());
  for (const ZipEntry& entry : entries) EXPECT_TRUE(unpacked.at(entry.name) == entry.data) << entry.name;
}

// A named pipe in a package's place is no package; opening it must not wait for a writer.
TEST(ThemePackage, ANamedPipeIsNoPackage) {
  TempDir gfx;
  // A FIFO stands where a package should be. A plain blocking open for reading would wait until
  // some writer opens it.
  ASSERT_EQ(::mkfifo((gfx / "pipe.zip").c_str(), 0644), 0);
  // Opening the FIFO runs on another thread so that a hang shows up as a timeout instead of
  // stopping the test.
  auto opened = std::async(std::launch::async, [&] { return ThemePackage::FromFile(gfx / "pipe.zip").ok(); });
  if (opened.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "opening the pipe waits for a writer";
    // There is already a reader waiting, so this open for writing returns at once, and that
    // releases the blocked open and lets get() below return.
    const int writer = ::open((gfx / "pipe.zip").c_str(), O_WRONLY);  // lets it go
    ::close(writer);
  }
  EXPECT_FALSE(opened.get());
  // A pipe gives no description, so its display name falls back to its key, just as an unreadable
  // package does.
  EXPECT_EQ(gui::ThemeDisplayName(gfx.path(), "pipe"), "pipe");
}

// ---------------------------------------------------------------------------------------------
// Pictures

std::string Png(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  // Builds a solid-colour image of the given size and encodes it as PNG in memory. An encoding
  // failure fails the test.
  wxImage image(width, height);
  image.SetRGB(wxRect(0, 0, width, height), r, g, b);
  wxMemoryOutputStream out;
  EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_PNG));
  std::string bytes(out.GetLength(), '\0');
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

// Size and every byte of a picture.
std::string Pixels(const wxBitmap& bitmap) {
  // Returns "WxH:" followed by the RGB bytes and then, when the picture has alpha, the alpha
  // bytes. Two pictures compare equal only when their size and every pixel match. An invalid
  // bitmap gives "invalid".
  if (!bitmap.IsOk()) return "invalid";
  const wxImage image = bitmap.ConvertToImage();
  const size_t count = size_t(image.GetWidth()) * size_t(image.GetHeight());
  std::string out = std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight()) + ":";
  out.append(reinterpret_cast<const char*>(image.GetData()), count * 3);
  if (image.HasAlpha()) out.append(reinterpret_cast<const char*>(image.GetAlpha()), count);
  return out;
}

// A PNG as the store would hold it.
std::string Decoded(const std::string& png) {
  // The PNG is turned into a wxBitmap before Pixels, so the expected value goes through the same
  // conversion as a picture held in the store.
  wxMemoryInputStream in(png.data(), png.size());
  wxImage image;
  EXPECT_TRUE(image.LoadFile(in, wxBITMAP_TYPE_PNG));
  return Pixels(wxBitmap(image));
}

// Snapshot and the comparisons cover image numbers 0 through this one, inclusive.
constexpr int kLastImage = 52;

// Every picture of a store by image number.
std::map<int, std::string> Snapshot(const gui::ImageStore& store) {
  std::map<int, std::string> pictures;
  // Invalid pictures take part as "invalid", so a missing picture shows up as a difference too.
  for (int number = 0; number <= kLastImage; ++number) pictures[number] = Pixels(store.Picture(number));
  return pictures;
}

// Looks up the image number of a key in one registry. If the key is not there, the test fails and
// the function returns -1.
int Number(Registry registry, std::string_view key) {
  for (const gui::ImageKey& k : gui::RegistryKeys(registry))
    if (k.key == key) return k.number;
  ADD_FAILURE() << "no key " << key;
  return -1;
}

// The store with the built-in pictures, the theme loaded over them, and what it logged.
struct Loaded {
  gui::ImageStore store;
  std::string theme;
  std::vector<std::string> messages;
};

// Collects every logged text as UTF-8, so the tests can check that loading a theme reports
// nothing. messages has to be set before this becomes the active log target.
class RecordingLog : public wxLog {
 public:
  std::vector<std::string>* messages = nullptr;

 protected:
  void DoLogTextAtLevel(wxLogLevel, const wxString& text) override { messages->push_back(gui::Utf8(text)); }
};

// The order matters. Built-in pictures are loaded first so the theme lands on top of them. The log
// is redirected only while LoadTheme runs and is restored afterwards. The catalogue is listed
// fresh from gfx. UITheme is read back because LoadTheme may change it.
void LoadInto(Loaded& loaded, const std::string& gfx, const std::string& theme, int toolbarSize,
              gui::ThemeParts parts = {true, true, true}) {
  loaded.store.LoadBuiltIn(toolbarSize);
  Settings settings;
  settings.UITheme = theme;
  RecordingLog log;
  log.messages = &loaded.messages;
  wxLog* old = wxLog::SetActiveTarget(&log);
  gui::LoadTheme(loaded.store, settings, gfx, gui::ListThemes(gfx), parts);
  wxLog::SetActiveTarget(old);
  loaded.theme = settings.UITheme;
}

// Gives the picture of every image number with no theme applied, which is the baseline each test
// edits for what it expects.
std::map<int, std::string> BuiltIn(int toolbarSize) {
  gui::ImageStore store;
  store.LoadBuiltIn(toolbarSize);
  return Snapshot(store);
}

// An entry name matches exactly, with case. A value with "png" anywhere, such as "go.png.old", is
// taken whole. Buttons use the 16 size, so "go" finds "go_16.png" and never "go_64.png", even
// though the picture itself is 64 pixels.
TEST(LoadTheme, TheValueNamesTheEntryExactly) {
  const std::string red = Png(64, 64, 200, 0, 0);
  const struct {
    const char* value;
    const char* entry;
    bool loads;
  } cases[] = {
      {"big.PNG", "big.PNG", true},       {"big.PNG", "big.png", false}, {"go", "go_16.png", true},
      {"go", "Go_16.png", false},         {"go", "go_64.png", false},    {"art/go.png", "art/go.png", true},
      {"go.png.old", "go.png.old", true},
  };
  const std::map<int, std::string> builtIn = BuiltIn(32);
  const int convert = Number(Registry::Buttons, "Convert");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " -> " + c.entry);
    TempDir gfx;
    WritePackage(gfx / "t.zip",
                 {{"theme.cfg", "[Buttons]\r\nConvert=" + std::string(c.value) + "\r\n"}, {c.entry, red}});
    Loaded loaded;
    LoadInto(loaded, gfx.path(), "t", 32);
    std::map<int, std::string> expected = builtIn;
    // Only the Convert button may change; every other image number must stay built-in.
    if (c.loads) expected[convert] = Decoded(red);
    EXPECT_TRUE(Snapshot(loaded.store) == expected);
  }
}

// A package comes from outside: whatever it holds, the pictures it cannot supply soundly stay
// as they were, and nothing is reported.
TEST(LoadTheme, ABadPackageOrPictureChangesNothingElse) {
  const std::string good = Png(16, 16, 0, 0, 200);
  const std::string red = Png(64, 64, 200, 0, 0);
  const std::string cfg = "[Theme]\r\nName=T\r\n[Buttons]\r\nConvert=go\r\n[Icons]\r\nNew=open\r\n";
  // The padding makes "red + padding" exactly one byte over kThemePictureLimit.
  const std::string padding(gui::kThemePictureLimit + 1 - red.size(), '\0');
  const int convert = Number(Registry::Buttons, "Convert"), menuNew = Number(Registry::Menu, "New");
  // 1025 pixels is one past the widest PNG that is accepted and 1024 is exactly at it, so the two
  // cases pin down the bound from both sides.
  const std::string wide = Png(1025, 1, 200, 0, 0), widest = Png(1024, 1, 0, 0, 200);
  std::string bigCfg = cfg;
  while (bigCfg.size() < (1 << 20)) bigCfg += "; " + std::string(100, '-') + "\r\n";

  const struct {
    const char* what;
    std::function<std::string()> package;
    std::map<int, std::string> loads;  // image number -> the PNG it gets
  } cases[] = {
      {"the pictures themselves",
       [&] {
         return MakeZip({{"theme.cfg", cfg}, {"go_16.png", red}, {"open_16.png", good}});
       },
       {{convert, red}, {menuNew, good}}},
      {"no ZIP", [&] { return std::string("PK\x03\x04\x14\0\0\0garbage", 15); }, {}},
      {"a ZIP cut short",
       [&] {
         const std::string zip = MakeZip({{"theme.cfg", cfg}, {"go_16.png", red}, {"open_16.png", good}});
         // Dropping the last 30 bytes removes the end of the directory, so the package does not
         // open and nothing loads.
         return zip.substr(0, zip.size() - 30);
       },
       {}},
      {"no description",
       [&] {
         return MakeZip({{"go_16.png", red}, {"open_16.png", good}});
       },
       {}},
      {"a picture missing",
       [&] {
         return MakeZip({{"theme.cfg", cfg}, {"open_16.png", good}});
       },
       {{menuNew, good}}},
      {"an entry that is no PNG",
       [&] {
         return MakeZip({{"theme.cfg", cfg}, {"go_16.png", "text"}, {"open_16.png", good}});
       },
       {{menuNew, good}}},
      {"a PNG cut short",
       [&] {
         return MakeZip({{"theme.cfg", cfg}, {"go_16.png", red.substr(0, 60)}, {"open_16.png", good}});
       },
       {{menuNew, good}}},
      {"an entry stating 4 GiB",
       [&] {
         std::string zip = MakeZip({{"theme.cfg", cfg}, {"go_16.png", red}, {"open_16.png", good}});
         // The stated size is raised to almost 4 GiB while the data stays small, so only this
         // entry is refused and the menu picture still loads.
         EXPECT_TRUE(SetStatedSize(zip, "go_16.png", 0xFFFFFFF0u));
         return zip;
       },
       {{menuNew, good}}},
      {"a picture over 4 MiB",
       [&] {
         return MakeZip({{"theme.cfg", cfg}, {"go_16.png", red + padding}, {"open_16.png", good}});
       },
       {{menuNew, good}}},
      {"a picture over 4 MiB stating less",
       [&] {
         std::string zip = MakeZip({{"theme.cfg", cfg}, {"go_16.png", red + padding}, {"open_16.png", good}});
         // The stated size matches a sound PNG, but the stored data is larger, so the entry does
         // not come out as stated and is refused.
         EXPECT_TRUE(SetStatedSize(zip, "go_16.png", uint32_t(red.size())));
         return zip;
       },
       {{menuNew, good}}},
      {"a PNG over 1024 pixels wide",
       [&] {
         return MakeZip({{"theme.cfg", cfg}, {"go_16.png", wide}, {"open_16.png", widest}});
       },
       {{menuNew, widest}}},
      {"a 1 MiB description",
       [&] {
         return MakeZip({{"theme.cfg", bigCfg}, {"go_16.png", red}, {"open_16.png", good}});
       },
       {}},
  };
  // The toolbar at 32 pixels: the package has no icons of that size.
  const std::map<int, std::string> builtIn = BuiltIn(32);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir gfx;
    WriteFile(gfx / "t.zip", c.package());
    Loaded loaded;
    LoadInto(loaded, gfx.path(), "t", 32);
    std::map<int, std::string> expected = builtIn;
    for (const auto& [number, png] : c.loads) expected[number] = Decoded(png);
    const std::map<int, std::string> got = Snapshot(loaded.store);
    for (int number = 0; number <= kLastImage; ++number)
      EXPECT_TRUE(got.at(number) == expected.at(number)) << "image " << number;
    // A rejected picture or package must log nothing.
    EXPECT_EQ(loaded.messages, std::vector<std::string>{});
    // Loading must not write any entry into the gfx folder.
    EXPECT_TRUE(ListFolder(gfx.path()) == std::vector<std::string>{"t.zip"}) << "nothing unpacked to disk";
  }
}

// Every kind of PNG comes through the trimming as the toolkit would have shown it.
TEST(TrimPng, ChangesNothingTheToolkitShows) {
  int tried = 0;
  // Files named with a leading 'x' are skipped, as are files not ending in ".png". More than 150
  // files must be tried, which guards against an empty or wrong folder passing silently.
  for (const std::string& name : ListFolder(RASTELLO_PNGSUITE)) {
    if (name[0] == 'x' || !name.ends_with(".png")) continue;  // the damaged ones
    SCOPED_TRACE(name);
    const std::string png = ReadFile(std::string(RASTELLO_PNGSUITE) + "/" + name);
    std::string trimmed;
    ASSERT_TRUE(gui::TrimPng(png, trimmed));
    // Trimming may drop chunks, but the decoded pixels have to stay identical.
    EXPECT_TRUE(Decoded(trimmed) == Decoded(png));
    ++tried;
  }
  EXPECT_GT(tried, 150);
}

// Walks the chunks after the 8-byte signature. Each chunk is a 4-byte big-endian length, a 4-byte
// type, the data and a 4-byte CRC, so the next one starts 12 + length further on; an IHDR of
// length 13 starting at 8 puts the next chunk at 33. The walk stops once fewer than 8 bytes are
// left.
std::vector<std::string> ChunkTypes(const std::string& png) {
  std::vector<std::string> types;
  for (size_t at = 8; at + 8 <= png.size();
       at += 12 + (uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
                   uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3])))
    types.push_back(png.substr(at + 4, 4));
  return types;
}

// Nothing is inflated past the rows: image data that runs on, compressed text and profiles
// are left behind, and a file that is damaged or short of its rows is refused.
TEST(TrimPng, InflatesNothingPastTheRows) {
  // sound is the reference: the same picture as the running-on cases, whose decoded pixels the
  // trimmed copy must match at the end.
  const std::string sound = PngRunningOn(2, 64, 48, 0, true);
  const std::string row(1 + 64 * 3, '\x40');
  // 64 MiB of zeros compress into a small stream. Inflating it would be slow and large, which the
  // one-second limit below catches.
  const std::string bomb = Compressed(std::string(64 << 20, '\0'));
  std::string badCrc = sound;
  // The last 12 bytes of the file are the IEND chunk, so size - 13 is the last CRC byte of the
  // chunk before it.
  badCrc[badCrc.size() - 13] ^= 1;  // the last byte of the image data's check sum
  const struct {
    const char* what;
    std::string png;
    bool trims;
  } cases[] = {
      {"4 GiB of data after the rows", PngRunningOn(2, 64, 48, 4096, true), true},
      {"data after the rows that never ends", PngRunningOn(2, 64, 48, 16, false), true},
      {"a palette picture with data after its rows", PngRunningOn(3, 64, 48, 1024, true), true},
      {"compressed text and a profile of 64 MiB each",
       PngFile(64, 1, 8, 2, {std::string(192, '\x40')}, PngChunk("iCCP", std::string("p\0\0", 3) + bomb),
               PngChunk("zTXt", std::string("k\0\0", 3) + bomb)),
       true},
      {"rows cut short", PngFile(64, 2, 8, 2, {std::string(192, '\x40')}).substr(0, 40), false},
      {"a wrong check sum", badCrc, false},
      {"an unknown critical chunk", PngFile(1, 1, 8, 0, {"\x80"}, PngChunk("QUIT", "")), false},
      {"a palette picture without its palette", PngFile(1, 1, 8, 3, {std::string(1, '\0')}), false},
      {"a depth its kind does not have", PngFile(1, 1, 16, 3, {std::string(2, '\0')}), false},
  };
  // Every case has to finish within one second, which proves that no bomb or endless stream is
  // inflated.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    std::string trimmed;
    EXPECT_EQ(gui::TrimPng(c.png, trimmed), c.trims);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // A refused PNG must leave the output empty.
    if (!c.trims) {
      EXPECT_EQ(trimmed, "");
      continue;
    }
    // A trimmed PNG starts with IHDR, has exactly one IDAT, carries no compressed text or profile,
    // and is smaller than 64 × 48 × 4 = 12,288 bytes.
    const std::vector<std::string> types = ChunkTypes(trimmed);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(std::count(types.begin(), types.end(), "IDAT"), 1);
    EXPECT_EQ(std::count(types.begin(), types.end(), "zTXt") + std::count(types.begin(), types.end(), "iCCP"), 0);
    EXPECT_LT(trimmed.size(), 64u * 48 * 4);
  }
  std::string trimmed;
  // Trimming away 4096 units of running-on data still decodes to the same pixels as the picture
  // without them.
  ASSERT_TRUE(gui::TrimPng(PngRunningOn(2, 64, 48, 4096, true), trimmed));
  EXPECT_TRUE(Decoded(trimmed) == Decoded(sound));
}

// The packages the build makes: every picture their descriptions name reaches the store, at
// every toolbar size.
TEST(LoadTheme, TheBuiltPackagesSupplyEveryPicture) {
  const std::string gfx = std::string(RASTELLO_GFX_DIR) + "/";
  const ThemeCatalogue catalogue = gui::ListThemes(gfx);
  std::vector<std::pair<std::string, std::string>> listed;
  for (const auto& theme : catalogue.themes()) listed.emplace_back(theme.key, theme.name);
  // The build's folder has to hold exactly these two packages, in this order.
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"handdrawn", "Tessaly"}, {"tango", "Tango"}}));

  for (const char* key : {"handdrawn", "tango"}) {
    // The entries are read straight from the ZIP with ReadZip, independently of ThemePackage, to
    // serve as what each picture should be.
    const std::map<std::string, std::string> entries = ReadZip(ReadFile(gfx + key + ".zip"));
    ASSERT_TRUE(entries.count("theme.cfg")) << key;
    const std::string& cfg = entries.at("theme.cfg");
    // UI sizes 0 through 4 are mapped to toolbar sizes by ToolbarIconSize, and each one is loaded
    // afresh.
    for (int uiSize = 0; uiSize <= 4; ++uiSize) {
      const int toolbarSize = gui::ToolbarIconSize(uiSize);
      Loaded loaded;
      LoadInto(loaded, gfx, key, toolbarSize);
      // Both packages exist, so the theme in the settings must stay unchanged.
      EXPECT_EQ(loaded.theme, key);
      // Buttons and the menu always use size 16. The menu and the toolbar both read the Icons
      // group, but the toolbar uses its own size.
      for (const auto& [registry, group, size] :
           {std::tuple{Registry::Buttons, "Buttons", 16}, std::tuple{Registry::Menu, "Icons", 16},
            std::tuple{Registry::Toolbar, "Icons", toolbarSize}})
        for (const gui::ImageKey& k : gui::RegistryKeys(registry)) {
          const std::string entry = gui::ThemeEntryName(ThemeValue(cfg, group, k.key), size);
          SCOPED_TRACE(std::string(key) + " " + group + " " + std::string(k.key) + " " + entry);
          // Every key of every registry must name an entry that the package really holds.
          ASSERT_TRUE(entries.count(entry));
          EXPECT_TRUE(Pixels(loaded.store.Picture(k.number)) == Decoded(entries.at(entry)));
        }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The window

class ThemeWindowTest : public WindowTest {
 protected:
  void SetUp() override {
    // The theme folder is created under the fixture's folder before any test writes packages into
    // it.
    WindowTest::SetUp();
    ::mkdir((dir / "gfx").c_str(), 0755);
  }
  // Writes settings with the given theme and UI size, then opens the window, which loads the
  // theme.
  void Start(const std::string& theme, int uiSize) {
    Settings s;
    ResetSettings(s, false);
    s.UITheme = theme;
    s.UISize = uiSize;
    WriteSettings(s);
    Open();
  }
  // Writes a package straight into the window's gfx folder under the given key.
  void Package(const std::string& key, const std::vector<ZipEntry>& entries) {
    WritePackage(dir / ("gfx/" + key + ".zip"), entries);
  }
  std::string Held(Registry registry, std::string_view key) const {
    // Reads a picture by registry and key, turned into a comparable string by Pixels.
    return Pixels(context.images.Picture(registry, key));
  }

  // Solid pictures whose colours and sizes are all different, so an equal result can come only
  // from the intended entry.
  const std::string red = Png(64, 64, 200, 0, 0);
  const std::string blue16 = Png(16, 16, 0, 0, 200);
  const std::string green16 = Png(16, 16, 0, 200, 0);
  const std::string blue24 = Png(24, 24, 0, 0, 201);
  const std::string blue32 = Png(32, 32, 0, 0, 202);
};

TEST_F(ThemeWindowTest, TheThemeOfTheSettingsReplacesWhatItSupplies) {
  Package("mine", {{"theme.cfg",
                    "[Theme]\r\nName=Mine\r\n[Buttons]\r\nConvert=big.PNG\r\nInFiles=files\r\n"
                    "[Icons]\r\nNew=open\r\nExit=gone\r\n"},
                   {"big.PNG", red},
                   {"files_16.png", green16},
                   {"open_16.png", blue16},
                   {"open_32.png", blue32}});
  // UI size 2 gives a 32-pixel toolbar, which is why the baseline is BuiltIn(32) and toolbar New
  // takes "open_32.png".
  Start("mine", 2);
  const std::map<int, std::string> builtIn = BuiltIn(32);
  // The display name is the Name from the description, not the key.
  EXPECT_EQ(context.themes.Name("mine"), "Mine");
  EXPECT_TRUE(Held(Registry::Buttons, "Convert") == Decoded(red));
  EXPECT_TRUE(Held(Registry::Buttons, "InFiles") == Decoded(green16));
  EXPECT_TRUE(Held(Registry::Menu, "New") == Decoded(blue16));
  EXPECT_TRUE(Held(Registry::Toolbar, "New") == Decoded(blue32));
  // No value, or no entry for it: the built-in picture.
  EXPECT_TRUE(Held(Registry::Buttons, "InFolder") == builtIn.at(Number(Registry::Buttons, "InFolder")));
  EXPECT_TRUE(Held(Registry::Menu, "Exit") == builtIn.at(Number(Registry::Menu, "Exit")));
  EXPECT_TRUE(Held(Registry::Toolbar, "Add") == builtIn.at(Number(Registry::Toolbar, "Add")));
  // The window is built with them.
  EXPECT_TRUE(Pixels(window->convertButton()->GetBitmapLabel()) == Decoded(red));
}

// The two packages differ only in colour, so the Convert picture shows which one was chosen.
TEST_F(ThemeWindowTest, ADeletedThemeGivesTheLastListedWhichIsSavedAtExit) {
  Package("a", {{"theme.cfg", "[Buttons]\r\nConvert=go\r\n"}, {"go_16.png", Png(64, 64, 200, 0, 0)}});
  Package("b", {{"theme.cfg", "[Buttons]\r\nConvert=go\r\n"}, {"go_16.png", Png(64, 64, 0, 200, 0)}});
  Start("deleted", 0);
  // "deleted" is not in the catalogue, so the last listed key, "b", replaces it in the settings.
  EXPECT_EQ(context.settings().UITheme, "b");
  EXPECT_TRUE(Held(Registry::Buttons, "Convert") == Decoded(Png(64, 64, 0, 200, 0)));
  // The window is closed and pending events are flushed before FinishWindowMode, which writes
  // config.ini; only then is the file read back.
  window->Close();
  window = nullptr;
  Flush();
  gui::FinishWindowMode(context);
  Settings read;
  ReadSettingsFile(read, dir / "config.ini");
  EXPECT_EQ(read.UITheme, "b");
}

TEST_F(ThemeWindowTest, WithoutPackagesTheBuiltInPicturesStay) {
  // UI size 1 gives a 24-pixel toolbar, which is why BuiltIn(24) is the baseline.
  Start("deleted", 1);
  EXPECT_TRUE(context.themes.empty());
  // With no packages at all, the unknown theme stays in the settings unchanged.
  EXPECT_EQ(context.settings().UITheme, "deleted");
  EXPECT_TRUE(Snapshot(context.images) == BuiltIn(24));
}

TEST_F(ThemeWindowTest, ANewIconSizeReloadsOnlyTheToolbarAtItsSize) {
  Package("t", {{"theme.cfg", "[Buttons]\r\nConvert=go\r\n[Icons]\r\nNew=open\r\n"},
                {"go_16.png", red},
                {"open_16.png", blue16},
                {"open_24.png", blue24},
                {"open_32.png", blue32}});
  // UI size 0 gives a 16-pixel toolbar, so toolbar New starts as "open_16.png".
  Start("t", 0);
  ASSERT_TRUE(Held(Registry::Toolbar, "New") == Decoded(blue16));
  // Pictures the reload must leave alone.
  const wxBitmap marker = wxBitmap(wxImage(16, 16, true));
  context.images.Replace(Number(Registry::Menu, "New"), marker);
  context.images.Replace(Number(Registry::Buttons, "Convert"), marker);

  context.settings().UISize = 1;
  // Only the last flag is set, so only the toolbar reloads, at the size the new UI size gives: 24.
  gui::ReloadThemePictures(context, false, false, true);
  EXPECT_EQ(context.images.toolbarSize(), 24);
  EXPECT_TRUE(Held(Registry::Toolbar, "New") == Decoded(blue24));
  // The toolbar keys the theme does not supply go back to their built-in pictures at 24.
  EXPECT_TRUE(Held(Registry::Toolbar, "Add") == BuiltIn(24).at(Number(Registry::Toolbar, "Add")));
  EXPECT_TRUE(Held(Registry::Menu, "New") == Pixels(marker));
  EXPECT_TRUE(Held(Registry::Buttons, "Convert") == Pixels(marker));
}

// Package "a" sets a Convert button, a menu New and a toolbar New, while "b" sets only a menu New
// and has no 32-pixel icon.
TEST_F(ThemeWindowTest, AnotherThemeLeavesNothingOfThePreviousOne) {
  Package("a", {{"theme.cfg", "[Buttons]\r\nConvert=go\r\n[Icons]\r\nNew=open\r\n"},
                {"go_16.png", red},
                {"open_16.png", blue16},
                {"open_32.png", blue32}});
  Package("b", {{"theme.cfg", "[Icons]\r\nNew=new\r\n"}, {"new_16.png", green16}});
  Start("a", 2);
  ASSERT_TRUE(Held(Registry::Buttons, "Convert") == Decoded(red));
  context.settings().UITheme = "b";
  // With every flag set, each picture that "b" does not supply returns to the built-in one instead
  // of keeping what "a" put there.
  gui::ReloadThemePictures(context, true, true, true);
  const std::map<int, std::string> builtIn = BuiltIn(32);
  EXPECT_TRUE(Held(Registry::Buttons, "Convert") == builtIn.at(Number(Registry::Buttons, "Convert")));
  EXPECT_TRUE(Held(Registry::Toolbar, "New") == builtIn.at(Number(Registry::Toolbar, "New")));
  EXPECT_TRUE(Held(Registry::Menu, "New") == Decoded(green16));
}

// The real program takes its themes from the build's gfx folder.
TEST(ThemeProgram, ADeletedThemeIsReplacedInTheSettingsFile) {
  // The real program runs with XDG_CONFIG_HOME and XDG_RUNTIME_DIR pointed into a temporary
  // folder. The settings file is written where the program reads it. The runtime folder is made
  // private with 0700.
  TempDir dir;
  ::mkdir((dir / "runtime").c_str(), 0700);
  for (const char* folder : {"config", "config/Tessaly", "config/Tessaly/rastello"})
    ::mkdir((dir / folder).c_str(), 0755);
  Settings s;
  ResetSettings(s, false);
  s.UITheme = "removed";
  const std::string config = dir / "config/Tessaly/rastello/config.ini";
  ASSERT_TRUE(WriteSettingsFile(s, {AllowedInputFormats(), AllowedOutputFormats()}, config));
  RunningProgram program({RASTELLO_EXE}, {{"XDG_CONFIG_HOME", dir / "config"}, {"XDG_RUNTIME_DIR", dir / "runtime"}});
  const unsigned long window = program.WaitForWindow();
  ASSERT_NE(window, 0u);
  // After the window appears, alt+x has to make the program exit with status 0, and the settings
  // are saved on that exit.
  ASSERT_TRUE(program.Keys(window, "alt+x"));
  ASSERT_EQ(program.WaitForExit(), 0);
  Settings read;
  ReadSettingsFile(read, config);
  // "removed" is not among the build's packages, so the last listed key, "tango", is saved in its
  // place.
  EXPECT_EQ(read.UITheme, "tango");
}

}  // namespace
}  // namespace rastello::test
