#pragma once
// The steps of the pipeline. Each takes the current bitmap and returns the one to go on
// with; a step with nothing to do returns what it was given. A step that cannot produce its
// result returns null, and the steps after it pass null on.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bitmap/bitmap.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/colour.h"
#include "engine/session/colour_steps.h"
#include "engine/session/geometry.h"
#include "engine/session/overlays.h"

namespace rastello {

class FileInHand;
struct NameValues;
struct RunPlan;

// 48- and 64-bit RGB(A) to 24 or 32 bits, 16-bit grey to 8 bits, any other non-standard
// type to a standard bitmap.
Bitmap NormalizeDeepImage(Bitmap bitmap);
// Transparent parts onto `background` (white unless given); the result is 24-bit.
Bitmap FlattenTransparency(Bitmap bitmap, const Colour& background = Colour{255, 255, 255, 255});

// The rotation when it turns (1..359 degrees): simple rotation grows the canvas and fills the
// uncovered corners with the back colour; advanced rotation keeps the size and turns about the
// centre. Null when the grown canvas would exceed the image limits.
Bitmap RotateStep(Bitmap bitmap, const Rotation& rotation);
// The flips that are switched on, in place; both together turn the image by 180 degrees.
Bitmap FlipStep(Bitmap bitmap, const Geometry& geometry);
// Turns a 32-bit watermark by `degrees` when they turn it; the grown canvas stays transparent.
Bitmap RotateWatermark(Bitmap watermark, int32_t degrees);

// Resizes a `width` x `height` bitmap to ResizeTarget. Null, once the passes have stopped, when
// `file` is given and abandoned.
Bitmap ResizeStep(Bitmap bitmap, int32_t width, int32_t height, const Resize& resize, const FileInHand* file = nullptr);
// ResizeStep for a picture that stays for other sizes: a new bitmap made from `source` (a copy
// when ResizeTarget keeps its size), `source` left as it is. Null as ResizeStep gives null.
Bitmap ResizedCopy(FIBITMAP* source, int32_t width, int32_t height, const Resize& resize,
                   const FileInHand* file = nullptr);

// Brightness, contrast, gamma and inversion; bitmaps below 8 or above 32 bits become 24-bit.
Bitmap ColorCorrectionStep(Bitmap bitmap, const ColourSteps& steps);
// To 8-bit grey.
Bitmap GreyscaleStep(Bitmap bitmap, const ColourSteps& steps);
// To 1-bit black and white at the threshold level.
Bitmap ThresholdStep(Bitmap bitmap, const ColourSteps& steps);
// To 1-bit black and white by the dithering algorithm.
Bitmap DitherStep(Bitmap bitmap, const ColourSteps& steps);
// FreeImage's constant for a dithering algorithm.
FREE_IMAGE_DITHER DitherAlgorithm(DitherKind kind);

// The solid frame: each side's band in its own colour over the image's edge, the corner
// squares split along their diagonals, the whole frame at its opacity. A frame makes the
// bitmap 24-bit.
Bitmap FrameStep(Bitmap bitmap, int32_t width, int32_t height, const Frame& frame);

// A 32-bit overlay and where its top-left corner goes on the image.
struct PlacedOverlay {
  int64_t x = 0, y = 0;
  Bitmap pixels;
};
// The frame as FrameStep merges it into a `width` x `height` image: pieces that cover its
// edges, each pixel once. Empty without a frame; false when a piece cannot be made
// (FrameStep then leaves the image unframed).
bool FrameOverlays(int32_t width, int32_t height, const Frame& frame, std::vector<PlacedOverlay>& pieces);

// The text or picture watermark at its natural size, rotated, cropped to the room its offsets
// leave, placed at its position and merged. A watermark that cannot be made, or does not lie
// wholly inside the image, is left out. A watermark makes the bitmap 24-bit. When the
// watermark picture cannot be used, `skipped` (if given) says why.
Bitmap WatermarkStep(Bitmap bitmap, int32_t width, int32_t height, const RunPlan& plan, const NameValues& names,
                     std::string* skipped = nullptr);
// The overlay WatermarkStep lays on a `width` x `height` image, placed; null when there is
// none. MergeOverlay still refuses one that does not fit.
PlacedOverlay WatermarkOverlayFor(int32_t width, int32_t height, const RunPlan& plan, const NameValues& names,
                                  std::string* skipped);
// What PrepareOverlays gives the streamed rows: the frame's pieces and the watermark as
// RGBA rows, placed. False when a piece cannot be made or the watermark picture cannot be used.
bool MakeRowOverlays(const RunPlan& plan, const NameValues& names, int32_t width, int32_t height,
                     std::vector<RowOverlay>& overlays);
// The text overlay, 32-bit, before rotation: the lines of the expanded text in a box with
// padding and background. Null without a font or when the box cannot be made.
Bitmap TextOverlay(const TextWatermark& watermark, const Font* font, const NameValues& names);
// The picture overlay, 32-bit, before rotation, for an image of `width` x `height`. Null,
// with `why` set, when the picture cannot be read, is no PNG, JPEG or BMP file, or has more
// pixels than the image (it could never fit; it is not decoded at all).
Bitmap PictureOverlay(const PictureWatermark& watermark, int32_t width, int32_t height, std::string& why);
// The text split at each "%eol%", written in any letter case; one element without any.
std::vector<std::string> SplitWatermarkLines(std::string_view text);
// Left edge of a line `lineWidth` wide in a box `boxWidth` wide, by the text's alignment.
int32_t LineX(int32_t lineWidth, int32_t boxWidth, const TextWatermark& watermark);
// Grey by the weights 77, 150 and 29 of 256; alpha kept.
Colour GreyFilter(Colour colour);
// Crops the overlay's right or bottom side to the room the watermark's offsets leave in the
// image (or inside `frame`, for the frame boundary). Null when no room is left.
Bitmap FitWatermark(Bitmap overlay, int32_t width, int32_t height, const WatermarkPlacement& placement,
                    const Frame& frame);
struct OverlayPosition {
  int64_t x = 0, y = 0;  // the overlay's top-left corner, from the image's top-left
  bool operator==(const OverlayPosition&) const = default;
};
// Where an overlay of the given size goes on a `width` x `height` image, by the watermark's
// position, offsets and boundary.
OverlayPosition PlaceWatermark(int32_t width, int32_t height, int32_t overlayWidth, int32_t overlayHeight,
                               const WatermarkPlacement& placement, const Frame& frame);

}  // namespace rastello
