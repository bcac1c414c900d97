#pragma once
// The update check's questions and answers as the window shows them.
#include <wx/utils.h>

#include <optional>

#include "update/update_check.h"

class wxWindow;

namespace rastello::gui {

struct WindowContext;

class WindowUpdatePrompts : public UpdatePrompts {
 public:
  WindowUpdatePrompts(wxWindow* parent, WindowContext& context) : parent_(parent), context_(context) {}
  // A busy pointer until the first box shows: the window waits while the server answers.
  void ShowBusy() { busy_.emplace(); }

  bool AskYesNo(const std::string& title, const std::string& text) override;
  void ShowInfo(const std::string& title, const std::string& text) override;
  void ShowError(const std::string& title, const std::string& text) override;
  void OpenUrl(const std::string& url) override;
  // On a worker thread, while the window repaints under the busy pointer and takes no input.
  std::string Fetch(const std::function<std::string()>& fetch) override;

 private:
  wxWindow* parent_;
  WindowContext& context_;
  std::optional<wxBusyCursor> busy_;
};

// Help/Check For New Version.
void CheckForUpdatesFromWindow(wxWindow* parent, WindowContext& context);
// At start-up, when the chosen interval has passed.
void ScheduledUpdateCheckFromWindow(wxWindow* parent, WindowContext& context);

}  // namespace rastello::gui
