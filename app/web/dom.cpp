/*
 * Implements the DOM and local-storage wrappers by forwarding each call to one page import.
 * Strings go out as Utf8 pointer and length pairs into the caller's view, which the page reads
 * during the call, and come back as page-allocated buffers that take_string or
 * take_optional_string copy and free. Page objects come back as handles that JsRef::adopt takes
 * over and El shares, so each is dropped when its last El goes away. Booleans cross as 0 or 1 in
 * both directions.
 */
#include "app/web/dom.hpp"

namespace app::web {

namespace {
extern "C" {
// The imports sit in an anonymous namespace, so only the wrappers in this file call them; those
// returning Handle hand out a reference the wrapper adopts at once.
BRIVEL_IMPORT("brivel", "global_this") Handle js_global_this();
BRIVEL_IMPORT("brivel", "document_element") Handle js_document_element();
BRIVEL_IMPORT("brivel", "document_body") Handle js_document_body();
BRIVEL_IMPORT("brivel", "document_has_focus") std::uint32_t js_document_has_focus();
BRIVEL_IMPORT("brivel", "focus") void js_focus(Handle);
BRIVEL_IMPORT("brivel", "set_title") void js_set_title(std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "navigator_language") std::uint32_t js_navigator_language();
BRIVEL_IMPORT("brivel", "create_element") Handle js_create_element(std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "set_attribute")
void js_set_attribute(Handle, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "remove_attribute") void js_remove_attribute(Handle, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "class_toggle") void js_class_toggle(Handle, std::uint32_t, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "set_text") void js_set_text(Handle, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "set_markup") void js_set_markup(Handle, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "bool_property") std::uint32_t js_bool_property(Handle, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "set_bool_property") void js_set_bool_property(Handle, std::uint32_t, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "string_property") std::uint32_t js_string_property(Handle, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "set_string_property")
void js_set_string_property(Handle, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "append_child") void js_append_child(Handle, Handle);
BRIVEL_IMPORT("brivel", "insert_before") void js_insert_before(Handle, Handle, Handle);
BRIVEL_IMPORT("brivel", "remove_node") void js_remove_node(Handle);
BRIVEL_IMPORT("brivel", "storage_get") std::uint32_t js_storage_get(std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "storage_set") std::uint32_t js_storage_set(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
}
}  // namespace

namespace dom {

// Each getter adopts the fresh handle, so the page's table entry is released when the returned El
// and all its copies are gone; a 0 handle gives an El that tests false.
El window() { return El(JsRef::adopt(js_global_this())); }
El document_element() { return El(JsRef::adopt(js_document_element())); }
El document_body() { return El(JsRef::adopt(js_document_body())); }
bool document_has_focus() { return js_document_has_focus() != 0; }
void focus(const El& element) { js_focus(element.get()); }

void set_document_title(std::string_view title) {
    // Only the pointer and byte count cross, so `title` need not be null-terminated but must stay
    // alive until the call returns.
    const Utf8 t = utf8(title);
    js_set_title(t.ptr, t.len);
}

// A 0 buffer becomes "", so a missing language and an empty one look alike to callers.
std::string navigator_language() { return take_string(js_navigator_language()); }

El create_element(std::string_view tag) {
    const Utf8 t = utf8(tag);
    return El(JsRef::adopt(js_create_element(t.ptr, t.len)));
}

// An empty `classes` leaves the class attribute out entirely rather than setting it empty;
// element("span", "icon big") gives <span class="icon big">.
El element(std::string_view tag, std::string_view classes) {
    El made = create_element(tag);
    if (!classes.empty()) set_attribute(made, "class", classes);
    return made;
}

void set_attribute(const El& element, std::string_view name, std::string_view value) {
    const Utf8 n = utf8(name);
    const Utf8 v = utf8(value);
    js_set_attribute(element.get(), n.ptr, n.len, v.ptr, v.len);
}

void remove_attribute(const El& element, std::string_view name) {
    const Utf8 n = utf8(name);
    js_remove_attribute(element.get(), n.ptr, n.len);
}

// add_class and remove_class below reduce to this with `on` fixed, so all three share one import
// that takes the flag as 0 or 1.
void toggle_class(const El& element, std::string_view name, bool on) {
    const Utf8 n = utf8(name);
    js_class_toggle(element.get(), n.ptr, n.len, on ? 1 : 0);
}

void add_class(const El& element, std::string_view name) { toggle_class(element, name, true); }
void remove_class(const El& element, std::string_view name) { toggle_class(element, name, false); }

void set_text(const El& element, std::string_view text) {
    const Utf8 t = utf8(text);
    js_set_text(element.get(), t.ptr, t.len);
}

void set_markup(const El& element, std::string_view markup) {
    const Utf8 m = utf8(markup);
    js_set_markup(element.get(), m.ptr, m.len);
}

bool bool_property(const El& element, std::string_view name) {
    const Utf8 n = utf8(name);
    return js_bool_property(element.get(), n.ptr, n.len) != 0;
}

void set_bool_property(const El& element, std::string_view name, bool on) {
    const Utf8 n = utf8(name);
    js_set_bool_property(element.get(), n.ptr, n.len, on ? 1 : 0);
}

// Unlike storage::get, this uses take_string, so a property the page answers with 0 reads as "".
std::string string_property(const El& element, std::string_view name) {
    const Utf8 n = utf8(name);
    return take_string(js_string_property(element.get(), n.ptr, n.len));
}

void set_string_property(const El& element, std::string_view name, std::string_view value) {
    const Utf8 n = utf8(name);
    const Utf8 v = utf8(value);
    js_set_string_property(element.get(), n.ptr, n.len, v.ptr, v.len);
}

void append_child(const El& parent, const El& child) { js_append_child(parent.get(), child.get()); }

// An empty `before` has handle 0, which the header defines as appending `child` at the end.
void insert_before(const El& parent, const El& child, const El& before) {
    js_insert_before(parent.get(), child.get(), before.get());
}

void remove(const El& element) { js_remove_node(element.get()); }

// The class goes on first, then the marker: create_view_root("ov", "overlay") gives <div
// class="ov" data-view="overlay">.
El create_view_root(std::string_view class_name, std::string_view view) {
    El root = element("div", class_name);
    set_attribute(root, "data-view", view);
    return root;
}

}  // namespace dom

namespace storage {

std::optional<std::string> get(std::string_view key) {
    const Utf8 k = utf8(key);
    // take_optional_string keeps the page's 0 (no value, or no usable storage) apart from a stored
    // empty string, which arrives as a real buffer.
    return take_optional_string(js_storage_get(k.ptr, k.len));
}

bool set(std::string_view key, std::string_view value) {
    const Utf8 k = utf8(key);
    const Utf8 v = utf8(value);
    // Any nonzero answer means the write went through; a refusal reads as false.
    return js_storage_set(k.ptr, k.len, v.ptr, v.len) != 0;
}

}  // namespace storage

}  // namespace app::web
