// The XMP a JPEG carries of a PNG's text: the XML reader under it (expat), the names and dates it
// writes, the digest that names an extension, and the list of what metadata is kept.
#include "engine/metadata/xmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/metadata/exif_tags.h"
#include "engine/metadata/xml.h"
#include "engine/png/metadata.h"
#include "engine/session/metadata_choice.h"

namespace rastello {
namespace {

TEST(Md5Hex, MatchesTheReferenceDigests) {
  // RFC 1321's test suite, across the 55- and 64-byte edges of the padding.
  EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(Md5Hex("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(Md5Hex("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
            "D174AB98D277D9F5A5611C2C9F419D9F");
  EXPECT_EQ(Md5Hex("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
            "57EDF4A22BE3C955AC49DA2E2107B67A");
}

TEST(XmpDate, ReadsTheFormsPngWritersUse) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tue, 26 Mar 2024 10:20:30 GMT", "2024-03-26T10:20:30Z"},
      {"26 Mar 2024 10:20", "2024-03-26T10:20"},
      {"1 jan 2000 00:00:00 +0130", "2000-01-01T00:00:00+01:30"},
      {"2024-03-26T10:20:30+01:00", "2024-03-26T10:20:30+01:00"},
      {"2024-03-26 10:20:30.250Z", "2024-03-26T10:20:30.250Z"},
      {"2024-03-26", "2024-03-26"},
      {"2024:03:26 10:20:30", "2024-03-26T10:20:30"},
      {"  2024-02-29  ", "2024-02-29"},
      // Not dates: kept as text under the key's own name.
      {"last spring", ""},
      {"2024-13-01", ""},
      {"2024-02-30", ""},
      {"31 Foo 2024", ""},
      {"2024-03-26T25:00", ""},
      {"2024-03-26 10:20 tomorrow", ""},
      {"", ""},
  };
  for (const auto& [text, date] : cases) EXPECT_EQ(XmpDate(text), date) << text;
}

TEST(PngKeyName, IsAnXmlNameThatReadsBackAsTheKey) {
  const std::pair<const char*, const char*> cases[] = {
      {"parameters", "parameters"}, {"Creation Time", "Creation_x0020_Time"},
      {"1st", "_x0031_st"},         {"a_xb", "a_x005F_xb"},
      {"caf\xe9", "caf_x00E9_"},    {"-dash.dot", "_x002D_dash.dot"},
  };
  for (const auto& [key, name] : cases) {
    EXPECT_EQ(PngKeyName(key), name) << key;
    EXPECT_EQ(PngKeyOf(PngKeyName(key)), key) << key;
  }
}

TEST(ParseXml, ReadsWhatXmpWritersWriteAndRefusesTheRest) {
  XmlElement root;
  ASSERT_TRUE(
      ParseXml("<?xpacket begin=''?><!-- c --><a:r xmlns:a='urn:a' a:k=\"1 &amp; 2\">"
               "<a:t>x &lt;&#x41;&#66;<![CDATA[<raw>]]></a:t><a:e/></a:r><?xpacket end='w'?>",
               root));
  EXPECT_EQ(root.ns, "urn:a");
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].text, "x <AB<raw>");
  ASSERT_NE(root.Attribute("urn:a", "k"), nullptr);
  EXPECT_EQ(root.Attribute("urn:a", "k")->value, "1 & 2");
  EXPECT_TRUE(root.children[1].emptyTag);

  std::string deep;
  for (int i = 0; i < kMaxXmlDepth + 1; ++i) deep += "<e>";
  for (int i = 0; i < kMaxXmlDepth + 1; ++i) deep += "</e>";
  const std::pair<const char*, std::string> refused[] = {
      {"a DTD", "<!DOCTYPE r [<!ENTITY x 'y'>]><r>&x;</r>"},
      {"a DTD without entities", "<!DOCTYPE r><r/>"},
      {"text outside the element", "<r/>x"},
      {"bytes that are not UTF-8", "<r>\xFF</r>"},
      {"an unknown entity", "<r>&nbsp;</r>"},
      {"an undeclared prefix", "<p:r/>"},
      {"crossed tags", "<r><a></r></a>"},
      {"two roots", "<r/><r/>"},
      {"cut short", "<r><a>text"},
      {"a repeated attribute", "<r a='1' a='2'/>"},
      {"nested too deep", deep},
      {"nothing", ""},
  };
  for (const auto& [what, text] : refused) EXPECT_FALSE(ParseXml(text, root)) << what;
}

// A packet is changed in place where its elements and attributes were written: each must be
// found exactly there, however its quotes, blanks and references are written.
TEST(ParseXml, KnowsWhereEachElementAndAttributeWasWritten) {
  const std::string text =
      "<?xml version='1.0' encoding='ISO-8859-1'?>\n<r xmlns='urn:r' xmlns:e='urn:e'\n"
      "   e:a = \"1>2\" e:b='&amp;&#x3E;'\te:c=\"caf\xC3\xA9\"><e:x e:k='v'/><e:y>t<!--c--><?pi?>u</e:y><plain/></r>";
  XmlElement root;
  ASSERT_TRUE(ParseXml(text, root));
  EXPECT_EQ(root.ns, "urn:r");
  EXPECT_EQ(root.text, "");
  ASSERT_EQ(root.attributes.size(), 3u);  // the declarations are not attributes
  const char* written[] = {"e:a = \"1>2\"", "e:b='&amp;&#x3E;'", "e:c=\"caf\xC3\xA9\""};
  const char* values[] = {"1>2", "&>", "caf\xC3\xA9"};  // the text is UTF-8, whatever it declares
  for (size_t i = 0; i < 3; ++i) {
    const XmlAttribute& a = root.attributes[i];
    EXPECT_EQ(a.ns, "urn:e");
    EXPECT_EQ(text.substr(a.begin, a.end - a.begin), written[i]);
    EXPECT_EQ(a.value, values[i]);
  }
  ASSERT_EQ(root.children.size(), 3u);
  const XmlElement& x = root.children[0];
  EXPECT_TRUE(x.emptyTag);
  EXPECT_EQ(text.substr(x.begin, x.end - x.begin), "<e:x e:k='v'/>");
  EXPECT_EQ(text.substr(x.contentEnd, 2), "/>");
  const XmlElement& y = root.children[1];
  EXPECT_FALSE(y.emptyTag);
  EXPECT_EQ(y.name, "e:y");
  EXPECT_EQ(y.text, "tu");
  EXPECT_EQ(text.substr(y.contentEnd, y.end - y.contentEnd), "</e:y>");
  EXPECT_EQ(root.children[2].ns, "urn:r");  // the default namespace
  EXPECT_EQ(text.substr(root.contentEnd), "</r>");
  EXPECT_EQ(root.end, text.size());
}

PngTextEntry Entry(const std::string& keyword, const std::string& text, const std::string& language = "") {
  return PngTextEntry{keyword, text, language};
}

TEST(MakeXmp, KeysOfAPngWithoutXmpMakeAPacketOfTheirOwn) {
  std::vector<std::string> notes;
  const XmpPackets made = MakeXmp("", {Entry("Title", "T\x01"), Entry("Software", "S")}, false, notes);
  std::vector<XmpProperty> properties;
  ASSERT_TRUE(ReadXmpProperties(made.packet, properties)) << made.packet;
  ASSERT_EQ(properties.size(), 2u);
  EXPECT_EQ(properties[0].values, (std::vector<XmpValue>{{"x-default", "T\xEF\xBF\xBD"}}));
  EXPECT_EQ(properties[1].name, "CreatorTool");
  EXPECT_TRUE(made.extension.empty());
  // XML cannot hold a control character: it is replaced and said.
  EXPECT_EQ(notes, std::vector<std::string>{"text 'Title': 1 control character XMP cannot hold replaced by U+FFFD"});
  EXPECT_TRUE(MakeXmp("", {}, true, notes).empty());
}

TEST(MakeXmp, APacketLargerThanOneMarkerSpillsItsLargestKeysIntoTheExtension) {
  std::vector<std::string> notes;
  const std::string big(200000, 'b');
  const XmpPackets made = MakeXmp("", {Entry("Title", "small"), Entry("parameters", big)}, false, notes);
  EXPECT_LE(made.packet.size(), kMaxXmpPacket);
  EXPECT_EQ(made.guid, Md5Hex(made.extension));
  std::vector<XmpProperty> inPacket, inExtension;
  ASSERT_TRUE(ReadXmpProperties(made.packet, inPacket));
  ASSERT_TRUE(ReadXmpProperties(made.extension, inExtension));
  ASSERT_EQ(inPacket.size(), 2u);  // the title and the note that names the extension
  EXPECT_EQ(inPacket[0].name, "title");
  EXPECT_EQ(inPacket[1].values, (std::vector<XmpValue>{{"", made.guid}}));
  ASSERT_EQ(inExtension.size(), 1u);
  EXPECT_EQ(inExtension[0].values, (std::vector<XmpValue>{{"", big}}));
  EXPECT_TRUE(notes.empty());
}

TEST(MetadataChoice, ListsReadFromLeftToRight) {
  struct Case {
    const char* list;
    bool valid;
    const char* reads;  // MetadataChoiceText of the choice
  };
  const Case cases[] = {
      {"all", true, "all"},
      {"NONE", true, "none"},
      {"exif", true, "exif"},
      {" exif , ICC ", true, "exif,icc"},
      {"-location", true, "exif,icc,xmp,text,comment"},
      {"none,comment", true, "comment"},
      {"all,-text,-comment", true, "exif,location,icc,xmp,stamps"},
      {"exif,-exif", true, "none"},
      {"-stamps", true, "-stamps"},
      {" -STAMPS ", true, "-stamps"},
      {"all,-stamps", true, "-stamps"},
      {"text,stamps", true, "text,stamps"},
      {"all,-location", true, "exif,icc,xmp,text,comment,stamps"},
      {"-location,stamps", true, "exif,icc,xmp,text,comment,stamps"},
      {"", false, ""},
      {",", false, ""},
      {"gps", false, ""},
      {"exif,", false, ""},
      {"-all", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    MetadataChoice choice;
    ASSERT_EQ(ParseMetadataChoice(c.list, choice), c.valid);
    if (c.valid) {
      EXPECT_EQ(MetadataChoiceText(choice), c.reads);
      MetadataChoice again;
      ASSERT_TRUE(ParseMetadataChoice(MetadataChoiceText(choice), again));
      EXPECT_EQ(again, choice);
    }
  }
}

// The default keeps all but the tool stamps, and is what a stored list of nothing known means.
TEST(MetadataChoice, TheDefaultIsAllButTheStamps) {
  MetadataChoice all;
  ASSERT_TRUE(ParseMetadataChoice("all", all));
  EXPECT_TRUE(all.stamps);
  MetadataChoice expected = all;
  expected.stamps = false;
  EXPECT_EQ(MetadataChoice{}, expected);
  MetadataChoice parsed;
  ASSERT_TRUE(ParseMetadataChoice(kDefaultMetadata, parsed));
  EXPECT_EQ(parsed, MetadataChoice{});
  EXPECT_EQ(MetadataChoiceOf("bogus,words"), MetadataChoice{});
  EXPECT_EQ(MetadataChoiceOf("all,bogus"), all);
}

// EXIF data whose directories do not lie where they say is left as it is.
TEST(RemoveLocation, LeavesDataItCannotFollowAlone) {
  const std::string cases[] = {
      "",
      std::string("II*\0\x08\0\0\0", 8),                                             // no directory
      std::string("II*\0\x08\0\0\0\x05\0", 10),                                      // five entries, none there
      std::string("MM\0*\0\0\0\x08\0\x01\x88\x25\0\x04\0\0\0\x01\xFF\xFF\0\0", 22),  // GPS far past the end
      // The first directory at 6, over the header (its count, 6, is the low half of its offset),
      // the GPS directory its first entry.
      std::string("MM\0*\0\0\0\x06\x88\x25\0\x04\0\0\0\x01\0\0\0\x30", 20) + std::string(64, '\0'),
  };
  for (const std::string& exif : cases) {
    std::string kept = exif;
    RemoveLocation(kept);
    EXPECT_EQ(kept.size(), exif.size());
    if (exif.size() != 22) {  // but the GPS far past the end: its entry goes
      EXPECT_EQ(kept, exif);
    }
  }
}

// Damaged data may have its GPS directory lie over the header and the first directory: those
// stay as they were but for the GPS entry, so that the rest of the data is still found.
TEST(RemoveLocation, NeverClearsTheHeaderOrTheFirstDirectory) {
  // The first directory at 8 with two entries: an orientation, and a GPS directory said to lie
  // at 4, so over the header's offset and the first directory, with eight entries.
  std::string exif("II*\0\x08\0\0\0", 8);
  exif += std::string("\x02\0", 2);
  exif += std::string("\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 12);
  exif += std::string("\x25\x88\x04\0\x01\0\0\0\x04\0\0\0", 12);
  exif += std::string("\0\0\0\0", 4) + std::string(80, '\x5a');
  std::string kept = exif;
  ASSERT_TRUE(RemoveLocation(kept));
  EXPECT_EQ(kept.size(), exif.size());
  EXPECT_EQ(kept.substr(0, 8), exif.substr(0, 8));
  EXPECT_EQ(kept.substr(8, 2), std::string("\x01\0", 2));  // one entry left
  EXPECT_EQ(kept.substr(10, 12), exif.substr(10, 12));     // the orientation, as it was
  EXPECT_EQ(kept.substr(22, 16), std::string(16, '\0'));   // the next offset moved up, the rest cleared
}

}  // namespace
}  // namespace rastello
