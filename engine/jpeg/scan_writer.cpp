// Scans coded here, sized and written as libjpeg writes them.
#include "engine/jpeg/scan_writer.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/jpeg/bit_writer.h"
#include "engine/jpeg/encoder_setup.h"

namespace rastello {

namespace {

// The Huffman codes of one scan by slot, indexed like ScanTables; WriteScript makes them from each
// scan's tables before any coding starts.
struct ScanCodes {
  HuffmanCodes dc[2], ac[2];
};

// Writes the low two bytes of `v`, high byte first, as JPEG marker lengths are stored.
void Put16(std::string& out, size_t v) {
  out += char(v >> 8);
  out += char(v & 0xFF);
}

// A DHT segment whose length counts itself: 2 + 1 + 16 + symbols. For example, 12 symbols gives
// 31. The class nibble is 1 for AC and 0 for DC, and the slot is the destination.
void PutTable(std::string& out, bool ac, int slot, const HuffmanTable& table) {
  const int symbols = table.symbols();
  out += "\xFF\xC4";
  Put16(out, size_t(2 + 1 + 16 + symbols));
  out += char((ac ? 0x10 : 0) | slot);
  for (int i = 1; i <= 16; ++i) out += char(table.bits[i]);
  out.append(reinterpret_cast<const char*>(table.values), size_t(symbols));
}

// Table 0 maps to slot 0 and any other table to slot 1, so the counts and tables have only two
// places per kind.
int SlotOf(const Coefficients& coefficients, int component) {
  return coefficients.components[size_t(component)].table == 0 ? 0 : 1;
}

// The tables, the frame's header and its components, as libjpeg writes them before the first
// scan: a DQT segment for each table, then SOF0 (a sequential scan) or SOF2.
std::string Frame(const JpegJob& job, const Quantiser& quantiser, bool progressive) {
  const Coefficients& coefficients = quantiser.coefficients();
  const int components = int(coefficients.components.size());
  std::string frame;
  // One DQT for each table in use: two with chroma, one for a single component. The length is 67
  // (2 + 1 + 64). The id byte's high nibble is 0, meaning 8-bit steps, and the steps go out in
  // zigzag order through kZigZagToNatural.
  for (int t = 0; t < (components > 1 ? 2 : 1); ++t) {
    frame += "\xFF\xDB";
    Put16(frame, 2 + 1 + 64);
    frame += char(t);
    for (int k = 0; k < 64; ++k) frame += char(quantiser.tables().table[t].step[kZigZagToNatural[k]]);
  }
  frame += progressive ? "\xFF\xC2" : "\xFF\xC0";
  // The SOF length is 8 plus 3 per component, so 17 for three components. Precision 8, then height
  // before width, then for each component its id (ci + 1), its sampling factors as h << 4 | v, and
  // its table.
  Put16(frame, size_t(8 + 3 * components));
  frame += char(8);
  Put16(frame, job.height);
  Put16(frame, job.width);
  frame += char(components);
  for (int ci = 0; ci < components; ++ci) {
    const ComponentBlocks& c = coefficients.components[size_t(ci)];
    frame += char(ci + 1);
    frame += char(c.hSamp << 4 | c.vSamp);
    frame += char(c.table);
  }
  return frame;
}

// A scan's Huffman tables (each once, in the order of its components) and its header.
std::string ScanHeader(const Coefficients& coefficients, const Scan& s, const ScanTables& tables) {
  std::string marks;
  // Components sharing a slot, such as two chroma components, get that slot's tables only once per
  // scan.
  bool sentDc[2] = {}, sentAc[2] = {};
  for (int j = 0; j < s.count; ++j) {
    const int t = SlotOf(coefficients, s.component[j]);
    // A scan starting at place 0 codes DC values and one ending above 0 codes AC values; the one
    // sequential scan does both.
    if (s.ss == 0 && !sentDc[t]) PutTable(marks, false, t, tables.dc[t]);
    if (s.se > 0 && !sentAc[t]) PutTable(marks, true, t, tables.ac[t]);
    sentDc[t] = sentDc[t] || s.ss == 0;
    sentAc[t] = sentAc[t] || s.se > 0;
  }
  marks += "\xFF\xDA";
  // The SOS length is 6 plus 2 per component. Each selector byte holds the DC table in its high
  // nibble and the AC table in its low one, 0 for the kind the scan lacks.
  Put16(marks, size_t(6 + 2 * s.count));
  marks += char(s.count);
  for (int j = 0; j < s.count; ++j) {
    const int t = coefficients.components[size_t(s.component[j])].table;
    marks += char(s.component[j] + 1);
    marks += char((s.ss == 0 ? t << 4 : 0) | (s.se > 0 ? t : 0));
  }
  marks += char(s.ss);
  marks += char(s.se);
  marks += char(s.ah << 4 | s.al);
  return marks;
}

// Every scan coded into writers of their own: a sequential scan in bands of MCU rows, each
// coded alone from the DC values of the row above it; the scans of a progressive script in
// their groups.
std::vector<std::vector<BitWriter>> CodeScans(const Quantiser& quantiser, const std::vector<Scan>& script,
                                              const std::vector<ScanCodes>& codes, int threads) {
  const Coefficients& coefficients = quantiser.coefficients();
  std::vector<std::vector<BitWriter>> coded(script.size());
  if (Sequential(script)) {
    const uint32_t rows = coefficients.mcusHigh;
    // Below a few thousand blocks a thread costs more than it saves.
    const uint32_t parts =
        uint32_t(std::clamp<size_t>(coefficients.blocks() / 4096, 1, size_t(std::clamp(threads, 1, 16))));
    // Parts are blocks / 4096, kept between 1 and `threads` clamped to 1..16. For example, 100000
    // blocks on 8 threads gives 24, clamped to 8.
    coded[0].resize(parts);
    const Scan* scans[] = {&script[0]};
    auto code = [&](uint32_t p) {
      SymbolCoder sink{codes[0].dc, codes[0].ac, coded[0][p]};
      // Part p takes rows rows·p/parts up to rows·(p+1)/parts. With 100 rows and 8 parts, part 0
      // is 0..12 and part 1 is 12..25. Each part writes only its own BitWriter.
      WalkScans(quantiser, scans, 1, &sink, rows * p / parts, rows * (p + 1) / parts, 1);
      coded[0][p].Finish();
    };
    std::vector<std::thread> helpers;
    for (uint32_t p = 1; p < parts; ++p) helpers.emplace_back(code, p);
    // The calling thread codes part 0 and joins the helpers before `coded` is returned.
    code(0);
    for (std::thread& t : helpers) t.join();
    return coded;
  }
  for (std::vector<BitWriter>& scan : coded) scan.resize(1);
  ForEachScanGroup(coefficients, script, threads, [&](const std::vector<size_t>& group) {
    std::vector<const Scan*> scans;
    std::vector<SymbolCoder> sinks;
    for (size_t s : group) {
      scans.push_back(&script[s]);
      sinks.push_back(SymbolCoder{codes[s].dc, codes[s].ac, coded[s][0]});
    }
    // A group's scans share one walk over the rows, each feeding its own coder and writer.
    WalkScans(quantiser, scans.data(), scans.size(), sinks.data(), 0, ScanRows(coefficients, *scans[0]), 1);
    for (size_t s : group) coded[s][0].Finish();
  });
  return coded;
}

}  // namespace

bool CodedHere(const std::vector<Scan>& script) {
  if (Sequential(script)) return true;
  for (const Scan& s : script) {
    // Only first scans at full precision, with 1 to 4 components, are taken. DC scans must be
    // exactly place 0, and AC scans one component with ss ≤ se ≤ 63; a scan mixing DC and AC is
    // refused.
    if (s.ah != 0 || s.al != 0 || s.count < 1 || s.count > 4) return false;
    if (s.ss == 0 ? s.se != 0 : (s.count != 1 || s.se < s.ss || s.se > 63)) return false;
  }
  // The loop passes an empty script, so it is refused here.
  return !script.empty();
}

bool CountedTables(const JpegOptions& options) {
  return options.mode != JpegMode::Standard && options.mode != JpegMode::Simple;
}

ScanTables StandardScanTables() {
  ScanTables tables;
  for (int t = 0; t < 2; ++t) {
    tables.dc[t] = StandardTable(false, t);
    tables.ac[t] = StandardTable(true, t);
  }
  return tables;
}

ScriptSize SizeOfScript(const JpegJob& job, int components, const std::vector<Scan>& script,
                        const std::vector<SymbolCounts>& counts, size_t headBytes, std::vector<ScanTables>* tables) {
  // Standard tables are used only for a sequential scan outside the counted modes; progressive
  // scripts always get tables made from their counts.
  const bool standard = Sequential(script) && !CountedTables(job.options);
  const int slots = components > 1 ? 2 : 1;
  uint64_t bytes = headBytes;
  // These byte counts match what Frame, ScanHeader and PutTable write. DQT is 69 bytes per slot,
  // and SOF is 19 bytes for three components.
  bytes += uint64_t(slots) * (2 + 2 + 1 + 64);    // DQT: 8-bit steps, one segment each
  bytes += 2 + 2 + 6 + 3 * uint64_t(components);  // SOF
  bytes += 2;                                     // EOI
  if (tables) tables->assign(script.size(), ScanTables{});
  ScriptSize size;
  for (size_t i = 0; i < script.size(); ++i) {
    const Scan& s = script[i];
    const SymbolCounts& c = counts[i];
    bytes += 2 + 2 + 1 + 2 * uint64_t(s.count) + 3;  // SOS
    uint64_t bits = c.extraBits;
    for (int t = 0; t < 2; ++t)
      for (const bool ac : {false, true}) {
        if (ac ? s.se == 0 : s.ss != 0) continue;  // a scan of DC values has no AC table, and the other way round
        const uint64_t* n = ac ? c.ac[t] : c.dc[t];
        const int symbols = ac ? 256 : 17;
        // A slot with no symbols gets no table, and its entry in `tables` stays
        // default-constructed.
        if (std::all_of(n, n + symbols, [](uint64_t v) { return v == 0; })) continue;  // the slot is not in the scan
        const HuffmanTable table = standard ? StandardTable(ac, t) : OptimalTable(n, symbols);
        HuffmanCodes codes;
        MakeHuffmanCodes(table, codes);
        bytes += 2 + 2 + 1 + 16 + uint64_t(table.symbols());  // DHT
        // Bits are the magnitude bits plus each symbol's count times its code length. For example,
        // 1000 EOBs with a 4-bit code add 4000 bits.
        for (int sym = 0; sym < symbols; ++sym) bits += n[sym] * codes.size[sym];
        if (tables) (ac ? (*tables)[i].ac[t] : (*tables)[i].dc[t]) = table;
      }
    size.scanBits += bits;
    // Each scan is padded to whole bytes, so 4001 bits take 501 bytes.
    bytes += (bits + 7) / 8;
  }
  size.bytes = bytes;
  return size;
}

bool WriteScript(const JpegJob& job, const Quantiser& quantiser, const std::vector<Scan>& script,
                 const std::vector<ScanTables>& tables, int threads, JpegBytes& out) {
  const Coefficients& coefficients = quantiser.coefficients();
  if (!CodedHere(script) || tables.size() != script.size()) return false;
  if (Sequential(script) && size_t(script[0].count) != coefficients.components.size()) return false;
  std::vector<ScanCodes> codes(script.size());
  // Codes are made for every slot and kind of every scan, used or not, and any failure refuses the
  // write.
  for (size_t i = 0; i < script.size(); ++i)
    for (int t = 0; t < 2; ++t)
      if (!MakeHuffmanCodes(tables[i].dc[t], codes[i].dc[t]) || !MakeHuffmanCodes(tables[i].ac[t], codes[i].ac[t]))
        return false;
  const std::vector<std::vector<BitWriter>> coded = CodeScans(quantiser, script, codes, threads);

  const std::string head = HeadOf(job);
  if (head.empty()) return false;
  const std::string frame = Frame(job, quantiser, !Sequential(script));
  std::vector<std::string> headers;
  size_t total = head.size() + frame.size() + 2;
  for (size_t i = 0; i < script.size(); ++i) {
    headers.push_back(ScanHeader(coefficients, script[i], tables[i]));
    total += headers.back().size() + 16;
    // The size reserved allows each part twice its bytes plus one, as each byte may take a stuffed
    // zero. For example, a 1000-bit part reserves 252 bytes; the 16 per header is further room.
    for (const BitWriter& part : coded[i]) total += 2 * (part.bits() / 8 + 1);  // each byte may take a stuffed zero
  }
  // All writing below goes through raw pointers into out.data, so it may only start after Reserve
  // succeeds.
  if (!out.Reserve(total)) return false;
  unsigned char* at = out.data;
  std::memcpy(at, head.data(), head.size());  // NOLINT(bugprone-not-null-terminated-result): bytes, not text
  at += head.size();
  std::memcpy(at, frame.data(), frame.size());  // NOLINT(bugprone-not-null-terminated-result)
  at += frame.size();
  for (size_t i = 0; i < script.size(); ++i) {
    std::memcpy(at, headers[i].data(), headers[i].size());  // NOLINT(bugprone-not-null-terminated-result)
    at += headers[i].size();
    BitWriter scan(at);
    // The parts are joined bit by bit, so a band's partial last byte runs on into the next band.
    // end() then gives where the next header starts.
    for (const BitWriter& part : coded[i]) scan.Append(part.data(), 0, part.bits());
    scan.Finish();
    at = scan.end();
  }
  *at++ = 0xFF;
  *at++ = 0xD9;
  // The size comes from how far the pointer moved, not from the reserved total.
  out.size = size_t(at - out.data);
  return true;
}

// The whole head is built just to measure it.
size_t HeadBytes(const JpegJob& job) { return HeadOf(job).size(); }

std::string HeadOf(const JpegJob& job) {
  JpegEncoder e;
  RouteErrors(e);
  JpegBytes bytes;
  // Any libjpeg error jumps back here, destroys the compressor and returns "".
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&e.cinfo);
    return {};
  }
  jpeg_create_compress(&e.cinfo);
  BytesDestination destination;
  WriteToBytes(&e.cinfo, destination, bytes);
  SetJpegParameters(&e.cinfo, job, job.height);
  // The writer of coefficients writes the start and JFIF markers at once, before any block
  // is asked for; then the segments.
  jvirt_barray_ptr arrays[MAX_COMPONENTS] = {};
  jpeg_write_coefficients(&e.cinfo, arrays);
  WriteSegments(&e.cinfo, job.segments);
  // The head is whatever the destination holds so far, from its start to next_output_byte.
  std::string head(reinterpret_cast<const char*>(bytes.data), size_t(e.cinfo.dest->next_output_byte - bytes.data));
  // The compressor is destroyed without jpeg_finish_compress, so no frame, scan or EOI is written
  // here.
  jpeg_destroy_compress(&e.cinfo);
  return head;
}

}  // namespace rastello
