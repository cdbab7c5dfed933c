// The input file setting names any file: its events come out in the order of their times, each
// with bytes to send, and written back as a capture file they make a file the reader takes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "midiengine/midi_file_views.h"
#include "midifunctions/smf_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<mizar::midi::TimedMidiBytes> events;
    if (mizar::midi::InputFileEvents(data, size, events) != 0) {
        if (!events.empty()) std::abort();
        return 0;
    }
    std::vector<mizar::platform::CapturedMessage> messages;
    uint64_t previous = 0;
    for (const auto& e : events) {
        if (e.bytes.empty() || e.time_us < previous) std::abort();
        previous = e.time_us;
        mizar::platform::CapturedMessage m;
        m.time_us = 1'000'000 + e.time_us;
        m.bytes = e.bytes;
        messages.push_back(std::move(m));
    }
    const std::vector<uint8_t> file = mizar::midi::CaptureFileBytes(messages, 1'000'000);
    mizar::midifunctions::SmfFile back;
    if (mizar::midifunctions::SmfParse(file.data(), file.size(), back) < 0) std::abort();
    return 0;
}
