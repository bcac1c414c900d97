#pragma once
// The screenshot mode (-T FOLDER): the main window with sample contents, captured with its
// frame and saved as a picture and a thumbnail for the maker's web site.
#include <string>

namespace rastello::maint {

inline constexpr int kThumbnailWidth = 180;

// The thumbnail's height for a capture of width x height: 180 / (width / height), the division
// in single precision, rounded.
int ThumbnailHeight(int width, int height);

// Writes rastello1.jpg and rastello1x.jpg into `folder` (the program's folder when empty);
// writes nothing when the folder does not exist. Reads and writes no settings file. Returns 0
// once both are written, else 1.
int RunScreenshotMode(const std::string& folder);

}  // namespace rastello::maint
