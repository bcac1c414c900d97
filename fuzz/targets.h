#pragma once
// The fuzz targets. Each takes one input and returns "" when every property it checks holds,
// else a description of what went wrong. The libFuzzer entry point (fuzz/entry.cpp, built once
// per target of fuzz/targets.list) aborts on a problem; the normal test build replays the saved
// corpora and reproducers through the same functions and expects none.
//
// Targets write only into one private folder per process, remove what they wrote before they
// return, and do not depend on the clock or on chance, so an input behaves the same each time.
#include <FreeImage.h>
#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/cli_run.h"
#include "app/command_line.h"
#include "app/profile.h"
#include "base/identity.h"
#include "base/text.h"
#include "engine/bitmap/bitmap.h"
#include "engine/bitmap/steps/steps.h"
#include "engine/convert.h"
#include "engine/filetype.h"
#include "engine/metadata/exif_tags.h"
#include "engine/metadata/iptc.h"
#include "engine/metadata/metadata.h"
#include "engine/metadata/xml.h"
#include "engine/metadata/xmp.h"
#include "engine/png/header.h"
#include "engine/png/layout.h"
#include "engine/png/metadata.h"
#include "engine/png/raw_profile.h"
#include "engine/run/plan_builder.h"
#include "engine/run/run_queue.h"
#include "engine/session/formats.h"
#include "engine/session/naming.h"
#include "gui/theme_package.h"
#include "gui/themes.h"
#include "platform/console.h"
#include "platform/files.h"
#include "settings/ini.h"
#include "settings/numbers.h"
#include "settings/settings_file.h"
#include "tests/support/zip.h"
#include "update/http.h"
#include "update/update_check.h"

namespace rastello::fuzz {

// ---------------------------------------------------------------------------------------------
// Scratch files

// A fresh folder under $TMPDIR (else /tmp) for the life of the process; ends in "/".
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/rastello-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern + "/";
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string operator/(std::string_view name) const { return path_ + std::string(name); }

 private:
  std::string path_;
};

inline const ScratchFolder& Scratch() {
  static const ScratchFolder folder;
  return folder;
}

// A sub-folder of the scratch folder, made on first use; ends in "/".
inline std::string ScratchSubfolder(const std::string& name) {
  std::string folder = Scratch() / (name + "/");
  std::filesystem::create_directories(folder);
  return folder;
}

inline bool WriteBytes(const std::string& path, std::string_view bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buf[8192];
  while (size_t n = std::fread(buf, 1, sizeof buf, file)) bytes.append(buf, n);
  std::fclose(file);
  return bytes;
}

// Names in a folder, "." and ".." left out.
inline std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  return names;
}

// Empties a folder that holds only files.
inline void Clear(const std::string& folder) {
  for (const std::string& name : Names(folder)) std::remove((folder + name).c_str());
}

inline std::string_view AsText(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

// The input cut at every NUL byte: no argument or name can hold one.
inline std::vector<std::string> SplitAtNul(std::string_view bytes) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    parts.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

class NullConsole : public Console {
 public:
  void Line(std::string_view) override {}
  void ErrorLine(std::string_view) override {}
  void SetTitle(std::string_view) override {}
  void WaitKey() override {}
};

// What a finished JPEG must look like: start and end markers, and the expected size when
// FreeImage reads it back. "" when it does.
inline std::string CheckJpeg(const std::string& path, unsigned width, unsigned height) {
  std::string bytes = ReadBytes(path);
  if (bytes.size() < 4 || bytes.compare(0, 3, "\xFF\xD8\xFF") != 0 ||
      bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") != 0)
    return "the output is no complete JPEG (" + std::to_string(bytes.size()) + " bytes)";
  FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  Bitmap jpeg(FreeImage_LoadFromMemory(FIF_JPEG, memory, 0));
  FreeImage_CloseMemory(memory);
  if (!jpeg) return "the output JPEG cannot be read back";
  if (width != 0 && (FreeImage_GetWidth(jpeg.get()) != width || FreeImage_GetHeight(jpeg.get()) != height))
    return "the output JPEG has another size than the input";
  return {};
}

// FreeImage is not instrumented, so the fuzzer cannot tell apart inputs that take different
// ways through it. Marking what it reported as one of 256 functions gives each outcome its
// own coverage.
template <unsigned N>
[[gnu::noinline]] void Outcome() {
  asm volatile("");
}

template <unsigned... N>
void MarkOutcome(uint32_t value, std::integer_sequence<unsigned, N...>) {
  static constexpr void (*kOutcomes[])() = {Outcome<N>...};
  kOutcomes[value % sizeof...(N)]();
}

inline void MarkOutcome(std::string_view what) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : what) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  MarkOutcome(hash, std::make_integer_sequence<unsigned, 256>());
}

// ---------------------------------------------------------------------------------------------
// PNG load and the default conversion

inline uint32_t BigEndian32(std::string_view bytes, size_t at) {
  if (bytes.size() < at + 4) return 0;
  auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

struct PngResult {
  bool converted = false;
  std::string reason;
  std::string jpeg;  // the output's bytes
  std::string problem;
};

// Converts `input` with the command line's defaults (quality 95) into `output`, row by row
// where the file allows it, or through a bitmap read by FreeImage's own loader (the
// reference), and checks what it leaves there.
inline PngResult ConvertPngOnce(const std::string& input, const std::string& output, bool streaming,
                                std::string_view bytes) {
  Settings settings;
  ResetSettings(settings, true);
  const PlannedRun planned = PlanRun(settings, PlanRequest{output, "jpg", FrontEnd::CommandLine});
  const RunPlan& plan = planned.plan;
  ConversionQueue queue;
  queue.Add(input, {});
  RunControl control;
  control.Running = true;
  NameCounters counters;
  RunOptions options;
  options.convert.allowStreaming = streaming;
  options.convert.allowDirectRows = streaming;
  std::string outputPath;
  int32_t sourceBpp = 0;
  PngResult r;
  options.fileEnded = [&](const FileJob&, const FileResult& result) {
    r.converted = result.converted();
    r.reason = result.FailureReason;
    outputPath = result.OutputPath;
    sourceBpp = result.facts.SourceBpp;
  };
  RunQueue(plan, queue, control, counters, options);
  // The header's depth, colour type and interlacing, the depth decoded, and the reason.
  std::string header = bytes.size() >= 29 ? std::string(bytes.substr(24, 5)) : std::string();
  MarkOutcome(header + std::to_string(sourceBpp) + r.reason + (streaming ? "s" : "b"));

  std::vector<std::string> left = Names(output);
  if (r.converted) {
    if (!r.reason.empty())
      r.problem = "a success with a failure reason";
    else if (left != std::vector<std::string>{"in.jpg"} || outputPath != output + "in.jpg")
      r.problem = "a success that left other files than in.jpg";
    else
      r.problem = CheckJpeg(outputPath, BigEndian32(bytes, 16), BigEndian32(bytes, 20));
    r.jpeg = ReadBytes(outputPath);
  } else {
    if (r.reason.empty())
      r.problem = "a failure without a reason";
    else if (!left.empty())
      r.problem = "a failed conversion left " + left.front();
  }
  Clear(output);
  return r;
}

// The XMP packet a PNG file carries as its own; "" without one.
inline std::string PngOwnXmp(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  PngLayout layout;
  if (!file || !ReadPngLayout(file.get(), uint64_t(std::filesystem::file_size(path)), layout)) return {};
  return ReadPngMetadata(file.get(), layout).text.xmp;
}

// The XMP packet of a JPEG's APP1 marker; "" without one.
inline std::string JpegXmp(const std::string& jpeg) {
  const std::string_view signature("http://ns.adobe.com/xap/1.0/\0", 29);
  for (size_t at = 2; at + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF;) {
    const unsigned marker = static_cast<unsigned char>(jpeg[at + 1]);
    const size_t length =
        size_t(static_cast<unsigned char>(jpeg[at + 2])) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    if (marker == 0xDA || length < 2) break;
    if (marker == 0xE1 && std::string_view(jpeg).substr(at + 4, 29) == signature)
      return jpeg.substr(at + 4 + 29, length - 2 - 29);
    at += 2 + length;
  }
  return {};
}

// The input as a PNG file, converted as a plain run does and again through a bitmap. Each
// success leaves exactly the JPEG of the input's size, each failure nothing but a reason, and
// both ways agree to the byte.
inline std::string ConvertPng(const uint8_t* data, size_t size) {
  static const std::string input = Scratch() / "in.png";
  static const std::string output = ScratchSubfolder("png-out");
  std::string_view bytes = AsText(data, size);
  if (!WriteBytes(input, bytes)) return "cannot write the input file";
  PngResult streamed = ConvertPngOnce(input, output, true, bytes);
  if (!streamed.problem.empty()) return streamed.problem;
  PngResult bitmap = ConvertPngOnce(input, output, false, bytes);
  if (!bitmap.problem.empty()) return "through a bitmap: " + bitmap.problem;
  if (streamed.converted != bitmap.converted)
    return streamed.converted ? "streamed, but the bitmap path refuses it: " + bitmap.reason
                              : "the bitmap path converts it, but a plain run fails: " + streamed.reason;
  if (streamed.jpeg != bitmap.jpeg) return "streamed and bitmap outputs differ";
  // The XMP packet made of the text chunks reads back; only a PNG's own packet, copied as it
  // is, may be one that does not.
  const std::string packet = JpegXmp(streamed.jpeg);
  std::vector<XmpProperty> properties;
  if (!packet.empty() && !ReadXmpProperties(packet, properties) && packet != PngOwnXmp(input).substr(0, kMaxXmpPacket))
    return "an XMP packet of our own making does not read back";
  return {};
}

// ---------------------------------------------------------------------------------------------
// The command line

// Every setting but the dates, which a reset takes from the clock, as text.
inline std::string SettingsWithoutDates(const Settings& s) {
  std::string text;
  for (const SettingInfo& info : SettingsTable()) {
    if (info.kind == SettingKind::DateTime) continue;
    text += info.key;
    text += '=';
    if (auto member = std::get_if<std::string Settings::*>(&info.field))
      text += s.**member;
    else if (auto real = std::get_if<float Settings::*>(&info.field))
      text += std::to_string(s.**real);
    else
      text += std::to_string(NumericValue(s, info.field));
    text += '\n';
  }
  return text;
}

// The input split into arguments at NUL bytes and parsed. The parse must end in one of its
// documented ways, and parsing the same arguments again must give the same result.
inline std::string ParseArguments(const uint8_t* data, size_t size) {
  std::vector<std::string> args = size == 0 ? std::vector<std::string>{} : SplitAtNul(AsText(data, size));
  const ParsedCommandLine a = ParseCommandLine(args);
  const ParsedCommandLine b = ParseCommandLine(args);

  if (a.kind != b.kind || a.error != b.error || a.quiet != b.quiet || a.pause != b.pause || a.input != b.input ||
      a.output != b.output || a.conversion != b.conversion || a.debug != b.debug || a.run.shard != b.run.shard ||
      a.run.report != b.run.report || a.notes != b.notes ||
      SettingsWithoutDates(a.settings) != SettingsWithoutDates(b.settings))
    return "two parses of the same arguments differ";
  if (args.empty() && a.kind != StartKind::Window) return "no arguments, but no window start";
  if (a.kind == StartKind::Error) {
    if (a.error != "Incorrect number of parameters" && a.error != "Invalid profile file" &&
        a.error != "Invalid jobs value")
      return "an unknown error: " + a.error;
  } else if (!a.error.empty()) {
    return "an error that does not stop the start";
  }
  if (a.kind == StartKind::Window && !a.input.empty()) return "a window start with an input";
  return {};
}

// ---------------------------------------------------------------------------------------------
// INI files

inline bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
inline bool BlankOrTabAt(std::string_view s, bool front) {
  return !s.empty() && ((front ? s.front() : s.back()) == ' ' || (front ? s.front() : s.back()) == '\t');
}

// The input parsed as an INI file. What the reader yields must obey its rules, and writing
// the groups and entries out again (as UTF-8) must read back to the same.
inline std::string ParseIni(const uint8_t* data, size_t size) {
  IniFile ini = IniFile::Parse(AsText(data, size));
  std::string again = "\xEF\xBB\xBF";
  for (const IniFile::Group& group : ini.groups()) {
    if (HasLineBreak(group.name) || group.name.find(']') != std::string::npos) return "a group name over its end";
    if (ini.FindGroup(group.name) == nullptr) return "a group that FindGroup does not find";
    again += "[" + group.name + "]\n";
    for (const IniFile::Entry& entry : group.entries) {
      if (HasLineBreak(entry.key) || HasLineBreak(entry.value)) return "a key or value over its line";
      if (entry.key.find('=') != std::string::npos) return "a key with \"=\" in it";
      if (BlankOrTabAt(entry.key, true) || BlankOrTabAt(entry.key, false)) return "a key with blanks at an end";
      if (BlankOrTabAt(entry.value, true) || BlankOrTabAt(entry.value, false)) return "a value with blanks at an end";
      if (!entry.key.empty() && (entry.key.front() == ';' || entry.key.front() == '['))
        return "a comment or group line taken as a key";
      again += entry.key + "=" + entry.value + "\n";
    }
  }
  IniFile reread = IniFile::Parse(again);
  if (reread.groups().size() != ini.groups().size()) return "written out and read back, the group count changes";
  for (size_t g = 0; g < ini.groups().size(); ++g) {
    const IniFile::Group& x = ini.groups()[g];
    const IniFile::Group& y = reread.groups()[g];
    if (x.name != y.name || x.entries.size() != y.entries.size()) return "written out and read back, a group changes";
    for (size_t e = 0; e < x.entries.size(); ++e)
      if (x.entries[e].key != y.entries[e].key || x.entries[e].value != y.entries[e].value)
        return "written out and read back, an entry changes";
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Profile files and the conversion they set up

// A 16 x 12 picture with transparent parts, written once.
inline const std::string& SmallPng() {
  static const std::string path = [] {
    std::string p = Scratch() / "small.png";
    Bitmap dib(FreeImage_Allocate(16, 12, 32));
    for (unsigned y = 0; y < 12; ++y) {
      BYTE* line = FreeImage_GetScanLine(dib.get(), y);
      for (unsigned x = 0; x < 16; ++x) {
        line[4 * x + FI_RGBA_RED] = BYTE(x * 16);
        line[4 * x + FI_RGBA_GREEN] = BYTE(y * 20);
        line[4 * x + FI_RGBA_BLUE] = BYTE(200 - x * 8);
        line[4 * x + FI_RGBA_ALPHA] = BYTE(x < 4 ? 0 : 255);
      }
    }
    if (!FreeImage_Save(FIF_PNG, dib.get(), p.c_str(), PNG_DEFAULT)) std::abort();
    return p;
  }();
  return path;
}

// The input as a profile file, applied by a command-line run that converts a small picture
// with whatever it sets. The run checks the values as always; it must end in success with
// exactly the one JPEG, or in failure with nothing written. The name is fixed after the
// profile, so that no mask can lead out of the folder.
inline std::string RunProfile(const uint8_t* data, size_t size) {
  static const std::string profile = Scratch() / "profile.ini";
  static const std::string output = ScratchSubfolder("profile-out");
  if (!WriteBytes(profile, AsText(data, size))) return "cannot write the profile";

  std::vector<std::string> args = {
      "-q", "-i", SmallPng(), "-o", output, "--profile=" + profile, "--filename-mask=out.%ext%"};
  const ParsedCommandLine parsed = ParseCommandLine(args);
  if (parsed.kind != StartKind::Run) return "a readable profile stopped the command line";

  // Sizes up to the image limits are fine but slow; the fuzzer keeps to small ones.
  const PlannedRun planned = PlanRun(parsed.settings, PlanRequest{"", "jpg", FrontEnd::Preview});
  if (std::optional<ImageSize> target = ResizeTarget(planned.plan.geometry.resize, 16, 12);
      target && int64_t(target->width) * target->height > int64_t(4096) * 4096)
    return {};

  NullConsole console;
  int code = RunCommandLine(parsed, parsed.quiet, console);
  std::vector<std::string> left = Names(output);
  std::string problem;
  if (code == 0) {
    if (left != std::vector<std::string>{"out.jpg"})
      problem = "a success that left other files than out.jpg";
    else
      problem = CheckJpeg(output + "out.jpg", 0, 0);
  } else if (code != 1) {
    problem = "exit code " + std::to_string(code);
  } else if (!left.empty()) {
    problem = "a failed run left " + left.front();
  }
  Clear(output);
  return problem;
}

// ---------------------------------------------------------------------------------------------
// File type identification

// The name must not depend on bytes past the 20 it looks at, nor differ between a file and
// the same bytes in memory; a PNG signature always names a PNG.
inline std::string IdentifyBytes(const uint8_t* data, size_t size) {
  static const std::string file = Scratch() / "type";
  std::string name = IdentifySignature(data, size);
  if (name.empty()) return "an empty type name";
  if (IdentifySignature(data, size < 20 ? size : 20) != name) return "the name depends on bytes past the 20th";
  if (size >= 8 && AsText(data, 8) == "\x89PNG\r\n\x1A\n" && name != "PNG") return "a PNG signature named " + name;
  if (!WriteBytes(file, AsText(data, size))) return "cannot write the file";
  if (IdentifyFileType(file) != name) return "the file and its bytes are named differently";
  return {};
}

// ---------------------------------------------------------------------------------------------
// Filename mask and text tokens

// Input: the mask, the input file name and the watermark text, separated by NUL bytes. The
// tokens fill in values but never a "/" or a NUL byte: a mask and a name without those must
// not name a file in another folder.
inline std::string ExpandNames(const uint8_t* data, size_t size) {
  std::vector<std::string> parts = SplitAtNul(AsText(data, size));
  parts.resize(3);
  RunPlan plan;
  plan.naming.mask = parts[0];
  plan.OutputFolder = "/out/";
  FileJob job;
  job.InputPath = "/in/" + parts[1];
  job.RandomNumber = 4711;
  job.FileCounter = 123456;
  ImageFacts facts;
  facts.TargetBpp = 24;
  facts.ImageWidth = 640;
  facts.ImageHeight = 480;
  facts.FrameNumber = 1;
  const NameValues values = NamesOf(plan, job, facts);

  auto noSeparators = [](std::string_view text) {
    return text.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
  };
  std::string name = ApplyFilenameMask(plan.naming.mask, values);
  std::string mask = UnicodeLower(parts[0]);
  if (noSeparators(mask) && noSeparators(FilePart(job.InputPath)) && !noSeparators(name))
    return "the name holds a folder separator or NUL that neither the mask nor the input name has";
  if (!mask.empty() && mask.find('%') == std::string::npos && name != mask) return "a mask without tokens changed";
  // Date tokens read the clock anew, so only the shape of a second expansion is compared.
  std::string path = OutputNameOf(plan, job, values).path();
  if (path.compare(0, 5, "/out/") != 0 || path.size() != 5 + name.size())
    return "the output path is not the folder and the name";

  std::string text = ApplyTextTokens(parts[2], values);
  size_t percents = 0;
  for (char c : parts[2]) percents += c == '%';
  if (percents < 2 && text != parts[2]) return "a text without two % signs changed";
  if (noSeparators(parts[2]) && noSeparators(FilePart(job.InputPath)) && !noSeparators(text))
    return "the text gained a folder separator or NUL";

  std::string stripped = StripExtension(parts[1]);
  if (parts[1].compare(0, stripped.size(), stripped) != 0) return "the stripped name is no prefix of the name";
  return {};
}

// ---------------------------------------------------------------------------------------------
// config.ini

// The input read as config.ini. Whatever it holds, the settings written from it must read
// back to the same settings: one read brings any file to the program's own layout.
inline std::string ReadSettings(const uint8_t* data, size_t size) {
  static const std::string file = Scratch() / "config.ini";
  if (!WriteBytes(file, AsText(data, size))) return "cannot write the file";
  auto settings = std::make_unique<Settings>();
  ReadSettingsFile(*settings, file, DesktopSize{1920, 1080});
  std::string written = SettingsFileText(*settings, {AllowedInputFormats(), AllowedOutputFormats()});
  if (!WriteBytes(file, written)) return "cannot write the file";
  ReadSettingsFile(*settings, file, DesktopSize{1920, 1080});
  if (SettingsFileText(*settings, {AllowedInputFormats(), AllowedOutputFormats()}) != written)
    return "config.ini does not read back to the settings written";
  return {};
}

// ---------------------------------------------------------------------------------------------
// The update server's answer

// The number the update check reads, from a second reader: the digits of the base the text
// announces, converted by the standard library when they fit into 64 bits. nullopt when they
// do not (the program's reader then keeps the low 64 bits).
inline std::optional<int64_t> ReferenceInteger(std::string_view s) {
  size_t i = s.find_first_not_of(" \t");
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && (s[i] == '$' || s[i] == '%')) base = s[i++] == '$' ? 16 : 2;
  const char* digits = base == 16 ? "0123456789abcdefABCDEF" : base == 2 ? "01" : "0123456789";
  std::string_view run = s.substr(i, s.find_first_not_of(digits, i) - i);
  if (run.empty()) return 0;
  int64_t value = 0;
  auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value, base);
  if (error != std::errc() || end != run.data() + run.size()) return std::nullopt;
  return negative ? -value : value;
}

// Serves one answer on a listening Unix socket whose abstract name the system picks: reads the
// request up to its empty line, then sends as much of the answer as fits at once, so that it
// arrives in one piece, ends its side and waits for the fetch to close.
class AnswerServer {
 public:
  explicit AnswerServer(std::string_view answer) : answer_(answer.substr(0, 65536)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t length = sizeof address.sun_family;  // a name of the system's choice
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 1) != 0)
      return;
    length = sizeof address;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    const size_t nameAt = offsetof(sockaddr_un, sun_path) + 1;  // after the abstract name's NUL
    if (length <= nameAt) return;
    name_.assign(address.sun_path + 1, length - nameAt);
    thread_ = std::thread([this] { Serve(); });
  }
  ~AnswerServer() {
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) ::close(listener_);
  }
  AnswerServer(const AnswerServer&) = delete;
  AnswerServer& operator=(const AnswerServer&) = delete;

  const std::string& name() const { return name_; }
  // What went out, once the fetch has ended.
  std::string_view Sent() {
    if (thread_.joinable()) thread_.join();
    return answer_.substr(0, sent_);
  }

 private:
  static bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 2000) == 1;
  }
  void Serve() {
    if (!Readable(listener_)) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string request;
    char chunk[512];
    ssize_t n = 0;
    while (request.find("\r\n\r\n") == std::string::npos && Readable(fd) &&
           (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0)
      request.append(chunk, size_t(n));
    const ssize_t written = ::send(fd, answer_.data(), answer_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    sent_ = written < 0 ? 0 : size_t(written);
    ::shutdown(fd, SHUT_WR);
    while (Readable(fd) && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
    }
    ::close(fd);
  }

  std::string_view answer_;
  size_t sent_ = 0;
  int listener_ = -1;
  std::string name_;
  std::thread thread_;
};

// Whether the answer's head holds nothing that frames its body or that an HTTP client could
// refuse: a status line of HTTP/1.0 or HTTP/1.1 and status 200, header lines "Name: value" of
// printable ASCII ended by CR LF, none that states a length or a transfer coding. Such an answer
// reaches the reading whole, as the server sent it.
inline bool PlainAnswer(std::string_view sent) {
  sent = sent.substr(0, kResponseBufferSize);
  const size_t headEnd = sent.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return false;
  std::string_view head = sent.substr(0, headEnd + 2);
  if (!head.starts_with("HTTP/1.0 200") && !head.starts_with("HTTP/1.1 200")) return false;
  if (head[12] != ' ' && head[12] != '\r') return false;
  auto printable = [](std::string_view text) {
    for (char c : text)
      if (c < ' ' || c > '~') return false;
    return true;
  };
  for (bool status = true; !head.empty(); status = false) {
    const size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);
    if (!printable(line)) return false;
    if (status) continue;
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    std::string name;
    for (char c : line.substr(0, colon)) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
      name += char(std::tolower(static_cast<unsigned char>(c)));
    }
    if (name == "content-length" || name == "transfer-encoding") return false;
  }
  return true;
}

// The input as the bytes an update server sends, read over a connection as a fetch reads them.
// What the reading sees is what the server sent, unchanged and in order, up to where the answer
// ended; a plain answer reaches it whole. The text is at most three characters of the trimmed
// body of an answer of status 200, taken from the first 2,048 bytes before any NUL and after a
// "\r\n\r\n"; its number is read as every other number, and decides the message.
inline std::string ReadUpdateAnswer(const uint8_t* data, size_t size) {
  std::string_view bytes = AsText(data, size);
  AnswerServer server(bytes);
  if (server.name().empty()) return "cannot listen on a socket";
  FetchLimits limits{.connectMs = 1000, .firstDataMs = 1000, .afterFirstDataMs = 1000, .pollStepMs = 20};
  std::string received;
  std::string text = FetchUpdateTextOverUnixSocket(server.name(), limits, &received);
  const std::string_view sent = server.Sent();

  if (received.size() > kResponseBufferSize || !sent.starts_with(received))
    return "the reading saw other bytes than the server sent";
  // An answer taken as complete says what any longer one would.
  const std::string whole = UpdateTextFromResponse(bytes);
  for (size_t length = 0; length <= std::min(bytes.size(), kResponseBufferSize); ++length)
    if (AnswerIsComplete(bytes.substr(0, length)) && UpdateTextFromResponse(bytes.substr(0, length)) != whole)
      return "an answer complete at " + std::to_string(length) + " bytes says another text than all of it";
  if (text != UpdateTextFromResponse(received)) return "the text is not what the bytes received say";
  MarkOutcome(std::to_string(received.size() == std::min(sent.size(), kResponseBufferSize)) + text);
  if (PlainAnswer(sent) && text != UpdateTextFromResponse(sent))
    return "a plain answer read as [" + text + "], not [" + UpdateTextFromResponse(sent) + "]";
  if (text.size() > 3) return "more than three characters";
  if (!text.empty() && !ResponseStatusIsOk(sent)) return "a text from an answer whose status is not 200";
  // Blanks go before the three characters are taken: a third one may still be a blank.
  if (!text.empty() && (text.front() == ' ' || (text.size() < 3 && text.back() == ' ')))
    return "a blank left at an end";
  std::string_view seen = sent.substr(0, kResponseBufferSize);
  seen = seen.substr(0, seen.find('\0'));
  size_t blankLine = seen.find("\r\n\r\n");
  if (!text.empty() &&
      (blankLine == std::string_view::npos || seen.find(text, blankLine + 4) == std::string_view::npos))
    return "the text is not from the body";

  int64_t version = ReadInteger64(text);
  if (version < -99 || version > 999) return "three characters read as " + std::to_string(version);
  UpdateOutcome expected = version == 0                 ? UpdateOutcome::ConnectionProblem
                           : version <= kProgramVersion ? UpdateOutcome::NoUpdate
                                                        : UpdateOutcome::NewVersion;
  if (ClassifyUpdateText(text) != expected) return "the message does not follow the number";
  // The same reading over the whole input, against the second reader.
  if (std::optional<int64_t> reference = ReferenceInteger(bytes); reference && *reference != ReadInteger64(bytes))
    return "the input reads as " + std::to_string(ReadInteger64(bytes)) + ", not " + std::to_string(*reference);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Theme packages

// 1-based position of `what` in `text` from position `from` on, 0 when absent.
inline size_t FindFrom1(std::string_view text, std::string_view what, size_t from, bool anyCase) {
  auto same = [&](char a, char b) {
    return anyCase ? std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b))
                   : a == b;
  };
  for (size_t at = from < 1 ? 1 : from; at + what.size() <= text.size() + 1; ++at) {
    size_t i = 0;
    while (i < what.size() && same(text[at - 1 + i], what[i])) ++i;
    if (i == what.size()) return at;
  }
  return 0;
}

// theme.cfg values from a second reader, written with 1-based positions and fields split at
// every "=".
inline std::string ReferenceThemeValue(std::string_view text, std::string_view group, std::string_view key) {
  const size_t a = FindFrom1(text, "[" + std::string(group) + "]", 1, true);
  if (a == 0) return "";
  size_t e = FindFrom1(text, "[", a + 1, false);
  if (e == 0) e = text.size();
  const size_t b = FindFrom1(text, "\r\n" + std::string(key), a, true);
  if (!(a < b && b < e)) return "";
  const size_t c = FindFrom1(text, "\r\n", b + 1, false);
  if (c == 0) return "";
  const std::string_view line = text.substr(b - 1, c - b);
  std::vector<std::string> fields(1);
  for (char ch : line) {
    if (ch == '=')
      fields.emplace_back();
    else
      fields.back().push_back(ch);
  }
  std::string value = fields.size() > 1 ? fields[1] : "";
  for (char trim : {' ', '\t', '\r', '\n'}) {
    while (!value.empty() && value.front() == trim) value.erase(0, 1);
    while (!value.empty() && value.back() == trim) value.pop_back();
  }
  return value;
}

inline std::vector<std::string_view> SplitAt(std::string_view bytes, std::string_view separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = bytes.find(separator, start);
    parts.push_back(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + separator.size();
  }
}

// A second reader of PNG image data: walks the chunks with their check sums, takes the first
// run of IDAT and inflates it as far as the header's rows go. True, with `rows` set, when the
// file is sound that far: a header of a known kind, every chunk whole with its check sum, no
// unknown critical chunk, and data that holds every row.
inline bool ReferencePngRows(std::string_view png, std::string& rows) {
  if (png.size() < 33 || png.compare(0, 8, std::string(reinterpret_cast<const char*>(kPngSignature), 8)) != 0 ||
      png.compare(12, 4, "IHDR") != 0 || BigEndian32(png, 8) != 13)
    return false;
  const uint64_t width = BigEndian32(png, 16), height = BigEndian32(png, 20);
  const int depth = static_cast<unsigned char>(png[24]), kind = static_cast<unsigned char>(png[25]);
  const int interlace = static_cast<unsigned char>(png[28]);
  const std::map<int, std::set<int>> depths = {
      {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  if (width == 0 || height == 0 || !depths.count(kind) || !depths.at(kind).count(depth) || png[26] != 0 ||
      png[27] != 0 || interlace > 1)
    return false;
  const int samples = kind == 2 ? 3 : kind == 4 ? 2 : kind == 6 ? 4 : 1;
  uint64_t size = 0;
  // First column, column step, first row, row step of each pass.
  const int passes[7][4] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                            {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
  const int plain[4] = {0, 1, 0, 1};
  for (int p = 0; p < (interlace ? 7 : 1); ++p) {
    const int* g = interlace ? passes[p] : plain;
    const uint64_t columns = width > uint64_t(g[0]) ? (width - g[0] + g[1] - 1) / g[1] : 0;
    const uint64_t lines = height > uint64_t(g[2]) ? (height - g[2] + g[3] - 1) / g[3] : 0;
    if (columns && lines) size += lines * (1 + (columns * samples * depth + 7) / 8);
  }
  std::string data;
  bool palette = false, inData = false, after = false;
  for (size_t at = 8;;) {
    if (png.size() < at + 12) return false;
    const uint32_t length = BigEndian32(png, at);
    if (png.size() - at - 12 < length) return false;
    const std::string type(png.substr(at + 4, 4));
    if (uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), uInt(4 + length))) !=
        BigEndian32(png, at + 8 + length))
      return false;
    if (type == "IDAT") {
      if (!after) {
        data += png.substr(at + 8, length);
        inData = true;
      }
    } else {
      after = after || inData;
      if (type == "IEND") break;
      if (type == "PLTE")
        palette = palette || !inData;
      else if (type[0] >= 'A' && type[0] <= 'Z' && at != 8)
        return false;  // IHDR comes first
    }
    at += 12 + length;
  }
  if (kind == 3 && !palette) return false;
  rows.assign(size, '\0');
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(rows.data());
  z.avail_out = uInt(size);
  while (z.avail_out > 0 && inflate(&z, Z_NO_FLUSH) == Z_OK) {
  }
  const bool whole = z.avail_out == 0;
  inflateEnd(&z);
  return whole;
}

// What a chosen picture must be: a PNG of the chunks IHDR (as the entry's), those that say how
// colours look, one IDAT and IEND, whose data is a whole zlib stream of exactly the entry's
// rows. "" when it is.
inline std::string CheckPicture(const std::string& picture, const std::string& entry) {
  std::string rows, entryRows;
  if (!ReferencePngRows(entry, entryRows)) return "a picture from an entry whose rows cannot all be read";
  if (!ReferencePngRows(picture, rows) || rows != entryRows) return "a picture whose rows are not its entry's";
  if (picture.compare(0, 33, entry, 0, 33) != 0) return "a picture with another header than its entry";
  std::string chunks;
  for (size_t at = 8; at + 8 <= picture.size(); at += 12 + BigEndian32(picture, at)) {
    const std::string type = picture.substr(at + 4, 4);
    if (type == "IDAT") {
      std::string whole(rows.size() + 1, '\0');
      uLongf size = uLongf(whole.size());
      if (uncompress(reinterpret_cast<Bytef*>(whole.data()), &size,
                     reinterpret_cast<const Bytef*>(picture.data() + at + 8), BigEndian32(picture, at)) != Z_OK ||
          size != rows.size())
        return "a picture whose data holds more or less than its rows";
    }
    chunks += type + " ";
  }
  for (const char* allowed : {"PLTE ", "tRNS ", "gAMA ", "cHRM ", "sRGB ", "sBIT ", "bKGD "})
    for (size_t at; (at = chunks.find(allowed)) != std::string::npos;) chunks.erase(at, 5);
  if (chunks != "IHDR IDAT IEND ") return "a picture with the chunks " + chunks;
  return {};
}

// The pictures a package should give, chosen by the second reader: for each registry in turn
// and each key with a value, the entry it names when the package lists it, it starts with a
// PNG header of at most 1024 x 1024 pixels and its data holds all its rows. As "number entry"
// lines.
inline std::string ExpectedPictures(const std::string& cfg, const std::map<std::string, std::string>& entries,
                                    int toolbarSize) {
  std::string expected;
  const std::tuple<gui::Registry, const char*, int> parts[] = {{gui::Registry::Buttons, "Buttons", 16},
                                                               {gui::Registry::Menu, "Icons", 16},
                                                               {gui::Registry::Toolbar, "Icons", toolbarSize}};
  for (const auto& [registry, group, size] : parts)
    for (const gui::ImageKey& key : gui::RegistryKeys(registry)) {
      const std::string value = ReferenceThemeValue(cfg, group, key.key);
      if (value.empty()) continue;
      const std::string entry =
          AsciiLower(value).find(".png") != std::string::npos ? value : value + "_" + std::to_string(size) + ".png";
      auto found = entries.find(entry);
      if (found == entries.end() || found->second.size() < 24) continue;
      const std::string& png = found->second;
      const uint32_t width = BigEndian32(png, 16), height = BigEndian32(png, 20);
      std::string rows;
      if (png.compare(0, 8, std::string(reinterpret_cast<const char*>(kPngSignature), 8)) != 0 ||
          png.compare(8, 8, std::string("\0\0\0\x0DIHDR", 8)) != 0 || width < 1 || width > 1024 || height < 1 ||
          height > 1024 || !ReferencePngRows(png, rows))
        continue;
      expected += std::to_string(key.number) + " " + entry + "\n";
    }
  return expected;
}

// Part one: theme.cfg values of the input's first part, against the second reader. Part two:
// a package written from the input (theme.cfg, then names and contents, the parts separated
// by "\n--\n"), which must list exactly what was written, unpack it unchanged and choose the
// pictures the second reader chooses. Part three: the input itself read as a package.
inline std::string ReadThemePackage(const uint8_t* data, size_t size) {
  const std::string_view bytes = AsText(data, size);
  const std::vector<std::string_view> parts = SplitAt(bytes, "\n--\n");
  const std::string cfg(parts[0]);

  std::vector<std::pair<const char*, std::string_view>> keys = {{"Theme", "Name"}};
  for (const gui::ImageKey& key : gui::RegistryKeys(gui::Registry::Buttons)) keys.emplace_back("Buttons", key.key);
  for (const gui::ImageKey& key : gui::RegistryKeys(gui::Registry::Menu)) keys.emplace_back("Icons", key.key);
  for (const auto& [group, key] : keys)
    if (gui::ThemeValue(cfg, group, key) != ReferenceThemeValue(cfg, group, key))
      return std::string("ThemeValue differs from the second reader for ") + group + "/" + std::string(key);

  // Entry names are kept to printable ASCII without folders, which every ZIP writer stores as
  // given; the input read as a package below brings in any other name.
  std::vector<test::ZipEntry> written = {{"theme.cfg", cfg}};
  for (size_t i = 1; i + 1 < parts.size(); i += 2) {
    std::string name;
    for (char c : parts[i])
      if (c > ' ' && c < 0x7F && c != '/' && c != '\\') name += c;
    if (!name.empty()) written.push_back({name, std::string(parts[i + 1])});
  }
  std::map<std::string, std::string> listed;  // the first entry of a name with contents
  for (const test::ZipEntry& entry : written)
    if (!entry.data.empty()) listed.emplace(entry.name, entry.data);

  const gui::ThemePackage package = gui::ThemePackage::FromBytes(test::MakeZip(written));
  if (!package.ok()) return "a package just written does not open";
  std::map<std::string, uint64_t> sizes;
  std::set<std::string> names;
  for (const auto& [name, contents] : listed) {
    sizes[name] = contents.size();
    names.insert(name);
  }
  if (package.entries() != sizes) return "the package lists other entries than were written";
  if (package.Unpack(names, gui::kThemePictureLimit) != listed) return "the entries unpack to other contents";
  if (!cfg.empty()) {
    auto start = package.UnpackStart("theme.cfg", gui::kThemeNameBytes);
    if (!start || start->bytes != cfg.substr(0, gui::kThemeNameBytes) ||
        start->cut != (cfg.size() > gui::kThemeNameBytes))
      return "the start of theme.cfg unpacks wrong";
    const auto& description = package.description();
    if (!description || description->failed || description->whole != (cfg.size() <= gui::kThemeCfgLimit) ||
        description->bytes != cfg.substr(0, gui::kThemeCfgLimit + 1))
      return "the listing took another theme.cfg than was written";
  } else if (package.description()) {
    return "the listing took a theme.cfg that was not written";
  }

  const std::string text = cfg.substr(0, cfg.find('\0'));
  for (int toolbarSize : {16, 32}) {
    std::string chosen;
    for (const gui::ThemePicture& picture : gui::ReadThemePictures(package, {true, true, true}, toolbarSize)) {
      if (std::string problem = CheckPicture(picture.png, listed[picture.entry]); !problem.empty()) return problem;
      chosen += std::to_string(picture.number) + " " + picture.entry + "\n";
    }
    if (chosen != ExpectedPictures(text, listed, toolbarSize)) return "other pictures than the second reader chooses";
  }

  const gui::ThemePackage raw = gui::ThemePackage::FromBytes(std::string(bytes));
  MarkOutcome(std::to_string(raw.ok()) + std::to_string(raw.entries().size()));
  const std::vector<gui::ThemePicture> pictures = gui::ReadThemePictures(raw, {true, true, true}, 24);
  std::set<std::string> entries;
  for (const gui::ThemePicture& picture : pictures) entries.insert(picture.entry);
  const std::map<std::string, std::string> unpacked = raw.Unpack(entries, gui::kThemePictureLimit);
  for (const gui::ThemePicture& picture : pictures) {
    unsigned width = 0, height = 0;
    if (!raw.Has(picture.entry) || !gui::PngHeaderSize(picture.png, width, height) || width > 1024 || height > 1024)
      return "a picture from the input that is no acceptable PNG";
    auto entry = unpacked.find(picture.entry);
    if (entry == unpacked.end()) return "a picture from an entry that does not unpack";
    if (std::string problem = CheckPicture(picture.png, entry->second); !problem.empty()) return problem;
  }
  return {};
}

// The input read as a package, from memory and from a file (read a block at a time): both list
// the same entries and description and unpack the same bytes; an entry unpacks to exactly the
// size it states, and its start is the start of those bytes.
inline std::string ReadPackageBytes(const uint8_t* data, size_t size) {
  const std::string bytes(AsText(data, size));
  static const std::string file = Scratch() / "package.zip";
  if (!WriteBytes(file, bytes)) return "cannot write the file";
  const gui::ThemePackage memory = gui::ThemePackage::FromBytes(bytes), disk = gui::ThemePackage::FromFile(file);
  MarkOutcome(std::to_string(memory.ok()) + std::to_string(memory.entries().size()));
  if (memory.ok() != disk.ok() || memory.entries() != disk.entries())
    return "the file lists other entries than its bytes";
  if (!memory.ok() && (!memory.entries().empty() || memory.description()))
    return "a package that does not open lists entries";
  if (memory.entries().size() > gui::kThemeEntryLimit) return "more entries than the limit";
  const auto& described = memory.description();
  if (described.has_value() != disk.description().has_value() ||
      (described && (described->bytes != disk.description()->bytes || described->whole != disk.description()->whole ||
                     described->failed != disk.description()->failed)))
    return "the file gives another description than its bytes";

  // A limit well below the pictures' keeps an input that inflates far cheap to run.
  constexpr size_t kLimit = 64 << 10;
  std::set<std::string> names;
  for (const auto& [name, stated] : memory.entries()) names.insert(name);
  const std::map<std::string, std::string> unpacked = memory.Unpack(names, kLimit);
  if (disk.Unpack(names, kLimit) != unpacked) return "the file unpacks other bytes than its bytes";
  for (const auto& [name, contents] : unpacked) {
    if (contents.size() != memory.entries().at(name)) return "an entry unpacked to another size than it states";
    const auto start = memory.UnpackStart(name, 16);
    if (!start || start->bytes != contents.substr(0, 16) || start->cut != (contents.size() > 16))
      return "the start of an entry is not the start of its bytes";
  }
  if (described && described->whole && unpacked.count("theme.cfg") && unpacked.at("theme.cfg") != described->bytes)
    return "the description is not what theme.cfg unpacks to";
  return {};
}

// ---------------------------------------------------------------------------------------------
// Metadata: EXIF data, XMP packets and the texts they are made of

// A number of `bytes` bytes at `at` of TIFF data, in its byte order.
inline uint32_t TiffNumber(const std::string& tiff, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v = v << 8 | static_cast<unsigned char>(tiff[at + size_t(tiff[0] == 'I' ? bytes - 1 - i : i)]);
  return v;
}

// The entries of the first directory as a second reader finds them: (tag, type, count, where
// the value lies); none when the directory does not lie whole inside the data.
struct TiffEntry {
  uint32_t tag, type, count;
  size_t value;
};
inline std::vector<TiffEntry> FirstDirectory(const std::string& tiff) {
  std::vector<TiffEntry> entries;
  if (tiff.size() < 8) return entries;
  const uint64_t at = TiffNumber(tiff, 4, 4);
  if (at + 2 > tiff.size()) return entries;
  const uint64_t count = TiffNumber(tiff, size_t(at), 2);
  if (at + 2 + count * 12 + 4 > tiff.size()) return entries;
  for (uint64_t i = 0; i < count; ++i) {
    const size_t e = size_t(at + 2 + i * 12);
    entries.push_back({TiffNumber(tiff, e, 2), TiffNumber(tiff, e + 2, 2), TiffNumber(tiff, e + 4, 4), e + 8});
  }
  return entries;
}

// The input as EXIF data (a TIFF header and its directories), edited as a turned and resized
// picture's is and with the location taken out. Edits are made in place: the data keeps its
// size; made twice they are made once; a turned picture's orientation reads "as stored"; data
// whose location is taken out has one GPS entry fewer in its first directory, and data without
// one is left as it is. A JPEG carries the data whole in one segment.
inline std::string EditExif(const uint8_t* data, size_t size) {
  const std::string exif(AsText(data, size));
  const ExifChange change{true, true, uint32_t(size * 7919 % 70000), uint32_t(size % 300)};
  std::string adjusted = exif;
  AdjustExif(adjusted, change);
  if (adjusted.size() != exif.size()) return "rewriting the tags changed the size";
  std::string twice = adjusted;
  AdjustExif(twice, change);
  if (twice != adjusted) return "rewriting the tags twice differs from once";
  for (const TiffEntry& e : FirstDirectory(adjusted))
    if (e.tag == 0x0112 && e.type == 3 && e.count == 1 && TiffNumber(adjusted, e.value, 2) != 1)
      return "an orientation not set to 1";
  std::string located = exif;
  const bool removed = RemoveLocation(located);
  if (located.size() != exif.size()) return "taking the location out changed the size";
  if (!removed && located != exif) return "data without a location changed";
  if (removed && FirstDirectory(located).size() + 1 != FirstDirectory(exif).size())
    return "taking the location out did not take one entry out";
  JpegMetadata metadata;
  metadata.exif = exif;
  const std::vector<JpegSegment> segments = JpegSegments(metadata);
  if (!exif.empty() && (segments.size() != 1 || segments[0].data != std::string("Exif\0\0", 6) + exif))
    return "the JPEG's segment does not hold the data whole";
  return {};
}

// Where ParseXml says `e` and its attributes lie in `text` must be where they were written.
inline std::string CheckPlaces(std::string_view text, const XmlElement& e) {
  if (e.end > text.size() || e.begin >= e.contentEnd || e.contentEnd >= e.end || text[e.begin] != '<' ||
      text[e.end - 1] != '>' || text.substr(e.begin + 1, e.name.size()) != e.name)
    return "element " + e.name + " is not where it says";
  if (e.emptyTag ? text.substr(e.contentEnd, 2) != "/>" : text.substr(e.contentEnd, 2) != "</")
    return "the end of element " + e.name + " is not where it says";
  for (const XmlAttribute& a : e.attributes)
    if (a.end <= a.begin || a.end > e.end || text.substr(a.begin, a.name.size()) != a.name ||
        (text[a.end - 1] != '"' && text[a.end - 1] != '\''))
      return "attribute " + a.name + " is not where it says";
  for (const XmlElement& child : e.children)
    if (std::string problem = CheckPlaces(text, child); !problem.empty()) return problem;
  return {};
}

// UTF-8 as the PNG reader hands text over: each byte of no sound sequence taken as Latin-1.
inline std::string Sound(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    out += length ? std::string(text.substr(i, length)) : Latin1ToUtf8(text.substr(i, 1));
    i += length ? length : 1;
  }
  return out;
}

// Input: a byte of flags (bit 0: the location is left out), a PNG's XMP packet, then text keys
// as keyword, language and text, all separated by NUL bytes. Each element and attribute of the
// packet lies where the reader says. The XMP made of them reads back, unless it is the PNG's own
// packet copied as it was; a packet of our making fits its marker, and an extension is named by
// its digest in the packet; with the location left out no GPS property is left; without a
// packet of the PNG's, every key XMP has no property for is one of its own.
inline std::string MakeXmpPackets(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const bool withoutLocation = data[0] & 1;
  std::vector<std::string> parts;
  std::string_view rest = AsText(data + 1, size - 1);
  for (size_t nul; (nul = rest.find('\0')) != std::string_view::npos; rest.remove_prefix(nul + 1))
    parts.emplace_back(rest.substr(0, nul));
  parts.emplace_back(rest);
  const std::string packet = parts[0];
  std::vector<PngTextEntry> entries;
  for (size_t i = 1; i < parts.size(); i += 3) {
    const std::string language = i + 1 < parts.size() ? Sound(parts[i + 1]) : "";
    const std::string text = i + 2 < parts.size() ? Sound(parts[i + 2]) : "";
    if (!parts[i].empty() && parts[i].size() <= 79) entries.push_back({parts[i], text, language});
  }

  XmlElement root;
  if (ParseXml(packet, root))
    if (std::string problem = CheckPlaces(packet, root); !problem.empty()) return problem;

  std::vector<std::string> notes;
  const XmpPackets made = MakeXmp(packet, entries, withoutLocation, notes);
  if (made.packet.empty()) return packet.empty() && !entries.empty() ? "text keys made no packet" : "";
  std::vector<XmpProperty> properties;
  const bool ours = made.packet != packet;
  if (!ReadXmpProperties(made.packet, properties)) return ours ? "a packet of our making does not read back" : "";
  if (ours && made.packet.size() > kMaxXmpPacket) return "a packet of our making larger than its marker";
  if (!made.extension.empty()) {
    if (made.guid != Md5Hex(made.extension)) return "an extension not named by its digest";
    bool named = false;
    for (const XmpProperty& p : properties)
      named = named || (p.ns == kXmpNoteNamespace && p.name == "HasExtendedXMP" && p.values.size() == 1 &&
                        p.values[0].text == made.guid);
    if (!named) return "a packet that does not name its extension";
    if (!ReadXmpProperties(made.extension, properties)) return "an extension that does not read back";
  }
  for (const XmpProperty& p : properties)
    if (withoutLocation && p.ns == kExifNamespace && p.name.starts_with("GPS")) return "a GPS property left in";
  if (packet.empty())
    for (const PngTextEntry& entry : entries) {
      static const char* const kMapped[] = {"Title", "Author", "Description", "Copyright", "Creation Time", "Software"};
      if (std::find(std::begin(kMapped), std::end(kMapped), entry.keyword) != std::end(kMapped)) continue;
      bool found = false;
      for (const XmpProperty& p : properties)
        found = found || (p.ns == kPngTextNamespace && p.name == PngKeyName(entry.keyword));
      if (!found) return "the key " + entry.keyword + " is not in the XMP";
    }
  return {};
}

// The input as the text of a PNG key: a date XMP takes is read back as itself, and a keyword
// written as a property's name reads back as the keyword.
inline std::string ReadXmpTexts(const uint8_t* data, size_t size) {
  const std::string text(AsText(data, size));
  const std::string date = XmpDate(text);
  if (!date.empty() && XmpDate(date) != date) return "the date " + date + " does not read back as itself";
  std::string keyword = text.substr(0, 79);
  keyword.erase(std::remove(keyword.begin(), keyword.end(), '\0'), keyword.end());
  const std::string name = PngKeyName(keyword);
  if (PngKeyOf(name) != keyword) return "a keyword's property name does not read back";
  XmlElement element;
  if (!keyword.empty() && !ParseXml("<" + name + "/>", element)) return "a keyword's property name is no XML name";
  return {};
}

// A raw profile's text as ImageMagick writes it, for bytes the fuzzer gives as they are.
inline std::string RawProfileText(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "\nfuzz\n" + std::to_string(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 36 == 0) text += '\n';
    text += kDigits[static_cast<unsigned char>(bytes[i]) >> 4];
    text += kDigits[static_cast<unsigned char>(bytes[i]) & 15];
  }
  return text;
}

// Input: a byte of flags (bits 0-2: the key's kind, exif, iptc, xmp, icc, 8bim, APP1 or
// another; bit 3: the PNG states its colours; bit 7: the rest is the profile's bytes, which the
// target dumps, rather than the key's text), then the rest. A text that decodes gives as many
// bytes as it states, and the dump of those decodes to them again; the key leaves the text and
// either fills its field or is named in what was dropped; every segment made of it fits its
// marker, and the IPTC records carried are sound and read back out of their segment.
inline std::string TakeRawProfileKeys(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  static const char* const kNames[] = {"exif", "iptc", "xmp", "icc", "8bim", "APP1", "other", "ICM"};
  const std::string keyword = std::string("Raw profile type ") + kNames[data[0] & 7];
  const std::string_view rest = AsText(data + 1, size - 1);
  const std::string text = data[0] & 0x80 ? RawProfileText(rest) : Sound(rest);

  std::string why;
  const std::string bytes = DecodeRawProfile(text, why);
  if (why.empty()) {
    if (bytes.empty() || bytes.size() > kMaxRawProfileBytes) return "a decoded profile of a size it cannot have";
    std::string again;
    if (DecodeRawProfile(RawProfileText(bytes), again) != bytes || !again.empty()) return "a dump does not read back";
  } else if (!bytes.empty()) {
    return "a refused text gave bytes";
  }

  PngLayout layout;
  if (data[0] & 8) layout.standardRgb = true;
  PngMetadata metadata;
  metadata.text.entries.push_back({keyword, text, ""});
  TakeRawProfiles(layout, metadata);
  const bool carried = (data[0] & 7) != 6;
  if (metadata.text.entries.empty() != carried) return "the key was not taken as its kind says";
  if (carried) {
    const bool filled = !metadata.exif.empty() || !metadata.text.xmp.empty() || !metadata.profile.empty() ||
                        !metadata.iptc.empty() || !metadata.photoshop.empty();
    if (filled == !metadata.dropped.empty()) return "a key both filled a field and was dropped, or neither";
  }
  std::vector<std::string> notes;
  JpegOptions options;
  MetadataChoice all;
  ParseMetadataChoice("all", all);
  const JpegMetadata kept = MetadataForJpeg(metadata, 3, options, all, notes);
  for (const JpegSegment& segment : JpegSegments(kept))
    if (segment.data.size() > 65533) return "a segment larger than its marker";
  if (!kept.iptc.empty()) {
    if (!IptcRecordsSound(kept.iptc) || kept.iptc.size() > kMaxIptcBytes) return "IPTC records carried unsound";
    if (IptcOfResources(PhotoshopSegment(kept.iptc).substr(14)) != kept.iptc) return "IPTC that does not read back";
  }
  return {};
}

// ---------------------------------------------------------------------------------------------

using Target = std::string (*)(const uint8_t*, size_t);

struct NamedTarget {
  const char* name;  // also the folder name of its corpus and reproducers
  Target run;
};

inline const std::vector<NamedTarget>& Targets() {
  static const std::vector<NamedTarget> targets = {
      {"png", ConvertPng},
      {"command_line", ParseArguments},
      {"ini", ParseIni},
      {"profile", RunProfile},
      {"filetype", IdentifyBytes},
      {"naming", ExpandNames},
      {"settings_file", ReadSettings},
      {"update_response", ReadUpdateAnswer},
      {"theme", ReadThemePackage},
      {"theme_zip", ReadPackageBytes},
      {"exif", EditExif},
      {"xmp", MakeXmpPackets},
      {"xmp_text", ReadXmpTexts},
      {"raw_profile", TakeRawProfileKeys},
  };
  return targets;
}

}  // namespace rastello::fuzz
