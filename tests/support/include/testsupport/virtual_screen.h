#pragma once
// For tests that drive the staged program on a virtual X server: a server of their own, and waits
// that end as soon as what they wait for holds.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/testsupport.h"

namespace mizar::test {

// RunSelfUnderXvfb with the screen's size ("1600x1000x24") and the child's environment ("NAME=value")
// given: the child's exit status and its standard output, which holds GoogleTest's report.
ChildResult RunSelfOnVirtualScreen(const std::string& gtest_filter, const std::string& screen,
                                   const std::vector<std::string>& env);

// Asks `done` every `poll_ms` until it holds or `timeout_ms` of the clock have passed; true when it
// held. On a loaded machine each question (a child process, a screen dump) takes long, so the limit
// is the clock's, not a count of questions; the limits are generous because they only bound a
// failure.
template <class Done> bool WaitUntil(int timeout_ms, int poll_ms, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
    }
}

} // namespace mizar::test
