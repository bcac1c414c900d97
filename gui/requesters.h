#pragma once
// Every message box and requester of the windows goes through this interface: the desktop's
// own dialogs in the program, a scripted stand-in in tests.
#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace rastello::gui {

enum class MessageIcon { Information, Warning, Error, Question };
// YesNoDefaultNo: a question whose Yes destroys or stops something; Enter answers No.
// YesNoToAll: a question asked of each of many things, whose answer may hold for the rest.
enum class MessageButtons { Ok, YesNo, YesNoDefaultNo, YesNoToAll };
enum class Answer { Ok, Yes, No, YesToAll, NoToAll };

// What the font requester returns: a name, a size in points, and the style flags the font
// lists use (bold 256, italic 512, underline 4, strike-out 8).
struct FontChoice {
  std::string name;
  int size = 0;
  int flags = 0;
};

struct FileRequest {
  std::string title;
  std::string filter;  // "description|patterns|description|patterns..."
  int filterIndex = 0;
  std::string startFolder;
  std::string startName;
};

class Requesters {
 public:
  virtual ~Requesters() = default;
  // Shows a message and waits for the answer.
  virtual Answer Message(wxWindow* parent, const std::string& caption, const std::string& text, MessageIcon icon,
                         MessageButtons buttons) = 0;
  // One existing file, or nothing when cancelled.
  virtual std::optional<std::string> OpenFile(wxWindow* parent, const FileRequest& request) = 0;
  // One or more existing files, in the order the requester gives them; none when cancelled.
  virtual std::vector<std::string> OpenFiles(wxWindow* parent, const FileRequest& request) = 0;
  // A file name to write, or nothing when cancelled; the requester has asked whether to
  // replace a file of that name.
  virtual std::optional<std::string> SaveFile(wxWindow* parent, const FileRequest& request) = 0;
  // A folder, or nothing when cancelled.
  virtual std::optional<std::string> ChooseFolder(wxWindow* parent, const std::string& title,
                                                  const std::string& startFolder) = 0;
  // A colour (RRGGBB), or nothing when cancelled.
  virtual std::optional<std::string> ChooseColour(wxWindow* parent, const std::string& initial) = 0;
  // A font, or nothing when cancelled.
  virtual std::optional<FontChoice> ChooseFont(wxWindow* parent, const std::string& name, int size) = 0;
};

// The desktop's dialogs.
Requesters& DesktopRequesters();

// A warning with an OK button, as every failed check shows it.
void ShowWarning(Requesters& requesters, wxWindow* parent, const std::string& text);

}  // namespace rastello::gui
