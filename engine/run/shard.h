#pragma once
// Splitting a run's files between several runs: each file belongs to one share of N, chosen by
// its path below the folder or list it came from, so runs on other machines, given the same
// folder or list in any order, agree.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rastello {

// The share, 1..count, of a file at `relativePath` (a stable hash of its bytes).
int32_t ShareOf(std::string_view relativePath, int32_t count);

// "I/N" with 1 <= I <= N: I and N; false for anything else.
bool ReadShard(std::string_view text, int32_t& index, int32_t& count);

// A count of shares as --shard-count gives it: 1 up to 999999; false for anything else.
bool ReadShardCount(std::string_view text, int32_t& count);

// Looks up an environment variable: its value, or null when it is not set.
using Environment = std::function<const char*(const char*)>;

// The share a task of a job array takes, from the variables its scheduler sets, the first found
// of: Kubernetes' JOB_COMPLETION_INDEX (from 0; the count only from `countGiven`), AWS Batch's
// AWS_BATCH_JOB_ARRAY_INDEX (from 0) with AWS_BATCH_JOB_ARRAY_SIZE, and Slurm's
// SLURM_ARRAY_TASK_ID counted from SLURM_ARRAY_TASK_MIN in steps that SLURM_ARRAY_TASK_MAX and
// SLURM_ARRAY_TASK_COUNT give. `countGiven` (0 for none) is the count whatever the scheduler
// says. Index from 1, and `from` says which variable gave it ("SLURM_ARRAY_TASK_ID=7"); false,
// with `from` naming the variable at fault or empty, when no variable gives a share.
bool ShardFromEnvironment(const Environment& environment, int32_t countGiven, int32_t& index, int32_t& count,
                          std::string& from);

}  // namespace rastello
