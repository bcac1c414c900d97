// ImageMagick's raw profile keys read back into the data they hold, and the IPTC records a JPEG
// carries in its Photoshop segment.
#include "engine/png/raw_profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/metadata/iptc.h"

namespace rastello {
namespace {

// A raw profile's text as ImageMagick writes it: the name, the length in eight places, then
// 36 bytes a line as hexadecimal digits.
std::string HexDump(const std::string& name, const std::string& bytes) {
  // snprintf pads the count to eight places on the right, so 256 bytes give "     256"; 16 chars
  // leave room for counts wider than eight digits.
  char length[16];
  std::snprintf(length, sizeof length, "%8zu", bytes.size());
  std::string text = "\n" + name + "\n" + length;
  char digits[3];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A line break comes before every 36th byte, so the 256 bytes of the first case below make
    // eight lines: seven of 72 digits and one of 8.
    if (i % 36 == 0) text += '\n';
    // The cast through unsigned char keeps bytes from 0x80 up as two digits; a sign-extended char
    // would print as ffffff80 and be cut to "ff".
    std::snprintf(digits, sizeof digits, "%02x", unsigned(static_cast<unsigned char>(bytes[i])));
    text += digits;
  }
  return text + "\n";
}

TEST(RawProfile, KeywordsNameTheirKind) {
  // Matching ignores the case of "Raw", and both icc and icm name Icc; an unknown type is Other,
  // but an empty type or a keyword without "profile type" is None.
  const std::pair<const char*, RawProfileKind> cases[] = {
      {"Raw profile type exif", RawProfileKind::Exif},
      {"Raw profile type APP1", RawProfileKind::App1},
      {"raw profile type IPTC", RawProfileKind::Iptc},
      {"Raw profile type 8bim", RawProfileKind::Photoshop},
      {"Raw profile type xmp", RawProfileKind::Xmp},
      {"Raw profile type icc", RawProfileKind::Icc},
      {"Raw profile type icm", RawProfileKind::Icc},
      {"Raw profile type foo", RawProfileKind::Other},
      {"Raw profile type ", RawProfileKind::None},
      {"Raw profile exif", RawProfileKind::None},
      {"Software", RawProfileKind::None},
  };
  for (const auto& [keyword, kind] : cases) {
    SCOPED_TRACE(keyword);
    EXPECT_EQ(RawProfileKindOf(keyword), kind);
  }
}

TEST(RawProfile, DecodesTheHexDumpAndRefusesWhatIsNotOne) {
  std::string all;
  // All 256 byte values, so every digit pair from 00 to ff is decoded at least once.
  for (int i = 0; i < 256; ++i) all += char(i);
  struct Case {
    const char* what;
    std::string text;
    std::string bytes;  // "" when refused
    const char* why;
  };
  const Case cases[] = {
      {"every byte, in lines", HexDump("exif", all), all, ""},
      {"upper-case digits", "\nx\n 3\n0A0B0C", "\n\x0b\x0c", ""},
      {"blanks between the pairs", "\nicc\n4\nde ad\r\nbe\tef", "\xde\xad\xbe\xef", ""},
      {"more digits than stated", "\nxmp\n2\n414243444546", "AB", ""},
      {"cut short", "\nexif\n4\nabcdef", "", "its hex dump ends after 3 of its 4 bytes"},
      {"an odd digit at the end", "\nexif\n2\nabc", "", "its hex dump ends after 1 of its 2 bytes"},
      {"a character that is no digit", "\nexif\n2\nabxy", "",
       "its hex dump holds a character other than hexadecimal digits"},
      {"no length", "\nexif\nabcd", "", "it does not state its length"},
      {"a length run into the digits", "\nexif\n2ab", "", "it does not state its length"},
      {"nothing", "", "", "it does not state its length"},
      {"a length of 0", "\nexif\n0\n", "", "it is empty"},
      {"a length past the limit", "\nexif\n99999999999999999999999\n00", "", "it states more than 2 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    // A refused text gives an empty result and a reason; a decoded one leaves why empty, so both
    // are checked together.
    EXPECT_EQ(DecodeRawProfile(c.text, why), c.bytes);
    EXPECT_EQ(why, c.why);
  }
}

// One IPTC dataset: record 2, its number and its data.
std::string Dataset(int number, const std::string& data) {
  // Tag 0x1c, record 2, the dataset number, then a two-byte big-endian length; this short form
  // only suits data under 32 KiB.
  return std::string{'\x1c', '\x02', char(number), char(data.size() >> 8), char(data.size() & 0xFF)} + data;
}

// One with an extended length of four bytes, as data of 32 KiB and more needs.
std::string LongDataset(int number, const std::string& data) {
  const size_t n = data.size();
  // 0x80 0x04 says four length bytes follow, so the header is nine bytes; LongDataset(5,
  // kMaxIptcBytes - 9 bytes) is exactly kMaxIptcBytes long.
  return std::string{'\x1c',        '\x02',        char(number), '\x80', '\x04',
                     char(n >> 24), char(n >> 16), char(n >> 8), char(n)} +
         data;
}

std::string Resource(int id, const std::string& data, const std::string& name = "") {
  // "8BIM", a two-byte id and a counted name padded to an even length: an empty name gives 7 bytes
  // padded to 8, "res" gives 10 with no pad.
  std::string r = "8BIM" + std::string{char(id >> 8), char(id & 0xFF), char(name.size())} + name;
  if (r.size() % 2) r += '\0';
  // A four-byte big-endian size, then the data, with a pad byte after odd data that the size does
  // not count.
  r += std::string{char(data.size() >> 24), char(data.size() >> 16), char(data.size() >> 8), char(data.size())};
  r += data;
  if (data.size() % 2) r += '\0';
  return r;
}

TEST(Iptc, RecordsAreSoundOnlyWhenEachLiesInside) {
  const std::string caption = Dataset(120, "A cat on a roof"), byline = Dataset(80, "Ann");
  // 0x80 0x02 announces two length bytes, 00 03, so the dataset holds exactly "abc".
  const std::string extended = std::string("\x1c\x02\x78\x80\x02\x00\x03", 7) + "abc";
  const std::pair<std::string, bool> cases[] = {
      {caption + byline, true},
      {caption + std::string(3, '\0'), true},  // padded
      {extended, true},
      {"", false},
      {caption.substr(0, caption.size() - 1), false},
      {caption + "x", false},
      {caption + std::string("\0x", 2), false},
      {std::string("\x1c\x02\x78\x80\x00", 5), false},  // an extended length of no bytes
      {std::string("\x1c\x02\x78\x80\x05", 5) + "12345", false},
  };
  for (const auto& [records, sound] : cases) {
    SCOPED_TRACE(testing::PrintToString(records));
    EXPECT_EQ(IptcRecordsSound(records), sound);
  }
}

TEST(Iptc, TheRecordsOfPhotoshopResourcesAreFound) {
  const std::string records = Dataset(120, "odd") + Dataset(5, "Title");  // odd in size
  // The IPTC resource, id 0x0404, is still found after a named resource of another id.
  EXPECT_EQ(IptcOfResources(Resource(0x03ED, std::string(16, 'r'), "res") + Resource(0x0404, records)), records);
  EXPECT_EQ(IptcOfResources(Resource(0x0404, records, "IPTC")), records);
  EXPECT_EQ(IptcOfResources(Resource(0x03ED, "x")), "");
  const std::string cut = Resource(0x0404, records);
  // Four bytes cut from the end leave the stated size running past the buffer, so nothing is
  // returned.
  EXPECT_EQ(IptcOfResources(cut.substr(0, cut.size() - 4)), "");
  EXPECT_EQ(IptcOfResources("8BIM"), "");

  std::vector<std::string> notes;
  EXPECT_EQ(IptcForJpeg(records, "", notes), records);
  EXPECT_EQ(IptcForJpeg("", Resource(0x0404, records), notes), records);
  // Records handed in directly are kept over those found in the resources.
  EXPECT_EQ(IptcForJpeg(Dataset(5, "mine"), Resource(0x0404, records), notes), Dataset(5, "mine"));
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(IptcForJpeg("junk", "", notes), "");
  const std::string large = LongDataset(5, std::string(kMaxIptcBytes - 9, 'a'));
  EXPECT_EQ(IptcForJpeg(large, "", notes), large);
  // Six bytes past the limit are dropped with a size note; each refusal adds one note, so two
  // notes are expected in the order of the calls.
  EXPECT_EQ(IptcForJpeg(large + Dataset(5, "b"), "", notes), "");
  EXPECT_EQ(notes, (std::vector<std::string>{"IPTC data dropped: its records are damaged",
                                             "IPTC data dropped: larger than one JPG marker holds (65512 bytes)"}));
}

TEST(Iptc, TheSegmentIsOneIptcResourceThatFitsItsMarker) {
  const std::string records = Dataset(120, "odd");
  const std::string segment = PhotoshopSegment(records);
  EXPECT_EQ(segment, std::string("Photoshop 3.0\0", 14) + Resource(0x0404, records));
  // The first 14 bytes are the "Photoshop 3.0" header with its null, so the rest is exactly the
  // resource list.
  EXPECT_EQ(IptcOfResources(segment.substr(14)), records);
  // The largest records with their padding fill one marker's 65533 bytes at most.
  std::string largest = LongDataset(5, std::string(kMaxIptcBytes - 9, 'a'));
  EXPECT_LE(PhotoshopSegment(largest).size(), 65533U);
  // One byte shorter makes the records odd in size, so the resource gains a pad byte; this size
  // too must stay within one marker.
  largest.pop_back();
  EXPECT_LE(PhotoshopSegment(largest).size(), 65533U);
}

}  // namespace
}  // namespace rastello
