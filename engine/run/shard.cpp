#include "engine/run/shard.h"

namespace rastello {

int32_t ShareOf(std::string_view relativePath, int32_t count) {
  // FNV-1a: the same on every machine and in every version of this program.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : relativePath) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return count <= 1 ? 1 : int32_t(hash % uint64_t(count)) + 1;
}

bool ReadShard(std::string_view text, int32_t& index, int32_t& count) {
  const auto number = [](std::string_view digits, int32_t& value) {
    if (digits.empty() || digits.size() > 6) return false;
    value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  return number(text.substr(0, slash), index) && number(text.substr(slash + 1), count) && index >= 1 && index <= count;
}

}  // namespace rastello
