// Writing coefficients through libjpeg. libjpeg reads them from virtual block arrays, one row
// of MCUs at a time, once for each scan and counting pass; here those arrays are the captured
// blocks, quantised as each row is asked for.
#include "engine/jpeg/coefficient_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/jpeg/encoder_setup.h"
#include "engine/jpeg/huffman.h"

static_assert(std::is_same_v<JCOEF, int16_t>);
static_assert(std::is_same_v<decltype(jpeg_memory_mgr::access_virt_barray),
                             JBLOCKARRAY (*)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean)>);

namespace rastello {

namespace {

// The rows of one component libjpeg has in hand, quantised here and put in the natural order
// libjpeg's blocks have.
struct Slot {
  const ComponentBlocks* blocks = nullptr;
  const Divisors* divisors = nullptr;
  const std::vector<uint64_t>* lowered = nullptr;
  std::vector<int16_t> natural;  // vSamp rows of blocks, quantised, in natural order
  JBLOCKROW rows[MAX_SAMP_FACTOR] = {};
};

struct Writer : JpegEncoder {
  bool markersOnly = false;  // the scan is coded elsewhere: blocks are neither read nor coded
  Divisors divisors[2];
  Slot slots[MAX_COMPONENTS];
  std::vector<int16_t> zeros;
  void (*libjpegStart)(j_compress_ptr, boolean) = nullptr;
};
Writer& WriterOf(j_common_ptr cinfo) { return *static_cast<Writer*>(static_cast<JpegEncoder*>(cinfo->client_data)); }

JBLOCKARRAY AccessBlocks(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count, boolean) {
  Writer& w = WriterOf(cinfo);
  Slot& slot = *reinterpret_cast<Slot*>(array);
  const ComponentBlocks& c = *slot.blocks;
  if (w.markersOnly) {
    for (JDIMENSION i = 0; i < count && i < MAX_SAMP_FACTOR; ++i)
      slot.rows[i] = reinterpret_cast<JBLOCKROW>(w.zeros.data());
    return slot.rows;
  }
  // Rows past the last are never read (libjpeg makes its own padding blocks there).
  for (JDIMENSION i = 0; i < count && i < MAX_SAMP_FACTOR; ++i) {
    int16_t* out = slot.natural.data() + size_t(i) * c.wide * 64;
    slot.rows[i] = reinterpret_cast<JBLOCKROW>(out);
    if (start + i >= c.high) continue;
    alignas(16) int16_t quantised[64];
    for (uint32_t b = 0; b < c.wide; ++b, out += 64) {
      const int16_t* block = c.Block(start + i, b);
      if (slot.lowered)
        QuantiseChosen(block, *slot.divisors, (*slot.lowered)[c.Index(block)], quantised);
      else
        QuantiseBlock(block, *slot.divisors, quantised);
      block = quantised;
      for (int k = 0; k < 64; ++k) out[kZigZagToNatural[k]] = block[k];
    }
  }
  return slot.rows;
}

boolean CodeNothing(j_compress_ptr, JBLOCKROW*) { return TRUE; }

// libjpeg sets its coder as a pass starts; one that codes nothing goes in its place.
void StartMarkersOnly(j_compress_ptr cinfo, boolean gatherStatistics) {
  Writer& w = WriterOf(reinterpret_cast<j_common_ptr>(cinfo));
  w.libjpegStart(cinfo, gatherStatistics);
  cinfo->entropy->encode_mcu = CodeNothing;
}

void SetHuffmanTable(JHUFF_TBL* table, const HuffmanTable& from) {
  std::memcpy(table->bits, from.bits, sizeof table->bits);
  std::memcpy(table->huffval, from.values, sizeof table->huffval);
}

// The scan put in before the end marker of a JPEG written without one.
bool Splice(JpegBytes& jpeg, const JpegBytes& scan) {
  if (jpeg.size < 4) return false;
  const size_t size = jpeg.size + scan.size;
  if (size > jpeg.capacity) {
    auto* grown = static_cast<unsigned char*>(std::realloc(jpeg.data, size));
    if (!grown) return false;
    jpeg.data = grown;
    jpeg.capacity = size;
  }
  std::memcpy(jpeg.data + jpeg.size - 2 + scan.size, jpeg.data + jpeg.size - 2, 2);
  std::memcpy(jpeg.data + jpeg.size - 2, scan.data, scan.size);
  jpeg.size = size;
  return true;
}

}  // namespace

bool WriteCoefficients(const Coefficients& coefficients, const JpegJob& job, const QuantTables& tables,
                       const WriteChoices& choices, JpegBytes& out) {
  Writer w;
  RouteErrors(w);
  w.markersOnly = choices.scan != nullptr;
  for (int t = 0; t < 2; ++t) w.divisors[t] = DivisorsFor(tables.table[t]);
  jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
  for (size_t ci = 0; ci < coefficients.components.size() && ci < MAX_COMPONENTS; ++ci) {
    const ComponentBlocks& c = coefficients.components[ci];
    Slot& slot = w.slots[ci];
    slot.blocks = &c;
    slot.divisors = &w.divisors[c.table == 0 ? 0 : 1];
    if (choices.lowering) slot.lowered = &choices.lowering->blocks[ci];
    if (w.markersOnly)
      w.zeros.resize(std::max(w.zeros.size(), size_t(c.wide + MAX_SAMP_FACTOR) * 64));
    else
      slot.natural.resize(size_t(c.vSamp) * c.wide * 64);
    arrays[ci] = reinterpret_cast<jvirt_barray_ptr>(&slot);
  }
  std::vector<jpeg_scan_info> script;
  if (setjmp(w.jump)) {
    jpeg_destroy_compress(&w.cinfo);
    return false;
  }
  jpeg_create_compress(&w.cinfo);
  BytesDestination destination;
  WriteToBytes(&w.cinfo, destination, out);
  SetJpegParameters(&w.cinfo, job, job.height);
  for (int t = 0; t < 2; ++t) {
    unsigned int steps[64];
    std::copy(tables.table[t].step, tables.table[t].step + 64, steps);
    jpeg_add_quant_table(&w.cinfo, t, steps, 100, TRUE);
  }
  if (!choices.scans.empty()) {
    for (const Scan& s : choices.scans) {
      jpeg_scan_info info{};
      info.comps_in_scan = s.count;
      std::copy(s.component, s.component + 4, info.component_index);
      info.Ss = s.ss;
      info.Se = s.se;
      info.Ah = s.ah;
      info.Al = s.al;
      script.push_back(info);
    }
    w.cinfo.scan_info = script.data();
    w.cinfo.num_scans = int(script.size());
  }
  if (choices.haveTables && choices.scans.empty() && (w.cinfo.optimize_coding || w.markersOnly)) {
    w.cinfo.optimize_coding = FALSE;
    for (int t = 0; t < 2; ++t) {
      SetHuffmanTable(w.cinfo.dc_huff_tbl_ptrs[t], choices.dc[t]);
      SetHuffmanTable(w.cinfo.ac_huff_tbl_ptrs[t], choices.ac[t]);
    }
  }
  jpeg_write_coefficients(&w.cinfo, arrays);
  w.cinfo.mem->access_virt_barray = AccessBlocks;
  if (w.markersOnly) {
    w.libjpegStart = w.cinfo.entropy->start_pass;
    w.cinfo.entropy->start_pass = StartMarkersOnly;
  }
  WriteSegments(&w.cinfo, job.segments);
  jpeg_finish_compress(&w.cinfo);
  jpeg_destroy_compress(&w.cinfo);
  if (w.markersOnly) return Splice(out, *choices.scan);
  return true;
}

}  // namespace rastello
