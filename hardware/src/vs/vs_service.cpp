// The periodic service: showing the recorder's errors and sending the queue, one request at a time.
#include <algorithm>

#include "app/platform/alert.h"
#include "app/platform/preferences_page.h"
#include "hardware/vs/vs_device.h"
#include "midiengine/vs_link.h"

namespace mizar::hardware::vs {
namespace {

constexpr const char* kChecksumAlert =
    "[1][A lot of data checksum errors occured during getting data from the Roland VS. Please check your MIDI "
    "connections.][Ok|No Message]";
constexpr const char* kCommunicationAlert =
    "[1][MIDI communication problems with the Roland VS occured. Continue requesting data from the "
    "VS?][Continue|Abort]";
constexpr const char* kResponseErrorAlert = "[1][VS Response Error %.|(&)|($)][Continue|Abort]";
// Button numbers are positions in the alert texts counted from 1, so Preferences, Abort and No
// Message are each the second button.
constexpr int kPreferencesButton = 2, kAbortButton = 2, kNoMessageButton = 2;
constexpr int kVsPreferencesPage = 6;

bool before(uint32_t now, uint32_t deadline) {
    // The signed difference survives the wrap of the clock: now 0xFFFFFFF0 against deadline 0x10
    // gives -32, still before. The two must lie less than 2^31 apart.
    return int32_t(now - deadline) < 0;
}

// Nothing comes back for such a request, so it may overtake one that waits for an answer.
bool plain(const VsRequest& r) {
    return !r.has_reply() && r.tag == 0;
}

// The run of plain data sets directly behind the head goes in front of it.
void move_plain_run_forward(VsRecorderDevice& d) {
    if (d.queue.size() < 2) return;
    auto first = std::next(d.queue.begin());
    auto last = first;
    while (last != d.queue.end() && plain(*last))
        ++last;
    // The run keeps its own order: Q a b R becomes a b Q R. Splicing relinks the nodes, so
    // references to requests stay valid.
    if (first != last) d.queue.splice(d.queue.begin(), d.queue, first, last);
}

// While the song plays, and for two seconds after it stopped or a start was asked for, requests
// that expect an answer wait: the recorder is busy playing.
bool holding(VsRecorderDevice& d, uint32_t now) {
    bool playing = d.song_playing();
    if (playing != d.playing_copy) {
        d.playing_copy = playing;
        if (!playing) {
            d.hold_set = true;
            d.hold_until = now + kVsHoldMs;
        }
    }
    // The exchange takes the mark away, so one start request sets the hold only once.
    if (midi::TransportStartMark().exchange(0)) {
        d.hold_set = true;
        d.hold_until = now + kVsHoldMs;
    }
    if (playing) return true;
    if (d.hold_set && !before(now, d.hold_until)) d.hold_set = false;
    return d.hold_set;
}

void set_deadline(VsRecorderDevice& d, uint32_t at) {
    d.reply_deadline = at ? at : 1;
}

// Shows what the recorder reported. False when a Busy report must wait and the pass ends here.
bool show_errors(VsRecorderDevice& d, uint32_t now) {
    VsErrorRing& ring = d.errors;
    int previous = -1;
    while (!ring.empty()) {
        VsErrorEntry e = ring.entries[ring.read];
        auto consume = [&] { ring.read = uint8_t((ring.read + 1) % kVsErrorRingSize); };
        // The same code several times in a row is handled once: 4 4 2 shows two alerts.
        if (e.code == previous) {
            consume();
            continue;
        }
        if (e.code == kVsErrorChecksum) {
            consume();
            previous = e.code;
            // The answer is remembered, so after No Message later checksum errors are consumed
            // silently.
            if (d.checksum_answer != kNoMessageButton) d.checksum_answer = app::ShowAlert(1, kChecksumAlert);
            continue;
        }
        if (e.code == kVsErrorBusy) {
            // While the song plays, a Busy for an awaited head only rearms it, without an alert.
            // With the song stopped, the entry stays in the ring until busy_wait has passed, and
            // the service sends nothing meanwhile.
            if (d.song_playing()) {
                if (!d.queue.empty() && d.queue.front().state == -1) {
                    d.queue.front().rearm();
                    consume();
                    previous = e.code;
                    continue;
                }
            } else if (before(now, d.busy_wait)) {
                return false;
            }
        }
        consume();
        previous = e.code;
        int answer = app::ShowAlertFormatted(1, kResponseErrorAlert,
                                             {int32_t(e.code), VsErrorText(e.code), int32_t(e.address)});
        if (answer == kAbortButton) {
            VsQueueFlush(d, false);
        } else if (!d.queue.empty()) {
            // After Continue, Busy rearms the head for another try; for other codes the head is
            // given up so the queue can go on.
            if (e.code == kVsErrorBusy)
                d.queue.front().rearm();
            else
                VsQueueDropHead(d);
        }
    }
    return true;
}

// Runs until the queue is empty or something must be waited for. A head's state is 0 before
// sending, -1 while awaited and above 0 once answered. Data sets that need no answer are dropped
// right after sending, so a run of them can leave in one pass.
void process_queue(VsRecorderDevice& d, uint32_t now) {
    while (!d.queue.empty()) {
        VsRequest& head = d.queue.front();
        if (head.state > 0) {
            if (!head.has_reply()) {
                VsQueueDropHead(d);
                continue;
            }
            if (d.handlers.reply) d.handlers.reply(d, head);
            // The handler may have emptied the queue or rearmed the head, so the front is looked
            // up afresh.
            if (d.queue.empty()) return;
            if (d.queue.front().state > 0)
                VsQueueDropHead(d);
            else
                move_plain_run_forward(d); // the handler asked for more of the same
            continue;
        }
        if (head.state < 0) {
            if (d.reply_deadline == 0 || before(now, d.reply_deadline)) return;
            VsHandleMessage(d);
            // What was still in the buffer may have completed the answer.
            if (d.queue.empty() || d.queue.front().state >= 0) continue;
            d.queue.front().rearm();
            d.reply_deadline = 0;
            if (!d.recognised) {
                d.not_recognised_answer = app::ShowAlert(1, d.info->not_recognised_alert);
                if (d.not_recognised_answer == kPreferencesButton) app::OpenPreferencesPage(kVsPreferencesPage);
            } else if (app::ShowAlert(1, kCommunicationAlert) == kAbortButton) {
                VsQueueFlush(d, false);
            }
            return;
        }
        if (head.expects_answer() && holding(d, now)) {
            // The data sets behind it go out on the next passes; it waits.
            if (d.recognised) move_plain_run_forward(d);
            return;
        }
        VsRequest& r = d.queue.front();
        r.send_result = d.sender(r.message.data(), r.length);
        r.state = -1;
        // Until the recorder is recognised, a message other than an MMC one stays at the head
        // after sending and waits for the identity reply, because recognise marks the head as
        // answered.
        if (!d.recognised && r.message[1] != 0x7F) {
            set_deadline(d, now + (d.not_recognised_answer == kPreferencesButton ? kVsIdentityPrefsMs : kVsIdentityMs));
            return;
        }
        if (r.tag == kVsCommandTag) {
            set_deadline(d, now + kVsCommandMs);
            return;
        }
        if (r.expects_answer()) {
            set_deadline(d, now + kVsReplyMs);
            return;
        }
        d.reply_deadline = 0;
        VsQueueDropHead(d);
    }
}

} // namespace

int32_t VsServiceDriver(VsRecorderDevice& d) {
    uint32_t now = d.now();
    uint32_t changes = d.pending_changes;
    d.pending_changes = 0;
    // The one-shot waits for recognition. It is cleared before the call, so the function can set
    // the next one.
    if (d.one_shot && d.recognised) {
        auto fn = d.one_shot;
        d.one_shot = nullptr;
        fn(d.one_shot_args[0], d.one_shot_args[1]);
    }
    while (midi::MidiMonitorTakeUnit()) {
    }
    // Errors come before the queue, since they can rearm, drop or flush the head that
    // process_queue would act on.
    if (!show_errors(d, now)) return 0;
    if ((changes & kVsMixerChanges) && d.handlers.mixer_changes) d.handlers.mixer_changes(d, changes);
    if ((changes & kVsChangePlaylist) && d.handlers.playlist_complete) d.handlers.playlist_complete(d);
    process_queue(d, now);
    return 0;
}

} // namespace mizar::hardware::vs
