// The "Move Bars" drag over the page view's lines.
#include "score/page/page_formats.h"

#include "score/layout/signatures.h"
#include "score/page/page_view.h"
#include "score/window/score_formats.h"
#include "score/window/staff_table.h"
#include "song/model_state.h"
#include "viewengine/editor_content.h"
#include "viewengine/messages.h"

namespace mizar::score {

namespace pb = pagebuf;
namespace sf = scoreformat;

namespace {

constexpr int32_t kUpThreshold = -8, kDownThreshold = 9, kNoUpZone = -9999;

// Whether the map position lies on a bar line of the sequence's signatures.
bool on_bar_line(int32_t position, int32_t sequence, int32_t offset) {
    SignatureInfo sig;
    ComputeBarPositionAt(position - offset, sequence, &sig);
    if (sig.bar_length <= 0) return false;
    const int64_t from = int64_t(position - offset) - sig.relative_position;
    return from >= 0 && from % sig.bar_length == 0;
}

int32_t system_first(const PageBuffer& b, size_t s) {
    return PageI32(b, s + pb::kSystemFirst);
}

// The system record before or after one, across pages (-1 when none).
int64_t neighbour(const PageBuffer& b, size_t s, bool forward) {
    const int16_t link = PageI16(b, s + (forward ? pb::kSystemForward : pb::kSystemBack));
    if (link == 0 || link == pb::kLastLink) return -1;
    const int16_t d = link < 0 ? int16_t(-link) : link;
    const int64_t to = FollowLink(b, s, forward ? d : int16_t(-d));
    return to >= 0 && PageTagAt(b, size_t(to)) == pb::kSystemTag ? to : -1;
}

} // namespace

LineBars CountBarsOfLine(const PageBuffer& b, size_t system, int32_t x, int32_t sequence, int32_t offset) {
    LineBars out;
    SystemView sys;
    if (!ReadSystem(b, system, &sys) || sys.map.size() < 3) return out;
    // The line's points after its first, without the break and the closing point.
    for (size_t k = 1; k + 2 < sys.map.size(); ++k) {
        const XMapPoint& p = sys.map[k];
        if (!on_bar_line(p.clock, sequence, offset)) continue;
        ++out.total;
        if (p.x - p.width < x) {
            ++out.before;
            out.last_before = p.clock;
        } else if (!out.first_after) {
            out.first_after = p.clock;
        }
    }
    return out;
}

MoveBarsResult MoveBarsDrag(uint8_t* content, int32_t x, int32_t y, bool alt, DragPointer pointer,
                            void* user) {
    MoveBarsResult r;
    PageViewState* pv = PageViewOf(content);
    ScoreWindowData* w = ScoreWindowDataOf(content);
    int32_t ux = 0, uy = 0;
    if (!pv || !w || !pointer || !WindowToPagePoint(content, x, y, &ux, &uy)) return r;
    const PageBuffer& b = pv->buffer;
    const int64_t found = FindSystemAtY(b, uy, IsPrintView(content));
    if (found < 0) return r;
    const size_t s = size_t(found);
    const int32_t sequence = view::ContentSubject(content);
    const int32_t set = std::max(w->instrument_set, 0);
    const int32_t offset = w->xmap.folder_offset;
    const int16_t back = PageI16(b, s + pb::kSystemBack);
    const int64_t previous = back != 0 && back != pb::kLastLink ? neighbour(b, s, false) : -1;
    const int32_t up_threshold = previous >= 0 ? kUpThreshold : kNoUpZone;
    const LineBars here = CountBarsOfLine(b, s, ux, sequence, offset);
    int zone = 0;
    int32_t py = y;
    for (int guard = 0; guard < (1 << 24); ++guard) {
        const bool held = pointer(user, &py);
        const int32_t dy = py - y;
        const int z = dy < up_threshold ? 1 : dy >= kDownThreshold ? 2 : 0;
        if (z != zone || guard == 0) {
            zone = z;
            r.last_status = z == 1 ? kMoveBarsUp : z == 2 ? kMoveBarsDown : kMoveBarsIdle;
        }
        if (!held) break;
    }
    r.zone = zone;
    if (zone == 0) return r;
    // Positions of the lines read before anything is written: the writes may move the buffer's
    // view of the song, never the buffer itself.
    const int32_t this_first = system_first(b, s);
    if (MakeScoreLayoutUndo(sequence, set, nullptr) == 1) {
        r.zone = 0;
        return r;
    }
    if (zone == 1) {
        const size_t p = size_t(previous);
        const LineBars prev = CountBarsOfLine(b, p, INT32_MIN, sequence, offset);
        const int32_t prev_first = system_first(b, p);
        r.changes +=
            SetScoreLayoutValue(sequence, set, prev_first, sf::kBarsField, prev.total + here.before + 1) > 0;
        if (alt) {
            if (here.first_after)
                r.changes += SetScoreLayoutValue(sequence, set, here.first_after, sf::kBarsField,
                                                 here.total - here.before - 1) > 0;
        } else {
            r.changes += DeleteScoreLayoutEvents(sequence, set, prev_first + sf::kSixtyTicks);
        }
    } else {
        r.changes += SetScoreLayoutValue(sequence, set, this_first, sf::kBarsField, here.before) > 0;
        const int64_t next = neighbour(b, s, true);
        if (alt && next >= 0) {
            const LineBars after = CountBarsOfLine(b, size_t(next), INT32_MIN, sequence, offset);
            r.changes += SetScoreLayoutValue(sequence, set, here.last_before, sf::kBarsField,
                                             after.total - here.before + here.total) > 0;
        } else if (!alt) {
            r.changes += DeleteScoreLayoutEvents(sequence, set, this_first + sf::kSixtyTicks);
        }
    }
    view::MsgQueuePost(sf::kMsgLayoutChanged, nullptr, song::CurrentSong(), sequence, set, 0, 0);
    r.last_status = kMoveBarsIdle;
    return r;
}

} // namespace mizar::score
