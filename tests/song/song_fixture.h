#pragma once
// A fresh song model with the environment installed and one new song as the current song, and
// helpers that read event lists back as units.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace songtest {

using namespace mizar::song;

struct Unit {
    uint32_t word;
    uint8_t d2, d1; // d1 with the selected bit
    bool operator==(const Unit&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Unit& u) {
    return os << std::hex << "{0x" << u.word << ", 0x" << int(u.d2) << ", 0x" << int(u.d1) << "}" << std::dec;
}

// Every unit of object n's list before its end unit.
inline std::vector<Unit> Units(uint32_t table, int32_t n) {
    std::vector<Unit> out;
    SongArena* s = CurrentSong();
    Addr list = EventsOfObject(table, n);
    for (Addr a = list; !IsEndWord(ReadU32(s, a)); a += 6)
        out.push_back({ReadU32(s, a), s->ptr(a)[4], s->ptr(a)[5]});
    return out;
}

// A model of one event's units as bytes.
inline std::vector<uint8_t> Model(std::initializer_list<Unit> units) {
    std::vector<uint8_t> b;
    for (const Unit& u : units) {
        uint8_t x[6];
        mizar::platform::put_le32(x, u.word);
        x[4] = u.d2;
        x[5] = u.d1;
        b.insert(b.end(), x, x + 6);
    }
    return b;
}

inline uint32_t Word(int32_t position, uint8_t status) {
    return (uint32_t(position) & 0x7fffff00u) | status;
}

class SongTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSongModel();
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        song = CreateNewSong(kSize);
        ASSERT_NE(song, nullptr);
        ASSERT_EQ(VerifySongArena(song), "");
    }
    void TearDown() override {
        ResetSongModel();
        mizar::app::AlertTestReset();
    }
    void Sound() { ASSERT_EQ(VerifySongArena(song), ""); }
    size_t AlertCount() const { return mizar::app::AlertTestLog().size(); }

    static constexpr uint32_t kSize = 256 * 1024;
    SongArena* song = nullptr;
};

} // namespace songtest
