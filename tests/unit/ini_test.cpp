/*
 * Tests IniFile: Parse turns text into ordered groups of key/value pairs, Find looks a value up by
 * group and key regardless of letter case and yields null when either is absent, and Load reads a
 * file, yielding nothing when the path cannot be read as one.
 */
#include "settings/ini.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace rastello {
namespace {

TEST(IniFile, ReadsGroupsKeysAndTrimmedValues) {
  // Lines may end in CR LF, LF or a lone CR, so "a=b=c" after the bare CR is a line of its own; a
  // key ends at the first '='.
  IniFile ini = IniFile::Parse(
      "top = ignored\r\n"
      "  ; a comment\r\n"
      "[First]\r\n"
      "  Key One \t=  value with  blanks \t\r\n"
      "empty=\n"
      "no equals sign here\r"
      "a=b=c\n"
      "[Second\n"
      "dup = 1\n"
      "DUP = 2\n"
      "[first]\n"
      "Key One = later group\n");
  // Three groups: First, Second and the later [first], which stays apart from First although the
  // names match regardless of case.
  ASSERT_EQ(ini.groups().size(), 3u);
  EXPECT_EQ(ini.groups()[1].name, "Second");  // the name runs to the end of the line
  ASSERT_NE(ini.Find("FIRST", "key one"), nullptr);
  // Blanks and tabs are trimmed around both key and value, while the double blank inside the value
  // is kept.
  EXPECT_EQ(*ini.Find("FIRST", "key one"), "value with  blanks");
  EXPECT_EQ(*ini.Find("First", "empty"), "");
  EXPECT_EQ(*ini.Find("First", "a"), "b=c");
  EXPECT_EQ(ini.Find("First", "no equals sign here"), nullptr);
  EXPECT_EQ(ini.Find("First", "top"), nullptr);  // entries before any group belong to none
  EXPECT_EQ(*ini.Find("second", "dup"), "1");    // the first occurrence counts
  EXPECT_EQ(ini.Find("Third", "x"), nullptr);
}

TEST(IniFile, DecodesUtf8AfterAByteOrderMarkElseLatin1) {
  IniFile utf8 = IniFile::Parse("\xEF\xBB\xBF[G]\nname = caf\xC3\xA9\n");
  EXPECT_EQ(*utf8.Find("G", "name"), "caf\xC3\xA9");
  IniFile latin1 = IniFile::Parse("[G]\nname = caf\xE9\n");
  // Without the byte order mark each byte is read as Latin-1, so the single byte E9 becomes the
  // two-byte UTF-8 sequence C3 A9.
  EXPECT_EQ(*latin1.Find("G", "name"), "caf\xC3\xA9");
}

TEST(IniFile, LoadRefusesWhatCannotBeRead) {
  test::TempDir dir;
  EXPECT_FALSE(IniFile::Load(""));
  EXPECT_FALSE(IniFile::Load(dir / "missing.ini"));
  // A folder fails like a missing file.
  EXPECT_FALSE(IniFile::Load(dir.path()));  // a folder
  test::WriteFile(dir / "p.ini", "[CLI]\r\n--jpg-quality = 80\r\n");
  auto ini = IniFile::Load(dir / "p.ini");
  ASSERT_TRUE(ini);
  EXPECT_EQ(*ini->Find("cli", "--JPG-QUALITY"), "80");
}

}  // namespace
}  // namespace rastello
