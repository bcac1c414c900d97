// What the command line prints: help, version, banner, the status lines and the debug listing.
#include "cli_fixture.h"

namespace rastello::test {
namespace {

// Each line of the help that looks blank is a single space. The listing is compared whole, so any
// line added, dropped, reworded or moved fails the test.
TEST_F(CliTest, HelpTextLineByLine) {
  const std::vector<std::string> expected = {
      " ",
      "Usage: rastello -i <filename> [options]",
      "       rastello -i <folder | list.lst | -> [--jobs=N] [options]",
      " ",
      "  rastello -i example.png",
      "  rastello -i /tmp/example.png",
      "  rastello -i /tmp/example.png -o /tmp/converted",
      "  rastello -i /tmp/example.png -o /tmp/converted --jpg-quality=95",
      " ",
      "Options:",
      " ",
      "  -h, -?, --help            Display this help and exit",
      "  -i FILE, --input=FILE     Set input file",
      "  -o PATH, --output=PATH    Set output folder",
      "  -c STR, --conversion=STR  Set output extension, STR = (jpg | bmp | ...)",
      " ",
      "Advanced options:",
      " ",
      "  --width=NUM               Set output image width",
      "  --height=NUM              Set output image height",
      "  --filename-mask=STR       Define output filename format",
      "  --flip-horizontal         Flip output image horizontally",
      "  --flip-vertical           Flip output image vertically",
      "  --brightness=NUM          Set output image brightness, NUM = -100..100",
      "  --contrast=NUM            Set output image contrast, NUM = -100..100",
      "  --gamma=NUM               Set output image gamma, NUM = 0.01..9.99",
      "  --invert                  Invert output image",
      "  --greyscale               Greyscale output image",
      "  --profile=FILE            Set configuration file with required settings",
      "    ...                     Refer documentation for all available options",
      " ",
      "Other options:",
      " ",
      "  -q, --quiet               Don't print status messages to stdout",
      "  -d, --debug               Print debug information to stdout",
      "  -p, --pause               Pause at exit",
      "  -v, --version             Display version information and exit",
  };
  // The upper-case -H and --HELP count as help too. Each of the four spellings prints the same
  // help and ends with 0, even though -i names an input.
  for (const char* word : {"-h", "-?", "--HELP", "-H"}) {
    SCOPED_TRACE(word);
    ProgramResult r = Run({word, "-i", "a.png"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.lines(), expected);
    // No carriage return may appear anywhere in standard output, so every line ends in a bare
    // newline.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
  }
  // No a.jpg after the four runs shows that asking for help converts nothing.
  EXPECT_FALSE(Exists(dir / "a.jpg"));
}

TEST_F(CliTest, VersionIsTheOnlyLine) {
  // Standard output must be exactly the version and one newline for each of the three spellings:
  // no banner and no status lines.
  for (const char* word : {"-v", "--version", "-V"}) {
    ProgramResult r = Run({word, "-i", "a.png"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "3.3\n") << word;
  }
  // As with help, the input named by -i is left unconverted.
  EXPECT_FALSE(Exists(dir / "a.jpg"));
}

TEST_F(CliTest, NormalRunPrintsTheStatusLines) {
  // No -o is given, so the JPG is saved beside its input in dir.
  ProgramResult r = Run({"-i", dir / "a.png"});
  EXPECT_EQ(r.exitCode, 0);
  // AfterBanner keeps the banner out of the comparison. These six lines must be the whole rest of
  // standard output, in this order.
  EXPECT_EQ(AfterBanner(r),
            (std::vector<std::string>{"Preparing...", "Importing...", "Import complete, new files added: 1",
                                      "Converting...", "Conversion complete", "Files converted: 1 of 1"}));
  EXPECT_EQ(r.err, "");
  Bitmap jpeg = LoadAny(dir / "a.jpg");
  ASSERT_TRUE(jpeg);
  // The JPG is loaded back and must be 40 pixels wide, so a run with no size options must give a
  // picture of that width.
  EXPECT_EQ(FreeImage_GetWidth(jpeg.get()), 40u);
}

// The settings are listed between Preparing and Importing. Each file's Processing, File Format and
// Saving As lines come between Converting and Conversion complete. Output shows the input's folder
// because no -o is given.
TEST_F(CliTest, DebugListingWithDefaults) {
  ProgramResult r = Run({"-i", dir / "a.png", "-d"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(AfterBanner(r), (std::vector<std::string>{
                                "Preparing...",
                                "Input: " + dir / "a.png",
                                "Output: " + dir.path(),
                                "Conversion: jpg",
                                "JPG BPP: 0",
                                "JPG Quality: 95",
                                "JPG Chroma Subsampling: none",
                                "JPG Save As: standard",
                                "Flip Horizontal: 0",
                                "Flip Vertical: 0",
                                "Greyscale: 0",
                                "Frame: none",
                                "Watermark: none",
                                "Filename Mask: %filename%.%ext%",
                                "File Timestamp: current",
                                "Keep Subfolders: 1",
                                "Importing...",
                                "Import complete, new files added: 1",
                                "Converting...",
                                "Processing: " + dir / "a.png",
                                "File Format: PNG",
                                "[OK] Saving As: " + dir / "a.jpg",
                                "Conversion complete",
                                "Files converted: 1 of 1",
                            }));
}

TEST_F(CliTest, DebugListingOfEverySection) {
  WriteFile(dir / "logo.png", ReadFile(dir / "a.png"));
  // The options are given in an order unlike the listing's, so the test also fixes the order in
  // which the program prints its sections.
  ProgramResult r = Run({"-i",
                         dir / "a.png",
                         "-d",
                         "--rotation=90",
                         "--rotation-back-color=FF0000",
                         "--width=50",
                         "--height=50",
                         "--width-unit=percent",
                         "--height-unit=percent",
                         "--keep-aspect-ratio",
                         "--resize-algorithm=lanczos",
                         "--flip-vertical",
                         "--brightness=-5",
                         "--contrast=10",
                         "--gamma=1.5",
                         "--greyscale",
                         "--threshold=128",
                         "--dither=bayer16",
                         "--fr-solid-left=3",
                         "--fr-solid-top-color=00FF00",
                         "--wm-image=" + dir / "logo.png",
                         "--wm-image-x-offset=-4",
                         "--file-timestamp=custom",
                         "--file-timestamp-custom=86400",
                         "--no-subfolders",
                         "--filename-mask=%filename%_x.%ext%",
                         "--jpg-chroma=medium",
                         "--jpg-save-as=progressive",
                         "--jpg-quality=80"});
  std::vector<std::string> lines = AfterBanner(r);
  // Settings that are not given show their defaults. The frame's right, top and bottom widths stay
  // 0 and their colours 000000. The watermark's y offset stays 10 while x is the given -4. Gamma
  // 1.5 is printed with two decimals, as 1.50.
  const std::vector<std::string> expected = {
      "Preparing...",
      "Input: " + dir / "a.png",
      "Output: " + dir.path(),
      "Conversion: jpg",
      "JPG BPP: 0",
      "JPG Quality: 80",
      "JPG Chroma Subsampling: medium",
      "JPG Save As: progressive",
      "Image Rotation Type: simple",
      "Image Rotation: 90",
      "Image Rotation Back Color: FF0000",
      "Width: 50 percent",
      "Height: 50 percent",
      "Keep Aspect Ratio: 1",
      "Image Resize Type: allimages",
      "Image Resize Algorithm: lanczos",
      "Flip Horizontal: 0",
      "Flip Vertical: 1",
      "Brightness: -5",
      "Contrast: 10",
      "Gamma: 1.50",
      "Invert: 0",
      "Greyscale: 1",
      "Image Threshold: 128",
      "Image Dithering Algorithm: bayer16",
      "Frame: solid",
      "Frame left: 3",
      "Frame right: 0",
      "Frame top: 0",
      "Frame bottom: 0",
      "Frame left color: 000000",
      "Frame right color: 000000",
      "Frame top color: 00FF00",
      "Frame bottom color: 000000",
      "Frame opacity: 255",
      "Watermark: image",
      "Watermark image: " + dir / "logo.png",
      "Watermark greyscale: 0",
      "Watermark opacity: 255",
      "Watermark boundary: image",
      "Watermark position: bottomright",
      "Watermark offset (x/y): -4/10",
      "Watermark rotation: 0",
      "Watermark size/mode: fixed",
      "Filename Mask: %filename%_x.%ext%",
      "File Timestamp: custom",
      "Custom Timestamp: 86400",
      "Keep Subfolders: 0",
      "Importing...",
  };
  // Only the lines up to Importing... are compared. The guard keeps the slice within the lines if
  // the output is shorter than expected.
  ASSERT_GE(lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + expected.size()), expected);
}

TEST_F(CliTest, DebugListingOfATextWatermark) {
  // Font, size, colour, leading and the 10/10 offset are left at their defaults. The %width% in
  // the text must be listed as given, not filled in.
  ProgramResult r = Run({"-i", dir / "a.png", "-d", "--wm-text=Hello %width%", "--wm-font-style=bolditalic",
                         "--wm-font-effect=strikethrought", "--wm-text-antialiasing", "--wm-text-alignment=center",
                         "--wm-text-position=topleft", "--wm-back-opacity=0"});
  std::vector<std::string> lines = AfterBanner(r);
  const std::vector<std::string> expected = {
      "Watermark: text",
      "Watermark text: Hello %width%",
      "Watermark font: Arial",
      "Watermark font size: 14",
      "Watermark font leading: 0",
      "Watermark font color: FFFFFF",
      "Watermark font style: bolditalic",
      "Watermark font effect: strikethrought",
      "Watermark text antialiasing: 1",
      "Watermark text alignment: center",
      "Watermark text padding: 0",
      "Watermark text opacity: 255",
      "Watermark background color: 000000",
      "Watermark background opacity: 0",
      "Watermark boundary: image",
      "Watermark position: topleft",
      "Watermark offset (x/y): 10/10",
      "Watermark rotation: 0",
      "Watermark size/mode: fixed",
      "Filename Mask: %filename%.%ext%",
  };
  // The block is found by its first line, so the settings before it are not checked. The Filename
  // Mask line must follow it directly.
  auto start = std::find(lines.begin(), lines.end(), "Watermark: text");
  ASSERT_NE(start, lines.end());
  // Without this guard the slice below could run past the last line.
  ASSERT_GE(size_t(lines.end() - start), expected.size());
  EXPECT_EQ(std::vector<std::string>(start, start + expected.size()), expected);
  EXPECT_EQ(r.exitCode, 0);
}

// -q silences the status lines but not failures. A file that is no picture still prints Conversion
// stopped on standard output and its reason on standard error, and the run exits with 1.
TEST_F(CliTest, QuietRunsPrintNothingButFailures) {
  ProgramResult ok = Run({"-q", "-i", dir / "a.png"});
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, "");
  WriteFile(dir / "bad.png", "not a picture");
  ProgramResult bad = Run({"-q", "-i", dir / "bad.png"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.lines(), std::vector<std::string>{"Conversion stopped"});
  EXPECT_EQ(bad.err, dir / "bad.png" + ": not a PNG file\n");
  // An input that does not exist is reported on standard output even under -q. Its exit code is
  // not checked here.
  ProgramResult error = Run({"-q", "-i", dir / "missing.png"});
  EXPECT_EQ(error.lines(), std::vector<std::string>{"Error: Invalid input file"});
}

TEST_F(CliTest, PauseEndsWithAPromptButNotAfterAnError) {
  // Standard input is no terminal here, so the wait returns at once.
  ProgramResult r = Run({"-p", "-q", "-i", dir / "a.png"});
  EXPECT_EQ(r.exitCode, 0);
  // -q does not silence the prompt, and the prompt is the only line printed.
  EXPECT_EQ(r.lines(), std::vector<std::string>{"Press any key to exit."});
  // An -i with nothing after it ends with 2. The error is printed alone, with no prompt after it.
  ProgramResult e = Run({"-p", "-i"});
  EXPECT_EQ(e.exitCode, 2);
  EXPECT_EQ(e.lines(), std::vector<std::string>{"Error: Incorrect number of parameters"});
}

}  // namespace
}  // namespace rastello::test
