#pragma once
// The registry: two hives of keys and typed values, kept as readable text files in the Windows
// directory (registry-user.ini for HKEY_CURRENT_USER, registry-machine.ini for
// HKEY_LOCAL_MACHINE). Key paths use '\' between their parts and, like value names, compare
// without case. Every change is written to the disk at once (atomically) under a file lock, and
// every read sees what another process wrote last.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mizar::platform {

enum class Hive { CurrentUser, LocalMachine };

enum class RegType : uint32_t { String = 1, ExpandString = 2, Binary = 3, Dword = 4, MultiString = 7 };

struct RegValue {
    RegType type = RegType::String;
    std::string data; // the value's bytes; a Dword is 4 little-endian bytes, a String has no terminator
    bool operator==(const RegValue&) const = default;
};

class Registry {
public:
    static bool KeyExists(Hive hive, const std::string& key);
    // Creates the key and every missing key above it. False for an empty or malformed path.
    static bool CreateKey(Hive hive, const std::string& key);
    // Deletes the key with its values and every key below it. False when it did not exist.
    static bool DeleteKey(Hive hive, const std::string& key);

    static std::optional<RegValue> GetValue(Hive hive, const std::string& key, const std::string& name);
    static std::optional<std::string> GetString(Hive hive, const std::string& key, const std::string& name);
    static std::optional<uint32_t> GetDword(Hive hive, const std::string& key, const std::string& name);
    static std::optional<std::string> GetBinary(Hive hive, const std::string& key, const std::string& name);

    // Sets a value, creating its key when needed. An empty name is the key's default value.
    static bool SetValue(Hive hive, const std::string& key, const std::string& name, const RegValue& value);
    static bool SetString(Hive hive, const std::string& key, const std::string& name, const std::string& s);
    static bool SetDword(Hive hive, const std::string& key, const std::string& name, uint32_t v);
    static bool SetBinary(Hive hive, const std::string& key, const std::string& name, const std::string& bytes);
    static bool DeleteValue(Hive hive, const std::string& key, const std::string& name);

    // The names of the keys directly below `key`, and its values, in the order they were created.
    static std::vector<std::string> EnumSubkeys(Hive hive, const std::string& key);
    static std::vector<std::pair<std::string, RegValue>> EnumValues(Hive hive, const std::string& key);

    // Every change reaches the disk when it is made; Flush answers whether the hive's file is sound.
    static bool Flush(Hive hive);
    // The file that holds a hive.
    static std::string HivePath(Hive hive);
};

namespace detail {
// Parses a hive's text as the registry reads it and writes it back as the registry writes it.
std::string NormaliseHiveText(const std::string& text);
} // namespace detail

} // namespace mizar::platform
