/*
 * Keeps the mixer values of an environment object or of the song, sends each change as MIDI, and
 * draws and operates the panel that shows them. An object number above 0 selects that object's
 * record, any other the song's. A click is turned into a cell with the same geometry the drawing
 * uses. Channel cells are stored first and then sent, since bank messages are built from the
 * record; global settings take the system exclusive path. The sending functions give 0 on success
 * and -1 on failure, and share a small state that saves repeated portamento switches.
 */
#include "editors/gm_mixer_panel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/environment_window.h"
#include "environment/env_objects.h"
#include "midiengine/midi_message.h"
#include "midifunctions/sound_sets.h"
#include "platform/core/byteorder.h"
#include "platform/core/clock.h"
#include "platform/gui/application.h"
#include "song/arena.h"
#include "song/event_texts.h"
#include "song/layout.h"
#include "song/model_state.h"

namespace mizar::editors {

namespace env = mizar::environment;
using namespace env::gm;

namespace {

constexpr const char* kAlertReset = "[1][Reset Mixer?][Cancel|OK]";
constexpr int kResetPauseTicks = 30;
constexpr uint8_t kPortamentoTime = 5, kPortamentoSwitch = 65, kBankMsb = 0, kBankLsb = 32, kVolumeCc = 7;

// Where the song's record sends: the current track's instrument when it has no channel of its
// own or the message's channel, else the MIDI outputs.
uint32_t song_record_target(int channel) {
    const int32_t n = EnvSelectedTrackObject();
    song::SongArena* s = song::CurrentSong();
    if (n > 0 && s) {
        const song::Addr a = env::EnvObjectOfSong(s, n);
        const uint8_t* o = a ? s->ptr(a) : nullptr;
        if (o && o[env::envobj::kType] == env::kEnvTypeInstrument) {
            const int8_t own = int8_t(o[env::envobj::kChannel]);
            if (own < 0 || own > 15 || own == channel) return midi::kTargetObject | uint16_t(n);
        }
    }
    return midi::kTargetDefault;
}

// One message, stamped with the song position; -1 when the engine did not take it in time.
int send(int32_t object, const std::vector<uint8_t>& m) {
    // An empty message counts as sent. Builders can thus return nothing for a setting that has no
    // message, and the caller sees success.
    if (m.empty()) return 0;
    song::SongArena* s = song::CurrentSong();
    if (!s) return -1;
    const int32_t position = int32_t(song::HeaderU32(s, song::hdr::kSongPosition));
    // Only status bytes from 0x80 to 0xEF carry a channel: 0xB3 gives 3, while 0xF0 gives -1.
    const int channel = m[0] >= 0x80 && m[0] < 0xF0 ? (m[0] & 15) : -1;
    const uint32_t target = object > 0 ? midi::kTargetObject | uint16_t(object) : song_record_target(channel);
    return midi::MidiSendBytes(target, int32_t(m.size()), position, m.data()) == midi::kSendFailed ? -1 : 0;
}

// Stops at the first message that fails; those before it have already gone out.
int send_all(int32_t object, const std::vector<std::vector<uint8_t>>& series) {
    for (const auto& m : series)
        if (send(object, m) != 0) return -1;
    return 0;
}

// The two kinds of record differ in size, so a check on a field offset must use the size for this
// object.
uint32_t record_bytes(int32_t object) {
    return object > 0 ? kRecordBytes : kSongRecordBytes;
}

} // namespace

GmMixerSendState& GmMixerSending() {
    static GmMixerSendState s;
    return s;
}

uint8_t* GmMixerRecordOf(int32_t object) {
    return object > 0 ? env::GmMixerObjectRecord(object) : env::GmMixerSongRecord();
}

// Sends a value without storing it, except that status 0xF0 hands over to GmMixerSendSysEx, with
// data1 as the field's offset in the record. Callers that want a channel value kept go through
// GmMixerSetChannelCell.
int GmMixerValueChanged(int32_t object, uint8_t status, uint8_t data1, int value) {
    uint8_t* r = GmMixerRecordOf(object);
    if (!r) return -1;
    if (status == 0xF0) return GmMixerSendSysEx(object, data1, value);
    GmMixerSendState& g = GmMixerSending();
    const int v = std::max(0, value);
    const bool control = (status & 0xF0) == 0xB0;
    const int channel = status & 15;
    // Portamento time also works the portamento switch, sent ahead of it. Dragging from 0 to 10
    // and 20 sends switch 127 once, with the 10; going back to 0 sends switch 0. The state is
    // noted only after a successful send, so a failed one is tried again.
    if (control && data1 == kPortamentoTime) {
        const int state = v ? 127 : 0;
        if (!(g.switch_status == status && g.switch_state == state)) {
            if (send(object, {status, kPortamentoSwitch, uint8_t(state)}) != 0) return -1;
            g.switch_status = status;
            g.switch_state = state;
        }
    } else if (control) {
        // Any other controller forgets the noted state, so the next portamento time sends its
        // switch again.
        g.switch_status = g.switch_state = -1;
    }
    // The bytes come from the record and not from the value passed in, so the new bank must
    // already be stored. The song's record takes the plain controller path below instead.
    if (control && (data1 == kBankMsb || data1 == kBankLsb) && object > 0) {
        // A bank is only heard with the program after it.
        return send_all(object, {{status, kBankMsb, uint8_t(r[kBank + 2 * uint32_t(channel)] & 127)},
                                 {status, kBankLsb, uint8_t(r[kBank + 2 * uint32_t(channel) + 1] & 127)},
                                 {uint8_t(0xC0 | channel), uint8_t(r[kProgram + uint32_t(channel)] & 127)}});
    }
    // Numbers from kFirstExtended on are keys into the table of extended parameters, not
    // controllers to be sent as they are. A key the table does not know sends nothing and still
    // counts as success.
    if (control && data1 >= kFirstExtended) {
        const env::ExtendedParameter* p = env::ExtendedParameterOf(data1);
        return p ? SendExtendedParameter(object, channel, *p, env::ExtendedValueOfKnob(v)) : 0;
    }
    // Program change and channel pressure have a single data byte; a third byte would not belong
    // to the message.
    if ((status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0) return send(object, {status, uint8_t(v & 127)});
    return send(object, {status, data1, uint8_t(std::min(v, 127))});
}

// Stores the value, limited to 0 to 127, and then sends it. The low half of the status passed in
// is ignored in favour of channel. The record keeps the new value even if sending fails.
int GmMixerSetChannelCell(int32_t object, int channel, uint8_t status, uint8_t data1, int value) {
    uint8_t* r = GmMixerRecordOf(object);
    if (!r || channel < 0 || channel >= kChannels) return -1;
    const uint32_t c = uint32_t(channel);
    const uint8_t v = uint8_t(std::clamp(value, 0, 127));
    const uint8_t kind = status & 0xF0;
    if (kind == 0xC0) {
        r[kProgram + c] = v;
    } else if (kind == 0xB0 && data1 == kVolumeCc) {
        r[kVolume + c] = v;
    } else if (kind == 0xB0 && (data1 == kBankMsb || data1 == kBankLsb)) {
        // Bank values are stored only in an object's record. For the song the message goes out but
        // nothing is kept.
        if (object > 0) r[kBank + 2 * c + (data1 == kBankLsb ? 1 : 0)] = v;
    } else if (kind == 0xB0) {
        // A knob row is found by the controller number it currently shows, and the first match
        // takes the value. A controller on no row leaves the record unchanged but is still sent.
        for (int row = 0; row < kRows; ++row)
            if (r[RowNumberByte(row)] == data1) {
                r[kRowValues + kRowStride * uint32_t(row) + c] = v;
                break;
            }
    }
    return GmMixerValueChanged(object, uint8_t(kind | channel), data1, value);
}

// One parameter takes several messages, and a failure part way leaves the rest unsent.
int SendExtendedParameter(int32_t object, int channel, const env::ExtendedParameter& p, int value14) {
    return send_all(object, env::ExtendedParameterMessages(p, channel, value14));
}

int GmMixerSendSysEx(int32_t object, uint32_t field, int value) {
    uint8_t* r = GmMixerRecordOf(object);
    if (!r) return -1;
    const uint32_t bytes = record_bytes(object);
    // The mode has its own path: the value is limited to 0 to 2 and the message is built from the
    // record and its size, instead of being stored as a plain byte.
    if (field == kMode) return send(object, env::GmMixerEnterMode(r, bytes, std::clamp(value, 0, 2)));
    // The offset is checked before the write, which would otherwise land behind the end of the
    // record.
    if (field >= bytes) return -1;
    r[field] = uint8_t(std::clamp(value, 0, 127));
    // A GM sound source has no such settings: nothing goes out.
    return send(object, env::GmMixerGlobalSysEx(r[kMode], field, value));
}

// Sets the values of the volume, program and first four knob rows on each channel. Which
// controllers the rows show stays as it is, as do the banks.
int GmMixerReset(int32_t object) {
    uint8_t* r = GmMixerRecordOf(object);
    if (!r) return -1;
    for (int c = 0; c < kChannels; ++c) {
        const uint8_t cc = uint8_t(0xB0 | c);
        // Results are 0 or -1, so or-ing them gives -1 as soon as one fails. All six cells of a
        // channel are tried before the reset gives up.
        int failed = GmMixerSetChannelCell(object, c, cc, r[RowNumberByte(0)], 64);
        failed |= GmMixerSetChannelCell(object, c, cc, kVolumeCc, 100);
        failed |= GmMixerSetChannelCell(object, c, uint8_t(0xC0 | c), 0, 0);
        failed |= GmMixerSetChannelCell(object, c, cc, r[RowNumberByte(1)], 0);
        failed |= GmMixerSetChannelCell(object, c, cc, r[RowNumberByte(2)], 0);
        failed |=
            GmMixerSetChannelCell(object, c, cc, r[RowNumberByte(3)], r[RowNumberByte(3)] == 74 ? 64 : 0);
        if (failed) return -1;
        // The record is looked up again after each channel's sends, so the next channel and the
        // final write use its address as it is then.
        r = GmMixerRecordOf(object);
        if (!r) return -1;
    }
    platform::put_le16(r + kGlobalRedraw, 0xFFFF);
    return 0;
}

// Gives 1 when the user declines, which lets callers tell that from a failure at -1 and a finished
// reset at 0.
int GmMixerResetButton(int32_t object) {
    if (!GmMixerRecordOf(object)) return -1;
    if (app::ShowAlert(1, kAlertReset) != 2) return 1;
    if (GmMixerReset(object) != 0) return -1;
    // A pause function set in the shared state replaces the built-in wait of 30 * 1000 / 60 = 500
    // milliseconds.
    if (GmMixerSending().pause)
        GmMixerSending().pause();
    else
        platform::SleepMilliseconds(kResetPauseTicks * 1000 / 60);
    // After the pause the record is fetched anew and its mode is sent once more, as the last
    // message of the reset.
    uint8_t* r = GmMixerRecordOf(object);
    return r ? GmMixerSendSysEx(object, kMode, r[kMode]) : -1;
}

// ---- The panel -----------------------------------------------------------------------------

namespace {

constexpr int32_t kLabelColumn = 52, kGlobalColumn = 96, kHeader = 12, kKnobRow = 28, kLineHeight = 11;
constexpr int32_t kLabelsFromHeight = 100;

struct PanelGeometry {
    int32_t labels, channel_width, global_x, knobs, program, bank, fader, fader_height;
};

// The one source of positions for drawing and for hit testing, relative to the panel's corner.
// Changing a distance here moves both together; a position worked out separately in either would
// let clicks miss what is shown.
PanelGeometry geometry(int32_t w, int32_t h) {
    PanelGeometry g{};
    // Panels lower than 100 pixels drop the label column and give its width to the channels.
    g.labels = h >= kLabelsFromHeight ? kLabelColumn : 0;
    g.global_x = std::max(g.labels + 16, w - kGlobalColumn);
    // Whole pixels only: with 16 channels a width of 510 puts the global column at 414, and 362 /
    // 16 gives 22 each. The 10 pixels left over stay blank in front of the global column. The
    // minimum of 1 also keeps the hit test from dividing by zero.
    g.channel_width = std::max<int32_t>(1, (g.global_x - g.labels) / kChannels);
    g.program = kHeader;
    g.bank = g.program + kLineHeight;
    g.knobs = g.bank + kLineHeight + 2;
    g.fader = g.knobs + kRows * kKnobRow + 4;
    // At least 10 pixels, so a low panel still has a fader, which may then reach past the lower
    // edge.
    g.fader_height = std::max<int32_t>(10, h - g.fader - 8);
    return g;
}

// Swaps red and blue and sets the top byte to 2, so 0xD0D4DC becomes 0x02DCD4D0. The colours in
// this panel are written with red first.
uint32_t ref(uint32_t rgb) {
    return 0x02000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}
void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    app::SetForeColorRef(ref(rgb));
    app::FillBox(x, y, w, h);
}
void frame(int32_t x, int32_t y, int32_t w, int32_t h) {
    app::SetForeColorRef(ref(0x505050));
    app::FrameBox(x, y, w, h);
}
// Drops leading blanks, cuts characters from the end until the text fits the width less 2 pixels,
// and centres what is left. The text is taken by value because it is shortened here.
void label(int32_t x, int32_t y, int32_t w, std::string t) {
    while (!t.empty() && t.front() == ' ')
        t.erase(t.begin());
    while (!t.empty() && app::TextWidth(t) > w - 2)
        t.pop_back();
    app::SetForeColorRef(ref(0));
    app::DrawStringTransparent(x + (w - app::TextWidth(t)) / 2, y, t);
}

// The three tables run in parallel, so one index picks field, cell kind and label. GmMixerOpen
// takes that index as the distance from kMode, so the kinds must also follow each other in this
// order in the enumeration.
constexpr uint32_t kGlobalFields[] = {kMode, kReverbType, kReverbTime, kChorusType, kVariation};
constexpr GmMixerCell::Kind kGlobalKinds[] = {GmMixerCell::kMode, GmMixerCell::kReverbType,
                                              GmMixerCell::kReverbTime, GmMixerCell::kChorusType,
                                              GmMixerCell::kVariation};
constexpr const char* kGlobalLabels[] = {"Mode", "Reverb", "Rev.Time", "Chorus", "Variation"};

} // namespace

GmMixerCell GmMixerCellAt(int32_t w, int32_t h, int32_t x, int32_t y) {
    const PanelGeometry g = geometry(w, h);
    GmMixerCell cell;
    if (x < 0 || y < 0 || x >= w || y >= h) return cell;
    if (x >= g.global_x) {
        // Each setting takes 26 pixels, a label line and a value line with a gap: y = 40 gives 28
        // / 26 = 1, the reverb type. Division rounds towards zero, so y = 5 would also give 0, and
        // the header needs its own test below.
        const int i = (y - kHeader) / (2 * kLineHeight + 4);
        if (y >= kHeader && i >= 0 && i < 5) cell.kind = kGlobalKinds[i];
        // Tested last, so the reset button wins where a low panel makes it overlap a setting.
        if (y >= h - 2 * kLineHeight - 4) cell.kind = GmMixerCell::kReset;
        return cell;
    }
    if (x < g.labels) return cell;
    // Pixels left over from the rounded channel width fall to the last channel instead of to a
    // channel that does not exist.
    cell.channel = std::min(kChannels - 1, (x - g.labels) / g.channel_width);
    // The bands are tested from the bottom up, so each needs only its upper edge. A click in the
    // header strip belongs to no channel, and the number is taken back.
    if (y >= g.fader)
        cell.kind = GmMixerCell::kVolume;
    else if (y >= g.knobs)
        cell.kind = GmMixerCell::kKnob, cell.row = std::min(kRows - 1, (y - g.knobs) / kKnobRow);
    else if (y >= g.bank)
        cell.kind = GmMixerCell::kBank;
    else if (y >= g.program)
        cell.kind = GmMixerCell::kProgram;
    else
        cell.channel = -1;
    return cell;
}

void GmMixerDraw(const uint8_t* r, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!r) return;
    const PanelGeometry g = geometry(w, h);
    app::SetFontSize(100);
    fill(x, y, w, h, 0xD0D4DC);
    frame(x, y, w, h);
    if (g.labels) {
        label(x, y + g.program, g.labels, "Program");
        label(x, y + g.bank, g.labels, "Bank");
        for (int row = 0; row < kRows; ++row)
            label(x, y + g.knobs + row * kKnobRow + 8, g.labels, song::ControllerName(r[RowNumberByte(row)]));
        label(x, y + g.fader + g.fader_height / 2, g.labels, "Volume");
    }
    for (int c = 0; c < kChannels; ++c) {
        const int32_t cx = x + g.labels + c * g.channel_width, cw = g.channel_width;
        frame(cx, y, cw, h);
        label(cx, y + 1, cw, std::to_string(c + 1));
        const int program = r[kProgram + uint32_t(c)] & 127;
        // The tenth channel, index 9, shows drum kit names for its program number; the others show
        // the General MIDI instruments.
        label(cx, y + g.program, cw,
              c == 9 ? midifunctions::TableName(midifunctions::GSDrumKitNames(), program)
                     : midifunctions::TableName(midifunctions::GMNames(), program));
        label(cx, y + g.bank, cw, std::to_string(r[kBank + 2 * uint32_t(c)] & 127));
        for (int row = 0; row < kRows; ++row) {
            const int value = r[kRowValues + kRowStride * uint32_t(row) + uint32_t(c)] & 127;
            // The knob is limited by both the channel width and the row height less 10 pixels; the
            // value is written directly under it.
            const int32_t d = std::min<int32_t>(cw - 6, kKnobRow - 10), kx = cx + (cw - d) / 2,
                          ky = y + g.knobs + row * kKnobRow;
            app::SetForeColorRef(ref(0xFFFFFF));
            app::FillEllipse({kx, ky, kx + d, ky + d});
            app::SetForeColorRef(ref(0x505050));
            app::FrameEllipse({kx, ky, kx + d, ky + d});
            // Angles run from -135 degrees at 0 to +135 at 127, with 0 degrees straight up; 64
            // stands at about 1 degree. Measured from the top, the sine gives x and the cosine y,
            // which is subtracted because y grows downwards.
            const double a = (-135.0 + 270.0 * value / 127.0) * 3.14159265 / 180.0;
            app::SetPenColorRef(ref(0x202020));
            app::DrawLine(kx + d / 2, ky + d / 2, kx + d / 2 + int32_t(d / 2 * std::sin(a)),
                          ky + d / 2 - int32_t(d / 2 * std::cos(a)));
            label(cx, ky + d, cw, std::to_string(value));
        }
        const int volume = r[kVolume + uint32_t(c)] & 127;
        const int32_t fx = cx + cw / 2 - 2;
        fill(fx, y + g.fader, 4, g.fader_height, 0x404040);
        // The cap sits higher for a larger volume: with a fader of 100 pixels, volume 100 gives
        // 100 * 100 / 127 = 78, so the cap is 22 pixels below the top.
        const int32_t cap = y + g.fader + g.fader_height - g.fader_height * volume / 127;
        fill(fx - 5, cap - 3, 14, 6, 0xF0F0F0);
        frame(fx - 5, cap - 3, 14, 6);
        // The lamp lights while the channel's activity counter runs.
        const bool lit = int8_t(r[kActivity + uint32_t(c)]) != 0;
        fill(cx + cw / 2 - 3, y + h - 6, 6, 4, lit ? 0x20C020 : 0x305030);
    }
    const int mode = r[kMode];
    int32_t gy = y + kHeader;
    for (int i = 0; i < 5; ++i) {
        const uint32_t field = kGlobalFields[i];
        std::string value;
        if (field == kMode)
            value = env::GmMixerModeName(mode);
        else if (field == kReverbTime)
            value = mode == kGm ? "" : std::to_string(r[field]);
        else
            value = env::GmMixerTypeName(mode, field, r[field]);
        label(x + g.global_x, gy, kGlobalColumn, kGlobalLabels[i]);
        label(x + g.global_x, gy + kLineHeight, kGlobalColumn, value);
        // The same step as in GmMixerCellAt; the two must agree or clicks hit the wrong setting.
        gy += 2 * kLineHeight + 4;
    }
    // The button is drawn slightly smaller than the area that reacts, which begins 2 pixels higher
    // and spans the whole global column.
    fill(x + g.global_x + 8, y + h - 2 * kLineHeight - 2, kGlobalColumn - 16, 2 * kLineHeight - 2, 0xF0E0C0);
    frame(x + g.global_x + 8, y + h - 2 * kLineHeight - 2, kGlobalColumn - 16, 2 * kLineHeight - 2);
    label(x + g.global_x, y + h - 2 * kLineHeight + 2, kGlobalColumn, "Reset");
    app::RestoreFontSize();
}

// Handles a click at a point relative to the panel. Global settings step to their next value, and
// channel cells are dragged until the button is released. False means the point hit nothing or
// there is no record; true says nothing about whether the sending worked.
bool GmMixerOpen(int32_t object, int32_t w, int32_t h, int32_t x, int32_t y, bool shift) {
    const GmMixerCell cell = GmMixerCellAt(w, h, x, y);
    uint8_t* r = GmMixerRecordOf(object);
    if (!r || cell.kind == GmMixerCell::kNone) return false;
    const int c = cell.channel;
    switch (cell.kind) {
    case GmMixerCell::kReset:
        GmMixerResetButton(object);
        return true;
    case GmMixerCell::kMode:
    case GmMixerCell::kReverbType:
    case GmMixerCell::kReverbTime:
    case GmMixerCell::kChorusType:
    case GmMixerCell::kVariation: {
        const uint32_t field = kGlobalFields[cell.kind - GmMixerCell::kMode];
        const int count = field == kMode         ? 3
                          : field == kReverbTime ? 128
                                                 : env::GmMixerTypeCount(r[kMode], field);
        // A setting with no choices in the current mode takes the click without changing; the test
        // also keeps the remainder below from dividing by zero.
        if (count <= 0) return true;
        // Adding count - 1 steps back without going negative: with 3 modes, shift takes 0 to 2 and
        // 2 to 1.
        const int value = (r[field] + (shift ? count - 1 : 1)) % count;
        GmMixerSendSysEx(object, field, value);
        return true;
    }
    default:
        break;
    }
    // A channel cell follows the mouse: up raises it by one a pixel.
    uint32_t at = 0;
    // Preset for the volume cell, controller 7; the other kinds replace what differs.
    uint8_t status = uint8_t(0xB0 | c), data1 = 7;
    if (cell.kind == GmMixerCell::kVolume) {
        at = kVolume + uint32_t(c);
    } else if (cell.kind == GmMixerCell::kKnob) {
        at = kRowValues + kRowStride * uint32_t(cell.row) + uint32_t(c);
        data1 = r[RowNumberByte(cell.row)];
    } else if (cell.kind == GmMixerCell::kProgram) {
        at = kProgram + uint32_t(c);
        status = uint8_t(0xC0 | c), data1 = 0;
    } else {
        // Dragging the bank cell changes only the first of the two bank bytes, sent as controller
        // 0.
        at = kBank + 2 * uint32_t(c);
        data1 = 0;
    }
    // The value is read once before the loop. Pending events run during the drag, so the record
    // pointer is not used after this.
    const int start = r[at] & 127;
    int last = start;
    const int32_t y0 = app::Mouse().lastMousePoint.y;
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        // Measured from the starting point, not from the last step: with a start of 60, moving
        // from y 200 to 190 gives 70, and returning to 200 gives 60 again, even after running into
        // a limit.
        const int v = std::clamp(start + (y0 - app::Mouse().lastMousePoint.y), 0, 127);
        if (v != last) {
            // Only a changed value is stored and sent, so a still mouse sends nothing. A failed
            // send ends the drag.
            if (GmMixerSetChannelCell(object, c, status, data1, v) != 0) break;
            last = v;
            if (app::WindowRecord* w = app::CurrentWindowRecord())
                gui::InvalidateRect(static_cast<gui::HWND>(w->window), nullptr, false);
        }
        // Lets the repaint requested above happen while the button is still held.
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
    // A drag that ends on its starting value does not mark the song as changed.
    if (last != start) app::MarkCurrentSongChanged();
    return true;
}

} // namespace mizar::editors
