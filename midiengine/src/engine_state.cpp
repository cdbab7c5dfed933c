/*
 * Builds the engine's one state object on first use and resolves objects of the engine song.
 * make() fills the processor table and the second parser's port base before Engine() hands out the
 * reference, so callers see both set. The two song functions treat a missing song as an ordinary
 * case and answer null.
 */
#include "engine_state.h"

#include "midiengine/object_processors.h"
#include "song/model_state.h"

namespace mizar::midi::detail {

namespace {

// The processors of this engine so far; the other types' processors install themselves later.
void install_processors(RoutingState& r) {
    r.table[0] = InstrumentObjectProcess;
    r.table[1] = InterfaceProcess;
    r.table[9] = SendToPortAndCables;
    r.table[13] = PhysicalInputProcess;
    r.table[24] = SendToPortAndCables;
    r.table[27] = PassToNextCable;
    r.table[4] = ChannelSplitterProcess;
    r.table[7] = KeyboardProcess;
    r.table[10] = DelayLineProcess;
    r.table[11] = VoiceLimiterProcess;
    r.table[12] = ChordMemorizerProcess;
    r.table[19] = MonitorProcess;
    r.table[8] = ArpeggioProcess;
    r.table[15] = TransformerProcess;
    r.table[6] = FaderProcess;
    r.table[18] = MultiInstrumentProcess;
    r.table[22] = GmMixerProcess;
    r.table[5] = MappedInstrumentProcess;
    r.table[20] = MappedInstrumentProcess;
    r.table[16] = InternalProcess;
    r.table[17] = AudioObjectProcess;
    r.table[21] = WaveplayerProcess;
    r.table[23] = AliasProcess;
    r.table[25] = MacroProcess;
    r.table[26] = RouterProcess;
}

MidiEngineState* make() {
    auto* e = new MidiEngineState;
    install_processors(e->routing);
    e->input.second.port_base = 32;
    return e;
}

} // namespace

MidiEngineState& Engine() {
    // A function static is initialised once even if several threads arrive together.
    static MidiEngineState* e = make();
    return *e;
}

song::SongArena* EngineSong() {
    return song::SongModel().engine.load(std::memory_order_acquire);
}

uint8_t* EngineObjectOrCurrent(int32_t number) {
    constexpr uint32_t kCurrentTrackObject = 122, kObjectBytes = 144;
    song::SongArena* s = EngineSong();
    if (!s) return nullptr;
    // The mask drops the low two bits, so number 7 looks up the same entry as 4.
    song::Addr at = number < 0 ? song::HeaderU32(s, kCurrentTrackObject)
                               : song::SongTableLookupInSong(s, song::kTableEnvironment, number & 0x7ffc);
    // The end of the 144 bytes is tested as well as the start, so a non-null result lies inside
    // the arena at its full fixed size.
    if (!at || at == song::NullObject(s) || !s->contains(at) || !s->contains(at + kObjectBytes))
        return nullptr;
    return s->ptr(at);
}

} // namespace mizar::midi::detail
