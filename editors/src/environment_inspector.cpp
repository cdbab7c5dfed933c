// The environment window's inspector column: header buttons, the parameter box of the selection
// (a copy of the first selected object, its rows written back into every selected object of the
// type) and the layer selector; and the names of objects edited in place.
#include "editors/environment_window.h"
#include "environment_window_internal.h"

#include "app/mouse_input.h"
#include "app/platform/alert.h"
#include "app/platform/gdi.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/parameter_fields.h"
#include "editors/send_events.h"
#include "environment/env_faders.h"
#include "environment/env_layers.h"
#include "environment/env_objects.h"
#include "environment/env_subchannels.h"
#include "environment/midi_object_texts.h"
#include "midiengine/multitask.h"
#include "platform/core/byteorder.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/arena.h"
#include "song/model_state.h"
#include "viewengine/check_cells.h"
#include "viewengine/editor_content.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"
#include "viewengine/typed_entry.h"
#include "viewengine/undo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace mizar::editors {

namespace {

namespace env = environment;
namespace obj = environment::envobj;

constexpr const char* kAlertHidden = "[1][Can't change hidden object][Exit]";
constexpr const char* kAlertTypes = "[1][Not all object types|do match|Please select only one type][Exit]";
// The rows begin below the buttons and the two head lines, at 16 + 2 + 25 = 43. A name has at most
// 30 characters because its field of 32 bytes also holds a leading blank and a closing zero.
constexpr int32_t kButtonHeight = 16, kHeadHeight = 25, kRowHeight = 12, kValueX = 62, kLayerBoxHeight = 16;
// Mouse travel in pixels that changes a dragged number by one step.
constexpr int32_t kPixelsPerStep = 3;
constexpr size_t kNameMax = 30;
constexpr uint32_t kColumnBack = 0xD0D0D0, kBoxBack = 0xE8E8E8, kButtonBack = 0xB8B8C8, kLine = 0x808080;

// Clear is a check mark shown on while its bits are clear; Ticks a 32-bit position span shown in
// ticks of 256 position units.
enum class Kind : uint8_t {
    // The kind decides how a field is decoded in row_value, printed in row_text and stored in
    // write_row, so a new kind needs a case in all three. Icon is stored inverted: a set bit means
    // off.
    Icon,
    Channel,
    Port,
    // Sixteen bits wide; values from 128 up mean off, with the number kept in the low seven bits.
    Program,
    // One byte whose bit 7 means off while the low seven bits keep the number.
    OnOff,
    Signed,
    Unsigned,
    Bit,
    Clear,
    Hex,
    // Like Channel, but without the "All" setting.
    Channel0,
    Ticks
};
// One line of the parameter box. The offset counts bytes from the start of the object. The range
// lo to hi limits mouse drags for all number kinds, but write_row uses it only for Signed,
// Unsigned, Hex and Ticks; the others have fixed limits there. The mask matters only to Icon, Bit
// and Clear.
struct Row {
    const char* label;
    uint16_t offset;
    Kind kind;
    int16_t lo, hi;
    uint8_t mask = 0;
    std::string (*text)(uint8_t value) = nullptr; // the object's own value text
};

// A fader's filter and the unit its value is shown in, by name.
std::string fader_filter_text(uint8_t v) {
    static constexpr const char* kNames[] = {"off", "Other", "Match", "All", "Thru", "Shot", "14Bit"};
    return v < std::size(kNames) ? kNames[v] : std::to_string(v);
}
std::string fader_unit_text(uint8_t v) {
    static constexpr const char* kNames[] = {"Num", "Pan", " Hz", " Oct", " dB", " ms  ", " bpm"};
    // Bit 7 plays no part in the choice of the name: 0x82 gives index 2, " Hz".
    v &= 0x7F;
    return v < std::size(kNames) ? kNames[v] : std::to_string(v);
}

// The first row of every table below, so row 0 is the icon switch for each type that has rows.
constexpr Row kIconRow{"Icon", 138, Kind::Icon, 0, 1, 0x01};
// A row's place in its table is the index that clicks and EnvChangeParameter use, so inserting a
// row moves the index of those after it. The offsets have meaning only for the type the table
// belongs to; 142 is a channel here and a velocity in the arpeggio's table.
constexpr Row kInstrumentRows[] = {
    kIconRow,
    {"Cha", 142, Kind::Channel, -1, 15},
    {"Port", 143, Kind::Port, 0, 127},
    {"Prg", 154, Kind::Program, 0, 127},
    {"Vol", 152, Kind::OnOff, 0, 127},
    {"Pan", 153, Kind::OnOff, 0, 127},
    {"Transp", 145, Kind::Signed, -96, 96},
    {"Velocity", 144, Kind::Signed, -99, 99},
    {"Key Lim", 150, Kind::Unsigned, 0, 127},
    {"  to", 151, Kind::Unsigned, 0, 127},
    {"Vel Lim", 156, Kind::Unsigned, 1, 127},
    {"  to", 157, Kind::Unsigned, 1, 127},
    {"Delay", 137, Kind::Signed, -99, 99},
    {"No Seq Trp", 136, Kind::Bit, 0, 1, 0x01},
    {"No Reset", 149, Kind::Bit, 0, 1, 0x01},
};
constexpr Row kMappedRows[] = {
    kIconRow,
    {"Cha", 142, Kind::Channel, -1, 15},
    {"Port", 143, Kind::Port, 0, 127},
    {"Prg", 154, Kind::Program, 0, 127},
    {"Vol", 152, Kind::OnOff, 0, 127},
    {"Pan", 153, Kind::OnOff, 0, 127},
    {"Delay", 137, Kind::Signed, -99, 99},
    {"No Seq Trp", 136, Kind::Bit, 0, 1, 0x01},
};
constexpr Row kMultiRows[] = {
    kIconRow,
    {"Cha", 142, Kind::Channel, -1, 15},
    {"Port", 143, Kind::Port, 0, 127},
    {"Prg", 154, Kind::Program, 0, 127},
    {"Vol", 152, Kind::OnOff, 0, 127},
};
// EnvParameterBox relabels the rows at 142 and 148 for vector faders, and apply refits the extra
// block after a change at 158 or 159. Both go by the offset, so they must follow if these rows
// move.
constexpr Row kFaderRows[] = {
    kIconRow,
    {"Out", 142, Kind::Hex, 0x80, 0xFF},
    {"  Data", 147, Kind::Unsigned, 0, 127},
    {"In", 148, Kind::Hex, 0x80, 0xFF},
    {"  Data", 153, Kind::Unsigned, 0, 127},
    {"Range", 158, Kind::Unsigned, 0, 127},
    {"  to", 159, Kind::Unsigned, 0, 127},
    {"Filter", 155, Kind::Unsigned, 0, 6, 0, fader_filter_text},
    {"Val as", 162, Kind::Unsigned, 0, 6, 0, fader_unit_text},
    {"Feedback", 163, Kind::Bit, 0, 1, 0x08},
};
constexpr Row kPortRows[] = {kIconRow, {"Port", 143, Kind::Port, 0, 127}};
constexpr Row kClickRows[] = {
    kIconRow, {"Cha", 142, Kind::Channel, 0, 15}, {"Port", 143, Kind::Port, 0, 127}};
constexpr Row kKeyboardRows[] = {kIconRow,
                                 {"Cha", 160, Kind::Channel0, 0, 15},
                                 {"Vel", 161, Kind::Unsigned, 1, 127},
                                 {"Lowest", 178, Kind::Unsigned, 0, 9, 0, env::KeyboardLowestText}};
// The text functions here receive the raw byte. The casts to int8_t let a stored 0xFF arrive as
// -1, the lowest value of the rows that allow it.
constexpr Row kArpeggioRows[] = {
    kIconRow,
    {"Direction", 150, Kind::Unsigned, 0, 6, 0, env::ArpeggioDirectionText},
    {"Vel", 142, Kind::Signed, -1, 127, 0, [](uint8_t v) { return env::ArpeggioVelocityText(int8_t(v)); }},
    {"Crescendo", 143, Kind::Signed, -64, 63},
    {"Lim", 144, Kind::Unsigned, 0, 127},
    {"  to", 145, Kind::Unsigned, 0, 127},
    {"Res", 146, Kind::Signed, -1, 27, 0, [](uint8_t v) { return env::ArpeggioGridText(int8_t(v)); }},
    {"Length", 148, Kind::Signed, -1, 27, 0, [](uint8_t v) { return env::ArpeggioLengthText(int8_t(v)); }},
    {"Snap to", 147, Kind::Unsigned, 0, 27, 0, [](uint8_t v) { return env::ArpeggioGridText(int8_t(v)); }},
    {"Repeat", 149, Kind::Bit, 0, 1, 0x01},
    {"Octaves", 154, Kind::Unsigned, 1, 10},
    {"Ctrl Base", 159, Kind::Unsigned, 0, 120, 0,
     [](uint8_t v) { return env::ArpeggioCtrlBaseText(int8_t(v)); }}};
// With a mask of 0xFF, any nonzero byte shows CableSplit as on; switching it on stores 0xFF and
// off stores 0.
constexpr Row kChordRows[] = {kIconRow,
                              {"Lim", 142, Kind::Unsigned, 0, 127},
                              {"  to", 143, Kind::Unsigned, 0, 127},
                              {"Key", 144, Kind::Unsigned, 0, 14, 0, env::ChordMemorizerKeyText},
                              {"Trp", 145, Kind::Signed, -96, 96},
                              {"CableSplit", 146, Kind::Bit, 0, 1, 0xFF},
                              {"Cha", 147, Kind::Channel0, 0, 15}};
// The delay line passes the original while its byte is 0; off stores 0x80.
constexpr Row kDelayRows[] = {kIconRow,
                              {"Thru Orig.", 142, Kind::Clear, 0, 1, 0x80},
                              {"Repeats", 145, Kind::Unsigned, 0, 99},
                              {"Delay", 148, Kind::Ticks, 0, 30720},
                              {"Transp", 152, Kind::Signed, -96, 96},
                              {"Velocity", 153, Kind::Signed, -99, 99}};
constexpr Row kLimiterRows[] = {kIconRow,
                                {"Voices", 144, Kind::Unsigned, 1, 32},
                                {"Priority", 143, Kind::Unsigned, 0, 2, 0, env::VoiceLimiterPriorityText}};
constexpr Row kInputRows[] = {kIconRow, {"Channelize", 142, Kind::Bit, 0, 1, 0x01}};
// Both switches are bits of one byte, and write_row changes only the masked bit, so each leaves
// the other as it was.
constexpr Row kAliasRows[] = {
    kIconRow, {"Share Name", 148, Kind::Bit, 0, 1, 0x01}, {"Share Size", 148, Kind::Bit, 0, 1, 0x02}};
constexpr Row kMacroRows[] = {kIconRow,
                              {"Auto Fader", 154, Kind::Bit, 0, 1, 0x01},
                              {"Show all", 154, Kind::Bit, 0, 1, 0x02},
                              {"No Reset", 154, Kind::Bit, 0, 1, 0x10}};
constexpr Row kMmcRows[] = {
    kIconRow, {"MMC ID", 142, Kind::Unsigned, 0, 127}, {"Extras", 146, Kind::Bit, 0, 1, 0x02}};
constexpr Row kIconOnly[] = {kIconRow};

// A view of one of the constant tables, which live as long as the program; a Row reference taken
// from it stays good through a whole drag.
struct RowSet {
    const Row* rows;
    size_t count;
};
template <size_t N> constexpr RowSet set(const Row (&r)[N]) {
    return RowSet{r, N};
}

// Chooses the table by object type. NoOutput gets a count of 0, so loops over its rows do nothing
// and each index is refused; a type not named here still gets its icon switch.
RowSet rows_of(int type) {
    switch (type) {
    case env::kEnvTypeInstrument:
        return set(kInstrumentRows);
    case env::kEnvTypeInterface:
    case 2:
        return set(kPortRows);
    case env::kEnvTypeNoOutput:
        return RowSet{nullptr, 0};
    case env::kEnvTypeMappedInstrument:
    case env::kEnvTypeTouchTracks:
        return set(kMappedRows);
    case env::kEnvTypeMultiInstrument:
        return set(kMultiRows);
    case env::kEnvTypeFader:
        return set(kFaderRows);
    case env::kEnvTypeKeyboard:
        return set(kKeyboardRows);
    case env::kEnvTypeMidiClick:
        return set(kClickRows);
    case env::kEnvTypeDelayLine:
        return set(kDelayRows);
    case env::kEnvTypeVoiceLimiter:
        return set(kLimiterRows);
    case env::kEnvTypeArpeggio:
        return set(kArpeggioRows);
    case env::kEnvTypeChordMemorizer:
        return set(kChordRows);
    case env::kEnvTypeSequencerInput:
        return set(kInputRows);
    case env::kEnvTypeAlias:
        return set(kAliasRows);
    case env::kEnvTypeMacro:
        return set(kMacroRows);
    case env::kEnvTypeMmcControl:
        return set(kMmcRows);
    default:
        return set(kIconOnly);
    }
}

song::SongArena* S() {
    return song::CurrentSong();
}
int16_t I16(const uint8_t* p) {
    return int16_t(platform::le16(p));
}
// Layer 0 takes in every object, and objects on layer 1 belong to every layer. In a window on
// layer 5, objects of layers 5 and 1 pass and one of layer 4 does not.
bool on_layer(const uint8_t* o, int layer) {
    const int l = I16(o + obj::kLayer);
    return layer == 0 || l == layer || l == 1;
}
// Both sides must be at most 1; an object 1 wide and 20 high does not count as hidden.
bool hidden(const uint8_t* o) {
    return I16(o + obj::kWidth) <= 1 && I16(o + obj::kHeight) <= 1;
}
// The row's field lies inside the object's fixed part.
bool field_inside(const uint8_t* o, const Row& r) {
    // The cables begin at this offset, so a field reaching past it would read or overwrite cable
    // data. The delay line's Ticks row needs 148 + 4 = 152 bytes before them.
    const int32_t end = I16(o + obj::kCableOffset);
    const int32_t width = r.kind == Kind::Ticks ? 4 : r.kind == Kind::Program ? 2 : 1;
    return int32_t(r.offset) + width <= end;
}

// The selected objects of the layer, in table order.
std::vector<int32_t> selection(int layer) {
    std::vector<int32_t> out;
    // Object numbers go up in steps of 4, and slot state 3 marks the end of the table. Slots
    // without an object are skipped, not taken as the end.
    for (int32_t n = 0; env::EnvObjectSlotState(n) != 3; n += 4)
        if (const uint8_t* o = EnvObjectBytes(n); o && o[obj::kState] == 1 && on_layer(o, layer))
            out.push_back(n);
    return out;
}

// What the box shows: the first selected object's number and copy.
struct Copy {
    // An object of -1 means that nothing is selected, and bytes is then empty. `mixed` says that
    // the selected objects are of more than one type, in which case no rows are shown or
    // clickable.
    int32_t object = -1;
    bool several = false, mixed = false;
    std::vector<uint8_t> bytes;
};
// One copy serves all environment windows. EnvParameterBox refills it, and EnvInspectorClick
// relies on the object and mixed flag found here, so the box must have been built before a click
// is handled.
Copy g_copy;

void refresh_copy(int layer) {
    // Reset first, so that an empty selection leaves no object from the last call behind.
    g_copy = Copy{};
    const std::vector<int32_t> sel = selection(layer);
    if (sel.empty()) return;
    const uint8_t* first = EnvObjectBytes(sel.front());
    g_copy.object = sel.front();
    g_copy.several = sel.size() > 1;
    for (int32_t n : sel)
        if (EnvObjectBytes(n)[obj::kType] != first[obj::kType]) g_copy.mixed = true;
    // Only the part before the cables is copied. The lower bound keeps the common header fields
    // within the copy.
    g_copy.bytes.assign(first,
                        first + std::max<int32_t>(I16(first + obj::kCableOffset), obj::kMinCableOffset));
}

// The value a row shows, decoded from the object's field.
int row_value(const uint8_t* o, const Row& r) {
    // Reads without a bounds check, so callers first make sure the row's field lies inside the
    // bytes. A result of -1 stands for off, or for all channels; for Signed it is an ordinary
    // value.
    const uint8_t b = o[r.offset];
    switch (r.kind) {
    case Kind::Icon:
        return (b & r.mask) ? 0 : 1;
    case Kind::Channel:
        // Any byte with bit 7 set means all channels; otherwise only the low four bits count, so
        // 0x12 gives 2.
        return int8_t(b) < 0 ? -1 : b & 15;
    case Kind::Channel0:
        return b & 15;
    case Kind::Port:
        return b & 0x7F;
    case Kind::Program: {
        const int p = platform::le16(o + r.offset);
        return p >= 128 ? -1 : p;
    }
    case Kind::OnOff:
        return (b & 0x80) ? -1 : b;
    case Kind::Signed:
        return int8_t(b);
    case Kind::Bit:
        return (b & r.mask) ? 1 : 0;
    case Kind::Clear:
        return (b & r.mask) ? 0 : 1;
    case Kind::Ticks:
        // A stored 245760 is shown as 245760 / 256 = 960 ticks. Negative spans show as 0.
        return std::clamp<int32_t>(platform::le32s(o + r.offset) / 256, 0, r.hi);
    case Kind::Unsigned:
    case Kind::Hex:
        return b;
    }
    return b;
}

std::string row_text(const uint8_t* o, const Row& r) {
    // A row with its own text function bypasses the decoding below and passes the stored byte as
    // it is.
    if (r.text) return r.text(o[r.offset]);
    const int v = row_value(o, r);
    char t[24];
    switch (r.kind) {
    case Kind::Icon:
    case Kind::Bit:
    case Kind::Clear:
        return v ? "[x]" : "[ ]";
    case Kind::Channel:
        // Channels are stored from 0 and shown from 1.
        return v < 0 ? "All" : std::to_string(v + 1);
    case Kind::Channel0:
        return std::to_string(v + 1);
    case Kind::Port:
        return v == 0 ? "Off" : std::to_string(v);
    case Kind::Program:
    case Kind::OnOff:
        return v < 0 ? "--" : std::to_string(v);
    case Kind::Hex:
        std::snprintf(t, sizeof t, "$%02X", v);
        return t;
    case Kind::Signed:
        if (v > 0) return "+" + std::to_string(v);
        return std::to_string(v);
    case Kind::Unsigned:
    case Kind::Ticks:
        return std::to_string(v);
    }
    return std::to_string(v);
}

// Writes a row's decoded value into one object. An off value keeps the number it had.
void write_row(uint8_t* o, const Row& r, int v) {
    // Takes values in the form row_value gives, so the inversion of Icon and Clear and the off
    // marks are settled here and callers pass 1 for on, 0 for unchecked and -1 for off.
    uint8_t& b = o[r.offset];
    switch (r.kind) {
    case Kind::Icon:
        b = v ? uint8_t(b & ~r.mask) : uint8_t(b | r.mask);
        break;
    case Kind::Bit:
        b = v ? uint8_t(b | r.mask) : uint8_t(b & ~r.mask);
        break;
    case Kind::Clear:
        b = v ? uint8_t(b & ~r.mask) : uint8_t(b | r.mask);
        break;
    case Kind::Ticks:
        // Clamping comes before the multiplication; the largest delay, 30720 ticks, becomes
        // 7864320 and fits easily.
        platform::put_le32(o + r.offset, uint32_t(std::clamp<int>(v, r.lo, r.hi) * 256));
        break;
    case Kind::Channel:
        b = v < 0 ? 0xFF : uint8_t(std::clamp(v, 0, 15));
        break;
    case Kind::Channel0:
        b = uint8_t(std::clamp(v, 0, 15));
        break;
    case Kind::Port:
        // Bit 7 is not part of the port number and is carried over unchanged.
        b = uint8_t((b & 0x80) | std::clamp(v, 0, 127));
        break;
    case Kind::Program: {
        const int old = platform::le16(o + r.offset);
        // Switching program 5 off stores 128 + 5 = 133, which reads back as off while 133 & 127
        // still yields 5 for switching it on again.
        platform::put_le16(o + r.offset, uint16_t(v < 0 ? 128 + (old & 127) : std::clamp(v, 0, 127)));
        break;
    }
    case Kind::OnOff:
        b = v < 0 ? uint8_t(b | 0x80) : uint8_t(std::clamp(v, 0, 127));
        break;
    case Kind::Signed:
        b = uint8_t(int8_t(std::clamp<int>(v, r.lo, r.hi)));
        break;
    case Kind::Unsigned:
    case Kind::Hex:
        b = uint8_t(std::clamp<int>(v, r.lo, r.hi));
        break;
    }
}

// A value written that the object plays goes out through it.
void send_row(int32_t n, const Row& r) {
    // Reads the value back from the object, so it has to run after write_row. Only Program and
    // OnOff rows send anything: a program change, or controller 7 for the volume at 152 and
    // controller 10 for the pan at 153. A value that is off sends nothing.
    const uint8_t* o = EnvObjectBytes(n);
    if (!o) return;
    const int v = row_value(o, r);
    if (v < 0) return;
    if (r.kind == Kind::Program)
        SendEventThroughObject(n, 0, 0, nullptr, 0xC0, o[r.offset + 1], v, 0);
    else if (r.kind == Kind::OnOff)
        SendEventThroughObject(n, 0, 0, nullptr, 0xB0, r.offset == 152 ? 7 : 10, v, 0);
}

// The objects a change goes to, with its checks: every selected object of the layer; null when
// refused (after its alert).
bool targets(int layer, std::vector<int32_t>& out) {
    // All checks finish before the caller makes an undo step or writes a byte, so a refusal leaves
    // every object unchanged. An empty selection is refused without an alert, and a hidden object
    // is reported before a mismatch of types.
    out = selection(layer);
    if (out.empty()) return false;
    const int type = EnvObjectBytes(out.front())[obj::kType];
    for (int32_t n : out)
        if (hidden(EnvObjectBytes(n))) {
            app::ShowAlert(1, kAlertHidden);
            return false;
        }
    for (int32_t n : out)
        if (EnvObjectBytes(n)[obj::kType] != type) {
            app::ShowAlert(1, kAlertTypes);
            return false;
        }
    return true;
}

// The single path by which the box changes parameters. The row is looked up for the type shared by
// the selection, and the value is written into each selected object. It returns false when there
// is no song, the selection is refused, the index lies past the table or the undo step reports 1;
// nothing has been written then. A drag passes with_undo only until its first change has gone in.
bool apply(int layer, size_t index, int value, bool with_undo) {
    std::vector<int32_t> to;
    if (!S() || !targets(layer, to)) return false;
    const RowSet rs = rows_of(EnvObjectBytes(to.front())[obj::kType]);
    if (index >= rs.count) return false;
    const Row& r = rs.rows[index];
    if (with_undo) {
        view::SetPendingUndoText("Parameter Change");
        if (view::MakeUndoStep(view::kUndoEnvironmentObjects, 0) == 1) return false;
    }
    // A port given to an object that had none but has cables asks about its first cable.
    if (r.kind == Kind::Port && to.size() == 1) NotePortChange(to.front());
    // Bytes are fetched by number for each object. Nothing uses the pointer after a fader's refit,
    // and send_row fetches its own, so the loop does not depend on an object staying in place.
    for (int32_t n : to) {
        uint8_t* o = EnvObjectBytes(n);
        // Objects of one type may differ in the length of their fixed part. One too short for the
        // field is passed over while the others still change.
        if (!o || !field_inside(o, r)) continue;
        // More octaves for a running arpeggio: the engine resets it before the value counts.
        if (o[obj::kType] == env::kEnvTypeArpeggio && r.offset == env::arp::kOctaves &&
            env::ArpeggioOctavesNeedsReset(o, value))
            midi::PostMultitaskJobSimple(midi::kJobResetPlayback);
        // Comes after the arpeggio test, which compares the new value with an object still holding
        // the old one.
        write_row(o, r, value);
        // A fader's new range reshapes its name block.
        if (o[obj::kType] == env::kEnvTypeFader && (r.offset == 158 || r.offset == 159))
            env::EnvFaderFitExtraBlock(n);
        send_row(n, r);
    }
    app::MarkCurrentSongChanged();
    view::PostMsg(522);
    // Runs once, after every object has its new port.
    if (r.kind == Kind::Port) CheckPortAgainstCables();
    return true;
}

void fill(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    app::SetForeColorRef(EnvColourRef(rgb));
    app::FillBox(x, y, w, h);
}
void frame(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb) {
    app::SetForeColorRef(EnvColourRef(rgb));
    app::FrameBox(x, y, w, h);
}
void text(int32_t x, int32_t y, const std::string& s) {
    app::SetForeColorRef(0x02000000u);
    app::DrawStringSmall(x, y, s);
}

int32_t rows_top() {
    return kButtonHeight + 2 + kHeadHeight;
}
// The selector sits at the foot of the column: in a window 300 high it starts at 300 - 16 - 2 =
// 282. In a very low window it stops at 43, so it never climbs over the head.
int32_t layer_box_top(const uint8_t* c) {
    return std::max<int32_t>(rows_top(), view::ContentU16(c, view::content::kHeight) - kLayerBoxHeight - 2);
}

// The name being edited and the field's buffer.
int32_t g_name_object = -1;
// Static because the text entry works on it after EnvBeginNameEdit has returned, and the end
// routine reads it then.
char g_name_buffer[40];

} // namespace

// Refreshes the shared copy and turns it into text for drawing. Null content is treated as layer
// 0, which means all objects. Without a selection only the head is filled.
EnvParameterBoxView EnvParameterBox(const uint8_t* content) {
    refresh_copy(content ? EnvWindowLayer(content) : 0);
    EnvParameterBoxView v;
    v.object = g_copy.object;
    if (g_copy.object < 0) {
        v.head = " No Selection";
        return v;
    }
    const uint8_t* o = g_copy.bytes.data();
    const int type = o[obj::kType];
    if (g_copy.several) {
        v.head = " Multiple Sel.";
    } else {
        // The display name is read within its field.
        const uint8_t* live = EnvObjectBytes(g_copy.object);
        const char* name = live ? env::EnvObjectDisplayName(live) : "";
        // The length is limited to 32, so a name that fills its field without a closing zero is
        // not read beyond it.
        v.head.assign(name, strnlen(name, 32));
    }
    // Types have different rows, so a mixed selection shows its head and nothing below.
    if (g_copy.mixed) return v;
    const char* kind = env::EnvObjectTypeOf(type).default_name;
    v.kind = o[obj::kState] == env::kSubchannelState ? " (Sub Channel)" : (kind && *kind ? kind + 1 : "");
    const RowSet rs = rows_of(type);
    const bool vector = type == env::kEnvTypeFader && o[env::fader::kStyle] == env::fader::kStyleVector;
    for (size_t i = 0; i < rs.count; ++i) {
        const Row& r = rs.rows[i];
        if (int32_t(r.offset) + (r.kind == Kind::Ticks ? 4 : 1) > int32_t(g_copy.bytes.size())) continue;
        std::string label = r.label;
        if (vector && r.offset == 142) label = "Vert";
        if (vector && r.offset == 148) label = "Horz";
        const bool check = r.kind == Kind::Icon || r.kind == Kind::Bit || r.kind == Kind::Clear;
        // The last member is -1 for a row with a printed value, and 0 or 1 for one drawn as a
        // check mark.
        v.rows.push_back(EnvParameterRowText{label, row_text(o, r), check ? (row_value(o, r) ? 1 : 0) : -1});
    }
    return v;
}

// Sets one row as a click would, with an undo step of its own. The value is in the form row_value
// gives: 1 for on with every check row, whichever way its bit is stored, and -1 for an off number.
// A negative row is refused before it can turn into a huge unsigned index.
bool EnvChangeParameter(const uint8_t* content, int row, int value) {
    if (row < 0) return false;
    return apply(content ? EnvWindowLayer(content) : 0, size_t(row), value, true);
}

void EnvDrawInspector(uint8_t* c) {
    const int32_t height = view::ContentU16(c, view::content::kHeight), w = kEnvInspectorWidth;
    fill(0, 0, w, height, kColumnBack);
    app::SetPenColorRef(EnvColourRef(kLine));
    app::DrawLine(w - 1, 0, w - 1, height);
    app::SelectTextFont();
    // The header buttons: the New menu, and back to the layer shown before.
    const int32_t half = (w - 6) / 2;
    for (int k = 0; k < 2; ++k) {
        fill(2 + k * (half + 2), 1, half, kButtonHeight - 2, kButtonBack);
        frame(2 + k * (half + 2), 1, half, kButtonHeight - 2, kLine);
        text(8 + k * (half + 2), 3, k == 0 ? "New" : "Back");
    }
    // Also renews the copy that the next click in the column works from.
    const EnvParameterBoxView box = EnvParameterBox(c);
    const int32_t top = kButtonHeight + 2, bottom = layer_box_top(c) - 2;
    fill(2, top, w - 5, bottom - top, kBoxBack);
    frame(2, top, w - 5, bottom - top, kLine);
    text(5, top + 2, box.head.substr(0, 18));
    text(5, top + 13, box.kind.substr(0, 18));
    int32_t y = rows_top();
    for (const EnvParameterRowText& r : box.rows) {
        // A row that would cross the lower edge of the box is left out whole, along with all rows
        // after it.
        if (y + kRowHeight > bottom) break;
        text(6, y, r.label);
        if (r.check >= 0)
            view::DrawCheckCell(kValueX, y, view::kCheckCellInset, r.check == 1);
        else
            text(kValueX, y, r.value);
        y += kRowHeight;
    }
    // The layer selector.
    const int32_t ly = layer_box_top(c);
    fill(2, ly, w - 5, kLayerBoxHeight, kButtonBack);
    frame(2, ly, w - 5, kLayerBoxHeight, kLine);
    const int layer = view::ContentI16(c, view::content::kLayer);
    std::string name = layer >= 0 && layer < env::EnvLayerCount() ? env::EnvLayerName(layer) : "";
    // An unnamed layer 0, or a number past the last layer, reads as all objects; any other layer
    // without a name gets the general word.
    if (name.empty()) name = layer == 0 || layer >= env::EnvLayerCount() ? " All Objects" : " Layer";
    text(6, ly + 3, name.substr(0, 17));
}

// Sorts a press by height: the buttons, then the layer selector, then the rows. The selector is
// tested before the rows, so rows that would lie behind it in a low window cannot be hit.
void EnvInspectorClick(uint8_t* c, int32_t x, int32_t y, int kind) {
    (void)kind;
    if (y < kButtonHeight) {
        if (x < kEnvInspectorWidth / 2)
            EnvOpenNewMenu(c, x, y);
        else
            EnvShowLayer(c, std::clamp(EnvPreviousLayer(), 0, std::max(0, env::EnvLayerCount() - 1)));
        return;
    }
    if (y >= layer_box_top(c)) return EnvOpenLayerMenu(c, x, y);
    // Division rounds toward zero: y = 60 gives 17 / 12 = row 1, but y = 35 gives -8 / 12 = 0 as
    // well. The test against rows_top below keeps a press on the head from counting as row 0.
    const int32_t index = (y - rows_top()) / kRowHeight;
    if (y < rows_top() || g_copy.object < 0 || g_copy.mixed) return;
    // Values come from the live object, not the copy, so a press starts from what is stored now.
    // The object may also be gone since the box was drawn.
    const uint8_t* o = EnvObjectBytes(g_copy.object);
    if (!o) return;
    const RowSet rs = rows_of(o[obj::kType]);
    if (size_t(index) >= rs.count) return;
    const Row& r = rs.rows[index];
    if (!field_inside(o, r)) return;
    const int layer = EnvWindowLayer(c);
    const int start = row_value(o, r);
    auto redraw = [c] {
        if (view::EditorWindow* w = view::EditorWindowOfContent(c); w && w->record && w->record->window)
            gui::InvalidateRect(w->record->window, nullptr, false);
    };
    // Check rows toggle when the press is let go on their row; on/off values toggle on their
    // mark before the number.
    if (r.kind == Kind::Icon || r.kind == Kind::Bit || r.kind == Kind::Clear) {
        const int32_t row_y = rows_top() + index * kRowHeight;
        const view::CellArea row{2, row_y, kEnvInspectorWidth - 5, kRowHeight};
        // The cell is tracked first and the value written only if the release counts, so a press
        // dragged off the row changes nothing.
        if (view::TrackCheckCell(kValueX, row_y, view::kCheckCellInset, start != 0, &row))
            apply(layer, size_t(index), start ? 0 : 1, true);
        return redraw();
    }
    if ((r.kind == Kind::OnOff || r.kind == Kind::Program) && x < kValueX) {
        // The number kept behind the off mark is what switching on restores. Switching off passes
        // -1, and write_row keeps the number in place.
        const int was = r.kind == Kind::Program ? platform::le16(o + r.offset) & 127 : o[r.offset] & 127;
        apply(layer, size_t(index), start < 0 ? was : -1, true);
        return redraw();
    }
    // A number follows the mouse up and down, one undo step for the whole drag.
    // An off value starts from the number kept behind its mark; a signed value from itself.
    const bool off = start < 0 && (r.kind == Kind::Program || r.kind == Kind::OnOff);
    int base = start;
    if (off) base = r.kind == Kind::Program ? platform::le16(o + r.offset) & 127 : o[r.offset] & 127;
    bool undone = false;
    // Starts as the shown value, not the base. For an off value that is -1, so pressing on the
    // number switches it on at once with its kept number, even before the mouse moves.
    int last = start;
    // Paired with the ReleaseMouse after the loop, which a refused change also reaches because it
    // leaves by break.
    app::CaptureMouse(app::CurrentWindowRecord());
    while (app::PollMouseState() & app::kMouseLeft) {
        const gui::Point p = app::Mouse().lastMousePoint;
        // A span in ticks moves by tens: a quarter note is 960 of them.
        const int step = r.kind == Kind::Ticks ? 10 : 1;
        // Measured from the press point each time, so returning there restores the base value. Ten
        // pixels up give 10 / 3 = 3 steps: 3 more for a plain number, 30 for ticks. A Channel row
        // can be dragged down to -1, which is "All".
        const int v = std::clamp(base + (y - p.y) / kPixelsPerStep * step, int(r.lo), int(r.hi));
        if (v != last) {
            // The undo step is made with the first change only; later ones pass false and fall
            // under the same step. A refusal ends the drag, so its alert is not raised again at
            // every movement.
            if (!apply(layer, size_t(index), v, !undone)) break;
            undone = true;
            last = v;
            redraw();
        }
        // Lets the window repaint while this loop holds control.
        gui::ProcessPendingEvents();
    }
    app::ReleaseMouse(nullptr);
}

// ---- Names edited in place --------------------------------------------------------------------

bool EnvSetObjectName(int32_t n, const std::string& typed) {
    // The bytes are fetched again at each stage below, since the number may be exchanged for that
    // of the Multi Instr. and an undo step is made in between. An object deleted while its name
    // was being typed ends here with false.
    uint8_t* o = EnvObjectBytes(n);
    if (!o) return false;
    // A subchannel is named through its Multi Instr.: its channel becomes the current one there.
    int32_t channel = -1;
    if (o[obj::kState] == env::kSubchannelState) {
        if (const int32_t multi = env::SubchannelMulti(o); multi >= 0 && EnvObjectBytes(multi)) {
            channel = o[142] & 31;
            n = multi;
            o = EnvObjectBytes(n);
        }
    }
    // Cut to length first and trimmed afterwards, so a blank left at the end by the cut goes too.
    std::string name = typed.substr(0, kNameMax);
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // A selected object's new name goes to every selected object of its layer.
    const std::vector<int32_t> named =
        o[obj::kState] == 1 ? selection(platform::le16s(o + obj::kLayer)) : std::vector<int32_t>{n};
    // The set of objects to rename is fixed before this, and nothing is written until the step
    // exists; a result of 1 leaves all names as they were.
    view::SetPendingUndoText("Renaming");
    if (view::MakeUndoStep(view::kUndoEnvironmentObjects, 0) == 1) return false;
    // The selection is a bit set with one bit per channel: channel 3 stores 1 << 3 = 8 and clears
    // the other bits.
    if (channel >= 0 && channel < 16)
        if (uint8_t* m = EnvObjectBytes(n))
            platform::put_le16(m + env::kMultiSelection, uint16_t(1u << channel));
    for (const int32_t k : named) {
        if (!(o = EnvObjectBytes(k))) continue;
        // Clearing the whole field removes the rest of a longer old name. With the blank and at
        // most 30 characters written over it, the last byte stays zero; an empty name leaves just
        // the blank.
        std::memset(o + obj::kName, 0, 32);
        o[obj::kName] = ' ';
        std::memcpy(o + obj::kName + 1, name.data(), name.size());
    }
    app::MarkCurrentSongChanged();
    view::PostMsg(523);
    return true;
}

bool EnvBeginNameEdit(uint8_t* c, int32_t n, int32_t x, int32_t y, int32_t width) {
    uint8_t* o = EnvObjectBytes(n);
    if (!o || o[obj::kType] == env::kEnvTypeNoOutput || !view::EditorWindowOfContent(c)) return false;
    // Marks the object as being edited until the end routine runs; EnvNameEditObject reports it in
    // the meantime.
    g_name_object = n;
    // The stored name starts with a blank and holds at most 31 characters.
    const size_t length = strnlen(reinterpret_cast<const char*>(o + obj::kName + 1), 31);
    // The leading blank is left out of the edited text, because EnvSetObjectName puts it back.
    std::snprintf(g_name_buffer, sizeof g_name_buffer, "%.*s", int(std::min(length, kNameMax)),
                  reinterpret_cast<const char*>(o + obj::kName + 1));
    const int32_t rect[4] = {x, y, std::max<int32_t>(width, 60), 14};
    view::SpecBeginTextEntry(g_name_buffer, int32_t(kNameMax), rect);
    // The routine captures nothing and finds its object and text in the two globals. The number is
    // cleared before the name is set, so code called during the renaming no longer sees an edit in
    // progress.
    view::EntryField().end_routine = [] {
        const int32_t object = g_name_object;
        g_name_object = -1;
        if (object >= 0) EnvSetObjectName(object, g_name_buffer);
    };
    return true;
}

// Gives -1 when no name is being edited.
int32_t EnvNameEditObject() {
    return g_name_object;
}

} // namespace mizar::editors
