#include "gui/accessibility.h"

#include <gtk/gtk.h>
#include <wx/control.h>

#include "gui/text.h"

namespace rastello::gui {

namespace {

void Name(GtkWidget* widget, const std::string& name) {
  if (AtkObject* accessible = widget ? gtk_widget_get_accessible(widget) : nullptr)
    atk_object_set_name(accessible, name.c_str());
}

}  // namespace

void TieLabel(wxWindow* label, wxWindow* control) {
  GtkWidget* gtkLabel = label ? label->GetHandle() : nullptr;
  GtkWidget* gtkControl = control ? control->GetHandle() : nullptr;
  if (!gtkLabel || !gtkControl || !GTK_IS_LABEL(gtkLabel)) return;
  gtk_label_set_mnemonic_widget(GTK_LABEL(gtkLabel), gtkControl);
  SetAccessibleName(control, Utf8(wxControl::RemoveMnemonics(label->GetLabel())));
}

void SetAccessibleName(wxWindow* control, const std::string& name) {
  GtkWidget* widget = control ? control->GetHandle() : nullptr;
  if (!widget) return;
  Name(widget, name);
  // The field of a drop-down one can type into is a widget of its own, and it has the focus.
  if (GTK_IS_COMBO_BOX(widget) && gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget)))
    Name(gtk_bin_get_child(GTK_BIN(widget)), name);
  // A control made of others (a date and a time field) is operated through its parts.
  for (wxWindow* part : control->GetChildren()) SetAccessibleName(part, name);
}

std::string AccessibleName(wxWindow* control) {
  GtkWidget* widget = control ? control->GetHandle() : nullptr;
  AtkObject* accessible = widget ? gtk_widget_get_accessible(widget) : nullptr;
  const char* name = accessible ? atk_object_get_name(accessible) : nullptr;
  return name ? name : "";
}

}  // namespace rastello::gui
