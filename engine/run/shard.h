#pragma once
// Splitting a run's files between several runs: each file belongs to one share of N, chosen by
// its path below the folder or list it came from, so runs on other machines, given the same
// folder or list in any order, agree.
#include <cstdint>
#include <string_view>

namespace rastello {

// The share, 1..count, of a file at `relativePath` (a stable hash of its bytes).
int32_t ShareOf(std::string_view relativePath, int32_t count);

// "I/N" with 1 <= I <= N: I and N; false for anything else.
bool ReadShard(std::string_view text, int32_t& index, int32_t& count);

}  // namespace rastello
