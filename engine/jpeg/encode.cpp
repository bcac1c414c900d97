// The writers of a JPEG and the table that chooses among them.
#include "engine/jpeg/encode.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <vector>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/encode_bands.h"
#include "engine/jpeg/look_search.h"
#include "engine/jpeg/plain_coder.h"
#include "engine/jpeg/smallest.h"
#include "engine/metric/ssimulacra2.h"

namespace rastello {

namespace {

struct WriterRow {
  JpegMode mode;
  bool sized;  // a largest size wanted
  bool bands;  // bands pay
  JpegWriter writer;
};
// Bands join only scans of fixed tables (the standard and simple modes'); optimized tables are
// made from the whole picture. A size is met from the coefficients, where any quality is a
// quantisation away.
constexpr WriterRow kWriters[] = {
    {JpegMode::Standard, false, false, JpegWriter::Rows},
    {JpegMode::Standard, false, true, JpegWriter::RowsInBands},
    {JpegMode::Standard, true, false, JpegWriter::FittedSequential},
    {JpegMode::Standard, true, true, JpegWriter::FittedSequential},
    {JpegMode::Simple, false, false, JpegWriter::Rows},
    {JpegMode::Simple, false, true, JpegWriter::RowsInBands},
    {JpegMode::Simple, true, false, JpegWriter::FittedSequential},
    {JpegMode::Simple, true, true, JpegWriter::FittedSequential},
    {JpegMode::Optimized, false, false, JpegWriter::Rows},
    {JpegMode::Optimized, false, true, JpegWriter::Rows},
    {JpegMode::Optimized, true, false, JpegWriter::FittedSequential},
    {JpegMode::Optimized, true, true, JpegWriter::FittedSequential},
    {JpegMode::Progressive, false, false, JpegWriter::Rows},
    {JpegMode::Progressive, false, true, JpegWriter::Rows},
    {JpegMode::Progressive, true, false, JpegWriter::FittedProgressive},
    {JpegMode::Progressive, true, true, JpegWriter::FittedProgressive},
    {JpegMode::Smallest, false, false, JpegWriter::Smallest},
    {JpegMode::Smallest, false, true, JpegWriter::Smallest},
    {JpegMode::Smallest, true, false, JpegWriter::Smallest},
    {JpegMode::Smallest, true, true, JpegWriter::Smallest},
};

// The rows of another source, each block copied into `kept` as it passes (when there is one).
class KeptRows final : public RowSource {
 public:
  // It follows the file its source follows, so that a stop and the rows done reach it.
  KeptRows(RowSource& rows, std::vector<unsigned char>* kept) : rows_(rows), kept_(kept) { Watch(rows.watched()); }
  size_t rowBytes() const override { return rows_.rowBytes(); }
  RowBlock* TakeFull() override {
    RowBlock* block = rows_.TakeFull();
    if (block && kept_)
      kept_->insert(kept_->end(), block->pixels.begin(),
                    block->pixels.begin() + std::ptrdiff_t(size_t(block->rows) * rowBytes()));
    return block;
  }
  void PutEmpty(RowBlock* block) override { rows_.PutEmpty(block); }
  void Stop() override { rows_.Stop(); }
  bool stopped() override { return rows_.stopped(); }

 private:
  RowSource& rows_;
  std::vector<unsigned char>* kept_;
};

// The lowest quality whose look reaches the job's target, then the largest size, which wins.
bool FitLook(const JpegJob& job, QualityCoder& coder, const std::vector<unsigned char>& original, int threads,
             JpegBytes& out, FitReport& report) {
  const JpegOptions& o = job.options;
  const MetricPicture reference{original.data(), job.width, job.height, size_t(job.width) * size_t(job.components),
                                job.components};
  const Ssimulacra2Reference prepared(reference);
  MetricOptions metric;
  metric.threads = threads;
  std::vector<unsigned char> decoded;
  const LookScore score = [&](const JpegBytes& jpeg) -> std::optional<double> {
    if (!DecodeJpeg(jpeg, job.width, job.height, job.components, decoded)) return std::nullopt;
    const MetricPicture distorted{decoded.data(), job.width, job.height, size_t(job.width) * size_t(job.components),
                                  job.components};
    // A picture too small to score has no look to lose: any quality reaches it.
    return prepared.Score(distorted, metric).value_or(100.0);
  };
  if (!SearchLook(coder, score, o.quality, o.target, out, report)) return false;
  if (o.maxBytes <= 0 || out.size <= uint64_t(o.maxBytes)) return true;
  // Over the largest size: the highest quality below that fits, its look short of the target.
  FitReport fit;
  const int looked = int(JpegQuality::Nearest(report.quality));
  if (!SearchQuality(coder, looked, uint64_t(o.maxBytes), out, fit)) {
    fit.scores = report.scores;
    report = fit;
    return false;
  }
  fit.score = score(out).value_or(0);
  fit.scores = report.scores + 1;
  fit.trials += report.trials;
  fit.targetMissed = true;
  report = fit;
  return true;
}

}  // namespace

JpegWriter WriterFor(const JpegOptions& options, bool bandsPay) {
  const bool sized = options.maxBytes > 0 || options.target > 0;
  for (const WriterRow& row : kWriters)
    if (row.mode == options.mode && row.sized == sized && row.bands == bandsPay) return row.writer;
  return JpegWriter::Rows;
}

bool FromRows(JpegWriter writer) { return writer == JpegWriter::Rows || writer == JpegWriter::RowsInBands; }

bool EncodeJpeg(const JpegJob& job, int threads, RowSource& rows, JpegBytes& out, FitReport& report,
                int searchThreads) {
  report = FitReport{};
  const JpegOptions& o = job.options;
  const JpegWriter writer = WriterFor(o, BandsPay(job, threads));
  if (FromRows(writer)) {
    report.quality = o.quality;
    std::optional<KeptRows> kept;
    RowSource& source = job.kept ? kept.emplace(rows, job.kept) : rows;
    if (writer == JpegWriter::RowsInBands)
      if (const std::optional<bool> done = EncodeRowsInBands(job, threads, source, out)) return *done;
    return EncodeRows(job, source, out);
  }
  Coefficients coefficients;
  // A look wanted is scored against the rows the JPEG is made of: kept as they pass.
  std::vector<unsigned char> own;
  std::vector<unsigned char>& original = job.kept ? *job.kept : own;
  KeptRows kept(rows, o.target > 0 || job.kept ? &original : nullptr);
  if (!CaptureCoefficients(job, kept, coefficients) || rows.Abandoned()) return false;
  const int workers = searchThreads > 0 ? searchThreads : threads;
  std::optional<PlainCoder> plain;
  std::optional<SmallestCoder> smallest;
  QualityCoder& coder = writer == JpegWriter::Smallest
                            ? static_cast<QualityCoder&>(smallest.emplace(coefficients, job, workers))
                            : plain.emplace(coefficients, job, workers, writer == JpegWriter::FittedProgressive);
  if (o.target > 0) return FitLook(job, coder, original, workers, out, report);
  if (o.maxBytes <= 0) {
    report.quality = o.quality;
    return coder.Write(o.quality, out);
  }
  if (SearchQuality(coder, o.quality, uint64_t(o.maxBytes), out, report)) return true;
  if (report.overBudget && writer != JpegWriter::Smallest) {
    // Said with the failure: whether the smallest mode would meet the budget, from the same blocks.
    JpegJob smallestJob = job;
    smallestJob.options.mode = JpegMode::Smallest;
    SmallestCoder other(coefficients, smallestJob, workers);
    JpegBytes fitted;
    FitReport fit;
    if (SearchQuality(other, o.quality, uint64_t(o.maxBytes), fitted, fit))
      report.smallestModeQuality = int(JpegQuality::Nearest(fit.quality));
  }
  return false;
}

std::string TargetMissedNote(const FitReport& report) {
  char score[32];
  std::snprintf(score, sizeof score, "%.1f", report.score);
  return std::string("the target look was not reached: SSIMULACRA 2 ") + score + " at quality " +
         std::to_string(int(JpegQuality::Nearest(report.quality)));
}

std::string OverBudgetReason(uint64_t budget, const FitReport& report) {
  std::string reason = "the JPEG cannot be made smaller than " + std::to_string(budget) +
                       " bytes: " + std::to_string(report.smallestBytes) + " bytes at quality " +
                       std::to_string(std::max(report.smallestQuality, 1));
  if (report.smallestModeQuality > 0)
    reason += "; Save As Smallest reaches it at quality " + std::to_string(report.smallestModeQuality);
  return reason;
}

}  // namespace rastello
