/*
 * Builds and shows the modal About dialog: a banner picture on top, a bordered panel holding the
 * program title, the maker's notice and two labelled links, then a single OK button. Widgets are
 * made first, then tied to their labels and given their screen-reader names and roles, and only
 * then placed in sizers. The dialog is sized to its content with a minimum width, centred on its
 * parent, and opens with OK focused.
 */
#include "gui/about_window.h"

#include <maker.h>
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "base/identity.h"
#include "gui/accessibility.h"
#include "gui/context.h"
#include "gui/ids.h"
#include "gui/links.h"
#include "gui/mnemonics.h"
#include "gui/text.h"

namespace rastello::gui {

namespace {

// Minimum width of the dialog in pixels; the height is left to the content.
constexpr int kWidth = 360;

wxHyperlinkCtrl* Link(wxWindow* parent, int id, const std::string& text, const std::string& target) {
  auto* link = new wxHyperlinkCtrl(parent, WxId(id), Wx(text), Wx(target));
  // The visited colour is set to the same value as the normal one, so a link looks the same after
  // it has been clicked.
  link->SetNormalColour(wxColour(0, 0, 255));
  link->SetVisitedColour(wxColour(0, 0, 255));
  // Opened through the desktop's "open", like every other link of the program.
  link->Bind(wxEVT_HYPERLINK, [target](wxHyperlinkEvent&) { OpenUrl(target); });
  return link;
}

}  // namespace

AboutWindow::AboutWindow(wxWindow* parent, WindowContext& context)
    : wxDialog(parent, WxId(kAboutWindow), Text("About", "Title")) {
  AnnounceAsDialog(this);
  auto* banner = new wxStaticBitmap(this, WxId(kAboutBanner), context.images.Bundle(kBannerImage));

  auto* frame = new wxPanel(this, WxId(kAboutFrame), wxDefaultPosition, wxDefaultSize, wxBORDER_THEME);
  auto* title = new wxStaticText(frame, WxId(kAboutTitle), Wx(ProgramTitle()), wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL);
  title->SetFont(title->GetFont().Bold());
  auto* notice = new wxStaticText(frame, WxId(kAboutNotice), Wx(maker::kNotice), wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL);
  auto* webLabel = new wxStaticText(frame, WxId(kAboutWebLabel), Text("About", "Website"));
  auto* emailLabel = new wxStaticText(frame, WxId(kAboutEmailLabel), Text("About", "Email"));
  // The web link shows the site and opens the same text; the email link shows the bare address,
  // but its target carries the "mailto:" scheme.
  auto* web = Link(frame, kAboutWebLink, maker::kSite, maker::kSite);
  auto* email = Link(frame, kAboutEmailLink, maker::kSupportEmail, std::string("mailto:") + maker::kSupportEmail);
  // Each link is named by the address it shows, which its label sits beside.
  TieLabel(webLabel, web);
  TieLabel(emailLabel, email);
  // Must come after the TieLabel calls, which name each control after its label; in the other
  // order the links would be read as "Website" and "Email".
  for (wxHyperlinkCtrl* link : {web, email}) {
    SetAccessibleName(link, Utf8(link->GetLabel()));
    AnnounceAsLink(link);
  }

  // Two columns with gaps of 6 and 8, so the four Adds below fill two rows of label and link;
  // their order decides which label sits beside which link.
  auto* links = new wxFlexGridSizer(2, 6, 8);
  links->Add(webLabel, 0, wxALIGN_CENTER_VERTICAL);
  links->Add(web, 0, wxALIGN_CENTER_VERTICAL);
  links->Add(emailLabel, 0, wxALIGN_CENTER_VERTICAL);
  links->Add(email, 0, wxALIGN_CENTER_VERTICAL);
  auto* inside = new wxBoxSizer(wxVERTICAL);
  inside->Add(title, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 12);
  inside->Add(notice, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 4);
  inside->Add(links, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 14);
  frame->SetSizer(inside);

  std::string taken;
  auto* ok = new wxButton(this, WxId(kAboutOk), Wx(WithMnemonic(LookupString("Dialog", "OK"), taken)));
  ok->SetDefault();
  // Enter and Escape both act as OK.
  SetAffirmativeId(WxId(kAboutOk));
  SetEscapeId(WxId(kAboutOk));

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(banner, 0);
  sizer->Add(frame, 0, wxEXPAND);
  sizer->Add(ok, 0, wxALIGN_CENTER | wxALL, 10);
  SetSizer(sizer);
  // Set before Fit, so Fit takes the minimum width into account; -1 leaves the height to the
  // sizer.
  sizer->SetMinSize(wxSize(kWidth, -1));
  Fit();
  CentreOnParent();
  // Focus is set last, after layout and centring, so the keyboard starts on OK rather than on the
  // first link.
  ok->SetFocus();
}

// The dialog lives on the stack: ShowModal blocks until it closes, its result is not used, and the
// window goes away when this function returns.
void OpenAboutWindow(wxWindow* parent, WindowContext& context) {
  AboutWindow window(parent, context);
  window.ShowModal();
}

}  // namespace rastello::gui
