#pragma once

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace mizar::test {

// RunSelfUnderXvfb with the screen's size ("1600x1000x24") and the child's environment ("NAME=value")
// given: the child's exit status and its standard output, which holds GoogleTest's report.
ChildResult RunSelfOnVirtualScreen(const std::string& gtest_filter, const std::string& screen,
                                   const std::vector<std::string>& env);

} // namespace mizar::test
