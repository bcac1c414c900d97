// The checks of a command-line run: each failing value gives its one error line and code, on
// standard output, where they always went, and on standard error as well.
#include <sys/stat.h>

#include "cli_fixture.h"

namespace rastello::test {
namespace {

// One row of the table below. An exit code of 2 marks a parse error, whose lines come without the
// banner; the last of `lines` is also the whole of what standard error must hold.
struct CheckCase {
  const char* name;
  std::vector<std::string> args;   // "@" stands for the test folder
  std::vector<std::string> lines;  // after the banner
  int exitCode;
};

// Copies each argument and puts `folder` in place of every '@'. With a folder of "/t/", "@a.png"
// becomes "/t/a.png".
std::vector<std::string> WithFolder(const std::vector<std::string>& args, const std::string& folder) {
  std::vector<std::string> out;
  for (std::string a : args) {
    // The search goes on past the folder just put in, so an '@' within the folder's own path is
    // never replaced in turn.
    for (size_t at = a.find('@'); at != std::string::npos; at = a.find('@', at + folder.size()))
      a.replace(at, 1, folder);
    out.push_back(a);
  }
  return out;
}

// Each case runs twice: once as given, and once quiet with standard output thrown away, where
// standard error must still carry the same single line.
TEST_F(CliTest, EachCheckStopsTheRunWithItsLine) {
  // An empty file, a copy of the PNG with no extension, and a folder whose name looks like a
  // picture give the input checks something to refuse.
  WriteFile(dir / "empty.png", "");
  WriteFile(dir / "noext", ReadFile(dir / "a.png"));
  ::mkdir((dir / "folder.png").c_str(), 0755);
  const std::vector<std::string> start = {"Preparing..."};
  // The lines most failing cases expect after the banner: "Preparing..." and then that case's
  // error.
  auto after = [&](const char* error) {
    std::vector<std::string> v = start;
    v.emplace_back(error);
    return v;
  };
  const CheckCase cases[] = {
      {"no extension", {"-i", "@noext"}, after("Error: Invalid input file"), 1},
      // A folder is searched for pictures (ManyTest); this one holds none.
      {"input folder",
       {"-i", "@folder.png"},
       {"Preparing...", "Importing...", "Import complete, new files added: 0", "Conversion stopped",
        "No input file(s) found. Please, add valid file(s) and try again!"},
       1},
      {"missing input", {"-i", "@missing.png"}, after("Error: Invalid input file"), 1},
      {"empty input", {"-i", "@empty.png"}, after("Error: Invalid input file"), 1},
      {"parent output", {"-i", "@a.png", "-o", "../out"}, after("Error: Incorrect output folder"), 1},
      {"parent inside a relative output",
       {"-i", "@a.png", "-o", "./../out"},
       after("Error: Incorrect output folder"),
       1},
      {"parent inside an absolute output",
       {"-i", "@a.png", "-o", "@/../out"},
       after("Error: Incorrect output folder"),
       1},
      {"parent at the end", {"-i", "@a.png", "-o", "@/.."}, after("Error: Incorrect output folder"), 1},
      {"missing output", {"-i", "@a.png", "-o", "@nowhere"}, after("Error: Invalid output folder"), 1},
      {"upper-case conversion", {"-i", "@a.png", "-c", "JPG"}, after("Error: Invalid conversion type"), 1},
      {"other conversion", {"-i", "@a.png", "-c", "png"}, after("Error: Invalid conversion type"), 1},
      {"jpg bpp 32", {"-i", "@a.png", "--jpg-bpp=32"}, after("Error: Invalid jpg-bpp value"), 1},
      {"quality 0", {"-i", "@a.png", "--jpg-quality=0"}, after("Error: Invalid jpg-quality value"), 1},
      {"quality 101", {"-i", "@a.png", "--jpg-quality=101"}, after("Error: Invalid jpg-quality value"), 1},
      {"max size with a unit of its own",
       {"-i", "@a.png", "--jpg-max-size=3GB"},
       after("Error: Invalid jpg-max-size value"),
       1},
      {"max size below 0", {"-i", "@a.png", "--jpg-max-size=-1"}, after("Error: Invalid jpg-max-size value"), 1},
      {"max size in parts of a byte",
       {"-i", "@a.png", "--jpg-max-size=1.5"},
       after("Error: Invalid jpg-max-size value"),
       1},
      {"width without height", {"-i", "@a.png", "--width=800"}, after("Error: Invalid height value"), 1},
      {"height without width", {"-i", "@a.png", "--height=800"}, after("Error: Invalid width value"), 1},
      {"brightness 101", {"-i", "@a.png", "--brightness=101"}, after("Error: Invalid brightness value"), 1},
      {"contrast -101", {"-i", "@a.png", "--contrast=-101"}, after("Error: Invalid contrast value"), 1},
      {"gamma 0.005", {"-i", "@a.png", "--gamma=0.005"}, after("Error: Invalid gamma value"), 1},
      {"gamma 10", {"-i", "@a.png", "--gamma=10"}, after("Error: Invalid gamma value"), 1},
      {"gamma no number", {"-i", "@a.png", "--gamma=abc"}, after("Error: Invalid gamma value"), 1},
      {"gamma NaN", {"-i", "@a.png", "--gamma=NaN"}, after("Error: Invalid gamma value"), 1},
      {"made-up font",
       {"-i", "@a.png", "--wm-text=x", "--wm-font=No Such Family 42"},
       after("Error: Invalid watermark font"),
       1},
      {"missing watermark image",
       {"-i", "@a.png", "--wm-image=@missing.png"},
       after("Error: Invalid watermark image"),
       1},
      {"background of five digits",
       {"-i", "@a.png", "--background=12345"},
       after("Error: Invalid background value"),
       1},
      {"background no colour is named",
       {"-i", "@a.png", "--background=chartreuse"},
       after("Error: Invalid background value"),
       1},
      {"metadata word of no list", {"-i", "@a.png", "--metadata=exif,gps"}, after("Error: Invalid metadata value"), 1},
      {"metadata list of commas", {"-i", "@a.png", "--metadata=,"}, after("Error: Invalid metadata value"), 1},
      {"if-larger word of no list", {"-i", "@a.png", "--if-larger=maybe"}, after("Error: Invalid if-larger value"), 1},
      {"colour word of no list", {"-i", "@a.png", "--colour=adobe"}, after("Error: Invalid colour value"), 1},
      {"color word of no list", {"-i", "@a.png", "--color=p3"}, after("Error: Invalid colour value"), 1},
      {"intent word of no list",
       {"-i", "@a.png", "--colour-intent=saturation"},
       after("Error: Invalid colour-intent value"),
       1},
      {"incomplete option", {"-i", "@a.png", "--jpg-quality="}, {"Error: Incorrect number of parameters"}, 2},
      {"missing profile", {"-i", "@a.png", "--profile=@missing.ini"}, {"Error: Invalid profile file"}, 2},
  };
  // SCOPED_TRACE tags each failure with the case's name, since every case shares this one test.
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramResult r = Run(WithFolder(c.args, dir.path()));
    EXPECT_EQ(r.exitCode, c.exitCode);
    // A parse error ends the run before the banner is printed, so the whole of standard output is
    // compared; every other case is compared after the banner.
    if (c.exitCode == 2)
      EXPECT_EQ(r.lines(), c.lines);  // a parse error comes before the banner
    else
      EXPECT_EQ(AfterBanner(r), c.lines);
    // Standard error holds only the last expected line. For the input folder, that is the "No
    // input file(s) found" line, not an "Error:" line.
    EXPECT_EQ(r.err, c.lines.back() + "\n");
    // Quiet, with standard output thrown away: standard error alone still says why.
    std::vector<std::string> quiet = WithFolder(c.args, dir.path());
    // The quiet flag goes first, ahead of the case's own arguments.
    quiet.insert(quiet.begin(), "-q");
    ProgramOptions errorsOnly;
    // The shell takes the program as $0 and its arguments as $@, sends its standard output to
    // /dev/null, and then replaces itself with the program, so the exit code is the program's own.
    errorsOnly.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/null"};
    ProgramResult q = Run(quiet, errorsOnly);
    EXPECT_EQ(q.exitCode, c.exitCode);
    EXPECT_EQ(q.out, "");
    EXPECT_EQ(q.err, c.lines.back() + "\n");
  }
  // No case may convert anything: a.jpg would land beside a.png in the test folder.
  EXPECT_FALSE(Exists(dir / "a.jpg"));
}

// The limit values on either side of each range are accepted. With -q a run that succeeds prints
// nothing on standard output.
TEST_F(CliTest, LimitValuesPass) {
  const std::vector<std::vector<std::string>> passing = {
      {"--jpg-quality=1"},
      {"--jpg-quality=100"},
      {"--jpg-bpp=8"},
      {"--jpg-bpp=24"},
      {"--brightness=-100"},
      {"--brightness=100"},
      {"--gamma=0.01"},
      {"--gamma=9.99"},
      {"--invert"},
      {"--wm-text=Sample"},
      {"--wm-font=arial", "--wm-text=x"},
  };
  for (const auto& extra : passing) {
    // The first extra argument is enough to tell the cases apart.
    SCOPED_TRACE(extra[0]);
    std::vector<std::string> args = {"-q", "-i", dir / "a.png"};
    args.insert(args.end(), extra.begin(), extra.end());
    ProgramResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
  }
}

// With -d the settings are listed before the checks, so the gamma error comes after the listing,
// and gamma shows two decimals.
TEST_F(CliTest, AGammaErrorFollowsTheListingAboveIt) {
  ProgramResult r = Run({"-d", "-i", dir / "a.png", "--gamma=10"});
  std::vector<std::string> lines = AfterBanner(r);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{"Brightness: 0", "Contrast: 0", "Gamma: 10.00", "Error: Invalid gamma value"}));
  EXPECT_EQ(lines[1], "Input: " + dir / "a.png");
}

// A list file is read (ManyTest has the rest); one that names nothing to convert queues nothing.
TEST_F(CliTest, FilesThatAreNotQueued) {
  // The list file names a single BMP whose bytes are no real picture. Neither the list nor the BMP
  // queues anything, and both end with exit code 1.
  WriteFile(dir / "list.txt", dir / "photo.bmp\n");
  WriteFile(dir / "photo.bmp", "BM fake");
  for (const char* name : {"list.txt", "photo.bmp"}) {
    SCOPED_TRACE(name);
    ProgramResult r = Run({"-q", "-i", dir / name});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{"Conversion stopped",
                                        "No input file(s) found. Please, add valid file(s) and try again!"}));
    ProgramResult loud = Run({"-i", dir / name});
    std::vector<std::string> lines = AfterBanner(loud);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "Import complete, new files added: 0");
  }
}

// Run sets the working folder to the test folder, so relative inputs and outputs resolve there.
TEST_F(CliTest, RelativeFoldersAreTakenFromTheCurrentFolder) {
  ::mkdir((dir / "out").c_str(), 0755);
  ::mkdir((dir / "sub").c_str(), 0755);
  // A bare input name: the output lands beside it, in the current folder.
  ProgramResult bare = Run({"-d", "-i", "a.png"});
  EXPECT_EQ(bare.exitCode, 0);
  EXPECT_TRUE(Exists(dir / "a.jpg"));
  std::vector<std::string> lines = AfterBanner(bare);
  // The saved path is printed in full, even though the input was given as a bare name.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[OK] Saving As: " + dir / "a.jpg"), lines.end());
  for (const char* out : {"out", "./out", "out/"}) {
    SCOPED_TRACE(out);
    ::unlink((dir / "out/a.jpg").c_str());
    EXPECT_EQ(Run({"-q", "-i", "a.png", "-o", out}).exitCode, 0);
    EXPECT_TRUE(Exists(dir / "out/a.jpg"));
  }
  // Two dots inside a name are no step up.
  ::mkdir((dir / "a..b").c_str(), 0755);
  EXPECT_EQ(Run({"-q", "-i", "a.png", "-o", "a..b"}).exitCode, 0);
  EXPECT_TRUE(Exists(dir / "a..b/a.jpg"));
  // Run from another folder with a relative input.
  ProgramOptions inSub;
  // From sub/, "../a.png" names the test folder's own picture; the output is given in full.
  inSub.workingDir = dir / "sub";
  EXPECT_EQ(Run({"-q", "-i", "../a.png", "-o", dir / "out"}, inSub).exitCode, 0);
  // The missing folder is not created.
  EXPECT_EQ(Run({"-q", "-i", "a.png", "-o", "new"}).exitCode, 1);
  EXPECT_FALSE(Exists(dir / "new"));
}

}  // namespace
}  // namespace rastello::test
