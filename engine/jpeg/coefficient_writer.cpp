// Writing coefficients through libjpeg. libjpeg reads them from virtual block arrays, one row
// of MCUs at a time, once for each scan and counting pass; here those arrays are the captured
// blocks, quantised as each row is asked for.
#include "engine/jpeg/coefficient_writer.h"

#include <algorithm>
#include <cstring>

#include "engine/jpeg/encoder_setup.h"

static_assert(std::is_same_v<JCOEF, int16_t>);
static_assert(std::is_same_v<decltype(jpeg_memory_mgr::access_virt_barray),
                             JBLOCKARRAY (*)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean)>);

namespace rastello {

namespace {

// The rows of one component libjpeg has in hand, quantised here and put in the natural order
// libjpeg's blocks have.
struct Slot {
  size_t component = 0;
  std::vector<int16_t> natural;  // vSamp rows of blocks, quantised, in natural order
  JBLOCKROW rows[MAX_SAMP_FACTOR] = {};
};

struct Writer : JpegEncoder {
  const Quantiser* quantiser = nullptr;
  Slot slots[MAX_COMPONENTS];
};
Writer& WriterOf(j_common_ptr cinfo) { return *static_cast<Writer*>(static_cast<JpegEncoder*>(cinfo->client_data)); }

JBLOCKARRAY AccessBlocks(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION start, JDIMENSION count, boolean) {
  const Writer& w = WriterOf(cinfo);
  Slot& slot = *reinterpret_cast<Slot*>(array);
  const ComponentBlocks& c = w.quantiser->coefficients().components[slot.component];
  // Rows past the last are never read (libjpeg makes its own padding blocks there).
  for (JDIMENSION i = 0; i < count && i < MAX_SAMP_FACTOR; ++i) {
    int16_t* out = slot.natural.data() + size_t(i) * c.wide * 64;
    slot.rows[i] = reinterpret_cast<JBLOCKROW>(out);
    if (start + i >= c.high) continue;
    alignas(16) int16_t quantised[64];
    for (uint32_t b = 0; b < c.wide; ++b, out += 64) {
      w.quantiser->Block(slot.component, c.Block(start + i, b), quantised);
      for (int k = 0; k < 64; ++k) out[kZigZagToNatural[k]] = quantised[k];
    }
  }
  return slot.rows;
}

}  // namespace

bool WriteCoefficients(const JpegJob& job, const Quantiser& quantiser, const std::vector<Scan>& script,
                       JpegBytes& out) {
  const Coefficients& coefficients = quantiser.coefficients();
  Writer w;
  RouteErrors(w);
  w.quantiser = &quantiser;
  jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
  for (size_t ci = 0; ci < coefficients.components.size() && ci < MAX_COMPONENTS; ++ci) {
    const ComponentBlocks& c = coefficients.components[ci];
    Slot& slot = w.slots[ci];
    slot.component = ci;
    slot.natural.resize(size_t(c.vSamp) * c.wide * 64);
    arrays[ci] = reinterpret_cast<jvirt_barray_ptr>(&slot);
  }
  std::vector<jpeg_scan_info> scans;
  for (const Scan& s : script) {
    jpeg_scan_info info{};
    info.comps_in_scan = s.count;
    std::copy(s.component, s.component + 4, info.component_index);
    info.Ss = s.ss;
    info.Se = s.se;
    info.Ah = s.ah;
    info.Al = s.al;
    scans.push_back(info);
  }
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
    std::copy(quantiser.tables().table[t].step, quantiser.tables().table[t].step + 64, steps);
    jpeg_add_quant_table(&w.cinfo, t, steps, 100, TRUE);
  }
  if (!scans.empty()) {
    w.cinfo.scan_info = scans.data();
    w.cinfo.num_scans = int(scans.size());
  }
  jpeg_write_coefficients(&w.cinfo, arrays);
  w.cinfo.mem->access_virt_barray = AccessBlocks;
  WriteSegments(&w.cinfo, job.segments);
  jpeg_finish_compress(&w.cinfo);
  jpeg_destroy_compress(&w.cinfo);
  return true;
}

}  // namespace rastello
