#include "app/cli_run.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "base/text.h"
#include "engine/batch.h"
#include "engine/inputs.h"
#include "engine/session/bitmap_path.h"
#include "engine/session/formats.h"
#include "engine/session/session.h"
#include "engine/session/watermark_font.h"
#include "i18n/placeholders.h"
#include "i18n/strings.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/helper_process.h"
#include "platform/stop_signals.h"
#include "platform/time.h"
#include "settings/numbers.h"
#include "settings/vocabulary.h"

namespace rastello {

namespace {

class Run {
 public:
  Run(Session& session, bool quiet, Console& console)
      : s_(session.settings),
        st_(session.state),
        session_(session),
        quiet_(quiet),
        console_(console),
        debug_(session.state.Mode == "DEBUG") {}

  int Go() {
    Status(LookupString("General", "Preparing"));
    if (!CheckInput() || !CheckOutput() || !CheckFormat() || !CheckImageOptions() || !CheckWatermark() || !ListNaming())
      return 1;
    SelectOutputFormat(session_);

    Status(LookupString("General", "Importing"));
    int32_t queued = 0;
    if (many_ != Many::No) {
      queued = Import();
    } else {
      std::string ext = AsciiLower(ExtensionPart(st_.InputPath));
      if (ext != "txt" && ext != "lst") queued = AddInputFile(session_, st_.InputPath) ? 1 : 0;
    }
    Status(FillPlaceholders(LookupString("Msg", "Import complete"), std::to_string(queued)));
    if (queued == 0) {
      Always(LookupString("Msg", "Conversion is not complete"));
      Always(LookupString("Msg", "Empty input files"));
      console_.ErrorLine(LookupString("Msg", "Empty input files"));
      return 1;
    }

    Status(LookupString("General", "Converting"));
    {
      std::lock_guard<std::mutex> lock(session_.progress.Lock);
      session_.progress.CurrentIndex = 0;
      session_.progress.CurrentFile.clear();
      session_.progress.FilesConverted = 0;
    }
    st_.Running = true;
    if (queued > 1) return RunMany(queued);
    std::thread worker([this] { RunBatch(session_); });
    worker.join();
    int32_t converted;
    {
      std::lock_guard<std::mutex> lock(session_.progress.Lock);
      converted = session_.progress.FilesConverted;
    }
    if (converted > 0) {
      // Saved all the same, as a picture that cannot be used is left out; only standard
      // error says so.
      if (!st_.WatermarkSkipped.empty())
        console_.ErrorLine(st_.InputPath + ": watermark picture skipped: " + st_.WatermarkSkipped);
      for (const std::string& dropped : st_.MetadataDropped) console_.ErrorLine(st_.InputPath + ": " + dropped);
      // The one file of a folder or list whose other names could not be queued: those are
      // named above, and the run does not say it is complete.
      Status(LookupString("Msg", importProblems_ ? "Conversion complete with errors" : "Conversion complete"));
      Status(
          FillPlaceholders(LookupString("Msg", "Files converted"), std::to_string(converted), std::to_string(queued)));
      return importProblems_ ? 1 : 0;
    }
    Always(LookupString("Msg", "Conversion is not complete"));
    if (!st_.FailureReason.empty()) console_.ErrorLine(st_.InputPath + ": " + st_.FailureReason);
    return 1;
  }

 private:
  // What -i names when it is not one picture.
  enum class Many { No, Folder, List, StandardInput };

  // Queues what -i names, and says on standard error what it names but cannot be queued.
  int32_t Import() {
    const OutputPlace place = besideInputs_ ? OutputPlace::BesideInput : OutputPlace::RunFolder;
    InputScan scan;
    if (many_ == Many::Folder) {
      QueueInputFolder(session_, st_.InputRoot, place, scan);
    } else {
      std::string text;
      const bool read = many_ == Many::StandardInput ? ReadStandardInput(text) : ReadWholeFile(st_.InputRoot, text);
      if (!read) scan.problems.push_back({many_ == Many::StandardInput ? "-" : st_.InputRoot, "cannot read the list"});
      const std::string base = many_ == Many::StandardInput ? std::string() : FolderPart(st_.InputRoot);
      QueueInputPaths(session_, ListedPaths(text, base), place, scan);
    }
    for (const FileNote& problem : scan.problems) console_.ErrorLine(problem.path + ": " + problem.text);
    importProblems_ = !scan.problems.empty();
    return scan.added;
  }

  // Several files on a pool of workers, with a line of progress on a terminal, and Ctrl+C or
  // SIGTERM ending the run after the files in hand.
  int RunMany(int32_t queued) {
    session_.helperProgram = ProgramFile();
    StopSignals signals;
    std::atomic<bool> ended{false};
    std::thread worker([this, &ended] {
      RunBatch(session_);
      ended = true;
    });
    const int64_t started = MonotonicMs();
    const bool progress = !quiet_ && !debug_;
    bool shown = false;
    // The line is drawn at least once.
    do {
      if (signals.Wait(100) != 0) st_.Running = false;
      if (progress) shown = console_.Status(ProgressLine(queued, started)) || shown;
    } while (!ended);
    worker.join();
    if (shown) {
      console_.Status(ProgressLine(queued, started));  // how it ended, before it goes
      console_.Status("");
    }
    ProgressInfo& p = session_.progress;
    std::lock_guard<std::mutex> lock(p.Lock);
    for (const FileNote& note : p.Notes) console_.ErrorLine(note.path + ": " + note.text);
    for (const FileNote& failure : p.Failures) console_.ErrorLine(failure.path + ": " + failure.text);
    const int32_t converted = p.FilesConverted;
    const std::string count =
        FillPlaceholders(LookupString("Msg", "Files converted"), std::to_string(converted), std::to_string(queued));
    if (signals.received() != 0) {
      Always(LookupString("Msg", "Conversion is not complete"));
      Status(count);
      signals.EndAsSignalled();
    }
    if (converted == 0) {
      Always(LookupString("Msg", "Conversion is not complete"));
      return 1;
    }
    // Some files converted: the ending says whether any was left out, as the window's does.
    const bool clean = p.Failures.empty() && !importProblems_;
    Status(LookupString("Msg", clean ? "Conversion complete" : "Conversion complete with errors"));
    Status(count);
    return clean ? 0 : 1;
  }

  // "120/1000 files, 2 failed, 85.3 files/s, 00:00:01 elapsed, 00:00:10 left"
  std::string ProgressLine(int32_t queued, int64_t started) {
    int32_t done, failed;
    {
      std::lock_guard<std::mutex> lock(session_.progress.Lock);
      done = session_.progress.FilesDone;
      failed = int32_t(session_.progress.Failures.size());
    }
    const int64_t elapsed = MonotonicMs() - started;
    const double rate = elapsed > 0 ? done * 1000.0 / double(elapsed) : 0;
    char line[160];
    std::snprintf(line, sizeof line, "%d/%d files, %d failed, %.1f files/s, %s elapsed, %s left", done, queued, failed,
                  rate, Clock(elapsed).c_str(),
                  done > 0 ? Clock(elapsed * (queued - done) / done).c_str() : "--:--:--");
    return line;
  }

  static std::string Clock(int64_t ms) {
    const int64_t s = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    return text;
  }

  void Status(const std::string& line) {
    if (!quiet_) console_.Line(line);
  }
  void Debug(const std::string& line) {
    if (debug_) console_.Line(line);
  }
  void Always(const std::string& line) { console_.Line(line); }
  // Standard output exactly as ever; standard error gets the same line, so that a script
  // that keeps only the errors sees why the run failed.
  bool Fail(const char* message) {
    const std::string line = std::string("Error: ") + message;
    console_.Line(line);
    console_.ErrorLine(line);
    return false;
  }
  static std::string N(int64_t value) { return std::to_string(value); }

  bool CheckInput() {
    Debug("Input: " + st_.InputRoot);
    // Many pictures: "-" (a list on standard input), a folder, or a list file.
    if (st_.InputRoot == "-") {
      many_ = Many::StandardInput;
    } else if (IsFolder(st_.InputRoot)) {
      many_ = Many::Folder;
    } else if (IsListFile(st_.InputRoot) && FileSize(st_.InputRoot) > 0) {
      many_ = Many::List;
    }
    if (many_ != Many::No) {
      // Without -o each output goes beside its input, as for one file.
      besideInputs_ = st_.OutputFolder.empty();
      if (besideInputs_)
        st_.OutputFolder = many_ == Many::Folder ? WithSlash(st_.InputRoot) : FolderPart(st_.InputRoot);
      return true;
    }
    if (ExtensionPart(st_.InputRoot).empty()) {
      st_.InputRoot.clear();
      return Fail("Invalid input file");
    }
    st_.InputPath = st_.InputRoot;
    st_.InputRoot.clear();
    if (FileSize(st_.InputPath) <= 0) return Fail("Invalid input file");
    return true;
  }

  bool CheckOutput() {
    if (st_.OutputFolder.empty()) st_.OutputFolder = FolderPart(st_.InputPath);
    Debug("Output: " + st_.OutputFolder);
    std::string& folder = st_.OutputFolder;
    if (folder.starts_with("..")) return Fail("Incorrect output folder");
    // Relative folders, and the empty folder of a bare input name, mean the current one.
    if (!folder.starts_with("/")) {
      if (folder == ".")
        folder.clear();
      else if (folder.starts_with("./"))
        folder.erase(0, 2);
      folder = CurrentFolder() + folder;
    }
    if (folder.back() != '/') folder += '/';
    if (!IsFolder(folder)) return Fail("Invalid output folder");
    return true;
  }

  bool CheckFormat() {
    if (st_.InputFormat.empty()) st_.InputFormat = AllowedInputFormats().front();
    if (st_.OutputFormat.empty()) st_.OutputFormat = AllowedOutputFormats().front();
    Debug("Conversion: " + st_.OutputFormat);
    if (!IsAllowedOutputFormat(st_.OutputFormat)) return Fail("Invalid conversion type");
    Debug("JPG BPP: " + N(s_.JPGBPP));
    Debug("JPG Quality: " + N(s_.JPGQuality));
    Debug("JPG Chroma Subsampling: " + VocabularyWord(kVocJpgChroma, s_.JPGChroma));
    Debug("JPG Save As: " + VocabularyWord(kVocJpgSaveAs, s_.JPGSaveAs));
    if (!IsAllowedDepth("jpg", s_.JPGBPP)) return Fail("Invalid jpg-bpp value");
    if (s_.JPGQuality < 1 || s_.JPGQuality > 100) return Fail("Invalid jpg-quality value");
    return true;
  }

  bool CheckImageOptions() {
    if (s_.DoImageRotation) {
      Debug("Image Rotation Type: " + VocabularyWord(kVocRotationType, s_.ImageRotationType));
      Debug("Image Rotation: " + N(s_.ImageRotation));
      Debug("Image Rotation Back Color: " + s_.ImageRotationBackColor);
    }
    if (s_.DoImageResize) {
      Debug("Width: " + N(s_.ImageWidth) + " " + VocabularyWord(kVocUnit, s_.ImageWidthUnit));
      if (s_.ImageWidth == 0) return Fail("Invalid width value");
      Debug("Height: " + N(s_.ImageHeight) + " " + VocabularyWord(kVocUnit, s_.ImageHeightUnit));
      if (s_.ImageHeight == 0) return Fail("Invalid height value");
      Debug("Keep Aspect Ratio: " + N(s_.KeepAspectRatio));
      Debug("Image Resize Type: " + VocabularyWord(kVocResizeType, s_.ImageResizeType));
      Debug("Image Resize Algorithm: " + VocabularyWord(kVocResizeAlgorithm, s_.ImageResizeAlgorithm));
    }
    Debug("Flip Horizontal: " + N(s_.DoImageFlipHorizontal));
    Debug("Flip Vertical: " + N(s_.DoImageFlipVertical));
    if (s_.DoImageColorCorrection) {
      Debug("Brightness: " + N(s_.ImageBrightness));
      if (s_.ImageBrightness < -100 || s_.ImageBrightness > 100) return Fail("Invalid brightness value");
      Debug("Contrast: " + N(s_.ImageContrast));
      if (s_.ImageContrast < -100 || s_.ImageContrast > 100) return Fail("Invalid contrast value");
      Debug("Gamma: " + FormatFloat(s_.ImageGamma, 2));
      // Written so that a gamma that is no number fails too.
      if (!(s_.ImageGamma >= 0.01f && s_.ImageGamma <= 9.99f)) return Fail("Invalid gamma value");
      Debug("Invert: " + N(s_.ImageInvert));
    }
    Debug("Greyscale: " + N(s_.DoImageGreyscale));
    if (s_.DoImageThreshold) Debug("Image Threshold: " + N(s_.ImageThreshold));
    if (s_.DoImageDither) Debug("Image Dithering Algorithm: " + VocabularyWord(kVocDither, s_.ImageDitherAlgorithm));
    Debug("Frame: " + VocabularyWord(kVocFrame, s_.DoFrame));
    if (s_.DoFrame == 1) {
      Debug("Frame left: " + N(s_.SolidLeft));
      Debug("Frame right: " + N(s_.SolidRight));
      Debug("Frame top: " + N(s_.SolidTop));
      Debug("Frame bottom: " + N(s_.SolidBottom));
      Debug("Frame left color: " + s_.SolidLeftColor);
      Debug("Frame right color: " + s_.SolidRightColor);
      Debug("Frame top color: " + s_.SolidTopColor);
      Debug("Frame bottom color: " + s_.SolidBottomColor);
      Debug("Frame opacity: " + N(s_.SolidOpacity));
    }
    return true;
  }

  bool CheckWatermark() {
    Debug("Watermark: " + VocabularyWord(kVocWatermark, s_.DoWatermark));
    if (s_.DoWatermark == 1) {
      Debug("Watermark text: " + s_.Text);
      Debug("Watermark font: " + s_.Font);
      Debug("Watermark font size: " + N(s_.FontSize));
      Debug("Watermark font leading: " + N(s_.FontLeading));
      Debug("Watermark font color: " + s_.FontColor);
      Debug("Watermark font style: " + VocabularyWord(kVocFontStyle, s_.FontStyle));
      Debug("Watermark font effect: " + VocabularyWord(kVocFontEffect, s_.FontEffect));
      Debug("Watermark text antialiasing: " + N(s_.TextAntialiasing));
      Debug("Watermark text alignment: " + VocabularyWord(kVocTextAlignment, s_.TextAlignment));
      Debug("Watermark text padding: " + N(s_.TextPadding));
      Debug("Watermark text opacity: " + N(s_.TextOpacity));
      Debug("Watermark background color: " + s_.BackColor);
      Debug("Watermark background opacity: " + N(s_.BackOpacity));
      Debug("Watermark boundary: " + VocabularyWord(kVocBoundary, s_.TextBoundary));
      Debug("Watermark position: " + VocabularyWord(kVocPosition, s_.TextPosition));
      Debug("Watermark offset (x/y): " + N(s_.TextXOffset) + "/" + N(s_.TextYOffset));
      Debug("Watermark rotation: " + N(s_.TextRotation));
      Debug("Watermark size/mode: " + VocabularyWord(kVocSize, s_.TextSize));
      font_ = LoadFont(WatermarkFontRequest(s_));
      if (!font_) return Fail("Invalid watermark font");
      session_.watermarkFont = font_.get();
    } else if (s_.DoWatermark == 2) {
      Debug("Watermark image: " + s_.Image);
      Debug("Watermark greyscale: " + N(s_.ImageGreyscale));
      Debug("Watermark opacity: " + N(s_.ImageOpacity));
      Debug("Watermark boundary: " + VocabularyWord(kVocBoundary, s_.ImageBoundary));
      Debug("Watermark position: " + VocabularyWord(kVocPosition, s_.ImagePosition));
      Debug("Watermark offset (x/y): " + N(s_.ImageXOffset) + "/" + N(s_.ImageYOffset));
      Debug("Watermark rotation: " + N(s_.WatermarkImageRotation));
      Debug("Watermark size/mode: " + VocabularyWord(kVocSize, s_.ImageSize));
      if (FileSize(s_.Image) <= 0) return Fail("Invalid watermark image");
    }
    return true;
  }

  bool ListNaming() {
    Debug("Filename Mask: " + s_.FilenameMask);
    Debug("File Timestamp: " + VocabularyWord(kVocFileTimestamp, s_.FileTimestamp));
    if (s_.FileTimestamp == 2) Debug("Custom Timestamp: " + N(s_.CustomTimestamp));
    Debug("Keep Subfolders: " + N(s_.KeepSubfolders));
    if (many_ != Many::No) Debug("Jobs: " + (session_.jobs > 0 ? N(session_.jobs) : std::string("one per core")));
    if (session_.jobs < 0) return Fail("Invalid jobs value");
    return true;
  }

  static std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
  }

  const Settings& s_;
  RunState& st_;
  Session& session_;
  bool quiet_;
  Console& console_;
  bool debug_;
  Many many_ = Many::No;
  bool besideInputs_ = false;
  bool importProblems_ = false;
  FontHandle font_;  // lives for the run, freed when it ends
};

}  // namespace

int RunCommandLine(Session& session, bool quiet, Console& console) {
  session.print = [&console](std::string_view line) { console.Line(line); };
  int code = Run(session, quiet, console).Go();
  session.watermarkFont = nullptr;
  session.print = nullptr;
  return code;
}

}  // namespace rastello
