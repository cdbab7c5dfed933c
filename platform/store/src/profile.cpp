#include "platform/store/profile.h"

#include "platform/core/paths.h"
#include "text_store.h"

#include <cstdlib>
#include <sstream>

namespace mizar::platform {
namespace {

using detail::LowerAscii;

struct Entry {
    std::string key; // empty for a comment or blank line kept as it was
    std::string value;
    std::string raw;
};
struct Section {
    std::string name;
    std::vector<Entry> entries;
};
struct Ini {
    std::vector<Entry> preamble; // lines before the first section
    std::vector<Section> sections;

    Section* find(const std::string& name) {
        std::string lower = LowerAscii(name);
        for (Section& s : sections)
            if (LowerAscii(s.name) == lower) return &s;
        return nullptr;
    }
};

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

Ini parse(const std::string& text) {
    Ini ini;
    std::istringstream in(text);
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string t = trim(line);
        if (!t.empty() && t[0] == '[' && t.back() == ']') {
            std::string name = trim(t.substr(1, t.size() - 2));
            current = ini.find(name);
            if (!current) {
                ini.sections.push_back(Section{name, {}});
                current = &ini.sections.back();
            }
            continue;
        }
        Entry e;
        size_t eq = t.find('=');
        if (!t.empty() && t[0] != ';' && eq != std::string::npos && eq > 0) {
            e.key = trim(t.substr(0, eq));
            e.value = trim(t.substr(eq + 1));
        } else {
            e.raw = line;
        }
        (current ? current->entries : ini.preamble).push_back(std::move(e));
    }
    return ini;
}

std::string serialise(const Ini& ini) {
    std::string out;
    auto emit = [&](const Entry& e) { out += e.key.empty() ? e.raw + "\n" : e.key + "=" + e.value + "\n"; };
    for (const Entry& e : ini.preamble) emit(e);
    for (const Section& s : ini.sections) {
        out += "[" + s.name + "]\n";
        for (const Entry& e : s.entries) emit(e);
    }
    return out;
}

const Entry* find_entry(Ini& ini, const std::string& section, const std::string& key) {
    Section* s = ini.find(section);
    if (!s) return nullptr;
    std::string lower = LowerAscii(key);
    for (const Entry& e : s->entries)
        if (!e.key.empty() && LowerAscii(e.key) == lower) return &e;
    return nullptr;
}

bool valid_name(const std::string& s) {
    return !trim(s).empty() && s.find_first_of("\r\n[]=") == std::string::npos;
}

} // namespace

ProfileFile ProfileFile::WinIni() { return ProfileFile(WindowsDirectory() + "win.ini"); }

std::string ProfileFile::get_string(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    Ini ini = parse(detail::ReadStoreText(path_));
    const Entry* e = find_entry(ini, section, key);
    return e ? e->value : fallback;
}

int ProfileFile::get_int(const std::string& section, const std::string& key, int fallback) const {
    Ini ini = parse(detail::ReadStoreText(path_));
    const Entry* e = find_entry(ini, section, key);
    if (!e) return fallback;
    return int(std::strtol(e->value.c_str(), nullptr, 10));
}

std::vector<std::string> ProfileFile::keys(const std::string& section) const {
    Ini ini = parse(detail::ReadStoreText(path_));
    std::vector<std::string> out;
    if (Section* s = ini.find(section))
        for (const Entry& e : s->entries)
            if (!e.key.empty()) out.push_back(e.key);
    return out;
}

std::vector<std::string> ProfileFile::sections() const {
    Ini ini = parse(detail::ReadStoreText(path_));
    std::vector<std::string> out;
    for (const Section& s : ini.sections) out.push_back(s.name);
    return out;
}

bool ProfileFile::write_string(const std::string& section, const std::string& key,
                               const std::optional<std::string>& value) {
    if (!valid_name(section) || !valid_name(key)) return false;
    if (value && value->find_first_of("\r\n") != std::string::npos) return false;
    return detail::UpdateStoreText(path_, [&](std::string& text) {
        Ini ini = parse(text);
        Section* s = ini.find(section);
        std::string lower = LowerAscii(key);
        if (!value) {
            if (!s) return false;
            if (std::erase_if(s->entries, [&](const Entry& e) { return !e.key.empty() && LowerAscii(e.key) == lower; }) == 0)
                return false;
            text = serialise(ini);
            return true;
        }
        if (!s) {
            ini.sections.push_back(Section{section, {}});
            s = &ini.sections.back();
        }
        for (Entry& e : s->entries) {
            if (!e.key.empty() && LowerAscii(e.key) == lower) {
                if (e.value == trim(*value)) return false;
                e.value = trim(*value);
                text = serialise(ini);
                return true;
            }
        }
        s->entries.push_back(Entry{key, trim(*value), {}});
        text = serialise(ini);
        return true;
    });
}

bool ProfileFile::delete_section(const std::string& section) {
    return detail::UpdateStoreText(path_, [&](std::string& text) {
        Ini ini = parse(text);
        std::string lower = LowerAscii(section);
        if (std::erase_if(ini.sections, [&](const Section& s) { return LowerAscii(s.name) == lower; }) == 0) return false;
        text = serialise(ini);
        return true;
    });
}

std::string GetProfileString(const std::string& section, const std::string& key, const std::string& fallback) {
    return ProfileFile::WinIni().get_string(section, key, fallback);
}

int GetProfileInt(const std::string& section, const std::string& key, int fallback) {
    return ProfileFile::WinIni().get_int(section, key, fallback);
}

bool WriteProfileString(const std::string& section, const std::string& key, const std::optional<std::string>& value) {
    return ProfileFile::WinIni().write_string(section, key, value);
}

} // namespace mizar::platform
