// The preferences window driven through its controls: pages, the shared idioms, the rows that
// switch others, the choosers, and what OK, Defaults and Cancel leave in the settings.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <wx/bmpbuttn.h>
#include <wx/bmpcbox.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dataview.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <tuple>

#include "engine/run/plan_builder.h"
#include "engine/session/formats.h"
#include "gui/accessibility.h"
#include "gui/ids.h"
#include "gui/preferences/window.h"
#include "gui/text.h"
#include "settings/settings_file.h"
#include "support/run_program.h"
#include "windows/program.h"
#include "windows/ui.h"
#include "windows/window_fixture.h"

namespace rastello::test {
namespace {

using gui::PreferencesWindow;

PreferencesWindow* Front() { return dynamic_cast<PreferencesWindow*>(ModalDialog()); }

template <typename Control>
Control* Part(PreferencesWindow* window, const char* setting, size_t index = 0) {
  gui::PreferenceRow* row = window->Row(setting);
  EXPECT_NE(row, nullptr) << setting;
  return row ? dynamic_cast<Control*>(row->controls().at(index)) : nullptr;
}

void Send(wxWindow* control, wxEventType type) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) event.SetInt(box->GetValue());
  if (auto* choice = dynamic_cast<wxChoice*>(control)) event.SetInt(choice->GetSelection());
  control->ProcessWindowEvent(event);
}
void Choose(wxChoice* choice, int position) {
  choice->SetSelection(position);
  Send(choice, wxEVT_CHOICE);
}
void Check(wxCheckBox* box, bool on) {
  box->SetValue(on);
  Send(box, wxEVT_CHECKBOX);
}
// A value typed into a spin box and committed, as Enter or leaving the box commits it.
void Commit(wxSpinCtrl* spin, const char* typed) {
  spin->SetValue(typed);
  wxSpinEvent event(wxEVT_SPINCTRL, spin->GetId());
  event.SetEventObject(spin);
  spin->ProcessWindowEvent(event);
}
void Commit(wxSpinCtrlDouble* spin, const char* typed) {
  spin->SetValue(typed);
  wxSpinDoubleEvent event(wxEVT_SPINCTRLDOUBLE, spin->GetId());
  event.SetEventObject(spin);
  spin->ProcessWindowEvent(event);
}
// What a screen reader reads as a control's value.
double ReadOutValue(wxWindow* control) {
  AtkObject* accessible = gtk_widget_get_accessible(control->GetHandle());
  if (!ATK_IS_VALUE(accessible)) return -1000;
  double value = -1000;
  gchar* text = nullptr;
  atk_value_get_value_and_text(ATK_VALUE(accessible), &value, &text);
  g_free(text);
  return value;
}

wxButton* ButtonLabelled(wxWindow* window, const wxString& label) {
  for (wxWindow* child : window->GetChildren())
    if (auto* button = dynamic_cast<wxButton*>(child); button && button->GetLabelText() == label) return button;
  return nullptr;
}

class PreferencesTest : public WindowTest {
 protected:
  // Opens the window with `item` (Preferences or the Output Format Options button), runs
  // `act` inside it, and ends it with the button labelled `end` ("OK", "Cancel", or "" when
  // `act` ends it itself).
  void Run(int item, const std::function<void(PreferencesWindow*)>& act, const char* end = "OK") {
    ASSERT_TRUE(RunModal([&] { window->RunItem(item); }, {{[] { return Front() && Front()->IsShown(); },
                                                           [&] {
                                                             act(Front());
                                                             if (*end && Front()) Click(ButtonLabelled(Front(), end));
                                                           }}}))
        << "the preferences window did not open or close";
  }
  void Run(const std::function<void(PreferencesWindow*)>& act, const char* end = "OK") {
    Run(gui::kItemPreferences, act, end);
  }
  Settings Stored() {
    Settings s;
    ReadSettingsFile(s, dir / "config.ini");
    return s;
  }
  // Converts the list with the stored settings and closes the progress window once it is done.
  void ConvertAndClose() {
    ASSERT_TRUE(
        RunModal([&] { window->StartConversion(); }, {{[] {
                                                         auto* d = ModalDialog();
                                                         return d && d->FindWindow(gui::WxId(gui::kProgressOk)) &&
                                                                d->FindWindow(gui::WxId(gui::kProgressOk))->IsEnabled();
                                                       },
                                                       [] { ModalDialog()->Close(); }}}))
        << "the conversion did not end";
  }
};

TEST_F(PreferencesTest, OpensOnGeneralOrOnOutputAndShowsEveryPage) {
  Open();
  const char* pages[] = {"General",    "Interface", "Input",     "Output",  "Transform",
                         "Adjustment", "Frame",     "Watermark", "Advanced"};
  Run(
      gui::kItemOutputFormatOptions,
      [&](PreferencesWindow* p) {
        EXPECT_EQ(p->page(), 3);
        EXPECT_EQ(gui::Utf8(p->title()->GetLabel()), "Output");
        EXPECT_TRUE(p->pagePanel(3)->IsShown());
      },
      "Cancel");
  Run(
      [&](PreferencesWindow* p) {
        EXPECT_EQ(p->page(), 0);
        EXPECT_EQ(gui::Utf8(p->GetTitle()), "Preferences...");
        wxDataViewTreeCtrl* list = p->pageList();
        ASSERT_EQ(list->GetChildCount(wxDataViewItem(nullptr)), 9);
        for (int i = 0; i < 9; ++i) {
          const wxDataViewItem item = list->GetNthChild(wxDataViewItem(nullptr), unsigned(i));
          EXPECT_EQ(gui::Utf8(list->GetItemText(item)), pages[i]);
          list->Select(item);
          wxDataViewEvent event(wxEVT_DATAVIEW_SELECTION_CHANGED, list, item);
          list->ProcessWindowEvent(event);
          EXPECT_EQ(p->page(), i);
          EXPECT_EQ(gui::Utf8(p->title()->GetLabel()), pages[i]);
          for (int j = 0; j < 9; ++j) EXPECT_EQ(p->pagePanel(j)->IsShown(), i == j) << pages[i] << " " << j;
        }
      },
      "Cancel");
}

// Typed into a slider pair's spin box: clamped to the range; the slider follows, holding the value
// a screen reader reads out (brightness -5, gamma 2.35), not a scale of its own; OK stores the
// spin box.
TEST_F(PreferencesTest, SliderPairsClampAndFollowEachOther) {
  Open();
  Run([&](PreferencesWindow* p) {
    auto* brightness = Part<wxSpinCtrl>(p, "Adjustment/Image Brightness", 1);
    auto* brightnessSlider = Part<wxSlider>(p, "Adjustment/Image Brightness", 0);
    Commit(brightness, "150");
    EXPECT_EQ(brightness->GetValue(), 100);
    EXPECT_EQ(ReadOutValue(brightnessSlider), 100);
    Commit(brightness, "-5");
    EXPECT_EQ(ReadOutValue(brightnessSlider), -5);

    auto* contrastSlider = Part<wxSlider>(p, "Adjustment/Image Contrast", 0);
    contrastSlider->SetValue(30);
    Send(contrastSlider, wxEVT_SLIDER);
    EXPECT_EQ(Part<wxSpinCtrl>(p, "Adjustment/Image Contrast", 1)->GetValue(), 30);

    auto* gamma = Part<wxSpinCtrlDouble>(p, "Adjustment/Image Gamma", 1);
    auto* gammaSlider = Part<wxSlider>(p, "Adjustment/Image Gamma", 0);
    EXPECT_DOUBLE_EQ(ReadOutValue(gammaSlider), 1.0) << "a screen reader reads the gamma itself";
    Commit(gamma, "2.346");
    EXPECT_EQ(gui::Utf8(gamma->GetTextValue()), "2.35");
    EXPECT_DOUBLE_EQ(ReadOutValue(gammaSlider), 2.35);
    // The slider moved by the keyboard, a hundredth a press.
    p->ShowPage(5);
    gammaSlider->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return HasKeyboardFocus(gammaSlider); }));
    PressKey(WXK_RIGHT);
    ASSERT_TRUE(WaitUntil([&] { return gui::Utf8(gamma->GetTextValue()) == "2.36"; })) << gamma->GetTextValue();

    auto* quality = Part<wxSpinCtrl>(p, "Output/JPG Quality", 1);
    Commit(quality, "0");
    EXPECT_EQ(quality->GetValue(), 1);
    EXPECT_EQ(ReadOutValue(Part<wxSlider>(p, "Output/JPG Quality", 0)), 1);
  });
  const Settings s = Stored();
  EXPECT_EQ(s.ImageBrightness, -5);
  EXPECT_EQ(s.ImageContrast, 30);
  EXPECT_FLOAT_EQ(s.ImageGamma, 2.36f);
  EXPECT_EQ(s.JPGQuality, 1);
  EXPECT_EQ(s.DoImageColorCorrection, 1);

  Run([&](PreferencesWindow* p) {
    auto* gamma = Part<wxSpinCtrlDouble>(p, "Adjustment/Image Gamma", 1);
    Commit(gamma, "0");
    EXPECT_EQ(gui::Utf8(gamma->GetTextValue()), "0.01");
    EXPECT_DOUBLE_EQ(ReadOutValue(Part<wxSlider>(p, "Adjustment/Image Gamma", 0)), 0.01);
  });
  EXPECT_FLOAT_EQ(Stored().ImageGamma, 0.01f);
}

TEST_F(PreferencesTest, ColourCorrectionIsDerivedFromTheAdjustments) {
  Settings s;
  ResetSettings(s, false);
  s.DoImageColorCorrection = 1;  // neutral values: OK turns it off
  WriteSettings(s);
  Open();
  Run([](PreferencesWindow*) {});
  EXPECT_EQ(Stored().DoImageColorCorrection, 0);
  Run([](PreferencesWindow* p) { Commit(Part<wxSpinCtrl>(p, "Adjustment/Image Brightness", 1), "1"); });
  EXPECT_EQ(Stored().DoImageColorCorrection, 1);
}

// Rows that switch others, as filled from the settings and as changed.
TEST_F(PreferencesTest, FeaturesEnableAndShowTheirRows) {
  Settings s;
  ResetSettings(s, false);
  s.DoImageResize = 0;
  s.DoWatermark = 2;
  s.FileTimestamp = 2;
  s.DoFrame = 1;
  WriteSettings(s);
  Open();
  Run(
      [](PreferencesWindow* p) {
        const char* resizeRows[] = {"Transform/Image Width", "Transform/Image Height", "Transform/Keep Aspect Ratio",
                                    "Transform/Image Resize Type", "Transform/Image Resize Algorithm"};
        for (const char* row : resizeRows) {
          EXPECT_FALSE(p->Row(row)->label()->IsEnabled()) << row;
          for (wxWindow* control : p->Row(row)->controls()) EXPECT_FALSE(control->IsEnabled()) << row;
        }
        Check(Part<wxCheckBox>(p, "Transform/Do Image Resize"), true);
        for (const char* row : resizeRows) {
          EXPECT_TRUE(p->Row(row)->label()->IsEnabled()) << row;
          for (wxWindow* control : p->Row(row)->controls()) EXPECT_TRUE(control->IsEnabled()) << row;
        }

        EXPECT_TRUE(p->area(7, "image")->IsShown());
        EXPECT_FALSE(p->area(7, "text")->IsShown());
        Choose(Part<wxChoice>(p, "Watermark/Do Watermark"), 1);
        EXPECT_FALSE(p->area(7, "image")->IsShown());
        EXPECT_TRUE(p->area(7, "text")->IsShown());
        Choose(Part<wxChoice>(p, "Watermark/Do Watermark"), 0);
        EXPECT_FALSE(p->area(7, "image")->IsShown());
        EXPECT_FALSE(p->area(7, "text")->IsShown());

        EXPECT_TRUE(Part<wxWindow>(p, "Advanced/Custom Timestamp")->IsEnabled());
        Choose(Part<wxChoice>(p, "Advanced/File Timestamp"), 1);
        EXPECT_FALSE(Part<wxWindow>(p, "Advanced/Custom Timestamp")->IsEnabled());

        EXPECT_TRUE(p->area(6, "frame")->IsShown());
        Choose(Part<wxChoice>(p, "Frame/Do Frame"), 0);
        EXPECT_FALSE(p->area(6, "frame")->IsShown());
        // The Scale rows stay hidden, Keep Subfolders is shown (a folder keeps its tree); the jpg
        // area is the one shown.
        EXPECT_FALSE(p->Row("Watermark/Text Scale")->label()->IsShown());
        EXPECT_TRUE(p->Row("Advanced/Keep Subfolders")->label()->IsShown());
        EXPECT_TRUE(p->area(3, "jpg")->IsShown());
      },
      "Cancel");
}

TEST_F(PreferencesTest, DepthsThemesAndHiddenRowsStoreWhatTheyShow) {
  Settings s;
  ResetSettings(s, false);
  s.JPGBPP = 16;  // not a depth of jpg: nothing selected, stored as automatic
  s.KeepSubfolders = 0;
  s.UITheme = "handdrawn";
  WriteSettings(s);
  Open();
  Run([](PreferencesWindow* p) {
    EXPECT_EQ(Part<wxChoice>(p, "Output/JPG BPP")->GetSelection(), wxNOT_FOUND);
    auto* themes = Part<wxChoice>(p, "Interface/UI Theme");
    ASSERT_EQ(themes->GetCount(), 1u);  // no theme packages in this test
    EXPECT_EQ(themes->GetString(0), "None");
  });
  Settings stored = Stored();
  EXPECT_EQ(stored.JPGBPP, 0);
  EXPECT_EQ(stored.KeepSubfolders, 0);
  EXPECT_EQ(stored.UITheme, "");
  Run([](PreferencesWindow* p) {
    auto* depths = Part<wxChoice>(p, "Output/JPG BPP");
    ASSERT_EQ(depths->GetCount(), 3u);
    EXPECT_EQ(depths->GetString(2), "24");
    depths->SetSelection(2);
  });
  EXPECT_EQ(Stored().JPGBPP, 24);
}

// The largest file size is off until its box is checked; then a number of a unit, kept in
// bytes in a section of its own, which goes again once it is off. The fifth Save As choice
// is the smallest mode.
TEST_F(PreferencesTest, TheMaximumFileSizeAndTheSmallestModeRoundTrip) {
  Open();
  Run([](PreferencesWindow* p) {
    auto* on = Part<wxCheckBox>(p, "Extras/JPG Max Size", 0);
    auto* number = Part<wxTextCtrl>(p, "Extras/JPG Max Size", 1);
    auto* unit = Part<wxChoice>(p, "Extras/JPG Max Size", 2);
    ASSERT_TRUE(on && number && unit);
    EXPECT_FALSE(on->GetValue());
    EXPECT_FALSE(number->IsEnabled());
    EXPECT_FALSE(unit->IsEnabled());
    ASSERT_EQ(unit->GetCount(), 5u);
    EXPECT_EQ(unit->GetString(4), "MiB");
    Check(on, true);
    EXPECT_TRUE(number->IsEnabled());
    EXPECT_TRUE(unit->IsEnabled());
    number->ChangeValue("2");
    Choose(unit, 4);
    auto* saveAs = Part<wxChoice>(p, "Output/JPG Save As");
    ASSERT_EQ(saveAs->GetCount(), 5u);
    EXPECT_EQ(saveAs->GetString(4), "Smallest (slower)");
    Choose(saveAs, 4);
  });
  EXPECT_EQ(Stored().JPGMaxSize, 2 * 1024 * 1024);
  EXPECT_EQ(Stored().JPGSaveAs, 4);
  EXPECT_NE(ReadFile(dir / "config.ini").find("\r\n; \r\n[Extras]\r\nJPG Max Size = 2097152\r\n; \r\n"),
            std::string::npos);
  Run([](PreferencesWindow* p) {
    auto* on = Part<wxCheckBox>(p, "Extras/JPG Max Size", 0);
    EXPECT_TRUE(on->GetValue());
    EXPECT_EQ(Part<wxTextCtrl>(p, "Extras/JPG Max Size", 1)->GetValue(), "2");
    EXPECT_EQ(Part<wxChoice>(p, "Extras/JPG Max Size", 2)->GetSelection(), 4);
    EXPECT_EQ(Part<wxChoice>(p, "Output/JPG Save As")->GetSelection(), 4);
    Check(on, false);
  });
  EXPECT_EQ(Stored().JPGMaxSize, 0);
  EXPECT_EQ(ReadFile(dir / "config.ini").find("Extras"), std::string::npos);
}

// The target look, beside the maximum size: a word of its list or a score typed in, kept as the
// command line's value in the section of its own, shown again as it was stored, read into the
// plan as the command line reads it, and converted as the command line converts it. What names
// no look is said when OK is pressed, which then stores nothing; Off takes it out of the file.
TEST_F(PreferencesTest, TheTargetLookRoundTripsIntoTheFileThePlanAndTheConversion) {
  Open(MakePng("in.png", 64, 48));
  Run([](PreferencesWindow* p) {
    auto* look = Part<wxComboBox>(p, "Extras/JPG Target");
    ASSERT_TRUE(look);
    EXPECT_EQ(look->GetValue(), "Off");
    ASSERT_EQ(look->GetCount(), 5u);
    const char* items[] = {"Off", "Visually lossless (90)", "High (80)", "Medium (70)", "Low (50)"};
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(look->GetString(i), items[i]);
    // Its row lies between the maximum size's and the background's, and Tab goes from the
    // maximum size's box (its field and unit off) to it; a screen reader names it by its label.
    const int y = p->Row("Extras/JPG Target")->label()->GetPosition().y;
    EXPECT_GT(y, p->Row("Extras/JPG Max Size")->label()->GetPosition().y);
    EXPECT_LT(y, p->Row("Extras/Background Color")->label()->GetPosition().y);
    EXPECT_EQ(gui::AccessibleName(look), "Target look:");
    wxWindow* sizeBox = p->Row("Extras/JPG Max Size")->controls().front();
    p->ShowPage(3);
    ASSERT_TRUE(WaitUntil([&] { return p->IsActive(); }));
    sizeBox->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return HasKeyboardFocus(sizeBox); })) << KeyboardFocusName(p);
    PressKey(WXK_TAB);
    EXPECT_TRUE(WaitUntil([&] { return HasKeyboardFocus(look); })) << "Tab reached " << KeyboardFocusName(p);
    look->SetSelection(2);
  });
  EXPECT_EQ(Stored().JPGTarget, "high");
  EXPECT_NE(ReadFile(dir / "config.ini").find("\r\n[Extras]\r\nJPG Target = high\r\n"), std::string::npos);
  EXPECT_EQ(PlanRun(Stored(), PlanRequest{dir.path(), "jpg", FrontEnd::Window}).plan.jpeg.target, 80);

  // The window's Convert writes what the command line writes for the same look.
  ConvertAndClose();
  ASSERT_TRUE(Exists(dir / "in.jpg"));
  TempDir cli;
  const ProgramResult r = RunRastello({"-q", "-i", dir / "in.png", "-o", cli.path(), "--jpg-target=high"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dir / "in.jpg"), ReadFile(cli / "in.jpg"));

  Run([](PreferencesWindow* p) {
    auto* look = Part<wxComboBox>(p, "Extras/JPG Target");
    EXPECT_EQ(look->GetSelection(), 2);
    EXPECT_EQ(look->GetValue(), "High (80)");
    look->ChangeValue("85.5");
  });
  EXPECT_EQ(Stored().JPGTarget, "85.5");
  EXPECT_EQ(PlanRun(Stored(), PlanRequest{dir.path(), "jpg", FrontEnd::Window}).plan.jpeg.target, 85.5);

  requesters.messages.clear();
  Run(
      [&](PreferencesWindow* p) {
        auto* look = Part<wxComboBox>(p, "Extras/JPG Target");
        EXPECT_EQ(look->GetValue(), "85.5");
        look->ChangeValue("nearly perfect");
        p->ShowPage(0);
        Click(ButtonLabelled(p, "OK"));
        // Still open, on the Output page, the box to correct in the focus.
        EXPECT_EQ(Front(), p);
        ASSERT_EQ(requesters.messages.size(), 1u);
        EXPECT_EQ(requesters.messages[0].text.rfind("Invalid target look: nearly perfect!", 0), 0u)
            << requesters.messages[0].text;
        EXPECT_EQ(p->page(), 3);
        EXPECT_TRUE(WaitUntil([&] {
          wxWindow* focus = wxWindow::FindFocus();
          return focus && (focus == look || focus->GetParent() == look);
        }));
        Click(ButtonLabelled(p, "Cancel"));
      },
      "");
  EXPECT_EQ(Stored().JPGTarget, "85.5");

  Run([](PreferencesWindow* p) { Part<wxComboBox>(p, "Extras/JPG Target")->SetSelection(0); });
  EXPECT_EQ(Stored().JPGTarget, "");
  EXPECT_EQ(ReadFile(dir / "config.ini").find("Extras"), std::string::npos);
}

// The maximum size takes a decimal and a unit of its own; what it cannot read, a size of
// nothing or below nothing, is said when OK is pressed, which then stores nothing and leaves the
// field to correct. Only the check box turns the limit off.
TEST_F(PreferencesTest, TheMaximumFileSizeTakesDecimalsAndRefusesWhatItCannotRead) {
  enum { kBytes, kKB, kKiB, kMB, kMiB };
  const struct {
    const char* typed;
    int unit;
    int64_t stored;  // 0: refused
  } cases[] = {
      {"1.5", kMB, 1500000}, {"12.5", kKB, 12500}, {"800 kB", kMB, 800000}, {"-5", kKB, 0},
      {"", kKB, 0},          {"0", kMB, 0},        {"abc", kKB, 0},
  };
  Settings s;
  ResetSettings(s, false);
  s.JPGMaxSize = 300000;
  WriteSettings(s);
  Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    requesters.messages.clear();
    Run(
        [&](PreferencesWindow* p) {
          auto* number = Part<wxTextCtrl>(p, "Extras/JPG Max Size", 1);
          EXPECT_TRUE(Part<wxCheckBox>(p, "Extras/JPG Max Size", 0)->GetValue());
          number->ChangeValue(c.typed);
          Choose(Part<wxChoice>(p, "Extras/JPG Max Size", 2), c.unit);
          p->ShowPage(0);
          Click(ButtonLabelled(p, "OK"));
          if (c.stored > 0) return;
          // Still open, on the Output page, the field to correct in the focus.
          EXPECT_EQ(Front(), p);
          ASSERT_EQ(requesters.messages.size(), 1u);
          EXPECT_EQ(
              requesters.messages[0].text.rfind("The maximum file size cannot be read: " + std::string(c.typed), 0), 0u)
              << requesters.messages[0].text;
          EXPECT_EQ(p->page(), 3);
          EXPECT_TRUE(WaitUntil([&] { return number->HasFocus(); }));
          Click(ButtonLabelled(p, "Cancel"));
        },
        "");
    EXPECT_EQ(Stored().JPGMaxSize, c.stored > 0 ? c.stored : 300000);
    if (c.stored > 0) {
      EXPECT_TRUE(requesters.messages.empty()) << requesters.messages.front().text;
      // Set back for the next case.
      context.settings().JPGMaxSize = 300000;
      WriteSettings(context.settings());
    }
  }
  // The box alone turns it off, whatever the field holds.
  requesters.messages.clear();
  Run([](PreferencesWindow* p) {
    Part<wxTextCtrl>(p, "Extras/JPG Max Size", 1)->ChangeValue("abc");
    Check(Part<wxCheckBox>(p, "Extras/JPG Max Size", 0), false);
  });
  EXPECT_EQ(Stored().JPGMaxSize, 0);
  EXPECT_TRUE(requesters.messages.empty());
}

// The transparency background's digits can be typed, "#" or not; the swatch follows a colour as
// soon as it is one, and OK stores it.
TEST_F(PreferencesTest, AColoursDigitsCanBeTyped) {
  Open();
  Run([](PreferencesWindow* p) {
    auto* field = Part<wxTextCtrl>(p, "Extras/Background Color", 1);
    auto* swatch = Part<wxBitmapButton>(p, "Extras/Background Color", 0);
    ASSERT_TRUE(field && swatch);
    EXPECT_TRUE(field->IsEditable());
    p->ShowPage(3);
    field->SetFocus();
    ASSERT_TRUE(WaitUntil([&] { return field->HasFocus(); }));
    field->SelectAll();
    for (const char key : std::string("#1e9g0c8")) PressKey(key == '#' ? '3' : key, key == '#' ? wxMOD_SHIFT : 0);
    ASSERT_TRUE(WaitUntil([&] { return field->GetValue() == "#1e90c8"; })) << field->GetValue();  // no "g"
    const wxImage shown = swatch->GetBitmap().ConvertToImage();
    EXPECT_EQ(shown.GetRed(shown.GetWidth() / 2, shown.GetHeight() / 2), 0x1e);
    EXPECT_EQ(shown.GetBlue(shown.GetWidth() / 2, shown.GetHeight() / 2), 0xc8);
  });
  EXPECT_EQ(Stored().BackgroundColor, "1E90C8");
}

// The keyboard never works on a control out of sight: the control that takes the focus is
// scrolled into view with its row, the Output page's metadata boxes too.
TEST_F(PreferencesTest, TheControlThatTakesTheFocusIsScrolledIntoView) {
  Open();
  Run(
      [](PreferencesWindow* p) {
        p->pageList()->Select(p->pageList()->GetNthChild(wxDataViewItem(nullptr), 3));
        p->ShowPage(3);
        wxScrolledWindow* page = p->pagePanel(3);
        Flush();
        auto inView = [&](wxWindow* control) {
          const wxRect shown(page->GetScreenPosition(), page->GetClientSize());
          return shown.Contains(wxRect(control->GetScreenPosition(), control->GetSize()));
        };
        std::vector<wxWindow*> controls;
        for (const char* setting : {"Output/JPG BPP", "Output/JPG Quality", "Extras/Keep Metadata", "Extras/If Larger"})
          for (wxWindow* control : p->Row(setting)->controls())
            if (control->AcceptsFocusFromKeyboard()) controls.push_back(control);
        // Forward to the last row, then back to the first.
        for (auto order : {0, 1}) {
          if (order == 1) std::reverse(controls.begin(), controls.end());
          for (wxWindow* control : controls) {
            control->SetFocus();
            ASSERT_TRUE(WaitUntil([&] { return HasKeyboardFocus(control); }));
            EXPECT_TRUE(WaitUntil([&] { return inView(control); }))
                << KeyboardFocusName(p) << " at " << control->GetScreenPosition().y << " in "
                << page->GetScreenPosition().y << "+" << page->GetClientSize().y;
          }
        }
      },
      "Cancel");
}

// Defaults sets back how pictures convert; the recent output folders and the preview's place,
// which are not such a choice, stay.
TEST_F(PreferencesTest, DefaultsKeepsTheRecentFoldersAndThePreviewsPlace) {
  Settings s;
  ResetSettings(s, false);
  s.JPGQuality = 33;
  s.RecentOutFolders = dir / "out/";
  s.PreviewX = 700;
  s.PreviewY = 60;
  s.PreviewWidth = 640;
  s.PreviewHeight = 480;
  WriteSettings(s);
  Open();
  requesters.answers = {gui::Answer::Yes};
  Run([&](PreferencesWindow* p) { Click(ButtonLabelled(p, "Defaults")); }, "");
  const Settings stored = Stored();
  EXPECT_EQ(stored.JPGQuality, 95);
  EXPECT_EQ(stored.RecentOutFolders, dir / "out/");
  EXPECT_EQ(std::tie(stored.PreviewX, stored.PreviewY, stored.PreviewWidth, stored.PreviewHeight),
            std::make_tuple(700, 60, 640, 480));
}

// The background behind transparency, the metadata kept and what becomes of a JPEG larger
// than its PNG: chosen on the Output page, kept in [Extras] only while off their defaults.
TEST_F(PreferencesTest, TheBackgroundTheMetadataAndLargerJpegsRoundTrip) {
  Open();
  requesters.colours = {std::string("1E90C8")};
  Run([](PreferencesWindow* p) {
    EXPECT_EQ(Part<wxTextCtrl>(p, "Extras/Background Color", 1)->GetValue(), "FFFFFF");
    Click(Part<wxButton>(p, "Extras/Background Color"));
    EXPECT_EQ(Part<wxTextCtrl>(p, "Extras/Background Color", 1)->GetValue(), "1E90C8");
    const char* captions[] = {"EXIF data", "Location", "Color profile", "XMP", "PNG text", "Comment", "Tool stamps"};
    for (size_t i = 0; i < std::size(captions); ++i) {
      auto* box = Part<wxCheckBox>(p, "Extras/Keep Metadata", i);
      ASSERT_TRUE(box);
      EXPECT_EQ(box->GetLabelText(), captions[i]);
      EXPECT_EQ(box->GetValue(), i != 6);  // all but the tool stamps
    }
    Check(Part<wxCheckBox>(p, "Extras/Keep Metadata", 1), false);  // the location
    Check(Part<wxCheckBox>(p, "Extras/Keep Metadata", 5), false);  // the comment
    auto* larger = Part<wxChoice>(p, "Extras/If Larger");
    ASSERT_EQ(larger->GetCount(), 3u);
    EXPECT_EQ(larger->GetSelection(), 0);
    Choose(larger, 1);
  });
  EXPECT_EQ(Stored().BackgroundColor, "1E90C8");
  EXPECT_EQ(Stored().KeepMetadata, "exif,icc,xmp,text");
  EXPECT_EQ(Stored().IfLarger, 1);
  EXPECT_NE(ReadFile(dir / "config.ini")
                .find("[Extras]\r\nBackground Color = 1E90C8\r\nKeep Metadata = exif,icc,xmp,text\r\nIf Larger = 1"),
            std::string::npos)
      << ReadFile(dir / "config.ini");
  requesters.colours = {std::string("FFFFFF")};
  Run([](PreferencesWindow* p) {
    EXPECT_FALSE(Part<wxCheckBox>(p, "Extras/Keep Metadata", 1)->GetValue());
    EXPECT_TRUE(Part<wxCheckBox>(p, "Extras/Keep Metadata", 2)->GetValue());
    EXPECT_EQ(Part<wxChoice>(p, "Extras/If Larger")->GetSelection(), 1);
    Click(Part<wxButton>(p, "Extras/Background Color"));
    Check(Part<wxCheckBox>(p, "Extras/Keep Metadata", 1), true);
    Check(Part<wxCheckBox>(p, "Extras/Keep Metadata", 5), true);
    Choose(Part<wxChoice>(p, "Extras/If Larger"), 0);
  });
  EXPECT_EQ(Stored().KeepMetadata, "-stamps");
  EXPECT_EQ(ReadFile(dir / "config.ini").find("Extras"), std::string::npos);
  // Every box checked keeps the stamps too.
  Run([](PreferencesWindow* p) { Check(Part<wxCheckBox>(p, "Extras/Keep Metadata", 6), true); });
  EXPECT_EQ(Stored().KeepMetadata, "all");
  EXPECT_NE(ReadFile(dir / "config.ini").find("Keep Metadata = all\r\n"), std::string::npos);
}

// The colour space kept or converted: chosen on the Output page, kept in [Extras] while sRGB.
TEST_F(PreferencesTest, TheColourChoiceRoundTrips) {
  Open();
  Run([](PreferencesWindow* p) {
    auto* colours = Part<wxChoice>(p, "Extras/Colour");
    ASSERT_TRUE(colours);
    ASSERT_EQ(colours->GetCount(), 2u);
    EXPECT_EQ(colours->GetString(0), "Keep the picture's colour space");
    EXPECT_EQ(colours->GetString(1), "Convert to sRGB");
    EXPECT_EQ(colours->GetSelection(), 0);
    Choose(colours, 1);
  });
  EXPECT_EQ(Stored().Colour, 1);
  EXPECT_NE(ReadFile(dir / "config.ini").find("[Extras]\r\nColour = 1\r\n"), std::string::npos)
      << ReadFile(dir / "config.ini");
  Run([](PreferencesWindow* p) {
    EXPECT_EQ(Part<wxChoice>(p, "Extras/Colour")->GetSelection(), 1);
    Choose(Part<wxChoice>(p, "Extras/Colour"), 0);
  });
  EXPECT_EQ(Stored().Colour, 0);
  EXPECT_EQ(ReadFile(dir / "config.ini").find("Extras"), std::string::npos);
}

TEST_F(PreferencesTest, ColoursAndFontsAddedThroughTheirRequesters) {
  Settings s;
  ResetSettings(s, false);
  s.FontColors = "000000, FFFFFF";
  s.FontColor = "ffffff";
  s.Fonts = "";
  s.Font = "Arial";
  s.SolidLeftColor = "12345";  // five characters: black
  WriteSettings(s);
  Open();
  requesters.colours = {std::string("1234AB"), std::string("FFFFFF")};
  requesters.fonts = {gui::FontChoice{"DejaVu, Sans", 20, 256}};
  Run(
      [&](PreferencesWindow* p) {
        auto* colours = Part<wxBitmapComboBox>(p, "Watermark/Font Color");
        ASSERT_EQ(colours->GetCount(), 2u);
        EXPECT_EQ(colours->GetString(0), "Black");
        EXPECT_EQ(colours->GetSelection(), 1);  // White
        Click(Part<wxButton>(p, "Watermark/Font Color", 1));
        ASSERT_EQ(colours->GetCount(), 3u);
        EXPECT_EQ(colours->GetString(2), "Color #1234AB");
        EXPECT_EQ(colours->GetSelection(), 2);
        Click(Part<wxButton>(p, "Watermark/Font Color", 1));  // a colour already listed: only selected
        EXPECT_EQ(colours->GetCount(), 3u);
        EXPECT_EQ(colours->GetSelection(), 1);
        EXPECT_EQ(context.settings().FontColors, "000000, FFFFFF,1234AB");

        auto* fonts = Part<wxChoice>(p, "Watermark/Font");
        ASSERT_EQ(fonts->GetCount(), 1u);
        EXPECT_EQ(fonts->GetString(0), "Arial");
        Click(Part<wxButton>(p, "Watermark/Font", 1));
        EXPECT_EQ(fonts->GetStringSelection(), "DejaVu Sans");  // no comma may split the list
        EXPECT_EQ(p->FieldText("Watermark/Font Size"), "20");
        EXPECT_EQ(Part<wxChoice>(p, "Watermark/Font Style")->GetSelection(), 1);  // bold
        EXPECT_EQ(Part<wxTextCtrl>(p, "Frame/Solid Left Color", 1)->GetValue(), "000000");
      },
      "Cancel");
  // Added lists stay, whatever the end; the chosen colour and font do not.
  EXPECT_EQ(context.settings().FontColors, "000000, FFFFFF,1234AB");
  EXPECT_EQ(context.settings().Fonts, "Arial,DejaVu Sans");
  EXPECT_EQ(context.settings().FontColor, "ffffff");
  EXPECT_EQ(context.settings().Font, "Arial");
  EXPECT_EQ(context.settings().SolidLeftColor, "12345");
  Run([](PreferencesWindow*) {});
  EXPECT_EQ(Stored().SolidLeftColor, "000000");
  EXPECT_EQ(Stored().FontColor, "FFFFFF");
}

// Tab leaves the page list for the first control of the page shown, and the list's entries are
// pages to choose, not names to edit.
TEST_F(PreferencesTest, TabGoesToThePageAndThePagesCannotBeRenamed) {
  Open();
  bool editing = false;
  Run(
      [&](PreferencesWindow* p) {
        wxDataViewTreeCtrl* list = p->pageList();
        list->Bind(wxEVT_DATAVIEW_ITEM_EDITING_STARTED, [&](wxDataViewEvent& event) {
          editing = true;
          event.Skip();
        });
        ASSERT_TRUE(WaitUntil([&] { return p->IsActive() && list->HasFocus(); }));
        PressKey(WXK_TAB);
        wxWindow* language = p->Row("General/Language")->controls().front();
        ASSERT_TRUE(WaitUntil([&] { return HasKeyboardFocus(language); })) << "Tab reached " << KeyboardFocusName(p);

        const wxDataViewItem output = list->GetNthChild(wxDataViewItem(nullptr), 3);
        list->SetFocus();
        list->Select(output);
        list->EditItem(output, list->GetColumn(0));
        for (int key : {int('x'), int('y'), int(WXK_RETURN)}) PressKey(key);
        Flush();
        EXPECT_FALSE(editing);
        EXPECT_EQ(gui::Utf8(list->GetItemText(output)), "Output");
      },
      "Cancel");
}

// Over a long page the wheel scrolls the page, even above a drop-down, whose value changes only
// once the user has chosen it; the page's scroll bar stands beside its rows.
TEST_F(PreferencesTest, TheWheelScrollsALongPageAndItsScrollBarShows) {
  Settings s;
  ResetSettings(s, false);
  s.DoWatermark = 1;
  WriteSettings(s);
  Open();
  Run(
      [&](PreferencesWindow* p) {
        p->ShowPage(7);
        wxScrolledWindow* page = p->pagePanel(7);
        ASSERT_TRUE(WaitUntil([&] { return page->IsShownOnScreen(); }));
        EXPECT_LT(page->GetClientSize().x, page->GetSize().x) << "no room taken by a scroll bar";
        auto* colours = Part<wxBitmapComboBox>(p, "Watermark/Font Color");
        const int colour = colours->GetSelection();
        int x0 = 0, y0 = 0;
        page->GetViewStart(&x0, &y0);
        // The pointer over the drop-down first, as GTK sees it (the window manager may still move
        // the window into its place), then the wheel.
        ASSERT_TRUE(WaitUntil([&] {
          if (PointerOver(colours)) return true;
          MovePointer(colours->GetScreenRect().GetPosition() + colours->GetSize() / 2);
          return false;
        }));
        ASSERT_EQ(RunCommand({"xdotool", "click", "--repeat", "3", "5"}), 0);
        ASSERT_TRUE(WaitUntil([&] {
          int x = 0, y = 0;
          page->GetViewStart(&x, &y);
          return y > y0;
        })) << "the page did not scroll";
        EXPECT_EQ(colours->GetSelection(), colour);
      },
      "Cancel");
}

TEST_F(PreferencesTest, DefaultsAsksAndNoKeepsTheWindowAsItWas) {
  Settings s;
  ResetSettings(s, false);
  s.JPGQuality = 33;
  WriteSettings(s);
  Open();
  requesters.answers = {gui::Answer::No};
  Run(
      [&](PreferencesWindow* p) {
        Commit(Part<wxSpinCtrl>(p, "Output/JPG Quality", 1), "44");
        Click(ButtonLabelled(p, "Defaults"));
        ASSERT_EQ(requesters.messages.size(), 1u);
        EXPECT_EQ(requesters.messages[0].caption, "Reset to Defaults");
        EXPECT_EQ(requesters.messages[0].text,
                  "Are you sure you want to reset all your settings to the default values?");
        EXPECT_EQ(requesters.messages[0].buttons, gui::MessageButtons::YesNoDefaultNo);  // Enter keeps everything
        EXPECT_EQ(Front(), p);                                                           // still open
        EXPECT_EQ(Part<wxSpinCtrl>(p, "Output/JPG Quality", 1)->GetValue(), 44);
      },
      "Cancel");
  EXPECT_EQ(Stored().JPGQuality, 33);  // Cancel wrote nothing
  requesters.answers = {gui::Answer::Yes};
  Run([&](PreferencesWindow* p) { Click(ButtonLabelled(p, "Defaults")); }, "");
  EXPECT_EQ(Stored().JPGQuality, 95);
  EXPECT_EQ(context.settings().JPGQuality, 95);
}

TEST_F(PreferencesTest, TypedValuesAreCleanedAndDigitsOnly) {
  Open();
  Run([&](PreferencesWindow* p) {
    Part<wxTextCtrl>(p, "Watermark/Text")->ChangeValue(" Hello\tWorld\n");
    Part<wxTextCtrl>(p, "Advanced/Filename Mask")->ChangeValue("  %filename%_x.%ext% ");
    Part<wxTextCtrl>(p, "Frame/Solid Left")->ChangeValue("12px");  // pasted: the digits count
    Part<wxTextCtrl>(p, "Transform/Image Width")->ChangeValue("");
    // A key press of a letter does not reach a value field.
    auto* top = Part<wxTextCtrl>(p, "Frame/Solid Top");
    Choose(Part<wxChoice>(p, "Frame/Do Frame"), 1);
    p->ShowPage(6);
    top->SetFocus();
    top->ChangeValue("7");
    top->SetInsertionPointEnd();
    ASSERT_TRUE(WaitUntil([&] { return top->HasFocus(); }));
    PressKey('a');
    PressKey('5');
    ASSERT_TRUE(WaitUntil([&] { return top->GetValue() == "75"; })) << top->GetValue();
  });
  const Settings s = Stored();
  EXPECT_EQ(s.Text, "HelloWorld");
  EXPECT_EQ(s.FilenameMask, "%filename%_x.%ext%");
  EXPECT_EQ(s.SolidLeft, 12);
  EXPECT_EQ(s.SolidTop, 75);
  EXPECT_EQ(s.ImageWidth, 0);
}

// Tab through every control of every page: GLib and GTK say nothing on standard error (the
// format box of the Output page complained at each Tab).
TEST_F(PreferencesTest, TabThroughEveryPagePrintsNothing) {
  Settings s;
  ResetSettings(s, false);
  s.DoFrame = 1;
  s.DoWatermark = 1;
  WriteSettings(s);
  Open();
  TempDir errors;
  fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open((errors / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ::dup2(file, 2);
  ::close(file);
  Run(
      [&](PreferencesWindow* p) {
        ASSERT_TRUE(WaitUntil([&] { return p->IsActive(); }));
        int tabs = 0;  // the Tab presses the window has seen
        p->Bind(wxEVT_CHAR_HOOK, [&tabs](wxKeyEvent& event) {
          if (event.GetKeyCode() == WXK_TAB) ++tabs;
          event.Skip();
        });
        for (int page = 0; page < 9; ++page) {
          p->ShowPage(page);
          p->pageList()->SetFocus();
          std::vector<std::string> keys = {"xdotool", "key", "--delay", "5"};
          keys.resize(keys.size() + 25, "Tab");
          ASSERT_EQ(RunCommand(keys), 0);
          ASSERT_TRUE(WaitUntil([&] { return tabs == 25 * (page + 1); })) << tabs;
        }
      },
      "Cancel");
  fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(ReadFile(errors / "stderr"), "");
}

// Alt+O presses OK whichever control has the focus, a field that takes only digits too.
TEST_F(PreferencesTest, AltOPressesOkFromANumberField) {
  Settings s;
  ResetSettings(s, false);
  s.DoFrame = 1;
  WriteSettings(s);
  Open();
  ASSERT_TRUE(RunModal([&] { window->RunItem(gui::kItemPreferences); },
                       {{[] { return Front() && Front()->IsActive(); },
                         [&] {
                           PreferencesWindow* p = Front();
                           p->ShowPage(6);
                           auto* top = Part<wxTextCtrl>(p, "Frame/Solid Top");
                           top->SetFocus();
                           top->ChangeValue("");
                         }},
                        {[] { return Front()->IsActive() && Part<wxTextCtrl>(Front(), "Frame/Solid Top")->HasFocus(); },
                         [] {
                           PressKey('9');
                           PressKey('o', wxMOD_ALT);
                         }},
                        {[] { return ModalDialog() == nullptr; }, [] {}}}))
      << "Alt+O did not close the window";
  EXPECT_EQ(Stored().SolidTop, 9);
}

TEST_F(PreferencesTest, AMalformedSettingsFileOpensAtTheNearestValidState) {
  WriteFile(dir / "config.ini",
            "[Output]\r\nJPG Quality = 500\r\nJPG Chroma = 9\r\n[Adjustment]\r\nImage Gamma = -3\r\n"
            "Image Brightness = -1000\r\n[Watermark]\r\nFont = No Such Font 123\r\nFonts = \r\n"
            "Image = /nowhere/logo.png\r\n[Transform]\r\nImage Rotation Back Color = ZZZ\r\n");
  Open();
  Run([](PreferencesWindow* p) {
    EXPECT_EQ(Part<wxSpinCtrl>(p, "Output/JPG Quality", 1)->GetValue(), 100);
    EXPECT_EQ(Part<wxChoice>(p, "Output/JPG Chroma")->GetSelection(), wxNOT_FOUND);
    EXPECT_EQ(gui::Utf8(Part<wxSpinCtrlDouble>(p, "Adjustment/Image Gamma", 1)->GetTextValue()), "0.01");
    EXPECT_EQ(Part<wxSpinCtrl>(p, "Adjustment/Image Brightness", 1)->GetValue(), -100);
    EXPECT_EQ(Part<wxChoice>(p, "Watermark/Font")->GetStringSelection(), "No Such Font 123");
    EXPECT_EQ(Part<wxTextCtrl>(p, "Watermark/Image")->GetValue(), "/nowhere/logo.png");
    EXPECT_EQ(Part<wxTextCtrl>(p, "Transform/Image Rotation Back Color", 1)->GetValue(), "000000");
  });
  const Settings s = Stored();
  EXPECT_EQ(s.JPGQuality, 100);
  EXPECT_EQ(s.ImageBrightness, -100);
  EXPECT_FLOAT_EQ(s.ImageGamma, 0.01f);
  EXPECT_EQ(s.ImageRotationBackColor, "000000");
}

TEST_F(PreferencesTest, AnIconSizeChangeRebuildsTheToolbarAndTheWindowHeight) {
  Open();
  context.themes.Add("handdrawn", "Tessaly");  // the theme stays as it is
  wxMenuBar* menu = window->GetMenuBar();
  ASSERT_EQ(window->GetToolBar()->GetToolBitmapSize(), wxSize(32, 32));
  const int height = window->GetSize().y;
  Run([](PreferencesWindow* p) { Choose(Part<wxChoice>(p, "Interface/UI Size"), 0); });
  EXPECT_EQ(Stored().UISize, 0);
  EXPECT_EQ(window->GetToolBar()->GetToolBitmapSize(), wxSize(16, 16));
  EXPECT_EQ(window->GetMenuBar(), menu);  // only the toolbar is rebuilt
  ASSERT_TRUE(WaitUntil([&] { return window->Ready() && window->GetSize().y < height; }));
}

// Every page's controls changed and stored, then a conversion from the main window that uses
// the new frame and text watermark.
TEST_F(PreferencesTest, WhatIsSetInTheWindowReachesTheFileAndTheConversion) {
  Open(MakePng("in.png", 120, 90));
  Settings expected = context.settings();
  Run([](PreferencesWindow* p) {
    Choose(Part<wxChoice>(p, "General/Update Range"), 5);
    Check(Part<wxCheckBox>(p, "General/Save Window Position"), false);
    Choose(Part<wxChoice>(p, "Output/JPG Chroma"), 2);
    Choose(Part<wxChoice>(p, "Output/JPG Save As"), 3);
    Commit(Part<wxSpinCtrl>(p, "Output/JPG Quality", 1), "80");
    Check(Part<wxCheckBox>(p, "Transform/Do Image Flip Horizontal"), true);
    Part<wxTextCtrl>(p, "Transform/Image Width")->ChangeValue("50");
    Part<wxChoice>(p, "Transform/Image Width", 1)->SetSelection(1);  // percent
    Choose(Part<wxChoice>(p, "Adjustment/Image Dither Algorithm"), 4);
    Choose(Part<wxChoice>(p, "Frame/Do Frame"), 1);
    for (const char* side : {"Frame/Solid Left", "Frame/Solid Right", "Frame/Solid Top", "Frame/Solid Bottom"})
      Part<wxTextCtrl>(p, side)->ChangeValue("6");
    Choose(Part<wxChoice>(p, "Watermark/Do Watermark"), 1);
    Part<wxTextCtrl>(p, "Watermark/Text")->ChangeValue("Hi");
    Choose(Part<wxChoice>(p, "Watermark/Text Position"), 4);
    Commit(Part<wxSpinCtrl>(p, "Advanced/Out Folders Number", 1), "7");
    Choose(Part<wxChoice>(p, "Advanced/Out Folders History"), 0);
    Part<wxTextCtrl>(p, "Advanced/Filename Mask")->ChangeValue("%filename%_set.%ext%");
  });
  const Settings s = Stored();
  EXPECT_EQ(s.UpdateRange, 5);
  EXPECT_EQ(s.SaveWindowPosition, 0);
  EXPECT_EQ(s.JPGChroma, 2);
  EXPECT_EQ(s.JPGSaveAs, 3);
  EXPECT_EQ(s.JPGQuality, 80);
  EXPECT_EQ(s.DoImageFlipHorizontal, 1);
  EXPECT_EQ(s.ImageWidth, 50);
  EXPECT_EQ(s.ImageWidthUnit, 1);
  EXPECT_EQ(s.ImageDitherAlgorithm, 4);
  EXPECT_EQ(s.DoFrame, 1);
  EXPECT_EQ(s.SolidBottom, 6);
  EXPECT_EQ(s.DoWatermark, 1);
  EXPECT_EQ(s.Text, "Hi");
  EXPECT_EQ(s.TextPosition, 4);
  EXPECT_EQ(s.OutFoldersNumber, 7);
  EXPECT_EQ(s.OutFoldersHistory, 0);
  EXPECT_EQ(s.FilenameMask, "%filename%_set.%ext%");
  // Everything else as it was: the file is the settings before with exactly those changes.
  expected.UpdateRange = 5;
  expected.SaveWindowPosition = 0;
  expected.JPGChroma = 2;
  expected.JPGSaveAs = 3;
  expected.JPGQuality = 80;
  expected.DoImageFlipHorizontal = 1;
  expected.ImageWidth = 50;
  expected.ImageWidthUnit = 1;
  expected.ImageDitherAlgorithm = 4;
  expected.DoFrame = 1;
  expected.SolidLeft = expected.SolidRight = expected.SolidTop = expected.SolidBottom = 6;
  expected.DoWatermark = 1;
  expected.Text = "Hi";
  expected.TextPosition = 4;
  expected.OutFoldersNumber = 7;
  expected.OutFoldersHistory = 0;
  expected.FilenameMask = "%filename%_set.%ext%";
  expected.UITheme = "";  // no theme packages here: the list offers "None"
  EXPECT_EQ(ReadFile(dir / "config.ini"), SettingsFileText(expected, {AllowedInputFormats(), AllowedOutputFormats()}));

  // The same settings on the command line give the same JPEG.
  ConvertAndClose();
  ASSERT_TRUE(Exists(dir / "in_set.jpg"));
  TempDir cli;
  ProgramResult r =
      RunRastello({"-q", "-i", dir / "in.png", "-o", cli.path(), "--jpg-quality=80", "--jpg-chroma=medium",
                   "--jpg-save-as=progressive", "--flip-horizontal", "--fr-solid-left=6", "--fr-solid-right=6",
                   "--fr-solid-top=6", "--fr-solid-bottom=6", "--wm-text=Hi", "--wm-text-position=middlecenter",
                   "--filename-mask=%filename%_set.%ext%"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dir / "in_set.jpg"), ReadFile(cli / "in_set.jpg"));
}

}  // namespace
}  // namespace rastello::test

namespace rastello::test {
namespace {

std::string Pixels(const wxBitmap& bitmap) {
  const wxImage image = bitmap.ConvertToImage();
  return std::string(reinterpret_cast<const char*>(image.GetData()), size_t(image.GetWidth()) * image.GetHeight() * 3);
}

TEST_F(PreferencesTest, ChoosingAnotherThemeRebuildsMenusToolbarsAndPictures) {
  context.gfxFolder = std::string(RASTELLO_GFX_DIR) + "/";  // the two packages the build makes
  Open();
  wxMenuBar* menu = window->GetMenuBar();
  const std::string convert = Pixels(window->convertButton()->GetBitmap());
  Run([](PreferencesWindow* p) {
    auto* themes = Part<wxChoice>(p, "Interface/UI Theme");
    ASSERT_EQ(themes->GetCount(), 2u);
    EXPECT_EQ(themes->GetString(0), "Tessaly");  // handdrawn, sorted by key
    EXPECT_EQ(themes->GetString(1), "Tango");
    EXPECT_EQ(themes->GetSelection(), 0);
    themes->SetSelection(1);
  });
  EXPECT_EQ(Stored().UITheme, "tango");
  EXPECT_NE(window->GetMenuBar(), menu);
  EXPECT_NE(Pixels(window->convertButton()->GetBitmap()), convert);
  ASSERT_TRUE(WaitUntil([&] { return window->Ready(); }));
}

}  // namespace
}  // namespace rastello::test
