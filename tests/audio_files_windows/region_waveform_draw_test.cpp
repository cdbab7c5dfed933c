// Region waveforms drawn on an off-screen surface: an offline file is the pattern box and nothing
// else, an online one its overview over the zero line with the fade-in hatched at its start.
#include "app/platform/gdi.h"
#include "app/platform/handles.h"
#include "audio/files/fades.h"
#include "audio/files/overview.h"
#include "audio/files/pool_entry.h"
#include "audio/files/region_drawing.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "testsupport/testsupport.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace mizar;
using namespace mizar::audio::files;

namespace {

constexpr int kW = 300, kH = 80;
// This makes 51200 frames, 256 for each of the 200 columns that View() gives the box.
constexpr uint32_t kFrames = 256 * 200;

// SetUp puts one WAVE entry with one region into the pool and an event that carries the entry's
// id. A test then sets the entry online or offline, takes a white target from Surface(), draws the
// event and reads the pixels back.
class RegionWaveformDraw : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "audio_files_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
        audio::SampleTickScaleSetRate(44100);
        song::ResetSongModel();
        ResetAudioPool();
        AudioPoolInstall();
        OverviewTableClear();
        ASSERT_NE(song::CreateNewSong(512 * 1024), nullptr);
        // The buffer has room for the head and one region record, which is why region 0 can be
        // filled in below once the entry is in the pool.
        std::vector<uint8_t> rec(afe::kHeadSize + arg::kSize, 0);
        AudioFileEntryInit(rec.data(), app::FileSpec{0, "/tmp/audio/", "Take.wav"}, kTypeWave);
        platform::put_le32(rec.data() + afe::kFrames, kFrames);
        platform::put_le32(rec.data() + afe::kRate, 44100);
        id = AudioFileEntryAdd(rec.data(), int32_t(rec.size()), true);
        ASSERT_GE(id, 0);
        uint8_t* r = RegionAt(AudioFileById(id), 0);
        platform::put_le32(r + arg::kStart, 0);
        platform::put_le32(r + arg::kLength, kFrames);
        event[0] = 0x24;
        // The event stores the pool id in 16 bits, so the id has to be known, and the entry added,
        // before the event is built.
        platform::put_le16(event + 12, uint16_t(id));
        platform::put_le16(event + 22, 0);
    }
    // The device is taken out of the drawing layer here because the fixture's devices are
    // destroyed after TearDown, which would leave the layer pointing at a dead one.
    void TearDown() override {
        app::SetGdiDevice(nullptr);
        OverviewTableClear();
        song::ResetSongModel();
    }
    // Each call redirects the drawing that follows to a new surface, while earlier surfaces stay
    // readable. Resetting the drawing state and setting the same colours each time lets two
    // surfaces be compared pixel by pixel.
    std::unique_ptr<gui::DrawSurface> Surface() {
        auto s = std::make_unique<gui::DrawSurface>(kW, kH);
        devices.push_back(std::make_unique<view::SurfaceDevice>(*s));
        app::ResetGdi();
        app::SetGdiDevice(devices.back().get());
        app::InitFonts();
        app::SetForeColorRef(0x02000000);
        app::SetBackColorRef(0x02FFFFFF);
        app::EraseBox(0, 0, kW, kH);
        return s;
    }
    RegionWaveView View() {
        RegionWaveView v;
        v.left = 20, v.width = 200, v.first_tick = 0x960000;
        // Positions carry the tick above the low 8 bits, and 16 ticks make a pixel: 1600 ticks
        // after the start is 20 + 1600 / 16 = x 120.
        v.to_x = [](int32_t position) { return 20 + ((position - 0x960000) >> 8) / 16; };
        return v;
    }
    // A full-scale overview: every pair (-128, 127).
    void GiveOverview() {
        const int32_t size = OverviewByteSize(int32_t(kFrames));
        app::Handle h = app::HandleAlloc(uint32_t(size));
        ASSERT_NE(h, nullptr);
        uint8_t* d = app::HandleData(h);
        std::memset(d, 0, size_t(size));
        // The pairs begin after the zeroed header; testing i + 1 keeps the second write inside the
        // block if the size is odd.
        for (int32_t i = kOverviewHeaderBytes; i + 1 < size; i += 2)
            d[i] = 0x80, d[i + 1] = 0x7F;
        uint8_t* e = AudioFileById(id);
        e[afe::kOnline] = 1;
        OverviewSetEntry(e, h);
    }
    int Count(const gui::DrawSurface& s, int x0, int y0, int w, int h, uint32_t colour) {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                n += s.Pixel(x, y) == colour;
        return n;
    }

    test::ScopedHome home;
    int32_t id = -1;
    uint8_t event[36] = {};
    std::vector<std::unique_ptr<view::SurfaceDevice>> devices;
};

// The fade range is passed on purpose: the result must still equal a surface that holds just the
// styled box. Drawing has to finish before the second Surface() call, which moves the target.
TEST_F(RegionWaveformDraw, AnOfflineFileIsThePatternBoxAndNoFades) {
    AudioFileById(id)[afe::kOnline] = 0;
    FadeRanges fades;
    fades.fade_in = 5000;
    auto drawn = Surface();
    WaveformDrawRegionEvent(event, &fades, View(), 10, 40, false);
    auto expected = Surface();
    app::DrawStyledBox(20, 10, 200, 40, 8);
    // The marked count keeps two blank surfaces from passing as equal.
    int differing = 0, marked = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            differing += drawn->Pixel(x, y) != expected->Pixel(x, y);
            marked += drawn->Pixel(x, y) != 0xFFFFFF;
        }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(marked, 0);
}

TEST_F(RegionWaveformDraw, AnOnlineRegionFillsItsBoxAndHatchesTheFadeIn) {
    GiveOverview();
    auto s = Surface();
    WaveformDrawRegionEvent(event, nullptr, View(), 10, 40, true);
    // Row 30 is the middle of a box that starts at row 10 and is 40 high.
    const uint32_t black = s->Pixel(100, 30);
    EXPECT_EQ(black, 0x000000u) << "full scale reaches the middle";
    // 200 columns of 40 rows less one row each gives 7800 pixels.
    EXPECT_EQ(Count(*s, 20, 10, 200, 40, black), 200 * 40 - 200)
        << "every column from its top to one row above its bottom";
    EXPECT_EQ(Count(*s, 0, 0, 20, kH, 0xFFFFFF), 20 * kH) << "nothing left of the box";

    // A quiet region over the light background, with a 100-pixel fade-in hatched over its start.
    std::memset(app::HandleData(OverviewOfEntry(AudioFileById(id))) + kOverviewHeaderBytes, 0,
                size_t(OverviewByteSize(int32_t(kFrames)) - kOverviewHeaderBytes));
    auto f = Surface();
    FadeRanges fades;
    fades.fade_in = 36750; // 1600 ticks: 100 pixels
    WaveformDrawRegionEvent(event, &fades, View(), 10, 40, false);
    // The sample point lies right of the fade, which ends at x 120, and above the middle row, so
    // it reads plain background.
    const uint32_t light = f->Pixel(150, 15);
    EXPECT_EQ(light, 0xE8E8E8u);
    // Columns 121 to 219 are 99 wide; one row of the 40 goes to the zero line, leaving 99 * 39 =
    // 3861.
    EXPECT_EQ(Count(*f, 121, 10, 99, 40, light), 99 * 39) << "right of the fade only the zero line";
    // The same-sized area inside the fade must keep some background but less than 3861 pixels, so
    // neither a solid fill nor a missing hatch passes.
    EXPECT_GT(Count(*f, 21, 10, 99, 40, light), 0);
    EXPECT_LT(Count(*f, 21, 10, 99, 40, light), 99 * 39) << "hatch and outline over the fade";
}

} // namespace
