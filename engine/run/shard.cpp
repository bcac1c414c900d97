/*
 * Assigns each file to one of N shares by a hash of its relative path, and reads which share this
 * run takes, from "I/N" text, a bare count, or the variables a job-array scheduler sets. All
 * numbers go through Digits, so none exceeds 999999. ShardFromEnvironment takes the first
 * scheduler whose index variable is set, and a malformed value in any variable it reads makes it
 * fail with that variable named in `from`.
 */
#include "engine/run/shard.h"

namespace rastello {

int32_t ShareOf(std::string_view relativePath, int32_t count) {
  // FNV-1a: the same on every machine and in every version of this program.
  uint64_t hash = 14695981039346656037ull;
  for (const char c : relativePath) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  // hash % count gives 0..count-1, so adding 1 yields 1..count; a count of 1 or less gives share 1
  // without dividing.
  return count <= 1 ? 1 : int32_t(hash % uint64_t(count)) + 1;
}

namespace {

// Up to six digits, no sign.
bool Digits(std::string_view digits, int32_t& value) {
  // Six digits keep value at most 999999, so value * 10 never overflows an int32_t.
  if (digits.empty() || digits.size() > 6) return false;
  value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool ReadShard(std::string_view text, int32_t& index, int32_t& count) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  return Digits(text.substr(0, slash), index) && Digits(text.substr(slash + 1), count) && index >= 1 && index <= count;
}

bool ReadShardCount(std::string_view text, int32_t& count) { return Digits(text, count) && count >= 1; }

bool ShardFromEnvironment(const Environment& environment, int32_t countGiven, int32_t& index, int32_t& count,
                          std::string& from) {
  // A variable that is set (not empty) must be a number; `value` -1 when it is not set.
  bool fault = false;
  const auto read = [&](const char* name, int32_t& value) {
    const char* text = environment(name);
    value = -1;
    if (!text || !*text) return false;
    if (!Digits(text, value)) {
      if (!fault) from = name;
      fault = true;
      return false;
    }
    return true;
  };
  const auto named = [&](const char* name, int32_t value) { from = std::string(name) + "=" + std::to_string(value); };
  int32_t first = -1, size = -1;
  from.clear();
  if (read("JOB_COMPLETION_INDEX", first)) {
    named("JOB_COMPLETION_INDEX", first);
    index = first + 1;
    // Only countGiven sets the count here; with 0 the final range check fails.
    count = countGiven;
  } else if (!fault && read("AWS_BATCH_JOB_ARRAY_INDEX", first)) {
    named("AWS_BATCH_JOB_ARRAY_INDEX", first);
    read("AWS_BATCH_JOB_ARRAY_SIZE", size);
    index = first + 1;
    count = countGiven > 0 ? countGiven : size;
  } else if (int32_t id = -1; !fault && read("SLURM_ARRAY_TASK_ID", id)) {
    named("SLURM_ARRAY_TASK_ID", id);
    int32_t min = -1, max = -1, tasks = -1;
    read("SLURM_ARRAY_TASK_MIN", min);
    read("SLURM_ARRAY_TASK_MAX", max);
    read("SLURM_ARRAY_TASK_COUNT", tasks);
    if (min < 0) min = 0;
    if (max < 0 && tasks > 0) max = min + tasks - 1;
    if (tasks < 0 && max >= min) tasks = max - min + 1;
    // An array of evenly spaced ids ("--array=0-15:4") takes one share a task.
    int32_t step = 1;
    // Worked example: ids 0, 4, 8, 12 give min 0, max 12 and tasks 4, so step is 12 / 3 = 4 and id
    // 8 takes share 3. A range that tasks - 1 does not divide evenly gives no share.
    if (tasks > 1 && max > min) {
      if ((max - min) % (tasks - 1) != 0) return false;
      step = (max - min) / (tasks - 1);
    }
    if (id < min || (id - min) % step != 0) return false;
    index = (id - min) / step + 1;
    count = countGiven > 0 ? countGiven : tasks;
  }
  if (fault || from.empty()) return false;
  return count >= 1 && index >= 1 && index <= count;
}

}  // namespace rastello
