/*
 * Lays out a list of audio files and their regions as pixel rows and carries out selection,
 * editing and undo directly on the raw entry bytes. A walk over the pool fills a row collector,
 * and the resulting rows serve scrolling and keyboard stepping. Selection and state bytes are read
 * as signed: a negative value keeps a file or region out of the list, 0 is unselected and 1
 * selected. Lock, rename and set-span calls also write the region of the same index in a partner
 * file. Some view settings sit in the current song's header and read as 0 without a song.
 */
#include "audio/files/audio_window_model.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "audio/files/pool_entry.h"
#include "platform/core/byteorder.h"
#include "song/model_state.h"

namespace mizar::audio::files {

using platform::le16;
using platform::le32;
using platform::put_le32;

namespace {

int32_t i32(const uint8_t* p) {
    return int32_t(le32(p));
}

// State shared by successive collect calls: y is the top of the next row, and unfolded counts the
// files that add a gap after their regions.
struct RowCollector {
    const AudioLayoutMetrics* m;
    std::vector<AudioWindowRow>* rows;
    int32_t y = 0;
    int32_t unfolded = 0;
};

void collect(AudioIterState* st) {
    auto* c = static_cast<RowCollector*>(st->user);
    const uint8_t* e = st->entry;
    // A hidden file drops out with its regions and takes no height, so the next file closes up.
    if (int8_t(e[afe::kSelection]) < 0) return;
    const int32_t fh = AudioFileRowHeight(*c->m);
    c->rows->push_back({st->id, -1, c->y, fh});
    c->y += fh;
    if (!(e[afe::kFlags] & afe::kFlagUnfolded)) return;
    ++c->unfolded;
    const int32_t rh = AudioRegionRowHeight(*c->m);
    const int32_t count = AudioEntryRegionCount(e);
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* r = RegionAt(const_cast<uint8_t*>(e), i);
        // The row keeps the region's real index i, so hidden regions leave holes in the numbering
        // but none on screen.
        if (int8_t(r[arg::kState]) < 0) continue;
        c->rows->push_back({st->id, i, c->y, rh});
        c->y += rh;
    }
    // This gap belongs to no row; AudioListHeight has to add it separately through the unfolded
    // count.
    c->y += 2;
}

// The partner field holds the partner's id plus 4, so values below 4 mean none: 4 stands for id 0,
// 12 for id 8. An entry naming itself counts as having no partner, which spares callers from
// writing the same region twice.
uint8_t* partner_of(uint8_t* e) {
    if (!e) return nullptr;
    const int32_t p = i32(e + afe::kPartner);
    if (p < 4) return nullptr;
    uint8_t* pe = AudioFileById(p - 4);
    return pe && pe != e ? pe : nullptr;
}

// An empty name yields a space, the first character the Tab search in AudioTypeAhead tries when it
// starts over.
char initial_of(const uint8_t* e) {
    const std::string n = AudioEntryName(e);
    return n.empty() ? ' ' : char(std::toupper(uint8_t(n[0])));
}

// The visible files in display order.
std::vector<int32_t> visible_files() {
    // The ids are gathered before callers touch any entry, so changing selection or fold flags
    // cannot disturb the walk.
    std::vector<int32_t> ids;
    AudioIterState st;
    st.user = &ids;
    AudioRegionsForEach(&st, [](AudioIterState* s) {
        if (int8_t(s->entry[afe::kSelection]) >= 0)
            static_cast<std::vector<int32_t>*>(s->user)->push_back(s->id);
    });
    return ids;
}

} // namespace

// The header is read in 16-bit words, so the offset is rounded down to even and the half picked
// afterwards: offset 5 reads the word at 4 and returns its high byte.
uint8_t AudioWindowSongByte(uint32_t offset) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return 0;
    const uint16_t w = song::HeaderU16(s, offset & ~1u);
    return (offset & 1) ? uint8_t(w >> 8) : uint8_t(w);
}

void AudioWindowSetSongByte(uint32_t offset, uint8_t value) {
    song::SongArena* s = song::CurrentSong();
    if (!s) return;
    uint16_t w = song::HeaderU16(s, offset & ~1u);
    // Read, modify, write: the neighbouring byte in the same word has to survive. Without a song
    // the write is dropped.
    w = (offset & 1) ? uint16_t((w & 0x00FF) | value << 8) : uint16_t((w & 0xFF00) | value);
    song::SetHeaderU16(s, offset & ~1u, w);
}

// Just the low four bits count, giving 0 to 15 extra pixels per region row; the high bits of the
// byte are ignored here.
int32_t AudioLengthLineHeight() {
    return AudioWindowSongByte(awin::kLengthLine) & 0x0F;
}

int32_t AudioFileRowHeight(const AudioLayoutMetrics& m) {
    return m.font2 + 2;
}

// With font0 = 10, no length line and vzoom = 3 this gives 10 + 0 + 6 + 18 = 34 pixels.
int32_t AudioRegionRowHeight(const AudioLayoutMetrics& m) {
    return m.font0 + AudioLengthLineHeight() + 2 * m.vzoom + 18;
}

// A higher zoom value narrows the list by 32 pixels a step: 0 gives 936, 28 gives 40, and 29 would
// give 8 but is held at 20.
int32_t AudioListWidth(int32_t hzoom) {
    return std::max((29 - hzoom) * 32 + 8, 20);
}

std::vector<AudioWindowRow> AudioWindowRows(const AudioLayoutMetrics& m) {
    std::vector<AudioWindowRow> rows;
    RowCollector c{&m, &rows};
    AudioIterState st;
    st.user = &c;
    AudioRegionsForEach(&st, collect);
    return rows;
}

// Runs the collector itself instead of calling AudioWindowRows because it also needs the unfolded
// count. Two file rows of 14, one of them unfolded with two regions of 34, give 4 + 28 + 68 + 2 =
// 102.
int32_t AudioListHeight(const AudioLayoutMetrics& m) {
    std::vector<AudioWindowRow> rows;
    RowCollector c{&m, &rows};
    AudioIterState st;
    st.user = &c;
    AudioRegionsForEach(&st, collect);
    int32_t h = 4;
    for (const AudioWindowRow& r : rows)
        h += r.height;
    return std::max(h + 2 * c.unfolded, 20);
}

// Finds the file's own row, not its regions; -1 means the file is hidden or absent.
int32_t AudioRowY(const AudioLayoutMetrics& m, int32_t id) {
    for (const AudioWindowRow& r : AudioWindowRows(m))
        if (r.id == id && r.region < 0) return r.y;
    return -1;
}

int32_t AudioScrollPositionForRow(const AudioLayoutMetrics& m, int32_t id, int32_t region, int32_t scroll,
                                  int32_t view_height) {
    for (const AudioWindowRow& r : AudioWindowRows(m)) {
        if (r.id != id || r.region != region) continue;
        // The lower limit uses the height of a region row for file rows too. A row outside the
        // view is scrolled to the top edge; one inside leaves the position alone, as does a row
        // that is not found.
        if (r.y < scroll || r.y > scroll + view_height - AudioRegionRowHeight(m)) return std::max(r.y, 0);
        return scroll;
    }
    return scroll;
}

// Turns a click dx pixels into a strip of span pixels into the frames from there to the region's
// end. With span 100, dx 25, start 1000 and length 5000, a pixel is 50 frames and playback begins
// at 2250. Unusable input gives an empty range at start.
FrameRange RegionStripPrelistenRange(int32_t span, int32_t dx, int64_t start, int64_t length,
                                     int64_t frames) {
    if (span < 1 || length <= 0 || start < 0) return {start, start};
    const int64_t per_pixel = length / span;
    const int64_t from = std::min(start + int64_t(std::max(dx, 0)) * per_pixel, start + length);
    // The end stops at the file's last frame but never falls before from, so the range can be
    // empty but not reversed.
    const int64_t to = std::max(std::min(start + length, frames), from);
    return {from, to};
}

// Cuts the name at its last dot and turns a channel letter in third place after it into a suffix:
// "Loop.aiL" becomes "Loop(L)". The letter must be read before the resize drops it.
std::string AudioFileDisplayName(const uint8_t* e, bool with_spaces) {
    std::string name = e ? AudioEntryName(e) : std::string();
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
        // Only characters inside the name are read.
        const char side = dot + 3 < name.size() ? name[dot + 3] : 0;
        name.resize(dot);
        if (side == 'L' || side == 'l') name += "(L)";
        if (side == 'R' || side == 'r') name += "(R)";
    }
    return with_spaces ? " " + name + " " : name;
}

// An offline or null entry gets 1, so callers can divide by the result.
int32_t StripSamplesPerPixel(int32_t list_width, const uint8_t* e) {
    if (!e || !e[afe::kOnline]) return 1;
    // The strip is never narrower than one pixel.
    const int64_t w = std::max(list_width - 16, 1);
    int64_t p = int64_t(le32(e + afe::kFrames)) / w;
    // Short files are not stretched below 256 frames a pixel unless the song byte allows it: 92000
    // frames over 920 pixels give 100, which is raised to 256 while that byte is 0.
    if (p < 256 && AudioWindowSongByte(awin::kFineStrip) == 0) p = 256;
    return int32_t(std::max<int64_t>(p, 1));
}

std::string FormatMemorySize(int64_t bytes, int32_t width) {
    std::string sign;
    if (bytes < 0) sign = "-", bytes = -bytes;
    std::string text;
    const int64_t m = bytes >> 20;
    if (m != 0) {
        // Multiplying the remainder by 5 and shifting by 19 is the same as times 10 over 2^20, so
        // one decimal comes out, cut rather than rounded: 1572864 bytes give "1,5 MB".
        text = std::to_string(m) + "," + std::to_string(((bytes - (m << 20)) * 5) >> 19) + " MB";
    } else {
        std::string k = std::to_string(bytes >> 10);
        // Below 1 MB the count is at most 1023, so a separator after the first digit is enough:
        // "1.023 K".
        if ((bytes >> 10) >= 1000) k.insert(1, ".");
        text = k + " K";
    }
    const int32_t length = int32_t(sign.size() + text.size());
    // Padding goes between sign and digits, leaving the minus at the left edge; the sign still
    // counts towards the width. -524288 at width 8 gives a minus, two spaces and "512 K".
    if (length < width) text.insert(0, size_t(width - length), ' ');
    return sign + text;
}

// Peels off hours, minutes and seconds in turn and cuts the rest to milliseconds. At 44100,
// 2712150 frames give "0:01:01:500". The sign is split off first so no field comes out negative. A
// rate of zero or less falls back to 44100, avoiding a division by zero.
std::string FormatHmsMs(int64_t frames, int32_t rate) {
    if (rate <= 0) rate = 44100;
    const bool negative = frames < 0;
    int64_t f = negative ? -frames : frames;
    const int64_t hours = f / (int64_t(rate) * 3600);
    f -= hours * rate * 3600;
    const int64_t minutes = f / (int64_t(rate) * 60);
    f -= minutes * rate * 60;
    const int64_t seconds = f / rate;
    f -= seconds * rate;
    const int64_t ms = f * 1000 / rate;
    char out[96];
    std::snprintf(out, sizeof out, "%s%lld:%02lld:%02lld:%03lld", negative ? "-" : "", (long long)hours,
                  (long long)minutes, (long long)seconds, (long long)ms);
    return out;
}

// Compares names without regard to ASCII case and returns -1, 0 or 1.
int AudioNameCompare(const std::string& a, const std::string& b) {
    for (size_t i = 0;; ++i) {
        const int ca = i < a.size() ? uint8_t(a[i]) : 0, cb = i < b.size() ? uint8_t(b[i]) : 0;
        // A zero byte or the end of the string ends the comparison, so a name sorts before its own
        // extensions: "Kick" comes before "kick2". This test also ends the loop, which has no
        // bound of its own.
        if (ca == 0 || cb == 0) return ca < cb ? -1 : ca > cb ? 1 : 0;
        // A fixed upper-case table of the 8-bit set: the ASCII letters only, then signed.
        const int ua = int8_t(ca >= 'a' && ca <= 'z' ? ca - 32 : ca);
        // Being signed, bytes from 0x80 up sort before the ASCII letters: 0xE4 becomes -28 and
        // lands ahead of 'A'.
        const int ub = int8_t(cb >= 'a' && cb <= 'z' ? cb - 32 : cb);
        if (ua != ub) return ua < ub ? -1 : 1;
    }
}

// Fits a region into a file of the given length and returns 1 if any of its three values changed.
int32_t AudioRegionClampToFile(uint8_t* r, int32_t frames) {
    int32_t start = i32(r + arg::kStart), length = i32(r + arg::kLength), anchor = i32(r + arg::kAnchor);
    const RegionSpan before{start, length, anchor};
    // The sum is taken in 64 bits, as two large 32-bit values could overflow. In a file of 1000
    // frames, start 900 with length 200 is cut to 100; start 1200 leaves nothing, so the region
    // becomes the whole file.
    if (int64_t(start) + length > frames) {
        length = frames - start;
        if (length < 1) start = 0, length = frames;
    }
    // Runs after the length is final, because the anchor is relative to start and may not pass the
    // new end.
    anchor = std::clamp(anchor, 0, std::max(length, 0));
    put_le32(r + arg::kStart, uint32_t(start));
    put_le32(r + arg::kLength, uint32_t(length));
    put_le32(r + arg::kAnchor, uint32_t(anchor));
    return RegionSpan{start, length, anchor} == before ? 0 : 1;
}

// --- Selection ---

int32_t AudioDeselectAll() {
    // Counts what visibly changes: regions in folded files are cleared too but not counted.
    // Negative states stay, so hidden regions are not brought back.
    int32_t changed = 0;
    for (int32_t id : visible_files()) {
        uint8_t* e = AudioFileById(id);
        if (int8_t(e[afe::kSelection]) >= 1) e[afe::kSelection] = 0, ++changed;
        const int32_t n = AudioEntryRegionCount(e);
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* r = RegionAt(e, i);
            if (int8_t(r[arg::kState]) >= 1) {
                r[arg::kState] = 0;
                if (e[afe::kFlags] & afe::kFlagUnfolded) ++changed;
            }
        }
    }
    return changed;
}

int32_t AudioShadingMenu(int32_t argument) {
    const uint8_t now = AudioWindowSongByte(awin::kShading);
    const int32_t shading = argument & 3;
    // Bit 0x200 makes the call a query that reports whether this choice is the current one,
    // without writing.
    if (argument & 0x200) return (now & 3) == shading ? 1 : 0;
    if ((now & 3) == shading) return 0;
    // The upper six bits of the byte are kept.
    AudioWindowSetSongByte(awin::kShading, uint8_t((now & ~3) | shading));
    return 1;
}

AudioBand AudioBand::Between(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return AudioBand{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
}

// Flips a row when it enters or leaves the band between two drag steps. Dragging over a row and
// back flips it twice, which restores its earlier state without storing it. For a row at y 20,
// growing y1 from 10 to 25 selects it and shrinking back deselects it.
int32_t AudioBandFlip(const std::vector<AudioWindowRow>& rows, int32_t left, int32_t right,
                      const AudioBand& before, const AudioBand& now) {
    auto meets = [&](const AudioBand& b, const AudioWindowRow& r) {
        return !b.Empty() && b.x0 < right && b.x1 >= left && b.y0 < r.y + r.height && b.y1 >= r.y;
    };
    int32_t flipped = 0;
    for (const AudioWindowRow& r : rows) {
        if (r.height <= 0 || meets(before, r) == meets(now, r)) continue;
        uint8_t* e = AudioFileById(r.id);
        if (!e) continue;
        uint8_t& state = r.region < 0 ? e[afe::kSelection] : RegionAt(e, r.region)[arg::kState];
        if (int8_t(state) < 0) continue;
        state = state ? 0 : 1;
        ++flipped;
    }
    return flipped;
}

// A region index out of range, such as -1, selects the file itself. The result adds the deselected
// items, so choosing an already selected file again still returns nonzero.
int32_t AudioRegionSelectAlone(uint8_t* e, int32_t region) {
    if (!e) return 0;
    int32_t changed = AudioDeselectAll();
    if (region >= 0 && region < AudioEntryRegionCount(e)) {
        uint8_t* r = RegionAt(e, region);
        if (int8_t(r[arg::kState]) == 0) r[arg::kState] = 1, ++changed;
    } else if (int8_t(e[afe::kSelection]) == 0) {
        e[afe::kSelection] = 1, ++changed;
    }
    return changed;
}

int32_t AudioFirstSelectedFile() {
    for (int32_t id : visible_files())
        if (int8_t(AudioFileById(id)[afe::kSelection]) >= 1) return id;
    return -1;
}

// Folded files are passed over even if a region in them is selected. id_out is left untouched when
// nothing is found.
int32_t AudioFirstSelectedRegion(int32_t* id_out) {
    for (int32_t id : visible_files()) {
        uint8_t* e = AudioFileById(id);
        if (!(e[afe::kFlags] & afe::kFlagUnfolded)) continue;
        const int32_t n = AudioEntryRegionCount(e);
        for (int32_t i = 0; i < n; ++i)
            if (int8_t(RegionAt(e, i)[arg::kState]) == 1) {
                if (id_out) *id_out = id;
                return i;
            }
    }
    return -1;
}

int32_t AudioRegionsShowAll(bool show) {
    int32_t changed = 0;
    for (int32_t id : visible_files()) {
        uint8_t* e = AudioFileById(id);
        const bool unfolded = e[afe::kFlags] & afe::kFlagUnfolded;
        if (unfolded == show) continue;
        e[afe::kFlags] = show ? uint8_t(e[afe::kFlags] | afe::kFlagUnfolded)
                              : uint8_t(e[afe::kFlags] & ~afe::kFlagUnfolded);
        ++changed;
    }
    return changed;
}

// Returns 1 when the key is one it handles, even if no file matches, and 0 for keys left to the
// caller.
int32_t AudioTypeAhead(int key, int modifiers) {
    if (modifiers != 0) return 0;
    const int k = std::toupper(key);
    if (k != 9 && (k < 'A' || k > 'Z')) return 0;
    const std::vector<int32_t> files = visible_files();
    int32_t found = -1;
    auto first_with = [&](char c, size_t from) {
        for (size_t i = from; i < files.size(); ++i)
            if (initial_of(AudioFileById(files[i])) == c) return int32_t(i);
        return -1;
    };
    if (k == 9) {
        const int32_t selected = AudioFirstSelectedFile();
        if (selected >= 0) {
            const size_t at = size_t(std::find(files.begin(), files.end(), selected) - files.begin());
            const char wanted = initial_of(AudioFileById(selected));
            // Tab first looks past the selected file for the same initial, then takes later
            // letters from the top. With Bass, Beat and Kick, Tab on Beat goes to Kick.
            int32_t i = first_with(wanted, at + 1);
            for (char c = char(wanted + 1); i < 0 && c <= 'Z'; ++c)
                i = first_with(c, 0);
            if (i >= 0) found = files[size_t(i)];
        }
        // Reached without a selection or when no later file matched, so the search begins again:
        // from Kick, Tab returns to Bass.
        for (char c = ' '; found < 0 && c <= 'Z'; ++c)
            if (int32_t i = first_with(c, 0); i >= 0) found = files[size_t(i)];
    } else {
        for (char c = char(k); found < 0 && c <= 'Z'; ++c)
            if (int32_t i = first_with(c, 0); i >= 0) found = files[size_t(i)];
        // No file at or after the typed letter, so the nearest earlier letter is taken and its
        // last file chosen: with just Bass and Beat, typing C selects Beat.
        for (char c = char(k - 1); found < 0 && c >= 'A'; --c)
            for (size_t i = files.size(); i-- > 0;)
                if (initial_of(AudioFileById(files[i])) == c) {
                    found = files[i];
                    break;
                }
    }
    if (found >= 0) AudioRegionSelectAlone(AudioFileById(found), -1);
    return 1;
}

// Nonzero direction moves down, zero moves up, stopping at both ends. The result is an index into
// the rows, not a file id.
int32_t AudioSelectAdjacentRow(int direction, const AudioLayoutMetrics& m) {
    const std::vector<AudioWindowRow> rows = AudioWindowRows(m);
    if (rows.empty()) return -1;
    int32_t selected = -1;
    for (size_t i = 0; i < rows.size() && selected < 0; ++i) {
        uint8_t* e = AudioFileById(rows[i].id);
        const bool on = rows[i].region < 0 ? int8_t(e[afe::kSelection]) >= 1
                                           : int8_t(RegionAt(e, rows[i].region)[arg::kState]) == 1;
        if (on) selected = int32_t(i);
    }
    // Has to follow the search above, since it erases the state being looked for. The rows remain
    // valid because neither hiding nor folding changes here.
    AudioDeselectAll();
    int32_t target;
    // Without a selection, moving down lands on the last row and moving up on the first.
    if (selected < 0)
        target = direction ? int32_t(rows.size()) - 1 : 0;
    else
        target = std::clamp(selected + (direction ? 1 : -1), 0, int32_t(rows.size()) - 1);
    const AudioWindowRow& t = rows[size_t(target)];
    uint8_t* e = AudioFileById(t.id);
    if (t.region < 0)
        e[afe::kSelection] = 1;
    else
        RegionAt(e, t.region)[arg::kState] = 1;
    return target;
}

void AudioRegionToggleLock(int32_t id, int32_t region) {
    uint8_t* e = AudioFileById(id);
    if (!e || region < 0 || region >= AudioEntryRegionCount(e)) return;
    uint8_t* r = RegionAt(e, region);
    // Files of this type can be locked here but not unlocked; for others the lock flips.
    const uint8_t lock = le32(e + afe::kType) == kTypeDrfi ? 1 : uint8_t(r[arg::kLock] ? 0 : 1);
    r[arg::kLock] = lock;
    // The partner takes this region's new lock value instead of flipping its own, so the two agree
    // even if they differed before.
    if (uint8_t* p = partner_of(e); p && region < AudioEntryRegionCount(p)) {
        RegionAt(p, region)[arg::kLock] = lock;
        RegionAt(p, region)[arg::kState] = 1;
    }
}

int32_t AudioRegionRename(int32_t id, int32_t region, const std::string& name) {
    uint8_t* e = AudioFileById(id);
    if (!e || region < 0 || region >= AudioEntryRegionCount(e)) return 0;
    // Cut before comparing, so entering a long name again that is already stored in its cut form
    // reports no change.
    const std::string cut = name.substr(0, arg::kNameFieldSize - 2);
    uint8_t* r = RegionAt(e, region);
    int32_t changed = AudioRegionName(r) != cut;
    AudioRegionSetName(r, cut);
    if (uint8_t* p = partner_of(e); p && region < AudioEntryRegionCount(p)) {
        uint8_t* q = RegionAt(p, region);
        changed |= AudioRegionName(q) != cut;
        AudioRegionSetName(q, cut);
        q[arg::kState] = 1;
    }
    return changed;
}

size_t AudioFileRenameLimit(const uint8_t* e) {
    if (!e) return 0;
    if (le32(e + afe::kType) == kTypeDrfi) return 12;
    return le32(e + afe::kPartner) >= 4 ? 25 : 27;
}

// --- Region commands ---

int32_t AudioAddRegionCommand() {
    // Copies the first selected region, or region 0 of the first selected file when no region in
    // an unfolded file is selected.
    int32_t id = -1;
    int32_t region = AudioFirstSelectedRegion(&id);
    if (region < 0) {
        id = AudioFirstSelectedFile();
        if (id < 0) return -1;
        region = 0;
    }
    const int32_t index = AudioRegionDuplicate(id, region, true);
    if (index < 0) return -1;
    // Deselecting waits for the duplicate to succeed, so a failure leaves the selection alone.
    AudioDeselectAll();
    // The entry is looked up after the duplication, so no older pointer into it is used.
    uint8_t* e = AudioFileById(id);
    if (!e || index >= AudioEntryRegionCount(e)) return -1;
    RegionAt(e, index)[arg::kState] = 1;
    // Without unfolding, the new region would be selected but have no row.
    e[afe::kFlags] |= afe::kFlagUnfolded;
    if (uint8_t* p = partner_of(e); p && index < AudioEntryRegionCount(p))
        RegionAt(p, index)[arg::kState] = 1;
    return index;
}

void AudioRegionsSort(uint8_t* e, int mode) {
    if (!e) return;
    const int32_t n = AudioEntryRegionCount(e);
    // Each sort other than mode 5 first stores the present order in the regions, and mode 5 sorts
    // by those numbers. It therefore goes back one sort: after sorting by name and then by length,
    // it restores the name order.
    if (mode != 5)
        for (int32_t i = 0; i < n; ++i)
            platform::put_le16(RegionAt(e, i) + arg::kSavedNumber, uint16_t(i));
    auto better = [&](const uint8_t* a, const uint8_t* b) {
        switch (mode) {
        case 1:
            return i32(a + arg::kLength) > i32(b + arg::kLength);
        case 2: {
            const char* na = reinterpret_cast<const char*>(a + arg::kNameField);
            const char* nb = reinterpret_cast<const char*>(b + arg::kNameField);
            return AudioNameCompare(std::string(na, strnlen(na, arg::kNameFieldSize)),
                                    std::string(nb, strnlen(nb, arg::kNameFieldSize))) < 0;
        }
        case 5:
            return le16(a + arg::kSavedNumber) < le16(b + arg::kSavedNumber);
        default:
            return i32(a + arg::kStart) < i32(b + arg::kStart);
        }
    };
    uint8_t tmp[arg::kSize];
    for (int32_t i = 0; i < n; ++i) {
        int32_t best = i;
        // The strict comparison keeps the earlier of two equals as best, yet the swap can still
        // move equal regions past each other. Whole records are exchanged, so name, state and
        // saved number travel with the region.
        for (int32_t j = i + 1; j < n; ++j)
            if (better(RegionAt(e, j), RegionAt(e, best))) best = j;
        if (best == i) continue;
        std::memcpy(tmp, RegionAt(e, i), arg::kSize);
        std::memcpy(RegionAt(e, i), RegionAt(e, best), arg::kSize);
        std::memcpy(RegionAt(e, best), tmp, arg::kSize);
    }
}

// Computes one drag step of d pixels at p frames each. origin is the span when the drag began, cur
// the span now; origin lets an anchor pushed aside earlier return to its place.
RegionSpan RegionDragStep(StripDrag kind, const RegionSpan& origin, const RegionSpan& cur, int64_t d,
                          int64_t p, bool ctrl, int64_t frames) {
    RegionSpan out = cur;
    const int64_t absolute_anchor = origin.start + origin.anchor;
    switch (kind) {
    case StripDrag::kLeft: {
        const int64_t end = cur.start + cur.length;
        int64_t s = cur.start + d * p;
        if (ctrl) s = std::min(s, absolute_anchor);
        // The end stays fixed and at least p frames remain, unless that would put start below 0.
        s = std::max<int64_t>(std::min(s, end - p), 0);
        out.start = s;
        out.length = end - s;
        // From start 1000, length 4000, anchor 500, a step of 3 at 256 moves start to 1768, past
        // the absolute anchor 1500, and the anchor clamps to 0. Dragging back to 1000 finds 1500
        // inside again and restores 500. With ctrl, start stops at 1500.
        if (ctrl || (origin.anchor > 0 && absolute_anchor >= s && absolute_anchor < end))
            out.anchor = absolute_anchor - s;
        else
            out.anchor = cur.anchor - (s - cur.start);
        out.anchor = std::clamp<int64_t>(out.anchor, 0, out.length);
        break;
    }
    case StripDrag::kRight: {
        int64_t l = cur.length + d * p;
        if (ctrl) l = std::max(l, cur.anchor);
        l = std::max(l, p);
        // The file end overrides the minimum of p: at start 900 in 1000 frames the length is at
        // most 100, even with p = 256.
        l = std::min(l, frames - cur.start);
        out.length = std::max<int64_t>(l, 0);
        // An anchor cut off by the new end goes to 0, and the original one comes back once the
        // length covers it.
        if (out.anchor > out.length) out.anchor = 0;
        if (origin.anchor > 0 && origin.anchor <= out.length) out.anchor = origin.anchor;
        break;
    }
    case StripDrag::kMove: {
        int64_t s = cur.start + d * p;
        if (ctrl) {
            // With ctrl the region slides around a fixed anchor: for anchor 1100 and length 400,
            // start stays between 700 and 1100. Without ctrl the anchor moves along with the
            // region.
            if (s + cur.length < absolute_anchor) s = absolute_anchor - cur.length;
            if (s > absolute_anchor) s = absolute_anchor;
        }
        s = std::max<int64_t>(std::min(s, frames - cur.length), 0);
        out.start = s;
        if (ctrl) out.anchor = std::clamp<int64_t>(absolute_anchor - s, 0, cur.length);
        break;
    }
    case StripDrag::kAnchor:
        out.anchor = std::clamp<int64_t>(cur.anchor + d * p, 0, cur.length);
        break;
    }
    return out;
}

// A missing file or region gives a default span instead of an error.
RegionSpan AudioRegionSpan(int32_t id, int32_t region) {
    uint8_t* e = AudioFileById(id);
    if (!e || region < 0 || region >= AudioEntryRegionCount(e)) return {};
    const uint8_t* r = RegionAt(e, region);
    return {i32(r + arg::kStart), i32(r + arg::kLength), i32(r + arg::kAnchor)};
}

void AudioRegionSetSpan(int32_t id, int32_t region, const RegionSpan& span) {
    uint8_t* e = AudioFileById(id);
    if (!e || region < 0 || region >= AudioEntryRegionCount(e)) return;
    // Each entry is checked for itself, as the partner may have fewer regions. The callback below
    // runs once, with the id passed in, not again for the partner.
    for (uint8_t* x : {e, partner_of(e)}) {
        if (!x || region >= AudioEntryRegionCount(x)) continue;
        uint8_t* r = RegionAt(x, region);
        put_le32(r + arg::kStart, uint32_t(span.start));
        put_le32(r + arg::kLength, uint32_t(span.length));
        put_le32(r + arg::kAnchor, uint32_t(span.anchor));
    }
    if (AudioPool().region_changed) AudioPool().region_changed(id, region);
}

// One record for the whole program, so there is a single undo step.
AudioWindowUndoRecord& AudioWindowUndoState() {
    static AudioWindowUndoRecord record;
    return record;
}

int32_t AudioWindowUndo() {
    AudioWindowUndoRecord& u = AudioWindowUndoState();
    if (u.kind != 1) return 0;
    uint8_t* e = AudioFileById(u.id);
    if (!e || u.region < 0 || u.region >= AudioEntryRegionCount(e)) {
        // The region is gone, so the record is cleared and later calls stop at the kind test.
        u = AudioWindowUndoRecord{};
        return 0;
    }
    const RegionSpan now = AudioRegionSpan(u.id, u.region);
    AudioRegionSetSpan(u.id, u.region, u.old);
    // Old and present spans trade places, so calling this again redoes the change. The present
    // span must be read before it is overwritten.
    u.old = now;
    AudioRegionSelectAlone(e, u.region);
    return 1;
}

} // namespace mizar::audio::files
