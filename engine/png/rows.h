#pragma once
// The rows of a plain 8-bit RGB or RGBA PNG, inflated and unfiltered here rather than by
// libpng, whose filters run a byte at a time. Only a file in perfect order is read: every
// chunk's CRC right, the image data in one run of IDAT chunks holding the rows and ending
// after them (data running on past them by more than kPngTailSlack is left alone), no
// unknown critical chunk. Anything else makes the reader give up, and the caller reads the
// file another way; so a file this reader finishes is one libpng reads to the same bytes
// (once data running on past the rows is trimmed, as TrimPngData does).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace rastello {

struct PngLayout;

// Whether the layout is one this reader takes: 8-bit RGB or RGBA, not interlaced.
bool DirectRowsLayout(const PngLayout& layout);

// How much the image data may inflate to past the last row before the rest is left alone.
// libpng inflates whatever follows the rows before it lets go of a file; the readers here
// look only this far, so that a PNG costs no more than its pixels.
inline constexpr uint64_t kPngTailSlack = 1 << 20;

// Reads `file` from its start and hands each row (width * 3 or 4 bytes, the samples as
// stored) to `row`, top to bottom; `row` returns false to stop. False when the file is not
// in perfect order or `row` stopped.
bool ReadRowsDirect(std::FILE* file, const PngLayout& layout, const std::function<bool(const unsigned char* row)>& row);

// Bytes the image data inflates to when it holds just its rows: every row of every pass with
// its filter byte.
uint64_t PngRowBytes(const PngLayout& layout);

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
