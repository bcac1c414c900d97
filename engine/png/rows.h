#pragma once
// The rows of a PNG of any kind, inflated and unfiltered here rather than by libpng, whose
// filters run a byte at a time. Only a file in perfect order is read: every chunk's CRC
// right, the palette (if any) once before the image data and only where the colour type
// has one, the image data in one run of IDAT chunks holding the rows and ending after them
// (data running on past them by more than kPngTailSlack is left alone), no unknown critical
// chunk. Anything else makes the reader give up, and the caller reads the file another way;
// so a file this reader finishes is one libpng reads to the same bytes (once data running
// on past the rows is trimmed, as TrimPngData does).
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engine/png/inflate.h"
#include "engine/png/layout.h"
#include "engine/png/unfilter.h"

namespace rastello {

struct PngLayout;

// Whether the layout is one ReadRowsDirect takes: 8-bit RGB or RGBA, not interlaced.
bool DirectRowsLayout(const PngLayout& layout);

// How much the image data may inflate to past the last row before the rest is left alone.
// libpng inflates whatever follows the rows before it lets go of a file; the readers here
// look only this far, so that a PNG costs no more than its pixels.
inline constexpr uint64_t kPngTailSlack = 1 << 20;

// One pass of the image data as it is stored: a plain file is one pass of every pixel; an
// interlaced one has up to seven (Adam7), each a small picture of every dx-th pixel of every
// dy-th row from (x0, y0). Passes without pixels hold no rows and are left out.
struct PngPass {
  uint32_t columns, rows, x0, dx, y0, dy;
  size_t rowBytes;  // the samples of a row as stored, without its filter byte
};
std::vector<PngPass> PngPasses(const PngLayout& layout);

// Bytes a pixel for the filters: whole bytes, at least one.
size_t PngFilterBytes(const PngLayout& layout);

// Bytes the image data inflates to when it holds just its rows: every row of every pass with
// its filter byte.
uint64_t PngRowBytes(const PngLayout& layout);

// The image data of a PNG in perfect order (see above), inflated a piece at a time. The file
// is read from its start, in order. A stream whose zlib header states a window under 32 KiB
// is read only as far as that window: no further can it be sure of reading as libpng does.
class PngDataReader {
 public:
  // Reads `file` from its start, its head from memory where ReadPngLayout kept it.
  PngDataReader(const PngFile& file, const PngLayout& layout, InflateWay way = InflateWay::Fast);
  PngDataReader(std::FILE* file, const PngLayout& layout, InflateWay way = InflateWay::Fast);
  ~PngDataReader();
  PngDataReader(const PngDataReader&) = delete;
  PngDataReader& operator=(const PngDataReader&) = delete;

  // Inflates the next `size` bytes of the rows (filter bytes and all) into `out`. False when
  // the file is not in perfect order or its data ends first.
  bool Read(unsigned char* out, size_t size);
  // After the last row: the image data ends, within kPngTailSlack, and the chunks after it
  // are sound up to IEND.
  bool Finish();

 private:
  bool Fail();
  bool Start();
  bool NextChunk();                              // the next chunk's header, and the whole of any chunk but image data
  bool FillInput();                              // the next piece of image data; false when there is none
  bool SkipData();                               // the rest of the image data, read for its CRCs only
  bool WithinWindow(size_t made);                // counts `made` more bytes inflated
  bool Take(unsigned char* into, size_t count);  // the next bytes of the file

  PngFile own_;  // the file, when given as a std::FILE
  const PngFile& file_;
  uint64_t at_ = 0;  // where the next byte is read
  const PngLayout& layout_;
  std::unique_ptr<Inflater> inflater_;
  std::vector<unsigned char> buffer_;
  const unsigned char* in_ = nullptr;
  size_t inLeft_ = 0;
  uint32_t chunkLeft_ = 0;  // data bytes of the current IDAT chunk not yet read
  uint32_t crc_ = 0;
  int windowBits_ = 0;  // of the stream, once its first byte is read
  uint64_t inflated_ = 0;
  bool started_ = false, failed_ = false, sawHeader_ = false, sawPalette_ = false, inData_ = false, dataDone_ = false;
  bool ended_ = false;  // the stream has ended
  bool iend_ = false;
};

// Follows the raw rows of the image data pass by pass: which row comes next, and its size.
class PngRowCursor {
 public:
  explicit PngRowCursor(const PngLayout& layout) : passes_(PngPasses(layout)) {}
  const std::vector<PngPass>& passes() const { return passes_; }
  bool Done() const { return pass_ >= passes_.size(); }
  size_t pass() const { return pass_; }
  uint32_t row() const { return row_; }
  // The bytes of the next row with its filter byte.
  size_t RawBytes() const { return 1 + passes_[pass_].rowBytes; }
  // Rows passed so far, of every pass.
  uint64_t taken() const { return taken_; }
  void Next() {
    ++taken_;
    if (++row_ == passes_[pass_].rows) {
      row_ = 0;
      ++pass_;
    }
  }
  // The bytes of the whole rows from here that fit in `room` (at least one row when `room`
  // holds it), and the cursor after them.
  size_t Take(size_t room) {
    size_t bytes = 0;
    while (!Done() && bytes + RawBytes() <= room) {
      bytes += RawBytes();
      Next();
    }
    return bytes;
  }

 private:
  std::vector<PngPass> passes_;
  size_t pass_ = 0;
  uint32_t row_ = 0;
  uint64_t taken_ = 0;
};

// Undoes the filters of raw rows as they come, in place, pass by pass.
class PngUnfilter {
 public:
  explicit PngUnfilter(const PngLayout& layout);
  const PngRowCursor& cursor() const { return cursor_; }

  // Unfilters the next row at `raw` (its filter byte, then its samples, with kUnfilterSlack
  // readable bytes after them) in place. The row stays the one the next is taken against
  // until Keep(). False for an unknown filter.
  bool Row(unsigned char* raw) {
    const PngPass& pass = cursor_.passes()[cursor_.pass()];
    // The first row of a pass has zeros above it.
    const unsigned char* prior = cursor_.row() == 0 ? zeros_.data() : prior_;
    if (!UnfilterPngRow(raw[0], raw + 1, prior, pass.rowBytes, bpp_)) return false;
    prior_ = raw + 1;
    cursor_.Next();
    return true;
  }
  // Copies the last row, so that its buffer may go before the next row comes.
  void Keep() {
    if (cursor_.Done() || cursor_.row() == 0 || prior_ == kept_.data()) return;
    std::copy(prior_, prior_ + cursor_.passes()[cursor_.pass()].rowBytes, kept_.begin());
    prior_ = kept_.data();
  }
  // Row() for each of the whole raw rows at `raw` (`bytes` of them), handing each to `take`
  // with its pass, its row in the pass and its samples; then Keep(). False for an unknown
  // filter, or when `take` says so.
  template <typename Take>
  bool Rows(unsigned char* raw, size_t bytes, Take&& take) {
    for (size_t at = 0; at < bytes;) {
      const size_t pass = cursor_.pass();
      const uint32_t row = cursor_.row();
      const PngPass& g = cursor_.passes()[pass];
      unsigned char* line = raw + at;
      unsigned char* next = line + 1 + g.rowBytes;
      // Two Paeth rows of a pass, the commonest filter of photos, go faster together.
      if ((bpp_ == 3 || bpp_ == 4) && line[0] == 4 && row + 1 < g.rows && at + 2 * (1 + g.rowBytes) <= bytes &&
          next[0] == 4) {
        const unsigned char* prior = row == 0 ? zeros_.data() : prior_;
        if (bpp_ == 3)
          UnpaethTwoRows<3>(line + 1, next + 1, prior, g.rowBytes);
        else
          UnpaethTwoRows<4>(line + 1, next + 1, prior, g.rowBytes);
        prior_ = next + 1;
        cursor_.Next();
        cursor_.Next();
        if (!take(pass, row, const_cast<const unsigned char*>(line + 1)) ||
            !take(pass, row + 1, const_cast<const unsigned char*>(next + 1)))
          return false;
        at += 2 * (1 + g.rowBytes);
        continue;
      }
      if (!Row(line) || !take(pass, row, const_cast<const unsigned char*>(line + 1))) return false;
      at += 1 + g.rowBytes;
    }
    Keep();
    return true;
  }

 private:
  PngRowCursor cursor_;
  size_t bpp_;
  std::vector<unsigned char> kept_, zeros_;
  const unsigned char* prior_ = nullptr;
};

// Reads `file` from its start and hands each row (width * 3 or 4 bytes, the samples as
// stored) of a DirectRowsLayout file to `row`, top to bottom; `row` returns false to stop.
// False when the file is not in perfect order or `row` stopped.
bool ReadRowsDirect(std::FILE* file, const PngLayout& layout, const std::function<bool(const unsigned char* row)>& row,
                    InflateWay way = InflateWay::Fast);

// Whether the image data of `file` inflates to more than its rows and kPngTailSlack, which
// libpng would inflate in full. Only data that could hold that much is inflated to find out;
// `stop`, when set, gives up early (false). Reads without moving the file's position.
bool PngDataRunsOn(std::FILE* file, const PngLayout& layout, const std::atomic<bool>* stop = nullptr);

// PngDataRunsOn on a thread of its own, while the file is read another way: a reader given
// the file by libpng stops when RunsOn() turns true, and reads TrimPngData's copy instead.
// For a sound file the watch costs a core that a single-threaded decoder leaves idle.
class PngTailWatch {
 public:
  // `file` stays open until the watch has ended.
  PngTailWatch(std::FILE* file, const PngLayout& layout);
  ~PngTailWatch();  // stops the watch and waits for it
  PngTailWatch(const PngTailWatch&) = delete;
  PngTailWatch& operator=(const PngTailWatch&) = delete;

  bool RunsOn() const { return runsOn_; }  // true as soon as that is known
  bool Wait();                             // the verdict, once the watch has finished

 private:
  std::atomic<bool> stop_{false}, runsOn_{false};
  std::thread thread_;
};

// `file` with the first run of its image data replaced by the rows alone, deflated anew, every
// other chunk as it was: what libpng reads of the file, without what runs on past the rows.
// False when the rows cannot be inflated or a chunk of the data has a wrong CRC. Reads
// without moving the file's position.
bool TrimPngData(std::FILE* file, const PngLayout& layout, std::vector<unsigned char>& png);

}  // namespace rastello
