#pragma once
// The benchmarks' common output: besides their own detail lines, each figure of the compass
// is printed as one line that scripts/bench gathers into its table:
//
//     compass<TAB>figure<TAB>ours<TAB>reference<TAB>ratio<TAB>target
//
// Times are the best of several runs on both sides, so that a busy machine disturbs the
// ratio as little as it can.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace baulotse::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

/// The shortest of `runs` runs of `work`, in seconds; negative when a run failed.
inline double bestOf(int runs, const std::function<bool()>& work) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!work()) {
            return -1;
        }
        const double took = seconds(Clock::now() - start);
        best = best < 0 ? took : std::min(best, took);
    }
    return best;
}

/// The shortest of `runs` runs of a shell command, in seconds; negative when it failed.
inline double bestOfCommand(int runs, const std::string& command,
                            const std::function<void()>& before = {}) {
    double best = -1;
    for (int i = 0; i < runs; ++i) {
        if (before) {
            before();
        }
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            return -1;
        }
        const double took = seconds(Clock::now() - start);
        best = best < 0 ? took : std::min(best, took);
    }
    return best;
}

/// One line of the compass table (see above); empty fields print as "-".
inline void compass(const std::string& figure, const std::string& ours,
                    const std::string& reference, const std::string& ratio,
                    const std::string& target = {}) {
    auto field = [](const std::string& text) {
        return text.empty() ? std::string("-") : text;
    };
    std::printf("compass\t%s\t%s\t%s\t%s\t%s\n", figure.c_str(), field(ours).c_str(),
                field(reference).c_str(), field(ratio).c_str(), field(target).c_str());
    std::fflush(stdout);
}

/// printf into a std::string.
template <class... Args>
std::string format(const char* pattern, Args... args) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

/// "12.3 ms" for a time in seconds.
inline std::string millis(double seconds) {
    return format("%.1f ms", seconds * 1000);
}

} // namespace baulotse::bench
