// The change description that becomes an upload's commit message.
#include "publish/repository.h"

#include <gtest/gtest.h>
#include <string>

namespace baulotse {
namespace {

constexpr const char* tooLong = "Die Beschreibung darf höchstens 200 Zeichen lang sein.";
constexpr const char* control =
    "Die Beschreibung darf keine Zeilenumbrüche oder Steuerzeichen enthalten.";

std::string times(int n, const std::string& piece) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += piece;
    }
    return out;
}

TEST(ValidCommitMessage, TrimsDefaultsAndChecks) {
    struct Case {
        std::string input;
        std::string message; ///< the result, or the error text
    };
    const Case cases[] = {
        {"Neue Startseite", "Neue Startseite"},
        {"", "Aktualisierung"},
        {"   \t ", "Aktualisierung"},
        // Unicode white space at both ends: no-break space, NEL, ideographic space, U+2009.
        {"\u00a0\u0085Kontakt\u3000\u2009", "Kontakt"},
        {"  Zwei  Worte \n", "Zwei  Worte"},
        // A zero-width space is no white space and stays.
        {"\u200bText", "\u200bText"},
        // Counted in code points: 200 umlauts (400 bytes) pass, 201 do not.
        {times(200, "ä"), times(200, "ä")},
        {times(201, "ä"), tooLong},
        {times(100, "🙂") + times(100, "x"), times(100, "🙂") + times(100, "x")},
        // An invalid byte counts as one.
        {times(199, "a") + "\xff", times(199, "a") + "\xff"},
        {times(200, "a") + "\xff", tooLong},
        {"\xc3", "\xc3"},
        // Control characters inside, C0 and C1 alike; the length test comes first.
        {"Neue\tSeite", control},
        {"Zeile\nZeile", control},
        {"Wagen\rRücklauf", control},
        {"mit\x7f", control},
        {"mit\u0085drin", control},
        {"mit\u009f", control},
        {"\x01", control},
        {times(201, "a") + "\t", tooLong},
        {"\t" + times(200, "a") + "\n", times(200, "a")},
    };
    for (const auto& [input, expected] : cases) {
        auto result = validCommitMessage(input);
        std::string got = result ? *result : result.error().message();
        EXPECT_EQ(got, expected) << "input: " << input;
        if (!result) {
            EXPECT_TRUE(result.error().isUser());
        }
    }
}

TEST(NoreplyAddress, IdPlusLoginAtTheNoReplyDomain) {
    EXPECT_EQ(noreplyAddress({.login = "octo-user", .id = 4711}),
              "4711+octo-user@users.noreply.github.com");
}

} // namespace
} // namespace baulotse
