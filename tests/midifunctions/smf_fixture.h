#pragma once
// A fresh song model with the environment installed, and helpers that build Standard MIDI Files
// and read a song's sequences back as events in file ticks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "midifunctions/smf_file.h"
#include "song/events.h"
#include "song/file/tempo.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace smftest {

using Bytes = std::vector<uint8_t>;

inline Bytes Track(const Bytes& events) {
    uint32_t n = uint32_t(events.size());
    Bytes t(8 + n);
    std::memcpy(t.data(), "MTrk", 4);
    t[4] = uint8_t(n >> 24), t[5] = uint8_t(n >> 16), t[6] = uint8_t(n >> 8), t[7] = uint8_t(n);
    std::copy(events.begin(), events.end(), t.begin() + 8);
    return t;
}

inline Bytes File(uint16_t format, uint16_t division, std::initializer_list<Bytes> tracks) {
    Bytes f = mizar::midifunctions::SmfHeader(format, int(tracks.size()), division);
    for (const Bytes& t : tracks) {
        Bytes c = Track(t);
        f.insert(f.end(), c.begin(), c.end());
    }
    return f;
}

// One event of a song sequence as it plays: absolute song ticks from bar 1.
struct PlayedEvent {
    int64_t ticks;
    uint8_t status, data1, data2;
    int64_t length; // notes: ticks
    bool operator==(const PlayedEvent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const PlayedEvent& e) {
    return os << "{" << e.ticks << ", 0x" << std::hex << int(e.status) << std::dec << ", " << int(e.data1)
              << ", " << int(e.data2) << ", " << e.length << "}";
}

class SmfSongTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        mizar::song::InstallTempoServices();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers({});
    }
    void TearDown() override {
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
        mizar::app::AlertTestEnd();
    }
    std::vector<std::string> AlertLines() const {
        std::vector<std::string> out;
        for (const auto& a : mizar::app::AlertTestLog()) {
            std::string s;
            for (const auto& l : a.lines)
                s += (s.empty() ? "" : "|") + l;
            out.push_back(s);
        }
        return out;
    }
};

} // namespace smftest
