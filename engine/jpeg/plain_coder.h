#pragma once
// The four plain modes at any quality, from the coefficients: sizes estimated from counted
// symbols; the sequential scan coded here, progressive JPEGs by libjpeg's coder.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/job.h"
#include "engine/jpeg/scan_writer.h"
#include "engine/jpeg/size_search.h"
#include "engine/jpeg/symbols.h"

namespace rastello {

class PlainCoder final : public QualityCoder {
 public:
  // `progressive`: the job's scans are libjpeg's progressive script, which libjpeg codes.
  PlainCoder(const Coefficients& coefficients, const JpegJob& job, int threads, bool progressive);
  SizeEstimate Estimate(double quality, uint32_t step) override;
  bool Write(double quality, JpegBytes& out) override;
  bool CostlyWrites() const override { return progressive_; }
  bool WriteSequential(double quality, JpegBytes& out) override;
  uint64_t FixedBytes() const override { return head_; }
  QuantTables Tables(double quality) const override { return TablesForQuality(quality); }
  uint32_t SampleStep() const override { return rastello::SampleStep(coefficients_); }

 private:
  // The progressive JPEG's size against the sequential one, measured on a sample of the rows
  // written at `quality`: the coder that knows it is libjpeg's, and writing it all takes long.
  void LearnProgressiveRatio(double quality);

  const Coefficients& coefficients_;
  const JpegJob& job_;
  int threads_;
  bool progressive_;
  size_t head_;
  std::vector<Scan> sequential_;
  double stuffing_;
  double progressiveRatio_ = 1;  // a progressive file's size against the sequential one counted
  bool ratioKnown_ = false;      // from a write, or a sample
  double ratioQuality_ = -10;    // the quality written that showed it
  // What counting all the blocks of a quality found: the tables its write takes, and the size of
  // its sequential JPEG.
  struct Counted {
    std::vector<ScanTables> tables;
    uint64_t bytes;
  };
  std::map<double, Counted> counted_;
};

}  // namespace rastello
