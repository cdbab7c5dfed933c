// The sequence parameter box: gathering, the title line, edits and drawing.
#include "editors/parameter_box.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_record.h"
#include "audio/files/pool_entry.h"
#include "editors/arrange_window.h"
#include "editors/track_list.h"
#include "midifunctions/quantize.h"
#include "platform/core/byteorder.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/port.h"
#include "viewengine/editor_content.h"
#include "viewengine/messages.h"
#include "viewengine/undo.h"
#include "viewengine/value_editing.h"
#include "viewengine/value_formats.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mizar::editors {
namespace {

constexpr int kMessageParameters = 568;
// Block byte n of a sequence launch comes from header byte 90 + n for the first 18 bytes, so block
// byte 7 matches header byte 97 and the delay at block byte 10 matches header byte 100.
constexpr uint32_t kHeaderParams = 90, kLoopScoreByte = 97;
constexpr int32_t kRangeLimit = 3840;
constexpr uint16_t kStepFormat = 448; // the step names of dynamics and gate time
// Where the mixed mask keeps each row: byte 26 bit n for n < 8, byte 27 bit n - 8 beyond.
constexpr std::array<int, kParameterRows> kMixedBit = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

song::SongArena* S() {
    return song::CurrentSong();
}

// Six quantize modifiers of a sequence, each named after its byte offset in the header. Zero means
// not set.
struct Extended {
    int16_t at124 = 0;
    int8_t at132 = 0, at136 = 0, at137 = 0;
    int16_t at120 = 0, at146 = 0;
};

// Expects a valid header address. Reading can write: a range of 3840 stays, while 3841 is set to 0
// in the song itself.
Extended read_extended(song::Addr h) {
    song::SongArena* s = S();
    Extended x;
    // A range outside its limits is reset in the header first.
    if (std::abs(song::ReadI16(s, h + 120)) > kRangeLimit) song::WriteU16(s, h + 120, 0);
    x.at124 = song::ReadI16(s, h + 124);
    x.at132 = int8_t(s->ptr(h)[132]);
    x.at136 = int8_t(s->ptr(h)[136]);
    x.at137 = int8_t(s->ptr(h)[137]);
    x.at120 = song::ReadI16(s, h + 120);
    x.at146 = song::ReadI16(s, h + 146);
    return x;
}

// Packs the modifiers into 9 of the 12 bytes: 124 at 0, 132 at 2, 136 at 3, 137 at 4, 120 at 5 and
// 146 at 7. The table in read_field relies on these places.
void store_extended(std::array<uint8_t, 12>& out, const Extended& x) {
    platform::put_le16(out.data(), uint16_t(x.at124));
    out[2] = uint8_t(x.at132);
    out[3] = uint8_t(x.at136);
    out[4] = uint8_t(x.at137);
    platform::put_le16(out.data() + 5, uint16_t(x.at120));
    platform::put_le16(out.data() + 7, uint16_t(x.at146));
}

// True for a header that exists, is not the null object and lies completely inside the arena, so
// its fields can be read without further range checks.
bool sequence_header(song::Addr h) {
    return h && h != song::NullObject(S()) && S()->contains(h + song::seq::kSize);
}

// The block of one launch.
void fill_block(std::array<uint8_t, kBlockBytes>& b, song::Addr e, const ParameterBoxState& g) {
    song::SongArena* s = S();
    const uint8_t* p = s->ptr(e);
    const uint8_t status = p[0];
    if (status == song::ev::kStatusLaunch) {
        const int32_t n = song::ReadI16(s, e + 12);
        const song::Addr h = song::SequenceByNumber(n);
        // Starting from zeros means that a launch whose sequence has no header still gives a
        // defined block.
        b.fill(0);
        if (sequence_header(h)) std::memcpy(b.data(), s->ptr(h + kHeaderParams), 18);
        // Velocity, transpose, gate time and dynamics belong to the launch, not to its sequence,
        // and so come from the event.
        std::memcpy(b.data() + 18, p + 18, 6);
        platform::put_le16(b.data() + 24, uint16_t(n));
        b[6] = p[4];
        // Loop and clip length are bits of the launch, but the score bit 0x08 is the sequence's.
        // An event byte of 0x8A with a header byte of 0 therefore gives 0x02.
        b[7] = uint8_t((p[5] & 0x7F & ~0x08) | (sequence_header(h) ? (s->ptr(h)[kLoopScoreByte] & 0x08) : 0));
        return;
    }
    // Other events start from the default block, so fields they do not carry show the defaults.
    b = g.default_block;
    b[6] = p[4];
    b[7] = p[5] & 0x7F;
    b[24] = b[25] = 0;
    if (status == song::ev::kStatusRegionLaunch && s->contains(e + 36)) {
        // In a region's block, bytes 18 to 23 hold region data in place of the MIDI parameters,
        // which is why ParameterRowIsMidiOnly rows are hidden and skipped for regions.
        platform::put_le16(b.data() + 18, uint16_t(platform::le16(p + 28) | 0x8000));
        b[20] = p[26];
        b[21] = p[32];
        uint16_t w34 = platform::le16(p + 34);
        // When the low three bits of byte 31 are not zero, they replace the top two bits of the
        // word: 1 gives 0x8000 and 2 gives 0xC000.
        if (p[31] & 7) w34 = uint16_t((w34 & 0x3FFF) | (((p[31] & 7) + 1) << 14));
        platform::put_le16(b.data() + 22, w34);
        // A region keeps its delay in the event, while a sequence launch takes it from the header.
        std::memcpy(b.data() + 10, p + 18, 2);
        b[27] |= 0x80; // bit 15 of the mask word: a region's block
    }
}

void set_mixed(std::array<uint8_t, kBlockBytes>& b, int bit) {
    // Bit 9, for example, is mask 0x02 in the second mask byte.
    b[size_t(kMixedLow + bit / 8)] |= uint8_t(1 << (bit % 8));
}

uint8_t* header_ptr(int32_t folder) {
    const song::Addr h = song::SequenceByNumber(folder);
    return sequence_header(h) ? S()->ptr(h) : nullptr;
}

// Collects the selected launches of a folder in event order, which decides the launch the others
// are compared with. It returns addresses, so callers resolve a pointer at each use. The 36 bytes
// checked cover the furthest field that fill_block reads.
std::vector<song::Addr> selected_launches(int32_t folder) {
    std::vector<song::Addr> out;
    song::SongArena* s = S();
    for (song::Addr e = song::FirstEventOfSequence(folder); e && s->contains(e + 36);
         e = song::NextEvent(e)) {
        const uint32_t w = song::ReadU32(s, e);
        if (w >= song::ev::kEndThreshold) break;
        const uint8_t st = uint8_t(w & 0xFF);
        if ((st == song::ev::kStatusLaunch || st == song::ev::kStatusRegionLaunch) && song::UnitSelected(e))
            out.push_back(e);
    }
    return out;
}

// Reads a row's value from the block or, for rows with a negative block offset, from the packed
// modifiers. Single bits come first, then words, then masked bytes, and a plain byte is the last
// case.
int32_t read_field(const ParameterRow& r, const std::array<uint8_t, kBlockBytes>& b,
                   const std::array<uint8_t, 12>& x) {
    if (r.block_offset < 0) {
        // Pairs of header offset and position in the packed bytes, matching store_extended.
        static constexpr int16_t kExtendedAt[][2] = {{124, 0}, {132, 2}, {120, 5},
                                                     {146, 7}, {136, 3}, {137, 4}};
        for (const auto& m : kExtendedAt)
            if (m[0] == r.header_offset) {
                const uint8_t* p = x.data() + m[1];
                const int32_t v = r.wide ? int16_t(platform::le16(p)) : int8_t(*p);
                // A stored 255 shows as 25, and -255 as -25, since the division drops the
                // fraction.
                return r.header_offset == 124 ? v / 10 : v; // the swing is kept in tenths
            }
        return 0;
    }
    const uint8_t* p = b.data() + r.block_offset;
    if (r.bits) return (*p & r.bits) ? 1 : 0;
    if (r.wide) return int16_t(platform::le16(p));
    if (r.low_bits) return *p & r.low_bits;
    return r.is_signed ? int8_t(*p) : *p;
}

// The counterpart of read_field for rows kept in the block; modifier rows are left alone. Masked
// rows keep their other bits: 0x73 with a new value of 5 becomes 0x75.
void write_field(const ParameterRow& r, std::array<uint8_t, kBlockBytes>& b, int32_t v) {
    if (r.block_offset < 0) return;
    uint8_t* p = b.data() + r.block_offset;
    if (r.bits)
        *p = uint8_t(v ? *p | r.bits : *p & ~r.bits);
    else if (r.wide)
        platform::put_le16(p, uint16_t(int16_t(v)));
    else if (r.low_bits)
        *p = uint8_t((*p & ~r.low_bits) | (v & r.low_bits));
    else
        *p = uint8_t(v);
}

// Tells whether a new quantize value should raise the question about resetting the modifiers.
// Regions and folders are passed over, and of the word at 146 just the bits in 0x1F80 count.
bool any_extended_set(int32_t folder) {
    for (song::Addr e : selected_launches(folder)) {
        if ((S()->ptr(e)[0]) != song::ev::kStatusLaunch) continue;
        const song::Addr h = song::SequenceByNumber(song::ReadI16(S(), e + 12));
        if (!sequence_header(h) || song::IsSequenceFolder(song::ReadI16(S(), e + 12))) continue;
        const Extended x = read_extended(h);
        if (x.at124 || x.at132 || x.at136 || x.at137 || x.at120 || (uint16_t(x.at146) & 0x1F80)) return true;
    }
    return false;
}

} // namespace

// The position in this table is the row number used throughout: 0 is the quantize, 1 the loop, 2
// to 5 the MIDI rows, and the mixed mask has its bits in the same order. Moving a row means
// changing all of these.
const std::array<ParameterRow, kParameterRows> kParameterRowTable = {{
    {"Qua", 0, 0, true, true, 0, 39, -34, 100, 0},
    {"Loop", 7, 0x02, false, false, 0, 38, 0, 1, 0},
    {"Transpose", 19, 0, false, true, 0, 34, -96, 96, 0},
    {"Velocity", 18, 0, false, true, 0, 35, -99, 99, 0},
    {"Dynamics", 21, 0, false, false, 0, 32, 0, 14, 0x0F},
    {"Gate Time", 20, 0, false, false, 0, 33, 0, 15, 0x0F},
    {"Delay", 10, 0, true, true, 0, 40, -999, 9999, 0},
    {"Q-Swing", -1, 0, true, true, 124, 49, -49, 49, 0},
    {"Q-Strength", -1, 0, false, true, 132, 50, -100, 0, 0},
    {"Q-Range", -1, 0, true, true, 120, 51, -3840, 3840, 0},
    {"Q-Flam", -1, 0, true, true, 146, 52, -3840, 3840, 0},
    {"Q-Veloc", -1, 0, false, true, 136, 54, -99, 127, 0},
    {"Q-Length", -1, 0, false, true, 137, 55, -99, 127, 0},
    {"Clip Length", 7, 0x04, false, false, 0, 0, 0, 1, 0},
    {"Score", 7, 0x08, false, false, 0, 0, 0, 1, 0},
}};

ParameterBoxState& ParameterBox() {
    static ParameterBoxState s;
    return s;
}

void ResetParameterBox() {
    ParameterBox() = ParameterBoxState{};
}

// Fills the shared state from the selection and returns the header's address, or 0 without a song
// or header. A negative sequence means the current arrange folder, or the root folder when there
// is none. For a sequence that is no folder, just the given launch is read and nothing is written
// to its header.
song::Addr GatherSequenceParameters(int32_t sequence, song::Addr launch) {
    song::SongArena* s = S();
    if (!s) return 0;
    ParameterBoxState& g = ParameterBox();
    if (sequence < 0) {
        uint8_t* c = CommandArrangeContent();
        sequence = c ? ArrangeFolder(c) : int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    }
    const song::Addr h = song::SequenceByNumber(sequence);
    if (!sequence_header(h)) return 0;
    g.folder = sequence;
    if (!song::IsSequenceFolder(sequence)) {
        if (launch && s->contains(launch + 24)) {
            g.region = s->ptr(launch)[0] == song::ev::kStatusRegionLaunch;
            fill_block(g.edit_copy, launch, g);
            g.count = 1;
        }
        return h;
    }
    std::array<uint8_t, kBlockBytes> b{};
    std::array<uint8_t, 12> ext{};
    const std::vector<song::Addr> sel = selected_launches(sequence);
    // The first selected launch alone decides whether the box counts as a region's.
    g.region = !sel.empty() && s->ptr(sel.front())[0] == song::ev::kStatusRegionLaunch;
    if (sel.empty()) {
        // With no selection the box shows the defaults. The count of 0 later tells ChangeParameter
        // to edit those instead of events.
        b = g.default_block;
        ext = g.default_extended;
        g.count = 0;
    } else {
        // The first launch is the reference. Each later one is compared with it, and a difference
        // sets the row's mixed bit.
        fill_block(b, sel.front(), g);
        Extended first{};
        const bool first_seq = s->ptr(sel.front())[0] == song::ev::kStatusLaunch;
        const int32_t n0 = song::ReadI16(s, sel.front() + 12);
        if (first_seq && !song::IsSequenceFolder(n0)) first = read_extended(song::SequenceByNumber(n0));
        store_extended(ext, first);
        b[kMixedLow] = 0;
        b[kMixedHigh] &= 0x7F;
        for (size_t i = 1; i < sel.size(); ++i) {
            const song::Addr e = sel[i];
            const uint8_t* p = s->ptr(e);
            if (p[0] == song::ev::kStatusRegionLaunch) {
                // A region shares just the delay with the other launches, so nothing else is
                // compared.
                if (std::memcmp(p + 18, b.data() + 10, 2) != 0) {
                    set_mixed(b, 6);
                    b[10] = b[11] = 0;
                }
                continue;
            }
            if (p[0] != song::ev::kStatusLaunch) continue;
            const int32_t n = song::ReadI16(s, e + 12);
            const song::Addr hn = song::SequenceByNumber(n);
            if (!sequence_header(hn)) continue;
            const Extended x = song::IsSequenceFolder(n) ? Extended{} : read_extended(hn);
            // The comma keeps both actions under the if. Setting the reference to 0 cannot undo
            // the mark, because mixed bits are only ever set in this loop: 10, 10, 20 ends as
            // mixed with value 0.
            if (x.at124 != first.at124) set_mixed(b, 7), first.at124 = 0;
            if (x.at132 != first.at132) set_mixed(b, 8), first.at132 = 0;
            if (x.at120 != first.at120) set_mixed(b, 9), first.at120 = 0;
            if (x.at146 != first.at146) set_mixed(b, 10), first.at146 = 0;
            if (x.at136 != first.at136) set_mixed(b, 11), first.at136 = 0;
            if (x.at137 != first.at137) set_mixed(b, 12), first.at137 = 0;
            // Launch bytes 18 to 21 are velocity, transpose, gate time and dynamics, whereas the
            // rows run transpose, velocity, dynamics, gate time; hence the swapped pairs.
            static constexpr int kLaunchBits[4] = {3, 2, 5, 4};
            // The two step rows go back to 6 when mixed, the other two to 0.
            static constexpr uint8_t kResets[4] = {0, 0, 6, 6};
            for (int k = 0; k < 4; ++k)
                if (p[18 + k] != b[size_t(18 + k)]) {
                    set_mixed(b, kLaunchBits[k]);
                    b[size_t(18 + k)] = kResets[k];
                }
            const uint8_t* hp = s->ptr(hn);
            if (std::memcmp(hp + kHeaderParams, b.data(), 2) != 0) set_mixed(b, 0), b[0] = b[1] = 0;
            // The on/off rows keep the first launch's bit even when mixed, so their value means
            // little unless ParameterMixed is asked too.
            if ((p[5] & 0x02) != (b[7] & 0x02)) set_mixed(b, 1);
            if ((p[5] & 0x04) != (b[7] & 0x04)) set_mixed(b, 13);
            if ((hp[kLoopScoreByte] & 0x08) != (b[7] & 0x08)) set_mixed(b, 14);
            if (std::memcmp(hp + 100, b.data() + 10, 2) != 0) set_mixed(b, 6), b[10] = b[11] = 0;
        }
        // Packed a second time because the loop may have zeroed values that turned out mixed.
        store_extended(ext, first);
        g.count = int(sel.size());
    }
    // The folder's header keeps the gathered view and its count.
    std::memcpy(s->ptr(h + kGatheredBlock), b.data(), kBlockBytes);
    song::WriteU16(s, h + kGatheredCount, uint16_t(g.count));
    g.edit_copy = b;
    g.extended = ext;
    return h;
}

// Reads what the last GatherSequenceParameters left and gathers nothing itself, so call that first
// after a change of selection or song.
int32_t ParameterValue(int row) {
    if (row < 0 || row >= kParameterRows) return 0;
    const ParameterBoxState& g = ParameterBox();
    return read_field(kParameterRowTable[size_t(row)], g.edit_copy, g.extended);
}

bool ParameterMixed(int row) {
    if (row < 0 || row >= kParameterRows) return false;
    const int bit = kMixedBit[size_t(row)];
    return ParameterBox().edit_copy[size_t(kMixedLow + bit / 8)] & (1 << (bit % 8));
}

std::string ParameterBoxTitle(int32_t folder) {
    const std::vector<song::Addr> sel = S() ? selected_launches(folder) : std::vector<song::Addr>{};
    if (sel.empty()) return kThruTitle;
    if (sel.size() == 1) {
        const uint8_t* p = S()->ptr(sel.front());
        if (p[0] == song::ev::kStatusLaunch)
            return song::SequenceNameOf(song::SequenceByNumber(song::ReadI16(S(), sel.front() + 12)));
        // A region launch shows its region's name, with the blank in front that sequence names keep.
        if (const uint8_t* region = audio::files::AudioRegionOfEvent(p)) {
            const char* name = reinterpret_cast<const char*>(region + audio::files::arg::kName);
            // The name field may be full and without a terminator, so the length is bounded.
            return " " + std::string(name, strnlen(name, audio::files::arg::kNameFieldSize - 1));
        }
        return " Audio Region";
    }
    // The count goes right-aligned into the first two characters; a larger count widens them.
    char count[16];
    // Three launches give " 3  selected", twelve give "12  selected".
    std::snprintf(count, sizeof count, "%2zu", sel.size());
    return std::string(count) + "  selected";
}

// Sets one row to a value for the whole selection, or for the defaults when nothing is selected.
// The value is clamped to the row's range first. Returns false for an unknown row, a missing song
// or a refused undo step, before any event is changed.
bool ChangeParameter(int32_t folder, int row, int32_t value, uint8_t* content) {
    if (row < 0 || row >= kParameterRows || !S()) return false;
    const ParameterRow& r = kParameterRowTable[size_t(row)];
    value = std::clamp(value, r.minimum, r.maximum);
    GatherSequenceParameters(folder, 0);
    ParameterBoxState& g = ParameterBox();
    if (g.count == 0) {
        // The MIDI thru parameters: the folder's block and the defaults.
        write_field(r, g.edit_copy, value);
        // The whole block becomes the new default, so the next gathering without a selection shows
        // the edit.
        g.default_block = g.edit_copy;
        if (uint8_t* h = header_ptr(folder)) std::memcpy(h + kGatheredBlock, g.edit_copy.data(), kBlockBytes);
        std::array<uint8_t, 24>& thru = TrackListGlobals().thru_parameters;
        std::memcpy(thru.data(), g.edit_copy.data(), thru.size());
        view::PostMsgToWindowValue(kMessageParameters, nullptr, folder, intptr_t(r.field));
        return true;
    }
    bool reset = false;
    // Asked just for the quantize row, when the arrange content shows this folder and a modifier
    // is set. The answer is kept until the new quantize has been applied.
    if (row == 0 && content && ArrangeFolder(content) == folder && any_extended_set(folder))
        reset = app::ShowAlert(1, kAlertResetQuantizeModifiers) == 2;
    view::SetPendingUndoText(ArrangeUndoText(ArrangeUndo::ParameterChange));
    // The undo step must come before the first event is changed; a result of 1 gives up the edit.
    if (view::MakeUndoStep(view::kUndoAudioSequence, folder) == 1) return false;
    if (r.field) {
        // Every selected object takes the value, whatever it had (a mixed row shows 0).
        song::CacheFolderTrackCount(song::kTableSequences, folder);
        for (song::Addr e : selected_launches(folder)) {
            const uint8_t st = S()->ptr(e)[0];
            // These bytes of a region launch hold its region and fades, not MIDI parameters.
            if (st == song::ev::kStatusRegionLaunch && ParameterRowIsMidiOnly(row)) continue;
            std::array<uint8_t, kBlockBytes> own{};
            std::array<uint8_t, 12> own_ext{};
            fill_block(own, e, g);
            const int32_t n = song::ReadI16(S(), e + 12);
            if (st == song::ev::kStatusLaunch && !song::IsSequenceFolder(n))
                store_extended(own_ext, read_extended(song::SequenceByNumber(n)));
            // ChangeOneEventValue is given a difference for numbers but the state itself for
            // on/off rows. For a target of 10, a launch at 4 gets 6 and one already at 10 is
            // skipped, while an off state of 0 must still be passed on.
            const int32_t amount = r.bits ? value : value - read_field(r, own, own_ext);
            if (amount || r.bits) song::ChangeOneEventValue(e, amount, r.field);
        }
        song::UpdateLaunchLengths(folder);
    }
    // A new quantize value moves the sequences' notes at once, from their originals.
    if (row == 0)
        for (song::Addr e : selected_launches(folder))
            if (S()->ptr(e)[0] == song::ev::kStatusLaunch)
                midifunctions::SetSequenceQuantize(song::ReadI16(S(), e + 12), value,
                                                   midifunctions::kQuantizeNotes, 0);
    // Clears the six values that read_extended reads: three as words, three as single bytes.
    // Writing a word at 136 would also hit 137.
    if (reset)
        for (song::Addr e : selected_launches(folder)) {
            if (S()->ptr(e)[0] != song::ev::kStatusLaunch) continue;
            const song::Addr h = song::SequenceByNumber(song::ReadI16(S(), e + 12));
            if (!sequence_header(h)) continue;
            for (uint32_t at : {120u, 124u, 146u})
                song::WriteU16(S(), h + at, 0);
            for (uint32_t at : {132u, 136u, 137u})
                S()->ptr(h)[at] = 0;
        }
    // Gathers again so that the shared state and the folder's header show the values now stored.
    GatherSequenceParameters(folder, 0);
    view::PostMsgToWindowValue(kMessageParameters, nullptr, folder, intptr_t(r.field));
    return true;
}

bool ParameterRowIsMidiOnly(int row) {
    // Transpose, velocity, dynamics and gate time, kept in block bytes 18 to 21.
    return row >= 2 && row <= 5;
}

bool ToggleLoopParameter(int32_t folder) {
    GatherSequenceParameters(folder, 0);
    // Goes by the loop bit alone: in a mixed selection the first launch's state decides, unlike a
    // click in the box, which turns a mixed row on.
    return ChangeParameter(folder, 1, ParameterValue(1) ? 0 : 1);
}

namespace {

// What a row shows: its label and value, or the value a drag is choosing.
std::string row_text(int row) {
    const ParameterRow& r = kParameterRowTable[size_t(row)];
    const ParameterBoxState& g = ParameterBox();
    const bool previewed = g.preview_row == row;
    const int32_t value = previewed ? g.preview_value : ParameterValue(row);
    std::string text = std::string(r.label) + " ";
    // A mixed row shows a star, but during a drag the chosen value takes its place.
    if (ParameterMixed(row) && !previewed)
        text += "*";
    else if (r.bits)
        text += value ? "On" : "Off";
    else if (row == 0)
        text += midifunctions::QuantizeFieldText(value);
    else if (r.low_bits) {
        // Dynamics and gate steps by their names (" 50%", "leg."); the neutral step is blank.
        const std::string name = view::FormattedText(value, kStepFormat);
        const size_t first = name.find_first_not_of(' ');
        // For a blank name the space after the label is removed as well, so the row's measured
        // width ends with its label.
        if (first == std::string::npos)
            text.pop_back();
        else
            text += name.substr(first);
    } else
        text += std::to_string(value);
    return text;
}

constexpr int32_t kTitleWidth = 110, kCharWidth = 7, kRowGap = 10, kDragStep = 3;

// A text's width in the current font; without a drawing device, a fixed width per character.
int32_t box_text_width(const std::string& text) {
    const int32_t w = app::TextWidth(text);
    return w > 0 ? w : int32_t(text.size()) * kCharWidth;
}

bool box_row_shown(int row) {
    return !(ParameterBox().region && ParameterRowIsMidiOnly(row));
}

// Lays the rows out from the box's left edge as DrawParameterBox draws them.
void lay_out_rows() {
    ParameterBoxState& g = ParameterBox();
    int32_t at = 4 + kTitleWidth;
    for (int row = 0; row < kArrangeParameterRows; ++row) {
        // A hidden row gets equal edges and takes no room, so the next row moves up to its place.
        // The first row starts at 114; with a width of 50 it ends at 164 and the next begins at
        // 174.
        g.row_left[size_t(row)] = g.row_right[size_t(row)] = at;
        if (!box_row_shown(row)) continue;
        g.row_right[size_t(row)] = at + box_text_width(row_text(row));
        at = g.row_right[size_t(row)] + kRowGap;
    }
    g.laid_out = true;
}

// The row under `x` (from the box's left edge) where the last drawing put it; -1 none.
int row_at(int32_t x) {
    ParameterBoxState& g = ParameterBox();
    // A click can come before the first drawing, so the places are worked out here if need be.
    if (!g.laid_out) lay_out_rows();
    for (int row = 0; row < kArrangeParameterRows; ++row)
        if (box_row_shown(row) && g.row_right[size_t(row)] > g.row_left[size_t(row)] &&
            x >= g.row_left[size_t(row)] && x < g.row_right[size_t(row)] + kRowGap / 2)
            return row;
    return -1;
}

// The title cut so that it ends a gap before the first row.
std::string fitted_title(std::string title) {
    // The title's 110 less the gap of 10 leaves 100 for its text.
    const int32_t room = kTitleWidth - kRowGap;
    while (!title.empty() && box_text_width(title) > room)
        title.pop_back();
    return title;
}

// A drag of `steps` from `start`: the quantize goes along its list of built-in values (off, then
// ever coarser), the numbers count up.
int32_t dragged_value(int row, int32_t start, int steps) {
    const ParameterRow& r = kParameterRowTable[size_t(row)];
    // Positive quantize values lie outside this list, so a drag from one starts at 0. Three steps
    // up from 0 give -3, and the end is at -34.
    if (row == 0) return std::clamp(std::min(start, 0) - steps, -34, 0);
    return std::clamp(start + steps, r.minimum, r.maximum);
}

} // namespace

std::string ParameterRowText(int row) {
    return row >= 0 && row < kParameterRows ? row_text(row) : std::string();
}

// Handles a click in the box: on/off rows switch at once, numbers follow a drag. True means that a
// row was hit, even if nothing changed. Only x picks the row; y is the starting height of the
// drag.
bool ParameterBoxClick(uint8_t* content, int32_t x, int32_t y, void (*redraw)(uint8_t*)) {
    if (!content || !S()) return false;
    const int32_t folder = ArrangeFolder(content);
    // Gathered before the hit test, because the rows shown depend on whether a region is selected.
    GatherSequenceParameters(folder, 0);
    const int row = row_at(x);
    if (row < 0) return false;
    const ParameterRow& r = kParameterRowTable[size_t(row)];
    if (r.bits) {
        // A mixed row is switched on for all first; the next click switches it off.
        ChangeParameter(folder, row, ParameterValue(row) && !ParameterMixed(row) ? 0 : 1, content);
        if (redraw) redraw(content);
        return true;
    }
    if (!view::WaitMouseHold()) return true;
    // Up raises the value, a step every few pixels; the change is made once, at the release.
    ParameterBoxState& g = ParameterBox();
    // A mixed row has no common value, so its drag starts at 0. Releasing it there leaves the
    // differing values as they are.
    const int32_t start = ParameterMixed(row) ? 0 : ParameterValue(row);
    g.preview_row = row;
    g.preview_value = start;
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        // Seven pixels up make 7 / 3 = 2 steps; moving less than three pixels either way leaves
        // the value alone.
        const int32_t value = dragged_value(row, start, (y - app::Mouse().lastMousePoint.y) / kDragStep);
        if (value != g.preview_value) {
            g.preview_value = value;
            if (redraw) redraw(content);
        }
        // Lets the requested redraws happen while this loop holds control.
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    const int32_t chosen = g.preview_value;
    // The preview ends before the change is made, so redraws from here on show the stored value.
    // Changing just once gives the whole drag a single undo step.
    g.preview_row = -1;
    if (chosen != start) ChangeParameter(folder, row, chosen, content);
    if (redraw) redraw(content);
    return true;
}

void DrawParameterBox(uint8_t* content, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!content || !S()) return;
    const int32_t folder = ArrangeFolder(content);
    // Each drawing gathers afresh, so the box follows the selection without being told of changes.
    GatherSequenceParameters(folder, 0);
    view::PortClipToRect(x, y, w, h);
    const int32_t text_y = y + std::max(0, (h - 13) / 2);
    app::DrawStringTransparent(x + 4, text_y, fitted_title(ParameterBoxTitle(folder)));
    // Has to come before the loop, which draws at these positions; row_at later uses the same ones
    // for clicks.
    lay_out_rows();
    const ParameterBoxState& g = ParameterBox();
    for (int row = 0; row < kArrangeParameterRows && x + g.row_left[size_t(row)] < x + w; ++row)
        if (box_row_shown(row))
            app::DrawStringTransparent(x + g.row_left[size_t(row)], text_y, row_text(row));
    view::PortResetClip();
}

} // namespace mizar::editors
