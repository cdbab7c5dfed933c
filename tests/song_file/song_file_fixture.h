#pragma once
// A fresh song model with the environment installed and a song built through the model, and the
// helpers that turn its saved image into the fixtures of other versions and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/file/engine_song.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

namespace songfiletest {

using namespace mizar::song;
using namespace mizar::song::file;
using Image = std::vector<uint8_t>;

inline uint32_t Word(int32_t position, uint8_t status) {
    return (uint32_t(position) & 0x7fffff00u) | status;
}

// Every table's objects as bytes, by table and slot; free slots as empty entries.
struct ObjectDump {
    std::vector<std::vector<std::vector<uint8_t>>> tables;
    bool operator==(const ObjectDump&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ObjectDump& d) {
    for (size_t t = 0; t < d.tables.size(); ++t) {
        os << "table " << (1888 + 4 * t) << ":";
        for (const auto& o : d.tables[t])
            os << " " << o.size();
        os << "\n";
    }
    return os;
}

inline ObjectDump DumpObjects(SongArena* s, bool with_undo = true) {
    SongArena* saved = CurrentSong();
    SetCurrentSong(s);
    ObjectDump d;
    for (uint32_t t = hdr::kSlots; t <= hdr::kLastTableSlot; t += 4) {
        std::vector<std::vector<uint8_t>> objects;
        if (with_undo || t != kTableUndo) {
            uint32_t bytes = TableByteSize(t);
            for (uint32_t n = 0; n < bytes; n += 4) {
                Addr obj = SongTablePointerOrNull(s, t, int32_t(n));
                if (!obj || ObjectSlotState(s, t, int32_t(n)) > 1) {
                    objects.emplace_back();
                    continue;
                }
                int32_t size = ObjectSizeInSong(s, t, int32_t(n));
                objects.emplace_back(s->ptr(obj), s->ptr(obj) + std::max(size, 0));
            }
        }
        d.tables.push_back(std::move(objects));
    }
    SetCurrentSong(saved);
    return d;
}

class SongFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSongModel();
        ResetFileState();
        RepairModel() = RepairState{};
        FileServices() = SongFileServices{};
        mizar::environment::InstallEnvironmentSongServices();
        mizar::app::AlertTestReset();
        song = CreateNewSong(kSize);
        ASSERT_NE(song, nullptr);
        BuildContent();
        ASSERT_EQ(VerifySongArena(song), "");
    }
    void TearDown() override {
        ResetSongModel();
        mizar::app::AlertTestReset();
    }

    // A folder with two launched sequences (notes, a controller), an alias and a text name.
    void BuildContent() {
        BeginSongChange();
        int32_t a = CreateNamedSequence(" Drums");
        int32_t b = CreateNamedSequence(" Bass");
        Addr h = SequenceByNumber(a);
        song->ptr(h)[seq::kFolderByte] &= ~seq::kFolderBit;
        h = SequenceByNumber(b);
        song->ptr(h)[seq::kFolderByte] &= ~seq::kFolderBit;
        first = a;
        second = b;
        CreateLaunch(4, ev::kBar1, a, 1, false);
        CreateLaunch(4, ev::kBar1 + 0x10000, b, 2, false);
        // Notes get their lengths through the model, which stores them negated in the length unit.
        uint8_t note[12] = {};
        mizar::platform::put_le32(note, Word(ev::kBar1, 0x90));
        note[4] = 100;
        note[5] = 60;
        mizar::platform::put_le32(note + 6, ev::kNotePlaceholder);
        SetEventLength(InsertEventSorted(kTableSequences, a, ev::kBar1, note, 2, 0), kFirstNoteLength);
        mizar::platform::put_le32(note, Word(ev::kBar1 + 0x400, 0x90));
        SetEventLength(InsertEventSorted(kTableSequences, b, ev::kBar1 + 0x400, note, 2, 0), kSecondNoteLength);
        uint8_t ctrl[6] = {};
        mizar::platform::put_le32(ctrl, Word(ev::kBar1 + 0x800, 0xB0));
        ctrl[4] = 64;
        ctrl[5] = 7;
        InsertEventSorted(kTableSequences, b, ev::kBar1 + 0x800, ctrl, 1, 0);
        EndSongChange();
    }

    // The image a save writes.
    Image SavedImage() { return SavedImageOf(song); }
    static Image SavedImageOf(SongArena* s) {
        std::string bytes = SongFileImage(s);
        return Image(bytes.begin(), bytes.end());
    }

    // Reads an image as a new song; answers it (the current song).
    SongArena* Open(const Image& image, std::vector<int> answers = {}) {
        mizar::app::AlertTestReset();
        mizar::app::AlertTestAnswers(std::move(answers));
        return OpenSongImage(image.data(), uint32_t(image.size()));
    }

    // The first text line of every alert shown since the last Open.
    static std::vector<std::string> AlertLines() {
        std::vector<std::string> out;
        for (const auto& a : mizar::app::AlertTestLog())
            out.push_back(a.lines.empty() ? "" : a.lines[0]);
        return out;
    }

    static void SetVersion(Image& img, uint16_t v) {
        mizar::platform::put_le16(img.data() + hdr::kVersion, v);
    }

    // A song of a version below 1001: the header lacks bytes 886 to 1887, and the stored addresses
    // are those of a block 1,002 bytes shorter at the front.
    static Image OldHeaderImage(Image img, uint16_t version) {
        uint32_t base = mizar::platform::le32(img.data() + hdr::kRelocationBase);
        Image out(img.begin(), img.begin() + 886);
        out.insert(out.end(), img.begin() + 1888, img.end());
        mizar::platform::put_le32(out.data() + hdr::kRelocationBase, base + 1002);
        SetVersion(out, version);
        return out;
    }

    // The lengths of the notes of the first and the second sequence, as song positions.
    std::vector<int32_t> NoteLengths(SongArena* s) const {
        SongArena* saved = CurrentSong();
        SetCurrentSong(s);
        std::vector<int32_t> out;
        for (int32_t n : {first, second}) {
            Addr list = EventsOfObject(kTableSequences, n);
            for (Addr e = FirstEventAt(list); e && !IsEndWord(UnitWord(e)); e = NextEvent(e))
                if ((UnitStatus(e) & 0xF0) == 0x90) out.push_back(GetEventLength(e));
        }
        SetCurrentSong(saved);
        return out;
    }
    const std::vector<int32_t> kNoteLengths = {kFirstNoteLength, kSecondNoteLength};

    static constexpr uint32_t kSize = 256 * 1024;
    static constexpr int32_t kFirstNoteLength = 960 << 8, kSecondNoteLength = 480 << 8;
    SongArena* song = nullptr;
    int32_t first = 0, second = 0;
};

} // namespace songfiletest
