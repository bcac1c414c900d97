#include "gui/accessibility.h"

#include <gtk/gtk.h>
#include <wx/window.h>

namespace rastello::gui {

void TieLabel(wxWindow* label, wxWindow* control) {
  GtkWidget* gtkLabel = label ? label->GetHandle() : nullptr;
  GtkWidget* gtkControl = control ? control->GetHandle() : nullptr;
  if (!gtkLabel || !gtkControl || !GTK_IS_LABEL(gtkLabel)) return;
  gtk_label_set_mnemonic_widget(GTK_LABEL(gtkLabel), gtkControl);
}

void SetAccessibleName(wxWindow* control, const std::string& name) {
  GtkWidget* widget = control ? control->GetHandle() : nullptr;
  if (!widget) return;
  if (AtkObject* accessible = gtk_widget_get_accessible(widget)) atk_object_set_name(accessible, name.c_str());
}

}  // namespace rastello::gui
