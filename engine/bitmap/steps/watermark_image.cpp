// The picture watermark: loading, opacity and greyscale.
#include <algorithm>
#include <cstdio>

#include "engine/bitmap/draw/drawing.h"
#include "engine/bitmap/picture_header.h"
#include "engine/bitmap/steps/steps.h"
#include "platform/files.h"

namespace rastello {

Colour GreyFilter(Colour colour) {
  const auto grey = static_cast<uint8_t>((77 * colour.red + 150 * colour.green + 29 * colour.blue) >> 8);
  return Colour{grey, grey, grey, colour.alpha};
}

Bitmap PictureOverlay(const PictureWatermark& watermark, int32_t width, int32_t height, std::string& why) {
  // A picture of more pixels than the image can never lie on it whole; it is not decoded.
  const int64_t room = int64_t{width} * height;
  std::string unopened;  // LoadPicture says why
  if (std::FILE* file = OpenRegularFile(watermark.path, unopened)) {
    PictureHeader header;
    const bool known = ReadPictureHeader(file, header, why);
    std::fclose(file);
    if (!known) return Bitmap();
    if (header.width * header.height > room) {
      why = std::to_string(header.width) + " x " + std::to_string(header.height) + " pixels cannot fit on the " +
            std::to_string(width) + " x " + std::to_string(height) + " image";
      return Bitmap();
    }
  }
  Picture picture = LoadPicture(watermark.path, std::min<int64_t>(kMaxPixels, room), why);
  if (!picture.pixels) return Bitmap();
  Canvas overlay = Canvas::Create(static_cast<int>(FreeImage_GetWidth(picture.pixels.get())),
                                  static_cast<int>(FreeImage_GetHeight(picture.pixels.get())));
  if (!overlay) {
    why = "out of memory";
    return Bitmap();
  }
  // Every pixel is written, alpha included: a picture without alpha takes the opacity as its
  // alpha, one with alpha keeps its own, scaled by the opacity.
  DrawPicture(overlay, picture, watermark.opacity, watermark.greyscale ? GreyFilter : nullptr);
  return ToBitmap(overlay);
}

}  // namespace rastello
