#pragma once
// Output file names from the filename mask, and the same tokens in watermark texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/session/records.h"

namespace rastello {

// The 19 tokens, in the order they are replaced.
extern const char* const kNameTokens[19];

// What the tokens of one file name: its input, the output format, and what its conversion
// found out (depth, size, frame), with the run's numbers for it.
struct NameValues {
  std::string InputPath;
  std::string OutputFormat;
  int32_t TargetBpp = 0;
  int32_t ImageWidth = 0, ImageHeight = 0, FrameNumber = 0;
  int32_t RandomNumber = 0, FileCounter = 0;
};
NameValues NamesOf(const RunPlan& plan, const FileJob& job, const ImageFacts& facts);

// `text` with every occurrence of `token` (any letter case) replaced by its value.
std::string ExpandToken(const NameValues& values, std::string_view text, std::string_view token);
// The output file name: the lower-cased mask with its tokens expanded.
std::string ApplyFilenameMask(const std::string& mask, const NameValues& values);
// The watermark text with its tokens expanded; literal text keeps its case.
std::string ApplyTextTokens(const std::string& text, const NameValues& values);
// The name without its last extension.
std::string StripExtension(std::string_view name);

// The folder a file's output goes to (its own, else the plan's) and the output's name below
// it: the subfolder when kept, and the masked name.
struct OutputName {
  std::string folder;  // ends in "/"
  std::string name;
  std::string path() const { return folder + name; }
};
OutputName OutputNameOf(const RunPlan& plan, const FileJob& job, const NameValues& values);

// Whether the mask's names depend on what converting a file finds (its depth or size), so
// that an output's name is known only after.
bool MaskNamesImageFacts(std::string_view mask);
// Whether the mask's names are numbered or drawn at random, so that a file's output name
// depends on the run it is in.
bool MaskNamesRunNumbers(std::string_view mask);

// Names the output of a converted file (OutputPath, and the folder and name below it in `named`
// when given). False, with the file failed and its reason set, when the name the mask gives would
// lie outside the output folder (a leading "/" or a ".." element) or would be the input file
// itself.
bool NameOutput(const RunPlan& plan, const FileJob& job, FileResult& result, OutputName* named = nullptr);

}  // namespace rastello
