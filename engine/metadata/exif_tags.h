#pragma once
// The few EXIF tags that an edit makes wrong: the orientation, which a turned or flipped
// picture no longer needs, and the pixel dimensions, which a resized or turned one no longer
// has. They are rewritten in place, so that everything else stays byte for byte. And the GPS
// directory, taken out when the location is not to be kept.
#include <cstdint>
#include <string>

namespace rastello {

struct ExifChange {
  bool reoriented = false;         // the pixels were turned or flipped
  bool resized = false;            // the picture's size changed
  uint32_t width = 0, height = 0;  // its size now
};

// Sets the orientation (in the first directory) to 1, "as stored", when the picture was
// reoriented; sets its width and length (first directory) and pixel dimensions (EXIF
// directory) to the new size when it was resized. `exif` begins with its TIFF header; a
// directory or tag that lies outside the data or is not of the kind the standard gives it
// is left alone.
void AdjustExif(std::string& exif, const ExifChange& change);

// Takes the location out: the GPS directory's entry in the first directory goes (the entries
// after it move up, the next directory's offset with them), and the directory itself and the
// values it points to are overwritten with zeros, so that the data keeps its size and every
// other offset holds; but never the header or the first directory, over which damaged data may
// have them lie. Data without one, or whose first directory does not lie inside it after its
// header, is left alone. True when a GPS directory was taken out.
bool RemoveLocation(std::string& exif);

}  // namespace rastello
