#pragma once
// The card's own processing offered as plug-ins: channel equalizer bands, channel delay,
// attenuation and phase, dynamics and the two effect processors. A card block computes nothing;
// while inserted it holds the card parts of one mixer channel (taken from a free list) and sends
// every parameter change to them. GUI thread.
#include <array>
#include <cstdint>
#include <memory>

#include "audio/engine/plugin_interface.h"
#include "hardware/ds2416/ds2416_parts.h"

namespace mizar::hardware::ds2416 {

constexpr uint32_t Ds2416FourCc(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint8_t(d);
}
constexpr uint32_t kDs2416Vendor = Ds2416FourCc('Y', 'A', 'M', 'A');
constexpr uint32_t kDs2416EqClass = Ds2416FourCc('d', 'E', 'Q', '1');
constexpr uint32_t kDs2416DelayClass = Ds2416FourCc('d', 'D', 'l', 'y');
constexpr uint32_t kDs2416AttClass = Ds2416FourCc('d', 'A', 't', 't');
constexpr uint32_t kDs2416DynClass = Ds2416FourCc('d', 'D', 'y', '1');
constexpr uint32_t kDs2416EffectClass = Ds2416FourCc('d', 'E', 'f', 'f');

// Can-do selectors the blocks answer.
constexpr int32_t kDs2416CanDoClassId = 0x201, kDs2416CanDoVendor = 0x202, kDs2416CanDoParameterCount = 0x203,
                  kDs2416CanDoKind = 0x204, kDs2416CanDoEqBands = 0x20a, kDs2416CanDoEq = 0x20b,
                  kDs2416CanDoEqQ = 0x20d;
// Set indexes that initialise and reset the card parts of the block's node.
constexpr int16_t kDs2416SetInit = 1000, kDs2416SetReset = 1001;
constexpr int32_t kDs2416NoMoreInserts = -2001, kDs2416InsertImpossible = -2002;

enum Ds2416BlockKind : int32_t {
    kDs2416KindNone = 0,
    kDs2416KindEq = 1,
    kDs2416KindDelay = 2,
    kDs2416KindAtt = 3,
    kDs2416KindDyn = 4,
    kDs2416KindEffect = 5,
};

constexpr int kDs2416EqTypes = 12, kDs2416DynTypes = 6, kDs2416EffectTypes = 40;
constexpr int kDs2416BlockCount = 60; // 12 equalizers, delay, attenuation, 6 dynamics, 40 effects
constexpr int kDs2416EffectValues = 15;
constexpr int kDs2416HqPitch = 18;

// One entry of a free list: the card parts one block controls (part B null for a mono channel).
struct Ds2416PartNode {
    Ds2416PartNode* next = nullptr;
    Ds2416Part* a = nullptr;
    Ds2416Part* b = nullptr;
};
// A free list is its head.
using Ds2416FreeList = Ds2416PartNode*;

// Name texts: at most `size` characters are written, then a terminator (the buffer holds size + 1).
class Ds2416Block : public audio::PluginInterface {
public:
    Ds2416Block(uint32_t class_id, int32_t parameter_count, Ds2416BlockKind kind);
    ~Ds2416Block() override;

    /*  0 */ int32_t PluginName(int16_t size, char* text) override;
    /*  1 */ int32_t CanDo(int32_t selector) override;
    /*  2 */ int32_t ClassId(uint8_t* buffer, int32_t size) override;
    /*  3 */ int32_t AcceptsChannels(int16_t inputs, int16_t outputs) override;
    /*  4 */ int32_t ParameterName(int16_t index, int16_t size, char* text) override;
    /*  5 */ int32_t ParameterText(int16_t index, int32_t value, int16_t size, char* text) override;
    /*  7 */ int32_t ParameterUnit(int16_t index, int16_t size, char* text) override;
    // A settings record: class id, vendor, parameter count, then one 32-bit value per parameter,
    // native order. Parameter 0 (the bypass) is never restored. 0, or -1 when it is not ours.
    /* 15 */ int32_t SetChunk(const void* record, int32_t size) override;
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}

    // Takes the first node of `list` and initialises its parts: 0, or -2001 when the list is empty.
    int32_t Insert(Ds2416FreeList* list);
    // Resets the parts and pushes the node back at the head of its list; nothing without a node.
    void Remove();

    uint32_t class_id() const { return class_id_; }
    int32_t parameter_count() const { return parameter_count_; }
    Ds2416BlockKind kind() const { return kind_; }
    const Ds2416PartNode* node() const { return node_; }

protected:
    virtual const char* ShortName() const = 0;
    virtual const char* LongName() const = 0;
    // Empty texts by default.
    virtual const char* NameOf(int16_t) const { return ""; }
    virtual const char* UnitOf(int16_t) const { return ""; }
    virtual void TextOf(int16_t, int32_t, char* out, size_t size) const;
    bool inserted() const { return node_ != nullptr && node_->a != nullptr; }

    uint32_t class_id_;
    int32_t parameter_count_;
    Ds2416BlockKind kind_;
    Ds2416PartNode* node_ = nullptr;
    Ds2416FreeList* list_ = nullptr;
};

class Ds2416EqBlock final : public Ds2416Block {
public:
    explicit Ds2416EqBlock(int type);
    ~Ds2416EqBlock() override { Remove(); }
    int32_t ParameterFlags(int16_t index) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;

protected:
    const char* ShortName() const override;
    const char* LongName() const override;
    const char* NameOf(int16_t index) const override;
    const char* UnitOf(int16_t index) const override;
    void TextOf(int16_t index, int32_t value, char* out, size_t size) const override;

private:
    int type_;
};

class Ds2416DelayBlock final : public Ds2416Block {
public:
    Ds2416DelayBlock();
    ~Ds2416DelayBlock() override { Remove(); }
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;

protected:
    const char* ShortName() const override { return "Ch. Delay"; }
    const char* LongName() const override { return "Channel Delay"; }
    const char* NameOf(int16_t index) const override;
    void TextOf(int16_t index, int32_t value, char* out, size_t size) const override;
};

class Ds2416AttBlock final : public Ds2416Block {
public:
    Ds2416AttBlock();
    ~Ds2416AttBlock() override { Remove(); }
    int32_t ParameterFlags(int16_t index) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;

protected:
    const char* ShortName() const override { return "Ch. Att/G"; }
    const char* LongName() const override { return "Channel Attenuation/Gain"; }
    const char* NameOf(int16_t index) const override;
    const char* UnitOf(int16_t index) const override;
    void TextOf(int16_t index, int32_t value, char* out, size_t size) const override;

private:
    int32_t Send() const;
    uint8_t bypass_ = 0, gain_ = 96, phase_ = 0;
};

class Ds2416DynBlock final : public Ds2416Block {
public:
    explicit Ds2416DynBlock(int type);
    ~Ds2416DynBlock() override { Remove(); }
    int32_t ParameterFlags(int16_t index) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;

protected:
    const char* ShortName() const override;
    const char* LongName() const override;
    const char* NameOf(int16_t index) const override;
    const char* UnitOf(int16_t index) const override;
    void TextOf(int16_t index, int32_t value, char* out, size_t size) const override;

private:
    bool gate() const { return type_ == 1 || type_ == 2; }
    bool compander() const { return type_ == 4 || type_ == 5; }
    int type_;
};

class Ds2416EffectBlock final : public Ds2416Block {
public:
    explicit Ds2416EffectBlock(int type);
    ~Ds2416EffectBlock() override;
    int32_t PluginName(int16_t size, char* text) override;
    int32_t ParameterFlags(int16_t index) override;
    int32_t ParameterSteps(int16_t index) override;
    int32_t ParameterUnit(int16_t index, int16_t size, char* text) override;
    int32_t GetParameter(int16_t index) override;
    int32_t SetParameter(int16_t index, int32_t value) override;

    // The processor (0 or 1) the block's node drives and the channel-on part that switches it.
    void SetProcessor(int32_t processor, const Ds2416ChOn* channel_on);
    int32_t processor() const { return processor_; }
    int type() const { return type_; }

protected:
    const char* ShortName() const override;
    const char* LongName() const override;
    const char* NameOf(int16_t index) const override;
    void TextOf(int16_t index, int32_t value, char* out, size_t size) const override;

private:
    const Ds2416Effect* texts() const;
    int type_;
    uint16_t values_[kDs2416EffectValues] = {};
    uint8_t bypass_ = 0;
    int32_t processor_ = 0;
    const Ds2416ChOn* channel_on_ = nullptr;
    std::unique_ptr<Ds2416Effect> own_;
};

// The card block at plug-in index 0 to 59: 0-11 equalizers, 12 delay, 13 attenuation, 14-19
// dynamics, 20-59 effects. Null out of range or when it cannot be made.
Ds2416Block* Ds2416CreateBlock(int32_t index);
// The card block a plug-in is, by its vendor answer; null for any other plug-in.
Ds2416Block* Ds2416AsBlock(audio::PluginInterface* plugin);
// The name of effect type t ("Reverb Hall"), its parameter count (without the bypass), and the
// name of its parameter p (1 to count).
const char* Ds2416EffectName(int type);
int Ds2416EffectParameterCount(int type);

// The free lists of one mixer channel (or channel pair): four equalizer bands, delay,
// attenuation and dynamics. Nodes live here, so the owner must outlive every inserted block.
struct Ds2416ChannelLists {
    Ds2416PartNode eq_nodes[Ds2416Equalizer::kBands];
    Ds2416PartNode delay_node, att_node, dyn_node;
    Ds2416FreeList eq = nullptr, delay = nullptr, att = nullptr, dyn = nullptr;
    bool has_delay = false;

    // Links the nodes over the given parts (a null part leaves that list without the part, and
    // the block taking it then answers -1 to every set). Band 0 comes out first.
    void Build(const std::array<std::unique_ptr<Ds2416Equalizer>, Ds2416Equalizer::kBands>* eq_a,
               const std::array<std::unique_ptr<Ds2416Equalizer>, Ds2416Equalizer::kBands>* eq_b,
               Ds2416Delay* delay_part, Ds2416Attenuator* att_a, Ds2416Attenuator* att_b,
               Ds2416Dynamics* dyn_a, Ds2416Dynamics* dyn_b, bool with_delay);
    // The list a block of `kind` takes, or null when this channel has none of that kind.
    Ds2416FreeList* ListFor(Ds2416BlockKind kind);
};

// A card block onto a channel's lists: 0, -2001 when the kind's parts are all taken, -2002 when
// the channel has no parts of that kind (effects never go onto a channel).
int32_t Ds2416InsertOnChannel(Ds2416Block* block, Ds2416ChannelLists& lists);

} // namespace mizar::hardware::ds2416
