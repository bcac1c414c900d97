// The bash completion, the man page and the manual against the option table: every option
// the command line reads is offered, with every word its value may be, and described.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "app/options.h"
#include "base/text.h"
#include "settings/vocabulary.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

// The word as a user types it: lower case, with "=" when a value follows.
std::string Typed(const OptionInfo& option) {
  return AsciiLower(option.word) + (option.kind == OptionKind::Switch ? "" : "=");
}

// Runs the completion function once for each list of words (the last one being completed)
// and returns every reply, each prefixed with the list's number and a tab.
std::set<std::string> Complete(const std::vector<std::vector<std::string>>& requests) {
  test::TempDir dir;
  std::string script = "source '" RASTELLO_COMPLETION "'\n";
  for (size_t i = 0; i < requests.size(); ++i) {
    script += "COMP_WORDS=(rastello";
    for (const std::string& word : requests[i]) script += " '" + word + "'";
    script += "); COMP_CWORD=" + std::to_string(requests[i].size()) + "; COMPREPLY=(); _rastello\n";
    script += "for r in \"${COMPREPLY[@]}\"; do printf '" + std::to_string(i) + "\\t%s\\n' \"$r\"; done\n";
  }
  test::WriteFile(dir / "run.sh", script);
  std::set<std::string> replies;
  FILE* pipe = ::popen(("cd '" + dir.path() + "' && bash --norc --noprofile run.sh").c_str(), "r");
  if (!pipe) return replies;
  char line[512];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string reply(line);
    if (!reply.empty() && reply.back() == '\n') reply.pop_back();
    replies.insert(reply);
  }
  ::pclose(pipe);
  return replies;
}

TEST(OptionWords, TheCompletionOffersEveryOptionAndEveryWordOfItsValue) {
  std::vector<std::vector<std::string>> requests;
  std::set<std::string> expected;
  for (const OptionInfo& option : OptionTable()) {
    if (!(option.scope & kCommandLine)) continue;
    const std::string typed = Typed(option);
    // Every option from all but its last letter...
    expected.insert(std::to_string(requests.size()) + "\t" + typed);
    requests.push_back({typed.substr(0, typed.size() - 1)});
    if (option.kind != OptionKind::Word) continue;
    // ...and every word of its list after the "=" that bash splits off.
    for (const std::string& word : VocabularyWords(option.vocabulary))
      expected.insert(std::to_string(requests.size()) + "\t" + word);
    requests.push_back({AsciiLower(option.word), "="});
  }
  const std::set<std::string> replies = Complete(requests);
  for (const std::string& want : expected) EXPECT_TRUE(replies.count(want)) << "not offered: " << want;
}

TEST(OptionWords, TheCompletionLeavesOutWhatTheCommandLineDoesNotRead) {
  // The frame opacity's profile-only word, and help or version after the first word.
  const std::set<std::string> replies = Complete({{"--wm-solid-op"}, {"-i", "a.png", "--he"}});
  EXPECT_THAT(replies, testing::UnorderedElementsAre("1\t--height=", "1\t--height-unit=", "1\t--heights="));
}

// True when `text` holds the option as a word of its own: not inside a longer option word,
// and with its "=" when it takes a value.
bool Names(const std::string& text, const OptionInfo& option) {
  const std::string typed = Typed(option);
  auto inWord = [](char c) { return c == '-' || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  for (size_t at = text.find(typed); at != std::string::npos; at = text.find(typed, at + 1)) {
    const size_t end = at + typed.size();
    if ((at == 0 || !inWord(text[at - 1])) && (typed.back() == '=' || end == text.size() || !inWord(text[end])))
      return true;
  }
  return false;
}

TEST(OptionWords, TheManPageAndTheManualDescribeEveryOption) {
  std::string manPage = test::ReadFile(RASTELLO_SOURCE_DIR "/assets/man/rastello.1.in");
  manPage = ReplaceAllNoCase(manPage, "\\-", "-");  // roff's hyphen
  const std::string manual = test::ReadFile(RASTELLO_SOURCE_DIR "/assets/manual/rastello.html");
  ASSERT_FALSE(manPage.empty());
  ASSERT_FALSE(manual.empty());
  for (const OptionInfo& option : OptionTable()) {
    EXPECT_TRUE(Names(manPage, option)) << "the man page does not name " << Typed(option);
    EXPECT_TRUE(Names(manual, option)) << "the manual does not name " << Typed(option);
  }
}

}  // namespace
}  // namespace rastello
