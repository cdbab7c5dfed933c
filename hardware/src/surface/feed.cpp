// The program side of the assignments: which track a record addresses, which channel-strip
// parameter a bank-relative code stands for, the default ring modes, and the internal messages
// that tell the surfaces what changed.
#include <algorithm>

#include "assignment_state.h"
#include "state.h"

namespace mizar::hardware::surface {
using namespace detail;

namespace {
// Record fields and settings come from modules and files: sums are made wide and clamped.
int32_t sat(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}
} // namespace

SurfacePrefs& SurfacePreferences() {
    static SurfacePrefs p;
    return p;
}

// The callbacks in this shared object may be unset, so callers test each one before using it.
SurfaceProgram& SurfaceProgramServices() {
    static SurfaceProgram p;
    return p;
}

// Answer 9 means that the code has no fixed mode; resolve_mode then chooses one from the range of
// the value.
int DefaultRingMode(int32_t c) {
    auto in = [c](int32_t lo, int32_t hi) { return c >= lo && c <= hi; };
    if (c == 52 || c == 130 || c == 131 || in(256, 258) || c == 264 || c == 266 || in(272, 275) ||
        in(304, 311) || in(320, 327) || c == 16 || c == 20 || c == 48)
        return 1;
    if (c == 7 || in(27, 35)) return 2;
    if (c == 10 || c == 18 || c == 22 || c == 25 || c == 50 || c == 54) return 3;
    if (c == 17 || c == 21 || c == 26 || c == 49 || c == 53) return 5;
    if (in(261, 263) || in(384, 386) || in(392, 394)) return 6;
    return 9;
}

// 0 stands for no track. Otherwise the top four bits of the object choose how the rest is read: as
// a strip in the bank, as the group's own track, or as a special number.
int32_t AssignmentTrackRef(const uint8_t* r) {
    if (AsgClass(r) != kClassTrack) return 0;
    const uint16_t object = uint16_t(AsgObject(r));
    if (object == 32768) return 0;
    if (object == 32767) return 0x7FFFFFFF;
    SurfaceProgram& p = SurfaceProgramServices();
    const int g = RecordGroup(r);
    switch (object >> 12) {
    case 0: {
        const int32_t index =
            sat(int64_t(object & 0xFFF) + GetSurfaceDeviceSetting(g, 21) + SurfaceDeviceBankOffset(r, 21));
        return p.track_of_strip ? p.track_of_strip(g, index) : 0;
    }
    case 1: {
        // The group's Track, or its Split Lower Track for the lower part of a split page.
        const int32_t code = AsgMemoryOffset(r);
        const int32_t split = GetSurfaceDeviceSetting(g, 33);
        // Both code ranges count from their own start before the split is applied. Code 8970 has
        // offset 10, so with a split of 8 it belongs to the lower part and uses setting 35.
        const int32_t offset = code >= 8960 ? code - 8960 : code >= 8704 ? code - 8704 : 0;
        const bool lower = code >= 8704 && split > 0 && offset >= split;
        return GetSurfaceDeviceSetting(g, lower ? 35 : 34);
    }
    default:
        // Special objects are passed as negative numbers, so they cannot collide with strip
        // numbers from 0 up: object 0x2003 is 8195 and becomes -8196.
        return p.track_of_strip ? p.track_of_strip(g, -(int32_t(object >> 12) << 12 | (object & 0xFFF)) - 1)
                                : 0;
    }
}

namespace {
// A band outside 0 to 3 gives kNoParameter, which is why callers may pass -1 or 4 on purpose.
int32_t eq_code(int band, int32_t code) {
    static constexpr int32_t k513[4] = {16, 20, 48, 52}, k514[4] = {18, 22, 50, 54},
                             k515[4] = {17, 21, 49, 53}, k516[4] = {19, 23, 51, 55};
    if (band < 0 || band > 3) return kNoParameter;
    switch (code) {
    case 512:
        return 272 + band;
    case 513:
        return k513[band];
    case 514:
        return k514[band];
    case 515:
        return k515[band];
    case 516:
        return k516[band];
    default:
        return kNoParameter;
    }
}
int32_t send_code(int n, int32_t code) {
    if (n < 0 || n > 7) return kNoParameter;
    switch (code) {
    case 768:
        return 304 + n;
    case 769:
        return 28 + n;
    case 770:
        return 320 + n;
    case 771:
        return 288 + n;
    case 772:
        return 352 + n;
    default:
        return kNoParameter;
    }
}
bool pan_type(int32_t c) {
    return c == 10 || c == 25 || c == 26 || c == 27 || c == 266 || c == 130 || c == 131;
}
} // namespace

// Turns a record's stored code into the parameter it stands for at this moment, from the bank
// settings, the device offset and the kind of track. The answer can change when a bank moves, so
// it must not be kept across such a change. Records of other classes give their stored code.
int32_t SurfaceParameterCode(const uint8_t* r, int32_t* step) {
    if (step) *step = 1;
    const int32_t p = AsgMemoryOffset(r);
    if (AsgClass(r) != kClassTrack || p == 0x7FFFFFFF) return p;
    SurfaceProgram& prog = SurfaceProgramServices();
    const int32_t track = AssignmentTrackRef(r);
    const bool inst = track > 0 && prog.is_instrument && prog.is_instrument(track);
    const bool audio = track > 0 && prog.is_audio && prog.is_audio(track);
    auto S = [&](int s) -> int64_t { return GetSurfaceSettingForRecord(r, s); };
    auto off = [&](int s) -> int64_t { return SurfaceDeviceBankOffset(r, s); };
    // On a track without surround every pan code falls back to 10; on a surround track 10 becomes
    // 25 and the others stay as they are.
    auto pan = [&](int32_t c) {
        const bool surround = track > 0 && prog.is_surround && prog.is_surround(track);
        if (surround) return c == 10 ? 25 : c;
        return 10;
    };
    if (p < 8192) {
        if (p >= 6912 && p <= 7167) {
            static constexpr int32_t kTrack[6] = {7, 10, 256, 257, 258, 264};
            // Code 6914 with setting 15 at 1 and no offset gives index 3 and so code 257. An index
            // outside the table leaves the code unresolved.
            const int64_t i = p - 6912 + S(15) + off(15);
            if (i < 0 || i > 5) return p;
            return pan_type(kTrack[i]) ? pan(kTrack[i]) : kTrack[i];
        }
        if (p >= 6656 && p <= 6911) {
            static constexpr int32_t kSurround[6] = {25, 26, 27, 266, 130, 131};
            const int64_t i = p - 6656 + S(14) + off(14);
            if (i < 0 || i > 5) return p;
            return pan(kSurround[i]);
        }
        if (p >= 6528 && p <= 6655) {
            const int64_t i = p - 6528 + S(13) + off(13);
            // Here eight sends of one parameter follow each other: index 10 is send 2 of code 769,
            // which is 30.
            return i < 0 || i > 255 ? p : send_code(int(i % 8), int32_t(768 + i / 8));
        }
        if (p >= 6144 && p <= 6399) {
            const int64_t i = p - 6144 + S(12) + off(12);
            // Here the four parameters of one band follow each other: index 6 is band 1 with code
            // 514, which is 22. The sends at 6400 are laid out the same way.
            return i >= 0 && i / 4 < 4 ? eq_code(int(i / 4), int32_t(512 + i % 4)) : p;
        }
        if (p >= 6400 && p <= 6527) {
            const int64_t i = p - 6400 + S(13) + off(13);
            return i >= 0 && i / 4 < 8 ? send_code(int(i / 4), int32_t(768 + i % 4)) : p;
        }
        if (p == 10 || p == 25) return pan(p);
        if ((p == 128 || p == 129) && audio) return p == 128 ? 9 : 3;
        if (inst && p >= 464 && p <= 469) {
            static constexpr int32_t kInst[6] = {336, 368, 400, 432, 56, 432};
            return kInst[p - 464];
        }
        // The clamp goes one step past both ends on purpose. A setting out of range becomes -1 or
        // 4, which eq_code rejects, where a clamp to 0 and 3 would control the wrong band.
        if (p >= 512 && p <= 516)
            return eq_code(int(std::clamp<int64_t>(S(4), -1, 4)), p == 512 && AsgFactor(r) == 0 ? 516 : p);
        if (p >= 768 && p <= 772) return send_code(int(std::clamp<int64_t>(S(6), -1, 8)), p);
        if (p >= 1024 && p <= 1028) {
            static constexpr int32_t kSlot[5] = {336, 368, 432, 400, 56};
            // Instrument tracks count their slots one higher: with setting 10 at 2, code 1026
            // gives 434 on other tracks and 435 here.
            return sat(S(10) + (inst ? 1 : 0) + kSlot[p - 1024]);
        }
        if (p == 1029) return sat(S(31) + (inst ? 1 : 0) + 432);
        // The slot goes into the upper 16 bits and the parameter into the lower. Code 1042 in slot
        // 0 gives 65538, or 131074 on an instrument track, which leaves the block at 65536 to the
        // instrument page below.
        if (p >= 1040) return sat(((S(10) + (inst ? 1 : 0)) + 1) * 65536 + (int64_t(p) - 1040));
        if (inst && ((p >= 336 && p <= 439) || (p >= 56 && p <= 63))) return p + 1;
        return p;
    }
    if (p <= 8447) return eq_code(int(std::clamp<int64_t>(S(4), -1, 4)), sat(S(5) + p - 7680));
    if (p <= 8703) return send_code(int(std::clamp<int64_t>(S(6), -1, 8)), sat(S(7) + p - 7680));
    // Plug-in parameter pages: the upper part of a split uses the upper settings.
    const bool instrument_page = p >= 8960;
    int32_t index = p - (instrument_page ? 8960 : 8704);
    const int64_t split = S(33);
    const bool lower = split > 0 && index >= split;
    // The lower part counts from 0 again: index 10 with a split of 8 becomes 2.
    if (lower) index = sat(index - split);
    const int page = instrument_page ? (lower ? 30 : 9) : (lower ? 32 : 11);
    const int g = RecordGroup(r);
    const int32_t s = BankStep(g, page, BankItemCount(g, page));
    if (step) *step = s;
    // When a parameter takes several cells, the first cell carries it and the others carry
    // nothing. With a step of 2 and both offsets at 0, index 4 is parameter 2 and index 5 gives
    // kNoParameter.
    if (s > 0 && index % s != 0) return kNoParameter;
    const int64_t parameter = (index + S(page) + off(page)) / std::max(1, s);
    if (instrument_page) return sat(65536 + parameter);
    return sat((S(lower ? 31 : 10) + (inst ? 1 : 0) + 1) * 65536 + parameter);
}

// ---- Internal messages.

void SurfaceFeedMessage(int32_t code, int32_t subject, int32_t value) {
    // Codes with bit 0x100 are ignored, and bit 0x80 is removed before the switch, so 650 is
    // handled like 522.
    if (code == 0 || (code & 0x100)) return;
    code &= ~0x80;
    // Subject and value are packed as upper and lower half: 1 and 3 give 65539. Unless both are
    // positive the result is -1, which the notification functions read as any track.
    const int32_t track = subject > 0 && value > 0 ? (subject << 16 | value) : -1;
    auto N = [](uint32_t cls, int32_t sel, int32_t c, uint32_t flags) {
        SurfaceNotifyParameter(cls, sel, c, flags);
    };
    auto R9 = [](int32_t a, int32_t b) { NotifyAssignmentRange(kClassKeyCommand, a, b, -1, -1, 0); };
    auto R4 = [](int32_t a, int32_t b, uint32_t flags = 0) {
        NotifyAssignmentRange(kClassGlobal, a, b, -1, -1, flags);
    };
    // One batch encloses all notifications of a message, so each device closes its output once,
    // not once per call.
    BeginSurfaceUpdate();
    switch (code) {
    case 69:
    case 558:
    case 1052:
        N(kClassTrack, -1, -1, 0x4000);
        break;
    case 522:
        N(kClassTrack, -1, 7, 0);
        break;
    case 523:
    case 562:
        // For 523 the track is 0, which reaches all tracks; 562 names a single one. The labels
        // that follow are limited to strip records by flag 0x10.
        NotifyTrackInGroups(code == 562 ? track : 0, 128, 265, 0);
        N(kClassTrack, -1, 267, 0x4000);
        UpdateAllLabels(0x10, -1);
        break;
    case 524:
        N(kClassTrack, -1, 264, 0);
        N(kClassGlobal, 16, -1, 0);
        R9(1019, 1025);
        break;
    case 531:
        // The test matters, because a track of -1 would notify the records of all tracks.
        if (track > 0) NotifyTrackInGroups(track, 259, 260, 0);
        break;
    case 560:
        R9(521, 525);
        R9(546, 549);
        R4(23, 23, 0x4000);
        R9(670, 680);
        break;
    case 563:
        N(kClassTrack, -1, 129, 0);
        N(kClassGlobal, 12, 0, 0x4000);
        break;
    case 564:
        N(kClassGlobal, 12, 0, 0x4000);
        break;
    case 1025:
        R9(3, 5);
        N(kClassGlobal, 15, 0, 0x4000);
        break;
    case 1032:
    case 1048:
        R4(21, 22);
        R4(4, 9);
        R9(15, 16);
        break;
    case 1034:
        N(kClassTrack, -1, 129, 0);
        R9(17, 20);
        N(kClassGlobal, 13, 0, 0x4000);
        break;
    case 1035:
        R9(23, 23);
        break;
    case 1045:
        R9(7, 474);
        break;
    case 1047:
        R4(0, 9);
        break;
    case 1049:
        R4(4, 9);
        break;
    case 1050:
        R9(733, 744);
        N(kClassGlobal, 12, 0, 0x4000);
        break;
    case 1051:
        R9(1010, 1011);
        break;
    case 1054:
        R9(479, 479);
        R9(1001, 1009);
        break;
    default:
        break;
    }
    EndSurfaceUpdate();
}

} // namespace mizar::hardware::surface
