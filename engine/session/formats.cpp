/*
 * Answers questions about the fixed format tables: which extensions may go in and out, which
 * output depths a format allows, and which depth to pick automatically. Each table is a
 * function-local static built on first use, so the references returned stay valid for the
 * program's life. Depth questions parse the output table's comma-separated allowedDepths text
 * afresh on each call. The accepted input extensions are worked out once, by matching each input
 * entry's family against the allowed list.
 */
#include "engine/session/formats.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace rastello {

const std::map<std::string, OutputFormatInfo>& OutputFormats() {
  static const std::map<std::string, OutputFormatInfo> formats{
      {"jpg", OutputFormatInfo{"jpg", "JPEG File Format", "8,24"}}};
  return formats;
}

const std::map<std::string, InputFormatInfo>& InputFormats() {
  static const std::map<std::string, InputFormatInfo> formats{
      {"png", InputFormatInfo{"png", "Portable Network Graphics"}}};
  return formats;
}

const std::vector<std::string>& AllowedOutputFormats() {
  static const std::vector<std::string> list{"jpg"};
  return list;
}

const std::vector<std::string>& AllowedInputFormats() {
  static const std::vector<std::string> list{"png"};
  return list;
}

bool IsAllowedOutputFormat(std::string_view extension) {
  const auto& list = AllowedOutputFormats();
  return std::find(list.begin(), list.end(), extension) != list.end();
}

namespace {

// An unknown extension gives an empty list; for "jpg" the text "8,24" gives {8, 24}.
std::vector<int32_t> AllowedDepthList(std::string_view extension) {
  std::vector<int32_t> depths;
  auto it = OutputFormats().find(std::string(extension));
  if (it == OutputFormats().end()) return depths;
  std::string_view text = it->second.allowedDepths;
  while (!text.empty()) {
    size_t comma = text.find(',');
    // The lists are the table's own decimal numbers.
    const std::string_view number = text.substr(0, comma);
    int32_t depth = 0;
    // When from_chars reads no digits it leaves depth untouched, so such an entry counts as 0.
    std::from_chars(number.data(), number.data() + number.size(), depth);
    depths.push_back(depth);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return depths;
}

}  // namespace

bool IsAllowedDepth(std::string_view extension, int64_t depth) {
  if (depth == 0) return true;
  for (int32_t d : AllowedDepthList(extension))
    if (d == depth) return true;
  return false;
}

const std::vector<std::string>& AcceptedExtensions() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> accepted;
    for (const std::string& family : AllowedInputFormats())
      for (const auto& [ext, info] : InputFormats())
        if (info.family == family) accepted.push_back(ext);
    return accepted;
  }();
  return list;
}

bool IsAcceptedExtension(std::string_view extension) {
  const auto& list = AcceptedExtensions();
  return std::find(list.begin(), list.end(), extension) != list.end();
}

// For "jpg" a 16-bit source gets 24 and an 8-bit one 8. A 32-bit source finds no depth that large
// and takes the last, 24. An unknown extension gives 0.
int32_t AutoBitDepth(std::string_view extension, int32_t sourceBpp) {
  std::vector<int32_t> depths = AllowedDepthList(extension);
  if (depths.empty()) return 0;
  for (int32_t d : depths)
    if (d >= sourceBpp) return d;
  return depths.back();
}

}  // namespace rastello
