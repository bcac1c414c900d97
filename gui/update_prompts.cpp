#include "gui/update_prompts.h"

#include "gui/context.h"
#include "gui/links.h"

namespace rastello::gui {

bool WindowUpdatePrompts::AskYesNo(const std::string& title, const std::string& text) {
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
