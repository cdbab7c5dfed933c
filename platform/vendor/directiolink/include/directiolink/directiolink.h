#pragma once
// The Direct I/O link library's table and block description, as the program and the library
// share them, and the script through which a test steers the stand-in library: the test program
// defines (and exports) `mizar_directiolink_script`; the library finds it when it is loaded.
// Without one the library serves the first platform audio device listed, 2 inputs and 2 outputs.
#include <atomic>
#include <cstdint>

extern "C" {

constexpr int32_t kDirectIoTableEntries = 24;
// Sample format identifiers: 0 16-bit, 1 24-bit (3 bytes a sample), 2 32-bit integer, 3 float.
constexpr int32_t kDirectIoFormat16 = 0, kDirectIoFormat24 = 1, kDirectIoFormat32 = 2, kDirectIoFormatFloat = 3;
constexpr int32_t kDirectIoMaxChannels = 64;

struct DirectIoChannelRecord { // 16 bytes
    void* buffer;
    int32_t length; // samples
    int32_t format; // identifier
};
struct DirectIoChannelList {
    int32_t count;
    DirectIoChannelRecord channels[kDirectIoMaxChannels];
};
// Handed to the block callback once per hardware buffer; words in this order.
struct DirectIoBlockDescription {
    intptr_t frames;                // samples of every channel of the block
    void* user;                     // the value given with the callback
    DirectIoChannelList* outputs;
    DirectIoChannelList* inputs;
    intptr_t error;                 // non-zero: the hardware failed this buffer
};
using DirectIoBlockCallback = int16_t (*)(DirectIoBlockDescription* block);

// The table `GetIODriverTable` answers: a version word (24), then the entries by position.
struct DirectIoFunctionTable {
    int32_t version;
    void* entries[kDirectIoTableEntries]; // entries[n - 1] is entry n
};
using DirectIoGetTable = DirectIoFunctionTable* (*)();

// The entries' types, by number.
using DioCurrentRate = int16_t (*)(int32_t device, double* rate);                         // 1
using DioPosition = int16_t (*)(int32_t device, int32_t* value, int32_t* position);       // 2
using DioVoid = int16_t (*)();                                                            // 3 4 8 9 23 24
using DioDevice = int16_t (*)(int32_t device);                                            // 5
using DioChannel = int16_t (*)(int32_t device, int32_t channel);                          // 6 7 11 14
using DioChannelFormat = int16_t (*)(int32_t device, int32_t channel, int32_t format);    // 10 13
using DioCount = int16_t (*)(int32_t device, int32_t* count);                             // 12 16
using DioInstall = int16_t (*)(int32_t device, DirectIoBlockCallback callback, void* user); // 15
using DioBufferSize = int16_t (*)(int32_t device, int32_t requested, int32_t* actual);    // 17
using DioFormat = int16_t (*)(int32_t device, int32_t format);                            // 18
using DioSetRate = int16_t (*)(int32_t device, double* rate);                             // 19
using DioLimits = int16_t (*)(int32_t device, int32_t* minimum, int32_t* maximum, int32_t* a, int32_t* b); // 20
using DioSelect = int16_t (*)(int32_t* device);                                           // 21
using DioMask = int16_t (*)(uint32_t* mask);                                              // 22

struct DirectIoLinkScript {
    // What the library answers.
    int32_t table_word = 24;
    bool no_table = false;
    int16_t open_answer = 0;          // entry 23
    uint32_t device_mask = 1;
    uint32_t formats = 0xf;           // bit n: identifier n supported
    int32_t min_buffer = 64, max_buffer = 8192;
    int32_t inputs = 2, outputs = 2;
    int16_t set_rate_answer_once = 0; // the next entry 19 answers this once
    int16_t buffer_answer_once = 0;   // the next entry 17 answers this once
    double reported_rate = 0.0;       // entry 1 after a -6010/-6012 retry: 0.0 unless set
    const char* device = "Null";      // the platform audio device that plays (null: the first listed)
    // What the library saw.
    int32_t calls[kDirectIoTableEntries + 1] = {};
    int32_t buffer_size = 0;
    double rate = 0.0;
    int32_t output_format = -1, input_format = -1;
    int32_t outputs_open = 0, inputs_open = 0;
    bool loaded = false;
    // The next block's description carries this error code / claims this many outputs (once).
    std::atomic<int32_t> inject_error{0};
    std::atomic<int32_t> inject_output_count{-1};
    // The first two outputs as floats, as they go to the device.
    float* capture[2] = {};
    int64_t capture_frames = 0;
    std::atomic<int64_t> captured{0};
    std::atomic<int64_t> blocks{0};
};

} // extern "C"

#define DIRECTIOLINK_SCRIPT_SYMBOL "mizar_directiolink_script"
