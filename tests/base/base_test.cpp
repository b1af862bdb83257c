// Errors, contexts, the log and the text helpers every module stands on.
#include "base/context.h"
#include "base/error.h"
#include "base/log.h"
#include "base/text.h"
#include "internal/unicode/unicode.h"
#include "support/temp_dir.h"
#include "support/utf8_cases.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace baulotse {
namespace {

using namespace std::chrono_literals;

TEST(Error, WrappingKeepsKindCodeAndDetails) {
    // wrap puts its label and a colon before the message and keeps the kind.
    Error user = Error::user("Bitte einen Namen eingeben.").wrap("create");
    EXPECT_TRUE(user.isUser());
    EXPECT_EQ(user.message(), "create: Bitte einen Namen eingeben.");

    // The designated initialisers fill the CommandFailure. After wrapping, its details must still
    // be reachable through commandFailure.
    Error command = Error::command("Git meldet: kaputt",
                                   {.label = "Git", .cause = "exit status 1", .output = "kaputt"});
    Error wrapped = command.wrap("init");
    EXPECT_TRUE(wrapped.isCommand());
    ASSERT_NE(wrapped.commandFailure(), nullptr);
    EXPECT_EQ(wrapped.commandFailure()->cause, "exit status 1");

    Error missing =
        Error::system("open x", std::make_error_code(std::errc::no_such_file_or_directory));
    // notFound still holds after wrap because the system error code is carried along.
    EXPECT_TRUE(missing.wrap("read").notFound());
    EXPECT_FALSE(missing.isUser());
}

TEST(Context, ChildrenEndWithTheirParentOrTheirOwnDeadline) {
    Context root = Context::background().withCancel();
    // The grandchild ends through two levels when the root is cancelled, well before the hour-long
    // timeout.
    Context child = root.withTimeout(1h);
    Context grandchild = child.withCancel();
    EXPECT_FALSE(grandchild.done());
    root.cancel();
    EXPECT_TRUE(grandchild.done());
    EXPECT_EQ(grandchild.err()->message(), "context canceled");

    Context shortLived = Context::background().withTimeout(50ms);
    // The inner deadline cannot lie past its parent's. Here the 50 ms deadline wins over 1 h, so
    // sleepFor wakes early and returns false.
    Context inner = shortLived.withTimeout(1h);
    EXPECT_LE(inner.deadline(), shortLived.deadline());
    EXPECT_FALSE(inner.sleepFor(10s)); // woken by the deadline, not the full sleep
    EXPECT_TRUE(inner.done());
    EXPECT_EQ(inner.err()->message(), "context deadline exceeded");
    // A live context that was neither cancelled nor timed out reports no error.
    EXPECT_FALSE(Context::background().withCancel().err().has_value());
}

TEST(Context, CancellingAChildLeavesTheParentRunning) {
    Context parent = Context::background().withCancel();
    Context child = parent.withCancel();
    child.cancel();
    EXPECT_TRUE(child.done());
    EXPECT_FALSE(parent.done());
}

TEST(Log, LinesCarryDateAndTimeAndEndWithALineFeed) {
    // Fields are zero-padded: month 3 becomes "03" and second 9 becomes "09", giving "YYYY/MM/DD
    // hh:mm:ss ".
    EXPECT_EQ(logPrefix(2026, 3, 7, 4, 5, 9), "2026/03/07 04:05:09 ");
    test::TempDir dir;
    setupLog(dir.path());
    logLine("first");
    // A trailing line feed is not doubled: this becomes exactly one line, and EOF follows it.
    logLine("second\n");
    std::ifstream in(dir / "baulotse.log");
    std::string a, b;
    std::getline(in, a);
    std::getline(in, b);
    // The real time is unknown, so only the length and the separators are checked. In "2026/03/07
    // 04:05:09", index 4 is '/', 7 is '/' and 13 is ':'.
    EXPECT_EQ(a.size(), std::string("2026/03/07 04:05:09 first").size());
    EXPECT_EQ(a.substr(4, 1) + a.substr(7, 1) + a.substr(13, 1), "//:");
    EXPECT_TRUE(a.ends_with(" first"));
    EXPECT_TRUE(b.ends_with(" second"));
    EXPECT_EQ(in.peek(), EOF);
}

TEST(Log, RotatesOnlyAboveOneMebibyteReplacingTheOldFile) {
    test::TempDir dir;
    auto write = [&](const std::filesystem::path& p, std::size_t size) {
        std::ofstream(p, std::ios::binary) << std::string(size, 'x');
    };
    // Exactly 1048576 bytes does not rotate; the second round uses 1048577 bytes, which does.
    write(dir / "baulotse.log", 1048576);
    setupLog(dir.path());
    EXPECT_FALSE(std::filesystem::exists(dir / "baulotse.log.old"));

    // The earlier .old file of 10 bytes is replaced by the rotated log, and a new empty log is
    // started.
    write(dir / "baulotse.log.old", 10);
    write(dir / "baulotse.log", 1048577);
    setupLog(dir.path());
    EXPECT_EQ(std::filesystem::file_size(dir / "baulotse.log.old"), 1048577u);
    EXPECT_EQ(std::filesystem::file_size(dir / "baulotse.log"), 0u);
    // Points the log elsewhere so the test folder holds no open file and TempDir can remove it.
    setupLog(std::filesystem::temp_directory_path()); // leave no handle into the test folder
}

TEST(Text, SplitOnKeepsEmptyPiecesButNoneAfterAFinalSeparator) {
    using namespace std::string_literals;
    using Pieces = std::vector<std::string_view>;
    // The s suffix keeps the embedded NULs. "a\0\0b\0" gives a, "", b: a separator at the end adds
    // no empty piece, "" gives no pieces and "\n" gives one empty piece.
    EXPECT_EQ(splitOn("a\0\0b\0"s, '\0'), (Pieces{"a", "", "b"}));
    EXPECT_EQ(splitOn("a b", ' '), (Pieces{"a", "b"}));
    EXPECT_EQ(splitOn("\nx", '\n'), (Pieces{"", "x"}));
    EXPECT_EQ(splitOn("", '\n'), Pieces{});
    EXPECT_EQ(splitOn("\n", '\n'), Pieces{""});
}

TEST(Text, Utf16RoundTripAndRepairs) {
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16("Grüße 🚀")), "Grüße 🚀");
    // The rocket lies outside the Basic Multilingual Plane, so it takes a surrogate pair of two
    // UTF-16 units.
    EXPECT_EQ(utf8ToUtf16("🚀").size(), 2u);
    // A lone high surrogate comes back as U+FFFD, encoded in UTF-8 as EF BF BD.
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    // The overlong pair C0 AF gives one replacement character per byte, so two in all.
    EXPECT_EQ(unicode::sanitizeUtf8("a\xC0\xAF"
                                    "b"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
    EXPECT_FALSE(unicode::validUtf8("\xED\xA0\x80")); // an encoded surrogate
    EXPECT_EQ(fromPath(toPath("Ordner/äöü")), "Ordner/äöü");
    EXPECT_EQ(trimSpace(" \t x y \r\n"), "x y");
    // The explicit length 3 keeps the leading NUL byte, which appears as "00".
    EXPECT_EQ(hexLower(std::string("\x00\xff\x1a", 3)), "00ff1a");
}

TEST(Text, Utf16ReadsIllFormedUtf8AsTheDecoderDoes) {
    // Each ill-formed input must read as the expected text, and each edge character must
    // round-trip unchanged.
    for (const auto& [bytes, read] : testing::illFormedUtf8) {
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(bytes)), read) << ::testing::PrintToString(bytes);
    }
    for (const testing::Utf8Character& edge : testing::edgeCharacters) {
        EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(edge.bytes)), edge.bytes)
            << ::testing::PrintToString(edge.bytes);
    }
}

} // namespace
} // namespace baulotse
