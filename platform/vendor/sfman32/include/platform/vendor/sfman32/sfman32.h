#pragma once
// The SoundFont manager library's interface as the program uses it: the export "SFManager" holds
// the entry function, which answers the function table for version 0x10001. Each entry answers 0
// for success. This is our own small layer: pointers are native.
#include <cstdint>

namespace mizar::sfman {

constexpr uint32_t kVersion = 0x10001;
constexpr const char* kExportName = "SFManager";
constexpr const char* kLibraryName = "SFMAN32.DLL";
constexpr int32_t kNoRoom = 205; // a bank load that does not fit the device's memory
constexpr uint16_t kFree = 0xFFFF;
constexpr int kDescriptionSize = 102, kDescriptionName = 22;
constexpr int kBanks = 128;

struct Location {
    uint16_t bank = 0, preset = 0;
};
struct Buffer {
    uint32_t size = 0;
    char* data = nullptr;
    uint32_t flag = 0;
    uint16_t answer = 0;
};

// The table's entries by position.
struct FunctionTable {
    int32_t (*device_count)(uint32_t* count);                             // 0
    int32_t (*device_description)(uint16_t device, uint8_t* record);      // 1: a 102-byte record
    void* reserved2;                                                      // 2
    void* reserved3;                                                      // 3
    int32_t (*open)(uint16_t device);                                     // 4
    int32_t (*close)(uint16_t device);                                    // 5
    int32_t (*bank_position)(uint16_t device, Location* where);           // 6: the holder, or kFree
    void* reserved7;                                                      // 7
    int32_t (*mode_list)(uint16_t device, Buffer* buffer);                // 8
    int32_t (*current_mode)(uint16_t device, Buffer* buffer);             // 9: the index in answer
    int32_t (*select_mode)(uint16_t device, uint16_t mode);               // 10
    int32_t (*load_bank)(uint16_t device, Location* where, Buffer* path); // 11
    int32_t (*bank_name)(uint16_t device, Location* where, Buffer* name); // 12
    int32_t (*bank_file)(uint16_t device, Location* where, Buffer* path); // 13
    int32_t (*clear_bank)(uint16_t device, Location* where);              // 14
    int32_t (*load_preset)(uint16_t device, Location* from, Location* to, Buffer* path); // 15
    int32_t (*preset_name)(uint16_t device, Location* where, Buffer* name);              // 16
    int32_t (*clear_preset)(uint16_t device, Location* where);                           // 17
};

using EntryFunction = int32_t (*)(uint32_t version, FunctionTable** table);

} // namespace mizar::sfman
