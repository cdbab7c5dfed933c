// Score texts: reading and rewriting 100,000 lyrics (same-length texts, so the song does not
// move) beside a plain memcpy of the same characters; measuring the texts of 500 sequences again;
// parsing 100,000 chord symbols.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "environment/env_objects.h"
#include "platform/core/byteorder.h"
#include "score/settings/score_settings.h"
#include "score/text/chord_symbols.h"
#include "score/text/text_events.h"
#include "song/events.h"
#include "song/layout.h"
#include "song/model_state.h"
#include "song/sequence.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Times text events and chord names, from packed units in a sequence to the strings a caller sees.
// lyric_units builds an event list in memory, which replaces the contents of a new sequence in one
// call, so no lyric is inserted singly. The read and rewrite benchmarks then walk that list event
// by event, while the width benchmark installs a measuring callback and has every sequence
// processed at once. The copy and chord benchmarks need no song.
constexpr int kLyrics = 100000;

// Gives two to five characters, repeating after 104 indexes. Index 27 takes word 3 and letter 1:
// "jahb". The last character is always a single lower-case letter, which BM_RewriteLyrics relies
// on to swap it without changing the length.
std::string syllable(int i) {
    static const char* const kWords[] = {"Hal-", "le-", "lu-", "jah", "glo-", "ri-", "a", "in"};
    return std::string(kWords[i % 8]) + char('a' + i % 26);
}

// The units of `count` lyrics and the list's end.
std::vector<uint8_t> lyric_units(int count) {
    std::vector<uint8_t> units;
    // Room for 36 bytes per lyric, 24 of them the head. It is only an estimate that saves
    // regrowth; a longer text still fits.
    units.reserve(size_t(count) * 6 * 6 + 6);
    for (int i = 0; i < count; ++i) {
        uint8_t head[24] = {};
        platform::put_le32(head, (0x960000u + uint32_t(i) * 0x1E000u) | kSymbolStatus);
        head[texthead::kKind] = textkind::kLyric;
        // Marks the head's second to fourth units by the top bit of their fourth byte, at offsets
        // 9, 15 and 21.
        for (int u = 1; u < 4; ++u)
            head[u * 6 + 3] |= 0x80;
        units.insert(units.end(), head, head + 24);
        // The packed text goes straight behind the head with no padding added here, so it must
        // already fill whole six-byte units for the next head to line up.
        const std::vector<uint8_t> text = PackText7(syllable(i));
        units.insert(units.end(), text.begin(), text.end());
    }
    // The end unit, low byte first: the word reads 0x7FFFFFF1.
    const uint8_t end[6] = {0xF1, 0xFF, 0xFF, 0x7F, 0, 0};
    units.insert(units.end(), end, end + 6);
    return units;
}

void new_song() {
    song::ResetSongModel();
    environment::InstallEnvironmentSongServices();
    app::AlertTestReset();
    song::CreateNewSong(32 * 1024 * 1024);
}

int32_t lyrics_song() {
    new_song();
    const int32_t n = song::AllocSequenceNumber();
    song::ReplaceEventUnits(song::kTableSequences, n, lyric_units(kLyrics));
    return n;
}

void BM_ReadLyrics(benchmark::State& state) {
    const int32_t n = lyrics_song();
    std::string text;
    for (auto _ : state) {
        size_t total = 0;
        // A negative result counts as 0; converted to size_t it would become a huge number and
        // spoil the total.
        for (song::Addr e = song::FirstEventOfSequence(n); !song::EventListEndsAt(e); e = song::NextEvent(e))
            total += size_t(std::max(ReadTextEvent(e, &text, nullptr), 0));
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLyrics);
    song::ResetSongModel();
}
BENCHMARK(BM_ReadLyrics)->Unit(benchmark::kMillisecond);

void BM_RewriteLyrics(benchmark::State& state) {
    const int32_t n = lyrics_song();
    int flip = 0;
    for (auto _ : state) {
        int i = 0;
        for (song::Addr e = song::FirstEventOfSequence(n); !song::EventListEndsAt(e);
             e = song::NextEvent(e), ++i) {
            std::string t = syllable(i);
            // Upper case differs from the original text, and flip shifts the letter on each pass,
            // so every write brings a new text: lyric 0 ends in A, then in B.
            t.back() = char('A' + (i + flip) % 26);
            // The walk goes on from the address the write returns. A zero address ends the pass
            // before NextEvent could be given it.
            e = WriteTextEvent(nullptr, song::kTableSequences, n, e, t, false, false);
            if (!e) break;
        }
        ++flip;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLyrics);
    song::ResetSongModel();
}
BENCHMARK(BM_RewriteLyrics)->Unit(benchmark::kMillisecond);

// The floor: the same characters copied as they stand.
void BM_MemcpyOfTheSameCharacters(benchmark::State& state) {
    std::vector<std::string> words;
    size_t bytes = 0;
    // The strings are made and their lengths summed before timing starts. Every eight syllables
    // hold 31 characters, so 387,500 bytes are copied per iteration.
    for (int i = 0; i < kLyrics; ++i)
        bytes += (words.emplace_back(syllable(i))).size();
    std::vector<char> out(bytes);
    for (auto _ : state) {
        char* p = out.data();
        for (const std::string& w : words) {
            std::memcpy(p, w.data(), w.size());
            p += w.size();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLyrics);
}
BENCHMARK(BM_MemcpyOfTheSameCharacters)->Unit(benchmark::kMillisecond);

// A style's change measured again in every sequence: 500 sequences of 200 lyrics each, every
// text's width measured (a fixed width per character stands in for the font).
void BM_UpdateTextWidthsOver500Sequences(benchmark::State& state) {
    new_song();
    const std::vector<uint8_t> units = lyric_units(200);
    for (int i = 0; i < 500; ++i)
        song::ReplaceEventUnits(song::kTableSequences, song::AllocSequenceNumber(), units);
    // Seven per character, so "jahb" measures 28. This keeps font work out of the timing.
    TextEvents().measure = [](const std::string& t, const TextFontRef&) { return int32_t(t.size() * 7); };
    for (auto _ : state)
        benchmark::DoNotOptimize(UpdateTextWidths(-1, false));
    // An extra call after the loop checks the returned count, so a run that skipped sequences is
    // reported as an error and not as a fast result.
    if (UpdateTextWidths(-1, false) != 500) state.SkipWithError("not every sequence was measured");
    state.SetItemsProcessed(int64_t(state.iterations()) * 500 * 200);
    // The callback is global and is removed so that later benchmarks do not inherit it.
    TextEvents().measure = nullptr;
    song::ResetSongModel();
}
BENCHMARK(BM_UpdateTextWidthsOver500Sequences)->Unit(benchmark::kMillisecond);

void BM_Parse100000ChordSymbols(benchmark::State& state) {
    static const char* const kTyped[] = {"F#m7/C#", "Ebmaj9", "G7/B",   "Csus4",
                                         "Bbm7b5",  "Am",     "D7(#9)", "E/G#"};
    // The naming system is global, so it is set here and does not depend on which benchmark ran
    // before.
    SetNoteNameSystem(0);
    for (auto _ : state) {
        size_t total = 0;
        for (int i = 0; i < 100000; ++i)
            total += ParseChordSymbol(0, 7, kTyped[i % 8]).text.size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_Parse100000ChordSymbols)->Unit(benchmark::kMillisecond);

} // namespace
