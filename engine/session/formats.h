#pragma once
// The file formats the program reads and writes, and the output depths the settings give.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace rastello {

struct OutputFormatInfo {
  std::string extension;  // lower case
  std::string description;
  std::string allowedDepths;  // ascending, comma-separated
};

struct InputFormatInfo {
  std::string family;  // main extension of the format
  std::string description;
};

// The formats the engine writes and reads, keyed by lower-case extension: JPEG and PNG. (The
// settings keep the other formats' keys; nothing here reads them.)
const std::map<std::string, OutputFormatInfo>& OutputFormats();
const std::map<std::string, InputFormatInfo>& InputFormats();
// What this program accepts: "jpg" out and "png" in.
const std::vector<std::string>& AllowedOutputFormats();
const std::vector<std::string>& AllowedInputFormats();

// Exact comparison, letter case included.
bool IsAllowedOutputFormat(std::string_view extension);
// True for 0 (automatic) or a depth the format allows.
bool IsAllowedDepth(std::string_view extension, int64_t depth);

// Every known input extension whose family this program accepts.
const std::vector<std::string>& AcceptedExtensions();
bool IsAcceptedExtension(std::string_view extension);  // lower case expected

// The smallest allowed depth that holds the source depth, else the largest allowed.
int32_t AutoBitDepth(std::string_view extension, int32_t sourceBpp);

}  // namespace rastello
