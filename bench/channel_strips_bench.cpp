// The environment's channel strips drawn on an offscreen window surface, against the 30 ms update
// cycle: 64 audio objects 61 pixels wide on Track channels with two insert slots each, an input
// and output field, pan, fader, meter, solo and mute. One pass draws all 64 strips; beside it the
// same boxes (fill, frame and a text each) drawn by QPainter straight on an image; the layout
// alone is what every click and hit test computes; the insert fields alone beside QPainter; one
// meter refresh of the 64 strips is what the idle does every 30 ms while the song plays.
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/windows/channel_strip.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/draw_surface.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/draw/port.h"
#include "viewengine/draw/surface_device.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace mizar;
using namespace mizar::audio::config;

namespace {

constexpr int kFamily = 1, kStrips = 64, kStripWidth = 61;
constexpr int kWidth = kStrips * kStripWidth, kHeight = 360;
// Capabilities of a full strip: I/O with input and output, level area with fader, pan and meter,
// inserts.
constexpr uint32_t kCaps =
    0x1u | 0x2u | 0x20u | 0x1000u | 0x2000u | 0x4000u | 0x8000u | 0x20000u | 0x4000000u;

struct Fixture {
    std::unique_ptr<gui::DrawSurface> surface;
    std::unique_ptr<view::SurfaceDevice> device;
    std::vector<int32_t> objects;

    Fixture() {
        static int argc = 1;
        static char name[] = "bench_channel_strips";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        gui::GuiStartup(argc, argv);
        environment::InstallEnvironmentSongServices();
        app::AlertTestAnswers({});
        song::ResetSongModel();
        ResetAudioConfig();
        AudioConfig().driver.slot = [](int, AudioConfigSlotInfo* info) {
            info->present = true;
            return true;
        };
        song::CreateNewSong(8 << 20);
        AudioConfigBlockGetOrCreate(kFamily);
        for (int c = 0; c < kStrips; ++c) {
            uint8_t r[132];
            uint8_t* h = AudioConfigBlockOfFamily(kFamily);
            AudioConfigRecordInit(h, r, kTypeTrack, c);
            AudioConfigPutRecord(h, h, r);
            for (int i = 0; i < 2; ++i) {
                h = AudioConfigBlockOfFamily(kFamily);
                std::vector<uint8_t> slot(ins::kFixedSize);
                AudioConfigRecordInit(h, slot.data(), kTypeInsert, i);
                // A filled slot whose plug-in the list lacks: the stored name, struck through; every
                // other one bypassed.
                platform::put_le16(slot.data() + ins::kPlugin, uint16_t(200 + i));
                platform::put_le16(slot.data() + ins::kBypass, uint16_t((c + i) & 1));
                std::memcpy(slot.data() + ins::kName, i ? "Compressor" : "Gainer", i ? 11 : 7);
                AudioConfigPutRecord(h, AudioConfigFind(h, nullptr, kTypeTrack, c), slot.data());
            }
        }
        for (int c = 0; c < kStrips; ++c) {
            uint8_t* h = AudioConfigBlockOfFamily(kFamily);
            uint8_t* ch = AudioConfigFind(h, nullptr, kTypeTrack, c);
            platform::put_le32(ch + chn::kFlags, kCaps);
            ch[chn::kUse] = 1;
            ch[chn::kVolume] = uint8_t(40 + c);
            const int number = AudioConfigSlotOf(h, ch) + 1;
            song::SongArena* s = song::CurrentSong();
            const song::Addr slot = environment::EnvCreateObject(environment::kEnvTypeAudio, -1, -1, 0);
            uint8_t* o = s->ptr(song::ReadU32(s, slot));
            o[147] = kFamily;
            platform::put_le16(o + 142, uint16_t(number));
            platform::put_le16(o + environment::envobj::kWidth, kStripWidth);
            objects.push_back(int32_t(slot - song::TableStart(s, song::kTableEnvironment)));
        }
        surface = std::make_unique<gui::DrawSurface>(kWidth, kHeight);
        device = std::make_unique<view::SurfaceDevice>(*surface);
        app::ResetGdi();
        view::ResetPortLayer();
        app::SetGdiDevice(device.get());
        app::InitFonts();
        view::PortLayer().window_current = true;
        view::PortSetPanelRect(view::RectRecord{0, 0, kWidth, kHeight});
        view::PortResetClip();
        view::Port().drawing = 1;
    }
    const uint8_t* object(int i) const {
        return song::CurrentSong()->ptr(song::EnvObjectByNumber(objects[size_t(i)]));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Draw64Strips(benchmark::State& state) {
    Fixture& f = fixture();
    int height = 0;
    for (auto _ : state)
        for (int i = 0; i < kStrips; ++i)
            height = StripDraw(i * kStripWidth, 0, f.object(i), f.objects[size_t(i)]);
    state.counters["strip_height"] = height;
}
BENCHMARK(BM_Draw64Strips)->Unit(benchmark::kMillisecond);

void BM_Layout64Strips(benchmark::State& state) {
    Fixture& f = fixture();
    size_t boxes = 0;
    for (auto _ : state)
        for (int i = 0; i < kStrips; ++i)
            boxes += StripComputeLayout(f.object(i)).boxes.size();
    benchmark::DoNotOptimize(boxes);
}
BENCHMARK(BM_Layout64Strips)->Unit(benchmark::kMicrosecond);

// The strips' boxes as plain primitives: a filled and framed rectangle each, with a short text in
// the fields that show one.
void BM_Draw64StripsQPainter(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<StripLayout> layouts;
    for (int i = 0; i < kStrips; ++i)
        layouts.push_back(StripComputeLayout(f.object(i)));
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const QFont font("Sans", 7);
    for (auto _ : state) {
        QPainter p(&image);
        p.setFont(font);
        for (int i = 0; i < kStrips; ++i) {
            const int x0 = i * kStripWidth;
            p.fillRect(x0, 0, kStripWidth, kHeight, QColor(0xC0, 0xC4, 0xC8));
            for (const StripBox& b : layouts[size_t(i)].boxes) {
                const QRect r(x0 + b.x, b.y, b.width, b.height);
                p.fillRect(r, QColor(0xD8, 0xDC, 0xE0));
                p.setPen(QColor(0x40, 0x40, 0x40));
                p.drawRect(r.adjusted(0, 0, -1, -1));
                if (b.part == StripPart::kInsert || b.part == StripPart::kName ||
                    b.part == StripPart::kInput || b.part == StripPart::kOutput ||
                    b.part == StripPart::kSolo || b.part == StripPart::kMute ||
                    b.part == StripPart::kVolumeText) {
                    p.setPen(Qt::black);
                    p.drawText(r, Qt::AlignCenter, QStringLiteral("Track 12"));
                }
            }
        }
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_Draw64StripsQPainter)->Unit(benchmark::kMillisecond);

// The insert fields alone: the 128 fields of the 64 strips (two each), then the same rectangles,
// texts and strike lines drawn by QPainter.
void BM_Draw128InsertFields(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<StripBox> fields;
    std::vector<const uint8_t*> channels;
    for (int i = 0; i < kStrips; ++i)
        for (const StripBox& b : StripComputeLayout(f.object(i)).boxes)
            if (b.part == StripPart::kInsert) {
                StripBox at = b;
                at.x += i * kStripWidth;
                fields.push_back(at);
                channels.push_back(AudioConfigRecordOfObject(f.object(i)));
            }
    for (auto _ : state)
        for (size_t k = 0; k < fields.size(); ++k)
            InsertFieldDrawAt(fields[k].x, fields[k].y, fields[k].width, fields[k].height, channels[k],
                              fields[k].index);
    state.counters["fields"] = double(fields.size());
}
BENCHMARK(BM_Draw128InsertFields)->Unit(benchmark::kMicrosecond);

void BM_Draw128InsertFieldsQPainter(benchmark::State& state) {
    Fixture& f = fixture();
    std::vector<QRect> fields;
    std::vector<QString> texts;
    for (int i = 0; i < kStrips; ++i) {
        const uint8_t* channel = AudioConfigRecordOfObject(f.object(i));
        for (const StripBox& b : StripComputeLayout(f.object(i)).boxes)
            if (b.part == StripPart::kInsert) {
                fields.emplace_back(i * kStripWidth + b.x, b.y, b.width, b.height);
                texts.push_back(QString::fromStdString(StripInsertText(channel, b.index)));
            }
    }
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const QFont font("Sans", 7);
    for (auto _ : state) {
        QPainter p(&image);
        p.setFont(font);
        for (size_t k = 0; k < fields.size(); ++k) {
            const QRect& r = fields[k];
            p.fillRect(r, (k & 1) ? QColor(0xA0, 0xA0, 0xA0) : QColor(0xB0, 0xE0, 0xB0));
            p.setPen(QColor(0x40, 0x40, 0x40));
            p.drawRect(r.adjusted(0, 0, -1, -1));
            p.setPen(Qt::black);
            p.drawText(r, Qt::AlignCenter, texts[k]);
            p.drawLine(r.x() + 2, r.y() + r.height() / 2, r.right() - 2, r.y() + r.height() / 2);
        }
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_Draw128InsertFieldsQPainter)->Unit(benchmark::kMicrosecond);

void BM_MeterRefresh64Strips(benchmark::State& state) {
    Fixture& f = fixture();
    int changed = 0;
    for (auto _ : state)
        for (int i = 0; i < kStrips; ++i)
            changed += StripIdleRefresh(f.objects[size_t(i)], true) ? 1 : 0;
    benchmark::DoNotOptimize(changed);
    // The share of the 30 ms cycle one refresh of all 64 strips takes (time per refresh / 30 ms).
    state.counters["cycle_share"] = benchmark::Counter(
        double(state.iterations()) * 0.030, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MeterRefresh64Strips)->Unit(benchmark::kMicrosecond);

} // namespace
