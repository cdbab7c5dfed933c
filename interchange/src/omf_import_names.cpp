// The names of the files the OMF import makes for media stored inside an OMF file.
#include <cctype>
#include <cstdio>
#include <vector>

#include "interchange/interchange.h"

namespace mizar::interchange {

namespace {

constexpr size_t kNameLength = 31;

std::string Sanitized(std::string name) {
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    SanitizeFileName(buffer.data());
    return buffer.data();
}

// A base that names no file of its own (nothing, "." or "..") is named as such.
std::string Named(const std::string& base) {
    return base.empty() || base == "." || base == ".." ? std::string("No Name") : base;
}

} // namespace

std::string OmfImportFileName(const std::string& mob_name,
                              const std::function<bool(const std::string&)>& taken) {
    std::string base = mob_name, extension = ".WAV";
    // "Take.2" keeps its number: only a '.' followed by something other than a digit starts an extension.
    if (const size_t dot = mob_name.rfind('.');
        dot != std::string::npos && dot + 1 < mob_name.size() &&
        !std::isdigit(static_cast<unsigned char>(mob_name[dot + 1]))) {
        base = mob_name.substr(0, dot);
        extension = mob_name.substr(dot);
    }
    extension = extension.substr(0, kNameLength - 1);
    base = Named(base);
    std::string name = Sanitized(base.substr(0, kNameLength - extension.size()) + extension);
    for (int32_t counter = 1; taken && taken(name) && counter < 100000; ++counter) {
        // A "#n" the base already ends in is replaced, not added to.
        if (const size_t hash = base.rfind('#');
            hash != std::string::npos && hash + 1 < base.size() &&
            base.find_first_not_of("0123456789", hash + 1) == std::string::npos)
            base = Named(base.substr(0, hash));
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "#%d", int(counter));
        const size_t room = kNameLength - extension.size() - std::string(suffix).size();
        name = Sanitized(base.substr(0, room) + suffix + extension);
    }
    return name;
}

} // namespace mizar::interchange
