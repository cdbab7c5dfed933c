#pragma once
// What the dispatching test module saw and what it hands out; shared by the module, the tests
// and the fuzz target that read it through its exported `dm_state`.
#include <cstdint>

extern "C" {
struct DmRequest {
    int32_t request;
    intptr_t element, a3, a4, a5, a6, a7, a8;
    char text[96];
};
struct DmState {
    int count;
    DmRequest log[512];
    int value_width; // answer of request 2
    int label_width; // answer of request 3
    const uint8_t* templates13[64];
    const uint8_t* templates14[64];
    const uint8_t* templates1[64][4]; // element templates of request 1 (element, variant)
};
}
