// The interface's texts: three embedded bundles (English, German, Turkish) keyed by dotted keys,
// with "{{ name }}" placeholders and "_one"/"_other" plural forms, and the current language.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace app::i18n {

// The order is the one the settings and the overlay state use for the index.
enum class Lang : std::uint8_t { en = 0, tr = 1, de = 2 };

struct Entry {
    std::string_view key;
    std::string_view text;
};
using Bundle = std::span<const Entry>;

struct Arg {
    std::string_view name;
    std::string_view value;
};
using Args = std::initializer_list<Arg>;

Bundle english_bundle();
Bundle german_bundle();
Bundle turkish_bundle();
Bundle bundle_of(Lang lang);

// The interface languages in index order, each with its name as its speakers write it (the same in
// every language, so that people find their own).
struct Language {
    Lang lang;
    std::string_view native_name;
};
std::span<const Language> languages();

// "tr" is Turkish, "de" German, anything else (a code with a region included) English.
Lang lang_from_code(std::string_view code);
std::string_view code_of(Lang lang);

// Binary search: bundles are sorted by key.
const std::string_view* lookup(Bundle bundle, std::string_view key);

// Fills each "{{ name }}" (spaces inside the braces optional) whose name is among `args`; others
// stay as written. Values are not searched for placeholders again.
std::string fill(std::string_view text, std::span<const Arg> args);

// The key's text in `own`, else in `fallback`, with the placeholders filled; "" when neither has it.
std::string translate_in(Bundle own, Bundle fallback, std::string_view key, std::span<const Arg> args);

// The key's text in the language of `code` (see lang_from_code), English when that bundle lacks it.
std::string translate(std::string_view code, std::string_view key, Args args = {});

// "_one" for exactly one, "_other" for every other count (the rule of all three languages).
std::string plural_key(std::string_view key, std::int64_t count);

// ---- the localisation context -------------------------------------------------------------------

// Makes the context with its first language; the views read the language through it from then on.
void init(Lang lang);
bool initialized();
// Changes the language; what reads it follows.
void set_lang(Lang lang);
// The interface language (tracked); English when there is no context yet.
Lang current_lang();

// The key's text in the interface language (tracked), English when that language lacks it.
std::string t(std::string_view key, Args args = {});
// The plural form for `count`, with "count" filled in (besides `args`).
std::string t_plural(std::string_view key, std::int64_t count, Args args = {});

// For the bundles' compile-time check.
constexpr bool sorted_by_key(std::span<const Entry> entries) {
    for (std::size_t i = 1; i < entries.size(); ++i) {
        if (!(entries[i - 1].key < entries[i].key)) return false;
    }
    return true;
}

}  // namespace app::i18n
