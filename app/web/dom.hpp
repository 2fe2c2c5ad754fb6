// The DOM operations the views use, each one call into the page.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/web/js.hpp"

namespace app::web {

// A shared reference to a page object: effects and handlers that outlive the code that made an
// element hold copies, and the page object is released with the last one.
class El {
public:
    El() = default;
    explicit El(JsRef ref) : ref_(std::make_shared<JsRef>(std::move(ref))) {}
    Handle get() const { return ref_ ? ref_->get() : 0; }
    const JsRef& ref() const { return *ref_; }
    explicit operator bool() const { return get() != 0; }
    friend bool operator==(const El& a, const El& b) { return a.ref_ == b.ref_; }

private:
    std::shared_ptr<JsRef> ref_;
};

namespace dom {

El window();
El document_element();
// Null until the parser has created the body; the client starts after parsing, so it is there.
El document_body();
bool document_has_focus();
// Moves the keyboard focus to the element.
void focus(const El& element);
void set_document_title(std::string_view title);
// The browser's preferred language tag ("en-US"); "" when it has none.
std::string navigator_language();

El create_element(std::string_view tag);
// An element with its class attribute set: `classes` may hold several, separated by spaces.
El element(std::string_view tag, std::string_view classes = {});
void set_attribute(const El& element, std::string_view name, std::string_view value);
void remove_attribute(const El& element, std::string_view name);
void add_class(const El& element, std::string_view name);
void remove_class(const El& element, std::string_view name);
void toggle_class(const El& element, std::string_view name, bool on);
void set_text(const El& element, std::string_view text);
// Replaces the children with parsed markup. Only for the client's own constant pictures (icons);
// never for text that came from outside.
void set_markup(const El& element, std::string_view markup);
// Properties of form controls ("checked", "value", "disabled"), which hold what the user changed.
bool bool_property(const El& element, std::string_view name);
void set_bool_property(const El& element, std::string_view name, bool on);
std::string string_property(const El& element, std::string_view name);
void set_string_property(const El& element, std::string_view name, std::string_view value);
void append_child(const El& parent, const El& child);
// `before` empty: at the end.
void insert_before(const El& parent, const El& child, const El& before);
void remove(const El& element);

// A <div> with one class and its data-view marker: the root of a view, which tools that drive the
// page look for.
El create_view_root(std::string_view class_name, std::string_view view);

}  // namespace dom

// Local storage, which may be missing or refuse (private modes, full quota): reads then give none
// and writes report false.
namespace storage {
std::optional<std::string> get(std::string_view key);
bool set(std::string_view key, std::string_view value);
}  // namespace storage

}  // namespace app::web
