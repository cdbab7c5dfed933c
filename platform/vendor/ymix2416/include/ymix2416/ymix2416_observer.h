#pragma once
// How a test watches and steers the stand-in card library: the test program defines (and
// exports) `mizar_ymix2416_observer`; the library finds it when it is loaded and then records
// every call through it and takes its settings from it. Without one it simulates a card quietly.
#include <stdint.h>

extern "C" {

struct Ymix2416Observer {
    // Called for every library call: its name and its arguments.
    void (*record)(const char* name, const intptr_t* arguments, int count);
    int32_t boards;        // what DS2416_Caps_GetNumBoards answers
    int32_t connections;   // what DS2416_Clock_GetConnectStatus answers
    int32_t answer_offset; // setters put the value plus this into effect and answer it
    int32_t live_handles;  // written by the library: part handles made and not freed
};

} // extern "C"

#define YMIX2416_OBSERVER_SYMBOL "mizar_ymix2416_observer"
