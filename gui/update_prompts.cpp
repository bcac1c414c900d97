/*
 * Shows the update check's questions and messages through the context's requesters, and runs its
 * network fetch on a worker thread while a nested event loop keeps the windows painting. A busy
 * cursor from ShowBusy or Fetch stays up until the first message box, because every prompt method
 * resets it first.
 */
#include "gui/update_prompts.h"

#include <wx/evtloop.h>
#include <wx/timer.h>

#include <chrono>
#include <future>
#include <thread>

#include "gui/context.h"
#include "gui/links.h"

namespace rastello::gui {

bool WindowUpdatePrompts::AskYesNo(const std::string& title, const std::string& text) {
  // The busy cursor is dropped before the box opens, so it is not shown while the user is expected
  // to answer.
  busy_.reset();
  return context_.requesters->Message(parent_, title, text, MessageIcon::Question, MessageButtons::YesNo) ==
         Answer::Yes;
}

void WindowUpdatePrompts::ShowInfo(const std::string& title, const std::string& text) {
  busy_.reset();
  context_.requesters->Message(parent_, title, text, MessageIcon::Information, MessageButtons::Ok);
}

void WindowUpdatePrompts::ShowError(const std::string& title, const std::string& text) {
  busy_.reset();
  context_.requesters->Message(parent_, title, text, MessageIcon::Error, MessageButtons::Ok);
}

void WindowUpdatePrompts::OpenUrl(const std::string& url) { gui::OpenUrl(url); }

std::string WindowUpdatePrompts::Fetch(const std::function<std::string()>& fetch) {
  std::packaged_task<std::string()> task(fetch);
  std::future<std::string> result = task.get_future();
  // The thread starts the task at once; its value or its exception reaches the future, and get
  // below rethrows an exception from fetch.
  std::thread worker(std::move(task));
  {
    if (!busy_) busy_.emplace();
    // The windows keep painting, but a second check, a conversion or closing the window
    // waits until this one is done.
    wxWindowDisabler disabled;
    // The timer checks the future every 20 ms without blocking; once the result is ready it stops
    // itself and ends this loop, which makes Run return.
    wxGUIEventLoop loop;
    wxTimer poll;
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
      poll.Stop();
      loop.ScheduleExit();
    });
    poll.Start(20);
    loop.Run();
  }
  // The task has finished by now, so join returns at once; it must run before the thread object is
  // destroyed.
  worker.join();
  return result.get();
}

void CheckForUpdatesFromWindow(wxWindow* parent, WindowContext& context) {
  WindowUpdatePrompts prompts(parent, context);
  prompts.ShowBusy();
  CheckForUpdates(prompts);
}

void ScheduledUpdateCheckFromWindow(wxWindow* parent, WindowContext& context) {
  WindowUpdatePrompts prompts(parent, context);
  ScheduledUpdateCheck(context.settings(), prompts);
}

}  // namespace rastello::gui
