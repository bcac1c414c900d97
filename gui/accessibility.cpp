#include "gui/accessibility.h"

#include <gtk/gtk.h>
#include <wx/control.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "gui/text.h"

namespace rastello::gui {

namespace {

AtkObject* Accessible(wxWindow* window) {
  GtkWidget* widget = window ? window->GetHandle() : nullptr;
  return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

void Name(GtkWidget* widget, const std::string& name) {
  if (AtkObject* accessible = widget ? gtk_widget_get_accessible(widget) : nullptr)
    atk_object_set_name(accessible, name.c_str());
}

// wxWidgets gives each label the next control that takes the focus as its mnemonic widget
// whenever it puts the window's children in order; a label tied by us keeps its control.
void KeepTie(GObject* label, GParamSpec*, gpointer data) {
  auto* tied = static_cast<GWeakRef*>(data);
  GtkWidget* control = static_cast<GtkWidget*>(g_weak_ref_get(tied));
  if (!control) return;
  if (gtk_label_get_mnemonic_widget(GTK_LABEL(label)) != control)
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
  g_object_unref(control);
}

void KeepUntied(GObject* label, GParamSpec*, gpointer) {
  if (gtk_label_get_mnemonic_widget(GTK_LABEL(label))) gtk_label_set_mnemonic_widget(GTK_LABEL(label), nullptr);
}

void ForgetTie(gpointer data, GClosure*) {
  auto* tied = static_cast<GWeakRef*>(data);
  g_weak_ref_clear(tied);
  delete tied;
}

void NameButtonsInside(GtkWidget* widget, const std::string& name) {
  struct Walk {
    static void Part(GtkWidget* part, gpointer data) {
      if (GTK_IS_TOGGLE_BUTTON(part))
        Name(part, *static_cast<const std::string*>(data));
      else if (GTK_IS_CONTAINER(part))
        gtk_container_forall(GTK_CONTAINER(part), Part, data);
    }
  };
  gtk_container_forall(GTK_CONTAINER(widget), Walk::Part, const_cast<std::string*>(&name));
}

// A corner of the window that the keyboard passes by.
class Quiet : public wxPanel {
 public:
  explicit Quiet(wxWindow* parent) : wxPanel(parent, wxID_ANY, wxPoint(0, 0), wxSize(1, 1), wxBORDER_NONE) {}
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
};

// What a control is operated through: a text of several lines is a view inside a scrolling window.
GtkWidget* Operated(wxWindow* control) {
  GtkWidget* widget = control ? control->GetHandle() : nullptr;
  if (widget && GTK_IS_SCROLLED_WINDOW(widget))
    if (GtkWidget* inside = gtk_bin_get_child(GTK_BIN(widget))) return inside;
  return widget;
}

}  // namespace

void TieLabel(wxWindow* label, wxWindow* control) {
  GtkWidget* gtkLabel = label ? label->GetHandle() : nullptr;
  GtkWidget* gtkControl = Operated(control);
  if (!gtkLabel || !gtkControl || !GTK_IS_LABEL(gtkLabel)) return;
  gtk_label_set_mnemonic_widget(GTK_LABEL(gtkLabel), gtkControl);
  auto* tied = new GWeakRef;
  g_weak_ref_init(tied, gtkControl);
  g_signal_connect_data(gtkLabel, "notify::mnemonic-widget", G_CALLBACK(KeepTie), tied, ForgetTie, GConnectFlags(0));
  SetAccessibleName(control, Utf8(wxControl::RemoveMnemonics(label->GetLabel())));
  for (wxWindow* part : control->GetChildren()) LabelAlso(label, part);
}

void LabelAlso(wxWindow* label, wxWindow* control) {
  GtkWidget* operated = Operated(control);
  AtkObject* labelling = Accessible(label);
  AtkObject* labelled = operated ? gtk_widget_get_accessible(operated) : nullptr;
  if (!labelling || !labelled) return;
  atk_object_add_relationship(labelled, ATK_RELATION_LABELLED_BY, labelling);
  atk_object_add_relationship(labelling, ATK_RELATION_LABEL_FOR, labelled);
  SetAccessibleName(control, Utf8(wxControl::RemoveMnemonics(label->GetLabel())));
  // A control made of others (a date and a time field) is operated through its parts.
  for (wxWindow* part : control->GetChildren()) LabelAlso(label, part);
}

void LabelsNoControl(wxWindow* text) {
  GtkWidget* label = text ? text->GetHandle() : nullptr;
  if (!label || !GTK_IS_LABEL(label)) return;
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), nullptr);
  g_signal_connect(label, "notify::mnemonic-widget", G_CALLBACK(KeepUntied), nullptr);
}

void SetAccessibleName(wxWindow* control, const std::string& name) {
  GtkWidget* widget = control ? control->GetHandle() : nullptr;
  if (!widget) return;
  Name(widget, name);
  if (GtkWidget* operated = Operated(control); operated != widget) Name(operated, name);
  // The field of a drop-down one can type into is a widget of its own, and it has the focus;
  // a drop-down list takes the focus on its button.
  if (GTK_IS_COMBO_BOX(widget) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget)))
    Name(gtk_bin_get_child(GTK_BIN(widget)), name);
  else if (GTK_IS_COMBO_BOX(widget))
    NameButtonsInside(widget, name);
  // A control made of others (a date and a time field) is operated through its parts.
  for (wxWindow* part : control->GetChildren()) SetAccessibleName(part, name);
}

std::string AccessibleName(wxWindow* control) {
  AtkObject* accessible = Accessible(control);
  const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
  return name ? name : "";
}

void SetAccessibleDescription(wxWindow* control, const std::string& text) {
  if (AtkObject* accessible = Accessible(control)) atk_object_set_description(accessible, text.c_str());
}

std::string AccessibleDescription(wxWindow* control) {
  AtkObject* accessible = Accessible(control);
  const char* text = accessible ? atk_object_get_description(accessible) : nullptr;
  return text ? text : "";
}

void NameWindow(wxWindow* window, const std::string& name) {
  if (AtkObject* accessible = Accessible(window)) atk_object_set_name(accessible, name.c_str());
}

// GTK decides a window's role when its accessible is first made, which the accessibility bus
// does as the window is created, before wxWidgets gives it the dialog's window type.
void AnnounceAsDialog(wxWindow* dialog) {
  if (AtkObject* accessible = Accessible(dialog)) atk_object_set_role(accessible, ATK_ROLE_DIALOG);
}

void AnnounceAsAlert(wxWindow* dialog) {
  if (AtkObject* accessible = Accessible(dialog)) atk_object_set_role(accessible, ATK_ROLE_ALERT);
}

void AnnounceAsLink(wxWindow* link) {
  if (AtkObject* accessible = Accessible(link)) atk_object_set_role(accessible, ATK_ROLE_LINK);
}

void AnnounceAsStatusBar(wxWindow* bar, const std::string& text) {
  AtkObject* accessible = Accessible(bar);
  if (!accessible) return;
  atk_object_set_role(accessible, ATK_ROLE_STATUSBAR);
  atk_object_set_name(accessible, text.c_str());
}

Announcer::Announcer(wxWindow* window) : panel_(new Quiet(window)) {
  // Its text inside it, for screen readers that read a notification's labels rather than its
  // name; in the window's own colour, should a pixel of it show.
  label_ = new wxStaticText(panel_, wxID_ANY, " ", wxPoint(0, 0), wxSize(1, 1), wxST_NO_AUTORESIZE);
  label_->SetForegroundColour(window->GetBackgroundColour());
  LabelsNoControl(label_);
  if (AtkObject* accessible = Accessible(panel_)) atk_object_set_role(accessible, ATK_ROLE_NOTIFICATION);
  panel_->Hide();
}

void Announcer::Say(const std::string& text) {
  said_ = text;
  label_->SetLabel(Wx(text));
  SetAccessibleName(panel_, text);
  // Shown again, so that it is a new notification even with the text it had.
  panel_->Hide();
  panel_->Show();
}

}  // namespace rastello::gui
