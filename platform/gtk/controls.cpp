// Controls at pixel positions in a window's client area, on GTK 3.
#include <algorithm>
#include <map>
#include <string>

#include "platform/gtk/gtk_internal.h"
#include "platform/window.h"

namespace platform {

namespace {
// The kind decides which GTK casts are valid for a record's inner widget, so check it before
// casting.
enum class Kind { Button, CheckBox, Label, Link, Picture, List, Field, TextBox };

// widget and inner are the same except for a link, a picture and a text box, where widget is the
// event box or scroller around inner. The record holds no reference to either, so the pointers
// must not be used once the window is gone.
struct ControlRecord {
  Kind kind;
  WindowHandle window = 0;
  GtkWidget* widget = nullptr;  // what is placed in the window
  GtkWidget* inner = nullptr;   // what holds the text or state
  gulong changeHandler = 0;     // blocked while the program itself changes the state
  GdkRectangle place{};         // where it sits in the client area
  bool needsName = false;       // a list, field or check box without text of its own
  std::string text;             // a label's text
};

std::map<ControlHandle, ControlRecord> controls;

// The functions that are given a control handle look it up here. Closing a window does not remove
// its records; the first lookup afterwards does, before a dead widget pointer can be used. The
// result is null for an unknown handle too.
ControlRecord* Record(ControlHandle control) {
  auto it = controls.find(control);
  if (it == controls.end()) return nullptr;
  if (!WindowExists(it->second.window)) {  // its window was closed with it
    controls.erase(it);
    return nullptr;
  }
  return &it->second;
}

// Signals carry the handle, not the address of a record, which may have been erased by the time a
// signal arrives.
ControlHandle HandleOf(gpointer data) { return ControlHandle(GPOINTER_TO_INT(data)); }

// Only queues the event; the program sees it when its wait takes it, not inside the GTK signal.
// Nothing is queued for a control that is gone.
void RaiseControlEvent(ControlHandle control) {
  ControlRecord* record = Record(control);
  if (record && !WindowingStopped()) QueueEvent(EventKind::Control, record->window, control);
}

// Fits "clicked", "toggled" and "changed" alike, as each passes just the widget and the data.
void OnUsed(GtkWidget*, gpointer data) { RaiseControlEvent(HandleOf(data)); }

// Serves the button release of links and pictures, and only for the primary button. FALSE lets GTK
// go on handling the event.
gboolean OnClicked(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->button == 1) RaiseControlEvent(HandleOf(data));
  return FALSE;
}

void AddClass(GtkWidget* widget, const char* name) {
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

// Places the widget and makes its record; 0 when the window has no canvas. The handle exists only
// after this, so callers connect the signals that carry it afterwards.
ControlHandle Add(WindowHandle window, Kind kind, GtkWidget* widget, GtkWidget* inner, int x, int y, int w,
                  int h) {
  if (!WindowCanvas(window)) {
    // A new widget has a floating reference that a container would take over. With no container,
    // sinking makes it ours and the unref then destroys the widget.
    g_object_ref_sink(widget);
    g_object_unref(widget);
    return 0;
  }
  AddClass(widget, "quorin-control");
  PlaceControl(window, widget, x, y, w, h);
  ControlHandle handle = NewPlatformHandle();
  // changeHandler and needsName start empty; the create functions that use them fill them in once
  // they have the handle.
  controls[handle] = {kind, window, widget, inner ? inner : widget, 0, {x, y, w, h}, false, ""};
  return handle;
}

// Screen readers name a control by its label: the label that ends left of it on its
// row (the window's layout puts each label there), whichever was made first.
bool LabelsControl(const ControlRecord& label, const ControlRecord& control) {
  const GdkRectangle& a = label.place;
  const GdkRectangle& b = control.place;
  // The rows must share at least half of the smaller height. A label at y 12, 16 high, and a list
  // at y 10, 24 high, share min(28, 34) - max(12, 10) = 16, and 32 >= 16 holds; rows apart give a
  // negative overlap and fail. The label may reach 2 pixels into the control: one ending at 102
  // still counts for a control at x 100.
  int overlap = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return label.window == control.window && overlap * 2 >= std::min(a.height, b.height) && a.x + a.width <= b.x + 2;
}

// The relation is added on both sides, because adding it to one object does not add its
// counterpart to the other.
void Name(ControlRecord& control, const ControlRecord& label) {
  AtkObject* named = gtk_widget_get_accessible(control.inner);
  AtkObject* naming = gtk_widget_get_accessible(label.inner);
  atk_object_set_name(named, label.text.c_str());
  atk_object_add_relationship(named, ATK_RELATION_LABELLED_BY, naming);
  atk_object_add_relationship(naming, ATK_RELATION_LABEL_FOR, named);
}

// Called for every new control: pairs it with its label, or a new label with its control.
void NameByLabel(ControlHandle handle) {
  ControlRecord& added = controls[handle];
  // A check box with text of its own has nothing to pair.
  if (!added.needsName && added.kind != Kind::Label) return;
  ControlRecord* nearest = nullptr;  // for a control: the label closest to its left
  for (auto& [other, record] : controls) {
    // Records of closed windows may still be in the map with dead widgets. They are only skipped,
    // as erasing one here would invalidate the loop's iterator.
    if (other == handle || !WindowExists(record.window)) continue;
    // A new label names each waiting control it fits at once, whereas a new control first looks
    // through all labels for the nearest.
    if (added.kind == Kind::Label && record.needsName && LabelsControl(added, record)) {
      Name(record, added);
      record.needsName = false;
    } else if (added.needsName && record.kind == Kind::Label && LabelsControl(record, added) &&
               (!nearest || record.place.x > nearest->place.x)) {
      // Of labels at x 10 and x 120 that both end left of a field at x 200, the one at 120 is
      // taken.
      nearest = &record;
    }
  }
  // When no label fits yet, needsName stays true and a label made later can still name the
  // control.
  if (nearest) {
    Name(added, *nearest);
    added.needsName = false;
  }
}

// A list item drawn as a line of underscores (a separator) says nothing to a screen
// reader: its menu entry is a separator without a name.
bool DrawnLine(const std::string& text) {
  // "___" is a line; "__" and "_a_" are ordinary items.
  return text.size() >= 3 && text.find_first_not_of('_') == std::string::npos;
}

// Changes the last entry of the popup, so it must run right after the append and before the next
// one. Nothing happens when the popup has no accessible entries.
void SilenceLastEntry(GtkWidget* list) {
  AtkObject* menu = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(list));
  int count = menu ? atk_object_get_n_accessible_children(menu) : 0;
  if (count == 0) return;
  // The child comes with a reference of ours, given back at the end.
  AtkObject* entry = atk_object_ref_accessible_child(menu, count - 1);
  if (!entry) return;
  atk_object_set_name(entry, "");
  atk_object_set_role(entry, ATK_ROLE_SEPARATOR);
  g_object_unref(entry);
}

// A box that turns clicks on what it holds into control events.
GtkWidget* ClickableBox(GtkWidget* content) {
  // Labels and images have no GDK window of their own and receive no button events; the event box
  // supplies one.
  GtkWidget* box = gtk_event_box_new();
  gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_ENTER_NOTIFY_MASK |
                                 GDK_LEAVE_NOTIFY_MASK);
  AddClass(box, "quorin-clickable");
  gtk_container_add(GTK_CONTAINER(box), content);
  gtk_widget_show(content);
  return box;
}

// Runs on "realize" because the widget has no GDK window to set a cursor on before that.
void OnRealizeHand(GtkWidget* widget, gpointer) {
  // Null when the cursor theme has no such cursor; the link then shows the cursor of the window
  // around it.
  GdkCursor* hand = gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer");
  gdk_window_set_cursor(gtk_widget_get_window(widget), hand);
  if (hand) g_object_unref(hand);
}

// The data is the label, since the link's style is attached to it and not to the box. A leave with
// GDK_NOTIFY_INFERIOR means that the pointer went into a child and is still on the link, so the
// hover class stays.
gboolean OnLinkHover(GtkWidget*, GdkEventCrossing* event, gpointer label) {
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(label));
  if (event->type == GDK_ENTER_NOTIFY)
    gtk_style_context_add_class(style, "quorin-hover");
  else if (event->detail != GDK_NOTIFY_INFERIOR)
    gtk_style_context_remove_class(style, "quorin-hover");
  return FALSE;
}

// Alignment 0 is left or top and 1 is right; without these calls GTK centres the text in the space
// it gets.
GtkWidget* NewLabel(const std::string& text, bool alignRight) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), alignRight ? 1.0f : 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  return label;
}

GdkPixbuf* PixbufOf(const Image& image) {
  // The pixels are packed RGB with no padding between rows: 10 by 4 needs 120 bytes, 30 a row. An
  // image without a size or with too few bytes gives null, and CreatePicture then shows an empty
  // picture.
  if (image.width <= 0 || image.height <= 0 || image.rgb.size() < size_t(image.width) * size_t(image.height) * 3)
    return nullptr;
  // g_bytes_new copies the pixels, so the image need not outlive this call. The pixbuf holds its
  // own reference to the bytes.
  GBytes* bytes = g_bytes_new(image.rgb.data(), size_t(image.width) * size_t(image.height) * 3);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height,
                                                image.width * 3);
  g_bytes_unref(bytes);
  return pixbuf;
}

// An index outside the items clears the selection. A change emits "changed", so callers block the
// record's handler first.
void SetListSelection(ControlRecord& record, int index) {
  GtkComboBox* list = GTK_COMBO_BOX(record.inner);
  GtkTreeModel* model = gtk_combo_box_get_model(list);
  int count = model ? gtk_tree_model_iter_n_children(model, nullptr) : 0;
  gtk_combo_box_set_active(list, index >= 0 && index < count ? index : -1);
}

// Reads column 0, where a GtkComboBoxText keeps its texts. The first of equal items counts; -1
// when there is none, which SetListSelection takes as no selection.
int ListIndexOf(ControlRecord& record, const std::string& text) {
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(record.inner));
  GtkTreeIter iter;
  int index = 0;
  for (bool more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* item = nullptr;
    // The model hands out a copy of the text, so it is freed on each round, before the return as
    // well.
    gtk_tree_model_get(model, &iter, 0, &item, -1);
    bool same = item && text == item;
    g_free(item);
    if (same) return index;
    ++index;
  }
  return -1;
}

// The list keeps the width it was given, whatever its items: a longer item is cut
// with an ellipsis, in the closed list and in its drop-down alike.
void KeepListWidth(GtkWidget* list) {
  GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(list));
  // Ellipsizing with a limit of one character keeps the length of the text out of the cell's width
  // request.
  for (GList* cell = cells; cell; cell = cell->next)
    if (GTK_IS_CELL_RENDERER_TEXT(cell->data))
      g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, "max-width-chars", 1, "xpad", 1,
                   nullptr);
  // Only the list nodes are ours; the cells belong to the combo box.
  g_list_free(cells);
}

// For GTK calls that return a newly allocated text, or null, which becomes an empty one.
std::string TakeText(gchar* text) {
  std::string result = text ? text : "";
  g_free(text);
  return result;
}
}  // namespace

ControlHandle CreateButton(WindowHandle window, int x, int y, int w, int h, const std::string& text, unsigned flags) {
  if (!WindowCanvas(window)) return 0;  // no such window (or no display for one)
  GtkWidget* button = gtk_button_new_with_label(text.c_str());
  ControlHandle handle = Add(window, Kind::Button, button, nullptr, x, y, w, h);
  if (!handle) return 0;
  g_signal_connect(button, "clicked", G_CALLBACK(OnUsed), GINT_TO_POINTER(handle));
  if (flags & ControlDefaultButton) SetDefaultButton(handle);
  return handle;
}

ControlHandle CreateCheckBox(WindowHandle window, int x, int y, int w, int h, const std::string& text,
                             unsigned flags) {
  if (!WindowCanvas(window)) return 0;  // no such window (or no display for one)
  GtkWidget* box = gtk_check_button_new_with_label(text.c_str());
  if (flags & ControlAlignRight) {
    // The label has to fill the box's width first, or there would be no spare room in which to
    // move its text right.
    GtkWidget* label = gtk_bin_get_child(GTK_BIN(box));
    gtk_label_set_xalign(GTK_LABEL(label), 1.0f);
    gtk_widget_set_hexpand(label, TRUE);
  }
  if (flags & ControlWhiteBackground) AddClass(box, "quorin-white");
  ControlHandle handle = Add(window, Kind::CheckBox, box, nullptr, x, y, w, h);
  if (!handle) return 0;
  controls[handle].changeHandler = g_signal_connect(box, "toggled", G_CALLBACK(OnUsed), GINT_TO_POINTER(handle));
  controls[handle].needsName = text.empty();
  NameByLabel(handle);
  return handle;
}

ControlHandle CreateLabel(WindowHandle window, int x, int y, int w, int h, const std::string& text, unsigned flags) {
  if (!WindowCanvas(window)) return 0;  // no such window (or no display for one)
  GtkWidget* label = NewLabel(text, flags & ControlAlignRight);
  if (flags & ControlWhiteBackground) AddClass(label, "quorin-white");
  ControlHandle handle = Add(window, Kind::Label, label, nullptr, x, y, w, h);
  if (!handle) return 0;
  // Stored before NameByLabel, which takes the accessible name from here.
  controls[handle].text = text;
  NameByLabel(handle);
  return handle;
}

ControlHandle CreateLink(WindowHandle window, int x, int y, int w, int h, const std::string& text, uint32_t rgb) {
  if (!WindowCanvas(window)) return 0;  // no such window (or no display for one)
  GtkWidget* label = NewLabel(text, false);
  char css[160];
  // 0x1A73E8 becomes rgb(26,115,232). The hover rule names a class and so outranks the plain one
  // while OnLinkHover has it set.
  std::snprintf(css, sizeof css, "* { color: rgb(%u,%u,%u); } *.quorin-hover { color: #000000; }", (rgb >> 16) & 255u,
                (rgb >> 8) & 255u, rgb & 255u);
  StyleWidget(label, css);
  GtkWidget* box = ClickableBox(label);
  g_signal_connect(box, "realize", G_CALLBACK(OnRealizeHand), nullptr);
  g_signal_connect(box, "enter-notify-event", G_CALLBACK(OnLinkHover), label);
  g_signal_connect(box, "leave-notify-event", G_CALLBACK(OnLinkHover), label);
  ControlHandle handle = Add(window, Kind::Link, box, label, x, y, w, h);
  // On 0 Add has already destroyed the box, so nothing may be connected to it.
  if (handle) g_signal_connect(box, "button-release-event", G_CALLBACK(OnClicked), GINT_TO_POINTER(handle));
  return handle;
}

ControlHandle CreatePicture(WindowHandle window, int x, int y, int w, int h, const Image& image) {
  if (!WindowCanvas(window)) return 0;  // no such window (or no display for one)
  GdkPixbuf* pixbuf = PixbufOf(image);
  GtkWidget* picture = pixbuf ? gtk_image_new_from_pixbuf(pixbuf) : gtk_image_new();
  if (pixbuf) g_object_unref(pixbuf);
  // A picture smaller than its place sits at the top left instead of in the middle.
  gtk_widget_set_halign(picture, GTK_ALIGN_START);
  gtk_widget_set_valign(picture, GTK_ALIGN_START);
  GtkWidget* box = ClickableBox(picture);
  ControlHandle handle = Add(window, Kind::Picture, box, picture, x, y, w, h);
  if (handle) g_signal_connect(box, "button-release-event", G_CALLBACK(OnClicked), GINT_TO_POINTER(handle));
  return handle;
}

ControlHandle CreateDropDownList(WindowHandle window, int x, int y, int w, int h) {
  if (!WindowCanvas(window)) return 0;  // no such window (or no display for one)
  GtkWidget* list = gtk_combo_box_text_new();
  KeepListWidth(list);
  ControlHandle handle = Add(window, Kind::List, list, nullptr, x, y, w, h);
  if (!handle) return 0;
  controls[handle].changeHandler = g_signal_connect(list, "changed", G_CALLBACK(OnUsed), GINT_TO_POINTER(handle));
  // Named by its label, never by the entry it shows; unnamed until one is made.
  atk_object_set_name(gtk_widget_get_accessible(list), "");
  controls[handle].needsName = true;
  NameByLabel(handle);
  return handle;
}

ControlHandle CreateTextField(WindowHandle window, int x, int y, int w, int h) {
  if (!WindowCanvas(window)) return 0;  // no such window (or no display for one)
  GtkWidget* field = gtk_entry_new();
  // An entry asks for a width of many characters by default; with 1, the given width can be
  // smaller than that.
  gtk_entry_set_width_chars(GTK_ENTRY(field), 1);
  ControlHandle handle = Add(window, Kind::Field, field, nullptr, x, y, w, h);
  if (!handle) return 0;
  controls[handle].changeHandler = g_signal_connect(field, "changed", G_CALLBACK(OnUsed), GINT_TO_POINTER(handle));
  controls[handle].needsName = true;
  NameByLabel(handle);
  return handle;
}

ControlHandle CreateTextBox(WindowHandle window, int x, int y, int w, int h) {
  if (!WindowCanvas(window)) return 0;  // no such window (or no display for one)
  GtkWidget* text = gtk_text_view_new();
  // Keeps only the user from editing; SetControlText still writes to the buffer.
  gtk_text_view_set_editable(GTK_TEXT_VIEW(text), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(text), GTK_WRAP_WORD_CHAR);
  // Add gives this class to the scroller alone.
  AddClass(text, "quorin-control");
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  // Lines wrap, even inside a word too long for one, so only vertical scrolling is needed.
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scroller), text);
  gtk_widget_show(text);
  return Add(window, Kind::TextBox, scroller, text, x, y, w, h);
}

void AddListItem(ControlHandle list, const std::string& text) {
  ControlRecord* record = Record(list);
  if (!record || record->kind != Kind::List) return;
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(record->inner), text.c_str());
  if (DrawnLine(text)) SilenceLastEntry(record->inner);
}

int GetControlState(ControlHandle control) {
  ControlRecord* record = Record(control);
  if (!record) return 0;
  if (record->kind == Kind::CheckBox) return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(record->inner)) ? 1 : 0;
  // -1 while no item is selected.
  if (record->kind == Kind::List) return gtk_combo_box_get_active(GTK_COMBO_BOX(record->inner));
  return 0;
}

// Changes made by the program raise no control event, as with the native controls.
void SetControlState(ControlHandle control, int state) {
  ControlRecord* record = Record(control);
  // Only these two kinds have a state to set, and both have a changeHandler to block.
  if (!record || (record->kind != Kind::CheckBox && record->kind != Kind::List)) return;
  g_signal_handler_block(record->inner, record->changeHandler);
  if (record->kind == Kind::CheckBox)
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(record->inner), state != 0);
  else
    SetListSelection(*record, state);
  g_signal_handler_unblock(record->inner, record->changeHandler);
}

std::string GetControlText(ControlHandle control) {
  ControlRecord* record = Record(control);
  if (!record) return "";
  switch (record->kind) {
    case Kind::Button:
    case Kind::CheckBox: {
      const gchar* text = gtk_button_get_label(GTK_BUTTON(record->inner));
      return text ? text : "";
    }
    case Kind::Label:
    case Kind::Link:
      // GTK keeps this string and the return copies it; the list and text box calls below give new
      // strings that TakeText frees.
      return gtk_label_get_text(GTK_LABEL(record->inner));
    case Kind::List:
      return TakeText(gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(record->inner)));
    case Kind::Field:
      return gtk_entry_get_text(GTK_ENTRY(record->inner));
    case Kind::TextBox: {
      GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(record->inner));
      GtkTextIter start, end;
      gtk_text_buffer_get_bounds(buffer, &start, &end);
      return TakeText(gtk_text_buffer_get_text(buffer, &start, &end, FALSE));
    }
    case Kind::Picture:
      return "";
  }
  return "";
}

void SetControlText(ControlHandle control, const std::string& text) {
  ControlRecord* record = Record(control);
  if (!record) return;
  switch (record->kind) {
    case Kind::Button:
    case Kind::CheckBox:
      gtk_button_set_label(GTK_BUTTON(record->inner), text.c_str());
      break;
    case Kind::Label:
    case Kind::Link:
      gtk_label_set_text(GTK_LABEL(record->inner), text.c_str());
      break;
    case Kind::List:  // shows the item of that text, or none
      g_signal_handler_block(record->inner, record->changeHandler);
      SetListSelection(*record, ListIndexOf(*record, text));
      g_signal_handler_unblock(record->inner, record->changeHandler);
      break;
    case Kind::Field:
      // gtk_entry_set_text emits "changed", which would otherwise be queued as if the user had
      // typed.
      g_signal_handler_block(record->inner, record->changeHandler);
      gtk_entry_set_text(GTK_ENTRY(record->inner), text.c_str());
      g_signal_handler_unblock(record->inner, record->changeHandler);
      break;
    case Kind::TextBox:
      gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(record->inner)), text.c_str(), -1);
      break;
    case Kind::Picture:
      break;
  }
}

void SetDefaultButton(ControlHandle button) {
  ControlRecord* record = Record(button);
  if (!record || record->kind != Kind::Button) return;
  // GTK grabs the default only for a widget that is allowed to have it, and inside a window, where
  // Add has already placed the button.
  gtk_widget_set_can_default(record->widget, TRUE);
  gtk_widget_grab_default(record->widget);
  AddClass(record->widget, "suggested-action");
}

}  // namespace platform
