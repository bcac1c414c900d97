// Writes the bash completion script from its template and the command line's option table,
// so that the words it offers are the words the program reads.
//   rastello_completion TEMPLATE OUTPUT
// The template's placeholders:
//   @SWITCHES@      the options without a value
//   @VALUE_WORDS@   the options with a value, each with its "="
//   @VOCABULARIES@  case arms "--option) words ;;" for the options that take a word of a list
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/options.h"
#include "base/text.h"
#include "settings/vocabulary.h"

namespace {

void Replace(std::string& text, const std::string& placeholder, const std::string& value) {
  const size_t at = text.find(placeholder);
  if (at == std::string::npos) {
    std::cerr << "the template has no " << placeholder << "\n";
    std::exit(1);
  }
  text.replace(at, placeholder.size(), value);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace rastello;
  if (argc != 3) {
    std::cerr << "usage: rastello_completion TEMPLATE OUTPUT\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream read;
  read << in.rdbuf();
  std::string script = read.str();
  if (!in || script.empty()) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }

  std::string switches, valueWords, vocabularies;
  for (const OptionInfo& option : OptionTable()) {
    if (!(option.scope & kCommandLine)) continue;
    const std::string word = AsciiLower(option.word);
    if (option.kind == OptionKind::Switch) {
      if (!switches.empty()) switches += ' ';
      switches += word;
      continue;
    }
    if (!valueWords.empty()) valueWords += ' ';
    valueWords += word;
    valueWords += '=';
    if (option.kind != OptionKind::Word) continue;
    std::string words;
    for (const std::string& w : VocabularyWords(option.vocabulary)) {
      if (!words.empty()) words += ' ';
      words += w;
    }
    vocabularies += "    ";
    vocabularies += word;
    vocabularies += ") echo \"";
    vocabularies += words;
    vocabularies += "\" ;;\n";
  }
  if (!vocabularies.empty()) vocabularies.pop_back();  // the template ends the line
  Replace(script, "@SWITCHES@", switches);
  Replace(script, "@VALUE_WORDS@", valueWords);
  Replace(script, "@VOCABULARIES@", vocabularies);

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << script;
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[2] << "\n";
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
