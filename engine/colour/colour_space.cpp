/*
 * Names CICP code points and colour statements the way notes and reports print them, and tells
 * which CICP codes the converter handles. PrimariesName and TransferName return a name, or null
 * for codes they do not know; KnownCicp, CicpText and ColourSpaceName are built on them.
 */
#include "engine/colour/colour_space.h"

#include <cstdio>

#include "engine/colour/transform.h"

namespace rastello {

namespace {

const char* PrimariesName(uint8_t code) {
  switch (code) {
    case cicp::kBt709:
      return "BT.709";
    case cicp::kBt2020:
      return "BT.2020";
    case cicp::kDisplayP3:
      return "Display P3";
    default:
      return nullptr;
  }
}

// The BT.601 transfer and both BT.2020 transfers share BT.709's curve, so they print as BT.709.
const char* TransferName(uint8_t code) {
  switch (code) {
    case cicp::kTransferBt709:
    case cicp::kTransferBt601:
    case cicp::kTransferBt2020Ten:
    case cicp::kTransferBt2020Twelve:
      return "BT.709";
    case cicp::kTransferLinear:
      return "linear";
    case cicp::kTransferSrgb:
      return "sRGB";
    case cicp::kTransferPq:
      return "PQ";
    case cicp::kTransferHlg:
      return "HLG";
    default:
      return nullptr;
  }
}

// Prints with a fixed number of decimals: 0.45455 at five decimals gives "0.45455", and 1 gives
// "1.00000".
std::string Fixed(double v, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

}  // namespace

// Needs known primaries, a known transfer, matrix 0 and full range 1; ToSrgb refuses anything
// else.
bool KnownCicp(const CicpCodes& codes) {
  return PrimariesName(codes.primaries) && TransferName(codes.transfer) && codes.matrix == 0 && codes.fullRange == 1;
}

// Unknown codes print as numbers: primaries 5 with transfer 16 gives "primaries 5, PQ". Matrix and
// range are added only when they differ from 0 and 1.
std::string CicpText(const CicpCodes& codes) {
  const char* primaries = PrimariesName(codes.primaries);
  const char* transfer = TransferName(codes.transfer);
  std::string text = primaries ? primaries : "primaries " + std::to_string(codes.primaries);
  text += ", ";
  text += transfer ? transfer : "transfer " + std::to_string(codes.transfer);
  if (codes.matrix != 0) text += ", matrix " + std::to_string(codes.matrix);
  if (codes.fullRange != 1)
    text += codes.fullRange == 0 ? ", narrow range" : ", range " + std::to_string(codes.fullRange);
  return text;
}

bool HighDynamicRange(const ColourSpace& space) {
  return space.statement == ColourStatement::Cicp &&
         (space.cicp.transfer == cicp::kTransferPq || space.cicp.transfer == cicp::kTransferHlg);
}

std::string ColourSpaceName(const ColourSpace& space) {
  switch (space.statement) {
    case ColourStatement::None:
      return "untagged";
    case ColourStatement::Srgb:
      return "sRGB chunk";
    case ColourStatement::Cicp:
      return "cICP " + CicpText(space.cicp);
    case ColourStatement::Profile: {
      const std::string description = ProfileDescription(space.profile);
      // A profile that cannot be read, or that has no description, yields the bare name.
      return description.empty() ? "ICC profile" : "ICC profile '" + description + "'";
    }
    case ColourStatement::Chromaticities:
      return "gAMA " + Fixed(space.gamma, 5) + " with cHRM";
    case ColourStatement::Gamma:
      return "gAMA " + Fixed(space.gamma, 5);
  }
  // Reached only for a statement value outside the enum.
  return {};
}

}  // namespace rastello
