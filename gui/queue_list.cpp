#include "gui/queue_list.h"

#include <cmath>
#include <iterator>
#include <memory>

#include "engine/inputs.h"
#include "platform/files.h"

namespace rastello::gui {

int64_t QueueList::Bytes() const {
  int64_t sum = 0;
  for (const QueuedFile& file : files) sum += file.size;
  return sum;
}

QueueList ListQueue(const std::vector<std::string>& inputs, const std::set<std::string>& removed) {
  ConversionQueue queue;
  InputScan scan;
  QueueInputPaths(queue, inputs, OutputPlace::RunFolder, scan);
  QueueList list;
  for (const auto& [path, entry] : queue)
    if (!removed.count(path)) list.files.push_back({path, FileSize(path)});
  list.leftOut = std::move(scan.problems);
  return list;
}

std::string SizeText(int64_t bytes) {
  if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
  double value = double(bytes) / 1000;
  size_t unit = 0;
  // 999.96 kB would show as "1000.0 kB": the next unit reads better.
  while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
    value /= 1000;
    ++unit;
  }
  // Tenths counted in integers: the point is a point whatever the locale says.
  const int64_t tenths = std::llround(value * 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + kUnits[unit];
}

}  // namespace rastello::gui
