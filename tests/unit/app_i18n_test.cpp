// Translations in the three bundles, their placeholders and plurals, and the text helpers that
// follow the interface language.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "app/core/i18n.hpp"
#include "app/core/text.hpp"

namespace i18n = app::i18n;
using i18n::Lang;

namespace {

// The placeholder names of a text, to compare translations with their English original.
std::set<std::string> placeholders(std::string_view text) {
    // Collects each distinct name once, so a translation that repeats a placeholder or puts them
    // in another order still gives the same set as its English text.
    std::set<std::string> names;
    // Each search for the next "{{" starts just after the previous one, and the name is whatever
    // lies between that opening and the first "}}" after it.
    for (std::size_t open = text.find("{{"); open != std::string_view::npos; open = text.find("{{", open + 2)) {
        const std::size_t close = text.find("}}", open);
        // An opening with no closing ends the scan, so a dangling "{{" contributes nothing rather
        // than a name running to the end of the text.
        if (close == std::string_view::npos) break;
        // The name is passed through app::trim_spaces before it is stored, so "{{ version }}" and
        // "{{version}}" are meant to count as the same placeholder.
        names.insert(std::string(app::trim_spaces(text.substr(open + 2, close - open - 2))));
    }
    return names;
}

// For both German and Turkish, each bundle must be as large as English, hold every English key,
// differ from the English text except for the listed German keys, and use exactly the English
// placeholder names.
TEST(Bundles, GermanAndTurkishTranslateEveryEnglishKeyWithTheSamePlaceholders) {
    // Texts that German writes as English does.
    const std::set<std::string_view> same_in_german = {"overlay.in_channel", "settings.icon.gold", "settings.system.title"};
    for (const Lang lang : {Lang::de, Lang::tr}) {
        const i18n::Bundle bundle = i18n::bundle_of(lang);
        // Equal sizes together with every English key being found mean a bundle carries no keys
        // that English lacks, as long as keys within one bundle are distinct.
        EXPECT_EQ(bundle.size(), i18n::english_bundle().size()) << i18n::code_of(lang);
        for (const i18n::Entry& english : i18n::english_bundle()) {
            // lookup gives a pointer that is null when the key is absent; the ASSERT below ends
            // the test at that point, so the dereferences that follow never read through null.
            const std::string_view* text = i18n::lookup(bundle, english.key);
            ASSERT_NE(text, nullptr) << i18n::code_of(lang) << " lacks " << english.key;
            // The exemption applies to German only, so a Turkish text identical to English still
            // fails.
            if (!(lang == Lang::de && same_in_german.contains(english.key))) {
                EXPECT_NE(*text, english.text) << i18n::code_of(lang) << " leaves " << english.key << " in English";
            }
            // Sets are compared, so a translation may reorder placeholders but may not drop one or
            // add one of its own.
            EXPECT_EQ(placeholders(*text), placeholders(english.text)) << i18n::code_of(lang) << " " << english.key;
        }
    }
}

// There must be exactly three entries, each stored at the index equal to its enum value, and
// code_of followed by lang_from_code must give back the same language.
TEST(Languages, ListedInIndexOrderWithCodesThatReadBack) {
    const std::span<const i18n::Language> all = i18n::languages();
    ASSERT_EQ(all.size(), 3u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(all[i].lang), i);
        EXPECT_EQ(i18n::lang_from_code(i18n::code_of(all[i].lang)), all[i].lang);
    }
    // Index 1 is Turkish; the check also shows that the native name keeps its non-ASCII letters.
    EXPECT_EQ(all[1].native_name, "Türkçe");
}

// One argument gives three layouts (no space, a space before the sign, the sign first), so where
// the percent sign goes is decided by each bundle's text.
TEST(Translate, ZoomPercentFollowsEachLanguage) {
    EXPECT_EQ(i18n::translate("en", "settings.appearance.zoom_value", {{"percent", "90"}}), "90%");
    EXPECT_EQ(i18n::translate("de", "settings.appearance.zoom_value", {{"percent", "90"}}), "90 %");
    EXPECT_EQ(i18n::translate("tr", "settings.appearance.zoom_value", {{"percent", "90"}}), "%90");
}

struct TranslateCase {
    std::string_view code;
    std::string_view key;
    std::string_view expected;
};

TEST(Translate, FillsPlaceholdersInEachLanguage) {
    const TranslateCase cases[] = {
        {"en", "shell.update_tip", "Restart Brivel to update to 0.17.0"},
        {"de", "shell.update_tip", "Brivel neu starten, um auf 0.17.0 zu aktualisieren"},
        {"tr", "shell.update_tip", "0.17.0 sürümüne güncellemek için Brivel'i yeniden başlat"},
        // Any other code, a longer one with a region too, is English.
        {"de-DE", "shell.update_tip", "Restart Brivel to update to 0.17.0"},
        {"", "shell.close", "Close"},
        {"fr", "shell.close", "Close"},
        {"de", "shell.close", "Schließen"},
        {"tr", "shell.close", "Kapat"},
        // No bundle has it: no text at all.
        {"de", "shell.no_such_key", ""},
    };
    for (const TranslateCase& c : cases) {
        // Every case passes the same "version" argument; a text without that placeholder ignores
        // it, as the "shell.close" cases show. "de-DE" gets English, so a code must match as a
        // whole, and an empty or unknown code also gives English.
        EXPECT_EQ(i18n::translate(c.code, c.key, {{"version", "0.17.0"}}), c.expected) << c.code << " " << c.key;
    }
}

TEST(Translate, LeavesUnknownPlaceholdersAndDoesNotRescanValues) {
    // Trace: "{{ a }}" becomes "{{ b }}", which is not scanned again; "{{b}}" becomes "2"; "{{ c
    // }}" has no argument and stays exactly as written, spaces included.
    EXPECT_EQ(i18n::fill("{{ a }}+{{b}}+{{ c }}", std::initializer_list<i18n::Arg>{{"a", "{{ b }}"}, {"b", "2"}}),
              "{{ b }}+2+{{ c }}");
    // An opening with no closing is copied through unchanged, and an empty argument list leaves
    // the text as it is.
    EXPECT_EQ(i18n::fill("open {{ brace", {}), "open {{ brace");
}

TEST(Translate, FallsBackToEnglishForAKeyMissingInTheLanguage) {
    static constexpr i18n::Entry english[] = {{"a.greeting", "Hello {{ name }}"}, {"a.only_english", "Only {{ name }}"}};
    static constexpr i18n::Entry german[] = {{"a.greeting", "Hallo {{ name }}"}};
    const i18n::Arg args[] = {{"name", "Ada"}};
    // translate_in takes the bundles as arguments, so the order can be checked on small tables:
    // the language's own text first, then English, then an empty string.
    EXPECT_EQ(i18n::translate_in(german, english, "a.greeting", args), "Hallo Ada");
    EXPECT_EQ(i18n::translate_in(german, english, "a.only_english", args), "Only Ada");
    EXPECT_EQ(i18n::translate_in(german, english, "a.nowhere", args), "");
}

struct PluralCase {
    Lang lang;
    std::int64_t count;
    std::string_view expected;
};

TEST(Translate, PicksThePluralFormForTheCount) {
    const PluralCase cases[] = {
        {Lang::en, 1, "Sent a file"},         {Lang::en, 0, "Sent 0 files"},
        {Lang::en, 3, "Sent 3 files"},        {Lang::de, 1, "Hat eine Datei gesendet"},
        {Lang::de, 12, "Hat 12 Dateien gesendet"}, {Lang::tr, 1, "Bir dosya gönderdi"},
        {Lang::tr, 5, "5 dosya gönderdi"},
    };
    for (const PluralCase& c : cases) {
        // init sets the current language for the whole process, and t_plural reads it, so each
        // case must switch before it looks up the text.
        i18n::init(c.lang);
        EXPECT_EQ(i18n::t_plural("notify.files", c.count), c.expected);
    }
    // The language is shared state, so it is set back to English for the tests that run later and
    // expect English text.
    i18n::init(Lang::en);
}

TEST(Translate, TFollowsTheCurrentLanguageWithEnglishForMissingKeys) {
    i18n::init(Lang::tr);
    EXPECT_EQ(i18n::current_lang(), Lang::tr);
    EXPECT_EQ(i18n::t("tray.open"), "Brivel'i aç");
    EXPECT_EQ(i18n::t("tray.unread_other", {{"count", "4"}}), "Brivel — 4 okunmamış bahsetme");
    // set_lang changes the language after init, and the next lookup follows it without another
    // init.
    i18n::set_lang(i18n::lang_from_code("de"));
    EXPECT_EQ(i18n::t("tray.quit"), "Brivel beenden");
    i18n::init(Lang::en);
}

struct InitialsCase {
    std::string_view name;
    Lang lang;
    std::string_view expected;
};

// Words are split on runs of spaces with leading and trailing spaces ignored; only the first two
// words count; each initial is a whole character rather than a byte; and upper-casing follows the
// given language: Turkish turns "i" into "İ", English into "I", and "ß" stays as it is.
TEST(Initials, TakeTheFirstCharacterOfTwoWordsUpperCasedForTheLanguage) {
    const InitialsCase cases[] = {
        {"ada lovelace", Lang::en, "AL"},
        {"  grace   brewster hopper ", Lang::en, "GB"},
        {"linus", Lang::en, "L"},
        {"", Lang::en, ""},
        {"   ", Lang::en, ""},
        {"ilker ırmak", Lang::tr, "İI"},
        {"ilker ırmak", Lang::en, "II"},
        {"élodie ßeta", Lang::de, "Éß"},
        {"şule çelik", Lang::tr, "ŞÇ"},
        {"анна żak", Lang::en, "АŻ"},
        {"🎧 fan", Lang::en, "🎧F"},
    };
    for (const InitialsCase& c : cases) {
        EXPECT_EQ(app::initials(c.name, c.lang), c.expected) << "'" << c.name << "'";
    }
}

// The "Key" and "Digit" prefixes are dropped, "Backquote" becomes "`", and the pieces are joined
// with " + "; the match is case-sensitive, so "keyM" stays as written.
TEST(KeyLabel, ShowsAcceleratorsAsPeopleReadThem) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Ctrl+KeyM", "Ctrl + M"},  {"Shift+Digit1", "Shift + 1"}, {"Alt+Backquote", "Alt + `"},
        {"F9", "F9"},               {"KeyV", "V"},                 {"Ctrl+Shift+keyM", "Ctrl + Shift + keyM"},
    };
    for (const auto& [keys, label] : cases) EXPECT_EQ(app::key_label(keys), label) << keys;
}

// The whole text must be one optional sign followed by digits; a leading space, a hex prefix, a
// fraction or a trailing letter gives nullopt.
TEST(SignedDecimal, ReadsOnlyWholeSignedNumbersInRange) {
    EXPECT_EQ(app::parse_signed_decimal("42"), 42);
    EXPECT_EQ(app::parse_signed_decimal("+42"), 42);
    EXPECT_EQ(app::parse_signed_decimal("-7"), -7);
    EXPECT_EQ(app::parse_signed_decimal("9223372036854775807"), INT64_MAX);
    // Both int64 limits are read exactly, while "9223372036854775808" without a minus is one past
    // the maximum and is rejected rather than wrapped.
    EXPECT_EQ(app::parse_signed_decimal("-9223372036854775808"), INT64_MIN);
    for (const std::string_view bad : {"", "+", "4 2", "42a", "abc", "9223372036854775808", "0x10", " 42", "4.0"}) {
        EXPECT_EQ(app::parse_signed_decimal(bad), std::nullopt) << "'" << bad << "'";
    }
}

}  // namespace
