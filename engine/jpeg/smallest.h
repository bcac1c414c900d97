#pragma once
// The smallest mode: each block's values chosen for the fewest bits at the look of the quality
// (trellis.h), optimized Huffman tables, and the layout of scans, baseline or progressive,
// that comes out smallest.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/huffman.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/quantiser.h"
#include "engine/jpeg/size_search.h"
#include "engine/jpeg/symbols.h"

namespace rastello {

// The layouts tried for a picture of `components` components (1 or 3): the sequential scan
// first, then progressive scripts of first scans.
std::vector<std::vector<Scan>> ScanLayouts(int components);

// How the smallest mode quantises one picture: the shape of its tables and the price of a bit,
// for photos or for drawn pictures (screenshots, flat graphics), or a mix between them.
struct SmallestStyle {
  double drawn = 0;                    // 0 a photo, 1 a drawing
  double fullChroma = 0;               // 0 chroma sampled down to a quarter (or none), 1 at full resolution
  double flatten = 1;                  // the example tables' steps taken to this power about their middle
  double dc = 1;                       // the DC step against that
  double chroma = 1;                   // the chroma table against the luma's
  float lambda = 0, chromaLambda = 0;  // the price of a bit, in squared steps
  double look = 1;                     // the scaling against the look of the sampling written (finer below 1)
  double base[2][64];                  // the tables before scaling, natural order
};
SmallestStyle StyleFor(const Coefficients& coefficients, JpegSampling sampling);
// The scaling (libjpeg's percentage) of `style`'s tables at `quality`: for photos below the
// other modes', so that a quality looks about as it does in them.
double SmallestScaling(const SmallestStyle& style, double quality);
QuantTables SmallestTables(const SmallestStyle& style, double quality);

class SmallestCoder final : public QualityCoder {
 public:
  // `look`: the tables' scaling against those of the look of the job's sampling (SmallestStyle).
  SmallestCoder(const Coefficients& coefficients, const JpegJob& job, int threads, double look = 1);
  SizeEstimate Estimate(double quality, uint32_t step) override;
  bool Write(double quality, JpegBytes& out) override;
  uint32_t SampleStep() const override;
  uint64_t FixedBytes() const override { return head_; }
  QuantTables Tables(double quality) const override { return SmallestTables(style_, quality); }
  bool WriteSequential(double quality, JpegBytes& out) override;
  // The size of the whole file from the symbols counted on every `step`th row of MCUs, not
  // scaled by what the last write measured: the same whatever was written before.
  uint64_t Counted(double quality, uint32_t step);
  const Coefficients& coefficients() const { return coefficients_; }
  // The parts of Write: the JPEG of the trellis's choices and the smallest layout alone; then,
  // where `out` (of any coder of the same rows) is larger than the optimized JPEG of this
  // coder's job at `quality`, that JPEG instead (false when writing it fails); and the size
  // written, by which estimates are scaled from then on.
  bool WriteOwn(double quality, JpegBytes& out);
  bool NoMoreThanOptimized(double quality, JpegBytes& out);
  void Wrote(uint64_t bytes);

 private:
  // The choices of values at `quality` for the MCU rows offset, offset + step, ...
  void Choose(double quality, uint32_t step, uint32_t offset);
  // The layout whose JPEG is smallest with the current choices, counted; the sequential one,
  // first, is `sequentialBytes`. The counts of its scans go to `symbols`.
  size_t SmallestLayout(uint64_t sequentialBytes, std::vector<SymbolCounts>& symbols);

  const Coefficients& coefficients_;
  const JpegJob& job_;
  int threads_;
  size_t head_;
  SmallestStyle style_;
  TrellisChoices choices_;
  HuffmanCodes priced_[2];                       // the codes whose lengths the trellis prices bits at
  std::unique_ptr<TrellisQuantiser> quantiser_;  // of the quality chosen last, its choices kept
  SymbolCounts chosen_;                          // the sequential scan's symbols of the rows chosen
  double chosenQuality_ = -1;
  uint32_t chosenStep_ = 0, chosenOffset_ = 0;
  std::vector<std::vector<Scan>> layouts_;
  // The file written against the baseline size counted for it, which estimates scale by.
  double ratio_ = 1;
  uint64_t lastCounted_ = 0;  // the sequential size counted for the last write
};

}  // namespace rastello

namespace rastello {

// What only full chroma keeps of `blocks` (colour at 4:4:4) at `tables`: the squares, in
// pixels, of the chroma values of the upper half of the frequencies across or down that are at
// least half a step. FineChromaPlain adds them up one by one; FineChroma gives the same double.
double FineChroma(const Coefficients& blocks, const QuantTables& tables);
double FineChromaPlain(const Coefficients& blocks, const QuantTables& tables);

// The smallest mode at the default chroma setting: at each whole quality, chroma at full resolution
// (`full`, the blocks of `job` at 4:4:4) where it pays for its bits, else sampled down to a
// quarter (`quarter`, the same rows at 4:2:0) with tables fine enough for the look of full
// chroma at that quality. What only full chroma keeps is the upper half of its frequencies
// (about what sampling down by two leaves out) where its step leaves them something, in
// squared pixels; that is set against the bits full chroma costs more than a quarter at the
// same tables, counted on a sample of the rows, each priced at many times what the trellis
// pays for a bit of luma.
class ChromaChoosingCoder final : public QualityCoder {
 public:
  ChromaChoosingCoder(const Coefficients& full, const Coefficients& quarter, const JpegJob& job, int threads);
  SizeEstimate Estimate(double quality, uint32_t step) override;
  bool Write(double quality, JpegBytes& out) override;
  uint32_t SampleStep() const override { return full_.SampleStep(); }
  uint64_t FixedBytes() const override { return full_.FixedBytes(); }
  QuantTables Tables(double quality) const override;
  bool WriteSequential(double quality, JpegBytes& out) override;
  // Whether chroma is written at full resolution at `quality`: the same answer every time, and
  // between two whole qualities that of the one below.
  bool FullAt(double quality) const;
  // How many times the choice was counted: once a whole quality asked about.
  size_t ChoicesCounted() const { return fullAt_.size(); }

 private:
  JpegJob fullJob_, quarterJob_;
  // Asked for sizes by the const Tables() and FullAt() too: what they count is kept, and
  // answers once.
  // The quarter at the same tables as full chroma, which the choice counts; the one written.
  mutable SmallestCoder full_, quarterAsFull_, quarter_;
  mutable std::map<double, bool> fullAt_;
};

}  // namespace rastello
