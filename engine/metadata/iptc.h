#pragma once
// IPTC records as a JPEG carries them: in the IPTC resource (8BIM 0x0404) of a Photoshop APP13
// segment, which readers of IPTC look in.
#include <string>
#include <string_view>
#include <vector>

namespace rastello {

// The most IPTC records one APP13 segment holds with its signature and resource header.
inline constexpr size_t kMaxIptcBytes = 65533 - 14 - 12 - 1;  // less a byte of padding

// Whether `records` are IPTC records from first to last, each a tag marker 0x1C, record and
// dataset numbers, and a length (an extended one of 1 to 4 bytes) of data that lies inside;
// zero bytes may pad the end. False for none.
bool IptcRecordsSound(std::string_view records);

// The data of the IPTC resource of Photoshop image resources ("8BIM", an id, a name, a size and
// the data, each padded to even); "" when there is none or the resources are not sound.
std::string IptcOfResources(std::string_view resources);

// The IPTC records a JPEG carries of a PNG's raw profiles: `iptc`, else those of the
// resources in `photoshop`. "" for none; records that are not sound or too large for one segment
// are left out with a line in `notes`.
std::string IptcForJpeg(const std::string& iptc, const std::string& photoshop, std::vector<std::string>& notes);

// The APP13 segment's data for `records`: "Photoshop 3.0", then their one IPTC resource.
std::string PhotoshopSegment(std::string_view records);

}  // namespace rastello
