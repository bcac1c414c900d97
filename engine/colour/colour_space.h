#pragma once
// What a picture states about its colours, from the strongest statement down: coded primaries
// and transfer (cICP), an ICC profile, the sRGB mark, a gamma with primaries (gAMA and cHRM), a
// gamma alone; how each is named in notes and reports.
#include <array>
#include <cstdint>
#include <string>

namespace rastello {

enum class ColourStatement : uint8_t { None, Cicp, Profile, Srgb, Chromaticities, Gamma };

// Code points of ITU-T H.273, as cICP carries them.
struct CicpCodes {
  uint8_t primaries = 0, transfer = 0, matrix = 0, fullRange = 1;
};
namespace cicp {
inline constexpr uint8_t kBt709 = 1, kBt2020 = 9, kDisplayP3 = 12;                     // primaries
inline constexpr uint8_t kTransferBt709 = 1, kTransferBt601 = 6, kTransferLinear = 8,  // transfers
    kTransferSrgb = 13, kTransferBt2020Ten = 14, kTransferBt2020Twelve = 15, kTransferPq = 16, kTransferHlg = 18;
}  // namespace cicp

// White, red, green and blue as chromaticities x, y.
struct Chromaticities {
  std::array<double, 2> white{}, red{}, green{}, blue{};
};

struct ColourSpace {
  ColourStatement statement = ColourStatement::None;
  CicpCodes cicp;
  std::string profile;            // the ICC profile, with Profile
  bool profileNamedSrgb = false;  // its description names sRGB (for one that cannot be read)
  double gamma = 0;               // gAMA: stored samples are linear light to this power (0.45455: 1/2.2)
  Chromaticities chromaticities;  // cHRM, with Chromaticities
};

// Whether cICP codes are ones converted here: primaries BT.709 (sRGB's), Display P3 or BT.2020;
// transfer sRGB, BT.709 (or its equals of BT.601 and BT.2020), linear, PQ or HLG; RGB samples
// (matrix 0) at full range.
bool KnownCicp(const CicpCodes& codes);
// "BT.2020, PQ", with numbers for codes that have no name here.
std::string CicpText(const CicpCodes& codes);
// Whether the space is of high dynamic range (PQ or HLG), which is tone-mapped to reach sRGB.
bool HighDynamicRange(const ColourSpace& space);

// How notes and the report name what a picture states: "untagged", "sRGB chunk", "ICC profile
// 'Display P3'", "cICP BT.2020, PQ", "gAMA 0.45455 with cHRM", "gAMA 0.45455".
std::string ColourSpaceName(const ColourSpace& space);

}  // namespace rastello
