// A recorder's answers are outside input: a reply buffer of any model, address and received count
// must be read only as far as it reaches, and what it asks for next must stay within the limits.
#include <cstdint>
#include <cstring>

#include "app/platform/alert.h"
#include "hardware/vs/vs_song.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace {

using namespace mizar;
using namespace mizar::hardware::vs;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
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
    VsHandleReply(*d, r);
    // Once more, as a retried answer would be handled.
    VsHandleReply(*d, r);
    for (const VsTrackPlaylist& p : d->song.playlists)
        if (p.events.size() > p.expected) __builtin_trap();
    if (d->song.tempo_count > kVsTempoEntries || d->song.record_count > kVsRecords) __builtin_trap();
    for (const VsRequest& q : d->queue)
        if (q.reply.size() > size_t(h) + 4000) __builtin_trap();
    ReleaseVsDevice(d->model);
    return 0;
}
