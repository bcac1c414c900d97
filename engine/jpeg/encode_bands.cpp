// Encoding a JPEG in bands on several threads, to the same bytes as one libjpeg.
//
// In a baseline scan with fixed tables, a block's bits depend on the block alone and on the DC
// value of the block before it of its component. So each band is encoded whole by a libjpeg
// encoder of its own, its first MCU against DC values of zero; the joiner codes that first MCU
// again against the band before and appends the band's other bits, shifted into place. A
// closing MCU of known bits, coded after the band's last, marks where its bits end before
// libjpeg fills the last byte with ones. The JPEG itself comes from one more libjpeg encoder,
// writing coefficients, whose coder is the joiner.
#include "engine/jpeg/encode_bands.h"

#include <jerror.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/jpeg/bit_writer.h"
#include "engine/jpeg/encoder_setup.h"
#include "engine/jpeg/huffman.h"
#include "engine/jpeg/symbols.h"

namespace rastello {

namespace {

constexpr uint32_t kBandPixels = 64 * 1024;
constexpr uint64_t kLeastPixels = 2000000;
// The widest picture worth it: a band is at least one MCU row (16 rows) of samples, and a few
// of them are in hand at once.
constexpr uint64_t kMostBandBytes = 4 << 20;
// Past this many, the joiner, which takes the bands one by one, is the slower side.
constexpr int kMostThreads = 8;
constexpr int kMaxBlocksInMcu = 10;         // libjpeg's limit for a baseline MCU
constexpr size_t kMostBytesPerBlock = 256;  // a DC and 63 AC codes of at most 27 bits each

struct Band {
  std::vector<unsigned char> pixels;
  uint32_t rows = 0;
  size_t index = 0;
  bool coded = false;
  // What its encoder made: its JPEG, whose scan (unstuffed in place) holds its first MCU
  // coded against DC values of zero in bits [0, firstBits), the other MCUs in bits
  // [firstBits, endBits); the first MCU as blocks; and the last DC value of each component.
  JpegBytes jpeg;
  size_t scanAt = 0;
  uint64_t firstBits = 0, endBits = 0;
  JBLOCK first[kMaxBlocksInMcu];
  int firstBlocks = 0;
  int lastDc[MAX_COMPS_IN_SCAN] = {};
};

struct Tables {
  HuffmanCodes dc[NUM_HUFF_TBLS], ac[NUM_HUFF_TBLS];
};

// The codes of the encoder's tables; false unless every end-of-block code ends in a zero bit,
// as the standard tables' do (a band's end is found by it), and each component codes its DC and
// AC values with tables of one number, as libjpeg's defaults do.
bool MakeTables(j_compress_ptr cinfo, Tables& tables) {
  for (int ci = 0; ci < cinfo->num_components; ++ci)
    if (cinfo->comp_info[ci].dc_tbl_no != cinfo->comp_info[ci].ac_tbl_no) return false;
  for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
    const JHUFF_TBL* dc = cinfo->dc_huff_tbl_ptrs[i];
    const JHUFF_TBL* ac = cinfo->ac_huff_tbl_ptrs[i];
    if (dc && !MakeHuffmanCodes(dc->bits, dc->huffval, tables.dc[i])) return false;
    if (ac &&
        (!MakeHuffmanCodes(ac->bits, ac->huffval, tables.ac[i]) || !tables.ac[i].size[0] || (tables.ac[i].code[0] & 1)))
      return false;
  }
  return true;
}

// The bands going round: empty ones to the taker of rows, full ones to the band encoders,
// coded ones to the joiner, which takes them in order.
struct Bands {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<Band>> all;
  std::vector<Band*> empty, full;
  bool fed = false;     // every band handed to the encoders
  bool failed = false;  // some side gave up
  Tables tables;

  void Fail() {
    std::lock_guard<std::mutex> lock(mutex);
    failed = true;
    changed.notify_all();
  }
};

// The symbols of one MCU's blocks (libjpeg's, in natural order) against the DC values `lastDc`,
// which it updates, to `sink`.
template <class Sink>
void McuSymbols(Sink& sink, j_compress_ptr cinfo, const JBLOCK* blocks, int count, int* lastDc) {
  ScanBand band(SequentialScan(cinfo->comps_in_scan));
  for (int b = 0; b < count; ++b) {
    const int c = cinfo->MCU_membership[b];
    alignas(16) int16_t values[64];
    uint64_t nonzero = 0;
    for (int k = 0; k < 64; ++k) {
      values[k] = blocks[b][kZigZagToNatural[k]];
      nonzero |= uint64_t(k > 0 && values[k] != 0) << k;
    }
    BlockSymbols(band, values, nonzero, lastDc[c], cinfo->cur_comp_info[c]->dc_tbl_no, sink);
  }
}

// The bits of one MCU's blocks against the DC values `lastDc`, which it updates.
void CodeMcu(BitWriter& bits, j_compress_ptr cinfo, const Tables& tables, const JBLOCK* blocks, int count,
             int* lastDc) {
  SymbolCoder coder{tables.dc, tables.ac, bits};
  McuSymbols(coder, cinfo, blocks, count, lastDc);
}

// How many bits one MCU's blocks take against the DC values `lastDc`, which it updates.
uint64_t McuBits(j_compress_ptr cinfo, const Tables& tables, const JBLOCK* blocks, int count, int* lastDc) {
  SymbolPricer pricer{tables.dc, tables.ac};
  McuSymbols(pricer, cinfo, blocks, count, lastDc);
  return pricer.bits;
}

// A band encoder's state, reached from libjpeg's calls through the error manager's pointer.
struct BandEncoder : JpegEncoder {
  Bands* bands = nullptr;
  Band* band = nullptr;
  size_t mcu = 0, mcus = 0;  // MCUs coded, and in the band
  JBLOCK ending[kMaxBlocksInMcu];
  uint64_t endingBits = 0;
  void (*libjpegStart)(j_compress_ptr, boolean) = nullptr;
  boolean (*libjpegMcu)(j_compress_ptr, JBLOCKROW*) = nullptr;
  std::vector<JSAMPROW> rows;  // here, not on the stack, as libjpeg's errors arrive by longjmp
};
BandEncoder& BandOf(j_compress_ptr cinfo) {
  return *static_cast<BandEncoder*>(static_cast<JpegEncoder*>(cinfo->client_data));
}

// Hands each MCU to libjpeg's coder, noting the first and the DC values; after the last, one
// more whose blocks repeat the last DC values and hold nothing else: its bits, known and
// ending in a zero bit, mark where the band's end before libjpeg fills the last byte with ones.
boolean CodeBandMcu(j_compress_ptr cinfo, JBLOCKROW* mcu) {
  BandEncoder& e = BandOf(cinfo);
  Band& band = *e.band;
  const int blocks = cinfo->blocks_in_MCU;
  if (e.mcu == 0) {
    e.mcus = size_t(cinfo->MCUs_per_row) * cinfo->MCU_rows_in_scan;
    band.scanAt = size_t(cinfo->dest->next_output_byte - band.jpeg.data);
    band.firstBlocks = blocks;
    for (int b = 0; b < blocks; ++b) std::memcpy(band.first[b], mcu[b][0], sizeof(JBLOCK));
    int zeros[MAX_COMPS_IN_SCAN] = {};
    band.firstBits = McuBits(cinfo, e.bands->tables, band.first, blocks, zeros);
  }
  for (int b = 0; b < blocks; ++b) band.lastDc[cinfo->MCU_membership[b]] = mcu[b][0][0];
  if (!e.libjpegMcu(cinfo, mcu)) return FALSE;
  if (++e.mcu < e.mcus) return TRUE;
  JBLOCKROW ending[kMaxBlocksInMcu];
  for (int b = 0; b < blocks; ++b) {
    std::memset(e.ending[b], 0, sizeof(JBLOCK));
    e.ending[b][0] = JCOEF(band.lastDc[cinfo->MCU_membership[b]]);
    ending[b] = &e.ending[b];
  }
  int dc[MAX_COMPS_IN_SCAN];
  std::memcpy(dc, band.lastDc, sizeof dc);
  e.endingBits = McuBits(cinfo, e.bands->tables, e.ending, blocks, dc);
  return e.libjpegMcu(cinfo, ending);
}

// libjpeg sets its own coder as a pass starts; ours goes in front of it right after.
void StartBandPass(j_compress_ptr cinfo, boolean gatherStatistics) {
  BandEncoder& e = BandOf(cinfo);
  e.libjpegStart(cinfo, gatherStatistics);
  e.libjpegMcu = cinfo->entropy->encode_mcu;
  cinfo->entropy->encode_mcu = CodeBandMcu;
}

// Takes the zero bytes that follow 0xFF bytes out of a band's scan; the bits up to the end
// of the closing MCU are the band's.
void EndBand(Band& band, uint64_t endingBits) {
  unsigned char* scan = band.jpeg.data + band.scanAt;
  const size_t size = band.jpeg.size - band.scanAt - 2;  // before the EOI marker
  size_t kept = 0;
  for (size_t at = 0; at < size;) {
    const auto* ff = static_cast<unsigned char*>(std::memchr(scan + at, 0xFF, size - at));
    const size_t run = ff ? size_t(ff - (scan + at)) + 1 : size - at;
    std::memmove(scan + kept, scan + at, run);
    kept += run;
    at += run + (ff ? 1 : 0);  // the zero after the 0xFF
  }
  const unsigned last = scan[kept - 1];
  const int ones = __builtin_ctz(~last);  // the filling, after the closing MCU's last zero bit
  band.endBits = 8 * uint64_t(kept) - uint64_t(ones) - endingBits;
}

// What every band encoder is given: plain values only, as libjpeg's errors skip destructors.
struct BandJob {
  const JpegJob* job;
  size_t rowBytes;
};

// Encodes bands as they come until there are no more, or some side gave up.
void EncodeBands(Bands& bands, const BandJob& job) {
  BandEncoder e;
  RouteErrors(e);
  e.bands = &bands;
  BytesDestination destination;
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&e.cinfo);
    bands.Fail();
    return;
  }
  jpeg_create_compress(&e.cinfo);
  while (true) {
    {
      std::unique_lock<std::mutex> lock(bands.mutex);
      bands.changed.wait(lock, [&] { return bands.failed || !bands.full.empty() || bands.fed; });
      if (bands.failed || bands.full.empty()) break;
      e.band = bands.full.front();
      bands.full.erase(bands.full.begin());
    }
    Band& band = *e.band;
    WriteToBytes(&e.cinfo, destination, band.jpeg);
    SetJpegParameters(&e.cinfo, *job.job, band.rows);
    e.cinfo.write_JFIF_header = FALSE;
    e.cinfo.write_Adobe_marker = FALSE;
    jpeg_start_compress(&e.cinfo, FALSE);
    e.mcu = 0;
    e.libjpegStart = e.cinfo.entropy->start_pass;
    e.cinfo.entropy->start_pass = StartBandPass;
    e.libjpegMcu = e.cinfo.entropy->encode_mcu;
    e.cinfo.entropy->encode_mcu = CodeBandMcu;
    e.rows.resize(band.rows);
    for (uint32_t r = 0; r < band.rows; ++r) e.rows[r] = band.pixels.data() + r * job.rowBytes;
    while (e.cinfo.next_scanline < e.cinfo.image_height)
      jpeg_write_scanlines(&e.cinfo, e.rows.data() + e.cinfo.next_scanline,
                           e.cinfo.image_height - e.cinfo.next_scanline);
    jpeg_finish_compress(&e.cinfo);
    EndBand(band, e.endingBits);
    std::lock_guard<std::mutex> lock(bands.mutex);
    band.coded = true;
    bands.changed.notify_all();
  }
  jpeg_destroy_compress(&e.cinfo);
}

// The encoder of the JPEG itself: libjpeg writing coefficients, whose coefficient arrays read
// as zeros (nothing stores them) and whose coder joins the bands.
struct Joiner : JpegEncoder {
  Bands* bands = nullptr;
  size_t mcu = 0, nextBand = 0, bandCount = 0;
  size_t bandMcuRows = 0, mcusPerBand = 0;  // MCU rows of a band; its MCUs, once libjpeg knows them
  int lastDc[MAX_COMPS_IN_SCAN] = {};
  BitWriter bits{static_cast<uint8_t*>(nullptr)};
  std::vector<std::array<JCOEF, DCTSIZE2>> zeros;  // rows of blocks, as JBLOCKROW
  JBLOCKROW zeroRows[MAX_SAMP_FACTOR] = {};
  void (*libjpegStart)(j_compress_ptr, boolean) = nullptr;
};
Joiner& JoinerOf(j_compress_ptr cinfo) { return *static_cast<Joiner*>(static_cast<JpegEncoder*>(cinfo->client_data)); }

JBLOCKARRAY ZeroBlocks(j_common_ptr cinfo, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean) {
  return JoinerOf(reinterpret_cast<j_compress_ptr>(cinfo)).zeroRows;
}

// At the first MCU of each band, waits for it to be coded and writes it out.
boolean JoinMcu(j_compress_ptr cinfo, JBLOCKROW*) {
  Joiner& j = JoinerOf(cinfo);
  if (!j.mcusPerBand) j.mcusPerBand = j.bandMcuRows * cinfo->MCUs_per_row;
  if (j.mcu++ % j.mcusPerBand != 0) return TRUE;
  Bands& bands = *j.bands;
  Band* band = nullptr;
  {
    std::unique_lock<std::mutex> lock(bands.mutex);
    bands.changed.wait(lock, [&] {
      if (bands.failed) return true;
      for (const auto& b : bands.all)
        if (b->coded && b->index == j.nextBand) band = b.get();
      return band != nullptr;
    });
    if (!band) return FALSE;  // libjpeg takes this as a failure
  }
  ReserveBytes(cinfo, 2 * ((band->endBits - band->firstBits) / 8 + kMaxBlocksInMcu * kMostBytesPerBlock) + 16);
  j.bits.Restart(cinfo->dest->next_output_byte);
  CodeMcu(j.bits, cinfo, bands.tables, band->first, band->firstBlocks, j.lastDc);
  j.bits.Append(band->jpeg.data + band->scanAt, band->firstBits, band->endBits);
  std::memcpy(j.lastDc, band->lastDc, sizeof j.lastDc);
  if (++j.nextBand == j.bandCount) j.bits.Finish();
  const size_t written = size_t(j.bits.end() - cinfo->dest->next_output_byte);
  cinfo->dest->next_output_byte += written;
  cinfo->dest->free_in_buffer -= written;
  std::lock_guard<std::mutex> lock(bands.mutex);
  band->coded = false;
  bands.empty.push_back(band);
  bands.changed.notify_all();
  return TRUE;
}

void StartJoinPass(j_compress_ptr cinfo, boolean gatherStatistics) {
  Joiner& j = JoinerOf(cinfo);
  j.libjpegStart(cinfo, gatherStatistics);
  cinfo->entropy->encode_mcu = JoinMcu;
}

}  // namespace

uint32_t BandRows(uint32_t width, uint32_t mcuRows) {
  return mcuRows * std::max<uint32_t>(1, kBandPixels / (std::max<uint32_t>(width, 1) * mcuRows));
}

bool BandsPay(const JpegJob& job, int threads) {
  if (threads < 2) return false;
  // Below a few megapixels the threads cost about what they save.
  return uint64_t(job.width) * job.height >= kLeastPixels && job.height >= 4 * BandRows(job.width, 16) &&
         uint64_t(job.width) * 16 * 3 <= kMostBandBytes;
}

std::optional<bool> EncodeRowsInBands(const JpegJob& job, int threads, RowSource& pipe, JpegBytes& out) {
  const uint32_t width = job.width, height = job.height;
  threads = std::min(threads, kMostThreads);
  Bands bands;
  Joiner j;
  RouteErrors(j);
  j.bands = &bands;
  if (setjmp(j.jump)) {
    jpeg_destroy_compress(&j.cinfo);
    return false;
  }
  jpeg_create_compress(&j.cinfo);
  BytesDestination destination;
  WriteToBytes(&j.cinfo, destination, out, job.room);
  SetJpegParameters(&j.cinfo, job, height);
  if (!MakeTables(&j.cinfo, bands.tables)) {
    jpeg_destroy_compress(&j.cinfo);
    return std::nullopt;
  }
  jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
  for (auto& array : arrays) array = reinterpret_cast<jvirt_barray_ptr>(&j);  // never looked into
  jpeg_write_coefficients(&j.cinfo, arrays);
  WriteSegments(&j.cinfo, job.segments);
  j.cinfo.mem->access_virt_barray = ZeroBlocks;
  j.libjpegStart = j.cinfo.entropy->start_pass;
  j.cinfo.entropy->start_pass = StartJoinPass;
  j.cinfo.entropy->encode_mcu = JoinMcu;
  j.zeros.resize(width / DCTSIZE + 4 * MAX_SAMP_FACTOR);
  for (JBLOCKROW& row : j.zeroRows) row = reinterpret_cast<JBLOCKROW>(j.zeros.data());

  const uint32_t mcuRows = uint32_t(DCTSIZE * j.cinfo.max_v_samp_factor);
  const uint32_t bandRows = BandRows(width, mcuRows);
  j.bandCount = (height + bandRows - 1) / bandRows;
  const size_t rowBytes = pipe.rowBytes();
  for (int i = 0; i < threads + 1; ++i) {
    bands.all.push_back(std::make_unique<Band>());
    bands.all.back()->pixels.resize(size_t(bandRows) * rowBytes);
    bands.empty.push_back(bands.all.back().get());
  }
  j.bandMcuRows = bandRows / mcuRows;

  bool joined = false;
  std::thread joiner([&] {
    if (setjmp(j.jump)) {
      bands.Fail();
      return;
    }
    jpeg_finish_compress(&j.cinfo);
    joined = true;
  });
  const BandJob bandJob{&job, rowBytes};
  std::vector<std::thread> encoders;
  encoders.reserve(size_t(threads));
  for (int i = 0; i < threads; ++i) encoders.emplace_back([&] { EncodeBands(bands, bandJob); });

  // This thread takes the rows and fills the bands.
  for (size_t index = 0; index < j.bandCount; ++index) {
    Band* band = nullptr;
    {
      std::unique_lock<std::mutex> lock(bands.mutex);
      bands.changed.wait(lock, [&] { return bands.failed || !bands.empty.empty(); });
      if (bands.failed) break;
      band = bands.empty.front();
      bands.empty.erase(bands.empty.begin());
    }
    band->index = index;
    band->rows = std::min<uint32_t>(bandRows, height - uint32_t(index) * bandRows);
    const uint32_t taken = pipe.Abandoned() ? 0 : pipe.TakeInto(band->pixels.data(), band->rows);
    pipe.Count(taken);
    std::lock_guard<std::mutex> lock(bands.mutex);
    if (taken < band->rows) {  // the decoder gave up, or the file was
      bands.failed = true;
    } else {
      bands.full.push_back(band);
    }
    bands.changed.notify_all();
    if (bands.failed) break;
  }
  pipe.EndTaking();
  {
    std::lock_guard<std::mutex> lock(bands.mutex);
    bands.fed = true;
    bands.changed.notify_all();
  }
  for (std::thread& t : encoders) t.join();
  joiner.join();
  jpeg_destroy_compress(&j.cinfo);
  return joined && !bands.failed;
}

}  // namespace rastello
