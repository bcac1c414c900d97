/*
 * Adjusts the GTK widget under a wxWidgets control, reached through GetHandle, for behaviour
 * wxWidgets offers no setting for: drop-down items, tab stops, button styles, sliders, text
 * margins, scroll bars, wheel forwarding and placement. Most public functions return without
 * effect when the window is null or its widget is not the GTK type they expect. Data handed to a
 * signal handler (WheelTarget, Place) is heap-allocated and freed by the connection's destroy
 * notifier, so it lives exactly as long as the handler. The two CSS providers are each built on
 * first use and shared by every widget given them.
 */
#include "gui/gtk_widgets.h"

#include <gtk/gtk.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>

namespace rastello::gui {

namespace {

// A drop-down's item: its picture, the least room for its text, and the menu's margins.
constexpr int kItemPicture = 22;
// The floor for a text's width: with a 100-pixel box and one picture, 100 - 22 - 48 = 30 is raised
// to 40.
constexpr int kItemText = 40;
constexpr int kItemMargins = 48;

// Built once by the static's initializer and never released; the negative offset draws the ring
// inside the button rather than around it.
GtkCssProvider* FocusRingStyle() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    "button:focus { outline-color: @theme_selected_bg_color; outline-style: solid; "
                                    "outline-width: 2px; outline-offset: -5px; }",
                                    -1, nullptr);
    return css;
  }();
  return provider;
}

// The control is kept for its focus test, and the page's GTK widget receives the re-sent wheel
// events.
struct WheelTarget {
  wxWindow* control;
  GtkWidget* page;
};

// FALSE leaves the wheel to the control itself; otherwise the event is sent to the page, and TRUE
// keeps the control from also acting on it.
gboolean OnWheel(GtkWidget*, GdkEvent* event, gpointer data) {
  const auto* target = static_cast<WheelTarget*>(data);
  if (target->control->HasFocus()) return FALSE;  // the control's own
  gtk_widget_event(target->page, event);
  return TRUE;
}

// The destroy notifier of the scroll-event connection, run when the connection or the widget goes.
void ForgetWheelTarget(gpointer data, GClosure*) { delete static_cast<WheelTarget*>(data); }

struct Place {
  int x, y;
};

// The window exists only once mapped, so the move happens here; disconnecting makes this a
// first-map-only handler, and `place` must not be touched after that call. FALSE lets other
// map-event handlers run.
gboolean OnMapped(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* place = static_cast<Place*>(data);
  if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_move(window, place->x, place->y);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnMapped), data);  // frees `place`
  return FALSE;
}

void ForgetPlace(gpointer data, GClosure*) { delete static_cast<Place*>(data); }

// A cell data function: at scale 1 the pixbuf is drawn as is; at scale 2 it is wrapped in a
// surface of device scale 2, so a 32-pixel pixbuf fills 16 points. g_object_get hands back a
// reference of its own, hence the unref, and the renderer keeps its own hold on the surface.
void PictureAtScale(GtkCellLayout*, GtkCellRenderer* cell, GtkTreeModel*, GtkTreeIter*, gpointer data) {
  GtkWidget* widget = static_cast<GtkWidget*>(data);
  const int scale = gtk_widget_get_scale_factor(widget);
  if (scale <= 1) return;
  GdkPixbuf* pixbuf = nullptr;
  g_object_get(cell, "pixbuf", &pixbuf, nullptr);
  if (!pixbuf) return;
  cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, scale, gtk_widget_get_window(widget));
  g_object_set(cell, "surface", surface, nullptr);
  cairo_surface_destroy(surface);
  g_object_unref(pixbuf);
}

}  // namespace

// Fits once now, then again at every size event; Skip lets the sizers still see the new size.
void ShortenItemsInTheMiddle(wxWindow* dropDown) {
  GtkWidget* widget = dropDown ? dropDown->GetHandle() : nullptr;
  if (!widget || !GTK_IS_CELL_LAYOUT(widget)) return;
  // The texts get the box's width less its picture and margins, and a list as wide as the box.
  const auto fit = [widget](int boxWidth) {
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget));
    // 22 pixels are set aside for each picture renderer, whether or not its item has a picture.
    int pictures = 0;
    for (GList* cell = cells; cell; cell = cell->next)
      if (GTK_IS_CELL_RENDERER_PIXBUF(cell->data)) pictures += kItemPicture;
    for (GList* cell = cells; cell; cell = cell->next)
      if (GTK_IS_CELL_RENDERER_TEXT(cell->data)) {
        g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_MIDDLE, nullptr);
        // A 300-pixel box with one picture gives 300 - 22 - 48 = 230; a box not yet sized (width 0
        // or less) gets -1, the text's natural width.
        gtk_cell_renderer_set_fixed_size(GTK_CELL_RENDERER(cell->data),
                                         boxWidth > 0 ? std::max(kItemText, boxWidth - pictures - kItemMargins) : -1,
                                         -1);
      }
    // Only the list is freed: the renderers still belong to the layout.
    g_list_free(cells);
  };
  fit(dropDown->GetSize().x);
  dropDown->Bind(wxEVT_SIZE, [fit](wxSizeEvent& event) {
    fit(event.GetSize().x);
    event.Skip();
  });
}

// The widget is passed as data for its scale factor and GdkWindow, with no destroy notifier, since
// the widget owns the layout.
void ItemPicturesAtScreenScale(wxWindow* dropDown) {
  GtkWidget* widget = dropDown ? dropDown->GetHandle() : nullptr;
  if (!widget || !GTK_IS_CELL_LAYOUT(widget)) return;
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(widget));
  for (GList* cell = cells; cell; cell = cell->next)
    if (GTK_IS_CELL_RENDERER_PIXBUF(cell->data))
      gtk_cell_layout_set_cell_data_func(GTK_CELL_LAYOUT(widget), GTK_CELL_RENDERER(cell->data), PictureAtScale, widget,
                                         nullptr);
  g_list_free(cells);
}

// Only a drop-down with a text field; a read-only one is left as it is.
void OneTabStop(wxWindow* dropDown) {
  GtkWidget* widget = dropDown ? dropDown->GetHandle() : nullptr;
  if (!widget || !GTK_IS_COMBO_BOX(widget) || !gtk_combo_box_get_has_entry(GTK_COMBO_BOX(widget))) return;
  // The arrow is an inner part, below the drop-down's own inner box.
  struct Walk {
    // Every toggle button found loses focus; containers are searched, but the entry is not, so the
    // field keeps its tab stop.
    static void Part(GtkWidget* part, gpointer) {
      if (GTK_IS_TOGGLE_BUTTON(part))
        gtk_widget_set_can_focus(part, FALSE);
      else if (GTK_IS_CONTAINER(part) && !GTK_IS_ENTRY(part))
        gtk_container_forall(GTK_CONTAINER(part), Part, nullptr);
    }
  };
  gtk_container_forall(GTK_CONTAINER(widget), Walk::Part, nullptr);
}

namespace {

GtkCssProvider* NarrowButtonStyle() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "button { padding-left: 3px; padding-right: 3px; }", -1, nullptr);
    return css;
  }();
  return provider;
}

// A button gets the style and is not searched further; any other container is searched for
// buttons.
void NarrowTool(GtkWidget* widget, gpointer) {
  if (GTK_IS_BUTTON(widget))
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(NarrowButtonStyle()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_forall(GTK_CONTAINER(widget), NarrowTool, nullptr);
}

}  // namespace

void NarrowToolButtons(wxWindow* toolbar) {
  if (GtkWidget* widget = toolbar ? toolbar->GetHandle() : nullptr) NarrowTool(widget, nullptr);
}

// Application priority puts the ring above the theme's own focus style.
void EmphasizeFocus(wxWindow* button) {
  GtkWidget* widget = button ? button->GetHandle() : nullptr;
  if (!widget) return;
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(FocusRingStyle()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

namespace {

// Null for a null window or a widget that is not a GtkRange; the three slider functions all go
// through it.
GtkRange* RangeOf(wxWindow* slider) {
  GtkWidget* widget = slider ? slider->GetHandle() : nullptr;
  return widget && GTK_IS_RANGE(widget) ? GTK_RANGE(widget) : nullptr;
}

// wxWidgets reports a move only when its whole number changes: every hundredth is reported.
void OnHundredthsMoved(GtkRange*, gpointer data) {
  // The event carries the slider's id and object, so handlers bound on the slider, or on a window
  // above it, receive it as they would wxWidgets' own slider event.
  auto* slider = static_cast<wxWindow*>(data);
  wxCommandEvent event(wxEVT_SLIDER, slider->GetId());
  event.SetEventObject(slider);
  slider->GetEventHandler()->ProcessEvent(event);
}

}  // namespace

void HundredthsSlider(wxWindow* slider, double low, double high) {
  if (GtkRange* range = RangeOf(slider)) {
    gtk_range_set_range(range, low, high);
    // A step of one hundredth and a page of one tenth, with values rounded to two digits, so a
    // value never holds more than the hundredths read back.
    gtk_range_set_increments(range, 0.01, 0.1);
    gtk_range_set_round_digits(range, 2);
    g_signal_connect(range, "value-changed", G_CALLBACK(OnHundredthsMoved), slider);
  }
}

int HundredthsOf(wxWindow* slider) {
  GtkRange* range = RangeOf(slider);
  // 0.57 reads as 57; lround corrects values such as 0.57 * 100 that fall just short of a whole
  // number. Without a range it gives 0.
  return range ? int(std::lround(gtk_range_get_value(range) * 100)) : 0;
}

void SetHundredths(wxWindow* slider, int hundredths) {
  GtkRange* range = RangeOf(slider);
  // Skipped when the rounded current value already matches, so a no-op set emits no value-changed
  // and no wxEVT_SLIDER.
  if (range && HundredthsOf(slider) != hundredths) gtk_range_set_value(range, hundredths / 100.0);
}

void TextMargins(wxWindow* text, int pixels) {
  GtkWidget* widget = text ? text->GetHandle() : nullptr;
  // A multi-line text's handle is a scrolled window around the text view, which holds the margins.
  if (widget && GTK_IS_SCROLLED_WINDOW(widget)) widget = gtk_bin_get_child(GTK_BIN(widget));
  if (!widget || !GTK_IS_TEXT_VIEW(widget)) return;
  GtkTextView* view = GTK_TEXT_VIEW(widget);
  gtk_text_view_set_left_margin(view, pixels);
  gtk_text_view_set_right_margin(view, pixels);
  // Half the margin above and below: 8 gives 8 beside the text and 4 above and below it; 5 gives 2
  // above and below.
  gtk_text_view_set_top_margin(view, pixels / 2);
  gtk_text_view_set_bottom_margin(view, pixels / 2);
}

void ShowScrollBarBeside(wxWindow* scrolled) {
  GtkWidget* widget = scrolled ? scrolled->GetHandle() : nullptr;
  // Without overlay scrolling, GTK reserves the bar's own width beside the contents.
  if (widget && GTK_IS_SCROLLED_WINDOW(widget))
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(widget), FALSE);
}

void WheelScrollsPage(wxWindow* control, wxWindow* page) {
  GtkWidget* widget = control ? control->GetHandle() : nullptr;
  GtkWidget* pageWidget = page ? page->GetHandle() : nullptr;
  if (!widget || !pageWidget) return;
  // Without these masks, the control would not receive the scroll events the handler needs.
  gtk_widget_add_events(widget, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
  g_signal_connect_data(widget, "scroll-event", G_CALLBACK(OnWheel), new WheelTarget{control, pageWidget},
                        ForgetWheelTarget, GConnectFlags(0));
}

// `window` must not be null: its handle is used unchecked.
void MoveWhenMapped(wxWindow* window, int x, int y) {
  // The place goes with the handler: when the window maps, or when it is destroyed first.
  g_signal_connect_data(window->GetHandle(), "map-event", G_CALLBACK(OnMapped), new Place{x, y}, ForgetPlace,
                        GConnectFlags(0));
}

}  // namespace rastello::gui
