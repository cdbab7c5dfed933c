#pragma once
// The built-in plug-in library: the sixty-four identifiers in the host's list order, the factory
// table with every class's identity, the global options word and the graphics heartbeat.
//
// The effect and instrument front-ends live in libraries above this one: each registers its
// constructor for its identifier (RegisterBuiltinPluginConstructor) at start-up. Until then a row
// creates nothing and CreateBuiltinPlugin answers null.
#include <cstdint>

namespace mizar::plugins {

class BuiltinPlugin;
class PluginHostCallback;

constexpr int32_t kPluginLibraryCount = 64;
constexpr int32_t kPluginLibraryVersion = 88;
constexpr int32_t kFirstBuiltinId = 139;
constexpr int32_t kLastBuiltinId = 230;
constexpr int32_t kSamplerModuleId = 234;

// 64 identifiers, then a 0 word.
extern const uint16_t PluginIdTable[kPluginLibraryCount + 1];

// One row of the factory table: the values a front-end passes to PluginSetIdentity.
struct BuiltinPluginClass {
    int32_t id;
    const char* class_name;
    const char* long_name;
    const char* short_name;
    int32_t version;
    uint32_t flags;
    int32_t spare1;
    int32_t spare2;
    const char* category; // null: no category
};

// The row of an identifier (the sampler module's row included), or null.
const BuiltinPluginClass* BuiltinPluginClassOf(int32_t id);
// Sets a plug-in's identity from its class row; false for an identifier without a row.
bool PluginSetIdentityFromClass(BuiltinPlugin& p, int32_t id);

// A front-end's constructor: a new plug-in, its identity set; may throw std::bad_alloc.
using BuiltinPluginConstructor = BuiltinPlugin* (*)();
// Installs the constructor of a listed identifier; false for identifiers without a class in the
// library (the sampler module is made by the sampler, never here). Call before the audio engine
// starts; a null constructor removes the row's constructor again.
bool RegisterBuiltinPluginConstructor(int32_t id, BuiltinPluginConstructor construct);

class PluginLibrary {
public:
    PluginLibrary();
    virtual ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    virtual void Reserved2() {}
    virtual int32_t GraphicsReady() const;
    virtual void Reserved4() {}
    virtual int32_t Count() const;
    virtual int32_t IdAt(int32_t index) const;
    virtual BuiltinPlugin* Create(int32_t id);
    virtual void OptionSet(int n);
    virtual void OptionClear(int n);

private:
    bool started_graphics_ = false;
};

// Null when storage runs out. Starts the graphics engine unless it already runs.
PluginLibrary* CreatePluginLibrary();
int32_t PluginLibraryCount();
// The identifier at a library index; 0 outside 0..63.
int32_t PluginLibraryIdAt(int32_t index);
// Null for identifiers outside 139..230, identifiers without a class or constructor, and a failed
// allocation: the caller must check.
BuiltinPlugin* CreateBuiltinPlugin(int32_t id);
// The host wrapper's creation by library index: the plug-in is bound to `host` only when it was
// made, so a missing plug-in is never bound (null for a bad index or an identifier not made).
BuiltinPlugin* PluginLibraryCreateBound(PluginLibrary* library, int32_t index, PluginHostCallback* host);
int32_t PluginLibraryGraphicsReady();
int32_t PluginLibraryVersion();
// One heartbeat of the graphics engine when the library exists and the engine is ready.
void PluginLibraryTickGraphics(PluginLibrary* library);
// The audio engine's GUI pass calls this with its flag word: a flag other than 0 runs one
// heartbeat of the graphics engine (its timers and frame listeners) when the library's start of
// the engine succeeded; otherwise nothing happens.
void PluginLibraryTick(uint32_t flag);

// The graphics engine as the library sees it. The program installs the engine's functions before
// the audio engine starts; without them the library reports graphics not ready (plug-ins still run,
// only panels cannot be drawn).
struct PluginGraphicsHooks {
    bool (*running)() = nullptr;                          // the engine already runs
    bool (*start)(const char* graphics_folder) = nullptr; // true when it started
    void (*stop)() = nullptr;
    void (*tick)() = nullptr; // one heartbeat: panel timers, frame block
};
void PluginLibrarySetGraphicsHooks(const PluginGraphicsHooks& hooks);
void DestroyPluginObject(PluginLibrary* library);
void DestroyPluginObject(BuiltinPlugin* plugin);

// Option n (1..3) is bit n-1 of the options word; option 1: settings chunks are written.
void PluginOptionSet(int n);
void PluginOptionClear(int n);
int PluginOptionTest(int n);

} // namespace mizar::plugins
