// The DOM operations the views use, each one call into the page.
#pragma once

#include <string_view>

#include "app/web/js.hpp"

namespace app::web::dom {

JsRef window();
JsRef document_element();
// Null until the parser has created the body; the client starts after parsing, so it is there.
JsRef document_body();
bool document_has_focus();

JsRef create_element(std::string_view tag);
void set_attribute(const JsRef& element, std::string_view name, std::string_view value);
void add_class(const JsRef& element, std::string_view name);
void append_child(const JsRef& parent, const JsRef& child);

// A <div> with one class and its data-view marker: the root of a view, which tools that drive the
// page look for.
JsRef create_view_root(std::string_view class_name, std::string_view view);

}  // namespace app::web::dom
