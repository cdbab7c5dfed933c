// Song files come from disks, mail and other machines: whatever their bytes, reading gives a song
// the structure walk accepts and the model can walk, edit, save and read again. Inputs starting with 'P'
// patch a built-in valid song (offset and value pairs), so the damage lands inside a real structure; 'O'
// patches a built-in song of the 4.8 layout (with a macro) that the reader converts; others are whole files.
// The bytes 1 to 8 of an input also answer the reader's questions (and byte 1 sets the block check).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "environment/macro_inner.h"
#include "platform/core/byteorder.h"
#include "song/arena_check.h"
#include "song/events.h"
#include "song/file/object_conversion.h"
#include "song/file/services.h"
#include "song/file/song_file.h"
#include "song/lock.h"
#include "song/model_state.h"
#include "song/repair.h"
#include "song/sequence.h"

using namespace mizar::song;
using namespace mizar::song::file;

namespace {

void fresh_model() {
    ResetSongModel();
    ResetFileState();
    RepairModel() = RepairState{};
    FileServices() = SongFileServices{};
    FileServices().macro_inner_at = mizar::environment::MacroInnerAt;
    FileServices().macro_inner_ordinal = mizar::environment::MacroInnerOrdinal;
    InstallSongObjectConversion();
    mizar::environment::InstallEnvironmentSongServices();
}

// A song with a folder, two launched sequences and their events, saved as a file image.
const std::string& valid_image() {
    static const std::string image = [] {
        fresh_model();
        mizar::app::AlertTestReset();
        SongArena* s = CreateNewSong(256 * 1024);
        BeginSongChange();
        int32_t a = CreateNamedSequence(" A"), b = CreateNamedSequence(" B");
        CreateLaunch(4, 0x960000, a, 1, false);
        CreateLaunch(4, 0x970000, b, 2, false);
        uint8_t note[12] = {};
        mizar::platform::put_le32(note, 0x960090);
        note[4] = 100;
        note[5] = 60;
        mizar::platform::put_le32(note + 6, 0x8003c000u);
        InsertEventSorted(kTableSequences, a, 0x960000, note, 2, 0);
        EndSongChange();
        std::string out = SongFileImage(s);
        ResetSongModel();
        return out;
    }();
    return image;
}

// The valid song in the 4.8 layout, with a macro of that layout (a Monitor cabled to its router).
const std::string& old_image() {
    static const std::string image = [] {
        fresh_model();
        mizar::app::AlertTestReset();
        SongArena* s = OpenSongImage(reinterpret_cast<const uint8_t*>(valid_image().data()),
                                     uint32_t(valid_image().size()));
        if (!s) std::abort();
        ConvertSongObjects(kMarkCurrent);
        std::vector<uint8_t> m(120 + 74 + 104, 0);
        m[3] = 25;
        mizar::platform::put_le32(m.data() + 68, 2);
        mizar::platform::put_le32(m.data() + 112, 120);
        mizar::platform::put_le32(m.data() + 116, 194);
        m[120 + 3] = 19;
        mizar::platform::put_le16(m.data() + 120, 74);
        mizar::platform::put_le16(m.data() + 120 + 20, 70);
        mizar::platform::put_le16(m.data() + 120 + 70, (194 - 120) / 2);
        m[120 + 72] = 0x02;
        m[194 + 2] = 0x80, m[194 + 3] = 26;
        mizar::platform::put_le16(m.data() + 194, 104);
        mizar::platform::put_le16(m.data() + 194 + 20, 104);
        mizar::platform::put_le32(m.data() + 194 + 64, 194);
        mizar::platform::put_le32(m.data() + 64, uint32_t(m.size() - 112));
        mizar::platform::put_le16(m.data() + 20, uint16_t(m.size()));
        mizar::platform::put_le16(m.data(), uint16_t(m.size()));
        BeginSongChange();
        if (mizar::environment::EnvCreateObject(0, -1, 64, int32_t(m.size())))
            std::memcpy(s->ptr(EnvObjectByNumber(64)), m.data(), m.size());
        ConvertSongObjects(kShrinkToOld);
        EndSongChange();
        std::string out = SongFileImage(s);
        mizar::platform::put_le16(reinterpret_cast<uint8_t*>(out.data()) + hdr::kVersion, 1251);
        // The seed itself converts and loads, or the damage would only meet the refusal.
        const int refused = FileState().refusals;
        OpenSongImage(reinterpret_cast<const uint8_t*>(out.data()), uint32_t(out.size()));
        if (FileState().refusals != refused) std::abort();
        ResetSongModel();
        return out;
    }();
    return image;
}

// Every table's objects: sizes and event lists as the model reads them.
void walk_song(SongArena* s) {
    for (uint32_t t = hdr::kSlots; t <= hdr::kLastTableSlot; t += 4) {
        uint32_t bytes = TableByteSize(t);
        for (uint32_t n = 0; n < bytes && n < 4096; n += 4) {
            if (ObjectSlotState(s, t, int32_t(n)) > 1) continue;
            (void)ObjectSizeInSong(s, t, int32_t(n));
            if (IsEventListObject(s, t, int32_t(n))) (void)CountEvents(EventsOfObject(t, int32_t(n)));
        }
    }
    FolderWalkEvents(4, -1, nullptr, 1);
}

void check_sound(SongArena* s, const char* when) {
    std::string fault = VerifySongArena(s);
    if (fault.empty()) return;
    std::fprintf(stderr, "unsound song %s: %s\n", when, fault.c_str());
    std::abort();
}

// An edit as a user makes one after opening: an event inserted into the root folder and deleted
// again, and the trash emptied as a save does.
void small_edit() {
    BeginSongChange();
    if (SequenceSlotState(4) <= 1) {
        uint8_t ctrl[6] = {};
        mizar::platform::put_le32(ctrl, 0x9600B0);
        ctrl[4] = 1;
        ctrl[5] = 2;
        if (Addr e = InsertEventSorted(kTableSequences, 4, 0x960000, ctrl, 1, 0)) {
            MarkEventDeleted(e);
            CompactEventList(kTableSequences, 4, false);
        }
    }
    EndSongChange();
    check_sound(CurrentSong(), "after an event was inserted and deleted");
    EmptyTrash(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    std::string image;
    if (size > 0 && (data[0] == 'P' || data[0] == 'O')) {
        image = data[0] == 'P' ? valid_image() : old_image();
        for (size_t i = 9; i + 3 <= size; i += 3) {
            size_t off = (size_t(data[i]) | size_t(data[i + 1]) << 8) % image.size();
            image[off] = char(data[i + 2]);
        }
    } else {
        image.assign(reinterpret_cast<const char*>(data), size);
    }
    fresh_model();
    mizar::app::AlertTestReset();
    std::vector<int> answers;
    for (size_t i = 1; i < 9 && i < size; ++i)
        answers.push_back(1 + (data[i] & 1));
    mizar::app::AlertTestAnswers(answers);
    // Bit 1 of the first answer byte also turns the block check of the repair on.
    RepairModel().block_check = size > 1 && (data[1] & 2);
    SongArena* s = OpenSongImage(reinterpret_cast<const uint8_t*>(image.data()), uint32_t(image.size()));
    if (!s || CurrentSong() != s) std::abort();
    if (HeaderU32(s, hdr::kMagic) != hdr::kMagicValue) std::abort();
    // Whatever was read (the file's song, repaired, or the empty song of a refusal) is sound.
    check_sound(s, "after the open");
    walk_song(s);
    RunPendingSongCheck();
    check_sound(s, "after the structure check");
    small_edit();
    check_sound(s, "after the trash was emptied");
    // What was read and edited saves and reads again.
    std::string again = SongFileImage(s);
    if (!again.empty()) {
        SongArena* t = OpenSongImage(reinterpret_cast<const uint8_t*>(again.data()), uint32_t(again.size()));
        if (t) walk_song(t);
    }
    ResetSongModel();
    mizar::app::AlertTestReset();
    return 0;
}
