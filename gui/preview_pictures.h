#pragma once
// What the preview's view draws from: the PNG and the JPEG decoded on the preview's worker, whole
// at every size the view needs, or only the part in view when the two are too large to hold.
#include <wx/image.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/colour/colour_choice.h"
#include "engine/run/memory.h"
#include "engine/session/colour.h"
#include "gui/preview_logic.h"

namespace rastello::gui {

// A picture at its full size and halved again and again (LevelCount sizes), so that a view of
// any zoom is drawn from a few times its own pixels. Transparent parts are already laid on the
// flattening colour. A size not made yet is null; the view then draws from the nearest one.
// A part holds one picture, of the pixels in `part` (each of `partStep` pixels a side); the
// view has nothing to draw outside it.
// A part may come with an overview: the whole picture reduced, each of its pixels
// `overviewStep` pixels a side, which the view shows below 100 % and around the part.
struct PicturePyramid {
  int width = 0, height = 0;  // the full size
  std::vector<std::shared_ptr<const wxImage>> levels;
  PixelRect part;  // empty: the whole picture
  int partStep = 1;
  std::shared_ptr<const wxImage> overview;
  int overviewStep = 0;
  bool partial() const { return !part.empty(); }
};
// Nothing when `image` is not OK; `keepGoing` is asked between levels.
std::shared_ptr<const PicturePyramid> MakePyramid(wxImage image, const std::function<bool()>& keepGoing);
// `image` halved, each pixel the mean of the two by two it covers (rounding the size up).
wxImage Halved(const wxImage& image);
// The JPEG in `data` decoded at 1/`divisor` of its size (1, 2, 4 or 8) by the decoder's own
// scaling. Reduced sizes take the fast transform and plain upsampling; the full size never
// does. Not OK when it does not decode or `keepGoing` says to stop.
wxImage DecodeJpeg(const unsigned char* data, size_t size, int divisor, const std::function<bool()>& keepGoing);
// The JPEG whole at 1/`step` of its size (a power of two), each pixel the mean of those it
// covers of the picture decoded at 1/8 (or at 1/`step` below 8) by the decoder's own scaling.
// Read a row at a time: it takes the memory of the reduced picture alone.
wxImage DecodeJpegReduced(const unsigned char* data, size_t size, int step, const std::function<bool()>& keepGoing);
// The pixels of `part` of the JPEG at its full size, the same as DecodeJpeg's there; the rows
// above it are skipped and the columns beside it not made, so it takes the part's memory.
wxImage DecodeJpegPart(const unsigned char* data, size_t size, const PixelRect& part,
                       const std::function<bool()>& keepGoing);
// The pixels of `part` of the PNG at `path`, laid on `background`: what the toolkit reads there
// when the step is 1; otherwise each the mean of the step by step it covers, or, in an
// interlaced file, the pixel in its middle. Read a row at a time: an interlaced file holds
// only the pixels it shows until its last pass. With `colour` asking for sRGB, the colours are
// converted as a conversion converts them (to 8 bits first). Not OK when it does not decode.
wxImage DecodePngPart(const std::string& path, const PngPart& part, Colour background,
                      const std::function<bool()>& keepGoing, ColourChoice colour = {});

// What the view shows of a result, made on the preview's worker (PreviewWorker's finisher):
// the PNG, decoded once a file (again when the file, the part, the flattening colour or the
// colour choice changed), and the JPEG; or parts of both.
struct PreviewPictures {
  std::shared_ptr<const PicturePyramid> png, jpeg;  // png null when the toolkit cannot read it
  // Shown a part at a time: what holding both whole would take.
  uint64_t partialFor = 0;
};
class PreviewDecoder {
 public:
  // Pictures whose two sides would take more than `budget` (PreviewPicturesBytes) are shown a
  // part at a time.
  explicit PreviewDecoder(uint64_t budget = kRunMemoryBudget);
  // A PreviewPictures for a converted result; nothing when it failed or was abandoned. The
  // JPEG's size the request's view draws from is decoded first, the larger ones by the finer step.
  PreviewFinish operator()(const PreviewRequest& request, const std::shared_ptr<const FileResult>& result,
                           FileInHand& file);

 private:
  PreviewFinish Part(const PreviewRequest& request, const std::shared_ptr<const FileResult>& result, ViewSize png,
                     ViewSize jpeg, FileInHand& file);
  // Keeps in png_ the PNG's `part` (of a PNG of `png` pixels), whole at every size when `whole`,
  // unless it is kept already. False when abandoned.
  bool ReadPng(const PreviewRequest& request, const PngPart& part, bool whole, ViewSize png, FileInHand& file);
  // The parts `pictures` holds, with the overviews kept of the same PNG and of the JPEG of `of`.
  PreviewPictures WithOverviews(PreviewPictures pictures, const std::shared_ptr<const FileResult>& of) const;

  uint64_t budget_;
  // The PNG shown last: `pngPart_` of it, whole or a part (a quality changed, the view did not).
  std::string path_;
  int64_t time_ = 0;
  Colour background_;
  ColourChoice colour_;
  PngPart pngPart_;
  std::shared_ptr<const PicturePyramid> png_;
  // The overviews of a picture shown a part at a time: the PNG's (of the file, time and colour
  // below) and the JPEG's (of that result).
  std::string overviewPath_;
  int64_t overviewTime_ = 0;
  Colour overviewBackground_;
  std::shared_ptr<const wxImage> pngOverview_;
  int pngOverviewStep_ = 0;
  std::shared_ptr<const FileResult> overviewOf_;
  std::shared_ptr<const wxImage> jpegOverview_;
  int jpegOverviewStep_ = 0;
};

}  // namespace rastello::gui
