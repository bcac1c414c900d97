#pragma once
// The order in which a baseline scan of every component takes the blocks: MCU by MCU, each
// component's blocks of the MCU row by row, with padding blocks where an MCU runs past a
// component's last row or column (they repeat the DC value before them and hold nothing else).
#include <cstdint>

#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/quantise.h"

namespace rastello {

// Calls `block(component, values)` for each block of MCU rows first, first + step, ... below
// `end`, `values` null for a padding block. With one component there is no padding: the MCU
// is one block and the rows are block rows.
template <class Visit>
void VisitMcuRows(const Coefficients& coefficients, uint32_t first, uint32_t end, uint32_t step, Visit&& block) {
  const auto& components = coefficients.components;
  if (components.size() == 1) {
    const ComponentBlocks& c = components[0];
    for (uint32_t row = first; row < end; row += step)
      for (uint32_t b = 0; b < c.wide; ++b) block(0, c.Block(row, b));
    return;
  }
  for (uint32_t row = first; row < end; row += step)
    for (uint32_t mcu = 0; mcu < coefficients.mcusWide; ++mcu)
      for (int ci = 0; ci < int(components.size()); ++ci) {
        const ComponentBlocks& c = components[size_t(ci)];
        for (int y = 0; y < c.vSamp; ++y) {
          const uint32_t blockRow = row * uint32_t(c.vSamp) + uint32_t(y);
          for (int x = 0; x < c.hSamp; ++x) {
            const uint32_t blockCol = mcu * uint32_t(c.hSamp) + uint32_t(x);
            block(ci, blockRow < c.high && blockCol < c.wide ? c.Block(blockRow, blockCol) : nullptr);
          }
        }
      }
}

// The DC value component `ci`'s first block of MCU row `row` is coded against: that of the
// last real block of the row above (padding only repeats it), quantised by `divisors`; 0 at
// the top.
inline int DcBefore(const Coefficients& coefficients, uint32_t row, int ci, const Divisors& divisors) {
  const ComponentBlocks& c = coefficients.components[size_t(ci)];
  const uint32_t above = row * uint32_t(coefficients.components.size() > 1 ? c.vSamp : 1);
  if (above == 0) return 0;
  return QuantiseValue(c.Block(above - 1, c.wide - 1)[0], divisors, 0);
}

}  // namespace rastello
