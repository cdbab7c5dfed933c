#pragma once
// The stand-in card library's observer for this test program: every library call is recorded
// with its arguments (after the part handle), and the card's answers are steered from here.
#include <cstdint>
#include <string>
#include <vector>

#include "ymix2416/ymix2416_observer.h"

extern "C" Ymix2416Observer mizar_ymix2416_observer;

namespace mizar::test::ds2416 {

struct Call {
    std::string name; // after "DS2416_": "Fader_SetValue"
    std::vector<intptr_t> args;
};
std::vector<Call>& RecordedCalls();
// "Fader_SetValue(127) ..." of the calls, leaving out the Create calls.
std::string Describe(const std::vector<Call>& calls);
// Only the calls whose name starts with `prefix`.
std::string DescribeOnly(const std::vector<Call>& calls, const std::string& prefix);

} // namespace mizar::test::ds2416
