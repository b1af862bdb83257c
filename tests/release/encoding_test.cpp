// Base64, SHA-256 and RFC 3339 times of the manifest library.

#include "internal/release/release.h"

#include <array>
#include <gtest/gtest.h>

namespace baulotse::release {
namespace {

TEST(Base64, EncodesTheRfcVectors) {
    const std::array<std::pair<std::string_view, std::string_view>, 7> cases{{
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    }};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(EncodeBase64(plain), encoded);
        EXPECT_EQ(DecodeBase64(encoded), std::optional<std::string>(plain)) << encoded;
    }
}

TEST(Base64, RoundTripsEveryByteValueAndLength) {
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    for (std::size_t n = 0; n <= all.size(); n += 7) {
        const std::string part = all.substr(all.size() - n);
        EXPECT_EQ(DecodeBase64(EncodeBase64(part)), part) << n;
    }
    EXPECT_EQ(EncodeBase64(all.substr(250)), "+vv8/f7/");
}

TEST(Base64, SkipsLineBreaksOnly) {
    EXPECT_EQ(DecodeBase64("Zm9v\nYmFy"), "foobar");
    EXPECT_EQ(DecodeBase64("Zm\r\n9vYg\n=="), "foob");
    EXPECT_EQ(DecodeBase64("\nZm9v\n"), "foo");
}

TEST(Base64, RefusesAnythingButTheStrictStandardForm) {
    const std::array<std::string_view, 14> refused{
        "Zg",         // padding missing
        "Zm8",        // padding missing
        "Zg=",        // padding short
        "Z===",       // too much padding
        "Zh==",       // unused bits not zero
        "Zm9=",       // unused bits not zero
        "Zg==Zg==",   // padding before the end
        "-_8=",       // URL-safe alphabet
        "Zm9v YmFy",  // blank inside
        "Zm9v\tYmFy", // tab inside
        " Zm9v",      // blank before
        "Zm9v=",      // stray padding
        "Zm9vYmFy==", // padding after a full group
        "Zm\xc3\xa4", // non-ASCII
    };
    for (std::string_view text : refused)
        EXPECT_FALSE(DecodeBase64(text).has_value()) << text;
}

TEST(Timestamp, KeepsTextOffsetAndInstant) {
    const auto t = Timestamp::Parse("2024-05-01T10:30:00+02:00");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Text(), "2024-05-01T10:30:00+02:00");
    EXPECT_EQ(t->Format(), "2024-05-01T10:30:00+02:00");
    EXPECT_EQ(t->OffsetMinutes(), 120);
    EXPECT_EQ(t->Seconds().time_since_epoch().count(), 1714552200); // 08:30:00Z
    EXPECT_EQ(*t, *Timestamp::Parse("2024-05-01T08:30:00Z"));
    EXPECT_FALSE(t->IsZero());
}

TEST(Timestamp, FormatsCanonically) {
    const std::array<std::pair<std::string_view, std::string_view>, 7> cases{{
        {"2024-05-01T08:30:00Z", "2024-05-01T08:30:00Z"},
        {"2024-05-01T08:30:00+00:00", "2024-05-01T08:30:00Z"},
        {"2024-05-01T08:30:00-00:00", "2024-05-01T08:30:00Z"},
        {"2024-05-01T08:30:00.000Z", "2024-05-01T08:30:00Z"},
        {"2024-05-01T08:30:00.120Z", "2024-05-01T08:30:00.12Z"},
        {"2024-12-31T23:59:59.123456789-09:30", "2024-12-31T23:59:59.123456789-09:30"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
    }};
    for (const auto& [text, canonical] : cases) {
        const auto t = Timestamp::Parse(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->Text(), text);
        EXPECT_EQ(t->Format(), canonical);
    }
}

TEST(Timestamp, LongFractionsKeepTheirTextAndTruncateTheInstant) {
    // The canonical form shows the instant: nanoseconds, never carried into the seconds.
    const std::array<std::pair<std::string_view, std::string_view>, 3> cases{{
        {"2024-05-01T08:30:00.1234567890Z", "2024-05-01T08:30:00.123456789Z"},
        {"2024-05-01T08:30:59.99999999999999999999+02:00", "2024-05-01T08:30:59.999999999+02:00"},
        {"2024-05-01T08:30:00.0000000001Z", "2024-05-01T08:30:00Z"},
    }};
    for (const auto& [text, canonical] : cases) {
        const auto t = Timestamp::Parse(text);
        ASSERT_TRUE(t) << text;
        EXPECT_EQ(t->Text(), text);
        EXPECT_EQ(t->Format(), canonical);
    }
}

TEST(Timestamp, ZeroIsTheInstantNotTheText) {
    EXPECT_TRUE(Timestamp{}.IsZero());
    EXPECT_TRUE(Timestamp::Parse("0001-01-01T00:00:00Z")->IsZero());
    EXPECT_TRUE(Timestamp::Parse("0001-01-01T01:00:00+01:00")->IsZero());
    EXPECT_FALSE(Timestamp::Parse("0001-01-01T00:00:00+01:00")->IsZero());
    EXPECT_FALSE(Timestamp::Parse("0001-01-01T00:00:00.5Z")->IsZero());
}

TEST(Timestamp, RefusesMalformedTimes) {
    const std::array<std::string_view, 17> refused{
        "",
        "2024-05-01",
        "2024-05-01T08:30:00",       // no zone
        "2024-05-01t08:30:00Z",      // lower-case t
        "2024-05-01T08:30:00z",      // lower-case z
        "2024-05-01 08:30:00Z",      // blank for T
        "2024-02-30T08:30:00Z",      // no such day
        "2023-02-29T08:30:00Z",      // not a leap year
        "2024-13-01T08:30:00Z",      // month
        "2024-05-01T24:00:00Z",      // hour
        "2024-05-01T08:60:00Z",      // minute
        "2024-05-01T08:30:60Z",      // leap second
        "2024-05-01T08:30:00.Z",     // empty fraction
        "2024-05-01T08:30:00+0200",  // offset without colon
        "2024-05-01T08:30:00+24:00", // offset hour
        "2024-05-01T08:30:00Z ",     // trailing blank
        "24-05-01T08:30:00Z",
    };
    for (std::string_view text : refused)
        EXPECT_FALSE(Timestamp::Parse(text).has_value()) << text;
    EXPECT_TRUE(Timestamp::Parse("2024-02-29T08:30:00Z").has_value());
}

TEST(Timestamp, FromUTCWritesZ) {
    const auto t = Timestamp::FromUTC(std::chrono::sys_seconds{std::chrono::seconds{1714552200}});
    EXPECT_EQ(t.Text(), "2024-05-01T08:30:00Z");
    EXPECT_EQ(t, *Timestamp::Parse(t.Text()));
}

} // namespace
} // namespace baulotse::release
