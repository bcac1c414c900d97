/*
 * Turns the filename mask into an output name, and fills the same tokens into watermark texts.
 * NamesOf gathers a file's values from its plan, job and conversion facts. TokenValue maps one
 * token to its text, and ExpandToken puts that text in place of the token wherever it occurs, in
 * any letter case. ApplyFilenameMask and ApplyTextTokens walk kNameTokens in table order, so that
 * order decides which tokens are replaced first. OutputNameOf joins the folder, the kept subfolder
 * and the masked name, and NameOutput refuses a name that climbs out of the output folder or is
 * the input file.
 */
#include "engine/session/naming.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "platform/time.h"

namespace rastello {

// Each token carries both of its percent signs, so "%filename%" is never found inside
// "%filename[u]%". The count must match the declaration in naming.h.
const char* const kNameTokens[19] = {
    "%filename%", "%filename[u]%", "%filename[l]%", "%filename[t]%", "%ext%", "%ext[u]%", "%ext[t]%",
    "%yyyy%",     "%mm%",          "%dd%",          "%hh%",          "%ii%",  "%ss%",     "%bpp%",
    "%width%",    "%height%",      "%frame%",       "%rnd%",         "%n%",
};

namespace {

std::string TwoDigits(int value) {
  char buf[16];
  // Pads to at least two digits, so 7 gives "07".
  std::snprintf(buf, sizeof buf, "%02d", value);
  return buf;
}

// Zero-padded to five characters; a longer number keeps only its first five.
std::string FiveCharacters(int32_t value) {
  char buf[32];
  // 42 gives "00042", while 1234567 gives "1234567", cut to "12345".
  std::snprintf(buf, sizeof buf, "%05d", value);
  return std::string(buf).substr(0, 5);
}

std::string TokenValue(const NameValues& v, std::string_view token) {
  // Recomputed for every token; "/in/photo.v2.png" gives "photo.v2", since only the last extension
  // is taken off.
  std::string name = StripExtension(FilePart(v.InputPath));
  if (token == "%filename%") return name;
  if (token == "%filename[u]%") return UnicodeUpper(name);
  if (token == "%filename[l]%") return UnicodeLower(name);
  if (token == "%filename[t]%") return UnicodeTitle(name);
  // The plan's output format, not the input's extension.
  if (token == "%ext%") return v.OutputFormat;
  if (token == "%ext[u]%") return UnicodeUpper(v.OutputFormat);
  if (token == "%ext[t]%") return UnicodeTitle(v.OutputFormat);
  if (token == "%bpp%") return std::to_string(v.TargetBpp);
  if (token == "%width%") return std::to_string(v.ImageWidth);
  if (token == "%height%") return std::to_string(v.ImageHeight);
  if (token == "%frame%") return std::to_string(v.FrameNumber);
  if (token == "%rnd%") return FiveCharacters(v.RandomNumber);
  if (token == "%n%") return FiveCharacters(v.FileCounter);
  // Date and time: the clock is read anew for each token.
  std::tm now = LocalNow();
  // tm_year counts years from 1900 and tm_mon months from 0, hence the additions.
  if (token == "%yyyy%") return std::to_string(now.tm_year + 1900);
  if (token == "%mm%") return TwoDigits(now.tm_mon + 1);
  if (token == "%dd%") return TwoDigits(now.tm_mday);
  if (token == "%hh%") return TwoDigits(now.tm_hour);
  if (token == "%ii%") return TwoDigits(now.tm_min);
  if (token == "%ss%") return TwoDigits(now.tm_sec);
  // A token with no value comes back as itself, so replacing it leaves the text unchanged.
  return std::string(token);
}

}  // namespace

NameValues NamesOf(const RunPlan& plan, const FileJob& job, const ImageFacts& facts) {
  NameValues v;
  v.InputPath = job.InputPath;
  v.OutputFormat = plan.OutputFormat;
  v.TargetBpp = facts.TargetBpp;
  v.ImageWidth = facts.ImageWidth;
  v.ImageHeight = facts.ImageHeight;
  v.FrameNumber = facts.FrameNumber;
  v.RandomNumber = job.RandomNumber;
  v.FileCounter = job.FileCounter;
  return v;
}

std::string ExpandToken(const NameValues& values, std::string_view text, std::string_view token) {
  // The value is worked out once per call, so every occurrence in `text` gets the same value, even
  // for a clock token.
  return ReplaceAllNoCase(text, token, TokenValue(values, token));
}

std::string ApplyFilenameMask(const std::string& plainMask, const NameValues& values) {
  // Literal text is lower-cased too, so "IMG_%n%" with counter 1 gives "img_00001".
  std::string mask = UnicodeLower(plainMask);
  if (mask.empty()) mask = kDefaultMask;
  // Each token also sees what earlier tokens inserted.
  for (const char* token : kNameTokens)
    if (mask.find(token) != std::string::npos) mask = ExpandToken(values, mask, token);
  return mask;
}

std::string ApplyTextTokens(const std::string& plainText, const NameValues& values) {
  std::string text = plainText;
  size_t percents = 0;
  for (char c : text) percents += c == '%';
  // Fewer than two '%' signs cannot hold a token, so the text is returned as written.
  if (percents < 2) return text;
  // Tokens are looked for in the text as written, not in what earlier tokens inserted.
  std::string lower = AsciiLower(text);
  for (const char* token : kNameTokens)
    if (lower.find(token) != std::string::npos) text = ExpandToken(values, text, token);
  return text;
}

std::string StripExtension(std::string_view name) {
  // "archive.tar.gz" gives "archive.tar"; a name with no dot is returned whole.
  size_t dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

OutputName OutputNameOf(const RunPlan& plan, const FileJob& job, const NameValues& values) {
  OutputName out;
  // A job's own folder, when it has one, wins over the plan's.
  out.folder = job.OutputFolder.empty() ? plan.OutputFolder : job.OutputFolder;
  // Subfolder ends in "/", so "trip/" and "photo.jpg" give "trip/photo.jpg".
  out.name = (plan.naming.keepSubfolders ? job.Subfolder : std::string()) + ApplyFilenameMask(plan.naming.mask, values);
  return out;
}

namespace {

bool MaskHasAny(std::string_view plainMask, std::initializer_list<std::string_view> tokens) {
  const std::string mask = AsciiLower(plainMask);
  for (std::string_view token : tokens)
    if (mask.find(token) != std::string::npos) return true;
  return false;
}

}  // namespace

bool MaskNamesImageFacts(std::string_view mask) {
  return MaskHasAny(mask, {"%bpp%", "%width%", "%height%", "%frame%"});
}

bool MaskNamesRunNumbers(std::string_view mask) { return MaskHasAny(mask, {"%rnd%", "%n%"}); }

bool NameOutput(const RunPlan& plan, const FileJob& job, FileResult& result, OutputName* named) {
  const NameValues values = NamesOf(plan, job, result.facts);
  // Expanded again only for the failure messages below.
  const std::string masked = ApplyFilenameMask(plan.naming.mask, values);
  const OutputName out = OutputNameOf(plan, job, values);
  // The path is recorded even when a check below then fails the file.
  result.OutputPath = out.path();
  if (named) *named = out;
  // The mask may name subfolders of the output folder, but never lead out of it.
  std::vector<std::string_view> levels;
  if (!LevelsBelow(out.name, levels)) {
    result.FailOutput("the filename mask gives \"" + masked + "\", which lies outside the output folder");
    return false;
  }
  if (SameFile(result.OutputPath, job.InputPath)) {
    result.FailOutput("the filename mask gives \"" + masked + "\", which would replace the input file");
    return false;
  }
  return true;
}

}  // namespace rastello
