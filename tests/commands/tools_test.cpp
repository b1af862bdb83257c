#include "commands/tools.h"

#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <string_view>

namespace baulotse {
namespace {

TEST(NodeMajor, ReadsTheMajorVersionOrZero) {
    struct Case {
        std::string_view text;
        std::int64_t major;
    };
    constexpr std::array cases{
        Case{"v24.11.1\n", 24},
        Case{"v23.9.0", 23},
        Case{"24", 24},
        Case{"  v26.0.0\r\n", 26},
        Case{"+25.1", 25},
        Case{"-3.0", -3},
        Case{"v9223372036854775807.0", std::numeric_limits<std::int64_t>::max()},
        Case{"", 0},
        Case{"v", 0},
        Case{"vX.1", 0},
        Case{"V24.0", 0},
        Case{"vv24", 0},
        Case{"24abc.1", 0},
        Case{"v 24.1", 0},
        Case{".24", 0},
        Case{"99999999999999999999.0", 0},
    };
    for (const auto& [text, major] : cases) {
        EXPECT_EQ(nodeMajor(text), major) << "text: " << text;
    }
}

} // namespace
} // namespace baulotse
