#pragma once
// What the windows ask of GTK that wxWidgets has no word for.

class wxWindow;

namespace rastello::gui {

// A drop-down whose items are shortened in the middle to the box's width, so that a long item
// never makes the box, or its window, wider.
void ShortenItemsInTheMiddle(wxWindow* dropDown);

// A drop-down whose item pictures are drawn at their size on screens that draw two pixels for
// one: GTK takes a picture's pixels for points, so a picture made for such a screen would be
// drawn twice as large.
void ItemPicturesAtScreenScale(wxWindow* dropDown);

// A drop-down one can type into is one stop for Tab, its field; its arrow opens with Alt+Down.
void OneTabStop(wxWindow* dropDown);

// A focus ring that is seen: a solid line in the theme's selection colour inside the button's
// edge, once the keyboard has moved the focus.
void EmphasizeFocus(wxWindow* button);

// A scrolling window whose scroll bar is always drawn beside its contents, never over them.
void ShowScrollBarBeside(wxWindow* scrolled);

// The mouse wheel over `control` scrolls `page` unless `control` has the keyboard focus; a
// drop-down, slider or spin box then changes only when the user has chosen it.
void WheelScrollsPage(wxWindow* control, wxWindow* page);

}  // namespace rastello::gui
