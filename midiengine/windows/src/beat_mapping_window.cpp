/*
 * Shows the engine's beat map as a three-column list and lets the user add a beat at the song
 * position or clear the map. The map itself stays in the engine: after each change the rows are
 * read from it again and replace the whole list. One static record holds the window and its list
 * handle for the open, refresh, picture and close calls.
 */
#include "midiwindows/beat_mapping_window.h"

#include <cstdio>
#include <memory>

#include "editors/event_list_window.h"
#include "midiengine/beat_map.h"
#include "midiengine/transport.h"
#include "platform/core/byteorder.h"
#include "platform/gui/plain_window.h"
#include "song/model_state.h"
#include "viewengine/position_fields.h"

namespace mizar::midiwin {

namespace {

constexpr int kBeatWindowWidth = 420, kBeatWindowHeight = 260;

struct BeatWindow {
    std::unique_ptr<gui::PlainWindow> window;
    int list = -1;
};
BeatWindow& beat_window() {
    static BeatWindow w;
    return w;
}

std::string tempo_text(int32_t tempo) {
    // Tempo is held in ten-thousandths, so 1200000 reads "120.0000"; zero or less shows a dash.
    if (tempo <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f", double(tempo) / 10000.0);
    return text;
}

void refresh() {
    BeatWindow& w = beat_window();
    // Tapping and clearing also work with no window open, and then there is no list to fill.
    if (!w.window || !w.window->IsOpen()) return;
    std::vector<gui::PlainRow> rows;
    int n = 0;
    for (std::vector<std::string>& columns : BeatMappingRows()) {
        gui::PlainRow r;
        r.columns = std::move(columns);
        r.data = n++;
        rows.push_back(std::move(r));
    }
    w.window->SetRows(w.list, rows);
}

void build() {
    BeatWindow& w = beat_window();
    // Replaces a window closed earlier, so the list handle must be taken afresh from the new one.
    w.window = std::make_unique<gui::PlainWindow>("Beat Mapping", kBeatWindowWidth, kBeatWindowHeight);
    gui::PlainWindow& win = *w.window;
    w.list = win.AddList({"Beat at", "Mapped to", "Tempo"}, {140, 140, 100}, 0, [](int) {});
    win.NewRow();
    win.AddButton("Beat at Song Position", [] {
        BeatMappingTapAtSongPosition();
        refresh();
    });
    win.AddStretch();
    win.AddButton("Clear", [] {
        BeatMappingClear();
        refresh();
    });
    win.EndRow();
}

} // namespace

std::vector<std::vector<std::string>> BeatMappingRows() {
    std::vector<std::vector<std::string>> rows;
    const midi::BeatMap* map = midi::BeatMapInstance();
    if (!map) return rows;
    for (const midi::BeatRecord& b : map->beats)
        rows.push_back(
            {view::FormatPositionText(b.place), view::FormatPositionText(b.mapped), tempo_text(b.tempo)});
    return rows;
}

int BeatMappingTapAtSongPosition() {
    song::SongArena* s = song::CurrentSong();
    // Without a song, or with a block too short to hold the four position bytes, the answer is a
    // refusal code and the map stays untouched.
    if (!s || s->block_size() < midi::transporthdr::kSongPosition + 4) return midi::kBeatOutOfOrder;
    // A beat given here is one given from outside: where the song stands, a quarter long.
    uint8_t record[9] = {};
    // The position goes in at byte 1 and a zero word at byte 5; byte 0 stays zero.
    platform::put_le32(record + 1, platform::le32(s->data() + midi::transporthdr::kSongPosition));
    platform::put_le32(record + 5, 0);
    const int refused = midi::TapBeatFromEvent(record);
    refresh();
    return refused;
}

void BeatMappingClear() {
    midi::ResetBeatMap();
    refresh();
}

void* OpenBeatMappingWindow() {
    BeatWindow& w = beat_window();
    // Closing keeps the window object, so being open is tested too; an open window is reused and
    // only refreshed.
    if (!w.window || !w.window->IsOpen()) build();
    refresh();
    w.window->Show();
    return w.window.get();
}

bool SaveBeatMappingPicture(const std::string& path) {
    const BeatWindow& w = beat_window();
    return w.window && w.window->IsOpen() && w.window->SavePicture(path);
}

void CloseBeatMappingWindow() {
    if (beat_window().window) beat_window().window->Close();
}

} // namespace mizar::midiwin
