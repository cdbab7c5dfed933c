/*
 * Keeps the song's table of text styles and the list of installed fonts, and works out the final
 * font of a text. Styles are numbered in steps of 4 and carry a font by name as well as by its
 * position in the list, so the positions must be worked out again with ResolveTextStyleFonts when
 * the list changes. MakeTextStyle makes the records for default styles, user styles and font
 * references. A font reference lends a text its family alone, and those no text in a sequence uses
 * can be deleted.
 */
#include "score/text/text_styles.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "app/platform/alert.h"
#include "platform/core/byteorder.h"
#include "score/settings/score_settings.h"
#include "score/text/text_events.h"
#include "song/events.h"
#include "song/model_state.h"
#include "song/sequence.h"

namespace mizar::score {

namespace {

using platform::le16;
using platform::put_le16;
using song::Addr;

constexpr const char* kPreferredFont = "Times";
constexpr const char* kFallbackFont = "System";
constexpr const char* kToleratedMissing = "Chicago";
constexpr int32_t kReservedSlots = 32;

struct DefaultStyle {
    int32_t number;
    const char* name;
    const char* sample;
    int size;
    uint8_t face;
};
// Texts refer to styles by these numbers, so an entry must keep its own. The text event code uses
// 20 for endings and 28 for chord texts directly.
constexpr DefaultStyle kDefaults[kDefaultTextStyles] = {
    {0, "Plain Text", "123", 10, 0},
    {4, "Page Numbers", "123", 12, 0},
    {8, "Bar Numbers", "123", 10, 0},
    {12, "Instrument Names", "Viola", 10, 0},
    {16, "Tuplets", "123", 10, tstyle::kItalic},
    {20, "Repeat Endings", "123", 10, 0},
    {24, "Chord Root", "C", 14, 0},
    {28, "Chord Ext.", "maj7", 10, 0},
    {32, "Mult. Rests", "123", 12, 0},
    {36, "Tablature", "123", 8, 0},
    {40, "Tempo Symbols", "123", 10, 0},
    {44, "Octave Symbols", "8va.", 9, tstyle::kItalic},
};

struct FontState {
    // Starts with a placeholder, and SetInstalledFonts puts it back for an empty list, so the list
    // always has an entry.
    std::vector<InstalledFont> fonts{{kNoFontsEntry, true}};
};
FontState& fonts() {
    static FontState f;
    return f;
}

song::SongArena* S() {
    return song::CurrentSong();
}

// Reads up to the first zero or the whole field, so a field without a closing zero is not overrun.
std::string field(const uint8_t* p, size_t size) {
    size_t n = 0;
    while (n < size && p[n])
        ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}
void set_field(uint8_t* p, size_t size, const std::string& text) {
    std::memset(p, 0, size);
    // Copies at most size - 1 bytes into the zeroed field, which leaves a closing zero; a longer
    // text is cut.
    std::memcpy(p, text.data(), std::min(text.size(), size - 1));
}

bool own_record(int32_t n) {
    // The number must be a multiple of 4 inside the table before its slot is looked at, and the
    // object must be large enough for every field of a style.
    return S() && n >= 0 && !(n & 3) && uint32_t(n) < song::TableByteSize(kTableTextStyles) &&
           song::ObjectSlotState(S(), kTableTextStyles, n) <= 1 &&
           song::ObjectByteSize(S(), song::SongTablePointerOrNull(S(), kTableTextStyles, n)) >=
               kTextStyleSize;
}

std::string default_font() {
    const std::string best = BestFontMatch(kPreferredFont);
    // Answers the fallback name even if that font is not installed; FindFont then gives -1 for it.
    return best.empty() ? kFallbackFont : best;
}

void post(int code, int32_t subject) {
    if (auto f = TextStyleCallbacks().post) f(code, subject);
}

void fill(uint8_t* r, const std::string& name, const std::string& sample, const std::string& font, int size,
          uint8_t face, uint16_t flags) {
    std::memset(r, 0, size_t(kTextStyleSize));
    put_le16(r + tstyle::kSize, uint16_t(kTextStyleSize));
    put_le16(r + tstyle::kValueA, 30);
    put_le16(r + tstyle::kValueB, 30);
    set_field(r + tstyle::kName, tstyle::kNameSize, name);
    set_field(r + tstyle::kSample, tstyle::kSampleSize, sample);
    set_field(r + tstyle::kFont, tstyle::kFontSize, font.empty() ? default_font() : font);
    // Looks up the name as stored, so a name cut to fit the field is searched in its cut form. A
    // missing font gives -1, kept as 0xFFFF and read back through int16_t.
    const int index = FindFont(field(r + tstyle::kFont, tstyle::kFontSize));
    put_le16(r + tstyle::kFontIndex, uint16_t(int16_t(index)));
    put_le16(r + tstyle::kReferenceIndex, uint16_t(int16_t(index)));
    put_le16(r + tstyle::kPoints, uint16_t(int16_t(size)));
    r[tstyle::kFace] = face;
    put_le16(r + tstyle::kFlags, flags);
}

// The table's size in bytes is also one step past its last style number, as each slot takes 4.
// Loops call this on every pass because the table can change size.
int32_t table_end() {
    return S() ? int32_t(song::TableByteSize(kTableTextStyles)) : 0;
}

} // namespace

TextStyleHooks& TextStyleCallbacks() {
    static TextStyleHooks h;
    return h;
}

// Sorting comes first because unique drops only neighbouring duplicates. Names are cut to 31
// characters after that, so two long names may end up equal, and FindFont then answers the first.
// Positions held in style records refer to the old list until they are resolved again.
void SetInstalledFonts(std::vector<InstalledFont> list) {
    std::sort(list.begin(), list.end(),
              [](const InstalledFont& a, const InstalledFont& b) { return a.name < b.name; });
    list.erase(std::unique(list.begin(), list.end(),
                           [](const InstalledFont& a, const InstalledFont& b) { return a.name == b.name; }),
               list.end());
    for (InstalledFont& f : list)
        if (f.name.size() > 31) f.name.resize(31);
    if (list.empty()) list.push_back({kNoFontsEntry, true});
    fonts().fonts = std::move(list);
}

void BuildScoreTextFontMenu(const std::vector<std::string>& families) {
    std::vector<InstalledFont> list;
    for (const std::string& f : families)
        if (!f.empty()) list.push_back({f, true});
    SetInstalledFonts(std::move(list));
}

const std::vector<InstalledFont>& InstalledFontList() {
    return fonts().fonts;
}

// The match is exact, including case, and the answer is good only until the list is next replaced.
int FindFont(const std::string& name) {
    const auto& list = fonts().fonts;
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k].name == name) return int(k);
    return -1;
}

std::string FontNameByIndex(int index) {
    const auto& list = fonts().fonts;
    return index >= 0 && index < int(list.size()) ? list[size_t(index)].name : "error";
}

std::string BestFontMatch(const std::string& prefix) {
    std::string best;
    // The shortest name with the prefix wins: with "Times" and "Times New Roman" installed,
    // "Times" is taken. Among equal lengths the first in the list stays, and no match gives an
    // empty string.
    for (const InstalledFont& f : fonts().fonts)
        if (f.name.compare(0, prefix.size(), prefix) == 0 && (best.empty() || f.name.size() < best.size()))
            best = f.name;
    return best;
}

// An unknown number falls back to the first usable style, so null means that the table has none.
// Code that writes to a style uses TextStylePtr instead, which never answers a different record.
const uint8_t* TextStyleByNumber(int32_t number) {
    if (own_record(number)) return S()->ptr(song::SongTablePointerOrNull(S(), kTableTextStyles, number));
    for (int32_t n = 0; n < table_end(); n += 4)
        if (own_record(n)) return S()->ptr(song::SongTablePointerOrNull(S(), kTableTextStyles, n));
    return nullptr;
}

uint8_t* TextStylePtr(int32_t number) {
    return own_record(number) ? S()->ptr(song::SongTablePointerOrNull(S(), kTableTextStyles, number))
                              : nullptr;
}

std::string TextStyleName(int32_t number) {
    const uint8_t* r = TextStyleByNumber(number);
    return r ? field(r + tstyle::kName, tstyle::kNameSize) : "";
}

// A number of 0 or more asks for that very style; if it exists it is answered untouched and the
// other arguments are ignored. A negative number takes a new slot, whose number is looked up
// afterwards. Failure gives -1.
int32_t MakeTextStyle(int32_t number, const std::string& name, const std::string& sample,
                      const std::string& font, int size, uint8_t face, uint16_t flags) {
    if (!S()) return -1;
    Addr rec = 0;
    if (number >= 0) {
        if (number & 3) return -1;
        if (own_record(number)) return number;
        rec = song::SongObjectGetOrCreate(kTableTextStyles, number, kTextStyleSize);
    } else {
        const Addr slot = song::AllocMasterPointer(kTableTextStyles, kTextStyleSize);
        rec = slot ? song::ReadU32(S(), slot) : 0;
    }
    // The song's null object also counts as a failure and must not be filled in.
    if (!rec || rec == song::NullObject(S())) return -1;
    fill(S()->ptr(rec), name, sample, font, size, face, flags);
    return number >= 0 ? number : song::TableIndexOfObject(kTableTextStyles, rec);
}

uint32_t CreateDefaultTextStyles() {
    if (!S()) return 0;
    // An empty table gets style 0 first and then spare slots. The loop below adds just the numbers
    // that are missing, so calling this again leaves existing styles with their settings.
    if (table_end() == 0) {
        if (MakeTextStyle(0, kDefaults[0].name, kDefaults[0].sample, "", kDefaults[0].size, kDefaults[0].face,
                          tstyle::kSystem) < 0)
            return 0;
        song::ReserveTableSlots(kTableTextStyles, kReservedSlots);
    }
    for (const DefaultStyle& d : kDefaults)
        if (!own_record(d.number))
            MakeTextStyle(d.number, d.name, d.sample, "", d.size, d.face, tstyle::kSystem);
    ResolveTextStyleFonts();
    return uint32_t(table_end());
}

int ResolveTextStyleFonts() {
    int result = 0;
    for (int32_t n = 0; n < table_end(); n += 4) {
        uint8_t* r = TextStylePtr(n);
        if (!r) continue;
        const std::string font = field(r + tstyle::kFont, tstyle::kFontSize);
        const int index = FindFont(font);
        put_le16(r + tstyle::kFontIndex, uint16_t(int16_t(index)));
        put_le16(r + tstyle::kReferenceIndex, uint16_t(int16_t(index)));
        // The answer is 0 when every font was found, 1 when only the tolerated one is missing, and
        // 3 once another is missing. Bit 2 is therefore the one that calls for an alert.
        if (index < 0) result |= font == kToleratedMissing ? 1 : 3;
    }
    return result;
}

// Reuses a reference to the same font, so that texts share one record. The size and face given to
// a new one are fillers, as ResolveTextFont takes those from the text's main style.
int32_t FindOrCreateFontReference(int font_index, bool notify) {
    for (int32_t n = 0; n < table_end(); n += 4) {
        const uint8_t* r = TextStylePtr(n);
        if (r && (le16(r + tstyle::kFlags) & tstyle::kFontReference) &&
            int16_t(le16(r + tstyle::kReferenceIndex)) == font_index)
            return n;
    }
    const int32_t made =
        MakeTextStyle(-1, "Font Reference", "", FontNameByIndex(font_index), 10, 0, tstyle::kFontReference);
    if (made >= 0 && notify) post(kMsgTextStylesChanged, made);
    ResolveTextStyleFonts();
    return made;
}

int32_t NewTextStyle() {
    // Flags of 0 make it a user style, the sort that RenameTextStyle accepts.
    const int32_t made = MakeTextStyle(-1, "* New Text Style", "123", "", 12, 0, 0);
    if (made >= 0) post(kMsgTextStylesChanged, made);
    return made;
}

int DeleteUnusedFontReferences(bool notify) {
    if (!S()) return 0;
    // The marks are cleared on every style first, because they live in the records and an earlier
    // run may have left some set.
    for (int32_t n = 0; n < table_end(); n += 4)
        if (uint8_t* r = TextStylePtr(n))
            put_le16(r + tstyle::kFlags, le16(r + tstyle::kFlags) & ~tstyle::kInUse);
    const int32_t sequences = int32_t(song::TableByteSize(song::kTableSequences));
    for (int32_t s = 4; s < sequences; s += 4) {
        if (!song::SequencePointerOrNull(s)) continue;
        for (Addr e = song::FirstEventOfSequence(s); e && !song::EventListEndsAt(e); e = song::NextEvent(e)) {
            const uint8_t* p = S()->ptr(e);
            if ((p[0] & 0xF0) != kSymbolStatus) continue;
            const uint8_t kind = p[texthead::kKind] & 0x7F;
            // The font style is read only from an event with the four head units of a text or
            // lyric.
            if ((kind != textkind::kText && kind != textkind::kLyric) || song::EventUnitCount(e) < 4)
                continue;
            if (uint8_t* r = TextStylePtr(int32_t(le16(p + texthead::kFontStyle) & 0x7FFC)))
                put_le16(r + tstyle::kFlags, le16(r + tstyle::kFlags) | tstyle::kInUse);
        }
    }
    int deleted = 0;
    for (int32_t n = 0; n < table_end(); n += 4) {
        const uint8_t* r = TextStylePtr(n);
        if (!r) continue;
        const uint16_t flags = le16(r + tstyle::kFlags);
        // Only font references are removed; an unused system or user style stays.
        if (!(flags & tstyle::kFontReference) || (flags & tstyle::kInUse)) continue;
        song::seqdelete(kTableTextStyles, n);
        ++deleted;
    }
    if (deleted && notify) post(kMsgTextStylesChanged, -1);
    return deleted;
}

int RenameTextStyle(int32_t number, const std::string& name) {
    uint8_t* r = TextStylePtr(number);
    if (!r) return 0;
    const uint16_t flags = le16(r + tstyle::kFlags);
    // System styles and font references keep their names and the user is told so. A number with no
    // record answers 0 without an alert.
    if (flags & tstyle::kSystem) {
        app::ShowAlert(1, kAlertSystemStyleName);
        return 0;
    }
    if (flags & tstyle::kFontReference) {
        app::ShowAlert(1, kAlertReferenceName);
        return 0;
    }
    set_field(r + tstyle::kName, tstyle::kNameSize, name);
    post(kMsgTextStylesChanged, number);
    return 1;
}

void CheckTextStyleFonts() {
    if (ResolveTextStyleFonts() == 0) return;
    // Unused references go first, so that a font needed by them alone raises no alert. The second
    // pass then judges the styles that are left.
    DeleteUnusedFontReferences(false);
    if (ResolveTextStyleFonts() & 2) app::ShowAlert(1, kAlertFontsMissing);
}

void InstallTextStyles() {
    // Only stores the callback; the styles are made when it is called.
    ScoreSettingsGlobals().init_text_styles = [] { CreateDefaultTextStyles(); };
}

std::vector<int32_t> TextStylePopupOrder() {
    std::vector<int32_t> groups[3];
    for (int32_t n = 0; S() && n < table_end(); n += 4) {
        const uint8_t* r = TextStylePtr(n);
        if (!r) continue;
        const uint16_t flags = le16(r + tstyle::kFlags);
        // System styles come first, then user styles, then font references. A record with both
        // flags counts as a system style.
        groups[flags & tstyle::kSystem ? 0 : flags & tstyle::kFontReference ? 2 : 1].push_back(n);
    }
    auto lower = [](std::string t) {
        // The cast to uint8_t matters: tolower is undefined for the negative values a char above
        // 127 can have.
        for (char& ch : t)
            ch = char(std::tolower(uint8_t(ch)));
        return t;
    };
    std::vector<int32_t> order;
    for (std::vector<int32_t>& g : groups) {
        // Case is ignored, and styles with equal names keep their table order.
        std::stable_sort(g.begin(), g.end(), [&](int32_t a, int32_t b) {
            return lower(TextStyleName(a)) < lower(TextStyleName(b));
        });
        order.insert(order.end(), g.begin(), g.end());
    }
    return order;
}

int SetTextStyleFont(int32_t number, int font_index, bool every_same) {
    uint8_t* chosen = TextStylePtr(number);
    if (!chosen || font_index < 0 || size_t(font_index) >= InstalledFontList().size()) return 0;
    const std::string name = FontNameByIndex(font_index);
    // Copied before the loop, which overwrites the chosen record; comparing with the record itself
    // would miss later styles that share the old font.
    const std::string old = field(chosen + tstyle::kFont, tstyle::kFontSize);
    int changed = 0;
    for (int32_t n = 0; n < table_end(); n += 4) {
        uint8_t* r = TextStylePtr(n);
        if (!r || (n != number && (!every_same || field(r + tstyle::kFont, tstyle::kFontSize) != old)))
            continue;
        set_field(r + tstyle::kFont, tstyle::kFontSize, name);
        put_le16(r + tstyle::kFontIndex, uint16_t(int16_t(font_index)));
        put_le16(r + tstyle::kReferenceIndex, uint16_t(int16_t(font_index)));
        ++changed;
    }
    // Widths are measured once every record has its new font. With every_same several styles may
    // have changed, so -1 stands for all of them.
    UpdateTextWidths(every_same ? -1 : number, true);
    post(kMsgTextStylesChanged, every_same ? -1 : number);
    return changed;
}

ResolvedTextFont ResolveTextFont(const TextFontRef& font) {
    ResolvedTextFont f;
    const uint8_t* style = TextStyleByNumber(font.style);
    // A font style of 0 means the main style's own family; any other number replaces the family
    // alone, while size and face still come from the main style.
    const uint8_t* family = font.font_style ? TextStyleByNumber(font.font_style) : style;
    if (family) f.family = field(family + tstyle::kFont, tstyle::kFontSize);
    if (f.family.empty()) f.family = default_font();
    const int points = style ? int16_t(le16(style + tstyle::kPoints)) : 12;
    // A 10-point style with a change of -3 gives 7, and the result never drops below 1. With no
    // style at all the size starts from 12 and the face from 0.
    f.points = std::max(1, points + font.size_change);
    f.face = uint8_t(((style ? style[tstyle::kFace] : 0) & ~font.face_mask) | font.face_bits);
    return f;
}

} // namespace mizar::score
