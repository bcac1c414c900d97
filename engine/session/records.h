#pragma once
// The three records a conversion crosses its boundaries with (a worker, a helper process):
// what is fixed for the run (RunPlan), what names one file's work (FileJob) and what came of it
// (FileResult). A converter takes the first two and returns the third.
//
// Error contract of the engine: operations return plain values (a bitmap, true/false) and
// never throw. A pipeline step that fails returns a null bitmap; later steps pass a null
// bitmap on, and the encoding then fails. Whatever a step received it owns. Why a file failed
// is recorded in FileResult::FailureReason, in English, for the front end to show.
//
// The fields that travel to a helper process are listed once, in VisitFields below each record;
// the writer and the reader of their bytes (engine/run/helper_protocol) both walk those lists.
// A record's fields that stay in the process are counted in its kFieldsNotSent, so that a test
// can tell a field that was forgotten from one that stays.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/byte_buffer.h"
#include "engine/colour/colour_choice.h"
#include "engine/session/colour.h"
#include "engine/session/colour_steps.h"
#include "engine/session/geometry.h"
#include "engine/session/jpeg_options.h"
#include "engine/session/ladder.h"
#include "engine/session/metadata_choice.h"
#include "engine/session/naming_rules.h"
#include "engine/session/overlays.h"

namespace rastello {

class Font;

// What is fixed for a run, each choice in a record of its own and every value checked (the
// plan's builder, engine/run/plan_builder.h, makes it). Constant while the run goes.
struct RunPlan {
  std::string InputFormat = "png";   // lower-case extension
  std::string OutputFormat = "jpg";  // lower-case extension
  std::string OutputFolder;          // ends in "/"
  int32_t TargetBpp = 0;             // the output depth asked for; 0 = automatic
  JpegOptions jpeg;
  Geometry geometry;
  ColourSteps colours;
  Frame frame;
  Watermark watermark;
  Naming naming;
  MetadataChoice metadata;                // what of a PNG's metadata the JPEG keeps
  Colour background{255, 255, 255, 255};  // what transparent parts are laid on
  ColourChoice colour;                    // a picture's colour space kept or converted to sRGB
  bool debug = false;                     // the command line's -d: a line a file
  const Font* watermarkFont = nullptr;    // loaded by the front end for a text watermark (not sent)
  // Several outputs a picture (not sent: the runner makes each output's plan, with the ladder
  // taken off, before a helper process sees it).
  Ladder ladder;
  static constexpr int kFieldsNotSent = 2;

  bool autoBpp() const { return TargetBpp == 0; }
};

// A record's own type, whether or not it is const.
template <class T, class Record>
concept RecordOf = std::is_same_v<std::remove_const_t<T>, Record>;

template <RecordOf<RunPlan> Plan, class Visitor>
void VisitFields(Plan& p, Visitor&& v) {
  v("input format", p.InputFormat);
  v("output format", p.OutputFormat);
  v("output folder", p.OutputFolder);
  v("target bpp", p.TargetBpp);
  v("jpeg", p.jpeg);
  v("geometry", p.geometry);
  v("colours", p.colours);
  v("frame", p.frame);
  v("watermark", p.watermark);
  v("naming", p.naming);
  v("metadata", p.metadata);
  v("background", p.background);
  v("colour", p.colour);
  v("debug", p.debug);
}

template <RecordOf<JpegOptions> Options, class Visitor>
void VisitFields(Options& o, Visitor&& v) {
  v("quality", o.quality);
  v("sampling", o.sampling);
  v("mode", o.mode);
  v("max bytes", o.maxBytes);
  v("target", o.target);
}

template <RecordOf<Colour> C, class Visitor>
void VisitFields(C& c, Visitor&& v) {
  v("red", c.red);
  v("green", c.green);
  v("blue", c.blue);
  v("alpha", c.alpha);
}

template <RecordOf<ColourChoice> C, class Visitor>
void VisitFields(C& c, Visitor&& v) {
  v("mode", c.mode);
  v("intent", c.intent);
}
template <RecordOf<Rotation> R, class Visitor>
void VisitFields(R& r, Visitor&& v) {
  v("on", r.on);
  v("degrees", r.degrees);
  v("kind", r.kind);
  v("back", r.back);
}

template <RecordOf<Resize> R, class Visitor>
void VisitFields(R& r, Visitor&& v) {
  v("on", r.on);
  v("width", r.width);
  v("height", r.height);
  v("width unit", r.widthUnit);
  v("height unit", r.heightUnit);
  v("keep aspect ratio", r.keepAspectRatio);
  v("which", r.which);
  v("filter", r.filter);
}

template <RecordOf<Geometry> G, class Visitor>
void VisitFields(G& g, Visitor&& v) {
  v("rotation", g.rotation);
  v("resize", g.resize);
  v("flip horizontal", g.flipHorizontal);
  v("flip vertical", g.flipVertical);
}

template <RecordOf<ColourSteps> C, class Visitor>
void VisitFields(C& c, Visitor&& v) {
  v("correct", c.correct);
  v("brightness", c.brightness);
  v("contrast", c.contrast);
  v("gamma", c.gamma);
  v("invert", c.invert);
  v("greyscale", c.greyscale);
  v("threshold", c.threshold);
  v("threshold level", c.thresholdLevel);
  v("dither", c.dither);
  v("dither kind", c.ditherKind);
}

template <RecordOf<Frame> F, class Visitor>
void VisitFields(F& f, Visitor&& v) {
  v("kind", f.kind);
  v("left", f.left);
  v("right", f.right);
  v("top", f.top);
  v("bottom", f.bottom);
  v("left colour", f.leftColour);
  v("right colour", f.rightColour);
  v("top colour", f.topColour);
  v("bottom colour", f.bottomColour);
  v("opacity", f.opacity);
}

template <RecordOf<WatermarkPlacement> P, class Visitor>
void VisitFields(P& p, Visitor&& v) {
  v("boundary", p.boundary);
  v("position", p.position);
  v("x", p.x);
  v("y", p.y);
  v("rotation", p.rotation);
}

template <RecordOf<FontRequest> F, class Visitor>
void VisitFields(F& f, Visitor&& v) {
  v("family", f.family);
  v("size points", f.sizePoints);
  v("bold", f.bold);
  v("italic", f.italic);
  v("underline", f.underline);
  v("strikeout", f.strikeout);
}

template <RecordOf<TextWatermark> T, class Visitor>
void VisitFields(T& t, Visitor&& v) {
  v("text", t.text);
  v("font", t.font);
  v("leading", t.leading);
  v("colour", t.colour);
  v("antialiasing", t.antialiasing);
  v("alignment", t.alignment);
  v("padding", t.padding);
  v("opacity", t.opacity);
  v("back", t.back);
  v("back opacity", t.backOpacity);
  v("placement", t.placement);
}

template <RecordOf<PictureWatermark> P, class Visitor>
void VisitFields(P& p, Visitor&& v) {
  v("path", p.path);
  v("greyscale", p.greyscale);
  v("opacity", p.opacity);
  v("placement", p.placement);
}

template <RecordOf<NoWatermark> N, class Visitor>
void VisitFields(N&, Visitor&&) {}

template <RecordOf<Naming> N, class Visitor>
void VisitFields(N& n, Visitor&& v) {
  v("mask", n.mask);
  v("keep subfolders", n.keepSubfolders);
  v("if exists", n.ifExists);
  v("if larger", n.ifLarger);
  v("date", n.date);
  v("custom date", n.customDate);
  v("update", n.update);
}

template <RecordOf<MetadataChoice> M, class Visitor>
void VisitFields(M& m, Visitor&& v) {
  v("exif", m.exif);
  v("location", m.location);
  v("icc", m.icc);
  v("xmp", m.xmp);
  v("text", m.text);
  v("comment", m.comment);
  v("stamps", m.stamps);
}

// The rows a JPEG is made of, as its encoder takes them (grey or RGB samples, packed, top row
// first), kept for a score of the JPEG's look against them. Kept only while they come to at
// most `most` bytes; `pixels` stays empty otherwise, and when no JPEG was made.
struct JpegRows {
  uint64_t most = 0;
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0;
  int components = 0;
  // Whether a picture of this size and components is kept (setting its size), and where.
  std::vector<uint8_t>* Keep(uint32_t w, uint32_t h, int c) {
    pixels.clear();
    if (uint64_t(w) * h * uint64_t(c) > most) return nullptr;
    width = w;
    height = h;
    components = c;
    return &pixels;
  }
};

// How a file is converted beyond what the settings say: switches tests turn to compare the
// paths, and how many cores one conversion may keep busy.
struct ConvertOptions {
  bool allowStreaming = true;   // off: every file takes the bitmap path
  bool allowDirectRows = true;  // off: the bitmap path loads with FreeImage's own PNG reader
  bool zlibInflate = false;     // the row readers inflate with zlib rather than the fastest way
  // The cores one streamed conversion may keep busy (0: all of them); the encoder takes those
  // its other stages leave. A run of several files side by side gives each file one.
  int32_t encodeCores = 0;
  // Tests: called on the thread of the bitmap pipeline before each step it runs (not sent).
  std::function<void(const char* step)> beforeStep;
  // Asked before a streamed file's JPEG in memory takes `bytes` more: a run of several files
  // counts it in its memory budget, and may have the file wait there. False gives the file up.
  // None: no budget (not sent).
  std::function<bool(uint64_t bytes)> room;
  // Where the rows the JPEG is made of are kept (the preview scores its JPEG against them); none:
  // not kept (not sent). Shared, as an abandoned bitmap conversion ends on its own thread.
  std::shared_ptr<JpegRows> keepRows;
  static constexpr int kFieldsNotSent = 3;  // beforeStep, room, keepRows
};

template <RecordOf<ConvertOptions> Options, class Visitor>
void VisitFields(Options& o, Visitor&& v) {
  v("allow streaming", o.allowStreaming);
  v("allow direct rows", o.allowDirectRows);
  v("zlib inflate", o.zlibInflate);
  v("encode cores", o.encodeCores);
}

// One file of the run.
struct FileJob {
  std::string InputPath;
  std::string Subfolder;     // "" or ends in "/"; below the output folder when Keep Subfolders is on
  std::string OutputFolder;  // where this file's output goes; "" for the plan's
  int32_t FileCounter = 1;   // for %n%
  int32_t RandomNumber = 0;  // 1..99999, for %rnd%
  uint64_t index = 0;        // its place in the queue, from 0
};

template <RecordOf<FileJob> Job, class Visitor>
void VisitFields(Job& j, Visitor&& v) {
  v("input path", j.InputPath);
  v("subfolder", j.Subfolder);
  v("output folder", j.OutputFolder);
  v("file counter", j.FileCounter);
  v("random number", j.RandomNumber);
  v("index", j.index);
}

// What a conversion found out about the picture, which names and watermark texts may use.
struct ImageFacts {
  int32_t SourceBpp = 0;  // bits per pixel as loaded
  int32_t TargetBpp = 0;  // of the output
  int32_t InputWidth = 0, InputHeight = 0;
  int32_t ImageWidth = 0, ImageHeight = 0;  // after the geometry steps
  int32_t FrameNumber = 0;
};

template <RecordOf<ImageFacts> Facts, class Visitor>
void VisitFields(Facts& f, Visitor&& v) {
  v("source bpp", f.SourceBpp);
  v("target bpp", f.TargetBpp);
  v("input width", f.InputWidth);
  v("input height", f.InputHeight);
  v("image width", f.ImageWidth);
  v("image height", f.ImageHeight);
  v("frame number", f.FrameNumber);
}

// Skipped: left unwritten as asked, the reason in FailureReason: its output there already,
// or a JPEG larger than its PNG. Neither converted nor failed.
enum class FileStatus : uint8_t { Failed, Converted, Skipped };

// What came of one file. A converter returns it with the JPEG in hand; the runner names the
// output, writes it and completes the record.
struct FileResult {
  FileStatus status = FileStatus::Failed;
  std::string OutputPath;     // once the output is named
  std::string FailureReason;  // why it failed, or why it was skipped; "" when converted
  // Why the watermark picture was left out of the output, or "".
  std::string WatermarkSkipped;
  // What else the output left out and why (a colour profile, EXIF data), a line each.
  std::vector<std::string> notes;
  // What the picture stated of its colours and what became of them, e.g. "converted to sRGB,
  // relative colorimetric (ICC profile 'Display P3')"; "" before the picture was read.
  std::string colour;
  ImageFacts facts;
  uint64_t bytesIn = 0, bytesOut = 0;
  int64_t modifiedIn = 0;  // the input's modification time in nanoseconds, as it was converted
  // Failed because of where the file comes from or goes (its file system, the machine), not of
  // what it is: another machine or a later try may convert it.
  bool environment = false;
  double quality = 0;  // the JPEG quality used
  int trials = 0;      // the sizes tried to fit the JPEG into its largest size; 0 when none was asked
  double score = 0;    // the JPEG's SSIMULACRA 2 score, when a look was asked for...
  int scores = 0;      // ...and the whole-picture scores taken to find it; 0 when none was asked
  int64_t milliseconds = 0;
  ByteBuffer jpeg;  // the output, until it is written (sent on its own)
  // A ladder's outputs of the picture in the order of its list, each with its own status, path
  // and JPEG; the record itself then tells of the picture as a whole (not sent: a helper
  // process makes one output at a time).
  std::vector<FileResult> outputs;
  static constexpr int kFieldsNotSent = 2;

  bool converted() const { return status == FileStatus::Converted; }
  bool failed() const { return status == FileStatus::Failed; }
  // Left unwritten for `reason`.
  FileResult& Skip(std::string reason) {
    status = FileStatus::Skipped;
    FailureReason = std::move(reason);
    jpeg.Release();
    return *this;
  }
  // Failed for `reason`.
  FileResult& Fail(std::string reason) {
    status = FileStatus::Failed;
    FailureReason = std::move(reason);
    environment = false;
    jpeg.Release();
    return *this;
  }
  // Failed for `reason`, which lies with where the file comes from or goes.
  FileResult& FailEnvironment(std::string reason) {
    Fail(std::move(reason));
    environment = true;
    return *this;
  }
  // Failed for `reason` once the JPEG was made, saying what it had left out.
  // `environment`: the output's file system failed it (FailEnvironment).
  FileResult& FailOutput(std::string reason, bool environment = false) {
    if (!WatermarkSkipped.empty()) reason += "; watermark picture skipped: " + WatermarkSkipped;
    return environment ? FailEnvironment(std::move(reason)) : Fail(std::move(reason));
  }
  // The lines about what the output left out, in the order a front end shows them.
  std::vector<std::string> Notes() const {
    std::vector<std::string> lines;
    if (!WatermarkSkipped.empty()) lines.push_back("watermark picture skipped: " + WatermarkSkipped);
    lines.insert(lines.end(), notes.begin(), notes.end());
    return lines;
  }
};

template <RecordOf<FileResult> Result, class Visitor>
void VisitFields(Result& r, Visitor&& v) {
  v("status", r.status);
  v("output path", r.OutputPath);
  v("failure reason", r.FailureReason);
  v("watermark skipped", r.WatermarkSkipped);
  v("notes", r.notes);
  v("colour", r.colour);
  v("facts", r.facts);
  v("bytes in", r.bytesIn);
  v("bytes out", r.bytesOut);
  v("modified in", r.modifiedIn);
  v("environment", r.environment);
  v("quality", r.quality);
  v("trials", r.trials);
  v("score", r.score);
  v("scores", r.scores);
  v("milliseconds", r.milliseconds);
}

}  // namespace rastello
