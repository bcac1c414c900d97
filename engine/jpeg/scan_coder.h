#pragma once
// Coding the one scan of a baseline JPEG from the coefficients, bit for bit as libjpeg codes
// it, on several threads: the MCU rows are cut into bands, each coded alone from the DC values
// the band before ends with, and the bands joined into one scan.
#include <cstdint>
#include <vector>

#include "engine/jpeg/coefficient_writer.h"
#include "engine/jpeg/coefficients.h"
#include "engine/jpeg/quantise.h"

namespace rastello {

// The scan of every component of `coefficients` quantised by `tables` (and lowered where the
// choices say) and coded with the Huffman tables `dc` and `ac` (by slot: 0 luma, 1 chroma), as
// it stands in the JPEG: zero bytes stuffed after 0xFF bytes and the last byte filled with one
// bits. Up to `threads` threads share the work. False for tables no decoder could read.
bool CodeBaselineScan(const Coefficients& coefficients, const QuantTables& tables, const HuffmanTable dc[2],
                      const HuffmanTable ac[2], int threads, JpegBytes& scan, const Lowering* lowering = nullptr);

// The JPEG of `job` in a baseline mode (standard, simple or optimized), its scan coded here
// with the Huffman tables of `choices` (from SizeOfBaseline; the standard ones when it has
// none) and its markers by libjpeg: the bytes WriteCoefficients writes, sooner.
bool WriteBaselineJpeg(const Coefficients& coefficients, const JpegJob& job, const QuantTables& tables,
                       const WriteChoices& choices, int threads, JpegBytes& out);

}  // namespace rastello
