#pragma once
// The requesters of the windows as a test script: every message is recorded and answered
// from a queue, and the open-file and folder requesters return what the test put there.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/requesters.h"

namespace rastello::test {

struct RecordedMessage {
  std::string caption;
  std::string text;
  gui::MessageIcon icon;
  gui::MessageButtons buttons;
};

class ScriptedRequesters : public gui::Requesters {
 public:
  gui::Answer Message(wxWindow*, const std::string& caption, const std::string& text, gui::MessageIcon icon,
                      gui::MessageButtons buttons) override {
    messages.push_back({caption, text, icon, buttons});
    if (whileOpen) whileOpen();
    if (buttons == gui::MessageButtons::Ok) return gui::Answer::Ok;
    if (answers.empty()) return gui::Answer::No;
    const gui::Answer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> OpenFile(wxWindow*, const gui::FileRequest& request) override {
    fileRequests.push_back(request);
    return Take(files);
  }
  // Several files from `fileLists`; else the next of `files`, as one.
  std::vector<std::string> OpenFiles(wxWindow*, const gui::FileRequest& request) override {
    fileRequests.push_back(request);
    if (!fileLists.empty()) {
      std::vector<std::string> list = fileLists.front();
      fileLists.pop_front();
      return list;
    }
    std::optional<std::string> file = Take(files);
    return file ? std::vector<std::string>{*file} : std::vector<std::string>{};
  }
  std::optional<std::string> SaveFile(wxWindow*, const gui::FileRequest& request) override {
    saveRequests.push_back(request);
    return Take(saveNames);
  }
  std::optional<std::string> ChooseFolder(wxWindow*, const std::string& title, const std::string& start) override {
    folderRequests.emplace_back(title, start);
    return Take(folders);
  }

  std::vector<RecordedMessage> messages;
  std::deque<gui::Answer> answers;                        // for Yes/No questions; No when empty
  std::function<void()> whileOpen;                        // runs while a message is "open"
  std::deque<std::optional<std::string>> files, folders;  // nothing (cancel) when empty
  std::deque<std::vector<std::string>> fileLists;         // for the several-files requester
  std::optional<std::string> ChooseColour(wxWindow*, const std::string& initial) override {
    colourRequests.push_back(initial);
    return Take(colours);
  }
  std::optional<gui::FontChoice> ChooseFont(wxWindow*, const std::string& name, int size) override {
    fontRequests.push_back({name, size, 0});
    if (fonts.empty()) return std::nullopt;
    std::optional<gui::FontChoice> font = fonts.front();
    fonts.pop_front();
    return font;
  }

  std::deque<std::optional<std::string>> colours;  // RRGGBB; cancel when empty
  std::deque<std::optional<gui::FontChoice>> fonts;
  std::vector<std::string> colourRequests;
  std::vector<gui::FontChoice> fontRequests;
  std::vector<gui::FileRequest> fileRequests;
  std::deque<std::optional<std::string>> saveNames;  // cancel when empty
  std::vector<gui::FileRequest> saveRequests;
  std::vector<std::pair<std::string, std::string>> folderRequests;

 private:
  static std::optional<std::string> Take(std::deque<std::optional<std::string>>& queue) {
    if (queue.empty()) return std::nullopt;
    std::optional<std::string> value = queue.front();
    queue.pop_front();
    return value;
  }
};

}  // namespace rastello::test
