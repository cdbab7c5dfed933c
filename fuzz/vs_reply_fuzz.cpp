// A recorder's answers are outside input: a reply buffer of any model, address and received count
// must be read only as far as it reaches, and what it asks for next must stay within the limits.
#include <cstdint>
#include <cstring>

#include "app/platform/alert.h"
#include "app/platform/handles.h"
#include "hardware/vs/vs_overview.h"
#include "hardware/vs/vs_placeholders.h"
#include "hardware/vs/vs_song.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::vs;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        app::HandleManagerInit();
        app::SetAlertPresenter([](const app::ParsedAlert&) { return 1; });
        return true;
    }();
    (void)once;
    // Byte 0: model, whether a song is current and whether the reply answers a playlist command; byte 1 and
    // 2: the received count beyond the header (possibly more than the buffer holds); then the address and the
    // data.
    if (size < 6) return 0;
    bool with_song = data[0] & 0x80;
    if (with_song && !song::CurrentSong()) song::CreateNewSong(256 * 1024);
    VsRecorderDevice* d = CreateVsDevice(VsModel(1 + data[0] % 3));
    if (!d) return 0;
    d->sender = [](const uint8_t*, int) { return int32_t(0); };
    d->recalibrate = [](int32_t) {};
    int h = d->header_length();
    VsRequest r;
    size_t body = size - 3;
    r.reply.assign(size_t(h - 3) + body, 0);
    r.reply[0] = 0xF0;
    r.reply[1] = kRolandId;
    std::memcpy(r.reply.data() + h - 3, data + 3, body);
    r.received = h + int((data[1] << 7) | (data[2] & 0x7F)) - 3;
    if (data[0] & 0x40) {
        // An event list or record packet of a playlist command, held or completing.
        static const uint8_t commands[4] = {14, 15, 16, 17};
        r.tag = uint8_t('D' + (data[3] & 7));
        VsPutAddress(r.message.data() + h - 3, kVsCommandAddress);
        r.message[size_t(h)] = commands[data[3] & 3];
        r.message[size_t(h + 1)] = uint8_t(data[4] & 0x7F);
        r.message[size_t(h + 2)] = uint8_t(data[5] & 0x7F);
        r.length = h + 3;
        r.state = int8_t(data[1] & 0x40 ? 1 : -1);
        d->song.playlists[0].expected = uint16_t(data[2]);
    }
    VsPlaceholderFile* job = nullptr;
    if ((data[0] & 0x60) == 0x20) {
        // An overview packet of a fetch whose record holds a small overview and a fetch position
        // anywhere near it; the request's message is the overview command it re-arms.
        d->placeholders.emplace_front();
        job = &d->placeholders.front();
        job->file.name = VsPlaceholderName(d->model, data[3] & 15, data[4] & 15);
        job->size = uint32_t(data[4]) * 512;
        VsMakeOverview(d, job, 0);
        job->fetch_position = int32_t(data[5]) * 2;
        job->fetch_end = int32_t(data[1]) * 4;
        VsTrackPlaylist& p = d->song.playlists[size_t(data[3] & 7)];
        p.events.push_back(VsEvent{});
        p.events.back().start = uint32_t(data[2]) << 10;
        p.events.back().end = uint32_t(data[2]) << 11;
        p.expected = p.received = uint16_t(p.events.size());
        r.tag = d->info->overview_letter;
        r.owner = job;
        VsPutAddress(r.message.data() + h - 3, kVsCommandAddress);
        r.message[size_t(h)] = d->model == VsModel::Vs1680 ? 10 : 13;
        for (int i = 1; i < 16 && size_t(i + 3) < size; ++i)
            r.message[size_t(h + i)] = uint8_t(data[size_t(i + 3)] & 0x7F);
        r.length = h + 16;
        r.state = int8_t(data[1] & 0x40 ? 1 : -1);
    }
    VsHandleReply(*d, r);
    // Once more, as a retried answer would be handled.
    VsHandleReply(*d, r);
    for (const VsTrackPlaylist& p : d->song.playlists)
        if (p.events.size() > p.expected) __builtin_trap();
    if (d->song.tempo_count > kVsTempoEntries || d->song.record_count > kVsRecords) __builtin_trap();
    for (const VsRequest& q : d->queue)
        if (q.reply.size() > size_t(h) + 4000) __builtin_trap();
    // Peaks are written only inside the overview (the address sanitizer watches the writes).
    if (job && job->overview) app::HandleFree(reinterpret_cast<app::Handle>(job->overview));
    ReleaseVsDevice(d->model);
    return 0;
}
