// The file in hand: how far its conversion has got, and giving it up. Whichever way the file
// goes (streamed rows, with a resize, or the bitmap path's steps), an abandoned file leaves
// nothing in the output folder and fails with its reason; a finished one has counted all its
// parts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "engine/batch.h"
#include "engine/convert.h"
#include "engine/session/formats.h"
#include "engine/session/session.h"
#include "support/images.h"
#include "support/temp_dir.h"

namespace rastello {
namespace {

struct Way {
  const char* name;
  std::function<void(Settings&)> set;
};

// The ways a file can take, each with settings that keep a large picture busy for a while.
const Way kWays[] = {
    {"streamed", [](Settings&) {}},
    {"streamed with a resize",
     [](Settings& s) {
       s.DoImageResize = 1;
       s.ImageWidth = 3000;
       s.ImageHeight = 2250;
       s.ImageResizeAlgorithm = 5;  // Lanczos
     }},
    {"bitmap path", [](Settings& s) { s.DoImageFlipHorizontal = 1; }},
    {"bitmap path resampling",
     [](Settings& s) {
       s.DoImageFlipVertical = 1;
       s.DoImageResize = 1;
       s.ImageWidth = 3000;
       s.ImageHeight = 2250;
       s.ImageResizeAlgorithm = 5;
     }},
    {"bitmap path rotating",
     [](Settings& s) {
       s.DoImageRotation = 1;
       s.ImageRotation = 30;
     }},
};

class FileInHandTest : public testing::TestWithParam<Way> {
 protected:
  static void SetUpTestSuite() {
    folder_ = new test::TempDir;
    test::SavePng(test::MakeRgb(1600, 1200, [](int x, int y) { return test::Gradient(x, y, 1600, 1200); }).get(),
                  *folder_ / "large.png");
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    ResetSettings(session->settings, true);
    GetParam().set(session->settings);
    session->state.OutputFolder = out.path();
    session->state.OutputFormat = "jpg";
    session->state.InputPath = *folder_ / "large.png";
    SelectOutputFormat(*session);
    session->file.Reset();
  }

  static test::TempDir* folder_;
  test::TempDir out;
  std::unique_ptr<Session> session = std::make_unique<Session>();
};
test::TempDir* FileInHandTest::folder_ = nullptr;

TEST_P(FileInHandTest, AFinishedFileHasCountedEveryPart) {
  ASSERT_TRUE(ConvertFile(*session)) << session->state.FailureReason;
  EXPECT_GT(session->file.total(), 0u);
  EXPECT_EQ(session->file.done(), session->file.total());
}

TEST_P(FileInHandTest, AFileGivenUpBeforeItStartsWritesNothing) {
  session->file.Abandon();
  EXPECT_FALSE(ConvertFile(*session));
  EXPECT_EQ(session->state.FailureReason, kAbandonedReason);
  EXPECT_EQ(test::ListFolder(out.path()), std::vector<std::string>{});
}

// Given up once the first part is done, from another thread as the window does it: the
// conversion stops where it stands.
TEST_P(FileInHandTest, AFileGivenUpWhileInHandStopsAndWritesNothing) {
  std::atomic<bool> converting{true};
  std::thread window([&] {
    while (converting && session->file.done() == 0) std::this_thread::yield();
    session->file.Abandon();
  });
  const bool converted = ConvertFile(*session);
  converting = false;
  window.join();
  EXPECT_FALSE(converted);
  EXPECT_EQ(session->state.FailureReason, kAbandonedReason);
  EXPECT_LT(session->file.done(), session->file.total());
  EXPECT_EQ(test::ListFolder(out.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ways, FileInHandTest, testing::ValuesIn(kWays), [](const testing::TestParamInfo<Way>& way) {
  std::string name;
  for (const char* c = way.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

// The runner counts the abandoned file as not converted and takes no further file once the
// front end has also ended the run.
Session* run = nullptr;

TEST(FileInHandRunner, AnAbandonedFileIsNotConverted) {
  test::TempDir dir;
  Session session;
  ResetSettings(session.settings, true);
  session.state.OutputFolder = dir.path();
  session.state.OutputFormat = "jpg";
  SelectOutputFormat(session);
  for (const char* name : {"a.png", "b.png"}) {
    test::SavePng(test::MakeRgb(64, 48, [](int x, int y) { return test::Gradient(x, y, 64, 48); }).get(), dir / name);
    session.queue.Add(dir / name, QueueEntry{1, "", {}});
  }
  session.file.Reset();
  session.state.Running = true;
  session.jobs = 1;
  run = &session;
  // The front end stops the run while the first file is in hand.
  RunBatch(session, [](Session& s) {
    run->file.Abandon();
    run->state.Running = false;
    return ConvertFile(s);
  });
  EXPECT_EQ(session.progress.FilesConverted, 0);
  EXPECT_EQ(session.progress.CurrentIndex, 1);
  EXPECT_EQ(test::ListFolder(dir.path()).size(), 2u);  // the two inputs alone
}

}  // namespace
}  // namespace rastello
