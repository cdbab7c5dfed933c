/*
 * Keeps a log of the card library's calls, which the exported observer feeds through Record, and
 * turns it into one line of text for the tests to compare.
 */
#include "ds2416_recorder.h"

namespace mizar::test::ds2416 {

// A static inside the function is built on first use, so globals of other source files may bind to
// it during start-up.
std::vector<Call>& RecordedCalls() {
    static std::vector<Call> calls;
    return calls;
}

namespace {

void Record(const char* name, const intptr_t* a, int n) {
    std::string s = name;
    // Caps and Create calls have no leading part handle, so their first argument is kept.
    bool has_handle = s.find("_Caps_") == std::string::npos && s.find("_Create") == std::string::npos;
    Call c{s.substr(7), {}};
    for (int i = has_handle ? 1 : 0; i < n; ++i)
        c.args.push_back(a[i]);
    RecordedCalls().push_back(c);
}

std::string One(const Call& c) {
    std::string s = c.name + "(";
    for (size_t i = 0; i < c.args.size(); ++i)
        s += (i ? "," : "") + std::to_string(c.args[i]);
    return s + ") ";
}

} // namespace

std::string Describe(const std::vector<Call>& calls) {
    std::string s;
    for (const Call& c : calls)
        if (c.name.find("_Create") == std::string::npos) s += One(c);
    return s;
}

std::string DescribeOnly(const std::vector<Call>& calls, const std::string& prefix) {
    std::string s;
    for (const Call& c : calls)
        if (c.name.compare(0, prefix.size(), prefix) == 0) s += One(c);
    return s;
}

} // namespace mizar::test::ds2416

extern "C" {
__attribute__((visibility("default")))
Ymix2416Observer mizar_ymix2416_observer = {mizar::test::ds2416::Record, 1, 1, 0, 0};
}
