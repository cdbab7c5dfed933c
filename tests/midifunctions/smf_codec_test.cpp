// The byte level of Standard MIDI Files: header checks, events, lengths that run past their chunk
// or the file, the tempo and position arithmetic, and the track writer's running status.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "midifunctions/smf_file.h"

namespace mf = mizar::midifunctions;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
    return mf::SmfHeader(format, tracks, division);
}

Bytes Track(const Bytes& events) {
    uint32_t n = uint32_t(events.size());
    Bytes t(8 + n);
    std::memcpy(t.data(), "MTrk", 4);
    t[4] = uint8_t(n >> 24), t[5] = uint8_t(n >> 16), t[6] = uint8_t(n >> 8), t[7] = uint8_t(n);
    std::copy(events.begin(), events.end(), t.begin() + 8);
    return t;
}

Bytes File(uint16_t format, uint16_t division, std::initializer_list<Bytes> tracks) {
    Bytes f = Header(format, uint16_t(tracks.size()), division);
    for (const Bytes& t : tracks) {
        Bytes c = Track(t);
        f.insert(f.end(), c.begin(), c.end());
    }
    return f;
}

int Parse(const Bytes& b, mf::SmfFile& out, mf::SmfReadOptions options = {}) {
    return mf::SmfParse(b.data(), b.size(), out, options);
}

} // namespace

TEST(SmfCodec, HeaderOfFormatOneWithThreeTracks) {
    EXPECT_EQ(mf::SmfHeader(1, 3, 480), (Bytes{0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 1, 0, 3, 0x01, 0xE0}));
}

TEST(SmfCodec, HeaderErrors) {
    struct Case {
        Bytes bytes;
        int result;
    } cases[] = {
        {{'R', 'I', 'F', 'F', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96}, mf::kSmfNotMidiFile},
        {{'M', 'T', 'h', 'd'}, mf::kSmfNotMidiFile},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0, 96}, mf::kSmfBadChunk},
        {{'M', 'T', 'h', 'd', 0, 0, 0, 60, 0, 0, 0, 1, 0, 96}, mf::kSmfBadChunk}, // past the end
        {Header(2, 1, 96), mf::kSmfBadFormat},
        {Header(1, 0, 96), mf::kSmfNoTracks},
        {Header(1, 0x8000, 96), mf::kSmfNoTracks},
        {Header(1, 1, 0), mf::kSmfSmpteDivision},
        {Header(1, 1, 0xE728), mf::kSmfSmpteDivision}, // -25 frames, 40 sub-frames
    };
    for (const Case& c : cases) {
        mf::SmfFile f;
        EXPECT_EQ(Parse(c.bytes, f), c.result);
    }
}

TEST(SmfCodec, LongerHeaderIsSkipped) {
    Bytes f = {'M', 'T', 'h', 'd', 0, 0, 0, 8, 0, 0, 0, 1, 0, 96, 0xAA, 0xBB};
    Bytes t = Track({0x00, 0x90, 60, 100});
    f.insert(f.end(), t.begin(), t.end());
    mf::SmfFile out;
    ASSERT_EQ(Parse(f, out), mf::kSmfOk);
    ASSERT_EQ(out.tracks.size(), 1u);
    EXPECT_EQ(out.tracks[0].events.size(), 1u);
}

TEST(SmfCodec, ChannelEventsRunningStatusAndDeltas) {
    Bytes f = File(1, 96, {{0x00, 0x90, 60, 100, 0x60, 60, 0,  0x81, 0x00, 0xC3, 5,
                            0x00, 0xB0, 7,  99,  0x00, 10, 64, 0x00, 0xFF, 0x2F, 0x00}});
    mf::SmfFile out;
    ASSERT_EQ(Parse(f, out), mf::kSmfOk);
    const auto& e = out.tracks[0].events;
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[1].status, 0x90);
    EXPECT_EQ(e[1].tick, 96);
    EXPECT_EQ(e[1].data2, 0);
    EXPECT_EQ(e[2].status, 0xC3);
    EXPECT_EQ(e[2].tick, 96 + 128);
    EXPECT_EQ(e[2].data1, 5);
    EXPECT_EQ(e[4].status, 0xB0);
    EXPECT_EQ(e[4].data1, 10);
    EXPECT_EQ(e[4].data2, 64);
    EXPECT_FALSE(out.tracks[0].conflict);
}

TEST(SmfCodec, SysExWithContinuationPackets) {
    // A SysEx split in two packets, then an escape that is skipped, then one in a single packet.
    Bytes f = File(0, 96, {{0x00, 0xF0, 0x03, 0x43, 0x10, 0x4C, 0x10, 0xF7, 0x02, 0x00,
                            0xF7, 0x00, 0xF7, 0x01, 0xF8, 0x00, 0xF0, 0x02, 0x7E, 0xF7}});
    mf::SmfFile out;
    ASSERT_EQ(Parse(f, out), mf::kSmfOk);
    const mf::SmfTrack& t = out.tracks[0];
    ASSERT_EQ(t.events.size(), 2u);
    EXPECT_EQ(t.events[0].status, 0xF0);
    EXPECT_TRUE(t.events[0].sysex_terminated);
    EXPECT_EQ(Bytes(t.data(t.events[0]), t.data(t.events[0]) + t.events[0].length),
              (Bytes{0x43, 0x10, 0x4C, 0x00}));
    EXPECT_EQ(t.events[1].length, 1u);
    EXPECT_EQ(t.events[1].tick, 16);
}

TEST(SmfCodec, LengthsPastTheChunkAreDataConflicts) {
    struct Case {
        Bytes events;
        size_t kept;
    } cases[] = {
        {{0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x40, 'a'}, 1},  // meta text longer than the chunk
        {{0x00, 0x90, 60, 100, 0x00, 0xF0, 0x7F, 0x01}, 1},       // SysEx longer than the chunk
        {{0x00, 0x90, 60, 100, 0x00, 0x90, 61}, 1},               // a note cut off
        {{0x00, 0x90, 60, 100, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 1}, // a delta of five bytes
        {{0x00, 0x90, 60, 0x90, 0x00, 0x90, 61, 1}, 0},           // a status where data was due
        {{0x00, 60, 100}, 0},                                     // data before any status
        // a status where the second data byte was due, mid-chunk, behind running status
        {{0x00, 0x90, 60, 100, 0x00, 61, 0x90, 0x00, 0x90, 62, 1, 0x00, 0xFF, 0x2F, 0x00}, 1},
    };
    for (const Case& c : cases) {
        mf::SmfFile out;
        ASSERT_EQ(Parse(File(1, 96, {c.events}), out), mf::kSmfOk);
        ASSERT_EQ(out.tracks.size(), 1u);
        EXPECT_TRUE(out.tracks[0].conflict);
        EXPECT_EQ(out.tracks[0].events.size(), c.kept);
    }
}

TEST(SmfCodec, ChunkLengthIsBoundedByTheFile) {
    Bytes f = File(1, 96, {{0x00, 0x90, 60, 100, 0x10, 0x80, 60, 0}});
    f[14 + 7] = 0x40; // claims 64 bytes, 8 are there
    mf::SmfFile out;
    ASSERT_EQ(Parse(f, out), mf::kSmfOk);
    ASSERT_EQ(out.tracks.size(), 1u);
    EXPECT_TRUE(out.tracks[0].conflict);
    EXPECT_EQ(out.tracks[0].events.size(), 2u);

    // A second track chunk header that is missing stops the reading; the first track stays.
    Bytes two = File(1, 96, {{0x00, 0x90, 60, 100}});
    two[11] = 2;
    ASSERT_EQ(Parse(two, out), mf::kSmfOk);
    EXPECT_EQ(out.tracks.size(), 1u);
    EXPECT_EQ(out.last_chunk_result, mf::kSmfBadChunk);
    Bytes empty = File(1, 96, {{}});
    ASSERT_EQ(Parse(empty, out), mf::kSmfOk);
    EXPECT_EQ(out.tracks.size(), 0u);
    EXPECT_EQ(out.last_chunk_result, mf::kSmfBadChunk);
}

TEST(SmfCodec, ChunksOfOtherProgramsArePassedOver) {
    const Bytes one = Track({0x00, 0x90, 60, 100}), two = Track({0x00, 0x91, 62, 100});
    auto chunk = [](const char* id, Bytes body, uint32_t claimed) {
        Bytes c(id, id + 4);
        c.insert(c.end(),
                 {uint8_t(claimed >> 24), uint8_t(claimed >> 16), uint8_t(claimed >> 8), uint8_t(claimed)});
        c.insert(c.end(), body.begin(), body.end());
        return c;
    };
    auto file = [&](std::initializer_list<Bytes> parts) {
        Bytes f = Header(1, 2, 96);
        for (const Bytes& p : parts)
            f.insert(f.end(), p.begin(), p.end());
        return f;
    };
    struct Case {
        Bytes bytes;
        size_t tracks;
        int last_chunk;
    } cases[] = {
        {file({chunk("XFIH", {1, 2, 3, 4}, 4), one, chunk("XFKM", {}, 0), two}), 2, mf::kSmfOk},
        {file({one, chunk("XFIH", {1, 2}, 2), chunk("Lyr ", {9}, 1), two}), 2, mf::kSmfOk},
        // A chunk that runs past the file, or bytes that are no chunk id, still stop the reading.
        {file({one, chunk("XFIH", {1, 2}, 40), two}), 1, mf::kSmfBadChunk},
        {file({one, chunk("\x01\x02\x03\x04", {1, 2}, 2), two}), 1, mf::kSmfBadChunk},
    };
    for (const Case& c : cases) {
        mf::SmfFile out;
        ASSERT_EQ(Parse(c.bytes, out), mf::kSmfOk);
        EXPECT_EQ(out.tracks.size(), c.tracks);
        EXPECT_EQ(out.last_chunk_result, c.last_chunk);
        for (const mf::SmfTrack& t : out.tracks)
            EXPECT_FALSE(t.conflict);
    }
}

TEST(SmfCodec, EndOfTrackEndsTheChunk) {
    mf::SmfFile out;
    ASSERT_EQ(Parse(File(1, 96, {{0x00, 0xFF, 0x2F, 0x00, 0x00, 0x90, 60, 100}}), out), mf::kSmfOk);
    EXPECT_TRUE(out.tracks[0].events.empty());
    EXPECT_FALSE(out.tracks[0].conflict);
}

TEST(SmfCodec, RunningStatusBehindMetaAsksEachTime) {
    struct Ctx {
        std::vector<int> answers;
        int asked = 0;
    };
    auto ask = [](void* c) {
        Ctx* x = static_cast<Ctx*>(c);
        return x->answers[size_t(x->asked++)];
    };
    // Note, a meta text, then a data byte pair twice: MIDI takes the note status again, Skip drops.
    Bytes events = {0x00, 0x90, 60,   100,  0x00, 0xFF, 0x01, 0x01, 'x',  0x00, 62, 90,
                    0x00, 0xFF, 0x01, 0x01, 'y',  0x00, 64,   90,   0x00, 0x80, 60, 0};
    Ctx ctx{{3, 1}};
    mf::SmfFile out;
    ASSERT_EQ(Parse(File(1, 96, {events}), out, {ask, &ctx}), mf::kSmfOk);
    EXPECT_EQ(ctx.asked, 2);
    const auto& e = out.tracks[0].events;
    ASSERT_EQ(e.size(), 5u);
    EXPECT_EQ(e[2].status, 0x90);
    EXPECT_EQ(e[2].data1, 62);
    EXPECT_EQ(e[4].status, 0x80);

    // Data bytes behind a SysEx are skipped without a question.
    Ctx none{{}};
    Bytes sysex = {0x00, 0xF0, 0x01, 0xF7, 0x00, 0x11, 0x22, 0x00, 0x90, 60, 1};
    ASSERT_EQ(Parse(File(1, 96, {sysex}), out, {ask, &none}), mf::kSmfOk);
    EXPECT_EQ(none.asked, 0);
    EXPECT_EQ(out.tracks[0].events.size(), 2u);
}

// Skipping stray data bytes keeps the delta time of the event behind them, of one byte or more,
// whether the question was answered (behind a meta event) or not asked (behind a SysEx).
TEST(SmfCodec, SkippedStrayBytesKeepTheNextDelta) {
    struct Case {
        const char* what;
        Bytes events;
        int64_t note_off_tick;
        int asked;
    };
    const Case cases[] = {
        {"behind meta, one-byte delta",
         {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 62, 90, 0x10, 0x80, 60, 0},
         0x10,
         1},
        {"behind meta, two-byte delta",
         {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x01, 'x', 0x00, 62, 90, 0x83, 0x60, 0x80, 60, 0},
         480,
         1},
        {"behind SysEx, one-byte delta",
         {0x00, 0x90, 60, 100, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x11, 0x22, 0x10, 0x80, 60, 0},
         0x10,
         0},
        {"behind SysEx, two-byte delta",
         {0x00, 0x90, 60, 100, 0x00, 0xF0, 0x01, 0xF7, 0x00, 0x11, 0x22, 0x81, 0x00, 0x80, 60, 0},
         128,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int asked = 0;
        auto skip = [](void* n) {
            ++*static_cast<int*>(n);
            return 1;
        };
        mf::SmfFile out;
        ASSERT_EQ(Parse(File(1, 96, {c.events}), out, {skip, &asked}), mf::kSmfOk);
        EXPECT_EQ(asked, c.asked);
        const mf::SmfTrack& t = out.tracks[0];
        EXPECT_FALSE(t.conflict);
        auto off = std::find_if(t.events.begin(), t.events.end(), [](auto& e) { return e.status == 0x80; });
        ASSERT_NE(off, t.events.end());
        EXPECT_EQ(off->tick, c.note_off_tick);
        EXPECT_EQ(std::count_if(t.events.begin(), t.events.end(), [](auto& e) { return e.status < 0xF0; }),
                  2);
    }
}

TEST(SmfCodec, TrackLimit) {
    Bytes f = Header(1, 2500, 96);
    Bytes t = Track({0x00, 0x90, 60, 100});
    for (int i = 0; i < 2500; ++i)
        f.insert(f.end(), t.begin(), t.end());
    mf::SmfFile out;
    ASSERT_EQ(Parse(f, out), mf::kSmfOk);
    EXPECT_TRUE(out.track_limit_hit);
    EXPECT_EQ(out.declared_tracks, 2500);
    EXPECT_EQ(out.tracks.size(), 2000u);
}

TEST(SmfCodec, TempoAndPositionArithmetic) {
    mf::SmfFile out;
    ASSERT_EQ(Parse(File(1, 96, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}), out), mf::kSmfOk);
    const mf::SmfTrack& t = out.tracks[0];
    ASSERT_EQ(t.events.size(), 1u);
    const uint8_t* d = t.data(t.events[0]);
    EXPECT_EQ(mf::SmfTempoValue(uint32_t(d[0] << 16 | d[1] << 8 | d[2])), 1200000);
    EXPECT_EQ(mf::SmfRoundTempoValue(1199901), 1199900);
    EXPECT_EQ(mf::SmfRoundTempoValue(1199999), 1200000);
    EXPECT_EQ(mf::SmfRoundTempoValue(1199950), 1199950);
    EXPECT_EQ(mf::SmfTempoValue(0), 0);
    // Absurdly fast tempos (a damaged file) stay the fastest, never wrap round to slow ones.
    for (uint32_t u : {1u, 100u, 279u})
        EXPECT_EQ(mf::SmfTempoValue(u), INT32_MAX) << u;
    EXPECT_EQ(mf::SmfTempoValue(300), 2000000000);
    EXPECT_EQ(mf::SmfMicroseconds(1200000), 500000u);
    EXPECT_EQ(mf::SmfMicroseconds(0), 0xFF0000u);

    // Microseconds written by other programs come back as written, as far as the song's
    // resolution (1/10,000 bpm) holds them apart: below about 77 bpm two of them share a value.
    EXPECT_EQ(mf::SmfTempoValue(666667), 900000);
    EXPECT_EQ(mf::SmfMicroseconds(900000), 666667u);
    for (uint32_t u = 200000; u <= 774000; ++u)
        ASSERT_EQ(mf::SmfMicroseconds(mf::SmfTempoValue(u)), u) << u;

    EXPECT_EQ(mf::SmfTickToSongTicks(96, 96) - 38400, 960);
    EXPECT_EQ(mf::SmfTickToSongTicks(1, 7) - 38400, 137);
    EXPECT_EQ(mf::SmfTickToSongTicks(0, 480) << 8, 0x960000);
}

TEST(SmfCodec, DeltaClockAlternatesOddSteps) {
    mf::SmfDeltaClock clock(38400);
    std::vector<uint32_t> got;
    for (int i = 1; i <= 4; ++i)
        got.push_back(clock.Next(38400 + i));
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 1, 0, 1}));
    EXPECT_EQ(clock.Next(38404 + 960), 480u);
    // A position before the last one gives 0 and keeps the reference.
    EXPECT_EQ(clock.Next(38000), 0u);
    EXPECT_EQ(clock.reference(), 38404 + 960);
}

TEST(SmfCodec, WriterRunningStatusAndForms) {
    mf::SmfTrackWriter w;
    w.Channel(0, 0x90, 60, 100);
    w.Channel(10, 0x90, 62, 0xE4); // same status: left out; bit 7 cleared
    w.Channel(0, 0xC0, 5, 0);
    w.Channel(0, 0xC0, 6, 0); // delta 0: running status
    w.Channel(4, 0xC0, 7, 0); // program change after a time step repeats its status
    w.Meta(0, mf::meta::kTempo, (const uint8_t*)"\x07\xA1\x20", 3);
    w.Channel(0, 0xC0, 8, 0); // after a meta event the status is written again
    EXPECT_FALSE(w.MetaText(0, mf::meta::kTrackName, "", 31));
    const uint8_t sx[] = {0x41, 0x90};
    w.SysEx(200, sx, 2);
    std::vector<uint8_t> chunk = w.Finish();
    ASSERT_TRUE(w.ok());
    Bytes body = {0x00, 0x90, 60,   100,  0x0A, 62,   0x64, 0x00, 0xC0, 5,    0x00, 6,
                  0x04, 0xC0, 7,    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0,
                  8,    0x81, 0x48, 0xF0, 0x03, 0x41, 0x10, 0xF7, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(Bytes(chunk.begin() + 8, chunk.end()), body);
    EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 8),
              (Bytes{'M', 'T', 'r', 'k', 0, 0, 0, uint8_t(body.size())}));
}

TEST(SmfCodec, WriterFailsInsteadOfDroppingBytes) {
    mf::SmfTrackWriter w(16);
    for (int i = 0; i < 10; ++i)
        w.Channel(1, 0x90, 60, 100);
    EXPECT_FALSE(w.ok());
    EXPECT_TRUE(w.Finish().empty());
}
