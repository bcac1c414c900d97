// The walk's orders, counts and the sharing of its work among threads.
#include "engine/jpeg/symbols.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace rastello {

Scan SequentialScan(int components) {
  Scan scan;
  scan.count = components;
  // Only the four slots of the array are filled, though count keeps the number given.
  for (int i = 0; i < components && i < 4; ++i) scan.component[i] = i;
  return scan;
}

bool Sequential(const std::vector<Scan>& script) {
  // Only one scan over places 0 to 63 counts as sequential; ah and al are not looked at.
  return script.size() == 1 && script[0].ss == 0 && script[0].se == 63;
}

ScanBand::ScanBand(const Scan& scan) : ss(scan.ss), se(scan.se) {
  // A DC-only scan leaves places at 0.
  if (scan.se == 0) return;
  // Place 0 is always left out, so places holds AC places only even when ss is 0. For ss 1 and se
  // 5: below is 1, upTo is 63, places is 62, which sets bits 1 to 5.
  const int from = std::max(scan.ss, 1);
  const uint64_t below = (uint64_t(1) << from) - 1;
  // se 63 is taken apart because shifting 1 by 64 bits is undefined.
  const uint64_t upTo = scan.se == 63 ? ~uint64_t(0) : (uint64_t(1) << (scan.se + 1)) - 1;
  places = upTo & ~below;
}

void SymbolCounts::Add(const SymbolCounts& other) {
  for (int t = 0; t < 2; ++t) {
    for (int s = 0; s < 17; ++s) dc[t][s] += other.dc[t][s];
    for (int s = 0; s < 256; ++s) ac[t][s] += other.ac[t][s];
  }
  extraBits += other.extraBits;
}

uint32_t ScanRows(const Coefficients& coefficients, const Scan& scan) {
  return scan.count == 1 ? coefficients.components[size_t(scan.component[0])].high : coefficients.mcusHigh;
}

int DcBefore(const Coefficients& coefficients, const Scan& scan, uint32_t row, int i, const Quantiser& quantiser) {
  const size_t ci = size_t(scan.component[i]);
  const ComponentBlocks& c = coefficients.components[ci];
  // above is the first block row of this scan row: with vSamp 2, row 3 starts at block row 6, so
  // the block coded against is at row 5, column wide - 1.
  const uint32_t above = row * uint32_t(scan.count > 1 ? c.vSamp : 1);
  // Starting each row from the row above, not from a running value, lets rows be walked apart and
  // on several threads.
  if (above == 0) return 0;
  return quantiser.Dc(ci, c.Block(above - 1, c.wide - 1));
}

void ForEachScanGroup(const Coefficients& coefficients, const std::vector<Scan>& script, int threads,
                      const std::function<void(const std::vector<size_t>& group)>& work) {
  // Each scan that starts at place 0 forms a group alone; each component's AC scans, found by
  // their first component, form one group.
  std::vector<std::vector<size_t>> groups;
  for (size_t s = 0; s < script.size(); ++s)
    if (script[s].ss == 0) groups.push_back({s});
  for (size_t ci = 0; ci < coefficients.components.size(); ++ci) {
    std::vector<size_t> ac;
    for (size_t s = 0; s < script.size(); ++s)
      if (script[s].ss != 0 && size_t(script[s].component[0]) == ci) ac.push_back(s);
    if (!ac.empty()) groups.push_back(ac);
  }
  // The groups taken in turn by each thread.
  const size_t parts = std::min(groups.size(), size_t(std::max(threads, 1)));
  std::vector<std::thread> helpers;
  // Thread p takes groups p, p + parts, and so on, and the calling thread takes group 0 onward.
  // With 5 groups on 2 threads that gives 0, 2, 4 and 1, 3, so work must allow calls on different
  // groups at once.
  for (size_t p = 1; p < parts; ++p)
    helpers.emplace_back([&, p] {
      for (size_t g = p; g < groups.size(); g += parts) work(groups[g]);
    });
  // With no groups, parts is 0 and the step of 1 keeps the loop from standing still.
  for (size_t g = 0; g < groups.size(); g += std::max<size_t>(parts, 1)) work(groups[g]);
  for (std::thread& t : helpers) t.join();
}

SymbolCounts CountSequential(const Quantiser& quantiser, int threads, uint32_t step, uint32_t offset) {
  const Coefficients& coefficients = quantiser.coefficients();
  const Scan scan = SequentialScan(int(coefficients.components.size()));
  const Scan* scans[] = {&scan};
  const uint32_t rows = coefficients.mcusHigh;
  step = std::max<uint32_t>(step, 1);
  // Below a few thousand blocks a thread costs more than it saves.
  const size_t blocks = coefficients.blocks() / step;
  // 20000 blocks on 8 threads gives 4 parts, and under 8192 blocks gives 1.
  const uint32_t parts = uint32_t(std::clamp<size_t>(blocks / 4096, 1, size_t(std::max(threads, 1))));
  std::vector<SymbolCounts> counts(parts);
  auto count = [&](uint32_t p) {
    SymbolCounter counter{counts[p]};
    // Parts share the rows of the sample by turns. With step 8, offset 4 and 2 parts, part 0 takes
    // rows 4, 20, 36, and part 1 takes rows 12, 28. Each part writes only its own counts.
    WalkScans(quantiser, scans, 1, &counter, offset + p * step, rows, step * parts);
  };
  std::vector<std::thread> helpers;
  for (uint32_t p = 1; p < parts; ++p) helpers.emplace_back(count, p);
  count(0);
  for (std::thread& t : helpers) t.join();
  // The parts are merged only after every helper has joined.
  for (uint32_t p = 1; p < parts; ++p) counts[0].Add(counts[p]);
  return counts[0];
}

std::vector<SymbolCounts> CountScans(const Quantiser& quantiser, const std::vector<Scan>& script, int threads) {
  std::vector<SymbolCounts> counts(script.size());
  if (Sequential(script)) {
    counts[0] = CountSequential(quantiser, threads);
    return counts;
  }
  std::vector<SymbolCounter> counters;
  counters.reserve(script.size());
  // Each counter refers to its scan's element of counts, which is not resized afterwards.
  for (SymbolCounts& c : counts) counters.push_back(SymbolCounter{c});
  ForEachScanGroup(quantiser.coefficients(), script, threads, [&](const std::vector<size_t>& group) {
    std::vector<const Scan*> scans;
    std::vector<SymbolCounter> sinks;
    for (size_t s : group) {
      scans.push_back(&script[s]);
      // The sink copies still write to the same counts, and each scan sits in one group only, so
      // no two threads write one count.
      sinks.push_back(counters[s]);
    }
    // Every scan of a group has the same first component, so the first scan gives the rows for all
    // of them.
    WalkScans(quantiser, scans.data(), scans.size(), sinks.data(), 0, ScanRows(quantiser.coefficients(), *scans[0]), 1);
  });
  return counts;
}

uint32_t SampleStep(const Coefficients& coefficients) {
  constexpr uint32_t kStep = 8, kLeastRows = 16;
  // Step 8 needs at least 128 MCU rows, so that at least 16 rows are sampled.
  return coefficients.mcusHigh >= kStep * kLeastRows ? kStep : 1;
}

void ScaleToAllRows(SymbolCounts& counts, uint32_t rows, uint32_t step) {
  if (step <= 1) return;
  // sampled counts rows step/2, step/2 + step, and so on below rows. For 130 rows at step 8: (130
  // - 4 + 7) / 8 = 16, rows 4 to 124, and by = 130 / 16 = 8.125.
  const uint32_t sampled = (rows - step / 2 + step - 1) / step;
  const double by = double(rows) / double(std::max<uint32_t>(sampled, 1));
  auto scale = [by](uint64_t& n) { n = uint64_t(std::llround(double(n) * by)); };
  for (int t = 0; t < 2; ++t) {
    for (uint64_t& n : counts.dc[t]) scale(n);
    for (uint64_t& n : counts.ac[t]) scale(n);
  }
  scale(counts.extraBits);
}

}  // namespace rastello
