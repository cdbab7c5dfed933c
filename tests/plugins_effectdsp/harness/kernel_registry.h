#pragma once
// Kernels by name, configured for a channel count and set from a list of values (missing values take
// the defaults shown by the message), for the command line and table-driven tests.
#include "kernel_harness.h"

#include <memory>
#include <string>
#include <vector>

namespace mizar::plugins::fxtest {

std::string KernelNames();
struct MadeKernel {
    std::unique_ptr<AudioProcessor> kernel; // null only for an unknown name
    int32_t configure = 0;                  // Configure's answer; the set operation runs only after 0
    int32_t set = 0;
    std::string message; // the kernel, the values used and the codes, or why there is no kernel
};
MadeKernel MakeKernel(const std::string& name, BuiltinPlugin& owner, int32_t inputs, int32_t outputs,
                      float rate, const std::vector<float>& values);

} // namespace mizar::plugins::fxtest
