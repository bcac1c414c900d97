/*
 * Builds the srcset text of a picture from its converted outputs and appends it to the srcset
 * file, one locked write and flush for each picture.
 */
#include "app/cli_srcset.h"

namespace rastello {

std::string SrcsetLine(const FileResult& picture, const std::string& outputFolder) {
  std::string line;
  auto add = [&](const FileResult& output) {
    if (!output.converted() || output.OutputPath.empty()) return;
    std::string name = output.OutputPath;
    // The folder is cut off as a plain prefix, e.g. "out/photo-320w.jpg" under "out/" becomes
    // "photo-320w.jpg".
    if (!outputFolder.empty() && name.starts_with(outputFolder)) name.erase(0, outputFolder.size());
    if (!line.empty()) line += ", ";
    line += name + " " + std::to_string(output.facts.ImageWidth) + "w";
  };
  // A picture without separate outputs counts as its own single output.
  if (picture.outputs.empty()) add(picture);
  for (const FileResult& output : picture.outputs) add(output);
  return line;
}

bool SrcsetFile::Open(const std::string& path) {
  // No path means no srcset file, which is not a failure.
  if (path.empty()) return true;
  file_.reset(std::fopen(path.c_str(), "wb"));
  return file_ != nullptr;
}

void SrcsetFile::PictureEnded(const FileResult& picture, const std::string& outputFolder) {
  if (!file_) return;
  std::string line = SrcsetLine(picture, outputFolder);
  if (line.empty()) return;
  line += '\n';
  // The lock keeps each line whole when pictures end on several threads.
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_.get());
  std::fflush(file_.get());
}

}  // namespace rastello
