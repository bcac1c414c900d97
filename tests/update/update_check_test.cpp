#include "update/update_check.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "i18n/strings.h"
#include "maker.h"
#include "update/loopback_server.h"

namespace rastello {
namespace {

using namespace std::string_literals;
using test::FullPort;
using test::LoopbackServer;
using test::RefusingPort;
using test::Reply;

const std::string kNewVersionQuestion =
    "question: New Update | A new version of Tessaly PNG to JPG is available! Are you ready to download it right "
    "now?";
const std::string kNoUpdateInfo =
    "info: No Update | There is no update of Tessaly PNG to JPG yet. You're using the most recent version.";
const std::string kProblemError = "error: Error | Internet connection problems!";
const std::string kAskCheckQuestion = "question: Check for Updates | Do you want to check for updates?";
const std::string kOpenHomePage = "open: "s + maker::kHomePage;

const std::string kExpectedRequest =
    "GET /files/rastello.dat HTTP/1.0\r\n"
    "Host: localhost\r\n"
    "Accept: */*\r\n"
    "User-Agent: Tessaly PNG to JPG 3.3\r\n"
    "Connection: close\r\n"
    "\r\n";

// Answers the questions in turn (No once the answers run out) and notes every call.
class RecordingPrompts : public UpdatePrompts {
 public:
  explicit RecordingPrompts(std::vector<bool> answers = {}) : answers_(std::move(answers)) {}

  bool AskYesNo(const std::string& title, const std::string& text) override {
    calls.push_back("question: " + title + " | " + text);
    if (onQuestion) onQuestion();
    return next_ < answers_.size() && answers_[next_++];
  }
  void ShowInfo(const std::string& title, const std::string& text) override {
    calls.push_back("info: " + title + " | " + text);
  }
  void ShowError(const std::string& title, const std::string& text) override {
    calls.push_back("error: " + title + " | " + text);
  }
  void OpenUrl(const std::string& url) override { calls.push_back("open: " + url); }

  std::vector<std::string> calls;
  std::function<void()> onQuestion;

 private:
  std::vector<bool> answers_;
  size_t next_ = 0;
};

size_t OpenDescriptors() {
  size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir)) ++count;
    ::closedir(dir);
  }
  return count;
}

// Short enough for a fast suite, far enough apart to tell which one ended a wait.
constexpr FetchLimits kLimits{.connectMs = 300, .firstDataMs = 300, .afterFirstDataMs = 900, .pollStepMs = 20};
// A check ends before its whole limit, the closing included, and not much earlier: the
// exchange keeps a little of the time for closing.
constexpr int64_t kWholeEarlyMs = 250;

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildStringTables("");
    // An unresolvable name must not wait long for a name server that does not answer.
    ::setenv("RES_OPTIONS", "timeout:1 attempts:1", 1);
  }
  void TearDown() override { ::unsetenv("RASTELLO_UPDATE_URL"); }

  void PointAt(const std::string& url) { ::setenv("RASTELLO_UPDATE_URL", url.c_str(), 1); }
  void PointAtPort(int port) { PointAt("http://localhost:" + std::to_string(port) + "/files/rastello.dat?from=330"); }

  // Runs one check and returns how long it held the caller.
  int64_t TimedCheck(RecordingPrompts& prompts, const FetchLimits& limits = kLimits) {
    auto start = std::chrono::steady_clock::now();
    CheckForUpdates(prompts, limits);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  }
};

enum class Outcome { NewVersion, NoUpdate, Problem };

struct ServerCase {
  const char* name;
  Reply reply;
  std::string bytes;
  Outcome outcome;
  int heldAtLeastMs = 0;  // the limit that must end the wait
};

std::ostream& operator<<(std::ostream& out, const ServerCase& c) { return out << c.name; }

const std::string kOk = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";

const ServerCase kServerCases[] = {
    {"Newer", Reply::Answer, kOk + "331", Outcome::NewVersion},
    {"Same", Reply::Answer, kOk + "330", Outcome::NoUpdate},
    {"Older", Reply::Answer, kOk + "329\r\n", Outcome::NoUpdate},
    {"NewerInBlanks", Reply::Answer, kOk + " 331 ", Outcome::NewVersion},
    {"OnlyThreeDigitsCount", Reply::Answer, kOk + "3310", Outcome::NewVersion},
    {"Letters", Reply::Answer, kOk + "abc", Outcome::Problem},
    {"EmptyBody", Reply::Answer, kOk, Outcome::Problem},
    {"NoBlankLine", Reply::Answer, "HTTP/1.0 200 OK\r\n331", Outcome::Problem},
    // An error page is no version, whatever its body begins with.
    {"ErrorPageWithDigits", Reply::Answer, "HTTP/1.0 404 Not Found\r\n\r\n404 Not Found", Outcome::Problem},
    {"ErrorPageWithText", Reply::Answer, "HTTP/1.0 404 Not Found\r\n\r\nNot Found", Outcome::Problem},
    {"NotFoundPage", Reply::Answer, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\n\r\n404 page not found",
     Outcome::Problem},
    {"ServerErrorPage", Reply::Answer, "HTTP/1.0 500 Internal Server Error\r\n\r\n500 Internal Server Error",
     Outcome::Problem},
    {"StatusWithoutReason", Reply::Answer, "HTTP/1.1 200\r\n\r\n331", Outcome::NewVersion},
    {"TabIsNoBlank", Reply::Answer, kOk + "\t331", Outcome::NoUpdate},  // reads "\t33"
    {"NeverAnswers", Reply::Silent, "", Outcome::Problem, kLimits.firstDataMs},
    // The answer's first data is its status line, whole: a part of it is waited for no longer
    // than for nothing at all.
    {"OneByteThenStalls", Reply::FirstByteThenStall, kOk + "331", Outcome::Problem, kLimits.firstDataMs},
    {"StatusLineThenStalls", Reply::FirstLineThenStall, kOk + "331", Outcome::Problem, kLimits.afterFirstDataMs},
    // An answer is read as soon as nothing more can change what it says, whether or not the
    // server closes: its three characters are in,
    {"AnswersButNeverCloses", Reply::AnswerAndStayOpen, kOk + "331", Outcome::NewVersion},
    {"AnswersInBlanksButNeverCloses", Reply::AnswerAndStayOpen, kOk + "  330  ", Outcome::NoUpdate},
    // its body has the length its header states,
    {"CompleteByItsLengthButNeverCloses", Reply::AnswerAndStayOpen, "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n 33",
     Outcome::NoUpdate},
    {"CompleteByItsLengthAndCloses", Reply::Answer, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n330\r\n",
     Outcome::NoUpdate},
    // (a body longer than that is cut there),
    {"LongerThanItsLength", Reply::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n331", Outcome::NoUpdate},
    // its body has ended by the reading rules, holds a NUL byte, or its status is not 200.
    {"BodyEndedByABlankLineButNeverCloses", Reply::AnswerAndStayOpen, kOk + " 3\r\n\r\n", Outcome::NoUpdate},
    {"NulInTheBodyButNeverCloses", Reply::AnswerAndStayOpen, kOk + "33\0"s, Outcome::NoUpdate},
    {"ErrorPageButNeverCloses", Reply::AnswerAndStayOpen, "HTTP/1.0 404 Not Found\r\n\r\n", Outcome::Problem},
    // Until then the server's silence ends the wait, at its limit.
    {"TooShortAndNeverCloses", Reply::AnswerAndStayOpen, kOk + "33", Outcome::Problem, kLimits.afterFirstDataMs},
    {"ShortOfItsLengthAndNeverCloses", Reply::AnswerAndStayOpen, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n33",
     Outcome::Problem, kLimits.afterFirstDataMs},
    {"ClosesWithoutAnswer", Reply::CloseWithoutAnswer, "", Outcome::Problem},
    // Hostile answers.
    {"ZerosOnly", Reply::Answer, std::string(2048, '\0'), Outcome::Problem},
    {"TenMegabytes", Reply::Answer, kOk + "331" + std::string(10 << 20, '7'), Outcome::NewVersion},
    {"BlankLinePastTheBuffer", Reply::Answer, "HTTP/1.0 200 OK\r\nX: " + std::string(3000, 'x') + "\r\n\r\n331",
     Outcome::Problem},
    {"NulInsideTheBody", Reply::Answer, kOk + "3\0"s + "31", Outcome::NoUpdate},  // reads "3"
    {"NulBeforeTheBody", Reply::Answer, "HTTP/1.0 200 OK\r\n\0\r\n\r\n331"s, Outcome::Problem},
    {"NoStatusLine", Reply::Answer, "\r\n\r\n331", Outcome::Problem},
};

class ServerBehaviour : public UpdateCheck, public ::testing::WithParamInterface<ServerCase> {};

TEST_P(ServerBehaviour, LeadsToItsMessage) {
  const ServerCase& c = GetParam();
  size_t descriptors = OpenDescriptors();
  RecordingPrompts prompts({true});
  int64_t held = 0;
  {
    LoopbackServer server(c.reply, c.bytes);
    PointAtPort(server.port());
    held = TimedCheck(prompts);
    EXPECT_EQ(server.Request(), kExpectedRequest);
  }
  switch (c.outcome) {
    case Outcome::NewVersion:
      EXPECT_EQ(prompts.calls, (std::vector<std::string>{kNewVersionQuestion, kOpenHomePage}));
      break;
    case Outcome::NoUpdate:
      EXPECT_EQ(prompts.calls, std::vector<std::string>{kNoUpdateInfo});
      break;
    case Outcome::Problem:
      EXPECT_EQ(prompts.calls, std::vector<std::string>{kProblemError});
      break;
  }
  EXPECT_GE(held, c.heldAtLeastMs);
  // An answer that says all it can is read at once, not when a limit passes.
  EXPECT_LT(held, c.heldAtLeastMs == 0 ? kLimits.afterFirstDataMs : c.heldAtLeastMs + 3000);
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a socket was left open";
}

INSTANTIATE_TEST_SUITE_P(Table, ServerBehaviour, ::testing::ValuesIn(kServerCases),
                         [](const ::testing::TestParamInfo<ServerCase>& p) { return std::string(p.param.name); });

TEST_F(UpdateCheck, NoToTheNewVersionOpensNothing) {
  LoopbackServer server(Reply::Answer, kOk + "400");
  PointAtPort(server.port());
  RecordingPrompts prompts({false});
  CheckForUpdates(prompts, kLimits);
  EXPECT_EQ(prompts.calls, std::vector<std::string>{kNewVersionQuestion});
}

// A closed connection ends the wait for the first data at once, not when the limit passes.
TEST_F(UpdateCheck, AClosedConnectionIsNoticedAtOnce) {
  LoopbackServer server(Reply::CloseWithoutAnswer, "");
  PointAtPort(server.port());
  RecordingPrompts prompts;
  FetchLimits limits = kLimits;
  limits.firstDataMs = 8000;
  EXPECT_LT(TimedCheck(prompts, limits), 4000);
  EXPECT_EQ(prompts.calls, std::vector<std::string>{kProblemError});
}

TEST_F(UpdateCheck, RefusedConnection) {
  RefusingPort port;
  PointAtPort(port.port());
  RecordingPrompts prompts;
  size_t descriptors = OpenDescriptors();
  EXPECT_LT(TimedCheck(prompts), kLimits.connectMs);
  EXPECT_EQ(prompts.calls, std::vector<std::string>{kProblemError});
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a socket was left open";
}

TEST_F(UpdateCheck, UnresolvableHost) {
  PointAt("http://update.rastello.invalid/files/rastello.dat");
  RecordingPrompts prompts;
  size_t descriptors = OpenDescriptors();
  CheckForUpdates(prompts, kLimits);
  EXPECT_EQ(prompts.calls, std::vector<std::string>{kProblemError});
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Nobody answers the connection attempt: the connect limit ends it, not the system's
// minutes of retries.
TEST_F(UpdateCheck, UnansweredConnectionEndsAtTheConnectLimit) {
  FullPort port;
  PointAtPort(port.port());
  RecordingPrompts prompts;
  FetchLimits limits = kLimits;
  limits.firstDataMs = limits.afterFirstDataMs = 20000;
  size_t descriptors = OpenDescriptors();
  int64_t held = TimedCheck(prompts, limits);
  EXPECT_GE(held, limits.connectMs);
  EXPECT_LT(held, limits.connectMs + 3000);
  EXPECT_EQ(prompts.calls, std::vector<std::string>{kProblemError});
  EXPECT_EQ(OpenDescriptors(), descriptors) << "a socket was left open";
}

// The one check with the limits as shipped.
TEST_F(UpdateCheck, AStalledAnswerHoldsTheCallerTenSeconds) {
  LoopbackServer server(Reply::FirstByteThenStall, kOk + "331");
  PointAtPort(server.port());
  RecordingPrompts prompts;
  auto start = std::chrono::steady_clock::now();
  CheckForUpdates(prompts);
  auto held = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_GE(held.count(), 10000);
  EXPECT_LT(held.count(), 12000);
  EXPECT_EQ(prompts.calls, std::vector<std::string>{kProblemError});
}

// Each step within its own limit, but together longer than the whole check may take: the
// first byte comes late, then nothing more.
TEST_F(UpdateCheck, TheWholeCheckEndsWithinItsLimitWhateverTheSteps) {
  LoopbackServer server(Reply::LateFirstByteThenStall, kOk + "331", 1000);
  PointAtPort(server.port());
  RecordingPrompts prompts;
  const FetchLimits limits{
      .connectMs = 300, .firstDataMs = 1500, .afterFirstDataMs = 1500, .pollStepMs = 20, .wholeMs = 1400};
  const int64_t held = TimedCheck(prompts, limits);
  EXPECT_GE(held, limits.wholeMs - kWholeEarlyMs);
  EXPECT_LT(held, limits.wholeMs);
  EXPECT_EQ(prompts.calls, std::vector<std::string>{kProblemError});
}

// A name server that answers late: its time counts against the whole check, and one that
// does not answer in time ends the check when the time is up. The system's lookup, which curl
// calls, is replaced in this program: names under ".slow.test" become 127.0.0.1 after
// lookupDelayMs; every other name goes to the system's lookup.
std::mutex lookupMutex;
std::condition_variable lookupEnded;
int lookupsRunning = 0;
int lookupDelayMs = 0;

}  // namespace
}  // namespace rastello

extern "C" int getaddrinfo(const char* host, const char* service, const addrinfo* hints, addrinfo** found) {
  using namespace rastello;
  using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static const auto systemLookup = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
  if (!host || !std::string_view(host).ends_with(".slow.test")) return systemLookup(host, service, hints, found);
  {
    std::lock_guard<std::mutex> lock(lookupMutex);
    ++lookupsRunning;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(lookupDelayMs));  // the name server's delay
  const int status = systemLookup("127.0.0.1", service, hints, found);
  std::lock_guard<std::mutex> lock(lookupMutex);
  --lookupsRunning;
  lookupEnded.notify_all();
  return status;
}

namespace rastello {
namespace {

TEST(FetchUpdateText, ASlowNameLookupCountsAgainstTheWholeLimit) {
  const FetchLimits limits{
      .connectMs = 300, .firstDataMs = 1500, .afterFirstDataMs = 1500, .pollStepMs = 20, .wholeMs = 1000};
  const struct {
    const char* what;
    int lookupMs;
    Reply reply;
    int serverDelayMs;
    std::string text;
  } cases[] = {
      {"a slow answer, then a slow server", 500, Reply::LateFirstByteThenStall, 400, ""},
      {"no answer in time", 1800, Reply::Answer, 0, ""},
      {"a slow answer, then the update file", 500, Reply::Answer, 0, "331"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopbackServer server(c.reply, kOk + "331", c.serverDelayMs);
    lookupDelayMs = c.lookupMs;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchUpdateText("http://update.slow.test:" + std::to_string(server.port()) + "/", "agent", limits),
              c.text);
    const auto held =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (c.text.empty()) {
      EXPECT_GE(held, limits.wholeMs - kWholeEarlyMs);
    }
    EXPECT_LT(held, limits.wholeMs);
    // The lookup left behind ends by itself.
    std::unique_lock<std::mutex> lock(lookupMutex);
    EXPECT_TRUE(lookupEnded.wait_for(lock, std::chrono::seconds(10), [] { return lookupsRunning == 0; }));
  }
}

TEST(ClassifyUpdateText, ReadsTheNumberAsSettingsValuesAreRead) {
  EXPECT_EQ(ClassifyUpdateText("331"), UpdateOutcome::NewVersion);
  EXPECT_EQ(ClassifyUpdateText("999"), UpdateOutcome::NewVersion);
  EXPECT_EQ(ClassifyUpdateText("33a"), UpdateOutcome::NoUpdate);
  EXPECT_EQ(ClassifyUpdateText("-99"), UpdateOutcome::NoUpdate);
  EXPECT_EQ(ClassifyUpdateText("$FF"), UpdateOutcome::NoUpdate);  // 255
  EXPECT_EQ(ClassifyUpdateText("0"), UpdateOutcome::ConnectionProblem);
  EXPECT_EQ(ClassifyUpdateText("+"), UpdateOutcome::ConnectionProblem);
  EXPECT_EQ(ClassifyUpdateText("$"), UpdateOutcome::ConnectionProblem);
  EXPECT_EQ(ClassifyUpdateText(""), UpdateOutcome::ConnectionProblem);
}

// ---------------------------------------------------------------------------------------------
// The schedule

int64_t gClock = 0;
int64_t FakeNow() { return gClock; }

constexpr int64_t kDay = 86400;
constexpr int64_t kStart = 1'760'000'000;

struct ScheduleCase {
  const char* name;
  int32_t range;
  int64_t updateDate;  // relative to kStart unless extreme
  bool asks;
};

std::ostream& operator<<(std::ostream& out, const ScheduleCase& c) { return out << c.name; }

const ScheduleCase kScheduleCases[] = {
    {"NeverEvenYearsLater", 5, kStart - 3650 * kDay, false},
    {"DailyExactlyOneDay", 0, kStart - kDay, false},
    {"DailyOneSecondMore", 0, kStart - kDay - 1, true},
    {"WeeklyExactlyOneWeek", 1, kStart - 7 * kDay, false},
    {"WeeklyOneSecondMore", 1, kStart - 7 * kDay - 1, true},
    {"MonthlyOneSecondMore", 2, kStart - 30 * kDay - 1, true},
    {"QuarterlyExactly", 3, kStart - 90 * kDay, false},
    {"QuarterlyOneSecondMore", 3, kStart - 90 * kDay - 1, true},
    {"HalfYearExactly", 4, kStart - 180 * kDay, false},
    {"HalfYearOneSecondMore", 4, kStart - 180 * kDay - 1, true},
    {"UnknownRangeIsThirtyDays", 6, kStart - 30 * kDay, false},
    {"UnknownRangeOneSecondMore", 6, kStart - 30 * kDay - 1, true},
    {"NegativeRangeOneSecondMore", -1, kStart - 30 * kDay - 1, true},
    {"DateInTheFuture", 0, kStart + kDay, false},
    {"DateAtTheEndOfTime", 0, INT64_MAX, false},
    {"DateAtTheStartOfTime", 0, INT64_MIN, true},
};

class Schedule : public UpdateCheck, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(Schedule, AsksOnlyWhenTheIntervalHasPassed) {
  const ScheduleCase& c = GetParam();
  Settings settings;
  settings.UpdateRange = c.range;
  settings.UpdateDate = c.updateDate;
  gClock = kStart;
  RecordingPrompts prompts({false});
  prompts.onQuestion = [] { gClock += 25; };  // the user takes a while to answer
  ScheduledUpdateCheck(settings, prompts, FakeNow, kLimits);
  if (c.asks) {
    EXPECT_EQ(prompts.calls, std::vector<std::string>{kAskCheckQuestion});
    EXPECT_EQ(settings.UpdateDate, kStart + 25) << "the date after the answer";
  } else {
    EXPECT_EQ(prompts.calls, std::vector<std::string>{});
    EXPECT_EQ(settings.UpdateDate, c.updateDate);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Schedule, ::testing::ValuesIn(kScheduleCases),
                         [](const ::testing::TestParamInfo<ScheduleCase>& p) { return std::string(p.param.name); });

TEST_F(UpdateCheck, ScheduledYesChecksAndDatesAfterTheCheck) {
  LoopbackServer server(Reply::Answer, kOk + "331");
  PointAtPort(server.port());
  Settings settings;
  settings.UpdateRange = 0;
  settings.UpdateDate = kStart - 2 * kDay;
  gClock = kStart;
  RecordingPrompts prompts({true, false});
  prompts.onQuestion = [] { gClock += 25; };
  ScheduledUpdateCheck(settings, prompts, FakeNow, kLimits);
  EXPECT_EQ(prompts.calls, (std::vector<std::string>{kAskCheckQuestion, kNewVersionQuestion}));
  EXPECT_EQ(settings.UpdateDate, kStart + 50);
  EXPECT_EQ(server.Request(), kExpectedRequest);
}

TEST_F(UpdateCheck, ScheduledYesWithAFailedCheckStillDates) {
  RefusingPort port;
  PointAtPort(port.port());
  Settings settings;
  settings.UpdateRange = 2;
  settings.UpdateDate = kStart - 31 * kDay;
  gClock = kStart;
  RecordingPrompts prompts({true});
  ScheduledUpdateCheck(settings, prompts, FakeNow, kLimits);
  EXPECT_EQ(prompts.calls, (std::vector<std::string>{kAskCheckQuestion, kProblemError}));
  EXPECT_EQ(settings.UpdateDate, kStart);
}

}  // namespace
}  // namespace rastello
