// The writers of a JPEG and the table that chooses among them.
#include "engine/jpeg/encode.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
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

// The RGB rows of another source, watched as they pass for a pixel that is not grey. It follows
// the file its source follows, as KeptRows does.
class GreyWatch final : public RowSource {
 public:
  GreyWatch(RowSource& rows, uint32_t width, bool watch) : rows_(rows), width_(width), grey_(watch) {
    Watch(rows.watched());
  }
  size_t rowBytes() const override { return rows_.rowBytes(); }
  RowBlock* TakeFull() override {
    RowBlock* block = rows_.TakeFull();
    for (uint32_t r = 0; block && grey_ && r < block->rows; ++r) {
      const unsigned char* p = block->pixels.data() + size_t(r) * rowBytes();
      for (uint32_t x = 0; x < width_; ++x, p += 3)
        if (p[0] != p[1] || p[1] != p[2]) {
          grey_ = false;
          break;
        }
    }
    return block;
  }
  void PutEmpty(RowBlock* block) override { rows_.PutEmpty(block); }
  void Stop() override { rows_.Stop(); }
  bool stopped() override { return rows_.stopped(); }
  // Whether every pixel taken so far was grey (and the rows were watched).
  bool grey() const { return grey_; }

 private:
  RowSource& rows_;
  uint32_t width_;
  bool grey_;
};

// Whether the job carries a colour profile, which is of the RGB picture and no grey JPEG's.
bool CarriesProfile(const JpegJob& job) {
  return std::any_of(job.segments.begin(), job.segments.end(), [](const JpegSegment& s) {
    return s.marker == 0xE2 && s.data.compare(0, 12, std::string("ICC_PROFILE\0", 12)) == 0;
  });
}

// The forecast of the look: bands of the picture, spread down it, written at whole qualities by
// a coder of their own and scored against the same bands of the rows. Bands of about this many
// rows, one in so many of them, at least two.
constexpr uint32_t kForecastBandRows = 128;
constexpr uint32_t kForecastShare = 8;

class Forecaster {
 public:
  Forecaster(const JpegJob& job, const Coefficients& whole, const std::vector<unsigned char>& original, bool smallest,
             int threads)
      : job_(job) {
    int mostV = 1;
    for (const ComponentBlocks& c : whole.components) mostV = std::max(mostV, c.vSamp);
    const uint32_t bandRows = std::max<uint32_t>(kForecastBandRows, uint32_t(mostV) * 8);
    const uint32_t bands = job.height / bandRows;
    if (bands < 2) return;  // too small to sample: the whole picture is scored anyway
    const uint32_t step = std::max<uint32_t>(2, std::min(kForecastShare, bands / 2));
    std::vector<uint32_t> firstRows;
    uint32_t rows = 0;
    SampleBands(whole, kForecastBandRows, step, coefficients_, rows, firstRows);
    if (firstRows.empty() || rows < kMetricLeastSide) return;
    job_.height = rows;
    job_.segments.clear();
    job_.room = nullptr;
    const size_t rowBytes = size_t(job.width) * size_t(job.components);
    const uint32_t taken = rows / uint32_t(firstRows.size());
    pixels_.resize(rowBytes * rows);
    for (size_t b = 0; b < firstRows.size(); ++b)
      std::memcpy(pixels_.data() + b * taken * rowBytes, original.data() + size_t(firstRows[b]) * rowBytes,
                  taken * rowBytes);
    if (smallest)
      smallest_.emplace(coefficients_, job_, threads);
    else
      plain_.emplace(coefficients_, job_, threads, false);
    reference_.emplace(MetricPicture{pixels_.data(), job_.width, rows, rowBytes, job.components});
    metric_.threads = threads;
  }

  bool usable() const { return reference_.has_value(); }

  std::optional<double> Score(int quality) {
    QualityCoder& coder = smallest_ ? static_cast<QualityCoder&>(*smallest_) : *plain_;
    JpegBytes written;
    if (!coder.Write(quality, written) || !DecodeJpeg(written, job_.width, job_.height, job_.components, decoded_))
      return std::nullopt;
    const MetricPicture distorted{decoded_.data(), job_.width, job_.height,
                                  size_t(job_.width) * size_t(job_.components), job_.components};
    return reference_->Score(distorted, metric_);
  }

 private:
  JpegJob job_;
  Coefficients coefficients_;
  std::vector<unsigned char> pixels_, decoded_;
  std::optional<PlainCoder> plain_;
  std::optional<SmallestCoder> smallest_;
  std::optional<Ssimulacra2Reference> reference_;
  MetricOptions metric_;
};

// Whether a JPEG's frame is progressive (SOF2), from its segments before the first scan.
bool Progressive(const JpegBytes& jpeg) {
  size_t at = 2;
  while (at + 4 <= jpeg.size && jpeg.data[at] == 0xFF) {
    const unsigned char marker = jpeg.data[at + 1];
    if (marker == 0xC2) return true;
    if (marker == 0xDA || marker == 0xC0 || marker == 0xC1) return false;
    at += 2 + ((size_t(jpeg.data[at + 2]) << 8) | jpeg.data[at + 3]);
  }
  return false;
}

// A coder that remembers the quality it wrote last, so that the JPEG just written can be
// written again as one sequential scan for its score.
class Remembering final : public QualityCoder {
 public:
  explicit Remembering(QualityCoder& coder) : coder_(coder) {}
  SizeEstimate Estimate(double quality, uint32_t step) override { return coder_.Estimate(quality, step); }
  bool Write(double quality, JpegBytes& out) override {
    last_ = quality;
    return coder_.Write(quality, out);
  }
  uint32_t SampleStep() const override { return coder_.SampleStep(); }
  uint64_t FixedBytes() const override { return coder_.FixedBytes(); }
  QuantTables Tables(double quality) const override { return coder_.Tables(quality); }
  bool CostlyWrites() const override { return coder_.CostlyWrites(); }
  // The last write's JPEG as one sequential scan, once.
  bool WriteLastSequential(JpegBytes& out) {
    const double quality = last_;
    last_ = -1;
    return quality > 0 && coder_.WriteSequential(quality, out);
  }

 private:
  QualityCoder& coder_;
  double last_ = -1;
};

// The lowest quality whose look reaches the job's target, then the largest size, which wins.
bool FitLook(const JpegJob& job, QualityCoder& coder, const Coefficients& coefficients, bool smallest,
             const std::vector<unsigned char>& original, int threads, JpegBytes& out, FitReport& report) {
  const JpegOptions& o = job.options;
  const MetricPicture reference{original.data(), job.width, job.height, size_t(job.width) * size_t(job.components),
                                job.components};
  const Ssimulacra2Reference prepared(reference);
  MetricOptions metric;
  metric.threads = threads;
  // Each trial decoded a band at a time as it is scored: never a second picture whole beside the
  // rows it is scored against, nor all of a progressive trial's blocks (its sequential twin
  // decodes to the same pixels).
  Remembering remembering(coder);
  JpegBytes sequential;
  const LookScore score = [&](const JpegBytes& jpeg) -> std::optional<double> {
    const bool twin = Progressive(jpeg) && remembering.WriteLastSequential(sequential);
    DecodedRows decoded(twin ? sequential : jpeg, job.width, job.height, job.components);
    if (!decoded.ok()) return std::nullopt;
    const MetricRows distorted{job.width, job.height, job.components, [&](uint32_t first, uint32_t count, uint8_t* to) {
                                 return decoded.Read(first, count, to);
                               }};
    const std::optional<double> scored = prepared.Score(distorted, metric);
    if (decoded.failed()) return std::nullopt;
    // A picture too small to score has no look to lose: any quality reaches it.
    return scored.value_or(100.0);
  };
  Forecaster forecaster(job, coefficients, original, smallest, threads);
  LookForecast forecast;
  if (forecaster.usable()) forecast = [&](int quality) { return forecaster.Score(quality); };
  const bool found = SearchLook(remembering, score, forecast, o.quality, o.target, out, report);
  sequential = JpegBytes{};
  if (!found) return false;
  if (o.maxBytes <= 0 || out.size <= uint64_t(o.maxBytes)) return true;
  // Over the largest size: the highest quality below that fits, its look short of the target.
  FitReport fit;
  const int looked = int(JpegQuality::Nearest(report.quality));
  if (!SearchQuality(coder, looked, uint64_t(o.maxBytes), out, fit)) {
    fit.scores = report.scores;
    fit.forecasts = report.forecasts;
    report = fit;
    return false;
  }
  fit.score = score(out).value_or(0);
  fit.scores = report.scores + 1;
  fit.forecasts = report.forecasts;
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
  const bool colourSmallest = writer == JpegWriter::Smallest && job.components == 3;
  // The smallest mode chooses the sampling when the setting is the default, full chroma.
  const bool samplingOurs = colourSmallest && o.sampling == JpegSampling::k444;
  // A look wanted is scored against the rows the JPEG is made of, and a caller may want them
  // too: kept as they pass. A sampling chosen keeps the chroma samples instead.
  std::vector<unsigned char> ownRows;
  std::vector<unsigned char>& original = job.kept ? *job.kept : ownRows;
  const bool keep = o.target > 0 || job.kept;
  // Room for every row at once: grown a block at a time, the rows would take up to twice their
  // size, and three times while they move.
  if (keep) original.reserve(original.size() + size_t(job.height) * rows.rowBytes());
  KeptRows kept(rows, keep ? &original : nullptr);
  GreyWatch watched(kept, job.width, colourSmallest && !CarriesProfile(job));
  ChromaSamples chroma;
  if (!CaptureCoefficients(job, watched, coefficients, samplingOurs ? &chroma : nullptr) || rows.Abandoned())
    return false;
  const int workers = searchThreads > 0 ? searchThreads : threads;
  // The smallest mode writes a picture of grey pixels as a grey JPEG, and at the default
  // sampling has the same rows at a quarter of the chroma to choose from.
  JpegJob own = job;
  Coefficients quarter;
  if (colourSmallest && watched.grey()) {
    KeepLumaOnly(coefficients);
    own.components = 1;
  } else if (samplingOurs && !QuarterChromaOf(coefficients, chroma, quarter)) {
    return false;
  }
  chroma = ChromaSamples{};
  if (o.target <= 0 && !job.kept) std::vector<unsigned char>().swap(original);
  std::optional<PlainCoder> plain;
  std::optional<SmallestCoder> smallest;
  std::optional<ChromaChoosingCoder> choosing;
  QualityCoder& coder =
      writer != JpegWriter::Smallest ? static_cast<QualityCoder&>(plain.emplace(
                                           coefficients, job, workers, writer == JpegWriter::FittedProgressive))
      : quarter.components.empty()   ? static_cast<QualityCoder&>(smallest.emplace(coefficients, own, workers))
                                     : choosing.emplace(coefficients, quarter, own, workers);
  if (o.target > 0)
    return FitLook(job, coder, coefficients, writer == JpegWriter::Smallest, original, workers, out, report);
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

uint64_t LookSearchBytes(const JpegJob& job) {
  const uint64_t rowBytes = uint64_t(job.width) * uint64_t(job.components);
  const uint64_t pixels = rowBytes * job.height;
  // The forecast's bands: at most half the rows.
  const uint64_t sampled = job.height / 2;
  const uint64_t coefficients = CoefficientBytes(job) * sampled / std::max<uint32_t>(job.height, 1);
  // The metric's rows: some 5 KiB a column.
  constexpr uint64_t kMetricColumnBytes = uint64_t(5) << 10;
  return 2 * pixels + 2 * rowBytes * sampled + coefficients + kMetricColumnBytes * job.width;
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
