// The smallest mode: trellis choices, optimized tables and the smallest layout of scans.
#include "engine/jpeg/smallest.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/jpeg/scan_writer.h"

namespace rastello {

namespace {

// What the smallest mode was tuned to, by the size of JPEGs at equal butteraugli (3-norm) and
// SSIMULACRA scores on photos and screenshots (bench/smallest_sweep): for photos, the example
// tables flattened about their middle (fine detail costs little, the coarse shapes matter)
// with a finer DC step, chroma finer where it is sampled down and coarser where not, and a low
// price of a bit; drawn pictures (flat colours, sharp edges) keep the example tables.
constexpr double kPhotoFlatten = 0.4;
constexpr double kPhotoDc = 0.8;
constexpr double kPhotoChroma = 1.6;  // at full resolution; by the square root of the density
constexpr double kPhotoLambda = 0.07;
constexpr double kDrawnLambda = 0.06;
// How far a size from a sample of the rows may be from the whole picture's.
constexpr double kSampleDoubt = 0.05;
// A block whose AC values are all at most this is nearly flat: grain, no shape.
constexpr int kNearlyFlat = 8;
// How many times the trellis's price of a bit (in squared pixels of luma) the fine detail of
// full chroma must be worth: the eye resolves colour far less finely than brightness. Set by
// the size at equal butteraugli and SSIMULACRA 2 on photos and screenshots against either
// sampling throughout (bench/quality), and by the look at the same quality: photos then keep
// a quarter of the chroma, screenshots full chroma from the middle qualities up, dithered
// colours at all.
constexpr double kFullChromaPrice = 30;
// What the trellis's choices take from the look at the same tables (about two points of
// SSIMULACRA 2 in the middle qualities) in drawn pictures and in photos at full chroma, given
// back by finer tables: at the same quality the smallest mode looks like the optimized one
// (bench/quality, and SmallestTest).
constexpr double kSameLook = 0.8;
// The scaling that gives chroma sampled down to a quarter the look of full chroma at the same
// quality, about (bench/quality: about two points of SSIMULACRA 2).
constexpr double kQuarterForFullLook = 0.85;
// Flat blocks less twice the nearly flat ones, as a share of all: a drawing from kDrawnAt on,
// a photo up to kDrawnFrom, and in between a mix of the two styles.
constexpr double kDrawnFrom = 0.05, kDrawnAt = 0.2;

enum class Flatness { kFlat, kNearlyFlat, kShaped };

// Whether a block's AC values are all zero, all at most kNearlyFlat, or not. Every luma block
// of the picture is asked, by every coder made of it: in vector code where the processor has it.
Flatness FlatnessOf(const int16_t* block) {
#if defined(__SSE2__)
  const __m128i above = _mm_set1_epi16(kNearlyFlat), below = _mm_set1_epi16(-kNearlyFlat);
  const __m128i acOnly = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
  __m128i any = _mm_setzero_si128(), far = _mm_setzero_si128();
  for (int i = 0; i < 8; ++i) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + ptrdiff_t(i) * 8));
    if (i == 0) x = _mm_and_si128(x, acOnly);
    any = _mm_or_si128(any, x);
    far = _mm_or_si128(far, _mm_or_si128(_mm_cmpgt_epi16(x, above), _mm_cmplt_epi16(x, below)));
  }
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF) return Flatness::kFlat;
  return _mm_movemask_epi8(far) == 0 ? Flatness::kNearlyFlat : Flatness::kShaped;
#else
  int most = 0;
  for (int k = 1; k < 64; ++k) most = std::max(most, std::abs(int(block[k])));
  return most == 0 ? Flatness::kFlat : most <= kNearlyFlat ? Flatness::kNearlyFlat : Flatness::kShaped;
#endif
}

Scan Of(std::initializer_list<int> components, int ss, int se, int ah, int al) {
  Scan s;
  s.count = int(components.size());
  std::copy(components.begin(), components.end(), s.component);
  s.ss = ss;
  s.se = se;
  s.ah = ah;
  s.al = al;
  return s;
}

}  // namespace

std::vector<std::vector<Scan>> ScanLayouts(int components) {
  // The DC values first, then the AC values in bands: luma split where the statistics of
  // its frequencies change (after the lowest two, five or nine places), chroma whole.
  const std::vector<std::vector<std::pair<int, int>>> lumaBands = {
      {{1, 63}}, {{1, 5}, {6, 63}}, {{1, 2}, {3, 63}}, {{1, 9}, {10, 63}}, {{1, 2}, {3, 9}, {10, 63}}};
  std::vector<std::vector<Scan>> layouts = {{SequentialScan(components)}};
  for (const auto& bands : lumaBands) {
    std::vector<Scan> scans = {components == 1 ? Of({0}, 0, 0, 0, 0) : Of({0, 1, 2}, 0, 0, 0, 0)};
    for (const auto& [ss, se] : bands) scans.push_back(Of({0}, ss, se, 0, 0));
    if (components > 1) {
      scans.push_back(Of({1}, 1, 63, 0, 0));
      scans.push_back(Of({2}, 1, 63, 0, 0));
    }
    layouts.push_back(scans);
  }
  return layouts;
}

SmallestStyle StyleFor(const Coefficients& coefficients, JpegSampling sampling) {
  // Drawn pictures have many blocks of one flat colour and few that are nearly flat; photos
  // have grain everywhere, and a clipped sky or a black border is flat but fringed with
  // nearly flat blocks.
  const ComponentBlocks& luma = coefficients.components[0];
  size_t flat = 0, nearlyFlat = 0;
  for (size_t b = 0; b < luma.blocks(); ++b) {
    const Flatness f = FlatnessOf(luma.values.get() + b * 64);
    flat += f == Flatness::kFlat;
    nearlyFlat += f == Flatness::kNearlyFlat;
  }
  const double blocks = double(std::max<size_t>(luma.blocks(), 1));
  const double drawn = (double(flat) - 2 * double(nearlyFlat)) / blocks;
  const double w = std::clamp((drawn - kDrawnFrom) / (kDrawnAt - kDrawnFrom), 0.0, 1.0);
  // The chroma a photo keeps: finer tables where it is sampled down, coarser at full resolution.
  const double density = coefficients.components.size() == 1 ? 0.25
                         : sampling == JpegSampling::k444    ? 1
                         : sampling == JpegSampling::k422    ? 0.5
                                                             : 0.25;
  SmallestStyle style;
  style.drawn = w;
  style.fullChroma = (density - 0.25) / 0.75;
  style.flatten = kPhotoFlatten + w * (1 - kPhotoFlatten);
  style.dc = kPhotoDc + w * (1 - kPhotoDc);
  style.chroma = kPhotoChroma * std::sqrt(density) * (1 - w) + w;
  style.lambda = float(kPhotoLambda + w * (kDrawnLambda - kPhotoLambda));
  style.chromaLambda = style.lambda * float(1 + (1 - w) * (density - 0.25) / 0.75);
  for (int t = 0; t < 2; ++t) {
    const uint16_t* example = ExampleTable(t);
    double logMean = 0;
    for (int i = 0; i < 64; ++i) logMean += std::log(double(example[i]));
    logMean /= 64;
    for (int i = 0; i < 64; ++i) {
      const double step = std::exp(logMean + style.flatten * (std::log(double(example[i])) - logMean)) *
                          (t ? style.chroma : 1) * (i == 0 ? style.dc : 1);
      // Unchanged steps stay whole, as the scaling rounds them.
      style.base[t][i] = std::abs(step - std::round(step)) < 1e-9 ? std::round(step) : step;
    }
  }
  return style;
}

double SmallestScaling(const SmallestStyle& style, double quality) {
  // Anchors (quality, share of the other modes' scaling with chroma sampled down, and with it
  // at full resolution) at which photos look as they do at that quality in the optimized mode
  // (the mean of butteraugli and SSIMULACRA), in a straight line between; drawn pictures keep
  // the example tables and their scaling.
  constexpr double kAnchors[][3] = {{1, 0.5, 0.45},   {40, 0.5, 0.45},  {50, 0.54, 0.47},
                                    {60, 0.55, 0.5},  {70, 0.54, 0.48}, {80, 0.59, 0.53},
                                    {88, 0.75, 0.67}, {94, 0.84, 0.75}, {100, 1, 1}};
  quality = std::clamp(quality, kLowestQuality, kHighestQuality);
  double share = 1;
  for (size_t i = 0; i + 1 < std::size(kAnchors); ++i)
    if (quality <= kAnchors[i + 1][0]) {
      const double t = (quality - kAnchors[i][0]) / (kAnchors[i + 1][0] - kAnchors[i][0]);
      const double low = kAnchors[i][1] + t * (kAnchors[i + 1][1] - kAnchors[i][1]);
      const double full = kAnchors[i][2] + t * (kAnchors[i + 1][2] - kAnchors[i][2]);
      share = low + style.fullChroma * (full - low);
      break;
    }
  // Photos with chroma sampled down keep the look by the anchors alone.
  const double sameLook = 1 - (1 - kSameLook) * std::max(style.fullChroma, style.drawn);
  return QualityScaling(quality) * (share + style.drawn * (1 - share)) * sameLook * style.look;
}

QuantTables SmallestTables(const SmallestStyle& style, double quality) {
  const double scaling = SmallestScaling(style, quality);
  QuantTables tables;
  for (int t = 0; t < 2; ++t) tables.table[t] = ScaledTable(style.base[t], scaling);
  return tables;
}

SmallestCoder::SmallestCoder(const Coefficients& coefficients, const JpegJob& job, int threads, double look)
    : coefficients_(coefficients),
      job_(job),
      threads_(std::max(threads, 1)),
      head_(HeadBytes(job)),
      style_(StyleFor(coefficients, job.options.sampling)),
      layouts_(ScanLayouts(int(coefficients.components.size()))) {
  style_.look = look;
  choices_.Fit(coefficients);
}

uint32_t SmallestCoder::SampleStep() const { return rastello::SampleStep(coefficients_); }

void SmallestCoder::Choose(double quality, uint32_t step, uint32_t offset) {
  if (quality == chosenQuality_ && (chosenStep_ == 1 || (step == chosenStep_ && offset == chosenOffset_))) return;
  const QuantTables tables = Tables(quality);
  // The bits are priced at the code lengths of the codes the coder would make of a first count
  // with plain rounding; a sample of the rows prices them about as well.
  const uint32_t firstStep = std::max(step, SampleStep());
  const SymbolCounts first = CountSequential(Quantiser(coefficients_, tables), threads_, firstStep, firstStep / 2);
  for (int t = 0; t < 2; ++t) MakeHuffmanCodes(OptimalTable(first.ac[t], 256), priced_[t]);
  const float lambda[2] = {style_.lambda, style_.chromaLambda};
  quantiser_ = std::make_unique<TrellisQuantiser>(coefficients_, tables, priced_, lambda, choices_);
  // The choices made as the rows are walked, and the symbols they make counted on the way.
  chosen_ = CountSequential(*quantiser_, threads_, step, offset);
  quantiser_->Keep();
  chosenQuality_ = quality;
  chosenStep_ = step;
  chosenOffset_ = offset;
}

uint64_t SmallestCoder::Counted(double quality, uint32_t step) {
  Choose(quality, step, step / 2);
  SymbolCounts counts = chosen_;
  // Counted whole, the choices of the last Write stand for every row already.
  ScaleToAllRows(counts, coefficients_.mcusHigh, chosenStep_);
  return SizeOfScript(job_, int(coefficients_.components.size()), layouts_[0], {counts}, head_).bytes;
}

SizeEstimate SmallestCoder::Estimate(double quality, uint32_t step) {
  const uint64_t counted = Counted(quality, step);
  SizeEstimate e;
  e.bytes = uint64_t(double(head_) + (double(counted) - double(head_)) * ratio_);
  return e;
}

size_t SmallestCoder::SmallestLayout(uint64_t sequentialBytes, std::vector<SymbolCounts>& symbolsOfBest) {
  // Each distinct scan of the progressive layouts counted once.
  std::vector<Scan> scans;
  std::vector<std::vector<size_t>> uses(layouts_.size());
  for (size_t l = 1; l < layouts_.size(); ++l)
    for (const Scan& scan : layouts_[l]) {
      const size_t at = size_t(std::find(scans.begin(), scans.end(), scan) - scans.begin());
      if (at == scans.size()) scans.push_back(scan);
      uses[l].push_back(at);
    }
  const std::vector<SymbolCounts> symbols = CountScans(*quantiser_, scans, threads_);
  const int components = int(coefficients_.components.size());
  size_t best = 0;
  uint64_t least = sequentialBytes;
  for (size_t l = 1; l < layouts_.size(); ++l) {
    std::vector<SymbolCounts> mine;
    for (size_t at : uses[l]) mine.push_back(symbols[at]);
    const uint64_t bytes = SizeOfScript(job_, components, layouts_[l], mine, head_).bytes;
    if (bytes < least) {
      least = bytes;
      best = l;
      symbolsOfBest = mine;
    }
  }
  return best;
}

bool SmallestCoder::WriteOwn(double quality, JpegBytes& out) {
  Choose(quality, 1, 0);
  const int components = int(coefficients_.components.size());
  std::vector<ScanTables> tables;
  lastCounted_ = SizeOfScript(job_, components, layouts_[0], {chosen_}, head_, &tables).bytes;
  std::vector<SymbolCounts> symbols;
  const size_t layout = SmallestLayout(lastCounted_, symbols);
  if (layout != 0) SizeOfScript(job_, components, layouts_[layout], symbols, head_, &tables);
  return WriteScript(job_, *quantiser_, layouts_[layout], tables, threads_, out);
}

bool SmallestCoder::WriteSequential(double quality, JpegBytes& out) {
  // A progressive file is only ever the trellis's choices (the optimized JPEG put in its place
  // is sequential), which are kept for the quality written last.
  Choose(quality, 1, 0);
  std::vector<ScanTables> tables;
  SizeOfScript(job_, int(coefficients_.components.size()), layouts_[0], {chosen_}, head_, &tables);
  return WriteScript(job_, *quantiser_, layouts_[0], tables, threads_, out);
}

void SmallestCoder::Wrote(uint64_t bytes) {
  ratio_ = double(bytes - std::min<uint64_t>(bytes, head_)) / double(std::max<uint64_t>(lastCounted_ - head_, 1));
}

bool SmallestCoder::NoMoreThanOptimized(double quality, JpegBytes& out) {
  // A sample of the rows tells when it is far below.
  const int components = int(coefficients_.components.size());
  const std::vector<Scan>& sequential = layouts_[0];
  const Quantiser plain(coefficients_, TablesForQuality(quality));
  if (const uint32_t step = SampleStep(); step > 1) {
    SymbolCounts sample = CountSequential(plain, threads_, step, step / 2);
    ScaleToAllRows(sample, coefficients_.mcusHigh, step);
    const double rough = double(SizeOfScript(job_, components, sequential, {sample}, head_).bytes);
    if (double(out.size) < rough * (1 - kSampleDoubt)) return true;
  }
  const SymbolCounts plainCounts = CountSequential(plain, threads_);
  const ScriptSize optimizedSize = SizeOfScript(job_, components, sequential, {plainCounts}, head_);
  if (out.size <= optimizedSize.bytes) return true;
  JpegJob optimized = job_;
  optimized.options.mode = JpegMode::Optimized;
  std::vector<ScanTables> huffman;
  SizeOfScript(optimized, components, sequential, {plainCounts}, head_, &huffman);
  JpegBytes other;
  if (!WriteScript(optimized, plain, sequential, huffman, threads_, other)) return false;
  if (other.size < out.size) out = std::move(other);
  return true;
}

bool SmallestCoder::Write(double quality, JpegBytes& out) {
  // Never more than the optimized JPEG of the same quality: where the choices and the layout
  // did not beat it (a few blocks, mostly), that is written instead.
  if (!WriteOwn(quality, out) || !NoMoreThanOptimized(quality, out)) return false;
  Wrote(out.size);
  return true;
}

}  // namespace rastello

namespace rastello {

namespace {

JpegJob Sampled(const JpegJob& job, JpegSampling sampling) {
  JpegJob sampled = job;
  sampled.options.sampling = sampling;
  return sampled;
}

// Whether zig-zag place `k` holds one of the upper half of the frequencies, across or down.
bool Fine(int k) {
  const int natural = kZigZagToNatural[k];
  return !(natural % 8 < 4 && natural / 8 < 4);
}

#if defined(__SSE2__)

// The sum of the squares of the values of `block` at the places of `fine` whose magnitude is
// at least `least` there (zig-zag order). The values are a DCT's, under 2^15 in magnitude.
uint64_t KeptSquares(const int16_t* block, const int16_t* fine, const int16_t* least) {
  const __m128i none = _mm_setzero_si128();
  __m128i sum = none;
  for (int i = 0; i < 8; ++i) {
    const ptrdiff_t at = ptrdiff_t(i) * 8;
    const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(fine + at)));
    const __m128i sign = _mm_srai_epi16(x, 15);
    const __m128i magnitude = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
    const __m128i below = _mm_cmpgt_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(least + at)), magnitude);
    const __m128i kept = _mm_andnot_si128(below, x);
    // Two squares a lane, under 2^31 together.
    const __m128i squares = _mm_madd_epi16(kept, kept);
    sum = _mm_add_epi64(sum, _mm_add_epi64(_mm_unpacklo_epi32(squares, none), _mm_unpackhi_epi32(squares, none)));
  }
  alignas(16) uint64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum);
  return lanes[0] + lanes[1];
}

#endif

}  // namespace

double FineChromaPlain(const Coefficients& blocks, const QuantTables& tables) {
  double kept = 0;
  for (size_t ci = 1; ci < blocks.components.size(); ++ci) {
    const ComponentBlocks& c = blocks.components[ci];
    const QuantTable& table = tables.table[c.table == 0 ? 0 : 1];
    for (size_t b = 0; b < c.blocks(); ++b) {
      const int16_t* block = c.values.get() + b * 64;
      for (int k = 1; k < 64; ++k) {
        if (!Fine(k)) continue;
        // The DCT is 8 times the samples' scale; a value below half a step rounds to nothing.
        const double value = double(block[k]) / 8;
        if (std::abs(value) * 2 >= table.step[kZigZagToNatural[k]]) kept += value * value;
      }
    }
  }
  return kept;
}

double FineChroma(const Coefficients& blocks, const QuantTables& tables) {
#if defined(__SSE2__)
  // Summed in whole squares of the DCT, 64 times the pixels': below 2^53 of them every sum on
  // the way is exact in a double, so the total is the one FineChromaPlain adds up value by value.
  constexpr uint64_t kExact = uint64_t(1) << 53;
  uint64_t squares = 0;
  for (size_t ci = 1; ci < blocks.components.size(); ++ci) {
    const ComponentBlocks& c = blocks.components[ci];
    const QuantTable& table = tables.table[c.table == 0 ? 0 : 1];
    // Half a step of 8 times the samples' scale: 4 steps.
    int16_t fine[64], least[64];
    for (int k = 0; k < 64; ++k) {
      fine[k] = int16_t(k > 0 && Fine(k) ? -1 : 0);
      least[k] = int16_t(4 * table.step[kZigZagToNatural[k]]);
    }
    for (size_t b = 0; b < c.blocks(); ++b) squares += KeptSquares(c.values.get() + b * 64, fine, least);
  }
  if (squares < kExact) return double(squares) / 64;
#endif
  return FineChromaPlain(blocks, tables);
}

ChromaChoosingCoder::ChromaChoosingCoder(const Coefficients& full, const Coefficients& quarter, const JpegJob& job,
                                         int threads)
    : fullJob_(Sampled(job, JpegSampling::k444)),
      quarterJob_(Sampled(job, JpegSampling::k420)),
      full_(full, fullJob_, threads),
      quarterAsFull_(quarter, quarterJob_, threads),
      quarter_(quarter, quarterJob_, threads, kQuarterForFullLook) {}

bool ChromaChoosingCoder::FullAt(double asked) const {
  // Chosen at whole qualities: one between two takes the choice of the one below. Searches ask
  // at a thousand fractions of a quality for where the tables change, and each choice takes two
  // trellis passes over a sample of the picture.
  const double quality = std::floor(asked);
  if (const auto known = fullAt_.find(quality); known != fullAt_.end()) return known->second;
  // Both counted afresh on a sample of the rows (or all of a small picture), whatever was
  // written before; the sample is the same every time.
  const double extraBits = 8 * (double(full_.Counted(quality, full_.SampleStep())) -
                                double(quarterAsFull_.Counted(quality, quarterAsFull_.SampleStep())));
  bool full = extraBits <= 0;
  if (!full) {
    const QuantTables tables = full_.Tables(quality);
    const Coefficients& blocks = full_.coefficients();
    const double kept = FineChroma(blocks, tables);
    // A bit's price in squared pixels: the trellis's, in squared steps of the luma's coarse
    // frequencies.
    const SmallestStyle style = StyleFor(blocks, JpegSampling::k444);
    double step = 0;
    for (int k = 1; k <= 9; ++k) step += tables.table[0].step[kZigZagToNatural[k]];
    step /= 9;
    full = kept > kFullChromaPrice * double(style.lambda) * step * step * extraBits;
  }
  fullAt_[quality] = full;
  return full;
}

SizeEstimate ChromaChoosingCoder::Estimate(double quality, uint32_t step) {
  if (FullAt(quality)) return full_.Estimate(quality, step);
  // A sample as large a part of the picture as the one asked for.
  return quarter_.Estimate(quality, step == full_.SampleStep() ? quarter_.SampleStep() : step);
}

bool ChromaChoosingCoder::Write(double quality, JpegBytes& out) {
  if (FullAt(quality)) return full_.Write(quality, out);
  // Never more than the optimized JPEG of the sampling asked for.
  if (!quarter_.WriteOwn(quality, out) || !full_.NoMoreThanOptimized(quality, out)) return false;
  quarter_.Wrote(out.size);
  return true;
}

bool ChromaChoosingCoder::WriteSequential(double quality, JpegBytes& out) {
  return FullAt(quality) ? full_.WriteSequential(quality, out) : quarter_.WriteSequential(quality, out);
}

QuantTables ChromaChoosingCoder::Tables(double quality) const {
  return FullAt(quality) ? full_.Tables(quality) : quarter_.Tables(quality);
}

}  // namespace rastello
