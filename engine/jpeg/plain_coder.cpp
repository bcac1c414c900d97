// The plain modes at any quality.
#include "engine/jpeg/plain_coder.h"

#include <algorithm>
#include <cmath>

#include "engine/jpeg/coefficient_writer.h"
#include "engine/jpeg/quantiser.h"

namespace rastello {

namespace {

// Share of a scan's bytes that are 0xFF, each followed by a stuffed zero, until a write says.
constexpr double kFirstStuffing = 0.004;
// How far a progressive JPEG's size may stray from the ratio to its baseline count that a write
// within one quality of it showed.
constexpr double kNearbyRatioDoubt = 0.005;
// And by this many bytes besides: on a small picture a few bytes are a large share, and a
// write costs little.
constexpr double kNearbyByteDoubt = 64;

// The share of `jpeg`'s bytes after its first `from` that are 0xFF followed by a stuffed zero.
double StuffingOf(const JpegBytes& jpeg, size_t from) {
  if (jpeg.size <= from + 2) return kFirstStuffing;
  size_t stuffed = 0;
  for (size_t at = from; at + 1 < jpeg.size; ++at) stuffed += jpeg.data[at] == 0xFF && jpeg.data[at + 1] == 0;
  return double(stuffed) / double(jpeg.size - from);
}

}  // namespace

PlainCoder::PlainCoder(const Coefficients& coefficients, const JpegJob& job, int threads, bool progressive)
    : coefficients_(coefficients),
      job_(job),
      threads_(std::max(threads, 1)),
      progressive_(progressive),
      head_(HeadBytes(job)),
      sequential_{SequentialScan(int(coefficients.components.size()))},
      stuffing_(kFirstStuffing) {}

SizeEstimate PlainCoder::Estimate(double quality, uint32_t step) {
  SymbolCounts counts = CountSequential(Quantiser(coefficients_, TablesForQuality(quality)), threads_, step, step / 2);
  ScaleToAllRows(counts, coefficients_.mcusHigh, step);
  std::vector<ScanTables> tables;
  const ScriptSize size =
      SizeOfScript(job_, int(coefficients_.components.size()), sequential_, {counts}, head_, &tables);
  if (step == 1) counted_[quality] = {tables, size.bytes};
  SizeEstimate e;
  const double scanBytes = double(size.scanBits) / 8;
  if (progressive_) {
    if (!ratioKnown_ && step == 1) LearnProgressiveRatio(quality);
    e.bytes = uint64_t(double(size.bytes) * progressiveRatio_);
    // Next to a quality written, the ratio is the same within a little.
    if (step == 1 && std::abs(quality - ratioQuality_) <= 1)
      e.least = uint64_t(std::max(1.0, double(e.bytes) * (1 - kNearbyRatioDoubt) - kNearbyByteDoubt));
  } else {
    e.bytes = size.bytes + uint64_t(std::ceil(scanBytes * stuffing_));
    if (step == 1) e.least = size.bytes;  // all but the stuffed zeros, exactly
  }
  return e;
}

bool PlainCoder::Write(double quality, JpegBytes& out) {
  JpegJob job = job_;
  job.options.quality = JpegQuality::Nearest(quality);
  auto counted = counted_.find(quality);
  const Quantiser quantiser(coefficients_, TablesForQuality(quality));
  if (progressive_) {
    if (!WriteCoefficients(job, quantiser, {}, out)) return false;
    // What this write shows of the progressive ratio here is worth a count.
    if (counted == counted_.end()) {
      Estimate(quality, 1);
      counted = counted_.find(quality);
    }
  } else {
    // The tables a count made are libjpeg's, and the scan coded here is its scan.
    std::vector<ScanTables> tables;
    if (counted != counted_.end())
      tables = counted->second.tables;
    else if (CountedTables(job.options))
      SizeOfScript(job, int(coefficients_.components.size()), sequential_, {CountSequential(quantiser, threads_)},
                   head_, &tables);
    else
      tables = {StandardScanTables()};
    if (!WriteScript(job, quantiser, sequential_, tables, threads_, out)) return false;
  }
  stuffing_ = StuffingOf(out, head_);
  if (counted != counted_.end()) {
    progressiveRatio_ = double(out.size) / double(counted->second.bytes);
    ratioKnown_ = true;
    ratioQuality_ = quality;
  }
  return true;
}

bool PlainCoder::WriteSequential(double quality, JpegBytes& out) {
  if (!progressive_) return false;
  JpegJob job = job_;
  job.options.quality = JpegQuality::Nearest(quality);
  // The standard tables code every value: the file is only ever decoded.
  const Quantiser quantiser(coefficients_, TablesForQuality(quality));
  return WriteScript(job, quantiser, sequential_, {StandardScanTables()}, threads_, out);
}

void PlainCoder::LearnProgressiveRatio(double quality) {
  const uint32_t step = SampleStep();
  if (step <= 1) return;  // a small picture: its first write tells
  Coefficients sample;
  JpegJob job = job_;
  SampleRows(coefficients_, step, step / 2, sample, job.height);
  job.segments = {};
  const Quantiser quantiser(sample, TablesForQuality(quality));
  const ScriptSize sequential = SizeOfScript(job, int(sample.components.size()), sequential_,
                                             {CountSequential(quantiser, threads_)}, HeadBytes(job));
  JpegBytes written;
  if (!WriteCoefficients(job, quantiser, {}, written)) return;
  progressiveRatio_ = double(written.size) / double(sequential.bytes);
  ratioKnown_ = true;
}

}  // namespace rastello
