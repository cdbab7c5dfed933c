/*
 * Recognizes loop files by their extension and leaves the closer check to the hook in RexSupport,
 * if one is set.
 */
#include "sampler/rex_check.h"

#include "sampler/rex_support.h"

#include <cctype>
#include <string>

namespace mizar::sampler {

namespace {

// Packs the four characters with the first in the highest byte: "REX " gives 0x52455820.
constexpr uint32_t code(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

uint32_t type_of_name(const std::string& name) {
    const size_t dot = name.rfind('.');
    // Only what follows the last dot counts, in either case.
    if (dot == std::string::npos) return 0;
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = char(std::tolower(uint8_t(c)));
    if (ext == ".rex") return code("REX ");
    if (ext == ".rx2") return code("REX2");
    if (ext == ".rcy") return code("RCSO");
    return 0;
}

} // namespace

// Both result pointers may be null; the type is set even when the check fails.
int RexFileCheck(const app::FileSpec& spec, uint32_t* type, int32_t* error) {
    const uint32_t t = type_of_name(spec.name);
    if (type) *type = t;
    if (error) *error = 0;
    if (!t) return 0;
    if (RexSupport().file_check) return RexSupport().file_check(spec, type, error);
    // Without the import installed every loop file is a library problem.
    if (error) *error = -2;
    return 0;
}

} // namespace mizar::sampler
