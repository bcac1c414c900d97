// What a hostile review found the windows doing: a window that froze while the update server
// took its time.
#include <gtest/gtest.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdlib>

#include "gui/ids.h"
#include "update/loopback_server.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

// The check waits for the server on a worker thread: the window goes on handling its events
// under the busy pointer, takes no input meanwhile, and is itself again afterwards.
TEST_F(WindowTest, TheWindowKeepsHandlingEventsWhileTheServerAnswers) {
  Open();
  LoopbackServer server(Reply::LateAnswer, "HTTP/1.0 200 OK\r\n\r\n330", 600);
  ::setenv("RASTELLO_UPDATE_URL", ("http://127.0.0.1:" + std::to_string(server.port()) + "/").c_str(), 1);
  int ticks = 0;
  bool busy = false, disabled = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ++ticks;
    busy = busy || wxIsBusy();
    disabled = disabled || !window->IsEnabled();
  });
  timer.Start(30);
  const auto start = std::chrono::steady_clock::now();
  window->RunItem(gui::kItemCheckForNewVersion);
  const auto held = std::chrono::steady_clock::now() - start;
  timer.Stop();
  ::unsetenv("RASTELLO_UPDATE_URL");
  EXPECT_GE(held, std::chrono::milliseconds(600));
  EXPECT_GE(ticks, 5) << "the window stood still while it waited";
  EXPECT_TRUE(busy);
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(window->IsEnabled());
  EXPECT_FALSE(wxIsBusy());
  ASSERT_EQ(requesters.messages.size(), 1u);
  EXPECT_EQ(requesters.messages[0].text,
            "There is no update of Tessaly PNG to JPG yet. You're using the most recent version.");
}

}  // namespace
}  // namespace rastello::test
