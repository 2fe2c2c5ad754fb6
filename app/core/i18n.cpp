/*
 * Resolves interface texts. bundle_of picks a language's sorted bundle, lookup finds a key by
 * binary search, fill substitutes placeholders, and translate_in tries the own bundle, then
 * English, then gives an empty string. One signal holds the interface language: init creates it on
 * the first call and only sets it afterwards, and t and t_plural read it through current_lang.
 */
#include "app/core/i18n.hpp"

#include <vector>

#include "app/core/reactive.hpp"
#include "app/core/text.hpp"

namespace app::i18n {

Bundle bundle_of(Lang lang) {
    switch (lang) {
        case Lang::tr: return turkish_bundle();
        case Lang::de: return german_bundle();
        case Lang::en: break;
    }
    // Lang::en and any value outside the enum both end here on English.
    return english_bundle();
}

std::span<const Language> languages() {
    static constexpr Language all[] = {{Lang::en, "English"}, {Lang::tr, "Türkçe"}, {Lang::de, "Deutsch"}};
    return all;
}

Lang lang_from_code(std::string_view code) {
    if (code == "tr") return Lang::tr;
    if (code == "de") return Lang::de;
    return Lang::en;
}

std::string_view code_of(Lang lang) {
    switch (lang) {
        case Lang::tr: return "tr";
        case Lang::de: return "de";
        case Lang::en: break;
    }
    return "en";
}

const std::string_view* lookup(Bundle bundle, std::string_view key) {
    std::size_t lo = 0;
    std::size_t hi = bundle.size();
    while (lo < hi) {
        // lo ends at the first key not less than the wanted one, so a hit must still compare
        // equal, and lo may equal the size when every key is smaller.
        const std::size_t mid = (lo + hi) / 2;
        if (bundle[mid].key < key) lo = mid + 1;
        else hi = mid;
    }
    if (lo < bundle.size() && bundle[lo].key == key) return &bundle[lo].text;
    return nullptr;
}

std::string fill(std::string_view text, std::span<const Arg> args) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t open = text.find("{{", pos);
        const std::size_t close = open == std::string_view::npos ? open : text.find("}}", open + 2);
        // An opening "{{" with no later "}}" ends the loop, and the rest, braces included, is
        // copied verbatim after it.
        if (close == std::string_view::npos) break;
        // For "in {{ channel }}" with channel set to Lobby, the name trims to channel and the
        // output is "in Lobby".
        const std::string_view name = trim_spaces(text.substr(open + 2, close - open - 2));
        const Arg* arg = nullptr;
        for (const Arg& a : args) {
            if (a.name == name) {
                arg = &a;
                break;
            }
        }
        out.append(text.substr(pos, open - pos));
        if (arg != nullptr) out.append(arg->value);
        else out.append(text.substr(open, close + 2 - open));
        pos = close + 2;
    }
    out.append(text.substr(pos));
    return out;
}

std::string translate_in(Bundle own, Bundle fallback, std::string_view key, std::span<const Arg> args) {
    const std::string_view* text = lookup(own, key);
    if (text == nullptr) text = lookup(fallback, key);
    if (text == nullptr) return {};
    return fill(*text, args);
}

std::string translate(std::string_view code, std::string_view key, Args args) {
    return translate_in(bundle_of(lang_from_code(code)), english_bundle(), key,
                        std::span<const Arg>(args.begin(), args.size()));
}

std::string plural_key(std::string_view key, std::int64_t count) {
    std::string full(key);
    full += count == 1 ? "_one" : "_other";
    return full;
}

namespace {

rx::Signal<Lang>& context() {
    // Made once, never destroyed; empty until init.
    static auto* lang = new rx::Signal<Lang>();
    return *lang;
}

}  // namespace

void init(Lang lang) {
    // The first call creates the signal with no owner, so no owner's disposal ends it; later
    // calls, set_lang included, only set the value.
    if (!context()) {
        // Outside every owner: the context lives as long as the page.
        rx::Graph::with_owner(nullptr, [&] { context() = rx::create_signal(lang); });
    } else {
        context().set(lang);
    }
}

bool initialized() { return static_cast<bool>(context()); }

void set_lang(Lang lang) { init(lang); }

// Before init this returns English without reading the signal.
Lang current_lang() { return context() ? context().get() : Lang::en; }

std::string t(std::string_view key, Args args) {
    return translate_in(bundle_of(current_lang()), english_bundle(), key,
                        std::span<const Arg>(args.begin(), args.size()));
}

std::string t_plural(std::string_view key, std::int64_t count, Args args) {
    const std::string number = decimal(count);
    std::vector<Arg> all(args.begin(), args.end());
    // Appended after the caller's args, and fill takes the first match, so a caller-supplied count
    // wins. A count of 1 selects key_one; 0 and 2 select key_other.
    all.push_back({"count", number});
    return translate_in(bundle_of(current_lang()), english_bundle(), plural_key(key, count), all);
}

}  // namespace app::i18n
