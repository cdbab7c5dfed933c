#include "platform/store/registry.h"

#include "platform/core/byteorder.h"
#include "platform/core/paths.h"
#include "text_store.h"

#include <cstdio>
#include <sstream>

namespace mizar::platform {
namespace {

using detail::LowerAscii;

struct Key {
    std::string path;                                  // as first spelled
    std::vector<std::pair<std::string, RegValue>> values;
};

// A hive in file order. Lookups compare lower-cased paths and names.
struct Tree {
    std::vector<Key> keys;

    Key* find(const std::string& path) {
        std::string lower = LowerAscii(path);
        for (Key& k : keys)
            if (LowerAscii(k.path) == lower) return &k;
        return nullptr;
    }
    Key& ensure(const std::string& path) {
        // Ancestors first, so that every key's parent exists.
        size_t pos = 0;
        while ((pos = path.find('\\', pos)) != std::string::npos) {
            std::string parent = path.substr(0, pos);
            if (!find(parent)) keys.push_back(Key{parent, {}});
            ++pos;
        }
        if (Key* k = find(path)) return *k;
        keys.push_back(Key{path, {}});
        return keys.back();
    }
};

// Normalises a key path: no leading, trailing or doubled separators. Empty when malformed.
std::string normalise(const std::string& key) {
    std::string out;
    for (char c : key) {
        if (c == '\n' || c == '\r' || c == '\0') return {};
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\\') out.pop_back();
    return out;
}

std::string quote(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[5];
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    return out + "\"";
}

// Reads a quoted string at s[pos]; advances pos past it. False when malformed.
bool unquote(const std::string& s, size_t& pos, std::string& out) {
    if (pos >= s.size() || s[pos] != '"') return false;
    out.clear();
    for (++pos; pos < s.size(); ++pos) {
        char c = s[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        if (++pos >= s.size()) return false;
        switch (s[pos]) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
            if (pos + 2 >= s.size()) return false;
            unsigned v = 0;
            if (std::sscanf(s.c_str() + pos + 1, "%2x", &v) != 1) return false;
            out.push_back(char(v));
            pos += 2;
            break;
        }
        default: return false;
        }
    }
    return false;
}

std::string hex_bytes(const std::string& data) {
    std::string out;
    char buf[4];
    for (size_t i = 0; i < data.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", static_cast<unsigned char>(data[i]));
        out += buf;
    }
    return out;
}

bool parse_hex_bytes(const std::string& s, std::string& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] == ',' || s[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[i])) ||
            !std::isxdigit(static_cast<unsigned char>(s[i + 1])))
            return false;
        out.push_back(char(std::stoi(s.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return true;
}

std::string format_value(const RegValue& v) {
    char buf[16];
    switch (v.type) {
    case RegType::String: return quote(v.data);
    case RegType::Dword:
        if (v.data.size() == 4) {
            std::snprintf(buf, sizeof buf, "dword:%08x", le32(reinterpret_cast<const uint8_t*>(v.data.data())));
            return buf;
        }
        break;
    case RegType::Binary: return "hex:" + hex_bytes(v.data);
    default: break;
    }
    std::snprintf(buf, sizeof buf, "hex(%x):", unsigned(v.type));
    return buf + hex_bytes(v.data);
}

bool parse_value(const std::string& s, RegValue& v) {
    if (!s.empty() && s[0] == '"') {
        size_t pos = 0;
        v.type = RegType::String;
        return unquote(s, pos, v.data) && pos == s.size();
    }
    if (s.rfind("dword:", 0) == 0 && s.size() == 14) {
        uint32_t d = uint32_t(std::stoul(s.substr(6), nullptr, 16));
        v.type = RegType::Dword;
        v.data.assign(4, '\0');
        put_le32(reinterpret_cast<uint8_t*>(v.data.data()), d);
        return true;
    }
    if (s.rfind("hex:", 0) == 0) {
        v.type = RegType::Binary;
        return parse_hex_bytes(s.substr(4), v.data);
    }
    if (s.rfind("hex(", 0) == 0) {
        size_t close = s.find("):");
        if (close == std::string::npos) return false;
        v.type = RegType(std::stoul(s.substr(4, close - 4), nullptr, 16));
        return parse_hex_bytes(s.substr(close + 2), v.data);
    }
    return false;
}

Tree parse(const std::string& text) {
    Tree tree;
    Key* current = nullptr;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t end = line.rfind(']');
            std::string path = end == std::string::npos ? std::string() : normalise(line.substr(1, end - 1));
            current = path.empty() ? nullptr : &tree.ensure(path);
            continue;
        }
        if (!current) continue;
        std::string name;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!unquote(line, pos, name)) {
            continue; // a damaged line is passed over; the rest of the hive stays readable
        }
        if (pos >= line.size() || line[pos] != '=') continue;
        RegValue v;
        try {
            if (!parse_value(line.substr(pos + 1), v)) continue;
        } catch (...) {
            continue;
        }
        current->values.emplace_back(name, std::move(v));
    }
    return tree;
}

std::string serialise(const Tree& tree) {
    std::string out = "; Mizar Obsidian registry hive\n";
    for (const Key& k : tree.keys) {
        out += "\n[" + k.path + "]\n";
        for (const auto& [name, value] : k.values)
            out += (name.empty() ? std::string("@") : quote(name)) + "=" + format_value(value) + "\n";
    }
    return out;
}

Tree load(Hive hive) { return parse(detail::ReadStoreText(Registry::HivePath(hive))); }

bool update(Hive hive, const std::function<bool(Tree&)>& edit) {
    return detail::UpdateStoreText(Registry::HivePath(hive), [&](std::string& text) {
        Tree tree = parse(text);
        if (!edit(tree)) return false;
        text = serialise(tree);
        return true;
    });
}

std::pair<std::string, RegValue>* find_value(Key& k, const std::string& name) {
    std::string lower = LowerAscii(name);
    for (auto& entry : k.values)
        if (LowerAscii(entry.first) == lower) return &entry;
    return nullptr;
}

} // namespace

std::string Registry::HivePath(Hive hive) {
    return WindowsDirectory() + (hive == Hive::CurrentUser ? "registry-user.ini" : "registry-machine.ini");
}

bool Registry::KeyExists(Hive hive, const std::string& key) {
    std::string path = normalise(key);
    Tree tree = load(hive);
    return !path.empty() && tree.find(path) != nullptr;
}

bool Registry::CreateKey(Hive hive, const std::string& key) {
    std::string path = normalise(key);
    if (path.empty()) return false;
    return update(hive, [&](Tree& tree) {
        if (tree.find(path)) return false;
        tree.ensure(path);
        return true;
    });
}

bool Registry::DeleteKey(Hive hive, const std::string& key) {
    std::string path = normalise(key);
    if (path.empty()) return false;
    bool found = false;
    std::string lower = LowerAscii(path);
    bool ok = update(hive, [&](Tree& tree) {
        std::erase_if(tree.keys, [&](const Key& k) {
            std::string l = LowerAscii(k.path);
            bool hit = l == lower || l.rfind(lower + "\\", 0) == 0;
            found = found || hit;
            return hit;
        });
        return found;
    });
    return ok && found;
}

std::optional<RegValue> Registry::GetValue(Hive hive, const std::string& key, const std::string& name) {
    Tree tree = load(hive);
    Key* k = tree.find(normalise(key));
    if (!k) return std::nullopt;
    auto* v = find_value(*k, name);
    if (!v) return std::nullopt;
    return v->second;
}

std::optional<std::string> Registry::GetString(Hive hive, const std::string& key, const std::string& name) {
    auto v = GetValue(hive, key, name);
    if (!v || (v->type != RegType::String && v->type != RegType::ExpandString)) return std::nullopt;
    return v->data;
}

std::optional<uint32_t> Registry::GetDword(Hive hive, const std::string& key, const std::string& name) {
    auto v = GetValue(hive, key, name);
    if (!v || v->type != RegType::Dword || v->data.size() != 4) return std::nullopt;
    return le32(reinterpret_cast<const uint8_t*>(v->data.data()));
}

std::optional<std::string> Registry::GetBinary(Hive hive, const std::string& key, const std::string& name) {
    auto v = GetValue(hive, key, name);
    if (!v) return std::nullopt;
    return v->data;
}

bool Registry::SetValue(Hive hive, const std::string& key, const std::string& name, const RegValue& value) {
    std::string path = normalise(key);
    if (path.empty()) return false;
    return update(hive, [&](Tree& tree) {
        Key& k = tree.ensure(path);
        if (auto* v = find_value(k, name)) {
            if (v->second == value) return false;
            v->second = value;
        } else {
            k.values.emplace_back(name, value);
        }
        return true;
    });
}

bool Registry::SetString(Hive hive, const std::string& key, const std::string& name, const std::string& s) {
    return SetValue(hive, key, name, RegValue{RegType::String, s});
}

bool Registry::SetDword(Hive hive, const std::string& key, const std::string& name, uint32_t d) {
    std::string bytes(4, '\0');
    put_le32(reinterpret_cast<uint8_t*>(bytes.data()), d);
    return SetValue(hive, key, name, RegValue{RegType::Dword, bytes});
}

bool Registry::SetBinary(Hive hive, const std::string& key, const std::string& name, const std::string& bytes) {
    return SetValue(hive, key, name, RegValue{RegType::Binary, bytes});
}

bool Registry::DeleteValue(Hive hive, const std::string& key, const std::string& name) {
    std::string path = normalise(key);
    bool found = false;
    bool ok = update(hive, [&](Tree& tree) {
        Key* k = tree.find(path);
        if (!k) return false;
        std::string lower = LowerAscii(name);
        found = std::erase_if(k->values, [&](const auto& e) { return LowerAscii(e.first) == lower; }) > 0;
        return found;
    });
    return ok && found;
}

std::vector<std::string> Registry::EnumSubkeys(Hive hive, const std::string& key) {
    std::string path = normalise(key);
    std::string prefix = LowerAscii(path) + "\\";
    std::vector<std::string> out;
    for (const Key& k : load(hive).keys) {
        std::string l = LowerAscii(k.path);
        if (l.size() > prefix.size() && l.rfind(prefix, 0) == 0 && l.find('\\', prefix.size()) == std::string::npos)
            out.push_back(k.path.substr(prefix.size()));
    }
    return out;
}

std::vector<std::pair<std::string, RegValue>> Registry::EnumValues(Hive hive, const std::string& key) {
    Tree tree = load(hive);
    Key* k = tree.find(normalise(key));
    return k ? k->values : std::vector<std::pair<std::string, RegValue>>{};
}

std::string detail::NormaliseHiveText(const std::string& text) { return serialise(parse(text)); }

bool Registry::Flush(Hive) {
    // Each change was synced and renamed into place when it was made.
    return true;
}

} // namespace mizar::platform
