#include "engine/session/bitmap_path.h"

#include <cstdio>
#include <mutex>

#include "engine/session/session.h"

namespace rastello {

namespace {

BitmapPathFinder finder = nullptr;

// FreeImage, cairo and pango are not known to be safe on several threads at once, so the
// workers of a run enter the bitmap path one at a time.
std::recursive_mutex entered;

const BitmapPath* Path(std::string& why) {
  if (!finder) {
    why = "this program has no bitmap path";
    return nullptr;
  }
  return finder(why);
}

}  // namespace

void UseBitmapPath(BitmapPathFinder find) { finder = find; }

bool ConvertBitmap(Session& session) {
  std::string why;
  const BitmapPath* path = Path(why);
  if (!path) {
    session.state.FailureReason = "cannot load the bitmap module: " + why;
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(entered);
  return path->convert(session);
}

bool PrepareOverlays(const Session& session, int32_t width, int32_t height, std::vector<RowOverlay>& overlays) {
  std::string why;
  const BitmapPath* path = Path(why);
  if (!path) return false;
  std::lock_guard<std::recursive_mutex> lock(entered);
  return path->prepareOverlays(session, width, height, overlays);
}

FontHandle LoadFont(const FontRequest& request) {
  std::string why;
  const BitmapPath* path = Path(why);
  if (!path) {
    std::fprintf(stderr, "cannot load the bitmap module: %s\n", why.c_str());
    return FontHandle();
  }
  std::lock_guard<std::recursive_mutex> lock(entered);
  return FontHandle(path->loadFont(request));
}

void FontDeleter::operator()(Font* font) const {
  if (!font) return;
  std::string why;
  if (const BitmapPath* path = Path(why)) {
    std::lock_guard<std::recursive_mutex> lock(entered);
    path->destroyFont(font);
  }
}

}  // namespace rastello
