// Hostile runs: damaged and disguised inputs, awkward paths, folders and disks that refuse the
// output, names the file system cannot hold, runs that race for one name. Each run must end
// with its exit code and exact lines, leave only what it should in the output folder, and
// never harm a file that was there before. Then the fuzz corpora and reproducers, replayed.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <sstream>

#include "cli_fixture.h"
#include "fuzz/targets.h"

namespace rastello::fuzz {
void PrintTo(const NamedTarget& target, std::ostream* os) { *os << target.name; }
}  // namespace rastello::fuzz

namespace rastello::test {
namespace {

using Lines = std::vector<std::string>;

const Lines kConverted = {"Preparing...",  "Importing...",        "Import complete, new files added: 1",
                          "Converting...", "Conversion complete", "Files converted: 1 of 1"};
const Lines kStopped = {"Preparing...", "Importing...", "Import complete, new files added: 1", "Converting...",
                        "Conversion stopped"};
const Lines kNotQueued = {"Preparing...", "Importing...", "Import complete, new files added: 0", "Conversion stopped",
                          "No input file(s) found. Please, add valid file(s) and try again!"};
const Lines kInvalidInput = {"Preparing...", "Error: Invalid input file"};

Lines WithBanner(const Lines& lines) {
  Lines all = kBanner;
  all.insert(all.end(), lines.begin(), lines.end());
  return all;
}

const std::string kPrevious = "the output of an earlier run";
constexpr uid_t kNobody = 65534;

// A folder with in/ for the inputs, out/ for the outputs and run/ for the instance lock.
class Scene {
 public:
  Scene() {
    for (const char* sub : {"in", "out", "run"}) ::mkdir((dir / sub).c_str(), 0755);
    options.workingDir = dir.path();
    options.env["XDG_RUNTIME_DIR"] = dir / "run";
    options.env["XDG_CACHE_HOME"] = dir / "run/cache";  // where the lock goes when its folders are taken
  }
  std::string In(const std::string& name) const { return dir / ("in/" + name); }
  std::string Out(const std::string& name = "") const { return dir / ("out/" + name); }

  std::string Photo(const std::string& name, int width = 64, int height = 48) const {
    SavePng(MakeRgb(width, height, [=](int x, int y) { return Gradient(x, y, width, height); }).get(), In(name));
    return In(name);
  }
  std::string PhotoBytes(int width = 64, int height = 48) const {
    std::string path = Photo(".bytes.png", width, height);
    std::string bytes = ReadFile(path);
    ::unlink(path.c_str());
    return bytes;
  }
  // An earlier output the run must not destroy.
  void Previous(const std::string& name) const { WriteFile(Out(name), kPrevious); }

  // Runs the program as nobody when the test runs as root, who could read and write anything.
  // Everything in the scene becomes nobody's; tests adjust the modes after.
  void AsNobody() {
    bool root = ::geteuid() == 0;
    if (root) options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
      if (root && ::chown(entry.path().c_str(), kNobody, kNobody) != 0) ADD_FAILURE() << "chown " << entry.path();
    }
    ::chmod(dir.path().c_str(), 0755);
  }

  // The run finds no runtime folder; its temporary folder is run/, shared like /tmp.
  void SharedTemporaryFolder() {
    options.env["XDG_RUNTIME_DIR"] = "";
    options.env["TMPDIR"] = dir / "run";
    ::chmod((dir / "run").c_str(), 01777);
  }
  // The lock file's name, and the private folder the run may keep it in.
  static std::string LockName() { return "Tessaly PNG to JPG 3.3.lock"; }
  std::string PrivateFolder() const {
    return dir / ("run/rastello-" + std::to_string(::geteuid() == 0 ? kNobody : ::geteuid()));
  }
  // Holds a lock on `path` as another process would, for as long as the scene lives.
  void Hold(const std::string& path, int operation) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0) ADD_FAILURE() << "cannot hold " << path;
    held.push_back(fd);
  }
  ~Scene() {
    for (int fd : held) ::close(fd);
  }

  TempDir dir;
  ProgramOptions options;
  std::vector<int> held;
};

// A PNG of `width` x `height` whose pixel data is a few bytes: the header is all there is.
std::string PngClaiming(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) png += char(v >> shift);
  png += std::string("\x08\x02\0\0\0", 5) + "CRC!";
  png += std::string("\0\0\0\x04IDAT\x78\x9c\x03\0CRC!\0\0\0\0IEND\xae\x42\x60\x82", 28);
  return png;
}

// Offset of the first chunk of that type in a PNG.
size_t ChunkAt(const std::string& png, const char* type) {
  size_t at = png.find(type);
  EXPECT_NE(at, std::string::npos) << type;
  return at - 4;
}

// A file that says it is a picture of `width` x `height` in its header and holds nothing more.
std::string GifClaiming(uint16_t width, uint16_t height) {
  return std::string("GIF89a") + char(width) + char(width >> 8) + char(height) + char(height >> 8) +
         std::string("\x80\0\0", 3) + std::string(6, '\0') + ";";
}
std::string JpegClaiming(uint16_t width, uint16_t height) {
  return std::string("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20) +
         std::string("\xFF\xC0\0\x11\x08", 5) + char(height >> 8) + char(height) + char(width >> 8) + char(width) +
         std::string("\x03\x01\x11\0\x02\x11\x01\x03\x11\x01\xFF\xD9", 12);
}
std::string BmpClaiming(int32_t width, int32_t height) {
  std::string bmp = "BM" + std::string(12, '\0') + std::string("\x28\0\0\0", 4);
  for (int32_t v : {width, height})
    for (int shift = 0; shift < 32; shift += 8) bmp += char(v >> shift);
  return bmp + std::string("\x01\0\x18\0", 4) + std::string(24, '\0');
}

// A small picture saved by FreeImage in `format`.
std::string PictureIn(FREE_IMAGE_FORMAT format, const std::string& path) {
  Bitmap picture = MakeRgb(16, 16, [](int x, int y) { return Rgba{uint8_t(x * 16), uint8_t(y * 16), 200}; });
  if (format == FIF_GIF || format == FIF_ICO) picture.reset(FreeImage_ColorQuantize(picture.get(), FIQ_WUQUANT));
  if (!picture || !FreeImage_Save(format, picture.get(), path.c_str(), 0)) ADD_FAILURE() << "cannot save " << path;
  return path;
}

const std::string kOddFolder = "d\xC3\xA9j\xC3\xA0 'vu' 100%";
const std::string kOddOutput = "\"sortie\" 50% \xC3\xA9t\xC3\xA9";
const std::string kOddName = "my \"best\" 10% caf\xC3\xA9";

struct HostileCase {
  std::string id;
  // Makes the files in the scene and returns the arguments.
  std::function<Lines(Scene&)> setup;
  int exitCode;
  Lines out;  // standard output, line by line
  // Standard error: when null, the "Error: " lines of standard output and the one saying no input
  // was found, and nothing else; else
  // one line "<input>: <reason>" with this in the reason.
  const char* reason;
  std::string input;                                  // the path printed before the reason, relative to the scene
  std::string folder;                                 // the output folder, relative to the scene
  Lines left;                                         // what the output folder holds afterwards
  std::string previous = "";                          // a file there that must keep its bytes
  std::string converted = "";                         // a file there that must be a JPEG
  std::string planted = "";                           // files there beginning so are the scene's own, not the run's
  std::function<void(const Scene&)> check = nullptr;  // anything more to look at afterwards
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.id; }

std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases = {
      {"TruncatedPng",
       [](Scene& s) {
         std::string png = s.PhotoBytes();
         WriteFile(s.In("cut.png"), png.substr(0, png.size() * 2 / 3));
         s.Previous("cut.jpg");
         return Lines{"-i", "in/cut.png", "-o", "out"};
       },
       1,
       WithBanner(kStopped),
       "cannot decode the PNG data: the file is cut short",
       "in/cut.png",
       "out",
       {"cut.jpg"},
       "cut.jpg"},
      {"BadCrc",
       [](Scene& s) {
         std::string png = s.PhotoBytes();
         size_t idat = ChunkAt(png, "IDAT");
         uint32_t length = uint32_t(uint8_t(png[idat])) << 24 | uint32_t(uint8_t(png[idat + 1])) << 16 |
                           uint32_t(uint8_t(png[idat + 2])) << 8 | uint8_t(png[idat + 3]);
         png[idat + 8 + length] ^= 0x55;  // first byte of the chunk's CRC
         WriteFile(s.In("crc.png"), png);
         s.Previous("crc.jpg");
         return Lines{"-i", "in/crc.png", "-o", "out"};
       },
       1,
       WithBanner(kStopped),
       "CRC error",
       "in/crc.png",
       "out",
       {"crc.jpg"},
       "crc.jpg"},
      {"EmptyFile",
       [](Scene& s) {
         WriteFile(s.In("empty.png"), "");
         s.Previous("empty.jpg");
         return Lines{"-i", "in/empty.png", "-o", "out"};
       },
       1,
       WithBanner(kInvalidInput),
       nullptr,
       "",
       "out",
       {"empty.jpg"},
       "empty.jpg"},
      // A folder is searched for pictures, whatever its name.
      {"FolderAsInput",
       [](Scene& s) {
         ::mkdir(s.In("folder.png").c_str(), 0755);
         return Lines{"-i", "in/folder.png", "-o", "out"};
       },
       1,
       WithBanner(kNotQueued),
       nullptr,
       "",
       "out",
       {}},
      {"UnreadableFile",
       [](Scene& s) {
         s.Photo("secret.png");
         s.Previous("secret.jpg");
         s.AsNobody();
         ::chmod(s.In("secret.png").c_str(), 0);
         return Lines{"-i", "in/secret.png", "-o", "out"};
       },
       3,
       WithBanner(kStopped),
       "cannot open the file: Permission denied",
       "in/secret.png",
       "out",
       {"secret.jpg"},
       "secret.jpg"},
      // Its output name would be the input itself; the input is not even queued.
      {"PngNamedJpg",
       [](Scene& s) {
         WriteFile(s.In("photo.jpg"), s.PhotoBytes());
         return Lines{"-i", "in/photo.jpg"};
       },
       1,
       WithBanner(kNotQueued),
       nullptr,
       "",
       "in",
       {"photo.jpg"},
       "photo.jpg"},
      {"JpegNamedPng",
       [](Scene& s) {
         Bitmap rgb = MakeRgb(32, 24, [](int x, int y) { return Gradient(x, y, 32, 24); });
         if (!FreeImage_Save(FIF_JPEG, rgb.get(), s.In("photo.png").c_str(), 90)) ADD_FAILURE() << "jpeg";
         s.Previous("photo.jpg");
         return Lines{"-i", "in/photo.png", "-o", "out"};
       },
       1,
       WithBanner(kStopped),
       "not a PNG file",
       "in/photo.png",
       "out",
       {"photo.jpg"},
       "photo.jpg"},
      {"BeyondTheSizeLimit",
       [](Scene& s) {
         WriteFile(s.In("huge.png"), PngClaiming(100000, 100000));
         s.Previous("huge.jpg");
         return Lines{"-i", "in/huge.png", "-o", "out"};
       },
       1,
       WithBanner(kStopped),
       "image too large: 100000 x 100000 pixels (the limit is 500 megapixels and 65500 pixels a side)",
       "in/huge.png",
       "out",
       {"huge.jpg"},
       "huge.jpg"},
      // Within the limits, but 200 bytes cannot hold 400 megapixels: refused before the
      // decoder allocates 1.2 GB for them.
      {"TooShortForItsSize",
       [](Scene& s) {
         WriteFile(s.In("bomb.png"), PngClaiming(20000, 20000));
         return Lines{"-i", "in/bomb.png", "-o", "out"};
       },
       1,
       WithBanner(kStopped),
       "cannot decode the PNG data: the file is too short for 20000 x 20000 pixels",
       "in/bomb.png",
       "out",
       {}},
      // A text chunk that claims 2 GB: refused before the decoder sets memory aside for it.
      {"ChunkLongerThanTheFile",
       [](Scene& s) {
         std::string png = s.PhotoBytes();
         png.insert(ChunkAt(png, "IDAT"), std::string("\x7f\xf0\0\0tEXtkey\0value", 17));
         WriteFile(s.In("chunk.png"), png);
         return Lines{"-i", "in/chunk.png", "-o", "out"};
       },
       1,
       WithBanner(kStopped),
       "cannot decode the PNG data: the file is cut short",
       "in/chunk.png",
       "out",
       {}},
      // Printed and written exactly as given; "{dir}" stands for the scene's folder.
      {"BlanksQuotesPercentAndAccents",
       [](Scene& s) {
         ::mkdir(s.In(kOddFolder).c_str(), 0755);
         ::mkdir(s.Out(kOddOutput).c_str(), 0755);
         s.Photo(kOddFolder + "/" + kOddName + ".png");
         return Lines{"-d", "-i", "in/" + kOddFolder + "/" + kOddName + ".png", "-o", "out/" + kOddOutput};
       },
       0,
       WithBanner({"Preparing...",
                   "Input: in/" + kOddFolder + "/" + kOddName + ".png",
                   "Output: out/" + kOddOutput,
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
                   "Processing: in/" + kOddFolder + "/" + kOddName + ".png",
                   "File Format: PNG",
                   "[OK] Saving As: {dir}out/" + kOddOutput + "/" + kOddName + ".jpg",
                   "Conversion complete",
                   "Files converted: 1 of 1"}),
       nullptr,
       "",
       "out/" + kOddOutput,
       {kOddName + ".jpg"},
       "",
       kOddName + ".jpg"},
      // Bytes that are no UTF-8 keep their value through the case tokens: "\xC0\xAF" once
      // came out as "/", and the file was written beside the output folder.
      {"NameThatIsNoUtf8",
       [](Scene& s) {
         s.Photo("\xC0\xAE\xC0\xAE\xC0\xAFup.png");
         return Lines{"-q", "-i",  "in/\xC0\xAE\xC0\xAE\xC0\xAFup.png",
                      "-o", "out", "--filename-mask=%filename[l]%.%ext%"};
       },
       0,
       {},
       nullptr,
       "",
       "out",
       {"\xC0\xAE\xC0\xAE\xC0\xAFup.jpg"},
       "",
       "\xC0\xAE\xC0\xAE\xC0\xAFup.jpg"},
      {"OutputFolderWithoutWritePermission",
       [](Scene& s) {
         s.Photo("a.png");
         s.Previous("a.jpg");
         s.AsNobody();
         ::chmod(s.Out().c_str(), 0555);
         s.options.env["XDG_RUNTIME_DIR"] = s.Out();  // no lock file can be made there either
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       3,
       WithBanner(kStopped),
       "cannot create a file in the output folder: Permission denied",
       "in/a.png",
       "out",
       {"a.jpg"},
       "a.jpg"},
      // A rename could replace it; a plain write could not, and neither may we.
      {"ReadOnlyEarlierOutput",
       [](Scene& s) {
         s.Photo("a.png");
         s.Previous("a.jpg");
         s.AsNobody();
         ::chmod(s.Out("a.jpg").c_str(), 0444);
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       3,
       WithBanner(kStopped),
       "cannot replace the output file: Permission denied",
       "in/a.png",
       "out",
       {"a.jpg"},
       "a.jpg"},
      {"OutputNameTakenByAFolder",
       [](Scene& s) {
         s.Photo("a.png");
         ::mkdir(s.Out("a.jpg").c_str(), 0755);
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       1,
       WithBanner(kStopped),
       "out/a.jpg is a folder, not a file; it is neither replaced nor taken as an output",
       "in/a.png",
       "out",
       {"a.jpg"}},
      // A file-size limit fails the write the way a full disk does.
      {"DiskFullDuringTheSave",
       [](Scene& s) {
         s.Photo("big.png", 200, 150);
         s.Previous("big.jpg");
         s.options.wrapper = {"/bin/sh", "-c", "ulimit -f 2 && exec \"$0\" \"$@\""};
         return Lines{"-i", "in/big.png", "-o", "out"};
       },
       3,
       WithBanner(kStopped),
       "cannot write the output file: File too large",
       "in/big.png",
       "out",
       {"big.jpg"},
       "big.jpg"},
      {"NameTooLongForTheFileSystem",
       [](Scene& s) {
         s.Photo("a.png");
         s.Previous("a.jpg");
         return Lines{"-i", "in/a.png", "-o", "out", "--filename-mask=" + std::string(300, 'n') + ".%ext%"};
       },
       1,
       WithBanner(kStopped),
       "File name too long",
       "in/a.png",
       "out",
       {"a.jpg"},
       "a.jpg"},
      // Opening a named pipe would wait for a writer forever.
      {"ProfileThatIsANamedPipe",
       [](Scene& s) {
         s.Photo("a.png");
         ::mkfifo(s.In("pipe.ini").c_str(), 0644);
         s.options.timeoutSeconds = 10;
         return Lines{"-i", "in/a.png", "-o", "out", "--profile=in/pipe.ini"};
       },
       2,
       {"Error: Invalid profile file"},
       nullptr,
       "",
       "out",
       {}},
      // The output stays inside the output folder, whatever the mask and wherever it comes from.
      {"MaskLeadingOutOfTheFolder",
       [](Scene& s) {
         s.Photo("a.png");
         WriteFile(s.In("victim.txt"), kPrevious);
         return Lines{"-i", "in/a.png", "-o", "out", "--filename-mask=../in/victim.txt"};
       },
       1,
       WithBanner(kStopped),
       "the filename mask gives \"../in/victim.txt\", which lies outside the output folder",
       "in/a.png",
       "in",
       {"a.png", "victim.txt"},
       "victim.txt"},
      {"MaskFromAProfileLeadingOut",
       [](Scene& s) {
         s.Photo("a.png");
         WriteFile(s.In("victim.txt"), kPrevious);
         WriteFile(s.In("web.ini"), "[CLI]\n--filename-mask = ../in/victim.txt\n");
         return Lines{"-i", "in/a.png", "-o", "out", "--profile=in/web.ini"};
       },
       1,
       WithBanner(kStopped),
       "the filename mask gives \"../in/victim.txt\", which lies outside the output folder",
       "in/a.png",
       "in",
       {"a.png", "victim.txt", "web.ini"},
       "victim.txt"},
      // As nobody, who could not write there anyway when the mask were followed.
      {"MaskGivingAnAbsolutePath",
       [](Scene& s) {
         s.Photo("a.png");
         s.AsNobody();
         return Lines{"-i", "in/a.png", "-o", "out", "--filename-mask=/%filename%.%ext%"};
       },
       1,
       WithBanner(kStopped),
       "the filename mask gives \"/a.jpg\", which lies outside the output folder",
       "in/a.png",
       "out",
       {}},
      {"MaskNamingTheInput",
       [](Scene& s) {
         s.Photo("a.png");
         return Lines{"-i", "in/a.png", "--filename-mask=%filename%.png"};
       },
       1,
       WithBanner(kStopped),
       "the filename mask gives \"a.png\", which would replace the input file",
       "in/a.png",
       "in",
       {"a.png"},
       "a.png"},
      // Even a step back that would land inside again.
      {"MaskSteppingBackInside",
       [](Scene& s) {
         s.Photo("a.png");
         ::mkdir(s.Out("web").c_str(), 0755);
         return Lines{"-i", "in/a.png", "-o", "out", "--filename-mask=web/../%filename%.%ext%"};
       },
       1,
       WithBanner(kStopped),
       "the filename mask gives \"web/../a.jpg\", which lies outside the output folder",
       "in/a.png",
       "out",
       {"web"}},
      {"MaskNamingASubfolder",
       [](Scene& s) {
         s.Photo("a.png");
         ::mkdir(s.Out("web").c_str(), 0755);
         return Lines{"-i", "in/a.png", "-o", "out", "--filename-mask=web/%filename%.%ext%"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out/web",
       {"a.jpg"},
       "",
       "a.jpg"},

      // The instance lock, where other users can reach nothing of it.
      {"LockHeldByAnotherUserInTheSharedFolder",
       [](Scene& s) {
         s.Photo("a.png");
         s.AsNobody();
         s.SharedTemporaryFolder();
         s.Hold(s.dir / ("run/" + Scene::LockName()), LOCK_EX);
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg",
       "",
       [](const Scene& s) {
         struct stat st;
         ASSERT_EQ(::lstat(s.PrivateFolder().c_str(), &st), 0);
         EXPECT_TRUE(S_ISDIR(st.st_mode));
         EXPECT_EQ(st.st_mode & 07777, 0700u);
         ASSERT_EQ(::lstat((s.PrivateFolder() + "/" + Scene::LockName()).c_str(), &st), 0);
         EXPECT_EQ(st.st_mode & 07777, 0600u);
       }},
      {"LinkPlantedForTheLockFile",
       [](Scene& s) {
         s.Photo("a.png");
         s.AsNobody();
         s.SharedTemporaryFolder();
         ::symlink(s.Out("planted").c_str(), (s.dir / ("run/" + Scene::LockName())).c_str());
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"LinkPlantedForTheLockFileInTheRuntimeFolder",
       [](Scene& s) {
         s.Photo("a.png");
         s.AsNobody();
         ::symlink(s.Out("planted").c_str(), (s.dir / ("run/" + Scene::LockName())).c_str());
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      // A folder of the private name that is not the user's own: the conversion takes the lock
      // in the cache folder and leaves nothing in it.
      {"LockFolderMadeByAnotherUser",
       [](Scene& s) {
         s.Photo("a.png");
         s.AsNobody();
         s.SharedTemporaryFolder();
         ::mkdir(s.PrivateFolder().c_str(), 0777);
         ::chmod(s.PrivateFolder().c_str(), 0777);
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg",
       "",
       [](const Scene& s) {
         EXPECT_EQ(ListFolder(s.PrivateFolder()), Lines{});
         EXPECT_EQ(ListFolder(s.dir / "run/cache/rastello"), Lines{Scene::LockName()});
       }},
      {"LockFolderIsALink",
       [](Scene& s) {
         s.Photo("a.png");
         s.AsNobody();
         s.SharedTemporaryFolder();
         ::symlink(s.Out().c_str(), s.PrivateFolder().c_str());
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},

      // Every name of the form the program once used for its temporary file in this process is
      // taken by another user beforehand, in a shared folder.
      {"TemporaryNamesTakenInAdvance",
       [](Scene& s) {
         s.Photo("a.png");
         s.Previous("a.jpg");
         s.AsNobody();
         ::chmod(s.Out().c_str(), 01777);
         Lines wrapper = {"/bin/sh", "-c",
                          "i=0; while [ $i -lt 100 ]; do : > \"out/.a.jpg.$$-$i.tmp\"; i=$((i+1)); done; exec \"$@\"",
                          "plant"};
         wrapper.insert(wrapper.end(), s.options.wrapper.begin(), s.options.wrapper.end());
         s.options.wrapper = wrapper;
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg",
       ".a.jpg.",
       [](const Scene& s) {
         Lines planted;
         for (const std::string& name : ListFolder(s.Out()))
           if (name.starts_with(".a.jpg.")) planted.push_back(ReadFile(s.Out(name)));
         EXPECT_EQ(planted, Lines(100, "")) << "the planted files stay as they were";
       }},

      // Metadata that cannot be kept: the picture is converted without it, and standard error
      // says what was left out.
      {"ColourProfileThatIsNoProfile",
       [](Scene& s) {
         WriteFile(s.In("a.png"), PngFile(2, 1, 8, 2, {std::string(6, '\x80')},
                                          PngChunk("iCCP", std::string("icc\0\0", 5) + Compressed("not a profile"))));
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       "colour profile dropped: not an ICC profile",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"ExifChunkOf16MiB",
       [](Scene& s) {
         WriteFile(s.In("a.png"), PngFile(2, 1, 8, 2, {std::string(6, '\x80')}, "",
                                          PngChunk("eXIf", std::string("MM\0*", 4) + std::string(16 << 20, '\0'))));
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       "EXIF data dropped: larger than one JPG marker holds (16777220 bytes)",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},

      // Watermark pictures: only PNG, JPEG and BMP reach a decoder, and only when they can fit.
      // The photo is converted without the picture, and standard error says why.
      {"WatermarkPictureThatIsAGif",
       [](Scene& s) {
         s.Photo("a.png");
         return Lines{"-i", "in/a.png", "-o", "out", "--wm-image=" + PictureIn(FIF_GIF, s.In("logo.gif"))};
       },
       0,
       WithBanner(kConverted),
       "watermark picture skipped: not a PNG, JPEG or BMP file",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"WatermarkPictureThatIsATiffNamedPng",
       [](Scene& s) {
         s.Photo("a.png");
         return Lines{"-i", "in/a.png", "-o", "out", "--wm-image=" + PictureIn(FIF_TIFF, s.In("logo.png"))};
       },
       0,
       WithBanner(kConverted),
       "watermark picture skipped: not a PNG, JPEG or BMP file",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"WatermarkPictureThatIsAnIcon",
       [](Scene& s) {
         s.Photo("a.png");
         return Lines{"-i", "in/a.png", "-o", "out", "--wm-image=" + PictureIn(FIF_ICO, s.In("logo.ico"))};
       },
       0,
       WithBanner(kConverted),
       "watermark picture skipped: not a PNG, JPEG or BMP file",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"WatermarkPictureThatIsAPhotoshopFile",
       [](Scene& s) {
         s.Photo("a.png");
         WriteFile(s.In("logo.psd"), PsdBytes(16, 16));
         return Lines{"-i", "in/a.png", "-o", "out", "--wm-image=in/logo.psd"};
       },
       0,
       WithBanner(kConverted),
       "watermark picture skipped: not a PNG, JPEG or BMP file",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"WatermarkGifClaimingTheLargestSize",
       [](Scene& s) {
         s.Photo("a.png");
         WriteFile(s.In("huge.gif"), GifClaiming(65535, 65535));
         return Lines{"-i", "in/a.png", "-o", "out", "--wm-image=in/huge.gif"};
       },
       0,
       WithBanner(kConverted),
       "watermark picture skipped: not a PNG, JPEG or BMP file",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"WatermarkPngLargerThanThePhoto",
       [](Scene& s) {
         s.Photo("a.png");
         WriteFile(s.In("huge.png"), PngClaiming(22000, 22000));
         return Lines{"-i", "in/a.png", "-o", "out", "--wm-image=in/huge.png"};
       },
       0,
       WithBanner(kConverted),
       "watermark picture skipped: 22000 x 22000 pixels cannot fit on the 64 x 48 image",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"WatermarkJpegLargerThanThePhoto",
       [](Scene& s) {
         s.Photo("a.png");
         WriteFile(s.In("huge.jpg"), JpegClaiming(60000, 60000));
         return Lines{"-i", "in/a.png", "-o", "out", "--wm-image=in/huge.jpg"};
       },
       0,
       WithBanner(kConverted),
       "watermark picture skipped: 60000 x 60000 pixels cannot fit on the 64 x 48 image",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"WatermarkBmpLargerThanThePhoto",
       [](Scene& s) {
         s.Photo("a.png");
         WriteFile(s.In("huge.bmp"), BmpClaiming(30000, -30000));
         return Lines{"-i", "in/a.png", "-o", "out", "--wm-image=in/huge.bmp"};
       },
       0,
       WithBanner(kConverted),
       "watermark picture skipped: 30000 x 30000 pixels cannot fit on the 64 x 48 image",
       "in/a.png",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"WatermarkPngAsLargeAsThePhoto",
       [](Scene& s) {
         s.Photo("a.png");
         s.Photo("logo.png", 48, 64);
         return Lines{"-i", "in/a.png", "-o", "out", "--wm-image=in/logo.png"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},

      // Image data that runs on past its rows: 16 GB of it in 16 MB of file. Libpng would
      // inflate all of it; it is left alone, and the conversion ends in a moment.
      {"DataRunningOnPastTheRows",
       [](Scene& s) {
         WriteFile(s.In("a.png"), PngRunningOn(2, 64, 48, 16384, true));
         s.options.timeoutSeconds = 5;
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"PaletteDataRunningOnPastTheRows",
       [](Scene& s) {
         WriteFile(s.In("a.png"), PngRunningOn(3, 64, 48, 16384, true));
         s.options.timeoutSeconds = 5;
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      // What follows the rows is not looked at, so it need not even end.
      {"DataNotEndingAfterTheRows",
       [](Scene& s) {
         WriteFile(s.In("a.png"), PngRunningOn(2, 64, 48, 2, false));
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
      {"PaletteDataNotEndingAfterTheRows",
       [](Scene& s) {
         WriteFile(s.In("a.png"), PngRunningOn(3, 64, 48, 2, false));
         return Lines{"-i", "in/a.png", "-o", "out"};
       },
       0,
       WithBanner(kConverted),
       nullptr,
       "",
       "out",
       {"a.jpg"},
       "",
       "a.jpg"},
  };

  // The damaged files of the PNG suite.
  for (const std::string& name : ListFolder(RASTELLO_PNGSUITE)) {
    if (name[0] != 'x') continue;
    std::string stem = name.substr(0, name.size() - 4);
    cases.push_back({"Suite_" + stem,
                     [name, stem](Scene& s) {
                       WriteFile(s.In(name), ReadFile(std::string(RASTELLO_PNGSUITE) + "/" + name));
                       s.Previous(stem + ".jpg");
                       return Lines{"-i", "in/" + name, "-o", "out"};
                     },
                     1,
                     WithBanner(kStopped),
                     "",
                     "in/" + name,
                     "out",
                     {stem + ".jpg"},
                     stem + ".jpg"});
  }
  return cases;
}

class HostileRun : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileRun, EndsAsDocumentedAndHarmsNoFile) {
  const HostileCase& c = GetParam();
  Scene scene;
  Lines args = c.setup(scene);
  std::string folder = scene.dir / c.folder + "/";
  std::string previous = c.previous.empty() ? "" : ReadFile(folder + c.previous);

  ProgramResult r = RunRastello(args, scene.options);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
  Lines expected = c.out;
  for (std::string& line : expected)
    if (size_t at = line.find("{dir}"); at != std::string::npos) line.replace(at, 5, scene.dir.path());
  EXPECT_EQ(r.lines(), expected);
  if (c.reason == nullptr) {
    std::string errors;
    for (const std::string& line : expected)
      if (line.starts_with("Error: ") || line.starts_with("No input file(s) found")) errors += line + "\n";
    EXPECT_EQ(r.err, errors);
  } else {
    std::string start = c.input + ": ";
    EXPECT_EQ(r.err.rfind(start, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.reason, start.size()), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  }
  // Nothing else: no partial output, no temporary file, nothing written beside the folder.
  Lines left;
  for (const std::string& name : ListFolder(folder))
    if (c.planted.empty() || !name.starts_with(c.planted)) left.push_back(name);
  EXPECT_EQ(left, c.left);
  EXPECT_EQ(ListFolder(scene.dir.path()), (Lines{"in", "out", "run"}));
  if (!c.previous.empty()) {
    EXPECT_EQ(ReadFile(folder + c.previous), previous);
  }
  if (!c.converted.empty()) {
    EXPECT_TRUE(LoadAny(folder + c.converted)) << c.converted;
  }
  if (c.check) c.check(scene);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileRun, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& p) { return p.param.id; });

// Runs that write the same name at once each replace the file whole: whichever rename comes
// last wins, and no run fails or leaves its temporary file.
TEST(HostileRace, RunsWritingTheSameNameAtOnce) {
  Scene scene;
  scene.Photo("small.png", 40, 30);
  scene.Photo("large.png", 600, 400);
  for (int round = 0; round < 3; ++round) {
    std::vector<std::future<ProgramResult>> runs;
    runs.reserve(6);
    for (int i = 0; i < 6; ++i)
      runs.push_back(std::async(std::launch::async, [&scene, i] {
        return RunRastello({"-i", i % 2 ? "in/small.png" : "in/large.png", "-o", "out", "--filename-mask=same.jpg"},
                           scene.options);
      }));
    for (auto& run : runs) {
      ProgramResult r = run.get();
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.lines(), WithBanner(kConverted));
    }
    // One whole JPEG of one of the two pictures.
    ASSERT_EQ(ListFolder(scene.Out()), Lines{"same.jpg"});
    std::string bytes = ReadFile(scene.Out("same.jpg"));
    ASSERT_GT(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
    Bitmap jpeg = LoadAny(scene.Out("same.jpg"));
    ASSERT_TRUE(jpeg);
    unsigned width = FreeImage_GetWidth(jpeg.get());
    EXPECT_TRUE(width == 40 || width == 600) << width;
  }
}

// Text chunks that inflate a thousandfold, before the pixels and after them: the conversion
// holds no more of them than the text it keeps, on either path (a transparent colour sends the
// file to the bitmap library's reader), and none with --metadata=none. The peak is measured by
// a parent of the program's own.
TEST(HostileTextBomb, TextChunksCostNoMoreThanTheTextKept) {
  Scene scene;
  const std::string text = Compressed(std::string(size_t(4) << 20, 'A'));
  std::string before, after;
  for (int i = 0; i < 96; ++i) before += PngChunk("zTXt", "Note" + std::to_string(i) + std::string("\0\0", 2) + text);
  for (int i = 0; i < 32; ++i) after += PngChunk("zTXt", "Late" + std::to_string(i) + std::string("\0\0", 2) + text);
  std::vector<std::string> rows(16, std::string(16 * 3, '\x40'));
  WriteFile(scene.In("plain.png"), PngFile(16, 16, 8, 2, rows, before, after));
  WriteFile(scene.In("transparent.png"),
            PngFile(16, 16, 8, 2, rows, PngChunk("tRNS", std::string("\0\0\0\0\0\0", 6)) + before, after));
  scene.options.wrapper = {"/usr/bin/python3", "-c",
                           "import resource, subprocess, sys\n"
                           "code = subprocess.run(sys.argv[1:]).returncode\n"
                           "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=sys.stderr)\n"
                           "sys.exit(code)\n"};
  // 512 MiB of text in all; 16 MiB of it is kept, the rest named as left out.
  const struct {
    const char* metadata;
    long long mostKiB;
  } cases[] = {{"all", 256 * 1024}, {"none", 64 * 1024}};
  for (const char* name : {"plain.png", "transparent.png"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ", --metadata=" + c.metadata);
      const ProgramResult r = RunRastello(
          {"-q", "-i", "in/" + std::string(name), "-o", "out", std::string("--metadata=") + c.metadata}, scene.options);
      EXPECT_EQ(r.exitCode, 0) << r.err;
      const std::string peak = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
#ifndef __SANITIZE_ADDRESS__  // whose quarantine keeps what was freed
      EXPECT_LT(std::stoll(peak), c.mostKiB) << "KiB at the peak";
#endif
    }
  }
}

// Another user took the place of every folder the lock may live in. The window cannot tell
// whether another window is open, so it does not open; standard error says why, rather than
// the start ending in silence as a second window's does.
TEST(HostileLock, AWindowStartWithNowhereToLockSaysWhy) {
  Scene s;
  ::mkdir((s.dir / "run/cache").c_str(), 0755);
  s.AsNobody();
  s.SharedTemporaryFolder();
  const bool root = ::geteuid() == 0;
  // As root the folders are root's, and the program runs as nobody; else others may write.
  auto take = [root](const std::string& folder) {
    ::mkdir(folder.c_str(), 0755);
    if (!root) ::chmod(folder.c_str(), 0777);
  };
  take(s.PrivateFolder());
  take(s.dir / "run/cache/rastello");
  const std::string why = root ? "belongs to another user" : "others may write to it";
  ProgramResult r = RunRastello({}, s.options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cannot take the instance lock: " + s.PrivateFolder() + "/: " + why + "; " + s.dir.path() +
                       "run/cache/rastello/: " + why + "\n");
  EXPECT_EQ(ListFolder(s.PrivateFolder()), Lines{});
  EXPECT_EQ(ListFolder(s.dir / "run/cache/rastello"), Lines{});
}

// The screenshot mode onto a folder it cannot write into: standard error says why, no window
// opens, and the start fails; onto a good folder it goes on (here, without a display, as that
// says).
TEST(HostileScreenshots, AFolderTheyCannotGoIntoIsNamedOnStandardError) {
  Scene s;
  ::mkdir(s.Out("shots").c_str(), 0755);
  s.AsNobody();
  ::chmod(s.Out("shots").c_str(), 0555);
  s.options.wrapper.insert(s.options.wrapper.begin(), {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY"});
  const ProgramResult good = RunRastello({"-T", "out"}, s.options);
  EXPECT_EQ(good.err.find("cannot save the screenshots"), std::string::npos) << good.err;
  const struct {
    const char* folder;
    const char* why;
  } cases[] = {{"out/shots", "Permission denied"}, {"out/gone", "no such folder"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const ProgramResult r = RunRastello({"-T", c.folder}, s.options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("cannot save the screenshots in ") + c.folder + ": " + c.why + "\n");
  }
  EXPECT_EQ(ListFolder(s.Out("shots")), Lines{});
}

// ---------------------------------------------------------------------------------------------
// The fuzz targets over their saved corpora and the reproducers of past findings.

std::string FuzzFolder() { return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz"; }

class FuzzReplay : public ::testing::TestWithParam<fuzz::NamedTarget> {};

TEST_P(FuzzReplay, EveryInputKeepsItsProperties) {
  const fuzz::NamedTarget& target = GetParam();
  for (const char* kind : {"corpus", "regressions"}) {
    std::string folder = FuzzFolder() + "/" + kind + "/" + target.name + "/";
    for (const std::string& name : ListFolder(folder)) {
      std::string bytes = ReadFile(folder + name);
      EXPECT_EQ(target.run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "") << kind << "/" << name;
    }
  }
}

// The build makes a fuzzer of each name in fuzz/targets.list; each must have its function here,
// and each function a fuzzer.
TEST(FuzzTargets, TheListAndTheFunctionsAgree) {
  std::set<std::string> listed, functions;
  std::istringstream list(ReadFile(FuzzFolder() + "/targets.list"));
  for (std::string line; std::getline(list, line);)
    if (!line.empty() && line[0] != '#') listed.insert(line.substr(0, line.find(' ')));
  for (const fuzz::NamedTarget& target : fuzz::Targets()) functions.insert(target.name);
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(listed, functions);
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzz::Targets()),
                         [](const ::testing::TestParamInfo<fuzz::NamedTarget>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
}  // namespace rastello::test
