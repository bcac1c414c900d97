// The writers of a JPEG and the table that chooses among them.
#include "engine/jpeg/encode.h"

#include <algorithm>
#include <optional>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/encode_bands.h"
#include "engine/jpeg/plain_coder.h"
#include "engine/jpeg/smallest.h"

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

}  // namespace

JpegWriter WriterFor(const JpegOptions& options, bool bandsPay) {
  const bool sized = options.maxBytes > 0;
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
    if (writer == JpegWriter::RowsInBands)
      if (const std::optional<bool> done = EncodeRowsInBands(job, threads, rows, out)) return *done;
    return EncodeRows(job, rows, out);
  }
  Coefficients coefficients;
  if (!CaptureCoefficients(job, rows, coefficients) || rows.Abandoned()) return false;
  const int workers = searchThreads > 0 ? searchThreads : threads;
  std::optional<PlainCoder> plain;
  std::optional<SmallestCoder> smallest;
  QualityCoder& coder = writer == JpegWriter::Smallest
                            ? static_cast<QualityCoder&>(smallest.emplace(coefficients, job, workers))
                            : plain.emplace(coefficients, job, workers, writer == JpegWriter::FittedProgressive);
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

std::string OverBudgetReason(uint64_t budget, const FitReport& report) {
  std::string reason = "the JPEG cannot be made smaller than " + std::to_string(budget) +
                       " bytes: " + std::to_string(report.smallestBytes) + " bytes at quality " +
                       std::to_string(std::max(report.smallestQuality, 1));
  if (report.smallestModeQuality > 0)
    reason += "; Save As Smallest reaches it at quality " + std::to_string(report.smallestModeQuality);
  return reason;
}

}  // namespace rastello
