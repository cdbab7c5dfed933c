/*
 * Adapts a VST 2 effect to the engine's plug-in interface, turning host calls into effect opcodes
 * and calls through the effect's function pointers. VstPluginCreate builds a wrapper from a list
 * entry; OpenPlugin then loads the effect, sets rate and block size and switches it on, and until
 * that has succeeded Process gives silence. Host parameter indices are one higher than the
 * effect's, because index 0 is the bypass value. Queued MIDI events wait in midiQueue until
 * Process or Flush hands them over. The wrapper owns the record that holds the effect and its
 * scanned facts.
 */
#include "audio/mixer/vst/vst_wrapper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/platform/alert.h"
#include "audio/engine/engine_song_time.h"
#include "audio/engine/plugin_host_services.h"
#include "audio/engine/plugin_registry.h"
#include "platform/core/byteorder.h"
#include "special_ids.h"

namespace mizar::audio::hosting {
namespace {

// Open wrappers whose id is kIdSingleInstance: OpenPlugin raises it and refuses a second one,
// ClosePlugin lowers it.
int32_t g_single_instances = 0;
// Above zero while an idle pass runs, for all wrappers together; IdleRelay tests it to stop
// recursion.
int32_t g_editor_idle_depth = 0;
VstAlertFn g_alert = nullptr;

void Alert(const char* text) {
    if (g_alert != nullptr)
        g_alert(text);
    else
        app::ShowAlert(1, text);
}

constexpr uint32_t kTagNvEf = uint32_t(vst2::kIdentifyAnswer);
constexpr uint32_t kCcnK = FourCc("CcnK");
constexpr uint32_t kFxCk = FourCc("FxCk");
constexpr uint32_t kFxBk = FourCc("FxBk");
constexpr uint32_t kFBCh = FourCc("FBCh");
constexpr uint32_t kFPCh = FourCc("FPCh");
// Host chunk header: total size at 0, kind at 4, value count at 8, creator at 12, tag at 16, id at
// 20. Parameter floats start at 24.
constexpr int32_t kChunkHeader = 24;
// A preset's name takes 28 bytes from offset 28, so its parameters, or the size word of its chunk,
// start at 56.
constexpr int32_t kProgramHeader = 56;
// In a bank the first program, or the size word of the bank chunk, starts here.
constexpr int32_t kBankHeader = 156;

// Copies a plug-in's text: leading blanks skipped, at most `cut` characters and length - 1.
void CopyPluginText(char* buffer, int32_t length, const char* text, int32_t cut, bool trim_end) {
    if (buffer == nullptr || length <= 0) return;
    while (*text == ' ')
        ++text;
    size_t n = std::min(std::strlen(text), size_t(cut));
    // The length counts as 64 at most, so a larger buffer still gets no more than 63 characters
    // and the zero.
    n = std::min(n, size_t(std::min(length, int32_t(64)) - 1));
    while (trim_end && n > 0 && text[n - 1] == ' ')
        --n;
    std::memcpy(buffer, text, n);
    buffer[n] = 0;
}

// Copies the bits instead of casting a pointer, which would break the aliasing rules; 0x3F800000
// gives 1.0.
float FloatOf(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Adapts the engine's fill function to the signature of the record's timeRoutine, where OpenPlugin
// installs it.
VstTimeInfo* FillTime(VstTimeInfo* t, uint32_t position, intptr_t request) {
    return EngineTimeInfoFill(t, int32_t(position), int32_t(request));
}

} // namespace

// Passing null brings back the application's own alert.
void VstSetAlertHandler(VstAlertFn fn) {
    g_alert = fn;
}

int32_t VstSingleInstanceCount() {
    return g_single_instances;
}

// The effect is not loaded yet, so these figures come from the scanned info; OpenPlugin replaces
// the counts with the real ones. The extra parameter is the bypass at index 0.
VstPluginWrapper::VstPluginWrapper(std::unique_ptr<VstPluginRecord> record) : record_(std::move(record)) {
    id = uint32_t(record_->info[kInfoUniqueId]);
    creator = kCreatorVst;
    parameterCount = record_->info[kInfoParameters] + 1;
    pluginInputs = record_->info[kInfoInputs];
    // Process keeps its channel pointers in arrays of kVstMaxOutputs entries, so the count must
    // stay within that.
    pluginOutputs = std::min(record_->info[kInfoOutputs], kVstMaxOutputs);
    SetChannelCounts(int16_t(pluginInputs), int16_t(pluginOutputs));
    // With fewer than two inputs Process takes the accumulating call, even if the effect can
    // replace.
    useReplacing = pluginInputs >= 2 ? 1 : 0;
    // A plug-in may read its inputs after writing its outputs: give it separate buffers.
    out_of_place = true;
    processed = true;
}

VstPluginWrapper::~VstPluginWrapper() {
    ClosePlugin();
    // The queue was built inside the raw bytes of queue_memory_, so its destructor has to be
    // called by hand; the bytes themselves go with the member.
    if (midiQueue != nullptr) midiQueue->~PluginMidiQueue();
}

// A loaded effect's own count wins, after the correction for its id; before loading, the scanned
// count has to do.
int32_t VstPluginWrapper::ParameterCountUsed() const {
    const VstEffect* e = record_->effect;
    return e != nullptr ? VstParameterCorrection(e->uniqueID, e->numParams) : record_->info[kInfoParameters];
}

int32_t VstPluginWrapper::Programs() const {
    return record_->effect != nullptr ? record_->effect->numPrograms : 0;
}

// True when the effect saves its state as one opaque block; GetChunk and SetChunk then prefer that
// block to single parameter values.
bool VstPluginWrapper::ProgramChunks() const {
    return record_->effect != nullptr && (record_->effect->flags & vst2::effFlagsProgramChunks) != 0;
}

int32_t VstPluginWrapper::PluginName(int16_t length, char* buffer) {
    if (buffer == nullptr || length <= 0) return 0;
    const size_t n = std::min(record_->displayName.size(), size_t(length - 1));
    std::memcpy(buffer, record_->displayName.data(), n);
    buffer[n] = 0;
    return 0;
}

intptr_t VstPluginWrapper::CanDoValue(int32_t selector) {
    const int32_t* info = record_->info;
    switch (selector) {
    case kCanDoPrograms:
        return Programs();
    case kCanDoOwnEditor:
    case 526:
        return info[kInfoHasEditor];
    case kCanDoSideChain:
        // A side chain is offered only by an instrument that has inputs while the host has
        // connected none.
        return CanDoValue(kCanDoInstrument) != 0 && input_count <= 0 && pluginInputs > 0 ? 1 : 0;
    case kCanDoInstrument:
        // An effect that takes MIDI counts as an instrument too, which gives it an event queue in
        // OpenPlugin.
        return info[kInfoCategory] == vst2::kPlugCategSynth || info[kInfoMidi] != 0 ? 1 : 0;
    case kCanDoCategory:
        // For this selector the result is a text pointer packed into the integer, and the caller
        // has to cast it back.
        return reinterpret_cast<intptr_t>(VstCategoryText(*record_));
    case kCanDoLatencySamples:
        return record_->effect != nullptr ? record_->effect->initialDelay : 0;
    default:
        return PlugBase::CanDoValue(selector);
    }
}

// Besides the exact layout, three looser ones pass: mono into a stereo input if the effect allows
// it, an instrument cut down to two outputs, and an instrument with its inputs left open. An
// instrument with 0 inputs and 16 outputs thus takes 0/16 and 0/2, and Process sends the other 14
// outputs to the sink.
int32_t VstPluginWrapper::AcceptsChannels(int16_t i, int16_t o) {
    const bool instrument = CanDoValue(kCanDoInstrument) != 0;
    if (i == pluginInputs && o == pluginOutputs) return 1;
    if (i == 1 && pluginInputs == 2 && record_->info[kInfoCanMono] && o == pluginOutputs) return 1;
    if (instrument && i == pluginInputs && o == 2 && pluginOutputs > 2) return 1;
    if (instrument && pluginInputs > 0 && i == 0 && o == pluginOutputs) return 1;
    return 0;
}

// Index 1 and up names a parameter; 0 and below names program -index, so -3 asks for program 3. A
// negative length turns the call into a rename, with the new name read from buffer.
int32_t VstPluginWrapper::ParameterName(int16_t index, int16_t length, char* buffer) {
    if (record_->effect == nullptr) return 0;
    const int32_t len = std::min<int32_t>(length, 64);
    // Much larger than the names VST 2 allows, since effects are known to write past that limit.
    char name[256] = {};
    if (index > 0) {
        VstDispatch(*record_, vst2::effGetParamName, index - 1, 0, name);
    } else {
        if (Programs() <= 1) return 0;
        const int32_t p = -index;
        const int32_t current = int32_t(VstDispatch(*record_, vst2::effGetProgram));
        // Renaming acts on the effect's current program, so it is reached only when p is that
        // program; any other program is just read by index.
        if (p != current) {
            VstDispatch(*record_, vst2::effGetProgramNameIndexed, p, 0, name);
        } else if (length < 0 && buffer != nullptr) {
            char rename[25] = {};
            // At most 24 characters are taken; the zeroed 25th byte ends the text.
            std::strncpy(rename, buffer, 24);
            VstDispatch(*record_, vst2::effSetProgramName, 0, 0, rename);
            SetProgram(p);
            return 0;
        } else {
            VstDispatch(*record_, vst2::effGetProgramName, 0, 0, name);
        }
    }
    name[64] = 0;
    // A parameter without a name still gets a label, such as "Control #5" for index 5.
    if (index > 0 && name[0] == 0) std::snprintf(name, sizeof name, "Control #%d", int(index));
    // Length here counts characters without the zero: 20 copies up to 20 characters and ends them
    // at index 20. From 63 upwards the limit stays at 63 characters.
    if (len > 0) CopyPluginText(buffer, len + 1 > 64 ? 64 : len + 1, name, len, false);
    return 0;
}

// Above index 0 the text describes the effect's current setting, and value plays no part; it
// matters only for the bypass.
int32_t VstPluginWrapper::ParameterText(int16_t index, int32_t value, int16_t length, char* buffer) {
    if (index <= 0) {
        PlugCopyText(buffer, length, value != 0 ? "bypassed" : "enabled");
        return 0;
    }
    char text[256] = {};
    VstDispatch(*record_, vst2::effGetParamDisplay, index - 1, 0, text);
    text[255] = 0;
    const char* t = text;
    while (*t == ' ')
        ++t;
    // A display that is empty or all blanks becomes "---".
    CopyPluginText(buffer, length, *t != 0 ? t : "---", 32, true);
    return 0;
}

int32_t VstPluginWrapper::ParameterFlags(int16_t index) {
    VstParameterProperties p{};
    // An effect that does not answer the properties call has no flags.
    if (index < 1 || VstDispatch(*record_, vst2::effGetParameterProperties, index - 1, 0, &p) == 0) return 0;
    return (p.flags & vst2::kParameterIsSwitch) ? 128 : 0;
}

int32_t VstPluginWrapper::ParameterUnit(int16_t index, int16_t length, char* buffer) {
    char text[256] = {};
    if (index >= 1) VstDispatch(*record_, vst2::effGetParamLabel, index - 1, 0, text);
    text[255] = 0;
    CopyPluginText(buffer, length, text, 32, false);
    return 0;
}

// Gives the top of the host's integer range for a parameter. GetParameter and SetParameter both
// scale by it, so they must go on sharing it. An integer range comes first, then the switch flag,
// then the float step, and 1000 if the effect tells nothing.
int32_t VstPluginWrapper::ParameterSteps(int16_t index) {
    if (index < 1) return 1;
    VstParameterProperties p{};
    if (VstDispatch(*record_, vst2::effGetParameterProperties, index - 1, 0, &p) == 0) return 1000;
    // Widened to 64 bits because the difference of two extreme 32-bit limits would overflow.
    const int64_t range = int64_t(p.maxInteger) - p.minInteger;
    // A range of 0 to 10 with step 2 gives 5; a step of zero or less counts as 1, which avoids a
    // division by zero.
    if (range > 0) return int32_t(std::max<int64_t>(1, range / std::max(p.stepInteger, 1)));
    if (p.flags & vst2::kParameterIsSwitch) return 1;
    // A float step of 0.25 gives 4 steps.
    if (p.stepFloat > 0.0f && p.stepFloat <= 1.0f) return std::max(1, int32_t(1.0f / p.stepFloat));
    return 1000;
}

int32_t VstPluginWrapper::GetParameter(int16_t index) {
    if (index <= 0) return PlugBase::GetParameter(0);
    VstEffect* e = record_->effect;
    if (e == nullptr || e->getParameter == nullptr) return 0;
    const int32_t steps = ParameterSteps(index);
    // The effect works in 0 to 1: 0.5 with 1000 steps reads as 500, with fractions cut off.
    const double v = double(e->getParameter(e, index - 1)) * steps;
    // Written as a negated test so that a NaN also ends here, as converting one to an integer is
    // undefined.
    if (!(v > 0.0)) return 0;
    return v >= steps ? steps : int32_t(v);
}

int32_t VstPluginWrapper::SetParameter(int16_t index, int32_t value) {
    if (index <= 0) return PlugBaseSetValue(value);
    VstEffect* e = record_->effect;
    if (e == nullptr || e->setParameter == nullptr) return 0;
    // Many effects report a parameter back while it is being set. AutomationRelay drops reports
    // for this index, so the host does not get its own change as automation; -1 ends the
    // suppression.
    hostSetIndex = index - 1;
    const int32_t steps = ParameterSteps(index);
    // With 1000 steps, 250 becomes 0.25, and values outside the range stop at 0 or 1.
    const float v = std::clamp(float(value) / float(steps), 0.0f, 1.0f);
    e->setParameter(e, index - 1, v);
    if (!editorOpen && record_->isShellEntry) VstDispatch(*record_, vst2::effSetProgram, 0, 0);
    hostSetIndex = -1;
    return 0;
}

int32_t VstPluginWrapper::CurrentProgram() {
    if (!isOpen || Programs() < 2) return 0;
    return int32_t(VstDispatch(*record_, vst2::effGetProgram));
}

// Switches the effect off around the change so that it does not swap programs while active, then
// leaves it on. That is why it must be open. Effects with a single program and numbers out of
// range are ignored.
int32_t VstPluginWrapper::SetProgram(int32_t n) {
    if (!isOpen || Programs() <= 1 || n < 0 || n >= Programs()) return 0;
    VstDispatch(*record_, vst2::effMainsChanged, 0, 0);
    VstDispatch(*record_, vst2::effSetProgram, 0, n);
    VstDispatch(*record_, vst2::effMainsChanged, 0, 1);
    Idle();
    return 0;
}

// Saves the state as header, parameter floats and a tail, which is either the effect's own block
// or a 32-byte program name. Returns the size, or 0 if there is nothing to save; null data asks
// for the size alone. The memory belongs to chunk_ and holds until the next call that fills it.
int32_t VstPluginWrapper::GetChunk(void** data) {
    VstEffect* e = record_->effect;
    if (e == nullptr || (!record_->info[kInfoHasEditor] && !ProgramChunks())) return 0;
    void* plugin_chunk = nullptr;
    int32_t chunk_size = 0;
    int16_t kind = kChunkKindValues;
    // The whole bank is tried first, then the current program alone, and if both come back empty
    // the plain parameter values are stored.
    if (ProgramChunks()) {
        chunk_size = int32_t(VstDispatch(*record_, vst2::effGetChunk, 0, 0, &plugin_chunk));
        kind = kChunkKindBank;
        if (plugin_chunk == nullptr || chunk_size <= 0) {
            plugin_chunk = nullptr;
            chunk_size = int32_t(VstDispatch(*record_, vst2::effGetChunk, 1, 0, &plugin_chunk));
            kind = kChunkKindProgram;
        }
        if (plugin_chunk == nullptr || chunk_size <= 0) {
            plugin_chunk = nullptr;
            chunk_size = 0;
            kind = kChunkKindValues;
        }
    }
    const int32_t count = plugin_chunk != nullptr ? 0 : ParameterCountUsed();
    if (plugin_chunk == nullptr && count == 0) return 0;
    const int32_t data_size = plugin_chunk != nullptr ? chunk_size : 32;
    // Ten parameters without a block need 24 + 40 + 32 = 96 bytes.
    const int32_t total = kChunkHeader + 4 * count + data_size;
    if (data == nullptr) return total;
    chunk_.assign(size_t(total), 0);
    uint8_t* b = chunk_.data();
    platform::put_le32(b, uint32_t(total));
    platform::put_le16(b + 4, uint16_t(kind));
    platform::put_le32(b + 8, uint32_t(count));
    platform::put_le32(b + 12, creator);
    platform::put_le32(b + 16, kTagNvEf);
    platform::put_le32(b + 20, id);
    for (int32_t i = 0; i < count; ++i) {
        const float v = e->getParameter != nullptr ? e->getParameter(e, i) : 0.0f;
        uint32_t bits;
        // The exact float bits are stored, so a value comes back without rounding.
        std::memcpy(&bits, &v, 4);
        platform::put_le32(b + kChunkHeader + 4 * i, bits);
    }
    uint8_t* rest = b + kChunkHeader + 4 * count;
    if (plugin_chunk != nullptr) {
        std::memcpy(rest, plugin_chunk, size_t(chunk_size));
    } else {
        char name[256] = {};
        VstDispatch(*record_, vst2::effGetProgramName, 0, 0, name);
        // Only 31 bytes are copied; the last one stays zero from the assign and ends the name.
        std::memcpy(rest, name, 31);
    }
    *data = b;
    return total;
}

// Restores what GetChunk wrote. Data without this plug-in's tag, id and creator is tried as a
// preset file instead. Returns 0 on success and -1 if the data is refused or the effect is not
// loaded.
int32_t VstPluginWrapper::SetChunk(const void* data, int32_t size) {
    if (!record_ || data == nullptr || size <= 0) return -1;
    const auto* b = static_cast<const uint8_t*>(data);
    if (size < kChunkHeader || platform::le32(b + 16) != kTagNvEf || platform::le32(b + 20) != id ||
        platform::le32(b + 12) != creator) {
        // ImportPresetFile writes into its buffer, so it gets a copy and the caller's data stays
        // as it was.
        std::vector<uint8_t> copy(b, b + size);
        return ImportPresetFile(copy.data(), size, 0) != 0 ? 0 : -1;
    }
    VstEffect* e = record_->effect;
    if (e == nullptr) return -1;
    // Every size is checked against the bytes really given: the header only says what it claims.
    const uint32_t total = platform::le32(b);
    const int16_t kind = int16_t(platform::le16(b + 4));
    const uint32_t header_count = platform::le32(b + 8);
    // The lower limit is tested first, or the subtraction would wrap. Dividing instead of
    // multiplying the count avoids overflow: a total of 96 leaves room for 18 values at most.
    if (total < uint32_t(kChunkHeader) || total > uint32_t(size) || header_count > (total - kChunkHeader) / 4)
        return -1;
    const int32_t data_bytes = int32_t(total - kChunkHeader - 4 * header_count);
    const uint8_t* rest = b + kChunkHeader + 4 * header_count;
    // State saved with another number of parameters restores just those both sides have.
    int32_t count = std::min<int32_t>(ParameterCountUsed(), int32_t(header_count));
    if (ProgramChunks() && (kind == kChunkKindProgram || kind == kChunkKindBank)) {
        if (data_bytes > 0) {
            std::vector<uint8_t> chunk(rest, rest + data_bytes);
            VstDispatch(*record_, vst2::effSetChunk, kind == kChunkKindProgram ? 1 : 0, data_bytes,
                        chunk.data());
        }
        // The block already carries the parameters, so no single values may be written over it.
        count = 0;
    }
    if (kind == kChunkKindValues && data_bytes >= 32) {
        char name[32];
        std::memcpy(name, rest, 32);
        name[31] = 0;
        VstDispatch(*record_, vst2::effSetProgramName, 0, 0, name);
    }
    if (e->setParameter != nullptr)
        for (int32_t i = 0; i < count; ++i)
            e->setParameter(e, i, FloatOf(platform::le32(b + kChunkHeader + 4 * i)));
    // A shell entry goes back to program 0; other effects get their current program again, which
    // also switches them off and on.
    if (record_->isShellEntry)
        VstDispatch(*record_, vst2::effSetProgram, 0, 0);
    else
        SetProgram(CurrentProgram());
    return 0;
}

// Reads the four VST 2 preset layouts: a program or a bank, each with plain parameters or with an
// opaque block. Depth is 0 for a file and 1 for a program inside a bank; anything deeper is
// refused. Returns 0 if the data does not fit this plug-in or its layout, otherwise 1.
int32_t VstPluginWrapper::ImportPresetFile(uint8_t* buffer, int32_t size, int32_t depth) {
    VstEffect* e = record_->effect;
    if (e == nullptr || buffer == nullptr || size < 28 || depth > 1) return 0;
    // The magic word shows the byte order, and word() then reads the other fields the same way.
    bool swapped;
    if (platform::be32(buffer) == kCcnK)
        swapped = true;
    else if (platform::le32(buffer) == kCcnK)
        swapped = false;
    else
        return 0;
    auto word = [&](int32_t at) {
        return swapped ? platform::be32(buffer + at) : platform::le32(buffer + at);
    };
    // The size word is the host's (the real size) and is never larger than what was given.
    const int64_t bytes = std::min<int64_t>(int64_t(platform::le32(buffer + 4)), size);
    const uint32_t fx = word(8);
    if (word(16) != id) return 0;
    if (fx == kFxCk) {
        const uint32_t params = word(24);
        // The count is checked by division so that it cannot overflow: 96 bytes hold at most (96 -
        // 56) / 4 = 10 parameters.
        if (bytes < kProgramHeader || params > uint32_t((bytes - kProgramHeader) / 4)) return 0;
        // One byte more than the field, because a name that fills all 28 has no zero of its own.
        char name[29] = {};
        std::memcpy(name, buffer + 28, 28);
        VstDispatch(*record_, vst2::effSetProgramName, 0, 0, name);
        const int32_t n = std::min<int32_t>(ParameterCountUsed(), int32_t(params));
        if (e->setParameter != nullptr)
            for (int32_t i = 0; i < n; ++i)
                e->setParameter(e, i, FloatOf(word(kProgramHeader + 4 * i)));
        // Inside a bank the calling loop picks the programs, so only a single preset selects again
        // here.
        if (depth == 0) SetProgram(CurrentProgram());
        return 1;
    }
    if (fx == kFxBk) {
        if (bytes < kBankHeader) return 0;
        const int32_t programs =
            std::min<int32_t>(Programs(), int32_t(std::min<uint32_t>(word(24), 1u << 20)));
        // Names and parameters go to whichever program is current, so the loop selects each in
        // turn, and the user's choice is put back at the end.
        const int32_t remembered = int32_t(VstDispatch(*record_, vst2::effGetProgram));
        int64_t at = kBankHeader;
        for (int32_t p = 0; p < programs; ++p) {
            const int64_t remaining = bytes - at;
            if (remaining < kProgramHeader) break;
            uint8_t* prog = buffer + at;
            const uint32_t count = swapped ? platform::be32(prog + 24) : platform::le32(prog + 24);
            // An entry that does not fit ends the loop, while programs read before it stay loaded.
            if (count > uint32_t((remaining - kProgramHeader) / 4)) break;
            VstDispatch(*record_, vst2::effSetProgram, 0, p);
            // The nested call reads its size word as little-endian whatever the file's order, so
            // the bytes left are written in that form.
            platform::put_le32(prog + 4, uint32_t(remaining));
            ImportPresetFile(prog, int32_t(remaining), depth + 1);
            // The stride follows from the count: with 10 parameters the second program starts at
            // 156 + 96 = 252.
            at += kProgramHeader + 4 * int64_t(count);
        }
        VstDispatch(*record_, vst2::effSetProgram, 0, remembered);
        return 1;
    }
    if (fx == kFBCh || fx == kFPCh) {
        // The block's size word is at 156 or 56, and its data begins four bytes later.
        const int32_t size_at = fx == kFBCh ? kBankHeader : kProgramHeader;
        if (bytes < size_at + 4) return 0;
        const uint32_t n = word(size_at);
        if (n > 0 && int64_t(n) <= bytes - (size_at + 4)) {
            std::vector<uint8_t> chunk(buffer + size_at + 4, buffer + size_at + 4 + n);
            VstDispatch(*record_, vst2::effSetChunk, fx == kFBCh ? 0 : 1, intptr_t(n), chunk.data());
        }
        return 1;
    }
    return 0;
}

int32_t VstPluginWrapper::OpenEditor(void* window, int32_t) {
    // Set before the editor opens and cleared after it closes, so AutomationRelay drops display
    // updates during both.
    editorWindow = window;
    editorOpen = 1;
    VstEditorOpen(*record_, window);
    return 0;
}

int32_t VstPluginWrapper::CloseEditor() {
    editorOpen = 0;
    VstEditorClose(*record_);
    editorWindow = nullptr;
    return 0;
}

int32_t VstPluginWrapper::EditorMessage(void* event) {
    if (event == nullptr) return 0;
    // The event is read as 32-bit words: the first is its kind, and a mouse event must also supply
    // words 3 and 4.
    const auto* w = static_cast<const int32_t*>(event);
    switch (w[0]) {
    case 0:
        // Raised so that an effect asking the host for idle time from inside this call is turned
        // away by IdleRelay.
        ++g_editor_idle_depth;
        if (editorOpen) VstDispatch(*record_, vst2::effEditIdle);
        Idle();
        --g_editor_idle_depth;
        break;
    case 1:
        VstDispatch(*record_, vst2::effEditMouse, w[3], w[4]);
        break;
    case 6:
        VstDispatch(*record_, vst2::effEditDraw, 0, 0, &record_->editorRect);
        break;
    case 8:
        VstDispatch(*record_, vst2::effEditTop);
        break;
    default:
        break;
    }
    return 0;
}

void VstPluginWrapper::EditorRect(void* rect) {
    VstEditorRect(*record_, static_cast<int32_t*>(rect));
}

PluginInterface* VstPluginWrapper::SetOwner(void* routine, void* user) {
    // The cast checks nothing: routine must really have the PlugAutomationRoutine signature.
    automationRoutine = reinterpret_cast<PlugAutomationRoutine>(routine);
    automationUser = user;
    hostSetIndex = -1;
    return this;
}

// Called for the effect, with the wrapper as user. It passes a change on with the index moved up
// by one, unless the host itself is setting that parameter.
void VstPluginWrapper::AutomationRelay(VstPluginRecord*, int32_t index, float, void* user) {
    auto* w = static_cast<VstPluginWrapper*>(user);
    if (w == nullptr) return;
    if (index == kVstDisplayUpdate && w->editorWindow != nullptr) return;
    if (w->automationRoutine == nullptr || index == w->hostSetIndex) return;
    w->automationRoutine(w->automationUser, index + 1, 1);
}

void VstPluginWrapper::IdleRelay(void* user) {
    auto* w = static_cast<VstPluginWrapper*>(user);
    // An effect may ask for idle time while already handling an idle call; without this test the
    // two would call each other without end.
    if (w == nullptr || g_editor_idle_depth != 0) return;
    ++g_editor_idle_depth;
    if (w->editorOpen) VstDispatch(*w->record_, vst2::effEditIdle);
    w->Idle();
    --g_editor_idle_depth;
}

void VstPluginWrapper::Idle() {
    // Idle calls go on for as long as the effect returns non-zero; a zero ends them until
    // needsIdle is set again.
    if (record_->needsIdle && VstDispatch(*record_, vst2::effIdle) == 0) record_->needsIdle = 0;
}

// Loads the effect, takes its real channel and parameter counts, and sets rate and block size
// before switching it on. Returns 0 on success or if it is already open, otherwise an error code.
// The output warnings at the end do not make it fail.
int32_t VstPluginWrapper::OpenPlugin(int32_t max_frames, int32_t sample_rate, int32_t driver_block) {
    char text[512];
    if (id == uint32_t(kIdSingleInstance) && g_single_instances > 0) {
        std::snprintf(text, sizeof text, "[1][\"%s\" can not be used twice!][Abort]",
                      record_->displayName.c_str());
        Alert(text);
        return -1;
    }
    if (isOpen) return 0;
    // Kept from before loading, which can change the info, so that the two counts can be compared
    // below.
    const int32_t old_outputs = record_->info[kInfoOutputs];
    if (VstPluginLoad(*record_) != 0) {
        // Read before the unload, so the code returned does not depend on what that does to the
        // record.
        const int32_t error = record_->error;
        VstPluginUnload(*record_);
        return error;
    }
    VstDispatch(*record_, vst2::effOpen);
    parameterCount = ParameterCountUsed() + 1;
    pluginInputs = record_->info[kInfoInputs];
    const int32_t new_outputs = record_->info[kInfoOutputs];
    pluginOutputs = std::min(new_outputs, kVstMaxOutputs);
    if (record_->info[kInfoHasEditor]) {
        record_->automateRoutine = &AutomationRelay;
        record_->automateUser = this;
    }
    if (record_->effect->flags & vst2::effFlagsIsSynth) takesMidi = 1;
    int32_t block = max_frames;
    if (CanDoValue(kCanDoInstrument) != 0) {
        // A queue from an earlier opening is used again. If memory runs out it stays null, and the
        // instrument opens without events.
        if (midiQueue == nullptr) {
            queue_memory_.reset(new (std::nothrow) unsigned char[sizeof(PluginMidiQueue)]);
            if (queue_memory_) midiQueue = PluginMidiQueueInit(queue_memory_.get());
        }
        // An instrument that gets fewer outputs than it has runs with the driver's block size.
        if (output_count < pluginOutputs) block = driver_block;
        takesMidi = 1;
    }
    if (id == uint32_t(kIdSingleInstance)) ++g_single_instances;
    if (int32_t(id) == kIdBlockLimitA || int32_t(id) == kIdBlockLimitB)
        block = std::min(block, kLimitedBlock);
    // Process advances by at most this many frames a turn, so a size of zero would keep it looping
    // forever.
    block = std::max(block, 1);
    try {
        // Two input copies, silence, and one sink for the outputs the host does not take.
        scratch_.assign(size_t(block) * 4, 0.0f);
    } catch (const std::bad_alloc&) {
        ClosePlugin();
        return kErrNoMemory;
    }
    record_->timeInfo.sampleRate = sample_rate;
    VstDispatch(*record_, vst2::effSetSampleRate, 0, 0, nullptr, float(sample_rate));
    VstDispatch(*record_, vst2::effSetBlockSize, 0, block);
    // Comes after rate and block size, which VST 2 expects to be set while the effect is off.
    VstDispatch(*record_, vst2::effMainsChanged, 0, 1);
    Idle();
    record_->idleRoutine = &IdleRelay;
    record_->idleUser = this;
    record_->timeRoutine = &FillTime;
    isOpen = 1;
    blockSize = block;
    stereoOutputMask = 3;
    for (int32_t k = 2; k < pluginOutputs; ++k) {
        VstPinProperties pin{};
        // Preset to stereo, so an effect that leaves the pin untouched counts as stereo. Bits 0
        // and 1 are set from the start; four outputs that are all stereo give 15.
        pin.flags = vst2::kPinIsStereo;
        VstDispatch(*record_, vst2::effGetOutputProperties, k, 0, &pin);
        if (pin.flags & vst2::kPinIsStereo) stereoOutputMask |= 1u << k;
    }
    if (new_outputs != old_outputs) {
        std::snprintf(text, sizeof text,
                      "[1][\"%s\"|Number of outputs changed from %d to %d.|Please reboot Mizar.][Continue]",
                      record_->displayName.c_str(), old_outputs, new_outputs);
        Alert(text);
    }
    if (new_outputs > kVstMaxOutputs) {
        std::snprintf(text, sizeof text,
                      "[1][\"%s\"|Number of outputs too high (%d).|The maximum is %d.][Continue]",
                      record_->displayName.c_str(), new_outputs, kVstMaxOutputs);
        Alert(text);
    }
    return 0;
}

int32_t VstPluginWrapper::ClosePlugin() {
    if (!isOpen) return 0;
    // Cleared first, so program changes and audio calls do nothing with the effect while it shuts
    // down.
    isOpen = 0;
    VstDispatch(*record_, vst2::effMainsChanged, 0, 0);
    // Still works here, as it depends on needsIdle and not on isOpen.
    Idle();
    VstDispatch(*record_, vst2::effClose);
    VstPluginUnload(*record_);
    record_->automateRoutine = nullptr;
    record_->idleRoutine = nullptr;
    if (id == uint32_t(kIdSingleInstance) && g_single_instances > 0) --g_single_instances;
    return 0;
}

int32_t VstPluginWrapper::SetSampleRate(int32_t rate) {
    // An unchanged rate returns early and spares the effect an off and on that could be heard.
    if (!isOpen || rate <= 0 || record_->timeInfo.sampleRate == double(rate)) return 0;
    VstDispatch(*record_, vst2::effMainsChanged, 0, 0);
    record_->timeInfo.sampleRate = rate;
    VstDispatch(*record_, vst2::effSetSampleRate, 0, 0, nullptr, float(rate));
    VstDispatch(*record_, vst2::effMainsChanged, 0, 1);
    return 0;
}

// Hands over the events still queued, whatever their time, then switches the effect off and on so
// that it can clear its sound. A waiting note-off is thus not lost.
int32_t VstPluginWrapper::Flush() {
    if (!isOpen) return 0;
    if (midiQueue != nullptr) {
        MidiEventBlock* b = MidiEventQueueTake(midiQueue, 0, kMidiTimeMax);
        // Their old offsets belong to blocks that will not be played, so they all move to the
        // start.
        for (int32_t i = 0; i < b->numEvents; ++i)
            b->events[i]->deltaFrames = 0;
        if (b->numEvents > 0) VstDispatch(*record_, vst2::effProcessEvents, 0, 0, b);
    }
    relative_pending_ = false;
    record_->blockPosition = 0;
    VstDispatch(*record_, vst2::effMainsChanged, 0, 0);
    VstDispatch(*record_, vst2::effMainsChanged, 0, 1);
    return 0;
}

void VstPluginWrapper::SendMidiEvents(const HostMidiEvent* first) {
    if (midiQueue != nullptr) MidiEventQueueAdd(midiQueue, first);
}

void VstPluginWrapper::QueueEvents(const void* list, int32_t count, int32_t) {
    if (midiQueue == nullptr || list == nullptr) return;
    // The list is timed from where the last block ended; Process corrects the queue if playback
    // goes on elsewhere.
    relative_pending_ =
        MidiEventQueueAddList(midiQueue, static_cast<const PluginMidiEvent*>(list), count, next_position_);
}

// Renders in slices of at most blockSize frames: 1000 frames at 512 become 512 and 488. Each slice
// chooses its buffers, sends its events and then calls the effect. inputs must have four entries,
// though they may be null.
void VstPluginWrapper::Process(float* const* inputs, float* const* outputs, int32_t position, int32_t frames,
                               void*, int32_t) noexcept {
    const int32_t host_outputs = std::clamp<int32_t>(output_count, 0, kVstMaxOutputs);
    if (!isOpen || record_->effect == nullptr) {
        // With no running effect the outputs are cleared, so that old buffer contents are not
        // heard.
        for (int32_t k = 0; k < host_outputs; ++k)
            if (outputs[k] != nullptr && frames > 0) std::fill_n(outputs[k], frames, 0.0f);
        return;
    }
    VstEffect* e = record_->effect;
    const size_t bs = size_t(blockSize);
    float* copy[2] = {scratch_.data(), scratch_.data() + bs};
    float* silence = scratch_.data() + 2 * bs;
    float* sink = scratch_.data() + 3 * bs;
    const float* in[2] = {inputs[0], inputs[1]};
    // A connected second pair replaces the first; if only its left channel is there, it feeds both
    // sides.
    if (inputs[2] != nullptr) {
        in[0] = inputs[2];
        in[1] = inputs[3] != nullptr ? inputs[3] : inputs[2];
    }
    if (in[1] == nullptr) in[1] = in[0];
    float* out[kVstMaxOutputs];
    const bool replacing = (e->flags & vst2::effFlagsCanReplacing) && useReplacing;
    // If the last block ended at 4800 and this one starts at 0, the queued events move by -4800.
    if (midiQueue != nullptr && relative_pending_ && position != next_position_)
        PluginMidiQueueShift(midiQueue, position - next_position_);
    relative_pending_ = false;
    float* plug_in[kVstMaxOutputs];
    const int32_t ins = std::clamp(pluginInputs, 0, kVstMaxOutputs);
    const int32_t outs = std::clamp(pluginOutputs, 0, kVstMaxOutputs);
    int32_t done = 0;
    while (done < frames) {
        const int32_t n = std::min(blockSize, frames - done);
        for (int32_t k = 0; k < ins; ++k) {
            // Just the first two inputs can carry signal; further ones read the silent buffer.
            const float* src = k < 2 ? in[k] : nullptr;
            if (src == nullptr) {
                plug_in[k] = silence;
                continue;
            }
            // An input that is also an output buffer is read from a copy.
            bool shared = false;
            for (int32_t j = 0; j < host_outputs && !shared; ++j)
                shared = outputs[j] != nullptr && outputs[j] + done == src + done;
            if (shared) {
                std::copy_n(src + done, n, copy[k]);
                plug_in[k] = copy[k];
            } else {
                plug_in[k] = const_cast<float*>(src) + done;
            }
        }
        for (int32_t k = 0; k < outs; ++k)
            out[k] = k < host_outputs && outputs[k] != nullptr ? outputs[k] + done : sink;
        // Set for each slice, because the effect may ask for the time during the calls below.
        record_->blockPosition = uint32_t(position + done);
        if (midiQueue != nullptr) {
            // Taken per slice and sent before rendering, as VST 2 applies events to the audio call
            // that follows.
            MidiEventBlock* b = MidiEventQueueTake(midiQueue, position + done, position + done + n);
            if (b->numEvents > 0) VstDispatch(*record_, vst2::effProcessEvents, 0, 0, b);
        }
        if (replacing && e->processReplacing != nullptr) {
            e->processReplacing(e, plug_in, out, n);
        } else if (e->process != nullptr) {
            // process adds to its outputs, so they are cleared first. Inputs sharing those buffers
            // were copied above, or this would erase them.
            for (int32_t k = 0; k < outs; ++k)
                std::fill_n(out[k], n, 0.0f);
            e->process(e, plug_in, out, n);
        }
        done += n;
    }
    processedInPlace = 0;
    // The expected start of the next block, used as the time base in QueueEvents.
    next_position_ = position + frames;
}

// Returns null for an unknown number, a record that reports an error or lack of memory. Otherwise
// the caller owns the wrapper, which still needs OpenPlugin before it makes sound.
PluginInterface* VstPluginCreate(int32_t n) {
    const VstListEntry* entry = VstPluginsEntry(n);
    if (entry == nullptr) return nullptr;
    auto record = std::make_unique<VstPluginRecord>();
    VstPluginOpen(*record, *entry);
    if (record->error != 0) return nullptr;
    return new (std::nothrow) VstPluginWrapper(std::move(record));
}

} // namespace mizar::audio::hosting
