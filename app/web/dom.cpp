#include "app/web/dom.hpp"

namespace app::web::dom {

namespace {
extern "C" {
BRIVEL_IMPORT("brivel", "global_this") Handle js_global_this();
BRIVEL_IMPORT("brivel", "document_element") Handle js_document_element();
BRIVEL_IMPORT("brivel", "document_body") Handle js_document_body();
BRIVEL_IMPORT("brivel", "document_has_focus") std::uint32_t js_document_has_focus();
BRIVEL_IMPORT("brivel", "create_element") Handle js_create_element(std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "set_attribute")
void js_set_attribute(Handle, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "class_add") void js_class_add(Handle, std::uint32_t, std::uint32_t);
BRIVEL_IMPORT("brivel", "append_child") void js_append_child(Handle, Handle);
}
}  // namespace

JsRef window() { return JsRef::adopt(js_global_this()); }
JsRef document_element() { return JsRef::adopt(js_document_element()); }
JsRef document_body() { return JsRef::adopt(js_document_body()); }
bool document_has_focus() { return js_document_has_focus() != 0; }

JsRef create_element(std::string_view tag) {
    const Utf8 t = utf8(tag);
    return JsRef::adopt(js_create_element(t.ptr, t.len));
}

void set_attribute(const JsRef& element, std::string_view name, std::string_view value) {
    const Utf8 n = utf8(name);
    const Utf8 v = utf8(value);
    js_set_attribute(element.get(), n.ptr, n.len, v.ptr, v.len);
}

void add_class(const JsRef& element, std::string_view name) {
    const Utf8 n = utf8(name);
    js_class_add(element.get(), n.ptr, n.len);
}

void append_child(const JsRef& parent, const JsRef& child) { js_append_child(parent.get(), child.get()); }

JsRef create_view_root(std::string_view class_name, std::string_view view) {
    JsRef root = create_element("div");
    add_class(root, class_name);
    set_attribute(root, "data-view", view);
    return root;
}

}  // namespace app::web::dom
