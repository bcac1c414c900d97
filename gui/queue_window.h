#pragma once
// "What will be converted": the files a run would convert, each with its folder and size, and
// what is left out with why; files can be taken off the list before Convert.
#include <wx/dialog.h>

#include <string>
#include <vector>

#include "gui/queue_list.h"

class wxButton;
class wxDataViewListCtrl;
class wxStaticText;
class wxTextCtrl;

namespace rastello::gui {

class QueueWindow : public wxDialog {
 public:
  QueueWindow(wxWindow* parent, QueueList list);

  // The files taken off the list so far.
  const std::vector<std::string>& removed() const { return removed_; }
  wxDataViewListCtrl* list() const { return list_; }
  wxStaticText* countLabel() const { return count_; }
  wxButton* removeButton() const { return remove_; }
  // What is left out, with why; hidden when nothing is.
  wxTextCtrl* leftOutList() const { return leftOut_; }

  // Takes the selected files off the list.
  void RemoveSelected();

 private:
  void ShowCount();

  QueueList files_;
  std::vector<std::string> removed_;
  wxStaticText* count_ = nullptr;
  wxDataViewListCtrl* list_ = nullptr;
  wxTextCtrl* leftOut_ = nullptr;
  wxButton* remove_ = nullptr;
};

// Shows the list over `parent`; true when it was closed with OK, with the files the user took
// off it added to `removed`.
bool ShowQueueWindow(wxWindow* parent, QueueList list, std::vector<std::string>& removed);

}  // namespace rastello::gui
