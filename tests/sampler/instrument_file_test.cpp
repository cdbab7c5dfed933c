/*
 * Tests the instrument file format by saving, loading and comparing whole files as bytes. Some
 * inputs come from instruments filled in memory, others are put together chunk by chunk, each
 * chunk being an 84-byte header followed by its data, so that damaged, newer or unsorted files can
 * be made at will. Loading is checked twice over: for the objects it builds, and for whether it
 * leaves the file on disk as it was or writes it again. The last test needs no file and reads
 * musical keys out of sample names.
 */
#include <cstring>
#include <memory>

#include "sampler/instrument.h"
#include "sampler/instrument_folder.h"
#include "sampler_test_support.h"

using namespace mizar::sampler;
using namespace sampler_test;
using mizar::app::FileSpec;

namespace {

// Frees its instrument at the end of the scope, also when a failed ASSERT returns early. A fresh
// one per load keeps objects of an earlier load out of the counts.
struct Owned {
    std::unique_ptr<SamplerInstrument> in{SamplerInstrumentConstruct(true)};
    SamplerInstrument* operator->() { return in.get(); }
    SamplerInstrument* get() { return in.get(); }
};

// No caller deletes the returned sample; from here on it is reached through the instrument's list.
SamplerSample* add_sample(SamplerInstrument* in, const std::string& folder, const std::string& name) {
    SamplerSample* s = SamplerSampleConstruct(nullptr, nullptr);
    s->SetName(name);
    s->set_folder(folder);
    s->set_u32(sample::kFrames, 1000);
    s->set_u32(sample::kFileType, kFileTypeWave);
    SamplerInstrumentAddObject(in, s, false);
    return s;
}

// The sample end of 900 lies inside the 1000 frames that add_sample sets, so the zone describes a
// range the sample really has.
SamplerZone* add_zone(SamplerInstrument* in, SamplerSample* s, SamplerGroup* g, int low, int high) {
    SamplerZone* z = SamplerZoneConstruct(SamplerInstrumentNextIndex(in, kKindZone), nullptr);
    z->set_u8(zone::kKeyLow, uint8_t(low));
    z->set_u8(zone::kKeyHigh, uint8_t(high));
    z->set_u32(zone::kSampleEnd, 900);
    z->sample = s;
    z->group = g;
    SamplerInstrumentAddObject(in, z, false);
    return z;
}

// A rich instrument: every kind, odd field values in every swapped width.
void fill(SamplerInstrument* in) {
    // The samples go in with folder and name already in ascending order. The saved file is
    // therefore sorted, and loading it does not write it again, which the byte comparison of the
    // big-endian file relies on.
    SamplerSample* a = add_sample(in, "/audio/a/", "one.wav");
    SamplerSample* b = add_sample(in, "/audio/b/", "two.aif");
    b->set_u32(sample::kBigEndian, 1);
    b->set_u32(sample::kFileType, FourCC("AIFF"));
    // Four different bytes make a missed or doubled swap visible: 0x01020304 turned once reads
    // 0x04030201. A value such as 0 would look right either way.
    b->set_u32(sample::kDataOffset, 0x01020304);
    auto* g = SamplerGroupConstruct(0, nullptr);
    g->set_u32(group::kReleaseDecay, 0x0A0B0C0D);
    g->set_u32(group::kLoopLength, 0x11223344);
    g->set_u8(group::kSelectBy1, group::kSelectGroup);
    SamplerInstrumentAddObject(in, g, false);
    // The group selects itself, so its link can be resolved only once the group exists in the
    // loaded list.
    g->select_group = g;
    SamplerZone* z1 = add_zone(in, a, g, 36, 48);
    z1->set_u32(zone::kLoopStart, 0x00ABCDEF);
    z1->set_u32(zone::kLoop2End, 0x12345678);
    z1->set_u32(zone::kAttack, 7);
    // A signed value in a single byte: -40 is stored as 216 and must be the same in both byte
    // orders.
    z1->set_u8(zone::kPan, uint8_t(-40));
    add_zone(in, b, nullptr, 49, 60)->SetName("Custom zone");
    auto* p = SamplerParamsConstruct();
    p->set_u8(params::kIds + 3, 17);
    // The value in slot 3 is written as two bytes, low byte first, and reads 0x1234. The id of the
    // same slot is the single byte set above.
    p->Data()[params::kValues + 6] = 0x34;
    p->Data()[params::kValues + 7] = 0x12;
    SamplerInstrumentAddObject(in, p, false);
}

// Walks the lists of both instruments in step, one kind after the other. The modified flag is
// masked out because it may differ between an instrument built in memory and one just loaded.
void expect_same(SamplerInstrument* x, SamplerInstrument* y) {
    EXPECT_EQ(0, std::memcmp(x->data, y->data, inst::kDataSize));
    for (int k = kKindZone; k <= kKindParams; ++k) {
        SamplerObject* a = x->heads[k];
        SamplerObject* b = y->heads[k];
        for (; a && b; a = a->next, b = b->next) {
            EXPECT_EQ(a->name(), b->name()) << "kind " << k;
            EXPECT_EQ(a->flags() & ~SamplerFlagModified, b->flags() & ~SamplerFlagModified) << "kind " << k;
            EXPECT_EQ(0, std::memcmp(a->Data(), b->Data(), size_t(a->data_size()))) << "kind " << k;
        }
        // Both pointers must have run out together; if one list is longer, its pointer is still
        // set here and the check fails.
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
    }
}

// The same file in the other byte order, field by field after the record layouts.
Bytes to_big_endian(Bytes f) {
    // Swaps the outer pair and then the inner pair, so bytes 01 02 03 04 become 04 03 02 01.
    auto swap32 = [&](size_t at) { std::swap(f[at], f[at + 3]), std::swap(f[at + 1], f[at + 2]); };
    auto swap16 = [&](size_t at) { std::swap(f[at], f[at + 1]); };
    // A step needs a full 84-byte header; a shorter rest ends the walk.
    for (size_t at = 0; at + 84 <= f.size();) {
        // The first four header bytes are left alone by the swaps, so the kind is read the same
        // way in either order.
        const int kind = f[at + 3];
        // The size has to be read before the header is turned. A size of 40 would afterwards read
        // as 0x28000000 and send the walk far past the end.
        const uint32_t size = get32le(f, at + 4);
        // The word at 4 is the size, the one at 12 the flags and the one at 16 the tag.
        for (size_t o : {4, 8, 12, 16})
            swap32(at + o);
        const size_t d = at + 84;
        // Turns the four-byte fields from one offset up to, but not including, the other. The gaps
        // between the ranges below are left as they are, such as zone bytes 0 to 11 with key note,
        // pan and key range.
        auto words = [&](size_t from, size_t to) {
            for (size_t o = from; o < to; o += 4)
                swap32(d + o);
        };
        switch (kind) {
        case 0:
            words(0, 40);
            break;
        case 1:
            words(12, 32), words(36, 48), words(52, 72), words(84, 100);
            break;
        case 2:
            words(12, 32), words(44, 72), words(76, 84);
            break;
        case 3:
            words(0, 36), words(72, 80);
            break;
        case 4:
            swap32(d);
            // The 100 two-byte values start at 104, behind the four-byte count and the 100
            // single-byte ids, which stay unturned.
            for (size_t i = 0; i < 100; ++i)
                swap16(d + 104 + 2 * i);
            break;
        }
        at += 84 + size;
    }
    return f;
}

} // namespace

class InstrumentFileTest : public SamplerTest {};

TEST_F(InstrumentFileTest, ReadsBackEqualAndEqualFromEitherByteOrder) {
    Owned x;
    fill(x.get());
    FileSpec little = Spec("i", "rich.kvq");
    ASSERT_EQ(0, SamplerInstrumentSave(x.get(), &little, nullptr));
    Bytes le = Read(little);
    // The tag tells the byte orders apart: the same four bytes read backwards in a big-endian
    // file.
    EXPECT_EQ(0, std::memcmp(le.data() + 16, "TBOS", 4));
    FileSpec big = Spec("i", "rich-be.kvq");
    Bytes be = to_big_endian(le);
    EXPECT_EQ(0, std::memcmp(be.data() + 16, "SOBT", 4));
    Write(big, be);

    Owned a, b;
    ASSERT_EQ(0, SamplerInstrumentLoad(a.get(), &little));
    ASSERT_EQ(0, SamplerInstrumentLoad(b.get(), &big));
    expect_same(x.get(), a.get());
    expect_same(a.get(), b.get());
    // Links come back from the indexes, including a group selecting itself.
    auto* z = static_cast<SamplerZone*>(b->heads[kKindZone]);
    // The first zone was given the first sample, so index 0 has to lead back to that very object
    // and not to a copy.
    EXPECT_EQ(z->sample, SamplerInstrumentObjectAt(b.get(), kKindSample, 0));
    EXPECT_EQ(z->group, b->heads[kKindGroup]);
    EXPECT_EQ(static_cast<SamplerGroup*>(b->heads[kKindGroup])->select_group, b->heads[kKindGroup]);
    // A parameter set: count and values turned, ids kept.
    SamplerObject* p = b->heads[kKindParams];
    EXPECT_EQ(100u, p->u32(params::kCount));
    EXPECT_EQ(17, p->u8(params::kIds + 3));
    // Joins the two bytes low first, 0x34 | 0x12 << 8. In memory the value is little-endian even
    // though this instrument came from the big-endian file.
    EXPECT_EQ(0x1234, p->Data()[params::kValues + 6] | p->Data()[params::kValues + 7] << 8);
    EXPECT_EQ(be, Read(big)) << "a sorted file is not rewritten";
    // Written big-endian, the instrument gives the same bytes.
    FileSpec written = Spec("i", "written-be.kvq");
    // The last argument asks for big-endian output. Equality with the turned file checks the
    // writer against to_big_endian, which is independent of the writer's own code.
    ASSERT_EQ(0, SamplerInstrumentSaveInOrder(b.get(), &written, nullptr, true));
    EXPECT_EQ(be, Read(written));
}

// Each case pairs a file with the result code and the zones and groups that must remain. Reading
// stops at the first chunk it cannot accept and keeps what came before. Only a missing instrument
// chunk gives an error, and even then the zones already read stay.
TEST_F(InstrumentFileTest, DamagedFilesKeepWhatWasRead) {
    const Bytes inst = Chunk(0, Bytes(40, 0), "Inst");
    const Bytes zone = Chunk(1, Bytes(104, 0), "Z");
    const Bytes group = Chunk(2, Bytes(96, 0), "G");
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes cut = cat({inst, zone, group});
    // The group chunk is 84 + 96 bytes long and loses 30, so its header is complete but only 66
    // data bytes remain. It must be dropped as a whole.
    cut.resize(cut.size() - 30);
    Bytes bad_tag = cat({inst, zone, group});
    // The instrument chunk takes 84 + 40 = 124 bytes, so this is byte 140, the first tag byte of
    // the zone. The group behind it is intact but is not reached either.
    bad_tag[84 + 40 + 16] = 'X';
    Bytes huge = cat({inst, zone});
    // A size close to the 32-bit limit: adding the 84 header bytes in 32 bits would wrap to 68 and
    // look as if it fitted. The length check must not be fooled by that.
    put32le(huge, 84 + 40 + 4, 0xFFFFFFF0u);
    struct Case {
        const char* name;
        Bytes file;
        int32_t result;
        int zones, groups;
    } cases[] = {
        {"cut inside a chunk", cut, 0, 1, 0},
        {"zone first", cat({zone, zone}), kErrNoInstrumentChunk, 2, 0},
        {"second instrument chunk", cat({inst, zone, inst, zone}), 0, 1, 0},
        {"wrong tag", bad_tag, 0, 0, 0},
        {"size past the end", huge, 0, 0, 0},
        {"unknown kind skipped", cat({inst, Chunk(9, Bytes(10, 0)), group}), 0, 0, 1},
        {"too short for a header", Bytes(50, 1), kErrNoInstrumentChunk, 0, 0},
    };
    for (Case& c : cases) {
        FileSpec spec = Spec("d", "damaged.kvq");
        Write(spec, c.file);
        Owned in;
        EXPECT_EQ(c.result, SamplerInstrumentLoad(in.get(), &spec)) << c.name;
        EXPECT_EQ(c.zones, SamplerInstrumentCountFlagged(in.get(), kKindZone, 0, true)) << c.name;
        EXPECT_EQ(c.groups, SamplerInstrumentCountFlagged(in.get(), kKindGroup, 0, true)) << c.name;
        EXPECT_EQ(c.file, Read(spec)) << c.name << ": a damaged file is never rewritten";
    }
}

// The zone chunk carries a higher version number than the instrument chunk before it. Loading
// stops there without an error and without the zone.
TEST_F(InstrumentFileTest, NewerVersionStopsWithOneAlertUntilSilenced) {
    Bytes file = Chunk(0, Bytes(40, 0));
    Bytes z = Chunk(1, Bytes(104, 0), "", 0, 0, 2);
    file.insert(file.end(), z.begin(), z.end());
    FileSpec spec = Spec("v", "new.kvq");
    Write(spec, file);
    mizar::app::AlertTestAnswers({2}); // "No Message"
    // Each pass builds a new instrument, so the choice of "No Message" has to be remembered
    // outside it. The second load stops at the same chunk but adds no second alert.
    for (int i = 0; i < 2; ++i) {
        Owned in;
        EXPECT_EQ(0, SamplerInstrumentLoad(in.get(), &spec));
        EXPECT_EQ(nullptr, in->heads[kKindZone]);
    }
    ASSERT_EQ(1u, mizar::app::AlertTestLog().size());
    EXPECT_NE(std::string::npos, mizar::app::AlertTestLog()[0].lines[1].find("new.kvq"));
}

// Out-of-range fields are corrected in two ways. Some move to the nearest limit, as pan 120
// becomes 100 and key note -5 becomes 0; others fall back to 0, as output 20 and voices 200 do.
TEST_F(InstrumentFileTest, LoadClampsFieldsAndPurgesUnusedSamples) {
    Bytes zd(104, 0);
    zd[6] = 80, zd[7] = 60;      // key low above key high
    put32le(zd, 12, 500);        // start
    put32le(zd, 16, 100);        // end below start
    zd[3] = 120;                 // pan
    zd[82] = 20;                 // output
    zd[1] = uint8_t(-5);         // key note
    // No link is stored as all ones, since 0 is a valid index and would name the first group.
    put32le(zd, 88, 0xFFFFFFFF); // no group
    put32le(zd, 92, 0);          // sample 0
    Bytes gd(96, 0);
    gd[2] = 200; // voices
    put32le(gd, 80, 0xFFFFFFFF);
    Bytes sd(336, 0);
    Bytes file = Chunk(0, Bytes(40, 0));
    // Both samples have the same data, so only the zone's index 0 decides which one stays.
    for (const Bytes& c : {Chunk(1, zd), Chunk(2, gd), Chunk(3, sd, "used.wav"), Chunk(3, sd, "unused.wav")})
        file.insert(file.end(), c.begin(), c.end());
    FileSpec spec = Spec("c", "clamp.kvq");
    Write(spec, file);
    Owned in;
    ASSERT_EQ(0, SamplerInstrumentLoad(in.get(), &spec));
    SamplerObject* z = in->heads[kKindZone];
    // With low 80 and high 60 it is the low key that gives way; for the sample range, with start
    // 500 and end 100, it is the end that moves up.
    EXPECT_EQ(60, z->u8(zone::kKeyLow));
    EXPECT_EQ(60, z->u8(zone::kKeyHigh));
    EXPECT_EQ(500u, z->u32(zone::kSampleEnd));
    EXPECT_EQ(100, z->s8(zone::kPan));
    EXPECT_EQ(0, z->u8(zone::kOutput));
    EXPECT_EQ(0, z->s8(zone::kKeyNote));
    EXPECT_EQ(0, in->heads[kKindGroup]->u8(group::kVoices));
    ASSERT_NE(nullptr, in->heads[kKindSample]);
    EXPECT_EQ("used.wav", in->heads[kKindSample]->name());
    EXPECT_EQ(nullptr, in->heads[kKindSample]->next);
    // The group no zone uses stays until it is marked.
    EXPECT_NE(nullptr, in->heads[kKindGroup]);
    // Marking returns the number of groups it marked. A marked group stays in the list with its
    // deleted flag set, so it can still be read on the next line.
    EXPECT_EQ(1, SamplerInstrumentMarkUnusedGroups(in.get()));
    EXPECT_TRUE(in->heads[kKindGroup]->deleted());
}

TEST_F(InstrumentFileTest, LongerAndShorterChunksReadUpToTheKnownSize) {
    Bytes longer(120, 0);
    longer[1] = 72;
    // These four bytes lie just behind the 104 that a zone holds. They must be ignored and must
    // not make the object larger.
    put32le(longer, 104, 0xDEADBEEF);
    Bytes shorter(7, 0);
    // Seven bytes reach up to offset 6, the low key, and end just before the high key at offset 7.
    // The high key and all fields after it keep the values a new zone starts with.
    shorter[6] = 10;
    Bytes file = Chunk(0, Bytes(40, 0));
    for (const Bytes& c : {Chunk(1, longer, "long"), Chunk(1, shorter, "short")})
        file.insert(file.end(), c.begin(), c.end());
    FileSpec spec = Spec("l", "sizes.kvq");
    Write(spec, file);
    Owned in;
    ASSERT_EQ(0, SamplerInstrumentLoad(in.get(), &spec));
    SamplerObject* a = in->heads[kKindZone];
    ASSERT_TRUE(a && a->next);
    EXPECT_EQ(72, a->s8(zone::kKeyNote));
    EXPECT_EQ(104, a->data_size());
    SamplerObject* b = a->next;
    EXPECT_EQ(10, b->u8(zone::kKeyLow));
    EXPECT_EQ(127, b->u8(zone::kKeyHigh)) << "the tail keeps its default";
    EXPECT_EQ(1200000u, b->u32(zone::kTempo));
}

// The folder argument replaces the sample folders in the written file alone; the instrument in
// memory must go on pointing at its own files.
TEST_F(InstrumentFileTest, SaveWithSampleFolderWritesThatFolderOnly) {
    Owned x;
    fill(x.get());
    FileSpec spec = Spec("s", "moved.kvq");
    FileSpec folder{0, "/elsewhere/", ""};
    ASSERT_EQ(0, SamplerInstrumentSave(x.get(), &spec, &folder));
    for (SamplerObject* o = x->heads[kKindSample]; o; o = o->next)
        EXPECT_NE("/elsewhere/", static_cast<SamplerSample*>(o)->folder());
    Owned y;
    ASSERT_EQ(0, SamplerInstrumentLoad(y.get(), &spec));
    for (SamplerObject* o = y->heads[kKindSample]; o; o = o->next)
        EXPECT_EQ("/elsewhere/", static_cast<SamplerSample*>(o)->folder());
}

TEST_F(InstrumentFileTest, UnsortedSamplesAreRewrittenOnlyAfterACleanRead) {
    Bytes zd(104, 0);
    put32le(zd, 88, 0xFFFFFFFF);
    put32le(zd, 92, 0);
    Bytes z2 = zd;
    // The first zone refers to sample 0, b.wav, and the second to sample 1, a.wav. Sorting
    // exchanges the two samples, so the stored indexes have to change with them.
    put32le(z2, 92, 1);
    Bytes sb(336, 0), sa(336, 0);
    std::memcpy(sb.data() + 80, "/b/", 3);
    std::memcpy(sa.data() + 80, "/a/", 3);
    Bytes file = Chunk(0, Bytes(40, 0));
    for (const Bytes& c : {Chunk(1, zd), Chunk(1, z2), Chunk(3, sb, "b.wav"), Chunk(3, sa, "a.wav")})
        file.insert(file.end(), c.begin(), c.end());
    FileSpec clean = Spec("u", "clean.kvq");
    Write(clean, file);
    Bytes cut = file;
    // The 40 added bytes are too few for a header, so everything before them still loads, but the
    // read does not count as complete.
    cut.resize(cut.size() + 40, 0xAA); // a trailing part chunk: not a clean read
    FileSpec damaged = Spec("u", "cut.kvq");
    Write(damaged, cut);
    // Chunks a newer writer added (an unknown kind, a longer zone) would be lost by a rewrite.
    Bytes newer = file;
    for (const Bytes& c : {Chunk(7, Bytes(12, 1)), Chunk(1, Bytes(130, 0))})
        newer.insert(newer.end(), c.begin(), c.end());
    FileSpec newer_spec = Spec("u", "newer.kvq");
    Write(newer_spec, newer);
    for (auto& [spec, bytes] : {std::pair{damaged, cut}, std::pair{newer_spec, newer}}) {
        Owned in;
        ASSERT_EQ(0, SamplerInstrumentLoad(in.get(), &spec));
        EXPECT_EQ(bytes, Read(spec)) << spec.name;
    }
    Owned in;
    ASSERT_EQ(0, SamplerInstrumentLoad(in.get(), &clean));
    Bytes rewritten = Read(clean);
    // Sorting only changes the order of chunks and some fields, so the length must stay the same.
    ASSERT_EQ(file.size(), rewritten.size());
    EXPECT_TRUE(get32le(rewritten, 12) & SamplerFlagSorted);
    Owned again;
    // This second load reads the rewritten file. The second zone must still lead to a.wav,
    // although that sample has moved from index 1 to index 0.
    ASSERT_EQ(0, SamplerInstrumentLoad(again.get(), &clean));
    EXPECT_EQ("a.wav", again->heads[kKindSample]->name());
    EXPECT_EQ("a.wav", static_cast<SamplerZone*>(again->heads[kKindZone]->next)->sample->name());
}

TEST_F(InstrumentFileTest, EmbeddedAudioSurvivesASave) {
    Bytes zd(104, 0);
    put32le(zd, 88, 0xFFFFFFFF);
    put32le(zd, 92, 0);
    // The 16 audio bytes directly follow the 336 bytes of the sample record, within the same
    // chunk.
    Bytes sd(336 + 16, 0);
    put32le(sd, 4, 4); // frames
    for (int i = 0; i < 16; ++i)
        sd[336 + i] = uint8_t(0xC0 + i);
    // The sorted flag is set from the start, so loading has no reason to write the file again
    // before the saves do.
    Bytes file = Chunk(0, Bytes(40, 0), "", SamplerFlagEmbedded | SamplerFlagSorted);
    for (const Bytes& c : {Chunk(1, zd), Chunk(3, sd, "inside.wav", SamplerFlagEmbedded)})
        file.insert(file.end(), c.begin(), c.end());
    FileSpec spec = Spec("e", "embedded.kvq");
    Write(spec, file);
    Owned in;
    ASSERT_EQ(0, SamplerInstrumentLoad(in.get(), &spec));
    FileSpec copy = Spec("e", "copy.kvq");
    // The three saves go to another file, to the file the instrument was loaded from, and to its
    // own file without a given spec. In the last two the audio has to survive although its source
    // is the file being replaced.
    ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &copy, nullptr));
    ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &spec, nullptr));
    ASSERT_EQ(0, SamplerInstrumentSave(in.get(), nullptr, nullptr)) << "saving over itself";
    for (const FileSpec& f : {copy, spec}) {
        Bytes out = Read(f);
        ASSERT_EQ(file.size(), out.size());
        EXPECT_TRUE(std::equal(out.end() - 16, out.end(), file.end() - 16));
        Owned back;
        ASSERT_EQ(0, SamplerInstrumentLoad(back.get(), &f));
        auto* s = static_cast<SamplerSample*>(back->heads[kKindSample]);
        // The sample is the last chunk, so its audio ends the file. With 124 bytes of instrument,
        // 188 of zone and 436 of sample the file has 748 bytes and the audio starts at 732.
        EXPECT_EQ(int32_t(out.size() - 16), s->memory.embedded_offset);
    }
}

TEST_F(InstrumentFileTest, SaveReplacesTheFileOnlyWhenWritten) {
    Owned in;
    fill(in.get());
    FileSpec spec = Spec("r", "keep.kvq");
    ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &spec, nullptr));
    Bytes before = Read(spec);
    // The file beside it that the save writes first cannot be made (a folder stands there).
    fs::create_directories(dir_ / "r" / (".keep.kvq." + std::to_string(::getpid()) + ".tmp") / "x");
    EXPECT_NE(0, SamplerInstrumentSave(in.get(), nullptr, nullptr));
    EXPECT_EQ(before, Read(spec));
}

// Note names count from C3 = 60, so C#3 gives 61, A2 gives 57 and C-1 gives 12. H is the German B,
// which makes h4 83, and a sharp may stand before the letter. A note name wins over a number
// unless the position points at the number, as 5 does at the 40 in "Pad 40 A2". A name with no
// usable key gives -1.
TEST(InstrumentNames, KeysFromFileNames) {
    struct Case {
        const char* name;
        int32_t position;
        int32_t key;
    } cases[] = {
        {"Piano_C#3.wav", 0, 61}, {"Bass 45.aif", 0, 45},     {"Str-2.wav", 0, -1},
        {"Pad 40 A2.wav", 0, 57}, {"Pad 40 A2.wav", 5, 40},   {"Lead C-1.wav", 0, 12},
        {"Tom #G3.wav", 0, 68},   {"x1234567890.wav", 0, -1}, {"Keys h4.wav", 0, 83},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.key, SamplerKeyFromName(c.name, c.position)) << c.name << " " << c.position;
}
