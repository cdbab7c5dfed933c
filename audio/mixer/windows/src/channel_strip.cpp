/*
 * Lays out, draws and operates the mixer channel strip of an audio object. StripComputeLayout
 * turns the object's width and its channel's capability bits into a list of boxes; StripDraw
 * paints them and StripClick finds the one under the pointer, so both share one geometry. Edits go
 * into the channel's record in the configuration block and to the family's driver, and strip
 * values such as volume also go out as events of the object. Applying and mouse tracking can move
 * the records, so code that goes on afterwards looks them up again by family, type, index or
 * object number.
 */
#include "audio/mixer/windows/channel_strip.h"
#include "audio/mixer/windows/channel_menu_popup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/platform/alert.h"
#include "app/platform/file_layer.h"
#include "app/platform/gdi.h"
#include "audio/engine/channel_callbacks.h"
#include "audio/engine/driver_slots.h"
#include "audio/mixer/config/config_block.h"
#include "audio/mixer/config_apply.h"
#include "audio/mixer/insert_slots.h"
#include "audio/mixer/io_labels.h"
#include "audio/mixer/knob.h"
#include "audio/mixer/solo.h"
#include "audio/mixer/strip_boxes.h"
#include "audio/mixer/strip_choices.h"
#include "audio/mixer/strip_meters.h"
#include "audio/mixer/strip_params.h"
#include "audio/mixer/strip_selection.h"
#include "audio/mixer/strip_texts.h"
#include "audio/mixer/surround.h"
#include "audio/mixer/windows/insert_field.h"
#include "audio/mixer/windows/surround_pan_window.h"
#include "environment/automation.h"
#include "environment/env_objects.h"
#include "environment/mixer_parameter.h"
#include "platform/core/byteorder.h"
#include "platform/gui/menu.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::audio::config {

namespace {

namespace env = environment::envobj;

// Capability bits of a channel record.
constexpr uint32_t kCapIo = 1u << 0, kCapInput = 1u << 1, kCapOutput = 1u << 5, kCapMonoPairs = 1u << 22;
// kCapLevel gates the whole lower part of a used strip: without it the pan, meter, fader and
// button bits have no effect on the layout. kCapNoSolo works the other way round from its
// neighbours, since a set bit takes the Solo button away.
constexpr uint32_t kCapLevel = 1u << 12, kCapFader = 1u << 13, kCapPanRow = 1u << 14, kCapPanKnob = 1u << 15,
                   kCapMeter = 1u << 17, kCapNoSolo = 1u << 19, kCapInserts = 1u << 26,
                   kCapButtonRow = 1u << 8, kCapRecord = 1u << 9, kCapModeByte = 1u << 7;
// kCapEq reserves the rows of the EQ section and kCapEqBands puts boxes into them. A channel with
// the first bit alone shows an empty area there, and its lower sections still start below it.
// kCapPositions offers Pre and Post in the send menu; kCapStereoSends is one of the conditions for
// Post Pan.
constexpr uint32_t kCapPositions = 1u << 10, kCapSends = 1u << 24, kCapStereoSends = 1u << 30,
                   kCapEq = 1u << 28, kCapEqBands = 1u << 29;
// EQ band fields: type, Q, frequency, gain, bypass, set-up; the type's knob flags.
constexpr uint32_t kEqTypeByte = 17, kEqFrequencyByte = 19, kEqQByte = 21, kEqGainByte = 23,
                   kEqBypassByte = 25, kEqSetUpByte = 26;
// Either Q flag gives the band a Q knob; they differ in the unit beside it, "(Q)" for kEqFlagQ and
// "Oct" otherwise.
constexpr int kEqFlagFrequency = 2, kEqFlagGain = 4, kEqFlagQOctaves = 8, kEqFlagQ = 16;
// The limit for short type names is compared with the width of the type box, not of the strip: the
// box is one row narrower when a bypass button stands beside it.
constexpr int kEqBandGap = 5, kEqShortNamesBelow = 60;
// Send record fields.
constexpr uint32_t kSendPostPanByte = 16, kSendLevelByte = 17, kSendPreByte = 18, kSendMuteByte = 19,
                   kSendDestinationWord = 20;
// The level a Ctrl-click on a send knob sets.
constexpr int kSendLevelUnity = 90;
constexpr int kFaderUnity = 90, kPanCentre = 64;
// Menu commands of the send field: the value + 5 ("Post Pan" -4 is the least).
constexpr int32_t kSendCommandBase = 5;
// Byte offsets in the audio object's record. The channel number and the change flags are 16-bit
// words, the family is one byte. The channel number is the slot in the family's header table plus
// 1, so a channel in slot 0 is stored as 1.
constexpr uint32_t kObjChannelNumber = 142, kObjFamily = 147, kObjChangeFlags = 148;
constexpr uint32_t kSelectionMark = 0xD07820; // blue-grey, as BGR
// Where a collapsed strip keeps its width for the expand.
constexpr uint32_t kObjKeptWidth = 200;
// The collapsed width equals the least width StripComputeLayout works with, and an object wider
// than this counts as expanded. The corner is the square of 10 by 10 pixels at the top left whose
// double click folds the strip.
constexpr int kCollapsedWidth = 25, kCollapsedHeight = 17, kCollapseCorner = 10;
// Used in two places that must agree: it is set in the object's change word and passed as the
// change flag of the driver apply.
constexpr uint16_t kChangeLayout = 32;
// A press on the format button held this many ticks (a sixtieth of a second) opens its menu.
constexpr int kFormatHoldTicks = 30;
// The same bits as kCapIo, kCapSends, kCapInserts and kCapEq, but tested on the flags of the
// family's header instead of a channel's.
constexpr uint32_t kFamilySections = (1u << 0) | (1u << 24) | (1u << 26) | (1u << 28);
constexpr int kMeterMaxSegments = mixer::kMeterSegments;
constexpr int kMargin = 2, kSectionGap = 3, kVolumeTextHeight = 14, kMeterWidth = 6, kFaderWidth = 16;
constexpr int kPeakHeight = 12;
constexpr int kControlledLines = 4;    // the name of a channel a stereo object drives
constexpr int kCompactMeterBelow = 73; // strips narrower than this show the 24-segment meter
// The surround panner: a 34-pixel cell, the thumb up to 12 pixels out; a press held this many
// ticks starts a drag (a short one does nothing).
constexpr int kOutputSurround = -2, kPannerCell = 34, kPannerRadius = 12, kPannerHoldTicks = 6;

// Colours (0x00bbggrr) through the drawing layer's reference form.
constexpr uint32_t kStripBack = 0xC8C4C0, kFieldEmpty = 0xE0DCD8, kFieldActive = 0xA8D8A8,
                   kFieldBypassed = 0xA0A0A0, kInk = 0x000000, kFrame = 0x404040, kMuteLit = 0xE0A040,
                   kSoloLit = 0x30D0F0, kRecordLit = 0x3030E0, kButtonOff = 0xE8E8E8, kNameBack = 0xF0F0F0,
                   kIoBack = 0xD8E8F0, kMeterBar = 0x40C040, kMeterHot = 0x2020E0, kPeakMarker = 0x00A0F0,
                   kClipLit = 0x2020D0, kSendPostBack = 0xD0ECE0, kSendPreBack = 0xF0E0C8,
                   kSendMutedBack = 0xB8B8B8, kPannerBack = 0x302820, kPannerRing = 0x806850,
                   kPannerSpeaker = 0x60E0F0, kPannerThumb = 0xFFFFFF;
// Events of strip values: control changes, and the environment's fader status.
constexpr int kStatusControlChange = 176, kStatusFader = 80;
// A signed byte in the object: values above 0 give the event channel in their low four bits, zero
// and negative values give channel 0.
constexpr uint32_t kObjMidiChannel = 145;
// Menu commands are the choice value + 3 (-2 "Surround" is the least, 0 means nothing chosen).
constexpr int32_t kIoCommandBase = 3;

// The sign matters: fields read this way hold -1 for nothing assigned and -2 for surround, which
// an unsigned read would turn into 65535 and 65534.
int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}

void Fill(int x, int y, int w, int h, uint32_t bgr) {
    // Callers count on empty sizes drawing nothing. The fader meter, for example, passes a height
    // of 0 for its lit part when the level is 0.
    if (w <= 0 || h <= 0) return;
    app::SetForeColorRef(0x02000000u | bgr);
    app::FillBox(x, y, w, h);
}

void Frame(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    app::SetForeColorRef(0x02000000u | kFrame);
    app::FrameBox(x, y, w, h);
}

// The text fitted into a box and centred (left-aligned when `left`).
void Text(int x, int y, int w, int h, const std::string& text, bool left = false) {
    // Two pixels stay free at each side, so a box of 4 pixels or less has no room for text.
    if (text.empty() || w <= 4) return;
    const std::string fitted =
        mixer::FitText(text, w, [](const std::string& t, intptr_t) { return int(app::TextWidth(t)); });
    // The fallback of 10 keeps the vertical centring usable while the drawing layer has no line
    // height yet. In a box 16 high a line of 10 starts 3 pixels down.
    const int line = app::Gdi().line_height > 0 ? app::Gdi().line_height : 10;
    const int tx = left ? x + 2 : x + (w - int(app::TextWidth(fitted))) / 2;
    app::SetForeColorRef(0x02000000u | kInk);
    app::DrawStringTransparent(tx, y + (h - line) / 2, fitted);
}

// 0xRRGGBB as the drawing layer's 0x00bbggrr.
uint32_t StripModeBgr(uint32_t rgb) {
    // Red and blue change places and green stays: 0x123456 becomes 0x563412.
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

int InsertCount(const uint8_t* channel) {
    // The count comes from a signed 16-bit field of the record and is held to 0 .. 16, which
    // bounds the loops that add a box per slot.
    return std::clamp<int>(I16(channel + chn::kSlotsPerKind + 2 * uint32_t(kTypeInsert)), 0, 16);
}

uint8_t* EqBandOf(const uint8_t* channel, int band) {
    // A null channel gives a null band. The drag loops rely on this, because they look the band up
    // again on each step, when the channel may have gone.
    return channel ? AudioConfigSubItem(const_cast<uint8_t*>(channel), kTypeEq, band) : nullptr;
}

// The bands a strip shows: the block's band slots up to the family's maximum, and one more while
// the maximum allows another band.
int EqBandsShown(const uint8_t* header, int family_types) {
    // The extra band is what lets the user add one, since its type field opens the type menu. With
    // a maximum of 4, two slots in the header show 3 bands and four slots show 4. A family without
    // types has no such field to choose from, so the maximum itself is answered and the layout
    // leaves out bands that do not exist.
    const int maximum = header[hdr::kMaxItems + uint32_t(kTypeEq)];
    if (family_types <= 0) return maximum;
    const int slots = std::min<int>(header[hdr::kSlotsPerKind + uint32_t(kTypeEq)], maximum);
    return slots < maximum ? slots + 1 : slots;
}

int SendCount(const uint8_t* channel) {
    return std::clamp<int>(I16(channel + chn::kSlotsPerKind + 2 * uint32_t(kTypeSend)), 0, 16);
}

uint8_t* SendOf(const uint8_t* channel, int slot) {
    return channel ? AudioConfigSubItem(const_cast<uint8_t*>(channel), kTypeSend, slot) : nullptr;
}

uint8_t* ObjectOfNumber(int32_t n) {
    song::SongArena* s = song::CurrentSong();
    // Answers an object only if its slot state is 0, its record lies in the current song up to
    // past the height field, and its type is audio. The number stays good while records move and
    // the pointer does not, which is why the functions here take numbers and call this again after
    // an apply or a tracking step.
    if (!s || n < 0 || environment::EnvObjectSlotState(n) != 0) return nullptr;
    const song::Addr a = song::EnvObjectByNumber(n);
    if (!a || !s->contains(a) || !s->contains(a + env::kHeight + 2)) return nullptr;
    uint8_t* o = s->ptr(a);
    return o[env::kType] == environment::kEnvTypeAudio ? o : nullptr;
}

uint32_t MeterLevel(const uint8_t* object, const uint8_t* channel, int side) {
    AudioDriverSlot* slot = AudioDriverSlotByFamily(object[kObjFamily]);
    // A family without a driver slot reads as silence. The side is 0 or 1 for the halves of a
    // stereo channel and -1 for a mono one.
    if (!slot) return 0;
    return uint32_t(
        AudioSlotMeterLevel(slot, I16(channel + rec::kType), I16(channel + rec::kIndex), int16_t(side)));
}

// A strip value into the record and, when the family's driver runs the channel, to the driver.
void SetValue(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, int controller, int value) {
    // An answer of 0 means that the driver side did not take the value, and it is then written
    // into the record here. Any other answer skips the second write.
    if (AudioFaderEventApply(slot, header, channel, controller, value) == 0)
        AudioFaderApplyToRecord(header, channel, controller, value);
}

// A strip value into the record and the driver, and out as the object's event: control changes
// for volume, balance and pan, the environment's fader status for the others.
void SetAndSend(AudioDriverSlot* slot, uint8_t* header, uint8_t* channel, int32_t object_number,
                int controller, int value) {
    // The record and driver come first, so the event goes out when the value is already in place.
    SetValue(slot, header, channel, controller, value);
    StripValueOut(object_number, controller, value);
}

void Disc(int cx, int cy, int radius, uint32_t bgr, bool filled) {
    app::SetForeColorRef(0x02000000u | bgr);
    // The box runs from centre minus radius to centre plus radius, so a radius of 2 covers 4
    // pixels each way.
    const app::GdiRect r{cx - radius, cy - radius, cx + radius, cy + radius};
    if (filled)
        app::FillEllipse(r);
    else
        app::FrameEllipse(r);
}

// The format's layout in the 34-pixel cell: the speakers around the listening circle, then the
// thumb at the channel's angle and diversity. An unknown format draws no layout.
void DrawSurroundPanner(int x, int y, const uint8_t* channel) {
    // The speakers sit at radius 14, two pixels outside the thumb's farthest place at 12, so a
    // thumb at full diversity does not cover them.
    const SurroundValues v = SurroundValuesOf(channel);
    const int cx = x + kPannerCell / 2, cy = y + kPannerCell / 2;
    Disc(cx, cy, kPannerCell / 2, kPannerBack, true);
    if (SurroundFormatKnown(v.format)) {
        Disc(cx, cy, kPannerRadius + 2, kPannerRing, false);
        int slots[8], angles[8];
        const int n = SurroundSpeakerPlaces(v.format, slots, angles);
        for (int i = 0; i < n; ++i) {
            int dx = 0, dy = 0;
            PolarToOffset(kPannerRadius + 2, angles[i], &dx, &dy);
            Disc(cx + dx, cy + dy, 2, kPannerSpeaker, true);
        }
    }
    int dx = 0, dy = 0;
    // Diversity scales to pixels and the angle to degrees: diversity 64 gives 64 * 12 / 127 = 6
    // pixels, and angle 32 gives 32 * 360 / 128 = 90 degrees. The thumb is drawn for an unknown
    // format as well.
    PolarToOffset(v.diversity * kPannerRadius / 127, v.angle * 360 / 128, &dx, &dy);
    app::SetForeColorRef(0x02000000u | kPannerThumb);
    app::FrameEllipse({cx - 2 + dx, cy - 2 + dy, cx + 2 + dx, cy + 2 + dy});
}

// The name of the stereo channel that drives a mono channel (the pair's stereo channel).
std::string StereoCounterpartName(const uint8_t* header, const uint8_t* channel) {
    const int type = I16(channel + rec::kType), index = I16(channel + rec::kIndex);
    // Two mono channels share one stereo channel at half their index: mono 4 and mono 5 both lead
    // to stereo 2. Without a stereo record the name is empty, and the strip then shows a pair of
    // quotes with nothing between them.
    const uint8_t* stereo = AudioConfigFind(const_cast<uint8_t*>(header), nullptr, type | kStereo, index / 2);
    return stereo ? AudioChannelDisplayName(header, stereo, false) : std::string();
}

void DrawButton(int x, int y, const StripBox& b, const char* label, bool lit, uint32_t lit_colour) {
    // The label stays the same in both states; just the background tells lit from unlit.
    Fill(x, y, b.width, b.height, lit ? lit_colour : kButtonOff);
    Frame(x, y, b.width, b.height);
    Text(x, y, b.width, b.height, label);
}

} // namespace

std::string StripIoText(const uint8_t* header, const uint8_t* channel, StripPart part) {
    if (!header || !channel || (part != StripPart::kInput && part != StripPart::kOutput)) return {};
    const bool input = part == StripPart::kInput;
    // The stored number is turned into text by the same choice code that fills the menu, so field
    // and menu name an input or output alike. A null header or channel, or another part, gives an
    // empty text.
    return AudioStripChoiceText(input ? kChoiceInput : kChoiceOutput, header, channel, 0,
                                I16(channel + (input ? chn::kInput : chn::kOutput)), true);
}

// Sets the input or output of a channel named by family, type and index. The value is checked
// against the choice's range, stored, applied to the driver and then committed. An object number
// of 0 or more names the object the commit is made for; a negative one means there is none, as for
// a caller that shows channels rather than objects.
bool ChannelIoChanged(int family, int type, int index, StripPart part, int32_t value, int32_t object_number) {
    uint8_t* header = AudioConfigBlockOfFamily(family);
    uint8_t* channel = header ? AudioConfigFind(header, nullptr, type, index) : nullptr;
    if (!channel || (part != StripPart::kInput && part != StripPart::kOutput)) return false;
    const bool input = part == StripPart::kInput;
    const AudioStripChoice choice = input ? kChoiceInput : kChoiceOutput;
    int32_t minimum = 0, maximum = -1;
    // A failed range query sets both ends to -1, so no value but -1 gets past the next check.
    if (!AudioStripChoiceRange(choice, header, channel, 0, &minimum, &maximum)) minimum = maximum = -1;
    // -1 skips range and permission, because taking an assignment away must work whatever the
    // choice offers.
    if (value != -1 &&
        (value < minimum || value > maximum || !AudioStripChoiceAllows(choice, header, channel, 0, value)))
        return false;
    if (input) {
        // An aux fed by an instrument's further output keeps which output of which plug-in.
        if (!StripInputStoreSource(family, type, index, value)) return false;
        // Storing the source can change the block, so the header and channel found at the top may
        // be stale. Writing the new input through the old pointer could hit another record.
        header = AudioConfigRefind(family);
        channel = header ? AudioConfigFind(header, nullptr, type, index) : nullptr;
        if (!channel) return false;
    }
    uint8_t* field = channel + (input ? chn::kInput : chn::kOutput);
    platform::put_le16(field, uint16_t(int16_t(value)));
    // The apply names the field it changed; the driver writes back a value it refuses.
    if (AudioConfigApplyToDrivers(family, 1, field, input ? 8 : 16) < 0) return false;
    // Found again after the apply for the same reason. The commit is left out when the channel is
    // gone, or when an object was asked for and no longer exists, and the answer is still true
    // because the driver took the value.
    header = AudioConfigRefind(family);
    channel = header ? AudioConfigFind(header, nullptr, type, index) : nullptr;
    const uint8_t* object = object_number >= 0 ? ObjectOfNumber(object_number) : nullptr;
    if (channel && (object || object_number < 0))
        AudioConfigRecordCommit(object, header, channel, input ? 16 : 18);
    return true;
}

bool StripIoChanged(int32_t object_number, StripPart part, int32_t value) {
    uint8_t* object = ObjectOfNumber(object_number);
    uint8_t* channel = object ? AudioConfigRecordOfObject(object) : nullptr;
    // Translates the object into its channel's key and leaves the work to ChannelIoChanged. The
    // key is read out of the record before the call, so it stays good when the record moves.
    if (!channel) return false;
    return ChannelIoChanged(object[kObjFamily], I16(channel + rec::kType), I16(channel + rec::kIndex), part,
                            value, object_number);
}

int32_t StripIoMenuPopup(const uint8_t* header, const uint8_t* channel, StripPart part, int32_t screen_x,
                         int32_t screen_y, void* owner) {
    if (!header || !channel || (part != StripPart::kInput && part != StripPart::kOutput)) return kNoChoice;
    const AudioStripChoice choice = part == StripPart::kInput ? kChoiceInput : kChoiceOutput;
    const int32_t current = I16(channel + (choice == kChoiceInput ? chn::kInput : chn::kOutput));
    // The command is the value + 3, which keeps the negative choices above 0: surround (-2) is 1,
    // none (-1) is 2 and output 0 is 3. Command 0 is left to mean that the menu was closed.
    gui::HMENU menu = ChoiceMenuPopupCreate(StripValueChoiceMenu(choice, header, channel, 0), kIoCommandBase);
    if (!menu) return kNoChoice;
    const uint32_t chosen =
        gui::TrackPopupMenuReturnCommand(menu, screen_x, screen_y, static_cast<gui::HWND>(owner));
    gui::DestroyMenu(menu);
    // Picking the entry that is already set counts as no choice, so the caller starts no apply for
    // it.
    if (chosen == 0 || int32_t(chosen) - kIoCommandBase == current) return kNoChoice;
    return int32_t(chosen) - kIoCommandBase;
}

int StripEqController(int band, int field) {
    // Fields are 0 frequency, 1 Q, 2 gain and 3 bypass, so band 2's gain is 48 + 2 = 50. The bands
    // are not one run: bands 0 and 1 take 16 to 23 and bands 2 and 3 take 48 to 55, which leaves
    // 25 and 26 to the surround pan and 28 upwards to the send levels. Values out of range are
    // clamped to the nearest band or field.
    static constexpr int kBase[4] = {16, 20, 48, 52};
    return kBase[std::clamp(band, 0, 3)] + std::clamp(field, 0, 3);
}

std::string StripEqTypeText(const uint8_t* header, const uint8_t* channel, int band, bool short_name) {
    if (!header) return {};
    const uint8_t* b = EqBandOf(channel, band);
    // A band without a record is named as type -1, the same value that removes a band in
    // EqTypeChanged.
    return EqTypeName(I16(header + hdr::kFamily), b ? int8_t(b[kEqTypeByte]) : -1, short_name);
}

// Changes, removes or creates an EQ band. A type of -1 removes it. An existing band is changed in
// place; a missing one is built as a new record, put into the block and offered to the driver,
// which may refuse it. False means that nothing changed or that a new band was taken back.
bool EqTypeChanged(int32_t object_number, int band, int32_t type) {
    uint8_t* object = ObjectOfNumber(object_number);
    uint8_t* channel = object ? AudioConfigRecordOfObject(object) : nullptr;
    // Read after AudioConfigRecordOfObject, an order this code keeps wherever it uses the two
    // together: the channel lookup comes first and the last block then belongs to it.
    uint8_t* header = AudioConfigLastBlock();
    if (!channel || !header || band < 0 || band >= 4) return false;
    const int family = object[kObjFamily];
    const int ctype = I16(channel + rec::kType), cindex = I16(channel + rec::kIndex);
    // Putting or deleting a record can move the block. The lambda refreshes header, channel and
    // object together from the numbers kept above, and its answer tells whether they may be used.
    auto refind = [&] {
        header = AudioConfigRefind(family);
        channel = header ? AudioConfigFind(header, nullptr, ctype, cindex) : nullptr;
        object = ObjectOfNumber(object_number);
        return channel != nullptr && object != nullptr;
    };
    auto commit = [&] {
        if (refind()) AudioConfigRecordCommit(object, header, channel, 32);
    };
    int32_t minimum = 0, maximum = -1;
    if (type != -1 && (!AudioStripChoiceRange(kChoiceEqType, header, channel, band, &minimum, &maximum) ||
                       type < minimum || type > maximum))
        return false;
    uint8_t* b = EqBandOf(channel, band);
    if (b) {
        // The same type again is no change, so neither the driver nor the commit is bothered.
        if (int8_t(b[kEqTypeByte]) == type) return false;
        b[kEqSetUpByte] = 1;
        if (type < 0) {
            // The band's record is gone after this, so the apply names no changed field and passes
            // null instead of a pointer into the deleted record.
            AudioConfigDeleteRecord(header, channel, b);
            if (refind()) AudioConfigApplyToDrivers(family, 1, nullptr, 0);
        } else {
            b[kEqTypeByte] = uint8_t(int8_t(type));
            AudioConfigApplyToDrivers(family, 1, b + kEqTypeByte, 0);
        }
        commit();
        return true;
    }
    // Removing a band that does not exist has no effect. A band at or above the family's maximum
    // is refused, although the function accepts band numbers up to 3.
    if (type < 0 || band >= header[hdr::kMaxItems + uint32_t(kTypeEq)]) return false;
    // A natively served family makes bands only while its driver runs.
    static constexpr int kNative[] = {1, 5, 7, 8, 9, 31};
    if (std::find(std::begin(kNative), std::end(kNative), family) != std::end(kNative)) {
        AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
        if (!slot || !slot->driver) return false;
    }
    // The record is built in a buffer of its own and then put into the block. The pointer to the
    // buffer must not be used for the band afterwards, so the band is looked up again in the block
    // once the channel has been found.
    std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(kTypeEq)), 0);
    AudioConfigRecordInit(header, r.data(), kTypeEq, band);
    r[kEqTypeByte] = uint8_t(int8_t(type));
    r[kEqSetUpByte] = 1;
    if (AudioConfigPutRecord(header, channel, r.data()) == nullptr || !refind()) return false;
    b = EqBandOf(channel, band);
    if (!b) return false;
    // The driver sees the change through the address of the type byte inside the block. A negative
    // result means a refusal, and the new band is then deleted so that the strip shows no band the
    // driver does not run.
    if (AudioConfigApplyToDrivers(family, 1, b + kEqTypeByte, 0) < 0) {
        // The driver refused the band: it goes again.
        if (refind())
            if (uint8_t* gone = EqBandOf(channel, band)) AudioConfigDeleteRecord(header, channel, gone);
        commit();
        return false;
    }
    commit();
    return true;
}

bool StripIdleRefresh(int32_t object_number, bool playing) {
    uint8_t* object = ObjectOfNumber(object_number);
    const uint8_t* channel = object ? AudioConfigRecordOfObject(object) : nullptr;
    // A channel driven by a stereo object (use below 0), an unused one (0) and one without a meter
    // need no refresh.
    if (!channel || int8_t(channel[chn::kUse]) <= 0 || !(platform::le32(channel + chn::kFlags) & kCapMeter))
        return false;
    const bool stereo = (I16(channel + rec::kType) & kStereo) != 0;
    uint32_t levels[2] = {};
    // While nothing plays the levels stay 0 and are still handed on, so the meter state can fall
    // back instead of freezing at its last value. A mono channel fills one entry and asks for side
    // -1.
    if (playing)
        for (int side = 0; side < (stereo ? 2 : 1); ++side)
            levels[side] = MeterLevel(object, channel, stereo ? side : -1);
    // Taken from the object's own width with the layout's lower bound of 25, so that the meter
    // kept up to date is the one StripDraw shows at that width.
    const bool compact = std::max<int>(I16(object + env::kWidth), 25) < kCompactMeterBelow;
    return mixer::StripMeterTake(mixer::StripMeterOf(object_number), levels, stereo ? 2 : 1, compact,
                                 app::TickCount());
}

std::string StripPeakText(uint32_t peak_level) {
    if (peak_level == 0) return {};
    if (peak_level >= mixer::kMeterFullScale) return "0.0";
    // Tenths of a decibel in integers: the text never follows the desktop's locale.
    const int tenths = int(std::lround(200.0 * std::log10(double(peak_level) / 2147483648.0)));
    // From -144.0 dB down the text is "-oo": a level of 100 comes to -1466 tenths. A level of 0
    // never gets here, where its logarithm would be minus infinity.
    if (tenths <= -1440) return "-oo";
    char text[16];
    // The sign is printed on its own, because whole numbers between -9 and -1 lose it in the
    // division: -5 tenths gives 0 for the whole part and must still read "-0.5".
    std::snprintf(text, sizeof text, "%s%d.%d", tenths < 0 ? "-" : "", std::abs(tenths) / 10,
                  std::abs(tenths) % 10);
    return text;
}

std::string StripSendText(const uint8_t* header, const uint8_t* channel, int slot) {
    const uint8_t* send = SendOf(channel, slot);
    // A slot without a send record gives an empty text, and the field is then drawn empty.
    if (!header || !send) return {};
    return AudioStripChoiceText(kChoiceDestination, header, channel, slot, I16(send + kSendDestinationWord),
                                true);
}

// Lists the choices of a send slot: the positions if the channel has them, then "No Send", then
// the destinations. Positions and "No Send" have negative values and destinations count from 0, so
// one number carries either kind through the menu and back into ChannelSendDestinationChanged.
std::vector<SendMenuEntry> StripSendMenu(const uint8_t* header, const uint8_t* channel, int slot) {
    std::vector<SendMenuEntry> menu;
    if (!header || !channel) return menu;
    const uint8_t* send = SendOf(channel, slot);
    const uint32_t caps = platform::le32(channel + chn::kFlags);
    const int32_t current = send ? I16(send + kSendDestinationWord) : kSendNone;
    if (caps & kCapPositions) {
        // Post is not stored: it is the state in which neither the pre nor the post-pan byte is
        // set. The position entries are disabled without a send, because there is no record to
        // hold them.
        const bool pre = send && send[kSendPreByte], post_pan = send && send[kSendPostPanByte];
        menu.push_back({kSendPre, "Pre", send != nullptr, pre});
        menu.push_back({kSendPost, "Post", send != nullptr, send && !pre && !post_pan});
        // Post-pan needs a mono channel feeding nothing or a stereo destination.
        const bool stereo = (I16(channel + rec::kType) & kStereo) != 0;
        // A send without a destination is not looked up; it keeps an empty target, and the test
        // below lets it pass through its own condition.
        const AudioChoiceTarget t =
            current >= 0 ? SendDestinationRecord(header, channel, current) : AudioChoiceTarget{};
        if ((caps & kCapStereoSends) && !stereo && I16(header + hdr::kFamily) == 0 &&
            (current < 0 || (t.type & kStereo)))
            menu.push_back({kSendPostPan, "Post Pan", send != nullptr, post_pan});
    }
    menu.push_back({kSendNone, "No Send", true, current < 0});
    int32_t minimum = 0, maximum = -1;
    // A destination the channel may not use stays in the list as a disabled entry, so the menu
    // shows the same set whatever is allowed at the moment.
    if (AudioStripChoiceRange(kChoiceDestination, header, channel, slot, &minimum, &maximum))
        for (int32_t v = 0; v <= maximum; ++v)
            menu.push_back({v, AudioStripChoiceText(kChoiceDestination, header, channel, slot, v, false),
                            AudioStripChoiceAllows(kChoiceDestination, header, channel, slot, v),
                            send && v == current});
    return menu;
}

bool ChannelSendDestinationChanged(int family, int type, int index, int slot, int32_t value,
                                   int32_t object_number) {
    // One entry point for three kinds of change, told apart by the value: below kSendNone a
    // position, kSendNone a removal, from 0 a destination. The channel is found by key, so the
    // function works with or without an object.
    uint8_t* header = AudioConfigBlockOfFamily(family);
    uint8_t* channel = header ? AudioConfigFind(header, nullptr, type, index) : nullptr;
    const uint8_t* object = object_number >= 0 ? ObjectOfNumber(object_number) : nullptr;
    // An object number that names no audio object refuses the change before anything is written.
    // The slot must lie within the channel's own send count, and a value below "Post Pan", the
    // least of the menu's values, is unknown.
    if (!channel || (object_number >= 0 && !object) || slot < 0 || slot >= SendCount(channel) ||
        value < kSendPostPan)
        return false;
    // The block moves when a send is made or deleted: the channel is found again by its key.
    auto refind = [&] {
        header = AudioConfigRefind(family);
        channel = header ? AudioConfigFind(header, nullptr, type, index) : nullptr;
        object = object_number >= 0 ? ObjectOfNumber(object_number) : nullptr;
        return channel != nullptr && (object != nullptr || object_number < 0);
    };
    auto commit = [&](uint32_t flags) {
        if (refind()) AudioConfigRecordCommit(object, header, channel, flags);
    };
    uint8_t* send = SendOf(channel, slot);
    if (value < kSendNone) {
        if (!send) return false;
        // Both bytes are written for each position, so at most one is set: Pre gives 1 and 0, Post
        // Pan 0 and 1, and Post 0 and 0.
        send[kSendPreByte] = value == kSendPre ? 1 : 0;
        send[kSendPostPanByte] = value == kSendPostPan ? 1 : 0;
        AudioConfigApplyToDrivers(family, 1, send + kSendDestinationWord, 4);
        // The upper half of the flags has a bit per slot: slot 2 gives 0x40000, and with 16 added
        // the commit gets 0x40010.
        commit((0x10000u << slot) | 16);
        return true;
    }
    if (value == kSendNone) {
        if (!send) return false;
        AudioConfigDeleteRecord(header, channel, send);
        // The record has been deleted, so the apply gets no field address. It is left out when the
        // channel or the object can no longer be found.
        if (refind()) AudioConfigApplyToDrivers(family, 1, nullptr, 4);
        commit(32);
        return true;
    }
    int32_t minimum = 0, maximum = -1;
    if (!AudioStripChoiceRange(kChoiceDestination, header, channel, slot, &minimum, &maximum) ||
        value > maximum || !AudioStripChoiceAllows(kChoiceDestination, header, channel, slot, value))
        return false;
    const bool made = send == nullptr;
    if (made) {
        // A missing send is made from a zeroed buffer that the init call fills for this slot.
        // Putting it into the block may move everything, hence the refind and the new lookup
        // before the destination is written.
        std::vector<uint8_t> r(size_t(AudioConfigRecordSizeOfType(kTypeSend)), 0);
        AudioConfigRecordInit(header, r.data(), kTypeSend, slot);
        if (AudioConfigPutRecord(header, channel, r.data()) == nullptr || !refind()) return false;
        send = SendOf(channel, slot);
        if (!send) return false;
    }
    // Outputs and mono busses take no post-pan send.
    const AudioChoiceTarget t = SendDestinationRecord(header, channel, value);
    // Cleared before the destination is stored, so a send turned from a stereo destination to a
    // mono one does not keep a position its new destination cannot take.
    if (!(t.type & kStereo)) send[kSendPostPanByte] = 0;
    platform::put_le16(send + kSendDestinationWord, uint16_t(int16_t(value)));
    const int32_t applied = AudioConfigApplyToDrivers(family, 1, send + kSendDestinationWord, 4);
    // Just a send made by this call is taken back when the driver refuses. One that existed before
    // stays, is committed below like a success, and the refusal is told by the return value.
    if (applied < 0 && made && refind()) {
        if (uint8_t* gone = SendOf(channel, slot)) AudioConfigDeleteRecord(header, channel, gone);
        commit(32);
        return false;
    }
    // 32 is added when a record was made, the same flag the deletions commit with; a changed
    // destination alone needs the slot's bit and 16.
    commit((0x10000u << slot) | 16 | (made ? 32u : 0u));
    return applied >= 0;
}

bool SendDestinationChanged(int32_t object_number, int slot, int32_t value) {
    uint8_t* object = ObjectOfNumber(object_number);
    // The object form of the call above: it reads the channel's key and passes the object number
    // on for the commit.
    uint8_t* channel = object ? AudioConfigRecordOfObject(object) : nullptr;
    if (!channel) return false;
    return ChannelSendDestinationChanged(object[kObjFamily], I16(channel + rec::kType),
                                         I16(channel + rec::kIndex), slot, value, object_number);
}

bool ChannelSendMuteToggle(int family, int type, int index, int slot, int32_t object_number) {
    uint8_t* header = AudioConfigBlockOfFamily(family);
    uint8_t* channel = header ? AudioConfigFind(header, nullptr, type, index) : nullptr;
    uint8_t* send = channel ? SendOf(channel, slot) : nullptr;
    if (!send) return false;
    // Whatever value other than 0 the byte holds counts as muted and becomes 0. The commit names
    // the slot through its bit in the upper half, and the push then takes the family's state to
    // the driver.
    send[kSendMuteByte] = send[kSendMuteByte] ? 0 : 1;
    AudioConfigRecordCommit(object_number >= 0 ? ObjectOfNumber(object_number) : nullptr, header, channel,
                            0x10000u << slot);
    AudioConfigPushFamily(family, true);
    return true;
}

int32_t StripSendMenuPopup(const uint8_t* header, const uint8_t* channel, int slot, int32_t screen_x,
                           int32_t screen_y, void* owner) {
    if (!header || !channel) return kNoChoice;
    // The positions and "No Send" at the top, the destinations in the folders of their kind.
    const std::vector<SendMenuEntry> entries = StripSendMenu(header, channel, slot);
    ChoiceMenuNode root;
    root.folder = true;
    for (const SendMenuEntry& e : entries) {
        // The separator parts the positions from the rest. A channel without positions starts with
        // "No Send", and its menu would then begin with a line, so the first entry is left out of
        // this.
        if (e.value == kSendNone && &e != &entries.front()) {
            ChoiceMenuNode separator;
            separator.separator = true;
            root.children.push_back(separator);
        }
        ChoiceMenuNode node;
        node.text = e.text;
        node.value = e.value;
        node.disabled = !e.enabled;
        node.checked = e.checked;
        // Negative values, the positions and "No Send", stay at the top level; a destination goes
        // into the folder its target record belongs to.
        if (e.value < 0)
            root.children.push_back(std::move(node));
        else
            StripChoicePlaceNode(root, header, SendDestinationRecord(header, channel, e.value),
                                 std::move(node));
    }
    // Done after the tree is filled, since just then is it known whether a folder ended up single.
    ChoiceMenuCollapseSingle(root);
    gui::HMENU menu = ChoiceMenuPopupCreate(root, kSendCommandBase);
    if (!menu) return kNoChoice;
    const uint32_t chosen =
        gui::TrackPopupMenuReturnCommand(menu, screen_x, screen_y, static_cast<gui::HWND>(owner));
    gui::DestroyMenu(menu);
    if (chosen == 0) return kNoChoice;
    // With the base of 5 the least value, "Post Pan" at -4, is command 1 and destination 0 is
    // command 5.
    const int32_t value = int32_t(chosen) - kSendCommandBase;
    const uint8_t* send = SendOf(channel, slot);
    // Choosing the destination already set is no choice. Positions and "No Send" are passed on
    // even if they are current, and the change function decides about them.
    if (send && value >= 0 && value == I16(send + kSendDestinationWord)) return kNoChoice;
    return value;
}

std::string StripInsertText(const uint8_t* channel, int slot) {
    const InsertFieldLook look = InsertFieldDescribe(channel, slot);
    // The suffix follows the name directly; an empty slot gives an empty text.
    return look.empty ? std::string() : look.name + look.suffix;
}

StripLayout StripComputeLayout(const uint8_t* object, int width) {
    // Builds the strip from top to bottom with one running y: EQ, inserts, sends, I/O, name, then
    // for a used channel automation mode, pan, meter, fader and buttons. Box coordinates are
    // relative to the strip's corner. Each section adds its own height, so leaving one out moves
    // what follows up. The final y is the strip's height.
    StripLayout l;
    // A width above 0 from the caller replaces the object's own, and 25 is the least in both
    // cases.
    l.width = std::max<int>(width > 0 ? width : I16(object + env::kWidth), 25);
    const int w = l.width;
    // Below 73 pixels the row height and meter unit are fixed. The formulas take over without a
    // jump: at 73 they give (73 - 9) / 4 = 16 and 69 / 16 + 1 = 5, the same values. A width of 100
    // gives rows of 22 and a unit of 7.
    if (w < 73) {
        l.row = 16, l.meter_unit = 5;
    } else {
        l.row = (w - 9) / 4, l.meter_unit = (w - 4) / 16 + 1;
    }
    l.compact = w >= 61 && w <= 72;
    const uint8_t* channel = AudioConfigRecordOfObject(object);
    int y = kMargin;
    const int inner = w - 2 * kMargin;
    // A mono channel that a stereo object drives shows only which object that is.
    const bool controlled = channel && int8_t(channel[chn::kUse]) < 0;
    if (channel && !controlled) {
        const uint32_t caps = platform::le32(channel + chn::kFlags);
        // A software instrument's slot 0 is its instrument: drawn in the I/O section.
        const bool instrument = ChannelIsSoftwareInstrument(channel);
        const uint8_t* header = AudioConfigLastBlock();
        if (w >= kStripSectionsMinWidth && (caps & kCapEq) && header) {
            const int family = I16(header + hdr::kFamily), types = EqTypeCount(family);
            // The y steps below are taken whether or not boxes are shown, so the section keeps its
            // height without kCapEqBands.
            const bool show = (caps & kCapEqBands) != 0;
            for (int b = 0, n = EqBandsShown(header, types); b < n; ++b) {
                const uint8_t* band = EqBandOf(channel, b);
                if (types > 0) {
                    const int type = band ? int8_t(band[kEqTypeByte]) : -1;
                    const int flags = EqTypeFlags(family, type);
                    // Types of a family with a flag table have flags; others show the type alone.
                    const bool knobs = band && type >= 0 && flags != 0;
                    // The bypass button takes one row height off the type field's right end. With
                    // an inner width of 57 and rows of 16 the field is 41 wide.
                    const int field = knobs ? inner - l.row : inner;
                    if (show) l.boxes.push_back({StripPart::kEqType, b, kMargin, y, field, l.row - 1});
                    if (show && knobs)
                        l.boxes.push_back({StripPart::kEqBypass, b, kMargin + field, y, l.row, l.row - 1});
                    y += l.row;
                    // The continue skips the gap after a band too, so the section gap follows the
                    // extra band's row directly.
                    if (!band) continue; // the extra band shows only its type
                    // Frequency, gain and Q rows; a knob the type lacks leaves its row empty.
                    const bool has[3] = {(flags & kEqFlagFrequency) != 0, (flags & kEqFlagGain) != 0,
                                         (flags & (kEqFlagQOctaves | kEqFlagQ)) != 0};
                    // The rows run frequency, gain, Q, while the field numbers are 0 frequency, 1
                    // Q, 2 gain. The box index packs both, band * 4 + field: band 2's gain is 10,
                    // which StripDraw and StripClick take apart again with / 4 and % 4.
                    const int fields[3] = {0, 2, 1};
                    for (int r = 0; r < 3; ++r) {
                        if (show && knobs && has[r])
                            l.boxes.push_back({StripPart::kEqKnob, b * 4 + fields[r], kMargin + inner - l.row,
                                               y, l.row, l.row - 1});
                        // Outside the test on purpose of the layout: bands have equal height
                        // whichever knobs their types have, so knobs do not jump when the type
                        // changes.
                        y += l.row;
                    }
                } else if (band) {
                    // Without types every band has all three knobs and its bypass below them.
                    const int fields[3] = {0, 2, 1};
                    for (int r = 0; r < 3; ++r) {
                        if (show)
                            l.boxes.push_back({StripPart::kEqKnob, b * 4 + fields[r], kMargin + inner - l.row,
                                               y, l.row, l.row - 1});
                        y += l.row;
                    }
                    if (show) l.boxes.push_back({StripPart::kEqBypass, b, kMargin, y, inner, l.row - 1});
                    y += l.row;
                } else {
                    // Without a type field there is nothing to click for a band that does not
                    // exist, so it takes no space.
                    continue;
                }
                y += kEqBandGap;
            }
            y += kSectionGap;
        }
        if (w >= kStripSectionsMinWidth && (caps & kCapInserts)) {
            // For a software instrument slot 0 is left out here because it appears in the I/O
            // section below, and its box would otherwise be laid out twice.
            for (int s = instrument ? 1 : 0, n = InsertCount(channel); s < n; ++s) {
                l.boxes.push_back({StripPart::kInsert, s, kMargin, y, inner, l.row - 1});
                y += l.row;
            }
            y += kSectionGap;
        }
        if (w >= kStripSectionsMinWidth && (caps & kCapSends)) {
            // An existing send shows its level knob beside the destination field.
            for (int s = 0, n = SendCount(channel); s < n; ++s) {
                const bool exists = SendOf(channel, s) != nullptr;
                const int field = exists ? inner - l.row : inner;
                l.boxes.push_back({StripPart::kSendDestination, s, kMargin, y, field, l.row - 1});
                if (exists)
                    l.boxes.push_back({StripPart::kSendLevel, s, kMargin + field, y, l.row, l.row - 1});
                y += l.row;
            }
            y += kSectionGap;
        }
        // The instrument takes the place of the input field, so it is shown there just when the
        // channel has no input and has at least one insert slot.
        const bool instrument_field = instrument && !(caps & kCapInput) && InsertCount(channel) > 0;
        if (w >= kStripSectionsMinWidth && (caps & kCapIo) &&
            ((caps & (kCapInput | kCapOutput)) || instrument_field)) {
            if (caps & kCapInput) {
                l.boxes.push_back({StripPart::kInput, 0, kMargin, y, inner, l.row - 1});
                y += l.row;
            } else if (instrument_field) {
                l.boxes.push_back({StripPart::kInsert, 0, kMargin, y, inner, l.row - 1});
                y += l.row;
            }
            if (caps & kCapOutput) {
                l.boxes.push_back({StripPart::kOutput, 0, kMargin, y, inner, l.row - 1});
                y += l.row;
            }
            y += kSectionGap;
        }
    }
    const int name_rows = controlled ? kControlledLines : 1;
    // A driven channel gets four rows for its explanation; other strips get one.
    l.boxes.push_back({StripPart::kName, 0, kMargin, y, inner, l.row * name_rows});
    y += l.row * name_rows + kSectionGap;
    if (channel && int8_t(channel[chn::kUse]) > 0) {
        l.used = true;
        const uint32_t caps = platform::le32(channel + chn::kFlags);
        l.boxes.push_back({StripPart::kAutomationMode, 0, kMargin, y, inner, l.row - 1});
        y += l.row + kSectionGap;
        if (caps & kCapLevel) {
            if ((caps & kCapFader) && (caps & kCapPanRow)) {
                // The pan cell is two rows high, limited by the strip's inner width: at a width of
                // 61 this is min(57, 32) = 32. A surround output replaces the knob with the
                // panner's fixed 34 pixels.
                int size = std::min(inner, 2 * l.row);
                if (I16(channel + chn::kOutput) == kOutputSurround) {
                    size = kPannerCell;
                    l.boxes.push_back({StripPart::kSurroundPan, 0, (w - size) / 2, y, size, size});
                } else if (caps & kCapPanKnob) {
                    l.boxes.push_back({StripPart::kPan, 0, (w - size) / 2, y, size, size});
                }
                // The space is kept for a channel with a pan row but no knob, so its fader starts
                // at the same height as that of a neighbour with one.
                y += size + kSectionGap;
            }
            if (caps & kCapMeter) {
                // The peak value over the meter; its colour is the clip indicator.
                l.boxes.push_back({StripPart::kMeterPeak, 0, kMargin, y, inner, kPeakHeight});
                y += kPeakHeight + 1;
            }
            if (caps & kCapFader) {
                // Narrow strips have a unit of 5 and a fader of (25 + 5) * 5 = 150 pixels; at a
                // width of 100 the unit is 7 and the fader 200.
                const int fader_height = (l.meter_unit * 5 + 5) * 5;
                if (caps & kCapMeter)
                    l.boxes.push_back(
                        {StripPart::kMeter, 0, kMargin + 2, y, 2 * kMeterWidth + 1, fader_height});
                l.boxes.push_back(
                    {StripPart::kFader, 0, w - kMargin - kFaderWidth - 4, y, kFaderWidth, fader_height});
                y += fader_height + 2;
                l.boxes.push_back({StripPart::kVolumeText, 0, kMargin, y, inner, kVolumeTextHeight});
                y += kVolumeTextHeight + kSectionGap;
                // Two halves with at least 2 pixels between them. With an inner width of 57 each
                // is 27 wide, and the right one starts at 2 + 57 - 27 = 32. The button row below
                // uses the same halves, so its buttons line up with Solo and Mute.
                const int half = (inner - 2) / 2;
                if (!(caps & kCapNoSolo)) l.boxes.push_back({StripPart::kSolo, 0, kMargin, y, half, l.row});
                l.boxes.push_back({StripPart::kMute, 0, kMargin + inner - half, y, half, l.row});
                y += l.row + kSectionGap;
                // The button row: the format button (a mono channel at an even index, a stereo
                // one or one with a mode byte), the record button (a track's arming, another
                // channel's bounce).
                const int type = I16(channel + rec::kType);
                // A mono channel at an odd index is the right half of its pair and gets no format
                // button: channel 4 carries the one for 4 and 5.
                const bool format =
                    (caps & kCapModeByte) || (type & kStereo) || I16(channel + rec::kIndex) % 2 == 0;
                const bool record = (caps & kCapRecord) != 0;
                if ((caps & kCapButtonRow) && (format || record)) {
                    if (format) l.boxes.push_back({StripPart::kFormat, 0, kMargin, y, half, l.row});
                    if (record)
                        l.boxes.push_back({StripPart::kRecord, 0, kMargin + inner - half, y, half, l.row});
                    y += l.row + kSectionGap;
                }
            } else if (caps & kCapMeter) {
                l.boxes.push_back(
                    {StripPart::kMeter, 0, kMargin + 2, y, 2 * kMeterWidth + 1, kMeterMaxSegments * 3});
                // A channel with a meter and no fader gets three pixels per segment, since there
                // is no fader height to follow.
                y += kMeterMaxSegments * 3 + kSectionGap;
            }
        }
    }
    l.height = y;
    return l;
}

StripBox StripHitTest(const StripLayout& layout, int32_t x, int32_t y) {
    // The right and bottom edges belong to the neighbour, so boxes that touch never both match.
    // Outside the boxes a default box is answered, which the switch in StripClick sends to its
    // default case.
    for (const StripBox& b : layout.boxes)
        if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return b;
    return {};
}

StripBox StripDropTargetAt(const uint8_t* object, int32_t x, int32_t y, int width) {
    if (!object) return {};
    const StripLayout layout = StripComputeLayout(object, width);
    StripBox b = StripHitTest(layout, x, y);
    // Names the box a drop at this point would act on. The parts listed are the ones that accept
    // it; elsewhere the answer is an empty box.
    switch (b.part) {
    case StripPart::kVolumeText:
        // The value text stands for the fader: the frame goes round the fader itself.
        for (const StripBox& f : layout.boxes)
            if (f.part == StripPart::kFader) return f;
        return {};
    case StripPart::kFader:
    case StripPart::kPan:
    case StripPart::kSendLevel:
    case StripPart::kSendDestination:
    case StripPart::kInsert:
        return b;
    default:
        return {};
    }
}

int StripFaderValueAt(const StripBox& fader, int32_t y) {
    // The handle is a sixteenth of the fader high, and the value follows its middle. For a height
    // of 150 the handle is 9 and the travel 141: 146 pixels below the top gives 0, 76 gives 70 *
    // 127 / 141 = 63 and 5 gives 127. Points beyond the ends are clamped, and the lower bounds of
    // 1 avoid a division by zero for a tiny box.
    const int cap = std::max(1, fader.height / 16);
    const int travel = std::max(1, fader.height - cap);
    return std::clamp(int((fader.y + fader.height - cap / 2 - y) * 127 / travel), 0, 127);
}

void InsertFieldDrawAt(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* channel,
                       int slot) {
    const InsertFieldLook look = InsertFieldDescribe(channel, slot);
    // Three states by colour: no plug-in, a running one, and one that is bypassed or otherwise not
    // active.
    Fill(x, y, width, height, look.empty ? kFieldEmpty : look.active ? kFieldActive : kFieldBypassed);
    Frame(x, y, width, height);
    if (!look.empty && width > 4) {
        const std::string fitted =
            mixer::FitPluginText(look.name, look.suffix, width,
                                 [](const std::string& t, intptr_t) { return int(app::TextWidth(t)); });
        Text(x, y, width, height, fitted);
    }
    // The line is drawn after the text, so it crosses the name.
    if (look.struck) {
        app::SetForeColorRef(0x02000000u | kInk);
        app::DrawHLine(x + 2, y + height / 2, width - 4);
    }
}

int32_t StripDraw(int32_t x, int32_t y, const uint8_t* object, int32_t object_number, int width) {
    // Paints the strip with its corner at (x, y) and answers its height. Background and frame come
    // first, then each box in layout order. The layout is computed anew with the same width
    // argument a click uses, so what is painted is what a click meets.
    const StripLayout l = StripComputeLayout(object, width);
    uint8_t* channel = AudioConfigRecordOfObject(object);
    uint8_t* header = AudioConfigLastBlock();
    Fill(x, y, l.width, l.height, kStripBack);
    Frame(x, y, l.width, l.height);
    app::SetFontSize(0);
    for (const StripBox& b : l.boxes) {
        const int bx = x + b.x, by = y + b.y;
        switch (b.part) {
        case StripPart::kInsert:
            InsertFieldDrawAt(bx, by, b.width, b.height, channel, b.index);
            break;
        case StripPart::kInput:
        case StripPart::kOutput:
            Fill(bx, by, b.width, b.height, kIoBack);
            Frame(bx, by, b.width, b.height);
            Text(bx, by, b.width, b.height, StripIoText(header, channel, b.part));
            break;
        case StripPart::kEqType: {
            const uint8_t* band = EqBandOf(channel, b.index);
            Fill(bx, by, b.width, b.height, band ? kIoBack : kFieldEmpty);
            Frame(bx, by, b.width, b.height);
            Text(bx, by, b.width, b.height,
                 StripEqTypeText(header, channel, b.index, b.width < kEqShortNamesBelow));
            break;
        }
        case StripPart::kEqBypass: {
            const uint8_t* band = EqBandOf(channel, b.index);
            DrawButton(bx, by, b, "BP", band && (band[kEqBypassByte] & 1), kMuteLit);
            break;
        }
        case StripPart::kEqKnob: {
            const uint8_t* band = EqBandOf(channel, b.index / 4);
            // Guards the field reads below, since a null band has no values to show.
            if (!band) break;
            const int field = b.index % 4;
            const int flags = header ? EqTypeFlags(I16(header + hdr::kFamily), int8_t(band[kEqTypeByte])) : 0;
            const char* unit = field == 0 ? "Hz" : field == 2 ? "dB" : (flags & kEqFlagQ) ? "(Q)" : "Oct";
            // The unit fills the row from the strip's margin to the knob; the knob box itself
            // holds no text.
            Text(x + kMargin, by, b.x - kMargin, b.height, unit, true);
            // The table follows the field numbers, not the rows: 1 is Q and 2 is gain. A knob
            // value of 127 gives the full turn of 300.
            const uint32_t at[3] = {kEqFrequencyByte, kEqQByte, kEqGainByte};
            mixer::DrawRotaryKnob(bx, by, b.width, b.height, band[at[field]] * 300 / 127, false);
            break;
        }
        case StripPart::kSendDestination: {
            const uint8_t* send = SendOf(channel, b.index);
            // The mute colour wins over the position, so a muted send looks muted whether it is
            // Pre or Post. Post Pan shares the colour of Post.
            Fill(bx, by, b.width, b.height,
                 !send                 ? kFieldEmpty
                 : send[kSendMuteByte] ? kSendMutedBack
                 : send[kSendPreByte]  ? kSendPreBack
                                       : kSendPostBack);
            Frame(bx, by, b.width, b.height);
            Text(bx, by, b.width, b.height, StripSendText(header, channel, b.index));
            break;
        }
        case StripPart::kSendLevel:
            if (const uint8_t* send = SendOf(channel, b.index))
                mixer::DrawRotaryKnob(bx, by, b.width, b.height, send[kSendLevelByte] * 300 / 127, false);
            break;
        case StripPart::kAutomationMode: {
            const int mode = environment::AutomationModeOf(object);
            Fill(bx, by, b.width, b.height, StripModeBgr(environment::AutomationModeColour(mode)));
            Frame(bx, by, b.width, b.height);
            Text(bx, by, b.width, b.height, environment::AutomationModeFieldText(mode, b.width));
            break;
        }
        case StripPart::kName: {
            if (channel && header && int8_t(channel[chn::kUse]) < 0) {
                // "controlled", "by stereo", "object" and the stereo channel's name, a line each.
                Fill(bx, by, b.width, b.height, kNameBack);
                Frame(bx, by, b.width, b.height);
                const std::string lines[kControlledLines] = {"controlled", "by stereo", "object",
                                                             "\"" + StereoCounterpartName(header, channel) +
                                                                 "\""};
                const int line = b.height / kControlledLines;
                for (int i = 0; i < kControlledLines; ++i)
                    Text(bx, by + i * line, b.width, line, lines[i]);
                break;
            }
            // Narrow strips ask for the short name. A channel without a name of its own, or an
            // object without a channel, shows the object's name instead.
            std::string name;
            if (channel && header) name = AudioChannelDisplayName(header, channel, l.width < 73);
            if (name.empty()) name = environment::EnvObjectDisplayName(object);
            Fill(bx, by, b.width, b.height, kNameBack);
            Frame(bx, by, b.width, b.height);
            Text(bx, by, b.width, b.height, name);
            break;
        }
        case StripPart::kSurroundPan:
            DrawSurroundPanner(bx, by, channel);
            break;
        case StripPart::kPan:
            // The knob takes 0..300 for the pan's 0..127 (64 points up).
            mixer::DrawRotaryKnob(bx, by, b.width, b.height, channel[chn::kPan] * 300 / 128, true);
            break;
        case StripPart::kFader:
            mixer::StripBoxes().fader_drawn.erase(object_number); // a paint draws it whole
            mixer::VolumeFaderDraw(object_number, bx, by, b.width, b.height, channel[chn::kVolume]);
            Frame(bx, by, b.width, b.height);
            break;
        case StripPart::kMeter: {
            const bool stereo = (I16(channel + rec::kType) & kStereo) != 0;
            const mixer::StripMeterState& state = mixer::StripMeterOf(object_number);
            for (int side = 0; side < (stereo ? 2 : 1); ++side) {
                const int left = bx + side * (kMeterWidth + 1);
                if (l.width < kCompactMeterBelow) {
                    // A copy of the stored meter: placing it at this strip's position does not
                    // touch the state the idle refresh keeps, and the same state can be drawn at
                    // more than one place.
                    mixer::LevelMeter m = state.compact[side];
                    m.left = left, m.top = by, m.width = kMeterWidth;
                    m.segment_height = std::max(1, b.height / kMeterMaxSegments);
                    mixer::LevelMeterDrawFrame(m, kMeterMaxSegments);
                    mixer::LevelMeterDrawLit(m);
                    continue;
                }
                // The fader meter: a bar of 70 units and its held peak marker.
                const mixer::FaderMeterBar& bar = state.fader[side];
                Fill(left, by, kMeterWidth, b.height, kFieldEmpty);
                // The bar grows from the bottom, and its top tenth of the box height is drawn in
                // the hot colour. For a box of 150 a bar of 35 gives 35 * 150 / 70 = 75 lit
                // pixels, the upper 15 of them hot. A bar lower than that tenth is hot as a whole.
                const int lit = bar.bar * b.height / mixer::kFaderMeterUnits;
                const int hot = std::min(lit, b.height / 10);
                Fill(left, by + b.height - lit, kMeterWidth, lit - hot, kMeterBar);
                Fill(left, by + b.height - lit, kMeterWidth, hot, kMeterHot);
                if (bar.peak > 0) {
                    // At least one pixel above the bottom edge, so a very small peak still has its
                    // marker inside the box.
                    const int py = by + b.height - std::max(1, bar.peak * b.height / mixer::kFaderMeterUnits);
                    Fill(left, py, kMeterWidth, 1, kPeakMarker);
                }
                Frame(left, by, kMeterWidth, b.height);
            }
            break;
        }
        case StripPart::kMeterPeak: {
            const mixer::StripMeterState& state = mixer::StripMeterOf(object_number);
            Fill(bx, by, b.width, b.height, state.clip ? kClipLit : kNameBack);
            Frame(bx, by, b.width, b.height);
            Text(bx, by, b.width, b.height, StripPeakText(state.peak_level));
            break;
        }
        case StripPart::kVolumeText:
            mixer::ValueBoxDraw(bx, by, b.width, b.height,
                                mixer::DecibelText(uint32_t(channel[chn::kVolume]) << 24), 0);
            break;
        case StripPart::kSolo: {
            const uint8_t solo = channel[chn::kSolo];
            // The letter tells solo-safe from normal, the light tells whether the user soloed the
            // channel.
            DrawButton(bx, by, b, (solo & kSoloSafe) ? "s" : "S", (solo & kSoloUser) != 0, kSoloLit);
            break;
        }
        case StripPart::kMute:
            // Lit for the user's mute and for a mute that another channel's solo causes. A click
            // changes the user's bit alone.
            DrawButton(bx, by, b, "M", (channel[chn::kMute] & (kMuteUser | kMuteBySolo)) != 0, kMuteLit);
            break;
        case StripPart::kFormat: {
            // One ring for mono, two side by side for stereo; a mode byte's left and right modes
            // as letters.
            const bool mode_byte = (platform::le32(channel + chn::kFlags) & kCapModeByte) != 0;
            // -1 stands for a channel without a mode byte, whose type alone decides between one
            // ring and two. With a mode byte 0 is mono, 1 stereo, 2 left and 3 right.
            const int mode = mode_byte ? channel[chn::kMode] & 3 : -1;
            DrawButton(bx, by, b, mode == 2 ? "L" : mode == 3 ? "R" : "", false, kButtonOff);
            const int r = std::max(2, std::min(b.width, b.height) / 4), cy = by + b.height / 2;
            // The empty branch is needed: left and right already have their letter and get no
            // ring, even on a stereo type.
            if (mode >= 2) {
            } else if ((I16(channel + rec::kType) & kStereo) || mode == 1) {
                Disc(bx + b.width / 2 - r / 2 - 1, cy, r, kInk, false);
                Disc(bx + b.width / 2 + r / 2 + 1, cy, r, kInk, false);
            } else {
                Disc(bx + b.width / 2, cy, r, kInk, false);
            }
            break;
        }
        case StripPart::kRecord: {
            const StripRecordHooks& h = StripRecordHooksOf();
            const bool track = (I16(channel + rec::kType) & ~kStereo) == kTypeTrack;
            // Just a track can be armed. Without the hook the button stays unlit.
            const bool armed =
                track && h.arm_state && h.arm_state(object[kObjFamily], AudioObjectChannelIndex(object)) > 0;
            DrawButton(bx, by, b, StripRecordLabel(channel).c_str(), armed, kRecordLit);
            break;
        }
        default:
            break;
        }
    }
    // The mixer's selected channel: a two-pixel frame along the strip's inner edge, over its boxes.
    if (ChannelStripSelected(object[kObjFamily], I16(object + kObjChannelNumber))) {
        app::SetForeColorRef(0x02000000u | kSelectionMark);
        app::FrameBox(x + 1, y + 1, l.width - 2, l.height - 2);
        app::FrameBox(x + 2, y + 2, l.width - 4, l.height - 4);
        app::SetForeColorRef(0x02000000u | kInk);
    }
    return l.height;
}

int StripPropagateToSelected(int32_t object_number, StripPart part, int32_t value) {
    const uint8_t* self = ObjectOfNumber(object_number);
    const uint8_t* channel = self ? AudioConfigRecordOfObject(self) : nullptr;
    // A state above 0 is what the loop below takes as selected. An object that is not selected
    // itself spreads nothing, so the answer is 0.
    if (!channel || int8_t(self[env::kState]) <= 0 ||
        (part != StripPart::kInput && part != StripPart::kOutput))
        return 0;
    const bool input = part == StripPart::kInput;
    const int family = self[kObjFamily];
    const bool stereo = (I16(channel + rec::kType) & kStereo) != 0;
    const bool pairs = (platform::le32(channel + chn::kFlags) & kCapMonoPairs) != 0;
    const uint8_t mode = channel[chn::kMode];
    // The objects are chosen first: each change may move the song's records.
    std::vector<int32_t> targets;
    // Object numbers go in steps of 4 and state 3 marks the end of the table. Slots in other
    // states are passed over, since ObjectOfNumber answers null for them.
    for (int32_t n = 0; environment::EnvObjectSlotState(n) != 3; n += 4) {
        const uint8_t* o = ObjectOfNumber(n);
        if (n == object_number || !o || int8_t(o[env::kState]) <= 0 || o[kObjFamily] != family) continue;
        const uint8_t* other = AudioConfigRecordOfObject(o);
        // Several objects can show one channel. Its own change has been made already, so an object
        // on the same record is left out.
        if (!other || other == channel) continue;
        const uint32_t caps = platform::le32(other + chn::kFlags);
        // Channels that have the value already are not counted as changed.
        if (I16(other + (input ? chn::kInput : chn::kOutput)) == value) continue;
        if (!input && !(caps & kCapOutput)) continue;
        // An input number means something different for mono and stereo channels, so the width
        // must match; where the channel has the pair capability the mode must match as well. An
        // output needs just the capability to have one.
        if (input && (!(caps & kCapInput) || ((I16(other + rec::kType) & kStereo) != 0) != stereo ||
                      (pairs && other[chn::kMode] != mode)))
            continue;
        targets.push_back(n);
    }
    int changed = 0;
    for (int32_t n : targets)
        changed += StripIoChanged(n, part, value) ? 1 : 0;
    return changed;
}

bool StripFormatToggle(int32_t object_number) {
    // Switches a channel between mono and stereo by moving its objects to the other record of the
    // pair. The channel records themselves keep their type. Channels with a mode byte change width
    // inside the record and are refused here.
    const uint8_t* self = ObjectOfNumber(object_number);
    const uint8_t* channel = self ? AudioConfigRecordOfObject(self) : nullptr;
    const int family = self ? int(self[kObjFamily]) : -1;
    uint8_t* block = self ? AudioConfigBlockOfFamily(family) : nullptr;
    if (!channel || !block || (platform::le32(channel + chn::kFlags) & kCapModeByte)) return false;
    const int type = I16(channel + rec::kType), index = I16(channel + rec::kIndex);
    const bool stereo = (type & kStereo) != 0;
    // The pair number is the stereo channel's index: mono 5 belongs to pair 2 and turns into
    // stereo 2, and stereo 2 turns into mono 4, the left half.
    const int pair = stereo ? index : index / 2;
    uint8_t* other = AudioConfigFind(block, nullptr, type ^ kStereo, stereo ? 2 * index : index / 2);
    if (!other) return false;
    // Stored one higher than the slot, so a record that is not in the table (-1) gives 0 and is
    // refused.
    const int32_t number = AudioConfigSlotOf(block, other) + 1;
    if (number <= 0) return false;
    // Recording on the pair stops before it changes width (the pair's left and right mono tracks).
    const StripRecordHooks& hooks = StripRecordHooksOf();
    if ((type & ~kStereo) == kTypeTrack && hooks.arm_state && hooks.disarm &&
        (hooks.arm_state(family, 2 * pair) > 0 || hooks.arm_state(family, 2 * pair + 1) > 0))
        hooks.disarm(family, 2 * pair, 2 * pair + 1);
    // The objects are chosen first; the apply below may move the song's records.
    std::vector<int32_t> movers{object_number};
    for (int32_t n = 0; environment::EnvObjectSlotState(n) != 3; n += 4) {
        const uint8_t* o = ObjectOfNumber(n);
        if (n == object_number || !o || o[kObjFamily] != family) continue;
        const uint8_t* c = AudioConfigRecordOfObject(o);
        if (!c || (I16(c + rec::kType) & ~kStereo) != (type & ~kStereo)) continue;
        const bool s = (I16(c + rec::kType) & kStereo) != 0;
        // Other objects move along when they show the pair's stereo channel or its left mono
        // channel. For pair 2 these are stereo 2 and mono 4; an object on mono 5 stays where it
        // is.
        if (I16(c + rec::kIndex) == (s ? pair : 2 * pair)) movers.push_back(n);
    }
    // The new number and the layout flag go to all chosen objects first, and one apply afterwards
    // covers them, so the driver does not see a pair shown half in the old width.
    for (int32_t n : movers) {
        uint8_t* o = ObjectOfNumber(n);
        if (!o) continue;
        platform::put_le16(o + kObjChannelNumber, uint16_t(number));
        platform::put_le16(o + kObjChangeFlags,
                           uint16_t(platform::le16(o + kObjChangeFlags) | kChangeLayout));
    }
    AudioConfigApplyToDrivers(family, 1, nullptr, kChangeLayout);
    return true;
}

bool StripFormatModeSet(int32_t object_number, int mode) {
    // Sets the mode of a channel with a mode byte: 0 mono, 1 stereo, 2 left, 3 right. False for a
    // channel without one, a mode outside 0 .. 3 or the mode already set.
    uint8_t* self = ObjectOfNumber(object_number);
    uint8_t* channel = self ? AudioConfigRecordOfObject(self) : nullptr;
    const int family = self ? int(self[kObjFamily]) : -1;
    if (!channel || mode < 0 || mode > 3 || !(platform::le32(channel + chn::kFlags) & kCapModeByte) ||
        (channel[chn::kMode] & 3) == mode)
        return false;
    const int type = I16(channel + rec::kType), index = I16(channel + rec::kIndex);
    // A take of the old width would go on recording into the other side's file.
    const StripRecordHooks& hooks = StripRecordHooksOf();
    if ((type & ~kStereo) == kTypeTrack && hooks.arm_state && hooks.disarm &&
        (hooks.arm_state(family, index) > 0 || hooks.arm_state(family, index + 1) > 0))
        hooks.disarm(family, index, index + 1);
    // The disarm may have moved the song's records.
    self = ObjectOfNumber(object_number);
    channel = self ? AudioConfigRecordOfObject(self) : nullptr;
    uint8_t* block = self ? AudioConfigBlockOfFamily(family) : nullptr;
    if (!channel || !block) return false;
    // Read before the byte is overwritten, since the input conversion below depends on whether the
    // width changed.
    const bool was_stereo = (channel[chn::kMode] & 3) == 1, stereo = mode == 1;
    // The upper six bits of the byte are kept.
    channel[chn::kMode] = uint8_t((channel[chn::kMode] & ~3) | mode);
    if ((platform::le32(channel + chn::kFlags) & kCapInput) && was_stereo != stereo) {
        const int16_t input = I16(channel + chn::kInput);
        // Stereo inputs are numbered by pairs, so the number is halved or doubled: mono input 7
        // becomes stereo 3, and stereo 3 becomes mono 6. Going there and back ends at the left
        // input of the pair. A negative value is no input number and stays.
        if (input >= 0) platform::put_le16(channel + chn::kInput, uint16_t(stereo ? input / 2 : input * 2));
    }
    // Called once the mode byte is final and before the commit and apply, which should see flag
    // and mode agree.
    ChannelUpdateStereoFlag(channel);
    AudioConfigRecordCommit(self, block, channel, kChangeLayout);
    AudioConfigApplyToDrivers(family, 1, nullptr, kChangeLayout);
    return true;
}

void StripValueOut(int32_t object_number, int controller, int value) {
    uint8_t* object = ObjectOfNumber(object_number);
    if (!object) return;
    // Volume (7), balance (8) and pan (10) are standard MIDI controllers and go out as control
    // changes; the other strip values use the fader status. The low four bits carry the channel:
    // control change on channel 3 is 176 | 3 = 179.
    const int status =
        controller == 7 || controller == 8 || controller == 10 ? kStatusControlChange : kStatusFader;
    const int channel = int8_t(object[kObjMidiChannel]) > 0 ? object[kObjMidiChannel] & 15 : 0;
    environment::MixerSetParameterNow(object_number, status | channel, controller, value, 0);
}

void StripValueTouch(int32_t object_number, int controller, bool touched, int value) {
    uint8_t* object = ObjectOfNumber(object_number);
    if (!object) return;
    const int status =
        controller == 7 || controller == 8 || controller == 10 ? kStatusControlChange : kStatusFader;
    const int channel = int8_t(object[kObjMidiChannel]) > 0 ? object[kObjMidiChannel] & 15 : 0;
    // A touch may carry the value at the press, and a flag then marks it as such. Without a usable
    // value the data is 1 for a touch and 0 for a release, so a receiver must look at the flag
    // before it reads the data as a value.
    const bool carries = touched && value >= 0 && value <= 127;
    environment::MixerSetParameterNow(object_number, status | channel, controller,
                                      carries   ? value
                                      : touched ? 1
                                                : 0,
                                      environment::kMixerTouchFlag | (touched ? 1 : 0) |
                                          (carries ? environment::kMixerTouchValueFlag : 0));
}

StripRecordHooks& StripRecordHooksOf() {
    // One shared set for the program, made on first use. Its entries may be empty, and the callers
    // here test the ones they use before calling.
    static StripRecordHooks hooks;
    return hooks;
}

std::string StripRecordLabel(const uint8_t* channel) {
    // A null channel and one that is not a track both get the bounce label.
    if (!channel || (I16(channel + rec::kType) & ~kStereo) != kTypeTrack) return "Bnce";
    const StripRecordHooks& h = StripRecordHooksOf();
    return h.punch_possible && h.punch_possible() ? "Punch" : "REC";
}

bool StripObjectHasArrangeTrack(int32_t object_number) {
    song::SongArena* s = song::CurrentSong();
    const uint8_t* self = ObjectOfNumber(object_number);
    if (!s || !self) return false;
    const uint8_t* channel = AudioConfigRecordOfObject(self);
    const int32_t root = int32_t(song::HeaderU32(s, song::hdr::kRootFolder));
    const int count = song::GetFolderTrackCount(root);
    // Track numbers start at 1. A track counts if it names this object, or another object that
    // shows the same channel, which is told by both leading to the same record.
    for (int t = 1; t <= count; ++t) {
        const song::Addr r = song::FolderTrackRecordOf(root, t);
        // The last byte of the track record must lie in the song too, since the object field is
        // read from it.
        if (!r || !s->contains(r + song::trk::kSize - 1)) continue;
        const int32_t n = int32_t(platform::le16(s->ptr(r) + song::trk::kObject));
        if (n == object_number) return true;
        const uint8_t* other = ObjectOfNumber(n);
        if (other && channel && AudioConfigRecordOfObject(other) == channel) return true;
    }
    return false;
}

bool StripCollapseToggle(int32_t object_number) {
    uint8_t* object = ObjectOfNumber(object_number);
    song::SongArena* s = song::CurrentSong();
    // The kept width lies beyond the fields ObjectOfNumber checked, so a record too short for it
    // is refused before reading or writing. A non-null object means there is a current song.
    if (!object || !s->contains(s->addr(object) + kObjKeptWidth + 2)) return false;
    const int width = I16(object + env::kWidth);
    if (width > kCollapsedWidth) {
        // The width is saved before it is overwritten. The height is not, because it can be worked
        // out from the width again.
        platform::put_le16(object + kObjKeptWidth, uint16_t(width));
        platform::put_le16(object + env::kWidth, kCollapsedWidth);
        platform::put_le16(object + env::kHeight, kCollapsedHeight);
    } else {
        // A family without I/O, sends, inserts and EQ has no sections above the name to show.
        const uint8_t* channel = AudioConfigRecordOfObject(object);
        const uint8_t* header = channel ? AudioConfigLastBlock() : nullptr;
        const bool sections = !header || (platform::le32(header + hdr::kFlags) & kFamilySections) != 0;
        const int kept = I16(object + kObjKeptWidth);
        // An object that never kept a width, or a small one, opens at 61 pixels, or at 49 when
        // there are no sections to show.
        platform::put_le16(object + env::kWidth, uint16_t(std::max(kept, sections ? 61 : 49)));
        // The layout reads the object's width, so the new width must be stored before the height
        // is computed.
        platform::put_le16(object + env::kHeight, uint16_t(StripComputeLayout(object).height));
    }
    platform::put_le16(object + kObjChangeFlags,
                       uint16_t(platform::le16(object + kObjChangeFlags) | kChangeLayout));
    return true;
}

namespace {

// A control held while the mouse drags it: its object's parameter is touched for the time (track
// automation writes it in Touch and keeps played-back automation from it).
class StripHeld {
public:
    StripHeld(int32_t object, int controller, bool held, int value)
        : object_(object), controller_(controller), held_(held) {
        // The touch goes out when the drag starts and the release when the object leaves its
        // scope, so a drag loop may end by break or return without leaving the parameter touched.
        if (held_) StripValueTouch(object_, controller_, true, value);
    }
    ~StripHeld() {
        if (held_) StripValueTouch(object_, controller_, false);
    }
    // A copy would send a second release for the same touch.
    StripHeld(const StripHeld&) = delete;
    StripHeld& operator=(const StripHeld&) = delete;

private:
    // A number and not a pointer, because the object's record can move during the drag that this
    // object spans.
    int32_t object_;
    int controller_;
    bool held_;
};

} // namespace

StripClickResult StripClick(int32_t object_number, const StripClickInput& in) {
    // Finds the box under the press and carries out its action, including the whole mouse drag for
    // knobs and faders. The track callbacks wait for the next pointer position and answer false at
    // the end of the drag; without them a press is handled once. The result tells the caller
    // whether something changed and of which kind.
    uint8_t* object = ObjectOfNumber(object_number);
    if (!object) return StripClickResult::kNothing;
    // The top-left corner's double click folds the strip to its icon.
    if (in.width <= 0 && in.double_click && in.x >= 0 && in.y >= 0 && in.x < kCollapseCorner &&
        in.y < kCollapseCorner && I16(object + env::kWidth) > kCollapsedWidth)
        return StripCollapseToggle(object_number) ? StripClickResult::kButtonToggled
                                                  : StripClickResult::kNothing;
    const StripLayout layout = StripComputeLayout(object, in.width);
    const StripBox hit = StripHitTest(layout, in.x, in.y);
    uint8_t* channel = AudioConfigRecordOfObject(object);
    uint8_t* header = AudioConfigLastBlock();
    if (!channel || !header) return StripClickResult::kNothing;
    const int family = object[kObjFamily];
    AudioDriverSlot* slot = AudioDriverSlotByFamily(family);
    switch (hit.part) {
    case StripPart::kInsert:
        // The answer names the part alone; whether the insert changed is not passed on.
        InsertFieldClick(channel, hit.index, in.double_click, in.ctrl, in.screen_x, in.screen_y, in.owner);
        return StripClickResult::kInsert;
    case StripPart::kAutomationMode: {
        auto click = environment::AutomationModeField().click;
        return click && click(object_number, in.screen_x, in.screen_y, in.owner, in.ctrl || in.alt)
                   ? StripClickResult::kValueChanged
                   : StripClickResult::kNothing;
    }
    case StripPart::kName: {
        // The channel field: the audio object's channel menu, as its parameter box offers it.
        const int32_t chosen = AudioObjectChannelMenu(
            in.screen_x, in.screen_y, object,
            [](int32_t notice) { AudioConfigApplyToDrivers(-1, 1, nullptr, notice); }, nullptr, in.owner);
        return chosen < 0 ? StripClickResult::kNothing : StripClickResult::kButtonToggled;
    }
    case StripPart::kInput:
    case StripPart::kOutput: {
        const int32_t chosen =
            StripIoMenuPopup(header, channel, hit.part, in.screen_x, in.screen_y, in.owner);
        if (chosen == kNoChoice) return StripClickResult::kNothing;
        // The other selected strips follow with Ctrl, and just after this strip's own change went
        // through, so a refused value is not spread.
        if (StripIoChanged(object_number, hit.part, chosen) && in.ctrl)
            StripPropagateToSelected(object_number, hit.part, chosen);
        return StripClickResult::kButtonToggled;
    }
    case StripPart::kEqType: {
        int32_t minimum = 0, maximum = -1;
        if (!AudioStripChoiceRange(kChoiceEqType, header, channel, hit.index, &minimum, &maximum))
            return StripClickResult::kNothing;
        const uint8_t* band = EqBandOf(channel, hit.index);
        const int32_t current = band ? int8_t(band[kEqTypeByte]) : -1;
        const int hfamily = I16(header + hdr::kFamily);
        gui::HMENU menu = gui::CreatePopupMenu();
        if (!menu) return StripClickResult::kNothing;
        // Commands are the type + 2 ("Thru" -1 is 1).
        for (int32_t v = std::min(minimum, -1); v <= maximum; ++v) {
            if (v >= 0 && v <= minimum) continue; // the leading types that cannot be chosen
            // Type -1 must not become command 0, which means a closed menu; with + 2 it is 1 and
            // type 0 is 2.
            gui::AppendMenu(menu, gui::MF_STRING | (v == current ? gui::MF_CHECKED : 0), uintptr_t(v + 2),
                            EqTypeName(hfamily, v, false));
        }
        const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, in.screen_x, in.screen_y,
                                                                 static_cast<gui::HWND>(in.owner));
        gui::DestroyMenu(menu);
        if (chosen == 0) return StripClickResult::kNothing;
        return EqTypeChanged(object_number, hit.index, int32_t(chosen) - 2) ? StripClickResult::kButtonToggled
                                                                            : StripClickResult::kNothing;
    }
    case StripPart::kEqBypass: {
        const uint8_t* band = EqBandOf(channel, hit.index);
        if (!band) return StripClickResult::kNothing;
        // Field 3 is the bypass. The new value goes to the record and driver through SetValue,
        // without an event of the object.
        SetValue(slot, header, channel, StripEqController(hit.index, 3), (band[kEqBypassByte] & 1) ? 0 : 1);
        return StripClickResult::kButtonToggled;
    }
    case StripPart::kEqKnob: {
        const int band_index = hit.index / 4, field = hit.index % 4;
        const uint32_t at[3] = {kEqFrequencyByte, kEqQByte, kEqGainByte};
        const uint8_t* band = EqBandOf(channel, band_index);
        if (!band || field > 2) return StripClickResult::kNothing;
        const int start = band[at[field]];
        int32_t y = in.y;
        bool changed = false;
        // Touched just while a track callback exists, since without one there is no drag to hold.
        // The starting value goes with the touch.
        const StripHeld held(object_number, StripEqController(band_index, field), in.track != nullptr, start);
        for (bool first = true;; first = false) {
            // The records can move while the callback waits, so object, channel, header and band
            // are looked up on each round. The drag ends when one of them is gone.
            object = ObjectOfNumber(object_number);
            channel = object ? AudioConfigRecordOfObject(object) : nullptr;
            header = AudioConfigLastBlock();
            band = EqBandOf(channel, band_index);
            if (!band || !header) break;
            // One pixel is one step, and up is more: from 64, moving 10 pixels up gives 74. The
            // value is worked out from the start of the drag and not from the last step, so
            // clamping at an end loses no distance.
            const int value = std::clamp(start + (in.y - y), 0, 127);
            // The first round has no movement yet, so a plain click changes nothing.
            if (!first && value != band[at[field]]) {
                SetAndSend(slot, header, channel, object_number, StripEqController(band_index, field), value);
                changed = true;
                if (in.redraw) in.redraw(in.track_context);
            }
            if (!in.track || !in.track(in.track_context, &y)) break;
        }
        return changed ? StripClickResult::kValueChanged : StripClickResult::kNothing;
    }
    case StripPart::kMeter:
    case StripPart::kMeterPeak:
        // A click on a meter starts every strip's peak value and clip indicator again.
        mixer::StripMetersResetPeaks();
        return StripClickResult::kButtonToggled;
    case StripPart::kSendDestination: {
        // A Ctrl-click mutes or unmutes the send without a menu.
        if (in.ctrl && !in.alt && SendOf(channel, hit.index))
            return ChannelSendMuteToggle(family, I16(channel + rec::kType), I16(channel + rec::kIndex),
                                         hit.index, object_number)
                       ? StripClickResult::kButtonToggled
                       : StripClickResult::kNothing;
        const int32_t value =
            StripSendMenuPopup(header, channel, hit.index, in.screen_x, in.screen_y, in.owner);
        if (value == kNoChoice) return StripClickResult::kNothing;
        return SendDestinationChanged(object_number, hit.index, value) ? StripClickResult::kButtonToggled
                                                                       : StripClickResult::kNothing;
    }
    case StripPart::kFormat: {
        if (!(platform::le32(channel + chn::kFlags) & kCapModeByte))
            return StripFormatToggle(object_number) ? StripClickResult::kButtonToggled
                                                    : StripClickResult::kNothing;
        // A short click toggles mono and stereo; a held one, or any in the left or right mode,
        // offers the four modes.
        const int mode = channel[chn::kMode] & 3;
        bool held = false;
        if (in.track != nullptr)
            for (int tick = 0, y = 0; !held && in.track(in.track_context, &y); ++tick)
                held = tick >= kFormatHoldTicks;
        // Used for a short click in mono or stereo. In left or right mode the menu opens instead,
        // because there is no single opposite to switch to.
        int wanted = mode == 0 ? 1 : 0;
        if (held || mode >= 2) {
            gui::HMENU menu = gui::CreatePopupMenu();
            if (!menu) return StripClickResult::kNothing;
            const char* names[4] = {" Mono", " Stereo", " Left", " Right"};
            for (int m = 0; m < 4; ++m)
                gui::AppendMenu(menu, gui::MF_STRING | (m == mode ? gui::MF_CHECKED : 0), uintptr_t(m + 1),
                                names[m]);
            const uint32_t chosen = gui::TrackPopupMenuReturnCommand(menu, in.screen_x, in.screen_y,
                                                                     static_cast<gui::HWND>(in.owner));
            gui::DestroyMenu(menu);
            if (chosen == 0) return StripClickResult::kNothing;
            wanted = int(chosen) - 1;
        }
        return StripFormatModeSet(object_number, wanted) ? StripClickResult::kButtonToggled
                                                         : StripClickResult::kNothing;
    }
    case StripPart::kRecord: {
        // The check has told the user already, so the click counts as handled.
        if (!AudioFamilyPresentOrAlert(family)) return StripClickResult::kButtonToggled;
        const StripRecordHooks& h = StripRecordHooksOf();
        const int type = I16(channel + rec::kType);
        if ((type & ~kStereo) != kTypeTrack) {
            // A stereo channel's state is its pair's left half; the right one follows it.
            AudioChannelState* left = AudioObjectChannelState(object);
            // Stereo channel 2 uses mono states 4 and 5, and 2 * 2 + 1 = 5 is the right half. A
            // mono channel passes null.
            AudioChannelState* right =
                (type & kStereo) && left ? AudioDriverChannelStateOfFamily(family, type & ~kStereo,
                                                                           2 * I16(channel + rec::kIndex) + 1)
                                         : nullptr;
            if (!h.bounce || !left) return StripClickResult::kNothing;
            const std::string name = AudioChannelDisplayName(header, channel, false);
            return h.bounce(left, right, name) == 1 ? StripClickResult::kButtonToggled
                                                    : StripClickResult::kNothing;
        }
        const int32_t index = AudioObjectChannelIndex(object);
        if (!h.arm_state || !h.arm_toggle || index < 0) return StripClickResult::kNothing;
        // Arming needs the object's track in the arrange, where the takes go.
        const bool stereo_track = (I16(channel + rec::kType) & kStereo) != 0;
        // A stereo track counts as armed when both halves are. With just one armed the click arms,
        // and the arrange track is then required.
        const bool arming =
            h.arm_state(family, index) <= 0 || (stereo_track && h.arm_state(family, index + 1) <= 0);
        if (arming && !StripObjectHasArrangeTrack(object_number)) {
            const std::string name = environment::EnvObjectDisplayName(object);
            app::ShowAlertFormatted(1, "[1][Please insert|\"@\"|in arrange window first.][Ok]",
                                    {name.c_str()});
            return StripClickResult::kNothing;
        }
        // The second index is -1 for a mono track.
        h.arm_toggle(family, index, stereo_track ? index + 1 : -1);
        return StripClickResult::kButtonToggled;
    }
    case StripPart::kMute: {
        // The byte keeps its user and solo bits and loses others. The toggle itself is the value
        // sent after it: controller 9 with 0 ends the mute and with 127 sets it. A mute caused by
        // solo stays.
        const int muted = channel[chn::kMute] & kMuteUser;
        channel[chn::kMute] = uint8_t((channel[chn::kMute] & kMuteBySolo) | muted);
        SetAndSend(slot, header, channel, object_number, 9, muted ? 0 : 127);
        return StripClickResult::kButtonToggled;
    }
    case StripPart::kSolo: {
        uint8_t solo = uint8_t(channel[chn::kSolo] & (kSoloUser | kSoloSafe));
        if (in.alt && !(solo & kSoloUser)) {
            solo ^= kSoloSafe; // Alt on a channel that is not soloed makes it solo-safe
        } else {
            // Reached without Alt, and with Alt on a soloed channel, where Alt ends the solo
            // instead of changing the safe bit. Turning solo on also takes the user's mute away,
            // since the channel would otherwise stay silent.
            solo ^= kSoloUser;
            if ((solo & kSoloUser) && (channel[chn::kMute] & kMuteUser))
                channel[chn::kMute] &= uint8_t(~kMuteUser);
        }
        channel[chn::kSolo] = solo;
        // The solo byte is stored first because the recompute works from the records. With Ctrl
        // alone it is handed this channel, else null; the push then takes the result to the
        // driver.
        AudioSoloRecompute(header, in.ctrl && !in.alt ? channel : nullptr, true);
        AudioConfigPushFamily(family, true);
        return StripClickResult::kButtonToggled;
    }
    case StripPart::kSendLevel: {
        // Sends use controllers from 28 upwards, one per slot: slot 2 is 30.
        const int controller = 28 + hit.index;
        const uint8_t* send = SendOf(channel, hit.index);
        if (!send) return StripClickResult::kNothing;
        auto set_level = [&](int value) {
            // Moving a send's level ends its mute.
            if (uint8_t* s = SendOf(channel, hit.index)) s[kSendMuteByte] = 0;
            SetAndSend(slot, header, channel, object_number, controller, value);
        };
        if (in.ctrl && !in.alt) {
            // Ctrl resets the level at once and starts no drag. Setting it also ends a mute.
            set_level(kSendLevelUnity);
            return StripClickResult::kValueChanged;
        }
        const int start = send[kSendLevelByte];
        int32_t y = in.y;
        bool changed = false;
        const StripHeld held(object_number, controller, in.track != nullptr, start);
        // The same relative drag as an EQ knob: the first round changes nothing, each later one
        // looks the send up again, and the loop ends on release or when the send is gone.
        for (bool first = true;; first = false) {
            object = ObjectOfNumber(object_number);
            channel = object ? AudioConfigRecordOfObject(object) : nullptr;
            header = AudioConfigLastBlock();
            send = SendOf(channel, hit.index);
            if (!send || !header) break;
            const int value = std::clamp(start + (in.y - y), 0, 127);
            if (!first && value != send[kSendLevelByte]) {
                set_level(value);
                changed = true;
                if (in.redraw) in.redraw(in.track_context);
            }
            if (!in.track || !in.track(in.track_context, &y)) break;
        }
        return changed ? StripClickResult::kValueChanged : StripClickResult::kNothing;
    }
    case StripPart::kSurroundPan: {
        // Ctrl goes straight to the loop below without the double click and hold tests, so it acts
        // on a short click.
        if (!in.ctrl) {
            // A double click opens the pan window; a short press does nothing, a held one drags.
            if (in.double_click) {
                SurroundOpenPanWindow(object_number);
                return StripClickResult::kNothing;
            }
            StripPointer held;
            // Six answers in a row must say that the button is still down. A release before that,
            // or no pointer callback, ends the click without a change.
            for (int t = 0; t < kPannerHoldTicks; ++t)
                if (!in.track_pointer || !in.track_pointer(in.track_context, &held))
                    return StripClickResult::kNothing;
        }
        const int cx = hit.x + kPannerCell / 2, cy = hit.y + kPannerCell / 2;
        // Starts at the press and not where the hold ended, so the first round uses the point the
        // user aimed at. Later rounds get position and modifiers from the callback, and Ctrl and
        // Alt can change during the drag.
        StripPointer p{in.x, in.y, in.ctrl, in.alt};
        bool changed = false;
        // The hold above may have moved the records: the values as taken, found again.
        uint8_t* taken_object = ObjectOfNumber(object_number);
        const SurroundValues taken =
            SurroundValuesOf(taken_object ? AudioConfigRecordOfObject(taken_object) : nullptr);
        const StripHeld angle_held(object_number, 25, in.track_pointer != nullptr, taken.angle),
            diversity_held(object_number, 26, in.track_pointer != nullptr, taken.diversity);
        for (;;) {
            object = ObjectOfNumber(object_number);
            channel = object ? AudioConfigRecordOfObject(object) : nullptr;
            header = AudioConfigLastBlock();
            if (!channel || !header) break;
            const SurroundValues now = SurroundValuesOf(channel);
            Polar polar;
            // With Ctrl the pointer is not converted, and the values come from a default Polar
            // whatever the position.
            if (!p.ctrl) polar = OffsetToPolar(p.x - cx, p.y - cy);
            int diversity = now.diversity;
            // A radius of 6 gives 6 * 127 / 12 = 63; from 12 pixels out it is 127. Alt without
            // Ctrl keeps the diversity and turns the angle alone.
            if (!p.alt || p.ctrl) diversity = std::min(polar.radius, kPannerRadius) * 127 / kPannerRadius;
            // The inverse of the drawing: 90 degrees gives 32. The limit of 127 keeps a full 360
            // degrees from becoming 128.
            const int angle = std::min(polar.degrees * 128 / 360, 127);
            if (diversity != now.diversity || angle != now.angle) {
                // Diversity is controller 26 and angle 25. Both are sent when either changes, so a
                // listener gets a complete position.
                SetAndSend(slot, header, channel, object_number, 26, diversity);
                SetAndSend(slot, header, channel, object_number, 25, angle);
                changed = true;
                if (in.redraw) in.redraw(in.track_context);
            }
            if (!in.track_pointer || !in.track_pointer(in.track_context, &p)) break;
        }
        return changed ? StripClickResult::kValueChanged : StripClickResult::kNothing;
    }
    case StripPart::kFader:
    case StripPart::kPan: {
        const bool fader = hit.part == StripPart::kFader;
        if (in.ctrl && !in.alt) {
            // Ctrl alone resets: the fader to 0 dB (a move, so a mute ends), the pan to the centre.
            const int reset = fader ? kFaderUnity : kPanCentre;
            // A control already at its reset value changes nothing, so a muted fader standing at
            // 90 stays muted.
            if (reset == channel[fader ? chn::kVolume : chn::kPan]) return StripClickResult::kNothing;
            if (fader && (channel[chn::kMute] & kMuteUser))
                SetAndSend(slot, header, channel, object_number, 9, 0);
            SetAndSend(slot, header, channel, object_number, fader ? 7 : 10, reset);
            if (in.redraw) in.redraw(in.track_context);
            return StripClickResult::kValueChanged;
        }
        const int start = channel[fader ? chn::kVolume : chn::kPan];
        int32_t y = in.y;
        bool changed = false;
        const StripHeld held(object_number, fader ? 7 : 10, in.track != nullptr, start);
        for (bool first = true;; first = false) {
            // The fader is absolute and goes to the pointer; the pan is relative to where the drag
            // began, one step per pixel.
            int value = fader ? StripFaderValueAt(hit, y) : std::clamp(start + (in.y - y), 0, 127);
            // The records can move while the mouse is tracked: found again on every step.
            object = ObjectOfNumber(object_number);
            channel = object ? AudioConfigRecordOfObject(object) : nullptr;
            header = AudioConfigLastBlock();
            if (!channel || !header) break;
            // The fader jumps to the press in the first round, while the pan waits for a movement,
            // so a plain click moves the fader and leaves the pan alone.
            if (!first || fader) {
                if (value != channel[fader ? chn::kVolume : chn::kPan]) {
                    // Moving a muted channel's fader ends the mute first.
                    if (fader && (channel[chn::kMute] & kMuteUser))
                        SetAndSend(slot, header, channel, object_number, 9, 0);
                    SetAndSend(slot, header, channel, object_number, fader ? 7 : 10, value);
                    changed = true;
                    if (in.redraw) in.redraw(in.track_context);
                }
            }
            if (!in.track || !in.track(in.track_context, &y)) break;
        }
        return changed ? StripClickResult::kValueChanged : StripClickResult::kNothing;
    }
    default:
        return StripClickResult::kNothing;
    }
}

} // namespace mizar::audio::config
