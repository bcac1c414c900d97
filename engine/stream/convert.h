#pragma once
// The fast way for the commonest run: a PNG to JPEG with no edits but a resize, a frame or a
// watermark. The PNG is decoded row by row on one thread while the JPEG is encoded on another
// (and a resize resamples the rows on a third), so the codecs overlap and no full-size bitmap
// is ever made. The bytes written are the same as the bitmap path writes; anything this path
// does not handle goes the bitmap path.
namespace rastello {

struct Session;

enum class StreamOutcome {
  Converted,    // the output is written
  Failed,       // the output could not be written; FailureReason says why
  NotStreamed,  // take the bitmap path (not eligible, or the file needs its judgement)
};

// Whether the settings and the run allow streaming at all: JPEG output at automatic or
// 24-bit depth, and no step that edits pixels.
bool StreamableSettings(const Session& session);

// Converts InputPath when the file qualifies. On Converted or Failed the run state is
// filled as ConvertFile fills it.
StreamOutcome StreamConvert(Session& session);

}  // namespace rastello
