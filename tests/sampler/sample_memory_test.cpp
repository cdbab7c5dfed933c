/*
 * Checks how audio gets from files into sample memory and from there to a voice. The tests make
 * files with Sox, hang samples and zones on an instrument, and open it, which loads each sample
 * whole or, with streaming, only a preload. SamplerSampleFrames then hands out frames, or null
 * while streamed data is still on its way, so the streaming tests ask again until it arrives. How
 * a sample is loaded depends on the preferences and the stream cache in the shared Sampler()
 * state, so these are set before the open. Expected values come from libsndfile or from a second
 * instrument that holds the same file whole.
 */
#include <sndfile.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "audio/engine/block_hooks.h"
#include "audio/engine/engine_workers.h"
#include "sampler/instrument.h"
#include "sampler/keymap.h"
#include "sampler/sample_memory.h"
#include "sampler/vsm_manager.h"
#include "sampler_test_support.h"
#include "testsupport/checkout_paths.h"

using namespace mizar::sampler;
using namespace sampler_test;
using mizar::app::FileSpec;

namespace {

// The sample is constructed from the file first, because the zone's end is taken from its frame
// count. The file must therefore exist at this point, even if a test removes it before the open.
SamplerZone* add_zone_for(SamplerInstrument* in, const FileSpec& file) {
    SamplerSample* s = SamplerSampleConstruct(&file, nullptr);
    SamplerInstrumentAddObject(in, s, true);
    SamplerZone* z = SamplerZoneConstruct(SamplerInstrumentNextIndex(in, kKindZone), nullptr);
    z->set_u32(zone::kSampleEnd, s->frames());
    z->sample = s;
    SamplerInstrumentAddObject(in, z, false);
    return z;
}

// Reads the file through libsndfile as interleaved floats, independently of the sampler's own
// reader, so that an error in that reader cannot hide in the expected values.
std::vector<float> sndfile_floats(const FileSpec& spec, int* channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(spec.path().c_str(), SFM_READ, &info);
    std::vector<float> out(size_t(info.frames * info.channels));
    // `f` is null when the file cannot be opened, and then there is nothing to read or close. The
    // caller compares the vector's size with the expected frames times channels before using it.
    if (f) {
        sf_readf_float(f, out.data(), info.frames);
        sf_close(f);
    }
    *channels = info.channels;
    return out;
}

} // namespace

class SampleMemoryTest : public SamplerTest {
protected:
    void TearDown() override {
        // The workers stop before the base class tears down, so none of them runs while the shared
        // state is taken apart. Tests that never started them come through here too.
        mizar::audio::EngineWorkersStop();
        SamplerTest::TearDown();
    }
    // Sets the streaming preferences and then loads the manager, in that order, because the load
    // reads them and may correct them. Instruments opened afterwards follow the new setting; those
    // already open keep the memory they have.
    void Streaming(bool on, uint8_t block_setting = 2) {
        Sampler().vsm_library_name = MIZAR_VSM_MODULE;
        Sampler().prefs.streaming_on = on ? 1 : 0;
        Sampler().prefs.block_size_setting = block_setting;
        Sampler().prefs.buffer_count_setting = 2;
        VsmManagerLoad();
    }
};

TEST_F(SampleMemoryTest, MissingFileAlertsAndKeepsEarlierSamples) {
    FileSpec a = Spec("audio", "a.wav"), b = Spec("audio", "b.wav");
    ASSERT_TRUE(Sox(a, 1000, 44100, 16, 1, "wav"));
    ASSERT_TRUE(Sox(b, 1000, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    in->spec = Spec("inst", "Kit.kvq");
    add_zone_for(in.get(), a);
    add_zone_for(in.get(), b);
    // The file disappears only after its sample was constructed, so the instrument knows its
    // format and the failure comes when the audio is loaded.
    std::filesystem::remove(b.path());
    // The open still returns 1: one missing file costs that sample its audio but does not stop the
    // others from loading.
    ASSERT_EQ(1, SamplerInstrumentOpen(in.get()));
    auto* sa = static_cast<SamplerSample*>(in->heads[kKindSample]);
    EXPECT_TRUE(sa->HasAudio());
    EXPECT_FALSE(static_cast<SamplerSample*>(sa->next)->HasAudio());
    ASSERT_EQ(1u, mizar::app::AlertTestLog().size());
    const auto& lines = mizar::app::AlertTestLog()[0].lines;
    EXPECT_EQ("\"Kit.kvq\":", lines[1]);
    EXPECT_EQ("\"b.wav\"", lines[3]);
    // Only the playable zone is in the key map.
    EXPECT_EQ(in->heads[kKindZone], in->key_map.load()->keys[60][0].zone);
    EXPECT_EQ(nullptr, in->key_map.load()->keys[60][1].zone);

    // A second open loads nothing more; the last close frees everything.
    const int64_t total = Sampler().memory_total;
    EXPECT_GT(total, 0);
    // With the file gone, any attempt to read it again would add a second alert. The unchanged log
    // shows that the second open used the memory already there.
    std::filesystem::remove(a.path());
    EXPECT_EQ(1, SamplerInstrumentOpen(in.get()));
    EXPECT_EQ(total, Sampler().memory_total);
    EXPECT_EQ(1u, mizar::app::AlertTestLog().size());
    // Opens are counted: after two of them the first close must leave the key map in place, and
    // only the second takes it and the audio away. The sample object itself stays, which is why
    // `sa` can still be asked.
    SamplerInstrumentClose(in.get());
    EXPECT_NE(nullptr, in->key_map.load());
    SamplerInstrumentClose(in.get());
    EXPECT_EQ(nullptr, in->key_map.load());
    EXPECT_EQ(0, Sampler().memory_total);
    EXPECT_FALSE(sa->HasAudio());
}

TEST_F(SampleMemoryTest, WholeLoadsMatchAnOutsideReader) {
    struct Case {
        const char* type;
        int bits, channels;
        bool float_storage;
    } cases[] = {{"wav", 16, 1, true},
                 {"wav", 24, 2, false},
                 {"aiff", 16, 2, true},
                 {"aiff", 24, 1, false},
                 {"wav", 8, 1, true}};
    for (const Case& c : cases) {
        // The storage form is chosen while the instrument opens, so the preference has to be set
        // before that.
        Sampler().prefs.float_storage = c.float_storage;
        FileSpec f = Spec("audio", std::string("w") + std::to_string(c.bits) + "." + c.type);
        ASSERT_TRUE(Sox(f, 3000, 48000, c.bits, c.channels, c.type));
        std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
        SamplerZone* z = add_zone_for(in.get(), f);
        ASSERT_EQ(1, SamplerInstrumentOpen(in.get()));
        SamplerSample* s = z->sample;
        // No case has 32 bits, so here float memory must exist exactly when the preference asks
        // for it; otherwise the samples stay in the file's own form.
        EXPECT_EQ(c.float_storage || c.bits == 32, s->memory.float_memory != nullptr) << f.name;
        int ch = 0;
        std::vector<float> ref = sndfile_floats(f, &ch);
        ASSERT_EQ(size_t(3000 * c.channels), ref.size());
        std::vector<float> cache(size_t(512 * c.channels));
        // The voice cache has room for 512 frames of all channels, enough for the 500 asked for in
        // each call below.
        SamplerVoiceCache vc{512, 0, 0, nullptr, cache.data()};
        for (int channel = 0; channel < c.channels; ++channel)
            for (int first = 0; first < 3000; first += 500) {
                // The result points at the wanted channel inside interleaved frames, so the next
                // frame of that channel lies `channels` floats further on.
                const float* p = SamplerSampleFrames(s, channel, first, 500, &vc, 0, 0, 0, 0);
                ASSERT_NE(nullptr, p);
                // The tolerance of 1/65536 is half a step of 16-bit audio, so a value that is off
                // by one whole step fails.
                for (int i = 0; i < 500; ++i)
                    ASSERT_NEAR(ref[size_t((first + i) * c.channels + channel)], p[i * c.channels],
                                1.0 / 65536)
                        << f.name << " frame " << first + i;
            }
        SamplerInstrumentClose(in.get());
    }
}

TEST_F(SampleMemoryTest, StreamingPreloadsHeadsOrEndsAndLoadsShortSamplesWhole) {
    Streaming(true);
    ASSERT_NE(nullptr, Sampler().cache.load());
    FileSpec longer = Spec("audio", "long.wav"), shorter = Spec("audio", "short.wav");
    // The two lengths lie on either side of the preload: 100,000 frames at 44,100 Hz last more
    // than two seconds, 20,000 less than half a second.
    ASSERT_TRUE(Sox(longer, 100000, 44100, 16, 1, "wav"));
    ASSERT_TRUE(Sox(shorter, 20000, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SamplerZone* forward = add_zone_for(in.get(), longer);
    // A second zone on the same sample, played backward from frame 90,000 down to 1,000. It needs
    // the audio before its end first, where the forward zone needs the head, so one sample gets
    // two preload buffers.
    SamplerZone* reverse = SamplerZoneConstruct(9, forward);
    reverse->sample = forward->sample;
    reverse->set_u8(zone::kFlags, zone::kReverse);
    reverse->set_u32(zone::kSampleStart, 1000);
    reverse->set_u32(zone::kSampleEnd, 90000);
    SamplerInstrumentAddObject(in.get(), reverse, false);
    SamplerZone* small = add_zone_for(in.get(), shorter);
    ASSERT_EQ(1, SamplerInstrumentOpen(in.get()));
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());

    SamplerSample* s = forward->sample;
    EXPECT_EQ(nullptr, s->memory.float_memory);
    EXPECT_EQ(nullptr, s->memory.raw_memory);
    ASSERT_NE(nullptr, s->memory.preload);
    ASSERT_NE(nullptr, s->memory.preload->recency_next);
    // Buffer positions are bytes in the file, not frames, so the audio's offset in the file has to
    // be added to every expected place.
    const int64_t offset = s->u32(sample::kDataOffset);
    // Newest first: the reversed zone's buffer ends at its end and starts 512-aligned.
    StreamBuffer* end_buffer = s->memory.preload;
    StreamBuffer* head_buffer = end_buffer->recency_next;
    EXPECT_EQ(offset, head_buffer->position.load());
    // The head buffer starts at the first audio byte, wherever the header ends, and is sized to
    // end on a multiple of 512. Reading on from there is then aligned.
    EXPECT_EQ(0, (head_buffer->position + head_buffer->length) % 512);
    // A mono 16-bit frame takes 2 bytes, so the reversed zone's end lies 180,000 bytes after the
    // start of the audio.
    EXPECT_EQ(offset + 90000 * 2, end_buffer->position + end_buffer->length);
    EXPECT_EQ(0, end_buffer->position % 512);
    // The aligned start must also fall between two frames, or every 16-bit value in the buffer
    // would be made of halves of two neighbours.
    EXPECT_EQ(0, (end_buffer->position - offset) % 2);
    EXPECT_LE(s->memory.stream_lead.load(), 22050);

    // 20,000 frames are less than the second of preload: whole.
    EXPECT_EQ(nullptr, small->sample->memory.preload);
    // Which of the two forms it has depends on the storage preference; this test accepts either.
    EXPECT_TRUE(small->sample->memory.raw_memory || small->sample->memory.float_memory);
    SamplerInstrumentClose(in.get());
}

TEST_F(SampleMemoryTest, WithoutTheManagerOrWithOddSettings) {
    // With streaming switched on but no manager to load, the cache stays null and the long sample
    // is loaded whole instead of getting a preload.
    Sampler().vsm_library_name = "/nonexistent/VSM Manager.dll";
    Sampler().prefs.streaming_on = 1;
    VsmManagerLoad();
    EXPECT_EQ(nullptr, Sampler().cache.load());
    FileSpec f = Spec("audio", "long.wav");
    ASSERT_TRUE(Sox(f, 100000, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SamplerZone* z = add_zone_for(in.get(), f);
    ASSERT_EQ(1, SamplerInstrumentOpen(in.get()));
    EXPECT_EQ(nullptr, z->sample->memory.preload);
    EXPECT_TRUE(z->sample->memory.raw_memory);
    SamplerInstrumentClose(in.get());

    // A block size setting of 7 is out of range; loading the manager turns it into 3, which gives
    // blocks of 73,728. This also shows that a load can succeed after one that failed.
    Streaming(true, 7);
    ASSERT_NE(nullptr, Sampler().cache.load());
    EXPECT_EQ(73728, Sampler().cache.load()->block_size);
    EXPECT_EQ(3, Sampler().prefs.block_size_setting);
    EXPECT_EQ(44100, SamplerPreloadSize(44100));
    // The preload size is worked out from the setting at each call, without loading the manager
    // again: at 44,100 Hz setting 3 gives one second and setting 4 one and a half, 66,150.
    Sampler().prefs.block_size_setting = 4;
    EXPECT_EQ(66150, SamplerPreloadSize(44100));
}

TEST_F(SampleMemoryTest, ChangedFileIsReadAgainAndLoaded) {
    FileSpec f = Spec("audio", "grow.wav");
    ASSERT_TRUE(Sox(f, 1000, 44100, 16, 1, "wav"));
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    FileSpec file = Spec("inst", "Grow.kvq");
    SamplerZone* z = add_zone_for(in.get(), f);
    // Saving first records the old format, 1,000 mono frames, and gives the instrument a file that
    // the open can update.
    ASSERT_EQ(0, SamplerInstrumentSave(in.get(), &file, nullptr));
    // The same path now holds 3,000 stereo frames, so both the length and the channel count in the
    // instrument are out of date.
    ASSERT_TRUE(Sox(f, 3000, 44100, 16, 2, "wav"));
    ASSERT_EQ(1, SamplerInstrumentOpen(in.get()));
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(3000u, z->sample->frames());
    EXPECT_EQ(2u, z->sample->channels());
    EXPECT_TRUE(z->sample->HasAudio());
    // The new format was saved with the instrument at once.
    std::unique_ptr<SamplerInstrument> back(SamplerInstrumentConstruct(true));
    // No save is called after the open, so the 3,000 frames read back here can only have been
    // written by the open itself.
    ASSERT_EQ(0, SamplerInstrumentLoad(back.get(), &file));
    EXPECT_EQ(3000u, static_cast<SamplerSample*>(back->heads[kKindSample])->frames());
    SamplerInstrumentClose(in.get());
}

TEST_F(SampleMemoryTest, StreamedFramesEqualWholeLoadedOnes) {
    // The streamed data is published on an engine thread, so the workers must run before the first
    // frames are asked for; without them the retries below would run out.
    ASSERT_TRUE(mizar::audio::EngineWorkersStart());
    struct Case {
        const char* type;
        int bits, channels;
    };
    std::vector<Case> cases;
    for (const char* type : {"wav", "aiff"})
        for (int bits : {16, 24})
            for (int channels : {1, 2})
                cases.push_back({type, bits, channels});
    constexpr int kFrames = 150000, kBlock = 1024;
    for (const Case& c : cases) {
        FileSpec f = Spec("audio", std::string("s") + std::to_string(c.bits) + "-" +
                                       std::to_string(c.channels) + "." + c.type);
        ASSERT_TRUE(Sox(f, kFrames, 44100, c.bits, c.channels, c.type));
        // The same file is opened twice: first whole with streaming off, as the reference, then
        // streamed. Each switch has to come before the open it is meant for.
        Streaming(false);
        Sampler().prefs.float_storage = true;
        std::unique_ptr<SamplerInstrument> whole(SamplerInstrumentConstruct(true));
        SamplerZone* wz = add_zone_for(whole.get(), f);
        ASSERT_EQ(1, SamplerInstrumentOpen(whole.get()));
        ASSERT_NE(nullptr, wz->sample->memory.float_memory);

        Streaming(true);
        std::unique_ptr<SamplerInstrument> streamed(SamplerInstrumentConstruct(true));
        SamplerZone* sz = add_zone_for(streamed.get(), f);
        ASSERT_EQ(1, SamplerInstrumentOpen(streamed.get()));
        ASSERT_NE(nullptr, sz->sample->memory.preload) << f.name;
        std::vector<float> cache(size_t(kBlock * c.channels));
        SamplerVoiceCache vc{kBlock, 0, 0, nullptr, cache.data()};
        const float* reference = wz->sample->memory.float_memory;
        for (int first = 0; first < kFrames; first += kBlock) {
            // 150,000 frames are 146 blocks of 1,024 and a rest of 496, so the last call checks a
            // short block at the very end of the file.
            const int count = std::min(kBlock, kFrames - first);
            const float* p = nullptr;
            // Null means "not there yet", not an error, so the same range is asked for again. With
            // 2,000 tries and at least 200 microseconds between them, a block has 0.4 seconds or
            // more to arrive before the test fails.
            for (int tries = 0; tries < 2000 && !p; ++tries) {
                p = SamplerSampleFrames(sz->sample, 0, first, count, &vc, 0, kFrames, 0, 0);
                if (!p) {
                    // As the engine's block does: the publishing runs on the deferred-task thread.
                    mizar::audio::EngineBlockHooksRun();
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            ASSERT_NE(nullptr, p) << f.name << " frame " << first;
            // The floats are compared byte for byte, without a tolerance: a streamed sample must
            // not sound different from a loaded one in the slightest.
            ASSERT_EQ(0,
                      std::memcmp(p, reference + size_t(first) * c.channels, size_t(count * c.channels) * 4))
                << f.name << " frame " << first;
        }
        // Without this check the test could pass on preloaded data alone; more than three requests
        // show that blocks were really streamed.
        EXPECT_GT(Sampler().cache.load()->requests.load(), 3);
        // Both instruments close before the manager is unloaded, so no sample still holds stream
        // buffers when the cache goes. The next case loads it again.
        SamplerInstrumentClose(streamed.get());
        SamplerInstrumentClose(whole.get());
        VsmManagerUnload();
    }
}

TEST_F(SampleMemoryTest, StreamingBackwardAndFromAnywhereCatchesUp) {
    ASSERT_TRUE(mizar::audio::EngineWorkersStart());
    constexpr int kFrames = 200000, kBlock = 1000;
    FileSpec f = Spec("audio", "both.wav");
    ASSERT_TRUE(Sox(f, kFrames, 44100, 16, 2, "wav"));
    Sampler().prefs.float_storage = true;
    // Opened before streaming is switched on, so this instrument holds the file whole and serves
    // as the reference.
    std::unique_ptr<SamplerInstrument> whole(SamplerInstrumentConstruct(true));
    SamplerZone* wz = add_zone_for(whole.get(), f);
    ASSERT_EQ(1, SamplerInstrumentOpen(whole.get()));
    const float* reference = wz->sample->memory.float_memory;

    Streaming(true);
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(true));
    SamplerZone* z = add_zone_for(in.get(), f);
    z->set_u8(zone::kFlags, zone::kReverse);
    ASSERT_EQ(1, SamplerInstrumentOpen(in.get()));
    SamplerSample* s = z->sample;
    ASSERT_NE(nullptr, s->memory.preload);
    std::vector<float> cache(size_t(kBlock * 2));
    SamplerVoiceCache vc{kBlock, 0, 0, nullptr, cache.data()};
    // Asks for channel 1 until the frames are there. Here the test drives the streaming itself
    // with SamplerStreamStep instead of running the engine's block hooks. Direction 1 reads
    // backward, 0 forward.
    auto fetch = [&](int first, int direction) {
        const float* p = nullptr;
        for (int tries = 0; tries < 2000 && !p; ++tries) {
            p = SamplerSampleFrames(s, 1, first, kBlock, &vc, 0, kFrames, 0, direction);
            if (!p) {
                SamplerStreamStep(1);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        return p;
    };
    // Backward from the end: each call ends at `first` and returns its last frame.
    for (int first = kFrames; first >= kBlock; first -= kBlock) {
        const float* p = fetch(first, 1);
        ASSERT_NE(nullptr, p) << "frame " << first;
        // Every 97th frame is enough to notice a shifted or wrong block: 11 frames in each 1,000.
        for (int i = 0; i < kBlock; i += 97)
            ASSERT_EQ(reference[size_t(first - 1 - i) * 2 + 1], p[-i * 2]) << "frame " << first - 1 - i;
    }
    // Forward from the middle, far from any preload.
    for (int first = 90000; first < 120000; first += kBlock) {
        const float* p = fetch(first, 0);
        ASSERT_NE(nullptr, p) << "frame " << first;
        // `p` points at channel 1, so p - 1 is channel 0 of the same frame, and the comparison
        // covers both channels.
        ASSERT_EQ(0, std::memcmp(p - 1, reference + size_t(first) * 2, size_t(kBlock) * 2 * 4))
            << "frame " << first;
    }
    SamplerInstrumentClose(in.get());
    SamplerInstrumentClose(whole.get());
}

TEST_F(SampleMemoryTest, EmbeddedAudioPlaysFromTheInstrumentFile) {
    // The instrument file is put together by hand: a zone that covers keys 0 to 127 and plays the
    // four frames of sample 0.
    Bytes zd(104, 0);
    zd[7] = 127;                 // key high
    put32le(zd, 16, 4);          // sample end
    put32le(zd, 88, 0xFFFFFFFF); // no group
    put32le(zd, 92, 0);          // sample 0
    // 336 bytes of sample fields, followed directly by the audio: four 16-bit frames, 8 bytes.
    Bytes sd(336 + 8, 0);
    put32le(sd, 4, 4);              // frames
    put32le(sd, 8, 22050);          // rate
    put32le(sd, 12, 16);            // bits
    put32le(sd, 16, 1);             // channels
    put32le(sd, 20, 1);             // channels used
    put32le(sd, 28, kFileTypeWave); // little-endian data
    const int16_t values[4] = {0, 16384, -16384, 32767};
    // Low byte first, as the WAVE file type above promises: 16384 is 0x4000 and becomes 00 40.
    for (int i = 0; i < 4; ++i)
        sd[336 + 2 * i] = uint8_t(values[i]), sd[337 + 2 * i] = uint8_t(values[i] >> 8);
    // The instrument's own chunk comes first, then the zone and the sample. The embedded flag is
    // set on the instrument and on the sample, whose audio is in this file; no "inside.wav" exists
    // on disk.
    Bytes file = Chunk(0, Bytes(40, 0), "", SamplerFlagEmbedded | SamplerFlagSorted);
    for (const Bytes& c : {Chunk(1, zd), Chunk(3, sd, "inside.wav", SamplerFlagEmbedded)})
        file.insert(file.end(), c.begin(), c.end());
    FileSpec spec = Spec("e", "Embedded.kvq");
    Write(spec, file);
    Sampler().prefs.float_storage = true;
    std::unique_ptr<SamplerInstrument> in(SamplerInstrumentConstruct(false));
    ASSERT_EQ(0, SamplerInstrumentLoad(in.get(), &spec));
    ASSERT_EQ(1, SamplerInstrumentOpen(in.get()));
    EXPECT_TRUE(mizar::app::AlertTestLog().empty());
    const float* f = static_cast<SamplerSample*>(in->heads[kKindSample])->memory.float_memory;
    ASSERT_NE(nullptr, f);
    // The scale is 32768 for both signs: 16384 becomes 0.5 and 32767 stays just below 1.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(values[i] / 32768.0f, f[i]) << i;
    EXPECT_NE(nullptr, in->key_map.load()->keys[60][0].zone);
    SamplerInstrumentClose(in.get());
}
