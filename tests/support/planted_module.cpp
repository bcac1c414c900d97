// A module someone planted where the program must not look: loading it leaves a mark.
#include <cstdio>
#include <cstdlib>

namespace {

[[gnu::constructor]] void LeaveAMark() {
  if (const char* mark = std::getenv("RASTELLO_PLANTED_MARK"))
    if (std::FILE* file = std::fopen(mark, "w")) std::fclose(file);
}

}  // namespace
