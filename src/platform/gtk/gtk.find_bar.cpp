#include "gtk.find_bar.h"

#include <string>

#include "platform/find_text.h"
#include "platform/translation.h"

namespace ostrel::platform::gtk {

class FindBar {
 public:
  FindBar(WebKitWebView* view, int top_margin);
  ~FindBar();
  FindBar(const FindBar&) = delete;
  FindBar& operator=(const FindBar&) = delete;

  GtkWidget* box() const { return box_; }
  void open();
  void step(bool forward);
  void close();

 private:
  static constexpr auto options =
      static_cast<guint32>(WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND);

  void search();
  void show_count(bool searched, unsigned matches);
  static void on_changed(GtkSearchEntry*, gpointer self) { static_cast<FindBar*>(self)->search(); }
  static void on_counted(WebKitFindController*, guint matches, gpointer self) {
    static_cast<FindBar*>(self)->show_count(true, matches);
  }
  static void on_failed(WebKitFindController*, gpointer self) { static_cast<FindBar*>(self)->show_count(true, 0); }
  static gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer self);

  WebKitWebView* view_;
  WebKitFindController* finder_;
  GtkWidget* box_;
  GtkWidget* entry_;
  GtkWidget* count_;
};

namespace {

constexpr const char* find_bar_css =
    ".ostrel-find-bar { background-color: @theme_bg_color; border: 1px solid @borders; border-radius: 6px;"
    " padding: 4px; }"
    ".ostrel-find-bar label { margin: 0 6px; min-width: 6em; }";

GtkWidget* icon_button(const char* icon, const std::string& tip) {
  GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(button, tip.c_str());
  gtk_widget_set_focus_on_click(button, FALSE);
  return button;
}

}  // namespace

FindBar::FindBar(WebKitWebView* view, int top_margin)
    : view_(view), finder_(WEBKIT_FIND_CONTROLLER(g_object_ref(webkit_web_view_get_find_controller(view)))) {
  box_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
  gtk_widget_set_name(box_, "ostrel-find-bar");
  GtkStyleContext* style = gtk_widget_get_style_context(box_);
  gtk_style_context_add_class(style, "ostrel-find-bar");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, find_bar_css, -1, nullptr);
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_set_halign(box_, GTK_ALIGN_END);
  gtk_widget_set_valign(box_, GTK_ALIGN_START);
  gtk_widget_set_margin_top(box_, top_margin + 6);
  gtk_widget_set_margin_end(box_, 16);

  entry_ = gtk_search_entry_new();
  gtk_widget_set_name(entry_, "ostrel-find-entry");
  gtk_entry_set_width_chars(GTK_ENTRY(entry_), 22);
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), translate("Find in page").c_str());
  count_ = gtk_label_new("");
  gtk_widget_set_name(count_, "ostrel-find-count");
  gtk_style_context_add_provider(gtk_widget_get_style_context(count_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  GtkWidget* previous = icon_button("go-up-symbolic", translate("Previous match (Shift+F3)"));
  GtkWidget* next = icon_button("go-down-symbolic", translate("Next match (F3)"));
  GtkWidget* close = icon_button("window-close-symbolic", translate("Close (Escape)"));
  for (GtkWidget* part : {entry_, count_, previous, next, close})
    gtk_box_pack_start(GTK_BOX(box_), part, FALSE, FALSE, 0);
  gtk_widget_show_all(box_);
  gtk_widget_set_no_show_all(box_, TRUE);
  gtk_widget_hide(box_);

  g_signal_connect(entry_, "search-changed", G_CALLBACK(on_changed), this);
  g_signal_connect(entry_, "key-press-event", G_CALLBACK(on_entry_key), this);
  // GtkSearchEntry's own bindings: Ctrl+G, Ctrl+Shift+G, Escape.
  g_signal_connect_swapped(entry_, "next-match", G_CALLBACK(+[](FindBar* self) { self->step(true); }), this);
  g_signal_connect_swapped(entry_, "previous-match", G_CALLBACK(+[](FindBar* self) { self->step(false); }), this);
  g_signal_connect_swapped(entry_, "stop-search", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
  g_signal_connect_swapped(previous, "clicked", G_CALLBACK(+[](FindBar* self) { self->step(false); }), this);
  g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](FindBar* self) { self->step(true); }), this);
  g_signal_connect_swapped(close, "clicked", G_CALLBACK(+[](FindBar* self) { self->close(); }), this);
  g_signal_connect(finder_, "counted-matches", G_CALLBACK(on_counted), this);
  g_signal_connect(finder_, "failed-to-find-text", G_CALLBACK(on_failed), this);
}

FindBar::~FindBar() {
  g_signal_handlers_disconnect_by_data(finder_, this);
  g_object_unref(finder_);
}

void FindBar::open() {
  gtk_widget_show(box_);
  gtk_widget_grab_focus(entry_);  // selects the text, so typing replaces it
  search();
}

void FindBar::step(bool forward) {
  const gchar* text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!gtk_widget_get_visible(box_) || !text || !*text) return open();
  if (forward)
    webkit_find_controller_search_next(finder_);
  else
    webkit_find_controller_search_previous(finder_);
}

void FindBar::close() {
  if (!gtk_widget_get_visible(box_)) return;
  gtk_widget_hide(box_);
  webkit_find_controller_search_finish(finder_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void FindBar::search() {
  std::string text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (text.empty()) {
    webkit_find_controller_search_finish(finder_);
    return show_count(false, 0);
  }
  webkit_find_controller_search(finder_, text.c_str(), options, G_MAXUINT);
  webkit_find_controller_count_matches(finder_, text.c_str(), options, G_MAXUINT);
}

void FindBar::show_count(bool searched, unsigned matches) {
  gtk_label_set_text(GTK_LABEL(count_), find_count_text(searched, matches).c_str());
  GtkStyleContext* style = gtk_widget_get_style_context(entry_);
  if (searched && matches == 0)
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  else
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
}

gboolean FindBar::on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<FindBar*>(data);
  auto mods = event->state & gtk_accelerator_get_default_mod_mask();
  bool shift = mods == GDK_SHIFT_MASK;
  if (mods != 0 && !shift) return FALSE;
  switch (event->keyval) {
    case GDK_KEY_Escape: self->close(); return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_F3: self->step(!shift); return TRUE;
    default: return FALSE;
  }
}

GtkWidget* wrap_with_find_bar(WebKitWebView* view, int top_margin, FindBar** bar) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
  auto* made = new FindBar(view, top_margin);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), made->box());
  g_object_set_data_full(G_OBJECT(overlay), "ostrel-find-bar", made,
                         [](gpointer p) { delete static_cast<FindBar*>(p); });
  gtk_widget_show(overlay);
  *bar = made;
  return overlay;
}

void run_find_step(FindBar& bar, FindStep step) {
  switch (step) {
    case FindStep::open: bar.open(); break;
    case FindStep::next: bar.step(true); break;
    case FindStep::previous: bar.step(false); break;
    case FindStep::close: bar.close(); break;
  }
}

}  // namespace ostrel::platform::gtk
