#pragma once
// What the windows ask of GTK that wxWidgets has no word for.
#include <wx/bmpcbox.h>

class wxWindow;

namespace rastello::gui {

// A drop-down list of items with pictures that cannot be typed into. wxWidgets hands every key
// such a box gets to the input method of a text field it does not have, and GLib complains on
// standard error at each Tab; the box keeps its keys to itself.
class PictureChoice : public wxBitmapComboBox {
 public:
  PictureChoice(wxWindow* parent, int id)
      : wxBitmapComboBox(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr, wxCB_READONLY) {}

 protected:
  int GTKIMFilterKeypress(GdkEventKey* event) const override {
    if (GetEntry()) return wxBitmapComboBox::GTKIMFilterKeypress(event);
    // Past the text field's filter, which this box has no field for.
    return wxWindow::GTKIMFilterKeypress(event);  // NOLINT(bugprone-parent-virtual-call)
  }
};

// A drop-down whose items are shortened in the middle to the box's width, so that a long item
// never makes the box, or its window, wider.
void ShortenItemsInTheMiddle(wxWindow* dropDown);

// A drop-down whose item pictures are drawn at their size on screens that draw two pixels for
// one: GTK takes a picture's pixels for points, so a picture made for such a screen would be
// drawn twice as large.
void ItemPicturesAtScreenScale(wxWindow* dropDown);

// A drop-down one can type into is one stop for Tab, its field; its arrow opens with Alt+Down.
void OneTabStop(wxWindow* dropDown);

// A toolbar whose buttons have less room beside their pictures than the theme gives, so that
// a row of 32-pixel pictures fits the window at its narrowest.
void NarrowToolButtons(wxWindow* toolbar);

// A focus ring that is seen: a solid line in the theme's selection colour inside the button's
// edge, once the keyboard has moved the focus.
void EmphasizeFocus(wxWindow* button);

// A slider whose GTK range runs from `low` to `high` in hundredths, so that screen readers read
// the value a user sees ("1.00"), not a scaled whole number; wxWidgets' own value of it is then
// of no use, and these two read and set it in hundredths.
void HundredthsSlider(wxWindow* slider, double low, double high);
int HundredthsOf(wxWindow* slider);
void SetHundredths(wxWindow* slider, int hundredths);

// A text of several lines whose lines keep `pixels` from its edges, as a field's text does.
void TextMargins(wxWindow* text, int pixels);

// A scrolling window whose scroll bar is always drawn beside its contents, never over them.
void ShowScrollBarBeside(wxWindow* scrolled);

// A window that moves itself to (x, y), its frame's corner, once it is on the screen: window
// managers place a new window wherever they like, but leave one where it moves itself.
void MoveWhenMapped(wxWindow* window, int x, int y);

// The mouse wheel over `control` scrolls `page` unless `control` has the keyboard focus; a
// drop-down, slider or spin box then changes only when the user has chosen it.
void WheelScrollsPage(wxWindow* control, wxWindow* page);

}  // namespace rastello::gui
