#pragma once
// The command-line run: checks, debug listing, the conversion of the queue, summary.
namespace rastello {

class Console;
struct ParsedCommandLine;

// Checks the command line's input, output, format and values, lists them with -d, converts
// what -i names (one file on this thread, several side by side) and prints the summary.
// Returns the exit code: 0 when everything was converted, 1 after an error line, "Conversion
// stopped" or a file that failed.
int RunCommandLine(const ParsedCommandLine& request, bool quiet, Console& console);

}  // namespace rastello
