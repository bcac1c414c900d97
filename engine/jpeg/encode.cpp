// Encoding to a size, and in the smallest mode, from the coefficients.
#include "engine/jpeg/fitting.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "engine/jpeg/coefficient_writer.h"
#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/quantise.h"
#include "engine/jpeg/scan_coder.h"
#include "engine/jpeg/scan_size.h"
#include "engine/jpeg/smallest.h"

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

// The four plain modes at any quality: estimates from counted symbols; the baseline scans
// coded here, progressive ones by libjpeg.
class PlainCoder final : public QualityCoder {
 public:
  PlainCoder(const Coefficients& coefficients, const JpegJob& job, int threads)
      : coefficients_(coefficients), job_(job), threads_(std::max(threads, 1)), head_(HeadBytes(job)) {}

  SizeEstimate Estimate(double quality, uint32_t step) override {
    const QuantTables tables = TablesForQuality(quality);
    SymbolCounts counts = CountAllSymbols(coefficients_, tables, threads_, step, step / 2);
    ScaleToAllRows(counts, coefficients_.mcusHigh, step);
    WriteChoices choices;
    const BaselineSize size = SizeOfBaseline(job_, int(coefficients_.components.size()), counts, head_, &choices);
    if (step == 1) counted_[quality] = {choices, size.bytes};
    SizeEstimate e;
    const double scanBytes = double(size.scanBits) / 8;
    if (job_.options.mode == JpegMode::Progressive) {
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

  bool Write(double quality, JpegBytes& out) override {
    JpegJob job = job_;
    job.options.quality = std::clamp(int(quality), 1, 100);
    auto counted = counted_.find(quality);
    const QuantTables tables = TablesForQuality(quality);
    if (job.options.mode == JpegMode::Progressive) {
      if (!WriteCoefficients(coefficients_, job, tables, WriteChoices{}, out)) return false;
      // What this write shows of the progressive ratio here is worth a count.
      if (counted == counted_.end()) {
        Estimate(quality, 1);
        counted = counted_.find(quality);
      }
    } else {
      // The tables a count made are libjpeg's, and the scan coded here is its scan.
      WriteChoices choices;
      if (counted != counted_.end())
        choices = counted->second.choices;
      else if (job.options.mode == JpegMode::Optimized)
        SizeOfBaseline(job, int(coefficients_.components.size()), CountAllSymbols(coefficients_, tables, threads_),
                       head_, &choices);
      if (!WriteBaselineJpeg(coefficients_, job, tables, choices, threads_, out)) return false;
    }
    stuffing_ = StuffingOf(out, head_);
    if (counted != counted_.end()) {
      progressiveRatio_ = double(out.size) / double(counted->second.bytes);
      ratioKnown_ = true;
      ratioQuality_ = quality;
    }
    return true;
  }

  bool CostlyWrites() const override { return job_.options.mode == JpegMode::Progressive; }

  uint64_t FixedBytes() const override { return head_; }
  QuantTables Tables(double quality) const override { return TablesForQuality(quality); }

  uint32_t SampleStep() const override { return rastello::SampleStep(coefficients_); }

 private:
  // The progressive JPEG's size against the baseline one, measured on a sample of the rows
  // written at `quality`: the coder that knows it is libjpeg's, and writing it all takes long.
  void LearnProgressiveRatio(double quality) {
    const uint32_t step = SampleStep();
    if (step <= 1) return;  // a small picture: its first write tells
    Coefficients sample;
    JpegJob job = job_;
    SampleRows(coefficients_, step, step / 2, sample, job.height);
    job.segments = {};
    const QuantTables tables = TablesForQuality(quality);
    const BaselineSize baseline = SizeOfBaseline(job, int(sample.components.size()),
                                                 CountAllSymbols(sample, tables, threads_), HeadBytes(job), nullptr);
    JpegBytes written;
    if (!WriteCoefficients(sample, job, tables, WriteChoices{}, written)) return;
    progressiveRatio_ = double(written.size) / double(baseline.bytes);
    ratioKnown_ = true;
  }

  const Coefficients& coefficients_;
  const JpegJob& job_;
  int threads_;
  size_t head_;
  double stuffing_ = kFirstStuffing;
  double progressiveRatio_ = 1;  // a progressive file's size against the baseline one counted
  bool ratioKnown_ = false;      // from a write, or a sample
  double ratioQuality_ = -10;    // the quality written that showed it
  // What counting all the blocks of a quality found: the tables its write takes, and the size of
  // its baseline JPEG.
  struct Counted {
    WriteChoices choices;
    uint64_t bytes;
  };
  std::map<double, Counted> counted_;
};

}  // namespace

bool EncodeFitting(const JpegJob& job, int threads, RowSource& rows, JpegBytes& out, FitReport& report,
                   int searchThreads) {
  report = FitReport{};
  const JpegOptions& o = job.options;
  if (o.maxBytes <= 0 && o.mode != JpegMode::Smallest) {
    report.quality = o.quality;
    return EncodeRows(job, threads, rows, out);
  }
  Coefficients coefficients;
  if (!CaptureCoefficients(job, rows, coefficients) || rows.Abandoned()) return false;
  const int workers = searchThreads > 0 ? searchThreads : threads;
  std::optional<PlainCoder> plain;
  std::optional<SmallestCoder> smallest;
  QualityCoder& coder = o.mode == JpegMode::Smallest
                            ? static_cast<QualityCoder&>(smallest.emplace(coefficients, job, workers))
                            : plain.emplace(coefficients, job, workers);
  if (o.maxBytes <= 0) {
    report.quality = o.quality;
    return coder.Write(o.quality, out);
  }
  return SearchQuality(coder, o.quality, uint64_t(o.maxBytes), out, report);
}

std::string OverBudgetReason(uint64_t budget, const FitReport& report) {
  return "the JPEG cannot be made smaller than " + std::to_string(budget) +
         " bytes: " + std::to_string(report.smallestBytes) + " bytes at quality 1";
}

}  // namespace rastello
