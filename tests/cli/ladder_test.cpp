// Several sizes of each picture from one run (--widths, --heights): every output is the file a
// run of its own size writes, named apart, counted, reported and listed for srcset.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

namespace fs = std::filesystem;

std::string Suite(const std::string& name) { return std::string(RASTELLO_PNGSUITE) + "/" + name; }

// The JPEG files of a folder, by name.
std::vector<std::string> JpegsIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".jpg") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class LadderTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    SavePng(MakeRgba(300, 200, [](int x, int y) { return Gradient(x, y, 300, 200); }).get(), dir / "wide.png");
    SavePng(MakeRgb(90, 250, [](int x, int y) { return Gradient(y, x, 250, 90); }).get(), dir / "tall.png");
    SavePng(MakeRgb(20, 12, [](int, int) { return Rgba{255, 0, 0}; }).get(), dir / "logo.png");
  }
  // The folder after -o, made first.
  static void MakeOutputFolder(const std::vector<std::string>& args) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "-o" && args[i + 1] != "-") fs::create_directories(args[i + 1]);
  }
  ProgramResult Ok(std::vector<std::string> args) {
    MakeOutputFolder(args);
    args.insert(args.begin(), "-q");
    ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r;
  }
};

struct Kind {
  const char* name;
  std::string path;  // relative to the test's folder, or a PngSuite file
};
struct Way {
  const char* name;
  std::vector<std::string> options;
  bool turns = false;  // a quarter turn: a landscape picture is then portrait
};

// Each output of the ladder against a separate run at its size, byte for byte: picture kinds
// x the streamed path and the bitmap path (a watermark over a flipped picture; a picture
// turned and its contrast raised, the turn made once for every output) x plain quality and a
// largest size.
TEST_F(LadderTest, EachOutputIsTheFileARunOfItsOwnSizeWrites) {
  const std::vector<Kind> kinds = {
      {"plain", "wide.png"},
      {"portrait", "tall.png"},
      {"alpha", Suite("basn6a08.png")},
      {"palette", Suite("basn3p08.png")},
      {"palette with transparency", Suite("tbrn2c08.png")},
      {"16-bit", Suite("basn2c16.png")},
      {"interlaced", Suite("basi2c08.png")},
  };
  const std::vector<Way> paths = {
      {"streamed", {}},
      {"bitmap with a watermark", {"--wm-image=" + (dir / "logo.png"), "--flip-vertical"}},
      {"bitmap turned, with a colour step", {"--rotation=90", "--contrast=10"}, true},
  };
  const std::vector<Way> modes = {{"plain", {}}, {"max size", {"--jpg-max-size=4000"}}};
  int n = 0;
  for (const Kind& kind : kinds)
    for (const Way& path : paths)
      for (const Way& mode : modes) {
        SCOPED_TRACE(std::string(kind.name) + ", " + path.name + ", " + mode.name);
        const std::string input = kind.path.starts_with("/") ? kind.path : dir / kind.path;
        const std::string ladder = dir / ("ladder" + std::to_string(n)), single = dir / ("one" + std::to_string(n));
        ++n;
        fs::create_directories(ladder);
        fs::create_directories(single);
        std::vector<std::string> args = {"-i", input, "-o", ladder, "--widths=24,60%,11"};
        args.insert(args.end(), path.options.begin(), path.options.end());
        args.insert(args.end(), mode.options.begin(), mode.options.end());
        Ok(args);
        const std::vector<std::string> outputs = JpegsIn(ladder);
        ASSERT_EQ(outputs.size(), 3u);
        for (const std::string& name : outputs) {
          const std::string madeAt = (fs::path(ladder) / name).string();
          Bitmap made = LoadAny(madeAt);
          ASSERT_TRUE(made);
          const int w = int(FreeImage_GetWidth(made.get())), h = int(FreeImage_GetHeight(made.get()));
          std::vector<std::string> own = {"-i",
                                          input,
                                          "-o",
                                          single,
                                          "--width=" + std::to_string(w),
                                          "--height=" + std::to_string(h),
                                          "--filename-mask=" + name};
          // The aspect ratio kept gives the same size where the ratio's rounding allows.
          if ((std::string(kind.name) == "portrait") == path.turns) own.emplace_back("--keep-aspect-ratio");
          own.insert(own.end(), path.options.begin(), path.options.end());
          own.insert(own.end(), mode.options.begin(), mode.options.end());
          Ok(own);
          EXPECT_EQ(ReadFile(madeAt), ReadFile((fs::path(single) / name).string())) << name;
        }
      }
}

TEST_F(LadderTest, NamesTakeTheWidthUnlessTheMaskNamesASize) {
  Ok({"-i", dir / "wide.png", "-o", dir / "plain", "--widths=100,50"});
  EXPECT_EQ(JpegsIn(dir / "plain"), (std::vector<std::string>{"wide-100w.jpg", "wide-50w.jpg"}));
  Ok({"-i", dir / "wide.png", "-o", dir / "masked", "--widths=100,50",
      "--filename-mask=%filename%_%width%x%height%.%ext%"});
  EXPECT_EQ(JpegsIn(dir / "masked"), (std::vector<std::string>{"wide_100x67.jpg", "wide_50x33.jpg"}));
  Ok({"-i", dir / "tall.png", "-o", dir / "heights", "--heights=100,50%"});
  EXPECT_EQ(JpegsIn(dir / "heights"), (std::vector<std::string>{"tall-100h.jpg", "tall-125h.jpg"}));
  Bitmap tall = LoadAny(dir / "heights/tall-100h.jpg");
  EXPECT_EQ(FreeImage_GetHeight(tall.get()), 100u);
  EXPECT_EQ(FreeImage_GetWidth(tall.get()), 36u);
}

// A width beyond the picture is left out with a note, or written at the picture's own width
// when the list asks for it with "!"; enlarging takes the resize turned on for all images.
TEST_F(LadderTest, WidthsLargerThanThePicture) {
  fs::create_directories(dir / "out");
  ProgramResult r = Run({"-i", dir / "a.png", "-o", dir / "out", "--widths=20,80,100!,120!"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(JpegsIn(dir / "out"), (std::vector<std::string>{"a-20w.jpg", "a-40w.jpg"}));
  EXPECT_NE(r.err.find("80w left out: the picture is only 40 x 30"), std::string::npos) << r.err;
  const std::vector<std::string> lines = AfterBanner(r);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Files converted: 1 of 1, outputs: 2");
  EXPECT_EQ(ReadFile(dir / "out/a-40w.jpg"),
            (Ok({"-i", dir / "a.png", "-o", dir / "own"}), ReadFile(dir / "own/a.jpg")));

  Ok({"-i", dir / "a.png", "-o", dir / "up", "--widths=80", "--width=1", "--height=1"});
  EXPECT_EQ(JpegsIn(dir / "up"), (std::vector<std::string>{"a-80w.jpg"}));
}

TEST_F(LadderTest, BadListsAreRefused) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--widths=0"}, "Error: Invalid widths value"},
      {{"--widths=320,"}, "Error: Invalid widths value"},
      {{"--widths=320,abc"}, "Error: Invalid widths value"},
      {{"--widths=-5"}, "Error: Invalid widths value"},
      {{"--widths=1001%"}, "Error: Invalid widths value"},
      {{"--widths=70000"}, "Error: Invalid widths value"},
      {{"--heights=12!!"}, "Error: Invalid heights value"},
      {{"--widths=320", "--heights=200"}, "Error: Invalid heights value"},
  };
  for (const auto& [options, error] : cases) {
    SCOPED_TRACE(options.front());
    fs::create_directories(dir / "bad");
    std::vector<std::string> args = {"-i", dir / "a.png", "-o", dir / "bad"};
    args.insert(args.end(), options.begin(), options.end());
    ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.out.find(error), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir / "bad/a.jpg"));
  }
}

// A run of several pictures: a report line an output with its width, the counts of pictures
// and outputs, a picture up to date when all its outputs are, and the srcset text.
TEST_F(LadderTest, ReportUpdateSummaryAndSrcset) {
  fs::create_directories(dir / "in");
  fs::copy_file(dir / "wide.png", dir / "in/wide.png");
  fs::copy_file(dir / "a.png", dir / "in/a.png");
  fs::create_directories(dir / "out");
  ProgramResult r = Run({"-i", dir / "in", "-o", dir / "out", "--widths=32,120", "--report=" + (dir / "r.jsonl"),
                         "--srcset=" + (dir / "srcset.txt"), "--jobs=2"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  std::vector<std::string> lines = AfterBanner(r);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Files converted: 2 of 2, outputs: 3");
  EXPECT_EQ(JpegsIn(dir / "out"), (std::vector<std::string>{"a-32w.jpg", "wide-120w.jpg", "wide-32w.jpg"}));

  const std::vector<std::string> report = Lines(ReadFile(dir / "r.jsonl"));
  ASSERT_EQ(report.size(), 4u);
  int converted = 0, skipped = 0;
  for (const std::string& line : report) {
    converted += line.find("\"status\":\"converted\"") != std::string::npos;
    skipped += line.find("\"status\":\"skipped\"") != std::string::npos;
  }
  EXPECT_EQ(converted, 3);
  EXPECT_EQ(skipped, 1);
  // Every output's line carries its input's time, which --update-from compares.
  for (const std::string& line : report) {
    const size_t at = line.find("\"modified_in_ns\":");
    ASSERT_NE(at, std::string::npos) << line;
    EXPECT_NE(line.compare(at + 17, 2, "0,"), 0) << line;
  }
  EXPECT_NE(ReadFile(dir / "r.jsonl").find("\"output\":\"" + (dir / "out/wide-120w.jpg") + "\""), std::string::npos);
  EXPECT_NE(ReadFile(dir / "r.jsonl").find("\"width_out\":120,\"height_out\":80"), std::string::npos);

  std::vector<std::string> srcset = Lines(ReadFile(dir / "srcset.txt"));
  std::sort(srcset.begin(), srcset.end());
  EXPECT_EQ(srcset, (std::vector<std::string>{"a-32w.jpg 32w", "wide-32w.jpg 32w, wide-120w.jpg 120w"}));

  r = Run({"-i", dir / "in", "-o", dir / "out", "--widths=32,120", "--update"});
  lines = AfterBanner(r);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Files converted: 0 of 2, skipped: 2, outputs: 0");

  // A new size makes the picture out of date again; its other outputs are left as they are.
  fs::remove(dir / "out/wide-32w.jpg");
  r = Run({"-i", dir / "in", "-o", dir / "out", "--widths=32,120", "--update"});
  lines = AfterBanner(r);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Files converted: 1 of 2, skipped: 1, outputs: 1");
  EXPECT_TRUE(fs::exists(dir / "out/wide-32w.jpg"));
}

// -d names the quality each output was written at when a look or a size chose it, by width.
TEST_F(LadderTest, TheListingNamesEachOutputsQuality) {
  for (const std::string& choice : {std::string("--jpg-target=80"), std::string("--jpg-max-size=4000")}) {
    SCOPED_TRACE(choice);
    fs::create_directories(dir / "out");
    ProgramResult r =
        Run({"-i", dir / "wide.png", "-o", dir / "out", "--widths=64,160", choice, "-d", "--if-exists=overwrite"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const std::string width : {"64w: ", "160w: "})
      EXPECT_TRUE(Contains(r.out, width + "JPG Quality Used: ")) << width << "\n" << r.out;
  }
}

// A size that cannot fit the largest size asked for fails that output alone, on either path:
// the other outputs are written, each the file a run of its own size writes.
TEST_F(LadderTest, AnOutputThatCannotFitFailsAlone) {
  uint32_t seed = 7;
  SavePng(MakeRgb(300, 200,
                  [&seed](int, int) {
                    seed = seed * 1664525u + 1013904223u;
                    return Rgba{uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8)};
                  })
              .get(),
          dir / "noise.png");
  const std::vector<Way> paths = {{"streamed", {}}, {"bitmap", {"--flip-vertical"}}};
  for (const Way& path : paths) {
    SCOPED_TRACE(path.name);
    const std::string ladder = dir / (std::string("ladder-") + path.name),
                      own = dir / (std::string("own-") + path.name);
    fs::create_directories(ladder);
    fs::create_directories(own);
    std::vector<std::string> args = {"-i", dir / "noise.png", "-o", ladder, "--widths=240,24", "--jpg-max-size=1000"};
    args.insert(args.end(), path.options.begin(), path.options.end());
    ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the JPEG cannot be made smaller than 1000 bytes"), std::string::npos) << r.err;
    EXPECT_EQ(JpegsIn(ladder), (std::vector<std::string>{"noise-24w.jpg"}));
    std::vector<std::string> single = {"-i",
                                       dir / "noise.png",
                                       "-o",
                                       own,
                                       "--width=24",
                                       "--height=16",
                                       "--keep-aspect-ratio",
                                       "--jpg-max-size=1000",
                                       "--filename-mask=noise-24w.jpg"};
    single.insert(single.end(), path.options.begin(), path.options.end());
    Ok(single);
    EXPECT_EQ(ReadFile(ladder + "/noise-24w.jpg"), ReadFile(own + "/noise-24w.jpg"));
  }
}

TEST_F(LadderTest, StandardOutputTakesOneJpegOnly) {
  ProgramResult r = Run({"-i", dir / "a.png", "-o", "-", "--widths=20,10"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Error: Invalid output folder"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace rastello::test
