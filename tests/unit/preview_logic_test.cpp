// The preview's side without widgets: the worker that keeps only the newest request, the
// conversion that matches a run byte for byte, the texts under the view, zoom and pan.
#include "gui/preview_logic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>

#include "engine/run/memory.h"
#include "i18n/strings.h"
#include "support/convert.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello::test {
namespace {

using gui::PreviewOutcome;
using gui::PreviewRequest;
using gui::PreviewView;
using gui::PreviewWorker;
using gui::ViewSize;

// Waits on `condition` with a time limit.
bool WaitFor(const std::function<bool()>& condition, int limitMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

PreviewRequest RequestFor(const std::string& path, int quality) {
  PreviewRequest request;
  request.settings = DefaultSettings();
  request.settings.JPGQuality = quality;
  request.inputPath = path;
  request.outputFormat = "jpg";
  return request;
}

// A converter that holds quality 1 until it is abandoned and converts the rest at once.
struct HeldConverter {
  std::atomic<bool> holding{false}, sawAbandon{false};
  std::atomic<int> calls{0};
  gui::PreviewConverter Converter() {
    return [this](const RunPlan& plan, const FileJob&, FileInHand& file, const ConvertOptions&) {
      ++calls;
      FileResult result;
      if (plan.jpeg.quality == 1) {
        holding = true;
        if (WaitFor([&] { return file.Abandoned(); })) sawAbandon = true;
        return std::move(result.Fail(kAbandonedReason));
      }
      result.status = FileStatus::Converted;
      result.quality = plan.jpeg.quality;
      return result;
    };
  }
};

TEST(PreviewWorker, ANewerRequestAbandonsTheOneInHandAndOnlyItsOutcomeComes) {
  HeldConverter held;
  std::atomic<int> finished{0};
  PreviewWorker worker(
      [&](const PreviewRequest&, const std::shared_ptr<const FileResult>&, FileInHand&) {
        return gui::PreviewFinish{std::any(++finished), nullptr};
      },
      held.Converter());
  const uint64_t first = worker.Submit(RequestFor("a.png", 1));
  ASSERT_TRUE(WaitFor([&] { return held.holding.load(); }));
  EXPECT_TRUE(worker.Busy());
  const uint64_t second = worker.Submit(RequestFor("a.png", 70));
  EXPECT_GT(second, first);
  std::optional<PreviewOutcome> outcome;
  ASSERT_TRUE(WaitFor([&] { return (outcome = worker.Take()).has_value(); }));
  EXPECT_TRUE(held.sawAbandon);
  EXPECT_EQ(outcome->number, second);
  EXPECT_EQ(outcome->result->quality, 70);
  // The abandoned conversion was never finished for showing.
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(WaitFor([&] { return !worker.Busy(); }));
  EXPECT_FALSE(worker.Take().has_value());
}

TEST(PreviewWorker, RequestsThatPileUpAreConvertedOnlyAsTheNewest) {
  HeldConverter held;
  PreviewWorker worker(nullptr, held.Converter());
  worker.Submit(RequestFor("a.png", 1));
  ASSERT_TRUE(WaitFor([&] { return held.holding.load(); }));
  for (int q = 10; q <= 50; q += 10) worker.Submit(RequestFor("a.png", q));
  std::optional<PreviewOutcome> outcome;
  ASSERT_TRUE(WaitFor([&] { return (outcome = worker.Take()).has_value(); }));
  EXPECT_EQ(outcome->result->quality, 50);
  // The held one and the newest; those in between were replaced while they waited.
  EXPECT_EQ(held.calls, 2);
}

// Only the view moved: the JPEG shown is looked at again where the view is, not made again;
// once the settings change, or the JPEG asked for is not the one kept, it is made again.
TEST(PreviewWorker, ARequestThatOnlyMovesTheViewTakesTheJpegItHasInsteadOfConvertingAgain) {
  HeldConverter held;
  std::vector<const FileResult*> finished;
  PreviewWorker worker(
      [&](const PreviewRequest&, const std::shared_ptr<const FileResult>& result, FileInHand&) {
        finished.push_back(result.get());
        return gui::PreviewFinish{std::any(int(finished.size())), nullptr};
      },
      held.Converter());
  auto next = [&] {
    std::optional<PreviewOutcome> outcome;
    EXPECT_TRUE(WaitFor([&] { return (outcome = worker.Take()).has_value(); }));
    return outcome;
  };
  const uint64_t made = worker.Submit(RequestFor("a.png", 60));
  const std::optional<PreviewOutcome> first = next();
  ASSERT_TRUE(first && !first->viewOnly);
  EXPECT_EQ(held.calls, 1);

  // Moved twice: each time the kept JPEG, the second asked for as the first move's number.
  uint64_t shown = made;
  for (int move = 0; move < 2; ++move) {
    PreviewRequest moved = RequestFor("a.png", 60);
    moved.sameAs = shown;
    shown = worker.Submit(moved);
    const std::optional<PreviewOutcome> outcome = next();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->viewOnly);
    EXPECT_EQ(outcome->number, shown);
    EXPECT_EQ(outcome->result, first->result);
    EXPECT_EQ(outcome->milliseconds, first->milliseconds);
    EXPECT_EQ(std::any_cast<int>(outcome->pictures), move + 2);
  }
  EXPECT_EQ(held.calls, 1);
  EXPECT_EQ(finished.back(), first->result.get());

  // Another quality converts; a move asked for the JPEG before it cannot take the new one.
  const uint64_t other = worker.Submit(RequestFor("a.png", 70));
  ASSERT_FALSE(next()->viewOnly);
  EXPECT_EQ(held.calls, 2);
  PreviewRequest stale = RequestFor("a.png", 70);
  stale.sameAs = shown;
  ASSERT_LT(stale.sameAs, other);
  worker.Submit(stale);
  const std::optional<PreviewOutcome> remade = next();
  ASSERT_TRUE(remade.has_value());
  EXPECT_FALSE(remade->viewOnly);
  EXPECT_EQ(remade->result->quality, 70);
  EXPECT_EQ(held.calls, 3);
}

TEST(PreviewWorker, EndingItAbandonsTheConversionInHandAndWaitsForIt) {
  HeldConverter held;
  {
    PreviewWorker worker(nullptr, held.Converter());
    worker.Submit(RequestFor("a.png", 1));
    ASSERT_TRUE(WaitFor([&] { return held.holding.load(); }));
  }
  EXPECT_TRUE(held.sawAbandon);
}

// A finisher whose first pictures are 1 and whose finer step, held until `release`, makes 2.
struct HeldFinisher {
  std::atomic<bool> refining{false}, release{false}, sawAbandon{false};
  PreviewWorker::Finisher Finisher() {
    return [this](const PreviewRequest&, const std::shared_ptr<const FileResult>&, FileInHand&) {
      return gui::PreviewFinish{std::any(1), [this](FileInHand& file) -> std::any {
                                  refining = true;
                                  WaitFor([&] { return release || file.Abandoned(); });
                                  if (file.Abandoned()) {
                                    sawAbandon = true;
                                    return {};
                                  }
                                  return 2;
                                }};
    };
  }
};

TEST(PreviewWorker, TheFinerPicturesFollowTheFirstAndANewerRequestAbandonsThem) {
  HeldConverter held;
  for (const bool takeFirst : {true, false}) {
    SCOPED_TRACE(takeFirst ? "the first pictures taken" : "the first pictures not taken");
    HeldFinisher finisher;
    PreviewWorker worker(finisher.Finisher(), held.Converter());
    const uint64_t number = worker.Submit(RequestFor("a.png", 60));
    ASSERT_TRUE(WaitFor([&] { return finisher.refining.load(); }));
    EXPECT_TRUE(worker.Busy());
    if (takeFirst) {
      std::optional<PreviewOutcome> first = worker.Take();
      ASSERT_TRUE(first.has_value());
      EXPECT_EQ(first->number, number);
      EXPECT_FALSE(first->finer);
      EXPECT_EQ(first->result->quality, 60);
      EXPECT_EQ(std::any_cast<int>(first->pictures), 1);
    }
    finisher.release = true;
    ASSERT_TRUE(WaitFor([&] { return !worker.Busy(); }));
    std::optional<PreviewOutcome> finer = worker.Take();
    ASSERT_TRUE(finer.has_value());
    EXPECT_EQ(finer->number, number);
    EXPECT_EQ(std::any_cast<int>(finer->pictures), 2);
    // Not taken, the outcome goes out whole with the finer pictures.
    EXPECT_EQ(finer->finer, takeFirst);
    ASSERT_EQ(finer->result == nullptr, takeFirst);
    if (!takeFirst) {
      EXPECT_EQ(finer->result->quality, 60);
    }
    EXPECT_FALSE(worker.Take().has_value());
  }
  HeldFinisher finisher;
  PreviewWorker worker(finisher.Finisher(), held.Converter());
  const uint64_t old = worker.Submit(RequestFor("a.png", 60));
  ASSERT_TRUE(WaitFor([&] { return finisher.refining.load(); }));
  finisher.refining = false;
  const uint64_t newer = worker.Submit(RequestFor("a.png", 70));
  ASSERT_TRUE(WaitFor([&] { return finisher.refining.load(); }));
  EXPECT_TRUE(finisher.sawAbandon);
  finisher.release = true;
  ASSERT_TRUE(WaitFor([&] { return !worker.Busy(); }));
  std::optional<PreviewOutcome> outcome = worker.Take();
  ASSERT_TRUE(outcome.has_value());
  EXPECT_NE(outcome->number, old);
  EXPECT_EQ(outcome->number, newer);
  EXPECT_EQ(outcome->result->quality, 70);
  EXPECT_EQ(std::any_cast<int>(outcome->pictures), 2);
}

TEST(PreviewViewMath, ThePictureSizesAndTheOneAViewDrawsFrom) {
  struct Case {
    ViewSize picture;
    int levels;
    ViewSize smallest;
  };
  const Case cases[] = {
      {{4000, 3000}, 4, {500, 375}},  // 12 MP: 4000, 2000, 1000, 500
      {{4001, 3001}, 4, {501, 376}},  // odd sides round up, as the decoder's scaling does
      {{513, 10}, 2, {257, 5}},      {{512, 512}, 1, {512, 512}}, {{9000, 3}, 1, {9000, 3}},  // too thin to halve
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.picture.width) + "x" + std::to_string(c.picture.height));
    EXPECT_EQ(gui::LevelCount(c.picture), c.levels);
    const ViewSize smallest = gui::LevelSize(c.picture, c.levels - 1);
    EXPECT_EQ(smallest.width, c.smallest.width);
    EXPECT_EQ(smallest.height, c.smallest.height);
  }
  // The smallest size still as large as what is shown, never past the last.
  const std::pair<double, int> zooms[] = {{2, 0},    {1, 0},     {0.6, 0}, {0.5, 1}, {0.3, 1},
                                          {0.25, 2}, {0.225, 2}, {0.1, 3}, {0.01, 3}};
  for (const auto& [zoom, level] : zooms) EXPECT_EQ(gui::LevelFor(zoom, 4), level) << zoom;
}

// The preview's JPEG is the file a run writes, for settings that take either path and a size.
TEST(PreviewConversion, IsTheFileARunWritesByteForByte) {
  TempDir dir;
  const std::string png = dir / "in.png";
  SavePng(MakeRgb(300, 200, [](int x, int y) { return Gradient(x, y, 300, 200); }).get(), png);
  struct Case {
    const char* name;
    std::function<void(Settings&)> change;
  } cases[] = {
      {"defaults", [](Settings&) {}},
      {"quality 40, progressive, no subsampling",
       [](Settings& s) {
         s.JPGQuality = 40;
         s.JPGSaveAs = 3;
         s.JPGChroma = 0;
       }},
      {"resized to half",
       [](Settings& s) {
         s.DoImageResize = 1;
         s.ImageWidth = 50;
         s.ImageWidthUnit = 1;
         s.ImageHeight = 50;
         s.ImageHeightUnit = 1;
       }},
      {"flipped and brightened (the bitmap path)",
       [](Settings& s) {
         s.DoImageFlipVertical = 1;
         s.DoImageColorCorrection = 1;
         s.ImageBrightness = 20;
       }},
      {"at most 4000 bytes", [](Settings& s) { s.JPGMaxSize = 4000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewRequest request = RequestFor(png, 90);
    c.change(request.settings);
    TempDir out;
    request.outputFolder = out.path();
    FileInHand file;
    const FileResult preview = gui::ConvertForPreview(request, file);
    ASSERT_TRUE(preview.converted()) << preview.FailureReason;
    EXPECT_TRUE(ListFolder(out.path()).empty());  // nothing written while previewing
    const FileResult run = RunOne(PlanFor(request.settings, out.path()), png);
    ASSERT_TRUE(run.converted()) << run.FailureReason;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(preview.jpeg.data), preview.jpeg.size),
              ReadFile(run.OutputPath));
    EXPECT_EQ(preview.quality, run.quality);
  }
}

// The worker scores every JPEG it shows, after the JPEG is out, against the rows it was made
// of, on either path and whichever writer: the very score of the written JPEG decoded and
// measured against those pixels; a look asked for keeps the score its search took.
TEST(PreviewWorker, EachJpegIsScoredAgainstTheRowsItWasMadeOf) {
  BuildStringTables("");
  TempDir dir;
  const int w = 48, h = 40;
  const auto colour = [](int x, int y) {
    return Rgba{uint8_t(x * 5), uint8_t((x * y) % 251), uint8_t(255 - y * 6), 255};
  };
  SavePng(MakeRgb(w, h, colour).get(), dir / "colour.png");
  SavePng(MakeRgb(w, h,
                  [](int x, int y) {
                    return Rgba{uint8_t(x * 4 + y), uint8_t(x * 4 + y), uint8_t(x * 4 + y), 255};
                  })
              .get(),
          dir / "grey.png");
  struct Case {
    const char* name;
    const char* file;
    int components;
    bool flipped;
    std::function<void(Settings&)> change;
  } cases[] = {
      {"streamed", "colour.png", 3, false, [](Settings&) {}},
      {"streamed, grey", "grey.png", 1, false, [](Settings&) {}},
      {"streamed, smallest", "colour.png", 3, false, [](Settings& s) { s.JPGSaveAs = 4; }},
      {"bitmap path, FreeImage's writer", "colour.png", 3, true, [](Settings& s) { s.DoImageFlipHorizontal = 1; }},
      {"bitmap path, smallest", "colour.png", 3, true,
       [](Settings& s) {
         s.DoImageFlipHorizontal = 1;
         s.JPGSaveAs = 4;
       }},
      {"a look asked for", "colour.png", 3, false,
       [](Settings& s) {
         s.JPGTarget = "high";
         s.JPGQuality = 100;  // the cap, which reaches it
       }},
  };
  std::vector<std::shared_ptr<const FileResult>> results;
  PreviewWorker worker([&](const PreviewRequest&, const std::shared_ptr<const FileResult>& result, FileInHand&) {
    return gui::PreviewFinish{std::any(result), nullptr};
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PreviewRequest request = RequestFor(dir / c.file, 60);
    request.outputFolder = dir.path();
    c.change(request.settings);
    const uint64_t number = worker.Submit(request);
    // The JPEG goes out first, its score to follow; then the score, on its own or with it.
    std::optional<PreviewOutcome> first, scored;
    ASSERT_TRUE(WaitFor([&] { return (first = worker.Take()).has_value(); }));
    ASSERT_EQ(first->number, number);
    ASSERT_TRUE(first->result && first->result->converted()) << first->result->FailureReason;
    if (first->scored) {
      scored = first;
    } else {
      EXPECT_TRUE(first->scoring);
      ASSERT_TRUE(WaitFor([&] { return (scored = worker.Take()).has_value(); }));
      EXPECT_TRUE(scored->finer);
    }
    ASSERT_EQ(scored->number, number);
    ASSERT_TRUE(scored->scored);
    ASSERT_TRUE(scored->score.has_value());

    const FileResult& result = *first->result;
    const Bitmap source = LoadAny(dir / c.file);
    const std::optional<double> expected =
        JpegScore(std::string(reinterpret_cast<const char*>(result.jpeg.data), result.jpeg.size),
                  TopDownSamples(source.get(), c.components, c.flipped), w, h, c.components);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(*scored->score, *expected);
    EXPECT_LT(*scored->score, 100);
    if (!request.settings.JPGTarget.empty()) {
      EXPECT_GT(result.scores, 0);
      EXPECT_GE(*scored->score, 80);
    }
    EXPECT_TRUE(WaitFor([&] { return !worker.Busy(); }));
  }

  // A palette of some megapixels streams in bands on several threads, where there are cores
  // for them: the rows kept are still the picture's, in order.
  const int bw = 1600, bh = 1300;
  const Bitmap colours = MakeRgb(bw, bh, [](int x, int y) {
    return Rgba{uint8_t((x / 7 + y / 5) * 13), uint8_t((x * y / 97) % 256), uint8_t(y / 6), 255};
  });
  const Bitmap palette(FreeImage_ColorQuantize(colours.get(), FIQ_WUQUANT));
  ASSERT_TRUE(palette);
  SavePng(palette.get(), dir / "palette.png");
  PreviewRequest request = RequestFor(dir / "palette.png", 50);
  request.outputFolder = dir.path();
  const uint64_t number = worker.Submit(request);
  std::shared_ptr<const FileResult> result;
  std::optional<double> score;
  ASSERT_TRUE(WaitFor([&] {
    if (std::optional<PreviewOutcome> o = worker.Take(); o && o->number == number) {
      if (o->result) result = o->result;
      if (o->scored) score = o->score;
    }
    return result && score;
  }));
  const Bitmap rgb(FreeImage_ConvertTo24Bits(palette.get()));
  EXPECT_EQ(*score, JpegScore(std::string(reinterpret_cast<const char*>(result->jpeg.data), result->jpeg.size),
                              TopDownSamples(rgb.get(), 3), bw, bh, 3));
}

// The score of a JPEG follows its pictures; a newer request gives up the score of the JPEG
// before it, so that no score of an older JPEG ever comes; a request that only moves the view
// takes the score of the JPEG it keeps.
TEST(PreviewWorker, ANewerRequestGivesUpTheScoreOfTheJpegBeforeIt) {
  BuildStringTables("");
  TempDir dir;
  SavePng(MakeRgb(64, 48, [](int x, int y) { return Gradient(x, y, 64, 48); }).get(), dir / "a.png");
  HeldFinisher finisher;
  std::mutex mutex;
  std::vector<PreviewOutcome> outcomes;
  PreviewWorker* taker = nullptr;
  PreviewWorker worker(finisher.Finisher(), nullptr, [&] {
    std::lock_guard<std::mutex> lock(mutex);
    if (std::optional<PreviewOutcome> outcome = taker->Take()) outcomes.push_back(std::move(*outcome));
  });
  taker = &worker;
  PreviewRequest request = RequestFor(dir / "a.png", 60);
  request.outputFolder = dir.path();
  const uint64_t first = worker.Submit(request);
  ASSERT_TRUE(WaitFor([&] { return finisher.refining.load(); }));
  finisher.refining = false;
  request.settings.JPGQuality = 30;
  const uint64_t second = worker.Submit(request);
  ASSERT_TRUE(WaitFor([&] { return finisher.refining.load(); }));
  EXPECT_TRUE(finisher.sawAbandon);
  finisher.release = true;
  ASSERT_TRUE(WaitFor([&] { return !worker.Busy(); }));

  std::unique_lock<std::mutex> lock(mutex);
  std::optional<double> score;
  std::shared_ptr<const FileResult> jpeg;
  for (const PreviewOutcome& o : outcomes) {
    SCOPED_TRACE(o.number);
    EXPECT_TRUE(o.number == first || o.number == second);
    if (o.number == first) {
      EXPECT_TRUE(o.scoring);  // the first JPEG went out, to be scored...
      EXPECT_FALSE(o.scored);  // ...which never came
    }
    if (o.number == second && o.result) jpeg = o.result;
    if (o.number == second && o.scored) score = o.score;
  }
  ASSERT_TRUE(jpeg && score.has_value());
  EXPECT_EQ(jpeg->quality, 30);
  const Bitmap source = LoadAny(dir / "a.png");
  EXPECT_EQ(*score, JpegScore(std::string(reinterpret_cast<const char*>(jpeg->jpeg.data), jpeg->jpeg.size),
                              TopDownSamples(source.get(), 3), 64, 48, 3));

  // Only the view moves: the JPEG kept, with its score, measured once.
  outcomes.clear();
  PreviewRequest view = request;
  view.sameAs = second;
  lock.unlock();
  const uint64_t moved = worker.Submit(view);
  EXPECT_TRUE(WaitFor([&] { return !worker.Busy(); }));
  lock.lock();
  ASSERT_FALSE(outcomes.empty());
  EXPECT_EQ(outcomes.front().number, moved);
  EXPECT_TRUE(outcomes.front().viewOnly);
  EXPECT_TRUE(outcomes.front().scored);
  EXPECT_FALSE(outcomes.front().scoring);
  EXPECT_EQ(outcomes.front().score, score);
}

// A score is given up as soon as its file is, and a picture the metric cannot measure, or
// whose rows were too many to keep, has none; rows are kept only within their limit.
TEST(PreviewWorker, AScoreIsGivenUpWithItsFileAndNoneIsHadWithoutItsRows) {
  TempDir dir;
  SavePng(MakeRgb(32, 32, [](int x, int y) { return Gradient(x, y, 32, 32); }).get(), dir / "a.png");
  auto rows = std::make_shared<JpegRows>();
  rows->most = gui::kScoredRowsBytes;
  FileInHand file;
  PreviewRequest request = RequestFor(dir / "a.png", 50);
  request.outputFolder = dir.path();
  const FileResult result = gui::ConvertForPreview(request, file, nullptr, rows);
  ASSERT_TRUE(result.converted());
  ASSERT_EQ(rows->pixels.size(), size_t(32) * 32 * 3);
  EXPECT_TRUE(gui::PreviewScore(result, *rows, file, 2).has_value());
  FileInHand abandoned;
  abandoned.Abandon();
  EXPECT_FALSE(gui::PreviewScore(result, *rows, abandoned, 2).has_value());
  EXPECT_FALSE(gui::PreviewScore(result, JpegRows(), file, 2).has_value());

  JpegRows limited;
  limited.most = uint64_t{32} * 32 * 3;
  EXPECT_NE(limited.Keep(32, 32, 3), nullptr);
  EXPECT_EQ(limited.Keep(32, 33, 3), nullptr);
  EXPECT_TRUE(limited.pixels.empty());

  SavePng(MakeRgb(7, 30, [](int x, int y) { return Gradient(x, y, 7, 30); }).get(), dir / "narrow.png");
  request = RequestFor(dir / "narrow.png", 50);
  request.outputFolder = dir.path();
  const FileResult narrow = gui::ConvertForPreview(request, file, nullptr, rows);
  ASSERT_TRUE(narrow.converted());
  EXPECT_FALSE(gui::PreviewScore(narrow, *rows, file, 2).has_value());
}

TEST(PreviewConversion, SettingsTheConvertButtonRefusesFailWithItsWarning) {
  BuildStringTables("");
  TempDir dir;
  const std::string png = dir / "in.png";
  SavePng(MakeRgb(8, 8, [](int x, int y) { return Gradient(x, y, 8, 8); }).get(), png);
  PreviewRequest request = RequestFor(png, 90);
  request.settings.DoImageResize = 1;
  request.settings.ImageWidth = 0;
  request.settings.ImageHeight = 0;
  FileInHand file;
  FileResult result = gui::ConvertForPreview(request, file);
  EXPECT_FALSE(result.converted());
  EXPECT_EQ(result.FailureReason, "Invalid resize width value!");

  request = RequestFor(png, 90);
  request.settings.DoWatermark = 2;
  request.settings.Image = dir / "missing.png";
  result = gui::ConvertForPreview(request, file);
  EXPECT_EQ(result.FailureReason, "Unable to load selected file as a watermark image: " + dir / "missing.png");

  // What only the command line refused before, the preview refuses too, with the window's words.
  request = RequestFor(png, 90);
  request.settings.JPGQuality = 0;
  result = gui::ConvertForPreview(request, file);
  EXPECT_EQ(result.FailureReason, "Invalid JPEG quality value: 0! The quality runs from 1 to 100.");

  WriteFile(dir / "broken.png", "\x89PNG\r\n\x1a\nnot a picture");
  result = gui::ConvertForPreview(RequestFor(dir / "broken.png", 90), file);
  EXPECT_FALSE(result.converted());
  EXPECT_FALSE(result.FailureReason.empty());
}

TEST(PreviewTexts, TheScoreHasOneDecimalAndSaysWhileItIsMeasured) {
  BuildStringTables("");
  const struct {
    std::optional<double> score;
    bool measuring;
    const char* text;
  } cases[] = {
      {90.44, false, "SSIMULACRA 2: 90.4"},      {90.45001, false, "SSIMULACRA 2: 90.5"},
      {100, false, "SSIMULACRA 2: 100.0"},       {-12.34, false, "SSIMULACRA 2: -12.3"},
      {-0.01, false, "SSIMULACRA 2: 0.0"},       {std::nullopt, false, ""},
      {std::nullopt, true, "SSIMULACRA 2: ..."},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::PreviewScoreText(c.score, c.measuring), c.text);
}

TEST(PreviewTexts, SayTheExactSizeItsShareAndHowItWasMade) {
  BuildStringTables("");
  EXPECT_EQ(gui::GroupedDigits(0), "0");
  EXPECT_EQ(gui::GroupedDigits(999), "999");
  EXPECT_EQ(gui::GroupedDigits(1000), "1,000");
  EXPECT_EQ(gui::GroupedDigits(12345678), "12,345,678");
  EXPECT_EQ(gui::PreviewSizeText(123456, 1000000), "123,456 bytes (123.5 kB), 12.3 % of the PNG (1,000,000 bytes)");
  EXPECT_EQ(gui::PreviewSizeText(999960, 0), "999,960 bytes (1,000.0 kB)");

  FileResult result;
  result.facts.ImageWidth = 4000;
  result.facts.ImageHeight = 3000;
  result.quality = 85;
  Settings s;
  EXPECT_EQ(gui::PreviewDetailsText(result, s, 123), "4000 x 3000 pixels, quality 85, made in 0.12 s");
  s.JPGMaxSize = 100000;
  result.quality = 61.25;
  result.trials = 3;
  EXPECT_EQ(gui::PreviewDetailsText(result, s, 1500),
            "4000 x 3000 pixels, quality 61.2 (found for the maximum size), made in 1.50 s");
}

TEST(PreviewViewMath, FitZoomAndPanKeepThePictureInView) {
  const ViewSize picture{4000, 3000}, area{800, 600};
  PreviewView view;
  view.centreX = 2000;
  view.centreY = 1500;
  EXPECT_DOUBLE_EQ(gui::ShownZoom(view, picture, area), 0.2);
  // Fitting never enlarges.
  EXPECT_DOUBLE_EQ(gui::ShownZoom(view, {100, 50}, area), 1.0);

  // Zooming in about a point keeps that picture point under it.
  const double atX = 200, atY = 150;
  const double px = view.centreX + (atX - 400) / 0.2, py = view.centreY + (atY - 300) / 0.2;
  gui::ZoomStep(view, picture, area, 1, atX, atY);
  EXPECT_FALSE(view.fit);
  EXPECT_DOUBLE_EQ(view.zoom, 0.25);
  EXPECT_NEAR(gui::ViewX(view, picture, area, px), atX, 1e-9);
  EXPECT_NEAR(gui::ViewY(view, picture, area, py), atY, 1e-9);
  gui::ZoomStep(view, picture, area, -2, 400, 300);
  EXPECT_DOUBLE_EQ(view.zoom, 1.0 / 8);

  // At 100 %, panning stops at the picture's edges.
  gui::ZoomActual(view, picture, area);
  gui::Pan(view, picture, area, 100000, 100000);
  EXPECT_DOUBLE_EQ(view.centreX, 400);
  EXPECT_DOUBLE_EQ(view.centreY, 300);
  EXPECT_DOUBLE_EQ(gui::ViewX(view, picture, area, 0), 0);
  gui::Pan(view, picture, area, -100000, -100000);
  EXPECT_DOUBLE_EQ(view.centreX, 3600);
  // A picture smaller than the view stays in its middle.
  PreviewView small;
  gui::ZoomActual(small, {100, 50}, area);
  gui::Pan(small, {100, 50}, area, 30, 30);
  EXPECT_DOUBLE_EQ(small.centreX, 50);
  EXPECT_DOUBLE_EQ(small.centreY, 25);
  // The steps end at 1/16 and 16.
  gui::ZoomStep(small, {100, 50}, area, 100, 400, 300);
  EXPECT_DOUBLE_EQ(small.zoom, 16);
  gui::ZoomStep(small, {100, 50}, area, -100, 400, 300);
  EXPECT_DOUBLE_EQ(small.zoom, 1.0 / 16);
}

TEST(PreviewParts, WhatIsHeldDecidesAndThePartCoversTheViewAndAPanEachWay) {
  // A 24-megapixel photo and its JPEG are held whole within the run's budget; 26 are not.
  EXPECT_LE(gui::PreviewPicturesBytes({6000, 4000}, {6000, 4000}), kRunMemoryBudget);
  EXPECT_GT(gui::PreviewPicturesBytes({6400, 4000}, {6400, 4000}), kRunMemoryBudget);
  // A resize to a small JPEG does not make a large PNG fit.
  EXPECT_GT(gui::PreviewPicturesBytes({12000, 9000}, {1200, 900}), kRunMemoryBudget);

  const ViewSize picture{20000, 10000}, area{800, 600};
  struct Case {
    const char* name;
    PreviewView view;
    gui::PixelRect part;
  };
  const Case cases[] = {
      // Fitted (how the first preview asks): the middle, at 100 %.
      {"fitted", {true, 1, 0, 0}, {9200, 4400, 1600, 1200}},
      {"zoomed out", {false, 0.25, 5000, 5000}, {4200, 4400, 1600, 1200}},
      {"at 200 %", {false, 2, 5000, 5000}, {4600, 4700, 800, 600}},
      // Against the edges it stays inside the picture.
      {"top left", {false, 1, 100, 50}, {0, 0, 1600, 1200}},
      {"bottom right", {false, 1, 19990, 9999}, {18400, 8800, 1600, 1200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const gui::PixelRect part = gui::PartFor(c.view, area, picture);
    EXPECT_EQ(part, c.part) << part.x << "," << part.y << " " << part.width << "x" << part.height;
    // What the view then shows at that zoom lies in it, with room to pan.
    PreviewView shown = c.view;
    shown.fit = false;
    shown.zoom = std::max(c.view.fit ? 1.0 : c.view.zoom, 1.0);
    if (c.view.fit) shown.centreX = picture.width / 2.0, shown.centreY = picture.height / 2.0;
    gui::KeepInView(shown, picture, area);
    EXPECT_TRUE(part.Contains(gui::ShownPart(shown, picture, area)));
    gui::Pan(shown, picture, area, 300, 200);
    EXPECT_TRUE(part.Contains(gui::ShownPart(shown, picture, area)));
  }
  // A picture smaller than the part: all of it.
  EXPECT_EQ(gui::PartFor({false, 1, 100, 100}, area, {700, 500}), (gui::PixelRect{0, 0, 700, 500}));

  // The PNG under a part: the same pixels when the steps kept its size; through the resize
  // otherwise, read every step pixels when it is larger than its JPEG.
  const gui::PixelRect part{100, 200, 400, 300};
  EXPECT_EQ(gui::PngPartFor(part, {2000, 1000}, {2000, 1000}).rect, part);
  EXPECT_EQ(gui::PngPartFor(part, {2000, 1000}, {2000, 1000}).step, 1);
  const gui::PngPart larger = gui::PngPartFor(part, {8000, 4000}, {2000, 1000});
  EXPECT_EQ(larger.rect, (gui::PixelRect{400, 800, 1600, 1200}));
  EXPECT_EQ(larger.step, 4);
  const gui::PngPart smaller = gui::PngPartFor(part, {1000, 500}, {2000, 1000});
  EXPECT_EQ(smaller.rect, (gui::PixelRect{50, 100, 200, 150}));
  EXPECT_EQ(smaller.step, 1);
  // A JPEG of another shape (rotated, say): the PNG in its middle, cut to the PNG.
  const gui::PngPart beside = gui::PngPartFor({0, 0, 1000, 1000}, {1000, 500}, {1000, 1000});
  EXPECT_EQ(beside.rect, (gui::PixelRect{0, 0, 1000, 500}));
}

TEST(PreviewPlace, TheStoredPlaceHoldsWhileItsTitleBarIsOnAScreen) {
  Settings s;
  const std::vector<gui::ScreenRect> screens = {{0, 0, 1920, 1050}};
  gui::PreviewPlace place = gui::PlacePreview(s, {900, 680}, screens);
  EXPECT_FALSE(place.placed);
  EXPECT_EQ(place.width, 900);
  s.PreviewX = 100;
  s.PreviewY = 50;
  s.PreviewWidth = 1000;
  s.PreviewHeight = 700;
  place = gui::PlacePreview(s, {900, 680}, screens);
  EXPECT_TRUE(place.placed);
  EXPECT_EQ(place.x, 100);
  EXPECT_EQ(place.width, 1000);
  s.PreviewX = 3000;  // a monitor that is gone
  place = gui::PlacePreview(s, {900, 680}, screens);
  EXPECT_FALSE(place.placed);
  EXPECT_EQ(place.width, 1000);  // the size kept
}

// With no place of its own the preview opens beside the main window, on the side with room
// first, never over it; with room nowhere, it takes its least size where it covers least.
TEST(PreviewPlace, BesideTheMainWindowWhereItHasRoomElseWhereItCoversLeast) {
  const std::vector<gui::ScreenRect> screen = {{0, 0, 1920, 1050}};
  const gui::ViewSize wanted{910, 720}, least{570, 460};
  const struct {
    const char* name;
    gui::ScreenRect main;
    gui::ScreenRect expected;
  } cases[] = {
      {"room on the right", {20, 40, 520, 360}, {548, 40, 910, 720}},
      {"room on the left only", {1380, 100, 520, 360}, {462, 100, 910, 720}},
      {"right and left narrow: the room below", {560, 10, 800, 360}, {560, 378, 910, 672}},
      {"kept on the screen, level as far as it goes", {20, 600, 520, 360}, {548, 330, 910, 720}},
      {"less room than wanted on the left", {850, 40, 520, 360}, {0, 40, 842, 720}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const gui::ScreenRect at = gui::PlaceBeside(c.main, wanted, least, screen);
    EXPECT_EQ(gui::Overlap(at, c.main), 0);
    EXPECT_EQ(gui::Overlap(at, screen[0]), int64_t(at.width) * at.height) << "off the screen";
    EXPECT_EQ(std::tie(at.x, at.y, at.width, at.height),
              std::tie(c.expected.x, c.expected.y, c.expected.width, c.expected.height))
        << at.x << "," << at.y << " " << at.width << "x" << at.height;
  }
  // A small screen with the main window in its middle: no side has room for the least size.
  const std::vector<gui::ScreenRect> small = {{0, 0, 1280, 1024}};
  const gui::ScreenRect main{385, 362, 520, 330};
  const gui::ScreenRect at = gui::PlaceBeside(main, wanted, least, small);
  EXPECT_EQ(at.width, least.width);
  EXPECT_EQ(at.height, least.height);
  EXPECT_EQ(gui::Overlap(at, small[0]), int64_t(at.width) * at.height);
  // Covering less than centred over it, and no more than any corner of the screen would.
  const gui::ScreenRect centred{(1280 - 570) / 2, (1024 - 460) / 2, 570, 460};
  EXPECT_LT(gui::Overlap(at, main), gui::Overlap(centred, main));
  for (const gui::ScreenRect corner : {gui::ScreenRect{0, 0, 570, 460}, gui::ScreenRect{710, 0, 570, 460},
                                       gui::ScreenRect{0, 564, 570, 460}, gui::ScreenRect{710, 564, 570, 460}})
    EXPECT_LE(gui::Overlap(at, main), gui::Overlap(corner, main));
}

// Two files of one name from two folders are told apart in the picture list.
TEST(PreviewTexts, PicturesOfOneNameAreListedWithTheirFolders) {
  EXPECT_EQ(gui::PictureItems({"/p/day 1/a.png", "/p/day 2/a.png", "/p/b.png"}),
            (std::vector<std::string>{"a.png — /p/day 1", "a.png — /p/day 2", "b.png"}));
  EXPECT_EQ(gui::PictureItems({"/x/a.png", "/x/A.png"}), (std::vector<std::string>{"a.png", "A.png"}));
}

// The preview says what Convert does that its figure alone would not tell.
TEST(PreviewTexts, WhatConvertDoesBeyondTheSizeIsSaid) {
  BuildStringTables("");
  Settings s = DefaultSettings();
  EXPECT_EQ(gui::IfLargerText(s, 2000, 1000), "");  // written as usual
  s.IfLarger = 1;
  EXPECT_EQ(gui::IfLargerText(s, 2000, 1000), "Convert skips this picture: its JPEG is larger than the PNG");
  EXPECT_EQ(gui::IfLargerText(s, 1000, 1000), "");
  s.IfLarger = 2;
  EXPECT_EQ(gui::IfLargerText(s, 2000, 1000), "Convert writes this JPEG and says it is larger than the PNG");

  s.DoWatermark = 1;
  for (const char* text : {"Taken %HH%:%ii%", "%yyyy%", "no %n% two", "%rnd%"}) {
    s.Text = text;
    EXPECT_TRUE(gui::WatermarkChangesWithTheRun(s)) << text;
  }
  s.Text = "%filename% 100%";
  EXPECT_FALSE(gui::WatermarkChangesWithTheRun(s));
  s.Text = "%hh%";
  s.DoWatermark = 2;  // a picture: no text
  EXPECT_FALSE(gui::WatermarkChangesWithTheRun(s));
}

TEST(PreviewParts, TheOverviewIsReducedByPowersOfTwoToAtMostItsSide) {
  EXPECT_EQ(gui::OverviewStep({2048, 1000}), 1);
  EXPECT_EQ(gui::OverviewStep({2049, 1000}), 2);
  EXPECT_EQ(gui::OverviewStep({1000, 12000}), 8);  // 1500 pixels high
  EXPECT_EQ(gui::OverviewStep({65500, 65500}), 32);
}

}  // namespace
}  // namespace rastello::test
