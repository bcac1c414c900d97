#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/png/header.h"
#include "engine/png/layout.h"
#include "engine/png/rows.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

using Rows = std::vector<std::vector<unsigned char>>;

PngLayout LayoutOf(const std::string& path) {
  PngLayout layout;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  ReadPngLayout(f, uint64_t(size), layout);
  std::fclose(f);
  return layout;
}

const InflateWay kWays[] = {InflateWay::Fast, InflateWay::Zlib};

// The rows as this reader gives them; empty when it gives up. Both ways of inflating give
// the same (or both give up).
Rows Direct(const std::string& path) {
  const PngLayout layout = LayoutOf(path);
  const size_t bytes = size_t(layout.width) * (layout.colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3);
  Rows each[2];
  for (const InflateWay way : kWays) {
    Rows& rows = each[way == InflateWay::Zlib];
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const bool ok = ReadRowsDirect(
        f, layout,
        [&](const unsigned char* row) {
          rows.emplace_back(row, row + bytes);
          return true;
        },
        way);
    std::fclose(f);
    if (!ok) rows.clear();
  }
  EXPECT_TRUE(each[0] == each[1]);
  return each[0];
}

// The rows as libpng gives them, without transformations: for an interlaced file, the rows
// of each pass in turn.
Rows ByLibpng(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const int bits = png_get_bit_depth(png, info) * png_get_channels(png, info);
  Rows rows;
  for (int pass = 0; pass < (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE ? 1 : 7); ++pass) {
    const bool plain = png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
    const png_uint_32 columns = plain ? width : PNG_PASS_COLS(width, pass),
                      lines = plain ? height : PNG_PASS_ROWS(height, pass);
    if (columns == 0) continue;  // libpng leaves passes without pixels out
    for (png_uint_32 y = 0; y < lines; ++y) {
      // libpng copies as much as a whole row of the image holds.
      rows.emplace_back(png_get_rowbytes(png, info));
      png_read_row(png, rows.back().data(), nullptr);
      rows.back().resize((size_t(columns) * bits + 7) / 8);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return rows;
}

// The rows of a PNG of any kind as PngDataReader and PngUnfilter give them, pass after pass,
// read all at once and a row at a time (which both must give); empty when the reader gives up.
Rows Unfiltered(const std::string& path, InflateWay way) {
  const PngLayout layout = LayoutOf(path);
  Rows each[2];
  for (const bool byRow : {false, true}) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    PngDataReader reader(f, layout, way);
    PngUnfilter unfilter(layout);
    PngRowCursor cursor(layout);
    std::vector<unsigned char> raw(PngRowBytes(layout) + kUnfilterSlack);
    Rows& rows = each[byRow];
    bool ok = true;
    for (size_t at = 0; ok && !cursor.Done();) {
      const size_t bytes = cursor.Take(byRow ? cursor.RawBytes() : raw.size() - kUnfilterSlack);
      ok = reader.Read(raw.data() + at, bytes) &&
           unfilter.Rows(raw.data() + at, bytes, [&](size_t pass, uint32_t, const unsigned char* samples) {
             rows.emplace_back(samples, samples + unfilter.cursor().passes()[pass].rowBytes);
             return true;
           });
      at += bytes;
    }
    if (!ok || !reader.Finish()) rows.clear();
    std::fclose(f);
  }
  EXPECT_TRUE(each[0] == each[1]);
  return each[0];
}

// A photo-like RGB or RGBA picture written by libpng with the given filters.
void WritePng(const std::string& path, int colourType, int filters, int width = 131, int height = 67) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, width, height, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, 0, filters);
  png_write_info(png, info);
  const int channels = colourType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 3;
  std::vector<unsigned char> row(size_t(width) * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width * channels; ++x)
      row[x] =
          static_cast<unsigned char>((unsigned(x) * unsigned(x) / 7 + unsigned(y) * 13 + unsigned(x ^ y) * 3) & 0xFF);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

TEST(ReadRowsDirectTest, GivesLibpngsRowsForEveryFilterAndSuiteFile) {
  test::TempDir dir;
  std::vector<std::string> files;
  const std::pair<const char*, int> filters[] = {{"none", PNG_FILTER_NONE},   {"sub", PNG_FILTER_SUB},
                                                 {"up", PNG_FILTER_UP},       {"avg", PNG_FILTER_AVG},
                                                 {"paeth", PNG_FILTER_PAETH}, {"all", PNG_ALL_FILTERS}};
  for (auto [name, filter] : filters)
    for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
      files.push_back(dir / (std::string(name) + std::to_string(type) + ".png"));
      WritePng(files.back(), type, filter);
    }
  // A row longer than the reader's input buffer.
  files.push_back(dir / "wide.png");
  WritePng(files.back(), PNG_COLOR_TYPE_RGB_ALPHA, PNG_ALL_FILTERS, 20000, 5);
  // Every filter type and zlib level, gammas (the reader gives the samples as stored), other
  // chunks around the data.
  for (const char* name :
       {"f00n2c08.png", "f01n2c08.png", "f02n2c08.png", "f03n2c08.png", "f04n2c08.png", "z00n2c08.png", "z03n2c08.png",
        "z06n2c08.png", "z09n2c08.png", "g04n2c08.png", "g25n2c08.png", "basn6a08.png", "exif2c08.png", "s01n3p01.png"})
    files.push_back(std::string(RASTELLO_PNGSUITE) + "/" + name);

  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    if (file.ends_with("s01n3p01.png")) {  // a palette: not this reader's
      EXPECT_FALSE(DirectRowsLayout(LayoutOf(file)));
      continue;
    }
    ASSERT_TRUE(DirectRowsLayout(LayoutOf(file)));
    const Rows direct = Direct(file);
    ASSERT_FALSE(direct.empty());
    EXPECT_TRUE(direct == ByLibpng(file));
  }
}

// Two Paeth rows undone together give what each gives alone, for rows of every length and
// pixels of 3 and 4 bytes.
TEST(UnfilterTest, TwoPaethRowsAtOnceAsEachAlone) {
  uint32_t seed = 12345;
  auto next = [&] { return static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16); };
  for (size_t bpp : {size_t(3), size_t(4)})
    for (size_t pixels = 1; pixels <= 40; ++pixels) {
      SCOPED_TRACE(std::to_string(bpp) + " bytes, " + std::to_string(pixels) + " pixels");
      const size_t bytes = pixels * bpp;
      std::vector<unsigned char> prior(bytes + kUnfilterSlack), rows(2 * (bytes + 1) + kUnfilterSlack);
      for (auto& v : prior) v = next();
      for (auto& v : rows) v = next();
      // Alone, with the scalar rule: the reference.
      std::vector<unsigned char> expected = rows;
      unsigned char *first = expected.data(), *second = expected.data() + bytes + 1;
      for (size_t i = 0; i < bytes; ++i)
        first[i] = static_cast<unsigned char>(
            first[i] + (i < bpp ? prior[i] : PngPaethByte(first[i - bpp], prior[i], prior[i - bpp])));
      for (size_t i = 0; i < bytes; ++i)
        second[i] = static_cast<unsigned char>(
            second[i] + (i < bpp ? first[i] : PngPaethByte(second[i - bpp], first[i], first[i - bpp])));
      // Each alone with UnfilterPngRow, and both together.
      std::vector<unsigned char> alone = rows, together = rows;
      ASSERT_TRUE(UnfilterPngRow(4, alone.data(), prior.data(), bytes, bpp));
      ASSERT_TRUE(UnfilterPngRow(4, alone.data() + bytes + 1, alone.data(), bytes, bpp));
      if (bpp == 3)
        UnpaethTwoRows<3>(together.data(), together.data() + bytes + 1, prior.data(), bytes);
      else
        UnpaethTwoRows<4>(together.data(), together.data() + bytes + 1, prior.data(), bytes);
      for (size_t at : {size_t(0), bytes + 1}) {
        EXPECT_TRUE(
            std::equal(alone.begin() + long(at), alone.begin() + long(at + bytes), expected.begin() + long(at)));
        EXPECT_TRUE(
            std::equal(together.begin() + long(at), together.begin() + long(at + bytes), expected.begin() + long(at)));
      }
      // The byte between the rows (the second's filter byte) is left alone.
      EXPECT_EQ(together[bytes], rows[bytes]);
    }
}

// Every kind, depth and interlacing: the same samples as libpng's, both ways of inflating,
// and the damaged files of the suite are given up.
TEST(PngDataReaderTest, GivesLibpngsRowsForEveryKindOfFile) {
  int read = 0, interlaced = 0;
  for (const std::string& name : test::ListFolder(RASTELLO_PNGSUITE)) {
    if (!name.ends_with(".png")) continue;
    SCOPED_TRACE(name);
    const std::string path = std::string(RASTELLO_PNGSUITE) + "/" + name;
    const PngLayout layout = LayoutOf(path);
    for (const InflateWay way : kWays) {
      if (name[0] == 'x') {  // damaged (or a kind no PNG has): some only by their header
        if (layout.chunksSound && layout.width > 0 && (layout.bitDepth == 8 || layout.bitDepth == 16) &&
            layout.colourType != 1 && layout.colourType < 7) {
          EXPECT_TRUE(Unfiltered(path, way).empty());
        }
        continue;
      }
      const Rows rows = Unfiltered(path, way);
      ASSERT_FALSE(rows.empty());
      EXPECT_TRUE(rows == ByLibpng(path));
      ++read;
      interlaced += layout.interlace;
    }
  }
  EXPECT_GT(read, 300);
  EXPECT_GT(interlaced, 60);
}

// A chunk with its length and CRC.
std::string Chunk(const std::string& type, const std::string& data, bool goodCrc = true) {
  std::string out(4, '\0');
  const uint32_t n = uint32_t(data.size());
  out[0] = char(n >> 24), out[1] = char(n >> 16), out[2] = char(n >> 8), out[3] = char(n);
  out += type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(out.data() + 4), uInt(4 + data.size()));
  if (!goodCrc) crc ^= 1;
  for (int shift = 24; shift >= 0; shift -= 8) out += char((crc >> shift) & 0xFF);
  return out;
}

TEST(ReadRowsDirectTest, GivesUpOnAnythingOutOfOrder) {
  test::TempDir dir;
  const std::string good = dir / "good.png";
  WritePng(good, PNG_COLOR_TYPE_RGB, PNG_ALL_FILTERS);
  const std::string bytes = test::ReadFile(good);
  const size_t idat = bytes.find("IDAT") - 4;  // libpng wrote one IDAT
  const size_t iend = bytes.find("IEND") - 4;
  const std::string head = bytes.substr(0, idat), data = bytes.substr(idat, iend - idat), tail = bytes.substr(iend);
  const uint32_t idatLength = uint32_t(data.size() - 12);
  const std::string zdata = data.substr(8, idatLength);

  std::string flipped = zdata;
  flipped[flipped.size() / 2] ^= 0x40;
  struct Case {
    const char* what;
    std::string file;
  };
  const Case cases[] = {
      {"a wrong CRC on sound image data", head + data.substr(0, data.size() - 1) + char(data.back() ^ 1) + tail},
      {"damaged data under a right CRC", head + Chunk("IDAT", flipped) + tail},
      {"a wrong CRC on an ancillary chunk", head + Chunk("tEXt", std::string("a\0b", 3), false) + data + tail},
      {"an unknown critical chunk", head + Chunk("QQQQ", "x") + data + tail},
      {"the data split by another chunk", head + Chunk("IDAT", zdata.substr(0, 100)) +
                                              Chunk("tEXt", std::string("a\0b", 3)) + Chunk("IDAT", zdata.substr(100)) +
                                              tail},
      {"more data after the rows", head + Chunk("IDAT", zdata + zdata) + tail},
      {"rows missing", head + Chunk("IDAT", zdata.substr(0, zdata.size() / 2)) + tail},
      {"cut short", bytes.substr(0, bytes.size() - 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "case.png";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(c.file.data(), 1, c.file.size(), f);
    std::fclose(f);
    EXPECT_TRUE(Direct(path).empty());
  }
  // The same pieces put back in order read, with the data split over several chunks.
  const std::string path = dir / "split.png";
  const std::string split = head + Chunk("IDAT", zdata.substr(0, 1)) + Chunk("IDAT", zdata.substr(1, 500)) +
                            Chunk("IDAT", zdata.substr(501)) + Chunk("tEXt", std::string("after\0data", 10)) + tail;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(split.data(), 1, split.size(), f);
  std::fclose(f);
  EXPECT_TRUE(Direct(path) == ByLibpng(good));

  // A reader of the rows may stop it.
  for (const InflateWay way : kWays) {
    std::FILE* g = std::fopen(good.c_str(), "rb");
    int seen = 0;
    EXPECT_FALSE(ReadRowsDirect(
        g, LayoutOf(good), [&](const unsigned char*) { return ++seen < 3; }, way));
    EXPECT_EQ(seen, 3);
    std::fclose(g);
  }
}

// The image data of a file, and the file put together again around other data.
struct DataOf {
  explicit DataOf(const std::string& png) {
    const size_t first = png.find("IDAT") - 4, end = png.find("IEND") - 4;
    head = png.substr(0, first);
    tail = png.substr(end);
    for (size_t at = first; at < end;) {
      const uint32_t n = PngNumber(reinterpret_cast<const unsigned char*>(png.data() + at));
      data += png.substr(at + 8, n);
      at += 12 + n;
    }
  }
  std::string With(const std::string& other) const { return head + Chunk("IDAT", other) + tail; }
  std::string head, data, tail;
};

std::string Inflated(const std::string& data) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  std::string out;
  std::vector<unsigned char> buf(1 << 16);
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = buf.data();
    z.avail_out = uInt(buf.size());
    status = inflate(&z, Z_NO_FLUSH);
    out.append(reinterpret_cast<char*>(buf.data()), buf.size() - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

// Every sound file of the suite, interlaced or not, at every depth: its data inflates to
// exactly what PngRowBytes counts.
TEST(PngRowBytesTest, CountsEveryPassOfEveryLayout) {
  int interlaced = 0;
  for (const std::string& name : test::ListFolder(RASTELLO_PNGSUITE)) {
    if (name[0] == 'x' || !name.ends_with(".png")) continue;
    SCOPED_TRACE(name);
    const std::string path = std::string(RASTELLO_PNGSUITE) + "/" + name;
    const PngLayout layout = LayoutOf(path);
    interlaced += layout.interlace;
    EXPECT_EQ(PngRowBytes(layout), Inflated(DataOf(test::ReadFile(path)).data).size());
  }
  EXPECT_GT(interlaced, 20);
}

TEST(ReadRowsDirectTest, LeavesDataRunningOnPastTheRowsAlone) {
  test::TempDir dir;
  const std::string path = dir / "case.png";
  const Rows rows = [&] {
    test::WriteFile(path, test::PngRunningOn(2, 131, 67, 0, true));
    return ByLibpng(path);
  }();
  // Damage near the end of a long run past the rows, its CRC right: the reader never gets there.
  DataOf runningOn(test::PngRunningOn(2, 131, 67, 3, true));
  std::string damaged = runningOn.data;
  damaged[damaged.size() - 20] ^= 0x5A;
  struct Case {
    const char* what;
    std::string file;
    bool read;
  };
  const Case cases[] = {
      {"a long run that ends", test::PngRunningOn(2, 131, 67, 3, true), true},
      {"a long run that does not end", test::PngRunningOn(2, 131, 67, 3, false), true},
      {"a long run damaged near its end", runningOn.With(damaged), true},
      // Within reach, the data must end as libpng wants it to.
      {"a short run that ends", test::PngRunningOn(2, 131, 67, 0, true), true},
      {"a short run that does not end", test::PngRunningOn(2, 131, 67, 0, false), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(path, c.file);
    const Rows direct = Direct(path);
    if (c.read) {
      EXPECT_TRUE(direct == rows);
    } else {
      EXPECT_TRUE(direct.empty());
    }
  }
}

// What libpng is given instead of a file whose data runs on: the same rows, nothing after them.
TEST(TrimPngDataTest, KeepsTheRowsAndEveryOtherChunk) {
  test::TempDir dir;
  const std::string path = dir / "case.png";
  auto runsOn = [&](const std::string& png) {
    test::WriteFile(path, png);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    const bool result = PngDataRunsOn(f, LayoutOf(path));
    std::fclose(f);
    return result;
  };
  // Sound files, also the most compressed ones, do not run on.
  for (const char* name : {"basn3p08.png", "basi0g16.png", "z09n2c08.png", "f04n2c08.png"})
    EXPECT_FALSE(runsOn(test::ReadFile(std::string(RASTELLO_PNGSUITE) + "/" + name))) << name;
  EXPECT_FALSE(runsOn(test::PngRunningOn(3, 4000, 3000, 0, true)));
  EXPECT_FALSE(runsOn(test::PngRunningOn(3, 64, 48, 0, true)));

  for (bool ends : {true, false}) {
    SCOPED_TRACE(ends ? "ending" : "not ending");
    const std::string png = test::PngRunningOn(3, 64, 48, 3, ends);
    ASSERT_TRUE(runsOn(png));
    std::FILE* f = std::fopen(path.c_str(), "rb");
    std::vector<unsigned char> trimmed;
    ASSERT_TRUE(TrimPngData(f, LayoutOf(path), trimmed));
    std::fclose(f);
    const std::string bytes(trimmed.begin(), trimmed.end());
    const DataOf original(png), cut(bytes);
    EXPECT_EQ(cut.head, original.head);
    EXPECT_EQ(cut.tail, original.tail);
    EXPECT_EQ(Inflated(cut.data), Inflated(DataOf(test::PngRunningOn(3, 64, 48, 0, true)).data));
    test::WriteFile(dir / "trimmed.png", bytes);
    EXPECT_FALSE(runsOn(bytes));
    EXPECT_TRUE(ByLibpng(dir / "trimmed.png") == ByLibpng(path));
  }
  // A chunk of the data with a wrong CRC fails libpng; it is not trimmed into a sound file.
  std::string png = test::PngRunningOn(3, 64, 48, 3, true);
  png[png.find("IEND") - 5] ^= 1;
  ASSERT_TRUE(runsOn(png));
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<unsigned char> trimmed;
  EXPECT_FALSE(TrimPngData(f, LayoutOf(path), trimmed));
  std::fclose(f);
}

}  // namespace
}  // namespace rastello
