/*
 * Builds the text lines the command line prints. HelpLines gives two usage lines, four examples
 * and three option groups, and BannerLines gives the title, the notice, the site and a closing
 * line. FillPlaceholders turns %s1% into kShortName and %s2% into the first allowed input format,
 * and OptionLine lines up each option with its description. Lines that look blank hold a single
 * space rather than being empty.
 */
#include "app/help.h"

#include <maker.h>

#include "base/identity.h"
#include "base/text.h"
#include "engine/session/formats.h"
#include "i18n/placeholders.h"

namespace rastello {

namespace {

// Option part padded to 28 characters, so every description starts in column 29.
std::string OptionLine(const std::string& option, const char* description) {
  // Two spaces of indent come first. "  -h, -?, --help" is 16 characters, so 12 spaces follow it
  // before the description.
  std::string line = "  " + option;
  // An option part of 28 characters or more is left whole, and its description then follows with
  // no space between.
  if (line.size() < 28) line.resize(28, ' ');
  return line + description;
}

}  // namespace

std::vector<std::string> HelpLines() {
  // Each example carries two placeholders: %s1% for the program's name and %s2% for an input
  // extension.
  const char* examples[] = {
      "  %s1% -i example.%s2%",
      "  %s1% -i /tmp/example.%s2%",
      "  %s1% -i /tmp/example.%s2% -o /tmp/converted",
      "  %s1% -i /tmp/example.%s2% -o /tmp/converted --jpg-quality=95",
  };
  // Only inputs[0] is read below, so the list must hold at least one format.
  const auto& inputs = AllowedInputFormats();
  // The second usage line: many pictures in one run.
  std::vector<std::string> lines = {
      " ", FillPlaceholders("Usage: %s1% -i <filename> [options]", kShortName),
      FillPlaceholders("       %s1% -i <folder | list.lst | -> [--jobs=N] [options]", kShortName), " "};
  // An input format drawn anew for each example; this program has only one.
  for (const char* example : examples) lines.push_back(FillPlaceholders(example, kShortName, inputs[0]));
  // Each group title is framed by single-space lines, the same separator the usage block uses.
  lines.insert(lines.end(), {
                                " ",
                                "Options:",
                                " ",
                                OptionLine("-h, -?, --help", "Display this help and exit"),
                                OptionLine("-i FILE, --input=FILE", "Set input file"),
                                OptionLine("-o PATH, --output=PATH", "Set output folder"),
                                OptionLine("-c STR, --conversion=STR", "Set output extension, STR = (jpg | bmp | ...)"),
                                " ",
                                "Advanced options:",
                                " ",
                                OptionLine("--width=NUM", "Set output image width"),
                                OptionLine("--height=NUM", "Set output image height"),
                                OptionLine("--filename-mask=STR", "Define output filename format"),
                                OptionLine("--flip-horizontal", "Flip output image horizontally"),
                                OptionLine("--flip-vertical", "Flip output image vertically"),
                                OptionLine("--brightness=NUM", "Set output image brightness, NUM = -100..100"),
                                OptionLine("--contrast=NUM", "Set output image contrast, NUM = -100..100"),
                                OptionLine("--gamma=NUM", "Set output image gamma, NUM = 0.01..9.99"),
                                OptionLine("--invert", "Invert output image"),
                                OptionLine("--greyscale", "Greyscale output image"),
                                OptionLine("--profile=FILE", "Set configuration file with required settings"),
                                OptionLine("  ...", "Refer documentation for all available options"),
                                " ",
                                "Other options:",
                                " ",
                                OptionLine("-q, --quiet", "Don't print status messages to stdout"),
                                OptionLine("-d, --debug", "Print debug information to stdout"),
                                OptionLine("-p, --pause", "Pause at exit"),
                                OptionLine("-v, --version", "Display version information and exit"),
                            });
  return lines;
}

std::vector<std::string> BannerLines() {
  // A case-insensitive replace turns the notice's "©" into "(c)". The title, the site and the
  // trailing space line are used as given.
  return {ProgramTitle(), ReplaceAllNoCase(maker::kNotice, "©", "(c)"), maker::kSite, " "};
}

}  // namespace rastello
