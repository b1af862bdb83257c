// The byte encoding of the release request's "mailto:" link.
#include "publish/release_request.h"

#include <gtest/gtest.h>
#include <string>

namespace baulotse {
namespace {

TEST(MailtoEncode, KeepsOnlyLettersDigitsAndTenMarks) {
    EXPECT_EQ(mailtoEncode("AZaz09$&+-.:=@_~"), "AZaz09$&+-.:=@_~");
    EXPECT_EQ(mailtoEncode(" \n\r\t/,;?#%!\"'()*<>[\\]^`{|}"),
              "%20%0A%0D%09%2F%2C%3B%3F%23%25%21%22%27%28%29%2A%3C%3E%5B%5C%5D%5E%60%7B%7C%7D");
    // Every byte of a character's UTF-8 form, and bytes that are no character at all.
    EXPECT_EQ(mailtoEncode("ü€ß"), "%C3%BC%E2%82%AC%C3%9F");
    EXPECT_EQ(mailtoEncode(std::string("\x00\x7f\xff", 3)), "%00%7F%FF");
}

} // namespace
} // namespace baulotse
