#pragma once
// Child programs started from an argument vector: no shell ever reads the arguments.
#include <string>
#include <vector>

namespace mizar::platform {

// Starts `argv[0]` (searched on PATH when it has no '/') with `argv` and does not wait for it; a
// thread of its own collects its exit. False when the vector is empty or the program cannot start.
bool StartDetachedProcess(const std::vector<std::string>& argv);

} // namespace mizar::platform
