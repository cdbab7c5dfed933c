// Writes the seven built-in score font blocks as C++ arrays: music glyphs rasterised from an
// OpenType music font (CFF outlines, glyphs found by their names) into the blocks' stored format.
// Each block has its fixed size number, group capacity, group count, record count, repeat count,
// tallest glyph and stored size; the zero reservation in front of the glyph stream takes the slack.
//   make_score_fonts <out.inc> <small.otf> <large.otf>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- Glyph names of a CFF font ---------------------------------------------------------------

struct Reader {
    const uint8_t* p;
    size_t n;
    uint32_t u(size_t at, int bytes) const {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k)
            v = v << 8 | (at + size_t(k) < n ? p[at + size_t(k)] : 0);
        return v;
    }
};

// A CFF INDEX at `at`: its items as (offset, length); `end` receives the offset behind it.
std::vector<std::pair<size_t, size_t>> cff_index(const Reader& r, size_t at, size_t* end) {
    std::vector<std::pair<size_t, size_t>> items;
    const uint32_t count = r.u(at, 2);
    if (count == 0) {
        *end = at + 2;
        return items;
    }
    const int size = int(r.u(at + 2, 1));
    const size_t base = at + 3 + size_t(count + 1) * size_t(size) - 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t a = r.u(at + 3 + size_t(i) * size_t(size), size);
        const uint32_t b = r.u(at + 3 + size_t(i + 1) * size_t(size), size);
        items.push_back({base + a, b - a});
    }
    *end = base + r.u(at + 3 + size_t(count) * size_t(size), size);
    return items;
}

// The integer operands of the Top DICT operators 15 (charset) and 17 (CharStrings).
std::map<int, int> top_dict(const Reader& r, size_t at, size_t len) {
    std::map<int, int> ops;
    std::vector<int> stack;
    for (size_t i = at; i < at + len;) {
        const int b = int(r.u(i, 1));
        if (b <= 21) {
            int key = b;
            if (b == 12) key = 1200 + int(r.u(i + 1, 1)), ++i;
            ++i;
            if (!stack.empty()) ops[key] = stack.back();
            stack.clear();
        } else if (b == 28) {
            stack.push_back(int16_t(r.u(i + 1, 2)));
            i += 3;
        } else if (b == 29) {
            stack.push_back(int32_t(r.u(i + 1, 4)));
            i += 5;
        } else if (b == 30) {
            ++i;
            while (i < at + len) {
                const uint32_t x = r.u(i++, 1);
                if ((x & 0xF) == 0xF || (x >> 4) == 0xF) break;
            }
            stack.push_back(0);
        } else if (b >= 32 && b <= 246) {
            stack.push_back(b - 139);
            ++i;
        } else if (b >= 247 && b <= 250) {
            stack.push_back((b - 247) * 256 + int(r.u(i + 1, 1)) + 108);
            i += 2;
        } else if (b >= 251 && b <= 254) {
            stack.push_back(-(b - 251) * 256 - int(r.u(i + 1, 1)) - 108);
            i += 2;
        } else {
            ++i;
        }
    }
    return ops;
}

// The standard strings the music fonts use: digits, plus and the dynamic letters.
std::string standard_string(uint32_t sid) {
    if (sid == 12) return "plus";
    static const char* kDigits[10] = {"zero", "one", "two",   "three", "four",
                                      "five", "six", "seven", "eight", "nine"};
    if (sid >= 17 && sid <= 26) return kDigits[sid - 17];
    if (sid >= 66 && sid <= 91) return std::string(1, char('a' + int(sid - 66)));
    return "sid" + std::to_string(sid);
}

std::map<std::string, quint32> glyph_names(const QByteArray& file) {
    std::map<std::string, quint32> names;
    Reader f{reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size())};
    const uint32_t tables = f.u(4, 2);
    size_t cff = 0, cff_len = 0;
    for (uint32_t t = 0; t < tables; ++t) {
        const size_t rec = 12 + 16 * size_t(t);
        if (f.u(rec, 4) == 0x43464620u) cff = f.u(rec + 8, 4), cff_len = f.u(rec + 12, 4);
    }
    if (!cff || cff + cff_len > f.n) return names;
    Reader r{f.p + cff, cff_len};
    size_t at = r.u(2, 1), end = 0;
    cff_index(r, at, &end); // names
    auto top = cff_index(r, end, &end);
    auto strings = cff_index(r, end, &end);
    if (top.empty()) return names;
    const auto ops = top_dict(r, top[0].first, top[0].second);
    if (!ops.count(15) || !ops.count(17)) return names;
    size_t e2 = 0;
    const size_t glyphs = cff_index(r, size_t(ops.at(17)), &e2).size();
    std::vector<uint32_t> sids = {0};
    size_t q = size_t(ops.at(15));
    const uint32_t format = r.u(q++, 1);
    while (sids.size() < glyphs && q < r.n) {
        if (format == 0) {
            sids.push_back(r.u(q, 2));
            q += 2;
            continue;
        }
        const uint32_t first = r.u(q, 2);
        const uint32_t left = format == 1 ? r.u(q + 2, 1) : r.u(q + 2, 2);
        q += format == 1 ? 3 : 4;
        for (uint32_t k = 0; k <= left && sids.size() < glyphs; ++k)
            sids.push_back(first + k);
    }
    for (size_t g = 0; g < sids.size(); ++g) {
        const uint32_t sid = sids[g];
        std::string name;
        if (sid >= 391 && sid - 391 < strings.size()) {
            const auto& s = strings[sid - 391];
            name.assign(reinterpret_cast<const char*>(r.p + s.first), s.second);
        } else {
            name = standard_string(sid);
        }
        names.emplace(name, quint32(g));
    }
    return names;
}

// ---- The glyph inventory ---------------------------------------------------------------------

// A glyph of a group: the font glyph it is drawn from (several names joined by '|' are set side
// by side, "@multirest" is drawn here) and how large it is drawn (staff spaces times `scale`).
// A slot without a name repeats the glyph in front of it.
struct Item {
    const char* name = nullptr;
    double scale = 1.0;
    double narrow = 1.0; // the width's own factor on top of the scale
};

struct Group {
    std::vector<Item> cells;  // slot k is glyph code (group << 8) + k
    std::vector<Item> extras; // added in order while a block needs more records
};

constexpr Item kRepeat{};

// The groups the drawing code names, slot for slot: 0 flags, dot, small clefs and tuplet digits;
// 1 clefs; 2 note heads; 3 rests (770 the quarter, 779 the multiple rest, 780 the old rest
// symbols); 4 accidentals; 5 time signature digits; 6 free symbols (dynamics); 7 pedal marks;
// 8 fermatas; 9 staccato, staccatissimo, down-bow; 10 accents, flageolet, tenuto, pizzicato,
// the hands, up-bow; 11 soft and heavy; 12 breath marks and caesuras; 13 further symbols
// (ornaments, segno 3342, coda 3343), the trill line element (3350) and the arpeggio element
// with its arrows (3352). Groups behind these take further symbols.
std::vector<Group> base_groups() {
    std::vector<Group> g(14);
    static const char* kDigits[10] = {"zero", "one", "two",   "three", "four",
                                      "five", "six", "seven", "eight", "nine"};
    // The eighth flag fills slots 0 to 2 so that 2 is the eighth flag, 3 the further flag, 4 the dot.
    // A further flag is one flag (the drawing stacks one per value level): the eighth's, narrower.
    g[0].cells = {{"flags.u3"},           kRepeat,      kRepeat,
                  {"flags.u3", 1.0, 0.8}, {"dots.dot"}, {"flags.d3"},
                  {"flags.d3", 1.0, 0.8}, {"clefs.F"},  {"clefs.G_change"}};
    for (const char* d : kDigits)
        g[0].cells.push_back({d, 0.6}); // tuplet numbers
    g[0].extras = {{"flags.u5"},     {"flags.d5"},     {"flags.u6"}, {"flags.d6"},
                   {"flags.ugrace"}, {"flags.dgrace"}, {"flags.u7"}, {"flags.d7"}};
    // F, G and C clefs, the drum clef, the small 8 of octave clefs (in two slots), tablature.
    g[1].cells = {{"clefs.F"},    {"clefs.G"}, {"clefs.C"},  {"clefs.percussion"},
                  {"eight", 0.6}, kRepeat,     {"clefs.tab"}};
    g[1].extras = {{"clefs.G_change"}, {"clefs.F_change"}, {"clefs.C_change"}, {"clefs.tenorG"}};
    // The head shapes 512 + shape: whole, half, black, then the other shapes notes may take.
    g[2].cells = {
        {"noteheads.s0"},        {"noteheads.s1"},        {"noteheads.s2"},      {"noteheads.s2cross"},
        {"noteheads.s2diamond"}, {"noteheads.s2xcircle"}, {"noteheads.s2slash"}, {"noteheads.s2triangle"},
        {"noteheads.s1diamond"}, {"noteheads.s1cross"},   {"noteheads.s1slash"}, {"noteheads.s1triangle"},
        {"noteheads.s0diamond"}, {"noteheads.s0cross"},   {"noteheads.s0slash"}, {"noteheads.sM1"}};
    g[2].extras = {{"noteheads.s0triangle"}, {"noteheads.s2do"}, {"noteheads.s2re"}, {"noteheads.s2mi"},
                   {"noteheads.s2sol"},      {"noteheads.s2la"}, {"noteheads.s2ti"}};
    g[3].cells = {{"rests.0"},  {"rests.1"},    {"rests.2"},          {"rests.3"},  {"rests.4"},
                  {"rests.5"},  {"rests.6"},    {"rests.7"},          {"rests.M1"}, {"rests.M2"},
                  {"rests.M3"}, {"@multirest"}, {"rests.M2|rests.M1"}};
    g[3].extras = {{"rests.0o"}, {"rests.1o"}, {"rests.2classical"}};
    g[4].cells = {{"accidentals.flatflat"},
                  {"accidentals.flat"},
                  {"accidentals.natural"},
                  {"accidentals.sharp"},
                  {"accidentals.doublesharp"}};
    g[4].extras = {{"accidentals.leftparen"}, {"accidentals.rightparen"}};
    for (const char* d : kDigits)
        g[5].cells.push_back({d});
    g[5].cells.push_back({"timesig.C44"});
    g[5].cells.push_back({"timesig.C22"});
    g[5].cells.push_back({"plus"});
    g[6].cells = {{"p|p|p"}, {"p|p"},     {"p"},       {"m|p"},     {"m|f"},     {"f"},     {"f|f"},
                  {"f|f|f"}, {"s|f|z"},   {"s|f"},     {"f|z"},     {"f|p"},     {"s|f|p"}, {"r|f|z"},
                  {"r|f"},   {"s|f|f|z"}, {"p|p|p|p"}, {"f|f|f|f"}, {"s|f|p|p"}, {"n"}};
    g[7].cells = {{"pedal.Ped"}, {"pedal.*"}};
    g[7].extras = {{"pedal.M"}, {"scripts.upedalheel"}, {"scripts.upedaltoe"}, {"pedal.P"}};
    g[8].cells = {{"scripts.ufermata"},         {"scripts.dfermata"},        {"scripts.ushortfermata"},
                  {"scripts.dshortfermata"},    {"scripts.ulongfermata"},    {"scripts.dlongfermata"},
                  {"scripts.uverylongfermata"}, {"scripts.dverylongfermata"}};
    g[8].extras = {{"scripts.uveryshortfermata"}, {"scripts.dveryshortfermata"}};
    // Staccato, staccatissimo above and below, down-bow.
    g[9].cells = {
        {"scripts.staccato"}, {"scripts.ustaccatissimo"}, {"scripts.dstaccatissimo"}, {"scripts.downbow"}};
    // Accent, flageolet, tenuto, ..., pizzicato, the hands, strong and long accents, up-bow.
    g[10].cells = {
        {"scripts.sforzato"}, {"scripts.flageolet"}, {"scripts.tenuto"},        {"scripts.prall"},
        {"scripts.stopped"},  {"scripts.trill"},     {"scripts.snappizzicato"}, {"scripts.thumb"},
        {"scripts.open"},     {"scripts.umarcato"},  {"scripts.dmarcato"},      {"scripts.uportato"},
        {"scripts.dportato"}, {"scripts.espr"},      {"scripts.upbow"},         kRepeat,
        {"scripts.rcomma"},   {"scripts.mordent"}};
    // Soft and heavy.
    g[11].cells = {{"scripts.halfopenvertical"}, {"scripts.upedaltoe"}};
    g[12].cells = {{"scripts.rcomma"},
                   {"scripts.rvarcomma"},
                   {"scripts.caesura.curved"},
                   {"scripts.caesura.straight"},
                   {"scripts.tickmark"}};
    g[13].cells = {{"scripts.reverseturn"},
                   {"scripts.prallprall"},
                   {"scripts.prallmordent"},
                   {"scripts.upprall"},
                   {"scripts.upmordent"},
                   {"scripts.pralldown"},
                   {"scripts.downprall"},
                   {"scripts.downmordent"},
                   {"scripts.prallup"},
                   {"scripts.lineprall"},
                   {"scripts.haydnturn"},
                   {"scripts.slashturn"},
                   {"scripts.halfopen"},
                   {"scripts.turn"},
                   {"scripts.segno"},
                   {"scripts.coda"},
                   {"scripts.lvarcomma"},
                   {"scripts.laltcomma"},
                   {"scripts.dpedalheel"},
                   {"scripts.dpedaltoe"},
                   {"scripts.lcomma"},
                   {"scripts.raltcomma"},
                   {"scripts.trill_element"},
                   {"scripts.trill"},
                   {"scripts.arpeggio"},
                   {"scripts.arpeggio.arrow.1"},
                   {"scripts.arpeggio.arrow.M1"}};
    return g;
}

// Where a small block has fewer records than the groups have slots, these slots repeat the glyph
// in front of them instead, in this order: the rarer further symbols, dynamics and ornaments.
std::vector<std::pair<int, int>> merge_order() {
    std::vector<std::pair<int, int>> order;
    for (int s = 21; s >= 1; --s)
        order.push_back({13, s});
    for (int s = 19; s >= 8; --s)
        order.push_back({6, s});
    for (int s = 17; s >= 9; --s)
        order.push_back({10, s});
    for (int s = 7; s >= 3; --s)
        order.push_back({8, s});
    for (int s = 15; s >= 4; --s)
        order.push_back({2, s});
    return order;
}

// Further symbols for the groups behind the fixed ones, taken in this order.
std::vector<Item> filler_pool(const std::map<std::string, quint32>& names) {
    std::vector<Item> pool;
    static const char* kPrefixes[] = {"noteheads.s",    "scripts.",       "arrowheads.",   "brackettips.",
                                      "accordion.",     "figbass.",       "fattened.",     "rests.",
                                      "accidentals.",   "ties.",          "noteheads.u",   "noteheads.d",
                                      "clefs.petrucci", "clefs.mensural", "clefs.vaticana"};
    for (const char* prefix : kPrefixes)
        for (const auto& [name, index] : names)
            if (name.rfind(prefix, 0) == 0) pool.push_back({strdup(name.c_str())});
    return pool;
}

struct BlockSpec {
    int size, capacity, groups, records, repeats, tallest, stored;
};
constexpr BlockSpec kBlocks[7] = {
    {2, 18, 15, 103, 47, 14, 2984},   {3, 18, 15, 151, 8, 21, 4488},  {4, 18, 15, 153, 6, 29, 4920},
    {5, 22, 19, 155, 6, 35, 6408},    {6, 22, 19, 292, 6, 43, 15632}, {12, 18, 15, 153, 8, 85, 16744},
    {20, 18, 15, 151, 8, 136, 34472},
};

// Boxes the size-12 block fixes (record number from 0: rows, width).
struct FixedBox {
    int size, record, rows, width;
};
constexpr FixedBox kFixed[] = {{12, 0, 31, 13}, {12, 2, 5, 5}, {12, 5, 41, 43}};

// ---- Rasterising -----------------------------------------------------------------------------

struct Glyph {
    int rows = 0, width = 0, x_offset = 0, y_offset = 0;
    std::vector<uint16_t> words; // rows x words per row, 0 bit ink
    int words_per_row() const { return (width + 15) / 16; }
};

Glyph rasterise(const QPainterPath& source, double scale, int fixed_rows, int fixed_width, int max_rows,
                double narrow = 1.0) {
    QPainterPath path = source;
    QRectF box = path.boundingRect();
    Glyph g;
    if (box.isEmpty()) {
        g.rows = 1;
        g.width = 1;
        g.words = {0xFFFF};
        return g;
    }
    double sx = scale, sy = scale;
    if (fixed_rows > 0) sy = fixed_rows / box.height(), sx = fixed_width / box.width();
    double rows_wanted = box.height() * sy;
    if (rows_wanted > max_rows) sy = sx = sy * max_rows / rows_wanted; // never above the tallest
    sx *= narrow;
    QTransform t;
    t.scale(sx, sy);
    path = t.map(path);
    box = path.boundingRect();
    g.x_offset = int(std::floor(box.left()));
    g.y_offset = int(std::floor(box.top()));
    g.width = std::max(1, fixed_width > 0 ? fixed_width : int(std::ceil(box.right())) - g.x_offset);
    g.rows = std::max(1, fixed_rows > 0 ? fixed_rows : int(std::ceil(box.bottom())) - g.y_offset);
    g.rows = std::min(g.rows, max_rows);
    if (fixed_rows > 0) {
        // The box is exact: the outline fills it from its top left.
        QTransform s;
        s.translate(-box.left() + g.x_offset, -box.top() + g.y_offset);
        path = s.map(path);
    }
    QImage img(g.width, g.rows, QImage::Format_Grayscale8);
    img.fill(255);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.translate(-g.x_offset, -g.y_offset);
        p.fillPath(path, Qt::black);
    }
    const int wpr = g.words_per_row();
    g.words.assign(size_t(g.rows * wpr), 0xFFFF);
    for (int y = 0; y < g.rows; ++y)
        for (int x = 0; x < g.width; ++x)
            if (img.pixelColor(x, y).value() < 128)
                g.words[size_t(y * wpr + x / 16)] &= uint16_t(~(0x8000u >> (x % 16)));
    return g;
}

void put16(std::vector<uint8_t>& b, int v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t((v >> 8) & 0xFF));
}

// The outline of one item in font units: a glyph, glyphs set side by side, or a drawn symbol.
bool item_path(const Item& it, const QRawFont& font, const std::map<std::string, quint32>& names,
               QPainterPath* out) {
    const std::string name = it.name;
    const double space = font.pixelSize() / 4.0;
    if (name == "@multirest") {
        // The multiple rest: a thick bar four spaces long on the middle line between two strokes.
        QPainterPath p;
        p.addRect(QRectF(0, -0.4 * space, 4 * space, 0.8 * space));
        p.addRect(QRectF(0, -space, 0.16 * space, 2 * space));
        p.addRect(QRectF(3.84 * space, -space, 0.16 * space, 2 * space));
        *out = p.simplified();
        return true;
    }
    QPainterPath joined;
    double x = 0;
    size_t from = 0;
    while (from <= name.size()) {
        const size_t bar = std::min(name.find('|', from), name.size());
        const std::string part = name.substr(from, bar - from);
        auto found = names.find(part);
        if (found == names.end()) {
            std::fprintf(stderr, "no glyph %s\n", part.c_str());
            return false;
        }
        QPainterPath p = font.pathForGlyph(found->second);
        const QList<QPointF> adv = font.advancesForGlyphIndexes(QList<quint32>{found->second});
        joined.addPath(p.translated(x, 0));
        x += adv.isEmpty() ? p.boundingRect().right() : adv[0].x();
        from = bar + 1;
    }
    *out = joined;
    return true;
}

// One block in the stored format, or an empty vector with a message when it cannot be met.
std::vector<uint8_t> make_block(const BlockSpec& spec, const QRawFont& font,
                                const std::map<std::string, quint32>& names, const std::vector<Item>& pool,
                                int other_cap, bool last_try) {
    std::vector<Group> groups = base_groups();
    const size_t fixed_groups = groups.size();
    size_t next_filler = 0;
    while (int(groups.size()) < spec.groups) {
        Group f;
        f.cells = {pool[next_filler++ % pool.size()]};
        groups.push_back(f);
    }
    auto records = [&] {
        int n = 0;
        for (const Group& g : groups)
            for (const Item& it : g.cells)
                n += it.name != nullptr;
        return n;
    };
    // Extras in order, then further symbols in the filler groups, until the record count is met;
    // a block with fewer records repeats the rarer symbols' neighbours in their slots instead.
    for (Group& g : groups)
        for (const Item& it : g.extras)
            if (records() < spec.records) g.cells.push_back(it);
    for (size_t k = fixed_groups; records() < spec.records; k = k + 1 < groups.size() ? k + 1 : fixed_groups)
        groups[k].cells.push_back(pool[next_filler++ % pool.size()]);
    // A block with fewer slots than the groups name keeps the first head shapes only.
    auto slot_total = [&] {
        int n = 0;
        for (const Group& g : groups)
            n += int(g.cells.size());
        return n;
    };
    while (slot_total() > spec.records + spec.repeats && groups[2].cells.size() > 3)
        groups[2].cells.pop_back();
    for (auto [group, slot] : merge_order())
        if (records() > spec.records && size_t(slot) < groups[size_t(group)].cells.size())
            groups[size_t(group)].cells[size_t(slot)] = kRepeat;
    if (records() != spec.records) {
        std::fprintf(stderr, "size %d: %d records for %d\n", spec.size, records(), spec.records);
        return {};
    }
    // The repeats still wanted go to the filler groups' symbols in turn.
    int left = spec.repeats;
    for (const Group& g : groups)
        for (const Item& it : g.cells)
            left -= it.name == nullptr;
    if (left < 0) {
        std::fprintf(stderr, "size %d: %d repeats too many\n", spec.size, -left);
        return {};
    }
    for (size_t k = fixed_groups; left > 0; k = k + 1 < groups.size() ? k + 1 : fixed_groups)
        groups[k].cells.push_back(kRepeat), --left;
    // Per group: its records, each with the number of further slots it fills.
    std::vector<std::vector<std::pair<Item, int>>> recs(groups.size());
    for (size_t k = 0; k < groups.size(); ++k)
        for (const Item& it : groups[k].cells) {
            if (it.name)
                recs[k].push_back({it, 0});
            else if (!recs[k].empty())
                ++recs[k].back().second;
            else {
                std::fprintf(stderr, "size %d: group %zu starts with a repeat\n", spec.size, k);
                return {};
            }
        }

    const double staff_space = spec.size;
    const double units_per_space = font.pixelSize() / 4.0; // the music font's staff is its em
    std::vector<uint8_t> stream;
    int record = 0, slot_count = 0;
    int tallest_index = -1;
    for (size_t k = 0; k < groups.size(); ++k) {
        put16(stream, -2);
        for (size_t i = 0; i < recs[k].size(); ++i, ++record) {
            const Item& it = recs[k][i].first;
            QPainterPath path;
            if (!item_path(it, font, names, &path)) return {};
            for (int r = 0; r < recs[k][i].second; ++r)
                put16(stream, -3);
            slot_count += 1 + recs[k][i].second;
            int fixed_rows = 0, fixed_width = 0;
            for (const FixedBox& b : kFixed)
                if (b.size == spec.size && b.record == record) fixed_rows = b.rows, fixed_width = b.width;
            const bool tallest = k == 1 && i == 1; // the treble clef is drawn exactly as tall as allowed
            double scale = staff_space / units_per_space * it.scale;
            if (tallest) {
                const double h = path.boundingRect().height();
                fixed_rows = spec.tallest;
                fixed_width = std::max(1, int(std::lround(path.boundingRect().width() * spec.tallest / h)));
                tallest_index = record;
            }
            // Only clefs always reach the tallest rows; where the block would outgrow its size the
            // other symbols are held to fewer rows.
            const bool clef = std::string(it.name).rfind("clefs.", 0) == 0;
            const int cap = clef ? spec.tallest : other_cap;
            Glyph g = rasterise(path, scale, fixed_rows, fixed_width, cap, it.narrow);
            put16(stream, g.rows);
            put16(stream, g.words_per_row());
            put16(stream, 0);
            put16(stream, g.width);
            put16(stream, g.x_offset);
            put16(stream, g.y_offset);
            for (uint16_t w : g.words) {
                stream.push_back(uint8_t(w >> 8)); // high byte first
                stream.push_back(uint8_t(w & 0xFF));
            }
        }
    }
    put16(stream, -1);
    const size_t header = 10 + 4 * size_t(spec.capacity + 1);
    if (tallest_index < 0 || header + 4 * size_t(slot_count) + 2 + stream.size() > size_t(spec.stored)) {
        if (!last_try) return {};
        std::fprintf(stderr, "size %d: %zu bytes of glyphs do not fit %d (%zu free)\n", spec.size,
                     stream.size(), spec.stored, size_t(spec.stored) - header - 4 * size_t(slot_count) - 2);
        return {};
    }
    std::vector<uint8_t> block(size_t(spec.stored) - stream.size(), 0);
    block[0] = uint8_t(spec.size);
    block[2] = uint8_t(spec.capacity);
    block.insert(block.end(), stream.begin(), stream.end());
    return block;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_score_fonts <out.inc> <small.otf> <large.otf>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::string out = "// Made by make_score_fonts from the music font's outlines: do not edit.\n";
    for (int b = 0; b < 7; ++b) {
        const BlockSpec& spec = kBlocks[b];
        QFile file(QString::fromLocal8Bit(spec.size <= 6 ? argv[2] : argv[3]));
        if (!file.open(QIODevice::ReadOnly)) return 1;
        const QByteArray bytes = file.readAll();
        const auto names = glyph_names(bytes);
        if (names.empty()) {
            std::fprintf(stderr, "no glyph names in %s\n", spec.size <= 6 ? argv[2] : argv[3]);
            return 1;
        }
        QRawFont font(bytes, 4.0 * spec.size * 16); // outlines at 16 x the staff, scaled down per glyph
        if (!font.isValid()) return 1;
        std::vector<uint8_t> block;
        for (int cap = spec.tallest; block.empty() && cap >= spec.size; --cap)
            block = make_block(spec, font, names, filler_pool(names), cap, cap == spec.size);
        if (block.empty()) return 1;
        out += "alignas(4) const uint8_t kScoreFontBlock" + std::to_string(b) + "[" +
               std::to_string(block.size()) + "] = {";
        for (size_t i = 0; i < block.size(); ++i) {
            if (i % 24 == 0) out += "\n";
            out += std::to_string(block[i]) + ",";
        }
        out += "\n};\n";
    }
    FILE* f = std::fopen(argv[1], "wb");
    if (!f) return 1;
    std::fwrite(out.data(), 1, out.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
