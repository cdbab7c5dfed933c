// The OMF Toolkit stand-in: an object model of mobs, tracks and components in memory, written to
// and read from our own container. Reading checks every record length against its parent record
// and every count against the bytes it needs before anything is allocated.
#include "platform/vendor/omf/omf_toolkit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <vector>

namespace mizar::omf {

namespace {

// A container starts with eight bytes: these four, the version and the revision. parse_image
// checks the first two before it reads a record.
constexpr char kMagic[4] = {'M', 'Z', 'O', 'X'};
constexpr uint16_t kContainerVersion = 1;
// Prefix of the ids that new_mob gives out. Mobs read from a file keep the id stored there,
// whatever its prefix.
constexpr uint32_t kOurPrefix = 0x4d5a4f58;
// Also bounds the walks from mob to mob in omfiMobGetNextSource and find_media, so references that
// form a ring come to an end.
constexpr int kMaxDepth = 24;       // nesting of records read from a file
// Must stay below 65536, because Writer::text stores the length in 16 bits.
constexpr uint32_t kMaxText = 4096; // any name or path
// With at most 4 bytes per sample this holds a frame to 64 bytes, so the frame size in read_mob
// cannot overflow.
constexpr int kMaxChannels = 16;
constexpr char kSoundKind[] = "omfi:data:Sound";
// The pan calls store this id and omfeMonoAudioPanGetInfo compares with it. It is part of the
// files written, so a change would stop older files' pans from being known.
constexpr char kPanEffect[] = "omfi:effect:MonoAudioPan";

// Tells which fields of an Object count. The container uses letter tags of its own, so these
// values are not stored and their order is free.
enum class Kind {
    Mob,
    Track,
    Sequence,
    Clip,
    Filler,
    Effect,
    Transition,
    Scope,
    Locator,
    DataKind,
    EffectDef
};

// Invariant: bytes.size() equals samples times bytes per sample times channels. read_mob checks
// it, the write calls keep it, and the read calls index into bytes relying on it.
struct MediaData {
    omfTrackID_t track = 0;
    omfRational_t rate;
    int32_t bits = 16, channels = 1;
    int64_t samples = 0; // frames
    std::vector<uint8_t> bytes;
};

} // namespace

// One struct serves all kinds of object; fields outside the object's kind keep their defaults.
// Pointers between objects own nothing: File::objects does, so they hold until the file is
// deleted.
struct Object {
    Kind kind = Kind::Mob;
    File* file = nullptr;
    // Mob.
    omfMobKind_t mob_kind = kCompMob;
    omfMobID_t id;
    std::string name;
    bool primary = false;
    omfRational_t rate;
    std::string codec;
    // Kept in the order of creation or of the file. Iterators store a position in these lists, so
    // the order is also the order of iteration.
    std::vector<Object*> tracks, locators;
    std::vector<MediaData> media;
    // Track.
    omfTrackID_t track_id = 0;
    int64_t origin = 0;
    // May be null: a track record without a component loads as a track without a segment, so test
    // it before following it.
    Object* segment = nullptr;
    // Components: data kind, length, clip reference, children (sequence parts, scope slots),
    // an effect's input, effect text, pan level and range, a transition's cut point.
    Object* data_kind = nullptr;
    // Stays 0 for a sequence, whose length component_length works out from the children. Read it
    // directly only where the kind is known to be another.
    int64_t length = 0;
    omfSourceRef_t ref;
    std::vector<Object*> children;
    Object* input = nullptr;
    std::string effect_id;
    int32_t level = 0, range = 0;
    int64_t cut_point = 0;
    Object* definition = nullptr; // an effect's or a transition's effect definition
    // Locator.
    std::string locator_kind, path;
    int16_t volume = 0;
    int32_t directory = 0;
    // Extra bytes that came with a Windows locator, stored without being looked into.
    std::vector<uint8_t> block;
};

// Files point to their session but do not own it, and the session keeps no list of its files.
struct Session {
    omfProductIdentification_t ident;
    bool media_ready = false;
};

// Owns all that its handles refer to. Each item has its own allocation, so a handle stays valid
// while the vectors grow, and deleting the file ends them all together.
struct File {
    Session* session = nullptr;
    std::string path;
    bool writable = false;
    int32_t revision = 0;
    std::vector<std::unique_ptr<Object>> objects;
    // The mobs among objects, in the order in which they are written and listed.
    std::vector<Object*> mobs;
    std::vector<std::unique_ptr<SimpleTrack>> simple_tracks;
    std::vector<std::unique_ptr<Media>> media;
    std::vector<std::unique_ptr<Iterator>> iterators;
    // Becomes the minor part of the next new mob's id. Loading does not move it past the ids read,
    // which is enough because a loaded file is not writable and gets no new mobs.
    uint32_t next_mob = 1;
    omfLocatorFailureFn locator_failure = nullptr;

    // Every Object is made here, so its file pointer is set; writable_mob and the test appends
    // rely on that.
    Object* make(Kind k) {
        objects.push_back(std::make_unique<Object>());
        objects.back()->kind = k;
        objects.back()->file = this;
        return objects.back().get();
    }
    // Gives the one object for a name and makes it on first use, so equal kinds within a file are
    // the same pointer. It looks through all objects, so the cost grows with the file.
    Object* kind_named(const std::string& name) {
        for (auto& o : objects)
            if (o->kind == Kind::DataKind && o->name == name) return o.get();
        Object* k = make(Kind::DataKind);
        k->name = name;
        return k;
    }
    // Works as kind_named does, with the effect id as the key.
    Object* definition_named(const std::string& id) {
        for (auto& o : objects)
            if (o->kind == Kind::EffectDef && o->effect_id == id) return o.get();
        Object* d = make(Kind::EffectDef);
        d->effect_id = id;
        return d;
    }
    // Null when no mob has the id. If a file holds the same id twice, the first mob wins.
    Object* mob_by_id(const omfMobID_t& id) {
        for (Object* m : mobs)
            if (m->id == id) return m;
        return nullptr;
    }
};

// A handle for appending. The track and its sequence are already part of the mob, so each append
// takes effect at once and closing only bars further ones.
struct SimpleTrack {
    File* file = nullptr;
    Object* track = nullptr;
    Object* sequence = nullptr;
    bool open = true;
};

// A cursor over one MediaData that either writes or reads, not both. A closed one stays allocated
// until the file closes, so media_data can still recognise and refuse it.
struct Media {
    File* file = nullptr;
    Object* file_mob = nullptr;
    // An index and not a pointer, because creating more media on the mob may move the vector's
    // elements.
    size_t index = 0; // in file_mob->media
    bool write = false, open = true;
    int64_t position = 0; // frames read
};

// Used in two ways: list iteration works with owner and position, a source search with mob and
// track.
struct Iterator {
    File* file = nullptr;
    // Compared by address only. It tells iter_for whether position belongs to the list now asked
    // for.
    const void* owner = nullptr;
    size_t position = 0;
    // A source search: the mob and track it starts from.
    Object* mob = nullptr;
    omfTrackID_t track = 0;
};

namespace {

struct Failure {
    omfErr_t code;
    int times;
};
// Shared by all files and sessions of the process, so an entry lasts beyond the file it was set
// for until it is used up or cleared.
std::map<std::string, Failure>& failures() {
    static std::map<std::string, Failure> f;
    return f;
}
// Counts one use and drops the entry after its last. With times 2 the first two calls get the code
// and the third runs normally.
omfErr_t injected(const char* name) {
    auto& f = failures();
    if (f.empty()) return OM_ERR_NONE;
    auto it = f.find(name);
    // An entry set with times of 0 or less stays in the map but never fires.
    if (it == f.end() || it->second.times <= 0) return OM_ERR_NONE;
    const omfErr_t code = it->second.code;
    if (--it->second.times == 0) f.erase(it);
    return code;
}
// Keyed by __func__, so tests give the plain function name without its namespace. It stands before
// any argument check, so the call has changed nothing when it returns from here.
#define OMF_INJECT()                                                                                         \
    if (const omfErr_t injected_code = injected(__func__)) return injected_code

// The value -32 needs its own branch, as (-32 + 7) / 8 would give -3. The others divide up to
// whole bytes: 24 bits give 31 / 8 = 3.
int32_t bytes_per_sample(int32_t bits) {
    return bits == -32 ? 4 : (bits + 7) / 8;
}
// Both ways of storing a MediaData ask this first, so bytes_per_sample gives 1 to 4 for any stored
// media and a frame size is never 0.
bool bits_valid(int32_t bits) {
    return bits == 8 || bits == 16 || bits == 24 || bits == 32 || bits == -32;
}

// Cuts to size - 1 bytes and ends with a zero: WINL fits whole in size 5 and becomes WI in size 3.
// A null buffer or a size of 0 or less writes nothing, which lets callers leave a text out.
void copy_text(const std::string& s, int32_t size, char* out) {
    if (!out || size <= 0) return;
    const size_t n = std::min(s.size(), size_t(size - 1));
    std::memcpy(out, s.data(), n);
    out[n] = 0;
}

// False for null, so callers need no test of their own before it.
bool is_component(const Object* o) {
    return o && (o->kind == Kind::Sequence || o->kind == Kind::Clip || o->kind == Kind::Filler ||
                 o->kind == Kind::Effect || o->kind == Kind::Transition || o->kind == Kind::Scope);
}

// The length a sequence plays: its parts less the overlaps of its transitions.
// Lengths come from the file: the sum saturates instead of overflowing.
int64_t component_length(const Object* c) {
    // Effects and scopes answer their stored length, whatever is inside them. For a sequence of
    // clip 100, transition 20, clip 50 the loop gives 100 - 20 + 50 = 130.
    if (c->kind != Kind::Sequence) return c->length;
    int64_t n = 0;
    for (const Object* p : c->children) {
        const int64_t part = p->kind == Kind::Transition ? p->length : component_length(p);
        int64_t sum = 0;
        const bool over = p->kind == Kind::Transition ? __builtin_sub_overflow(n, part, &sum)
                                                      : __builtin_add_overflow(n, part, &sum);
        // Adding a positive part or taking away a negative one runs off the top; the other two
        // cases run off the bottom. Parts after that are not counted.
        if (over) return (p->kind == Kind::Transition) == (part > 0) ? INT64_MIN : INT64_MAX;
        n = sum;
    }
    return n;
}

// ---- Writing the container ----

struct Writer {
    // Numbers go out lowest byte first by shifting, so files do not depend on the machine's byte
    // order: 0x0102 is stored as 02 01. Signed values are cast to unsigned here and back in
    // Reader.
    std::vector<uint8_t> out;
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) {
        for (int i = 0; i < 2; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        for (int i = 0; i < 8; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    }
    void text(const std::string& s) {
        // Longer text is cut, because Reader::text refuses a length above kMaxText and the whole
        // file would fail to load.
        const size_t n = std::min<size_t>(s.size(), kMaxText);
        u16(uint16_t(n));
        out.insert(out.end(), s.begin(), s.begin() + std::ptrdiff_t(n));
    }
    void blob(const std::vector<uint8_t>& b) {
        u32(uint32_t(b.size()));
        out.insert(out.end(), b.begin(), b.end());
    }
    void id(const omfMobID_t& m) {
        u32(m.prefix);
        u32(m.major);
        u32(m.minor);
    }
    void rate(const omfRational_t& r) {
        u32(uint32_t(r.numerator));
        u32(uint32_t(r.denominator));
    }
    // Starts a record with its tag and four zero bytes that end fills in later. It returns an
    // offset to the payload and not a pointer, since out may move as it grows. Inner records must
    // be ended before the outer one.
    size_t begin(char tag) {
        u8(uint8_t(tag));
        u32(0);
        return out.size();
    }
    // The length counts the payload only. A filler of kind omfi:data:Sound has 2 + 15 + 8 = 25
    // payload bytes, so 25 goes into the four bytes before start and the whole record takes 30.
    void end(size_t start) {
        const uint32_t n = uint32_t(out.size() - start);
        for (int i = 0; i < 4; ++i)
            out[start - 4 + size_t(i)] = uint8_t(n >> (8 * i));
    }
};

std::string kind_name(const Object* c) {
    return c->data_kind ? c->data_kind->name : std::string();
}

// Nested parts are written by recursion inside their parent's payload. The order of fields here is
// the format: read_component must take the same fields in the same order.
void write_component(Writer& w, const Object* c) {
    switch (c->kind) {
    case Kind::Sequence: {
        const size_t s = w.begin('Q');
        w.text(kind_name(c));
        // A sequence stores no length, as it follows from these parts.
        for (const Object* p : c->children)
            write_component(w, p);
        w.end(s);
        break;
    }
    case Kind::Clip: {
        const size_t s = w.begin('C');
        w.text(kind_name(c));
        w.u64(uint64_t(c->length));
        w.id(c->ref.sourceID);
        w.u32(c->ref.sourceTrackID);
        w.u64(uint64_t(c->ref.startTime));
        w.end(s);
        break;
    }
    case Kind::Filler: {
        const size_t s = w.begin('F');
        w.text(kind_name(c));
        w.u64(uint64_t(c->length));
        w.end(s);
        break;
    }
    case Kind::Effect: {
        const size_t s = w.begin('E');
        w.text(kind_name(c));
        w.text(c->definition ? c->definition->effect_id : std::string());
        w.u64(uint64_t(c->length));
        w.u32(uint32_t(c->level));
        w.u32(uint32_t(c->range));
        // The input comes last and has no flag of its own: the reader takes bytes left in the
        // record as the sign that there is one.
        if (c->input) write_component(w, c->input);
        w.end(s);
        break;
    }
    case Kind::Transition: {
        const size_t s = w.begin('X');
        w.text(kind_name(c));
        w.u64(uint64_t(c->length));
        w.u64(uint64_t(c->cut_point));
        w.text(c->definition ? c->definition->effect_id : std::string());
        w.u32(uint32_t(c->level));
        w.end(s);
        break;
    }
    case Kind::Scope: {
        const size_t s = w.begin('N');
        w.text(kind_name(c));
        // Unlike a sequence, a scope stores its length, because it is not worked out from the
        // slots.
        w.u64(uint64_t(c->length));
        for (const Object* p : c->children)
            write_component(w, p);
        w.end(s);
        break;
    }
    default:
        break;
    }
}

// Builds the whole image in memory. Only what hangs on a mob is written, so a clip that was made
// but never attached is left out.
std::vector<uint8_t> write_image(const File& f) {
    Writer w;
    w.out.reserve(256);
    for (char c : kMagic)
        w.u8(uint8_t(c));
    w.u16(kContainerVersion);
    w.u16(uint16_t(f.revision));
    // Data kinds and effect definitions have no records. They go out as texts inside the
    // components that use them and are made again on reading.
    for (const Object* m : f.mobs) {
        const size_t s = w.begin('M');
        w.u8(uint8_t(m->mob_kind));
        w.u8(m->primary ? 1 : 0);
        w.id(m->id);
        w.text(m->name);
        w.rate(m->rate);
        w.text(m->codec);
        // read_mob goes by tag, so locators, media and tracks could be mixed; only the order
        // within each of the three matters.
        for (const Object* l : m->locators) {
            const size_t ls = w.begin('L');
            w.text(l->locator_kind);
            w.text(l->path);
            w.u16(uint16_t(l->volume));
            w.u32(uint32_t(l->directory));
            w.blob(l->block);
            w.end(ls);
        }
        for (const MediaData& d : m->media) {
            const size_t ds = w.begin('D');
            w.u32(d.track);
            w.rate(d.rate);
            w.u32(uint32_t(d.bits));
            w.u32(uint32_t(d.channels));
            w.u64(uint64_t(d.samples));
            w.blob(d.bytes);
            w.end(ds);
        }
        for (const Object* t : m->tracks) {
            const size_t ts = w.begin('T');
            w.u32(t->track_id);
            w.text(t->name);
            w.rate(t->rate);
            w.u64(uint64_t(t->origin));
            if (t->segment) write_component(w, t->segment);
            w.end(ts);
        }
        w.end(s);
    }
    return w.out;
}

// ---- Reading the container ----

struct Reader {
    // A cursor over bytes it does not own. After the first failed read ok stays false and later
    // reads give zero or empty, so a caller can read a run of fields and test ok once at the end.
    const uint8_t* p;
    size_t left;
    bool ok = true;
    // Must come before any byte is touched. Once ok is false even need(0) fails, which stops a
    // text or blob whose count could not be read.
    bool need(size_t n) {
        if (!ok || left < n) return ok = false;
        return true;
    }
    uint64_t le(int n) {
        if (!need(size_t(n))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= uint64_t(p[i]) << (8 * i);
        p += n;
        left -= size_t(n);
        return v;
    }
    uint8_t u8() { return uint8_t(le(1)); }
    uint16_t u16() { return uint16_t(le(2)); }
    uint32_t u32() { return uint32_t(le(4)); }
    int64_t i64() { return int64_t(le(8)); }
    std::string text() {
        const uint16_t n = u16();
        if (n > kMaxText || !need(n)) return ok = false, std::string();
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return s;
    }
    std::vector<uint8_t> blob() {
        const uint32_t n = u32();
        // The count comes from the file. Testing it against the bytes left makes a huge number
        // fail here and not in an allocation.
        if (!need(n)) return {};
        std::vector<uint8_t> b(p, p + n);
        p += n;
        left -= n;
        return b;
    }
    omfMobID_t id() {
        omfMobID_t m;
        m.prefix = u32();
        m.major = u32();
        m.minor = u32();
        return m;
    }
    omfRational_t rate() {
        omfRational_t r;
        r.numerator = int32_t(u32());
        r.denominator = int32_t(u32());
        return r;
    }
    // The next record: its tag and a reader over exactly its payload.
    bool record(char* tag, Reader* body) {
        *tag = char(u8());
        const uint32_t n = u32();
        if (!need(n)) return false;
        *body = Reader{p, n};
        // The outer reader steps over the payload now, so it stands at the next record whatever
        // the inner reader does, and the inner one cannot run past its own end.
        p += n;
        left -= n;
        return true;
    }
};

// Declared ahead because read_children and read_component call each other.
omfErr_t read_component(File& f, Reader& r, int depth, Object** out);

// Reads records until the body is used up. Each takes at least five bytes for its tag and length,
// so every round moves on.
omfErr_t read_children(File& f, Reader& body, int depth, std::vector<Object*>* into) {
    while (body.ok && body.left > 0) {
        Object* c = nullptr;
        if (const omfErr_t e = read_component(f, body, depth + 1, &c)) return e;
        into->push_back(c);
    }
    return body.ok ? OM_ERR_NONE : OM_ERR_BAD_RECORD;
}

// Sets out only on success. An object from a failed record stays in File::objects attached to
// nothing, and goes when the failed load drops the file.
omfErr_t read_component(File& f, Reader& r, int depth, Object** out) {
    // A track's segment starts at depth 1, so 24 nested records are accepted and a 25th is refused
    // before it is read.
    if (depth > kMaxDepth) return OM_ERR_BAD_RECORD;
    char tag = 0;
    Reader b{nullptr, 0};
    if (!r.record(&tag, &b)) return OM_ERR_BAD_RECORD;
    Object* c = nullptr;
    switch (tag) {
    case 'Q':
        c = f.make(Kind::Sequence);
        c->data_kind = f.kind_named(b.text());
        if (const omfErr_t e = read_children(f, b, depth, &c->children)) return e;
        // Only direct children are tested; a sequence inside a scope that lies in this one is
        // accepted.
        for (const Object* p : c->children)
            if (p->kind == Kind::Sequence) return OM_ERR_BAD_RECORD; // sequences hold no sequences
        break;
    case 'C':
        c = f.make(Kind::Clip);
        // Fields are not tested one by one. A failed read fills in zeros and empty texts, and the
        // check after the switch then refuses the record.
        c->data_kind = f.kind_named(b.text());
        c->length = b.i64();
        c->ref.sourceID = b.id();
        c->ref.sourceTrackID = b.u32();
        c->ref.startTime = b.i64();
        break;
    case 'F':
        c = f.make(Kind::Filler);
        c->data_kind = f.kind_named(b.text());
        c->length = b.i64();
        break;
    case 'E':
        c = f.make(Kind::Effect);
        c->data_kind = f.kind_named(b.text());
        c->definition = f.definition_named(b.text());
        c->length = b.i64();
        c->level = int32_t(b.u32());
        c->range = int32_t(b.u32());
        // Bytes still left can only be the input, so an effect without one simply ends here and
        // keeps a null input.
        if (b.ok && b.left > 0) {
            if (const omfErr_t e = read_component(f, b, depth + 1, &c->input)) return e;
        }
        break;
    case 'X':
        c = f.make(Kind::Transition);
        c->data_kind = f.kind_named(b.text());
        c->length = b.i64();
        c->cut_point = b.i64();
        c->definition = f.definition_named(b.text());
        c->level = int32_t(b.u32());
        break;
    case 'N':
        c = f.make(Kind::Scope);
        c->data_kind = f.kind_named(b.text());
        c->length = b.i64();
        if (const omfErr_t e = read_children(f, b, depth, &c->children)) return e;
        break;
    default:
        return OM_ERR_BAD_RECORD;
    }
    // The record must be used up exactly: bytes left over are refused like bytes lacking. Stored
    // negative lengths are refused for every kind.
    if (!b.ok || b.left != 0 || c->length < 0) return OM_ERR_BAD_RECORD;
    *out = c;
    return OM_ERR_NONE;
}

// Reads the fixed fields in the order write_image puts them, then sub-records by tag until the
// body is used up.
omfErr_t read_mob(File& f, Reader& b) {
    Object* m = f.make(Kind::Mob);
    const uint8_t kind = b.u8();
    // Accepts 0 to 2. kAllMob is a search value and must not get in, since list_file uses the kind
    // as an index into three names.
    if (kind > kFileMob) return OM_ERR_BAD_RECORD;
    m->mob_kind = omfMobKind_t(kind);
    m->primary = b.u8() != 0;
    m->id = b.id();
    m->name = b.text();
    m->rate = b.rate();
    m->codec = b.text();
    while (b.ok && b.left > 0) {
        char tag = 0;
        Reader r{nullptr, 0};
        if (!b.record(&tag, &r)) return OM_ERR_BAD_RECORD;
        if (tag == 'L') {
            Object* l = f.make(Kind::Locator);
            l->locator_kind = r.text();
            l->path = r.text();
            l->volume = int16_t(r.u16());
            l->directory = int32_t(r.u32());
            l->block = r.blob();
            // omfmLocatorGetInfo hands the kind out in a buffer of five bytes, so four characters
            // and a zero are what fits.
            if (l->locator_kind.size() != 4) return OM_ERR_BAD_RECORD;
            m->locators.push_back(l);
        } else if (tag == 'D') {
            MediaData d;
            d.track = r.u32();
            d.rate = r.rate();
            d.bits = int32_t(r.u32());
            d.channels = int32_t(r.u32());
            d.samples = r.i64();
            // Bits and channels are checked first, because the frame size made from them is the
            // divisor in the next check.
            if (!r.ok || !bits_valid(d.bits) || d.channels < 1 || d.channels > kMaxChannels || d.samples < 0)
                return OM_ERR_BAD_RECORD;
            // The byte count is checked against the frames before the bytes are taken.
            const uint64_t frame = uint64_t(bytes_per_sample(d.bits)) * uint64_t(d.channels);
            const uint32_t n = r.u32();
            // Dividing before multiplying keeps the product from overflowing. With 16-bit stereo a
            // frame is 4 bytes, so 40 bytes go with 10 frames: 11 frames fail the division test,
            // and 42 bytes with 10 frames fail the equality.
            if (!r.ok || uint64_t(d.samples) > uint64_t(n) / frame || uint64_t(d.samples) * frame != n ||
                r.left < n)
                return OM_ERR_BAD_RECORD;
            d.bytes.assign(r.p, r.p + n);
            r.p += n;
            r.left -= n;
            m->media.push_back(std::move(d));
        } else if (tag == 'T') {
            Object* t = f.make(Kind::Track);
            t->track_id = r.u32();
            t->name = r.text();
            t->rate = r.rate();
            t->origin = r.i64();
            // The segment is optional, as in write_image, and starts the depth count at 1.
            if (r.ok && r.left > 0) {
                if (const omfErr_t e = read_component(f, r, 1, &t->segment)) return e;
            }
            m->tracks.push_back(t);
        } else {
            return OM_ERR_BAD_RECORD;
        }
        // Holds for all three kinds of sub-record: whatever its branch did not take makes the file
        // damaged.
        if (!r.ok || r.left != 0) return OM_ERR_BAD_RECORD;
    }
    if (!b.ok) return OM_ERR_BAD_RECORD;
    // Only a mob read in full joins the list. Source ids are not looked up here, so a clip may
    // name a mob that comes later in the file, or one that is not there at all.
    f.mobs.push_back(m);
    return OM_ERR_NONE;
}

// Fills an empty File. After an error it is left partly filled, and the callers throw it away.
omfErr_t parse_image(File& f, const uint8_t* data, size_t size) {
    Reader r{data, size};
    // The size test comes first so that memcmp does not read past short data. Eight bytes also
    // cover the version and the revision, so those two reads cannot fail.
    if (size < 8 || std::memcmp(data, kMagic, 4) != 0) return OM_ERR_NOTOMFIFILE;
    r.p += 4;
    r.left -= 4;
    if (r.u16() != kContainerVersion) return OM_ERR_FILEREV_NOT_SUPP;
    f.revision = r.u16();
    // Only mob records may stand at this level. A container with none is accepted as an empty
    // file.
    while (r.left > 0) {
        char tag = 0;
        Reader b{nullptr, 0};
        if (!r.record(&tag, &b) || tag != 'M') return OM_ERR_BAD_RECORD;
        if (const omfErr_t e = read_mob(f, b)) return e;
    }
    return OM_ERR_NONE;
}

// ---- Listing ----

std::string id_text(const omfMobID_t& id) {
    // Three numbers of up to ten digits, two dots and the zero need at most 33 bytes.
    char t[40];
    std::snprintf(t, sizeof t, "%u.%u.%u", id.prefix, id.major, id.minor);
    return t;
}

// Indents two spaces per level. list_file starts a segment at level 2, one step in from its track
// line, and parts and inputs go one deeper each time.
void list_component(std::string& out, const Object* c, int depth) {
    out.append(size_t(depth) * 2, ' ');
    char t[200];
    switch (c->kind) {
    case Kind::Sequence:
        std::snprintf(t, sizeof t, "sequence %s length %lld\n", kind_name(c).c_str(),
                      (long long)component_length(c));
        out += t;
        for (const Object* p : c->children)
            list_component(out, p, depth + 1);
        return;
    case Kind::Clip:
        std::snprintf(t, sizeof t, "clip length %lld ref %s track %u start %lld\n", (long long)c->length,
                      id_text(c->ref.sourceID).c_str(), c->ref.sourceTrackID, (long long)c->ref.startTime);
        out += t;
        return;
    case Kind::Filler:
        std::snprintf(t, sizeof t, "filler length %lld\n", (long long)c->length);
        out += t;
        return;
    case Kind::Effect:
        std::snprintf(t, sizeof t, "effect %s length %lld value %d range %d\n",
                      c->definition ? c->definition->effect_id.c_str() : "", (long long)c->length, c->level,
                      c->range);
        out += t;
        if (c->input) list_component(out, c->input, depth + 1);
        return;
    case Kind::Transition:
        std::snprintf(t, sizeof t, "transition %s length %lld cut %lld level %d\n",
                      c->definition ? c->definition->effect_id.c_str() : "", (long long)c->length,
                      (long long)c->cut_point, c->level);
        out += t;
        return;
    case Kind::Scope:
        std::snprintf(t, sizeof t, "scope length %lld\n", (long long)c->length);
        out += t;
        for (const Object* p : c->children)
            list_component(out, p, depth + 1);
        return;
    default:
        out += "?\n";
    }
}

std::string list_file(const File& f) {
    // Indexed by mob_kind, so the order must follow omfMobKind_t. new_mob and read_mob let only
    // the values 0 to 2 into a mob.
    static const char* const kinds[] = {"composition", "master", "file"};
    std::string out;
    char t[160];
    for (const Object* m : f.mobs) {
        out += "mob ";
        out += kinds[m->mob_kind];
        out += " \"" + m->name + "\" " + id_text(m->id);
        // Among the calls that make mobs only omfmFileMobNew sets a codec and a rate, so the other
        // kinds are listed without them.
        if (m->mob_kind == kFileMob) {
            std::snprintf(t, sizeof t, " codec %s rate %d/%d", m->codec.c_str(), m->rate.numerator,
                          m->rate.denominator);
            out += t;
        }
        out += "\n";
        for (const Object* l : m->locators) {
            std::snprintf(t, sizeof t, "  locator %s", l->locator_kind.c_str());
            out += t;
            out += " \"" + l->path + "\"";
            if (!l->block.empty()) {
                out += " block " + std::to_string(l->block.size()) + " ";
                for (uint8_t b : l->block) {
                    std::snprintf(t, sizeof t, "%02x", b);
                    out += t;
                }
            }
            if (l->locator_kind == "MACL")
                out += " volume " + std::to_string(l->volume) + " dir " + std::to_string(l->directory);
            out += "\n";
        }
        for (const MediaData& d : m->media) {
            std::snprintf(t, sizeof t, "  media track %u rate %d/%d bits %d channels %d samples %lld\n",
                          d.track, d.rate.numerator, d.rate.denominator, d.bits, d.channels,
                          (long long)d.samples);
            out += t;
        }
        for (const Object* tr : m->tracks) {
            std::snprintf(t, sizeof t, "  track %u", tr->track_id);
            out += t;
            out += " \"" + tr->name + "\"";
            std::snprintf(t, sizeof t, " rate %d/%d\n", tr->rate.numerator, tr->rate.denominator);
            out += t;
            if (tr->segment) list_component(out, tr->segment, 2);
        }
    }
    return out;
}

// ---- Shared helpers ----

Object* new_mob(File* f, omfMobKind_t kind, const char* name) {
    Object* m = f->make(Kind::Mob);
    m->mob_kind = kind;
    // Cut to what the container can hold, so the name in memory is the one a reader gets back.
    m->name = name ? std::string(name).substr(0, kMaxText) : std::string();
    m->id = {kOurPrefix, 1, f->next_mob++};
    f->mobs.push_back(m);
    return m;
}

// The mob must come from this very file. Otherwise a new track, owned by f, would be left dangling
// in the other file's mob when f closes.
bool writable_mob(File* f, Object* m) {
    return f && f->writable && m && m->kind == Kind::Mob && m->file == f;
}

// Gives null for a null mob too, so a failed lookup can be passed straight in.
Object* track_of(Object* mob, omfTrackID_t id) {
    if (!mob) return nullptr;
    for (Object* t : mob->tracks)
        if (t->track_id == id) return t;
    return nullptr;
}

// Adds without looking for the id, so callers test track_of first; a second track with the same id
// would never be found.
Object* new_track(File* f, Object* mob, omfTrackID_t id, const char* name, omfRational_t rate,
                  Object* segment) {
    Object* t = f->make(Kind::Track);
    t->track_id = id;
    t->name = name ? std::string(name).substr(0, kMaxText) : std::string();
    t->rate = rate;
    t->segment = segment;
    mob->tracks.push_back(t);
    return t;
}

// Attaches the clip to nothing: the caller puts it in a track, a sequence or an effect.
Object* new_clip(File* f, Object* kind, int64_t length, const omfSourceRef_t& ref) {
    Object* c = f->make(Kind::Clip);
    c->data_kind = kind;
    c->length = length;
    c->ref = ref;
    return c;
}

// The first source clip a segment plays (through sequences, effects and scopes).
const Object* first_clip(const Object* c, int depth = 0) {
    // Goes depth first: filler, pan over clip A, clip B gives A. Fillers and transitions have no
    // children and so give null, and the depth limit bounds the recursion.
    if (!c || depth > kMaxDepth) return nullptr;
    if (c->kind == Kind::Clip) return c;
    if (c->kind == Kind::Effect) return first_clip(c->input, depth + 1);
    for (const Object* p : c->children)
        if (const Object* k = first_clip(p, depth + 1)) return k;
    return nullptr;
}

// A criterion with another tag, or none at all, lets every mob pass.
bool mob_matches(const Object* m, const omfSearchCrit_t* crit) {
    if (!crit || crit->searchTag != kByMobKind || crit->mobKind == kAllMob) return true;
    return m->mob_kind == crit->mobKind;
}
// A track without a segment has no data kind and so never matches a search by kind.
bool track_matches(const Object* t, const omfSearchCrit_t* crit) {
    if (!crit || crit->searchTag != kByDatakind) return true;
    return t->segment && kind_name(t->segment) == crit->datakind;
}

// Starts from the first item when the owner changes, so one iterator can serve several lists in
// turn. Going from mob A to B and back begins A anew, so an inner loop needs an iterator of its
// own.
Iterator* iter_for(Iterator* it, const void* owner) {
    if (it->owner != owner) {
        it->owner = owner;
        it->position = 0;
    }
    return it;
}

// Writes beside the target and renames at the end, so a reader of the target path never meets a
// half-written image.
omfErr_t write_file(File* f) {
    const std::vector<uint8_t> image = write_image(*f);
    const std::string temp = f->path + ".part";
    {
        // The inner block closes this stream before the file is renamed.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return OM_ERR_FILE_WRITE;
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        // Without the flush a full disk would show only when the stream is destroyed, where the
        // error is lost.
        if (!out.flush()) return OM_ERR_FILE_WRITE;
    }
    if (std::rename(temp.c_str(), f->path.c_str()) != 0) {
        std::remove(temp.c_str());
        return OM_ERR_FILE_WRITE;
    }
    return OM_ERR_NONE;
}

// A path that cannot be opened gives OM_ERR_BADOPEN; an empty file gives OM_ERR_NOTOMFIFILE from
// the size test in parse_image.
omfErr_t load_file(const char* path, File* f) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return OM_ERR_BADOPEN;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_image(*f, bytes.data(), bytes.size());
}

} // namespace

// ---- Sessions and files ----

omfErr_t omfsBeginSession(omfProductIdentification_t* ident, omfSessionHdl_t* session) {
    OMF_INJECT();
    if (!session) return OM_ERR_NULLOBJECT;
    auto* s = new Session;
    // A null ident is accepted and leaves the defaults.
    if (ident) s->ident = *ident;
    *session = s;
    return OM_ERR_NONE;
}

omfErr_t omfmInit(omfSessionHdl_t session) {
    OMF_INJECT();
    if (!session) return OM_ERR_NULLOBJECT;
    session->media_ready = true;
    return OM_ERR_NONE;
}

// Frees the session alone: files made in it are neither closed nor written.
omfErr_t omfsEndSession(omfSessionHdl_t session) {
    OMF_INJECT();
    if (!session) return OM_ERR_NULLOBJECT;
    delete session;
    return OM_ERR_NONE;
}

// Arguments and revision are checked before the file is touched, because opening the probe empties
// whatever was at path.
omfErr_t omfsCreateFile(const char* path, omfSessionHdl_t session, int32_t revision, omfHdl_t* file) {
    OMF_INJECT();
    if (!path || !session || !file) return OM_ERR_NULLOBJECT;
    if (revision != 0 && revision != 2) return OM_ERR_FILEREV_NOT_SUPP;
    // The file is made at once, so a folder that cannot take it fails here.
    std::ofstream probe(path, std::ios::binary | std::ios::trunc);
    if (!probe) return OM_ERR_BADOPEN;
    auto* f = new File;
    f->session = session;
    f->path = path;
    // Set nowhere else, so an opened file stays read-only and closing it writes nothing.
    f->writable = true;
    f->revision = revision;
    *file = f;
    return OM_ERR_NONE;
}

omfErr_t omfsOpenFile(const char* path, omfSessionHdl_t session, omfHdl_t* file) {
    OMF_INJECT();
    if (!path || !session || !file) return OM_ERR_NULLOBJECT;
    auto f = std::make_unique<File>();
    f->session = session;
    f->path = path;
    // The unique_ptr frees the partly read file on this return, and the caller's handle is not
    // set.
    if (const omfErr_t e = load_file(path, f.get())) return e;
    *file = f.release();
    return OM_ERR_NONE;
}

// The file is deleted whether or not the write worked, and the write's result is returned. An
// injected failure returns before both steps and leaves the file open, so a test must close it
// again.
omfErr_t omfsCloseFile(omfHdl_t file) {
    OMF_INJECT();
    if (!file) return OM_ERR_NULLOBJECT;
    const omfErr_t e = file->writable ? write_file(file) : OM_ERR_NONE;
    delete file;
    return e;
}

// An unknown code also gets a text, so the result can be printed without a test.
const char* omfsGetErrorString(omfErr_t code) {
    switch (code) {
    case OM_ERR_NONE:
        return "No error";
    case OM_ERR_NULLOBJECT:
        return "A required object or argument is missing";
    case OM_ERR_BADOPEN:
        return "The file could not be opened";
    case OM_ERR_NOTOMFIFILE:
        return "The file is not an interchange container";
    case OM_ERR_FILEREV_NOT_SUPP:
        return "This file revision is not supported";
    case OM_ERR_BAD_RECORD:
        return "The file is damaged (a record does not fit)";
    case OM_ERR_FILE_WRITE:
        return "The file could not be written";
    case OM_ERR_MOB_NOT_FOUND:
        return "No mob has this id";
    case OM_ERR_INVALID_OBJ:
        return "The object is not of the kind this call needs";
    case OM_ERR_MEDIA_NOT_OPEN:
        return "The media is not open for this";
    case OM_ERR_END_OF_DATA:
        return "Read past the end of the media";
    case OM_ERR_BADSAMPLEOFFSET:
        return "The sample counts of the channels differ";
    case OM_ERR_SMALLBUF:
        return "The buffer is too small";
    case OM_ERR_READONLY:
        return "The file is open for reading only";
    case OM_ERR_NO_MORE_OBJECTS:
        return "No more objects";
    default:
        return "Unknown error";
    }
}

omfErr_t omfmLocatorFailureCallback(omfHdl_t file, omfLocatorFailureFn callback) {
    OMF_INJECT();
    if (!file) return OM_ERR_NULLOBJECT;
    file->locator_failure = callback;
    return OM_ERR_NONE;
}

omfErr_t omfiDatakindLookup(omfHdl_t file, const char* name, omfDDefObj_t* kind, omfErr_t* error) {
    // Written out in place of OMF_INJECT, because an injected code must be stored through error as
    // well as returned.
    const omfErr_t inj = injected(__func__);
    if (error) *error = inj;
    if (inj) return inj;
    if (!file || !name || !kind) return error ? (*error = OM_ERR_NULLOBJECT) : OM_ERR_NULLOBJECT;
    *kind = file->kind_named(name);
    return OM_ERR_NONE;
}

omfErr_t omfiDatakindGetName(omfHdl_t file, omfDDefObj_t kind, int32_t size, char* name) {
    OMF_INJECT();
    if (!file || !kind || kind->kind != Kind::DataKind || !name) return OM_ERR_NULLOBJECT;
    copy_text(kind->name, size, name);
    return OM_ERR_NONE;
}

// 4294967295 passes and 4294967296 or -1 is refused, with out left alone. This call takes no
// injected failures.
omfErr_t omfsTruncInt64toUInt32(omfInt64 value, omfUInt32* out) {
    if (!out) return OM_ERR_NULLOBJECT;
    if (value < 0 || value > int64_t(UINT32_MAX)) return OM_ERR_END_OF_DATA;
    *out = omfUInt32(value);
    return OM_ERR_NONE;
}

// ---- Mobs and media ----

omfErr_t omfmFileMobNew(omfHdl_t file, const char* name, omfRational_t rate, const char* codec,
                        omfMobObj_t* mob) {
    OMF_INJECT();
    if (!file || !mob) return OM_ERR_NULLOBJECT;
    if (!file->writable) return OM_ERR_READONLY;
    Object* m = new_mob(file, kFileMob, name);
    m->rate = rate;
    // A null codec is kept as an empty text, as std::string cannot be built from null.
    m->codec = codec ? codec : "";
    *mob = m;
    return OM_ERR_NONE;
}

omfErr_t omfmMasterMobNew(omfHdl_t file, const char* name, omfBool primary, omfMobObj_t* mob) {
    OMF_INJECT();
    if (!file || !mob) return OM_ERR_NULLOBJECT;
    if (!file->writable) return OM_ERR_READONLY;
    Object* m = new_mob(file, kMasterMob, name);
    m->primary = primary != 0;
    *mob = m;
    return OM_ERR_NONE;
}

omfErr_t omfiMobGetMobID(omfHdl_t file, omfMobObj_t mob, omfMobID_t* id) {
    OMF_INJECT();
    if (!file || !mob || mob->kind != Kind::Mob || !id) return OM_ERR_NULLOBJECT;
    *id = mob->id;
    return OM_ERR_NONE;
}

// Adds an empty MediaData to the file mob, sees that both mobs have a track of this number and
// returns a writing handle. Clips made here have length 0 until omfmMediaClose.
omfErr_t omfmAudioMediaCreate(omfHdl_t file, omfMobObj_t master, omfTrackID_t track, omfMobObj_t file_mob,
                              omfRational_t rate, int32_t compression, int16_t bits, int16_t channels,
                              omfMediaHdl_t* media) {
    OMF_INJECT();
    if (!media || !writable_mob(file, master) || !writable_mob(file, file_mob)) return OM_ERR_NULLOBJECT;
    // Bits and channels are held to the limits read_mob sets; media outside them would be written
    // but refused on reading.
    if (master->mob_kind != kMasterMob || file_mob->mob_kind != kFileMob || compression != 0 ||
        !bits_valid(bits) || channels < 1 || channels > kMaxChannels || rate.numerator <= 0 ||
        rate.denominator <= 0)
        return OM_ERR_INVALID_OBJ;
    MediaData d;
    d.track = track;
    d.rate = rate;
    d.bits = bits;
    d.channels = channels;
    file_mob->media.push_back(std::move(d));
    // The file mob's track holds the samples; the master mob's refers to it.
    Object* sound = file->kind_named(kSoundKind);
    // A track that already has the number is kept as it is, so the caller may set tracks up
    // beforehand.
    if (!track_of(file_mob, track))
        new_track(file, file_mob, track, nullptr, rate, new_clip(file, sound, 0, {}));
    if (!track_of(master, track))
        new_track(file, master, track, nullptr, rate, new_clip(file, sound, 0, {file_mob->id, track, 0}));
    auto m = std::make_unique<Media>();
    m->file = file;
    m->file_mob = file_mob;
    // The entry pushed above is still the last one.
    m->index = file_mob->media.size() - 1;
    m->write = true;
    m->file->media.push_back(std::move(m));
    *media = file->media.back().get();
    return OM_ERR_NONE;
}

namespace {
// The gate for every use of a media handle: null for a missing or closed one. The pointer lasts
// only until the mob gets more media, so each call fetches it again.
MediaData* media_data(omfMediaHdl_t media) {
    if (!media || !media->open || !media->file_mob || media->index >= media->file_mob->media.size())
        return nullptr;
    return &media->file_mob->media[media->index];
}
} // namespace

omfErr_t omfmWriteDataSamples(omfMediaHdl_t media, omfUInt32 samples, void* buffer, omfUInt32 bytes) {
    OMF_INJECT();
    MediaData* d = media_data(media);
    if (!d || !media->write) return OM_ERR_MEDIA_NOT_OPEN;
    // A null buffer is accepted when no samples are given; such a call changes nothing.
    if (!buffer && samples) return OM_ERR_NULLOBJECT;
    if (d->channels != 1) return OM_ERR_INVALID_OBJ;
    // The match must be exact: 100 samples of 24 bits need 300 bytes, and 299 or 400 are refused.
    // The product is taken in 64 bits so that a large count cannot wrap round to a matching
    // number.
    if (uint64_t(samples) * uint64_t(bytes_per_sample(d->bits)) != bytes) return OM_ERR_SMALLBUF;
    const auto* p = static_cast<const uint8_t*>(buffer);
    d->bytes.insert(d->bytes.end(), p, p + bytes);
    d->samples += samples;
    return OM_ERR_NONE;
}

// Interleaves one buffer per channel onto the end of the media. All entries are checked before the
// media grows, so a refused call leaves it as it was.
omfErr_t omfmWriteMultiSamples(omfMediaHdl_t media, int32_t channels, omfmMultiXfer_t* xfer) {
    OMF_INJECT();
    MediaData* d = media_data(media);
    if (!d || !media->write) return OM_ERR_MEDIA_NOT_OPEN;
    // The count must match the media's, which is at least 1, so xfer[0] exists below.
    if (!xfer || channels != d->channels) return OM_ERR_INVALID_OBJ;
    const int64_t n = xfer[0].numSamples;
    const size_t bps = size_t(bytes_per_sample(d->bits));
    for (int32_t c = 0; c < channels; ++c) {
        if (xfer[c].numSamples != n) return OM_ERR_BADSAMPLEOFFSET;
        if (xfer[c].subTrackNum < 1 || xfer[c].subTrackNum > channels || !xfer[c].buffer)
            return OM_ERR_INVALID_OBJ;
        if (uint64_t(n) * bps > xfer[c].buflen) return OM_ERR_SMALLBUF;
    }
    const size_t at = d->bytes.size();
    d->bytes.resize(at + size_t(n) * bps * size_t(channels));
    for (int32_t c = 0; c < channels; ++c) {
        const auto* src = static_cast<const uint8_t*>(xfer[c].buffer);
        // The place of frame i is (i * channels + lane) * bps. In 16-bit stereo, frame 3 of
        // channel 2 goes to (3 * 2 + 1) * 2 = 14 bytes after the old end. Entries may come in any
        // order, as subTrackNum decides the lane.
        const size_t lane = size_t(xfer[c].subTrackNum - 1);
        for (int64_t i = 0; i < n; ++i)
            std::memcpy(&d->bytes[at + (size_t(i) * size_t(channels) + lane) * bps], src + size_t(i) * bps,
                        bps);
        xfer[c].bytesXfered = uint32_t(size_t(n) * bps);
        xfer[c].samplesXfered = n;
    }
    d->samples += n;
    return OM_ERR_NONE;
}

// For a reading handle this only marks it closed. For a writing one the lengths must be set first,
// while the sample count is final and the handle still known.
omfErr_t omfmMediaClose(omfMediaHdl_t media) {
    OMF_INJECT();
    MediaData* d = media_data(media);
    if (!d) return OM_ERR_MEDIA_NOT_OPEN;
    if (media->write) {
        // The tracks now play the whole media.
        File* f = media->file;
        // Touches tracks with the media's number whose segment is a plain clip, in the file mob
        // itself or referring to it. Clips inside sequences are passed over, so compositions keep
        // the lengths they were given.
        for (Object* mob : f->mobs)
            if (Object* t = track_of(mob, d->track);
                t && t->segment && t->segment->kind == Kind::Clip &&
                (mob == media->file_mob || t->segment->ref.sourceID == media->file_mob->id))
                t->segment->length = d->samples;
    }
    media->open = false;
    return OM_ERR_NONE;
}

namespace {
// Shared by all locator calls. kind must have four characters, or read_mob refuses the file that
// is written.
omfErr_t add_locator(omfHdl_t file, omfMobObj_t mob, const char* kind, const char* path, const void* block,
                     int32_t block_length) {
    if (!writable_mob(file, mob) || !path) return OM_ERR_NULLOBJECT;
    if (mob->mob_kind != kFileMob || block_length < 0) return OM_ERR_INVALID_OBJ;
    Object* l = file->make(Kind::Locator);
    l->locator_kind = kind;
    l->path = std::string(path).substr(0, kMaxText);
    // The bytes are copied, so the caller's block is not needed after the call. Null or a length
    // of 0 leaves the block empty.
    if (block && block_length > 0) {
        const auto* p = static_cast<const uint8_t*>(block);
        l->block.assign(p, p + block_length);
    }
    mob->locators.push_back(l);
    return OM_ERR_NONE;
}
} // namespace

// The type argument is not kept; the kind WINL alone marks the locator.
omfErr_t omfmMobAddWindowsLocator(omfHdl_t file, omfMobObj_t mob, int32_t, const char* path,
                                  const void* shortcut, int32_t shortcut_length) {
    OMF_INJECT();
    return add_locator(file, mob, "WINL", path, shortcut, shortcut_length);
}

omfErr_t omfmMobAddDOSLocator(omfHdl_t file, omfMobObj_t mob, int32_t, const char* path) {
    OMF_INJECT();
    return add_locator(file, mob, "DOSL", path, nullptr, 0);
}

// Nothing checks that the source mob exists: the id in ref is looked up only when something
// follows the clip.
omfErr_t omfiSourceClipNew(omfHdl_t file, omfDDefObj_t kind, omfLength_t length, omfSourceRef_t ref,
                           omfCpntObj_t* clip) {
    OMF_INJECT();
    if (!file || !clip || !kind || kind->kind != Kind::DataKind) return OM_ERR_NULLOBJECT;
    if (!file->writable) return OM_ERR_READONLY;
    if (length < 0) return OM_ERR_INVALID_OBJ;
    *clip = new_clip(file, kind, length, ref);
    return OM_ERR_NONE;
}

omfErr_t omfiMobAppendNewTrack(omfHdl_t file, omfMobObj_t mob, omfRational_t rate, omfSegObj_t segment,
                               omfPosition_t origin, omfTrackID_t id, const char* name,
                               omfTrackObj_t* track) {
    OMF_INJECT();
    if (!writable_mob(file, mob) || !track || !is_component(segment)) return OM_ERR_NULLOBJECT;
    // Ids must be unique within a mob, because track_of finds only the first.
    if (track_of(mob, id)) return OM_ERR_INVALID_OBJ;
    Object* t = new_track(file, mob, id, name, rate, segment);
    t->origin = origin;
    *track = t;
    return OM_ERR_NONE;
}

// Gives the master mob a track whose clip points to an existing track of the file mob, so a master
// can number its tracks differently from the media.
omfErr_t omfmMobAddMasterTrack(omfHdl_t file, omfMobObj_t master, omfDDefObj_t kind,
                               omfTrackID_t master_track, omfTrackID_t file_track, const char* name,
                               omfMobObj_t file_mob) {
    OMF_INJECT();
    if (!writable_mob(file, master) || !writable_mob(file, file_mob) || !kind) return OM_ERR_NULLOBJECT;
    if (master->mob_kind != kMasterMob || track_of(master, master_track)) return OM_ERR_INVALID_OBJ;
    const Object* source = track_of(file_mob, file_track);
    if (!source || !source->segment) return OM_ERR_INVALID_OBJ;
    // Rate and length are copied as they are now. omfmMediaClose later corrects only master tracks
    // with the same number as the media.
    new_track(file, master, master_track, name, source->rate,
              new_clip(file, kind, source->segment->length, {file_mob->id, file_track, 0}));
    return OM_ERR_NONE;
}

omfErr_t omfiCompMobNew(omfHdl_t file, const char* name, omfBool primary, omfMobObj_t* mob) {
    OMF_INJECT();
    if (!file || !mob) return OM_ERR_NULLOBJECT;
    if (!file->writable) return OM_ERR_READONLY;
    Object* m = new_mob(file, kCompMob, name);
    m->primary = primary != 0;
    *mob = m;
    return OM_ERR_NONE;
}

// Makes a composition track with an empty sequence as its segment and returns a handle for
// appending to that sequence. Only composition mobs are accepted, and the id must be new in the
// mob.
omfErr_t omfcSimpleTrackNew(omfHdl_t file, omfMobObj_t mob, omfTrackID_t id, const char* name,
                            omfRational_t rate, const char* kind, omfcSimpleTrackHdl_t* track) {
    OMF_INJECT();
    if (!writable_mob(file, mob) || !track || !kind) return OM_ERR_NULLOBJECT;
    if (mob->mob_kind != kCompMob || track_of(mob, id)) return OM_ERR_INVALID_OBJ;
    Object* seq = file->make(Kind::Sequence);
    seq->data_kind = file->kind_named(kind);
    auto st = std::make_unique<SimpleTrack>();
    st->file = file;
    // From here on the mob holds the sequence, so a track with no parts is still written.
    st->track = new_track(file, mob, id, name, rate, seq);
    st->sequence = seq;
    file->simple_tracks.push_back(std::move(st));
    *track = file->simple_tracks.back().get();
    return OM_ERR_NONE;
}

namespace {
omfErr_t append(omfcSimpleTrackHdl_t track, Object* c) {
    track->sequence->children.push_back(c);
    return OM_ERR_NONE;
}
// A null handle and a closed one are treated alike, and both come back as OM_ERR_NULLOBJECT.
bool track_open(omfcSimpleTrackHdl_t t) {
    return t && t->open && t->sequence;
}
} // namespace

omfErr_t omfcSimpleAppendFiller(omfcSimpleTrackHdl_t track, omfLength_t length) {
    OMF_INJECT();
    if (!track_open(track)) return OM_ERR_NULLOBJECT;
    if (length < 0) return OM_ERR_INVALID_OBJ;
    Object* f = track->file->make(Kind::Filler);
    // Parts take the data kind of their sequence, so a track's parts agree with the kind it was
    // made with.
    f->data_kind = track->sequence->data_kind;
    f->length = length;
    return append(track, f);
}

// The mob id is stored without a lookup, so the mob may be made later.
omfErr_t omfcSimpleAppendSourceClip(omfcSimpleTrackHdl_t track, omfLength_t length, omfMobID_t mob,
                                    omfTrackID_t mob_track, omfPosition_t start) {
    OMF_INJECT();
    if (!track_open(track)) return OM_ERR_NULLOBJECT;
    if (length < 0) return OM_ERR_INVALID_OBJ;
    return append(track, new_clip(track->file, track->sequence->data_kind, length, {mob, mob_track, start}));
}

// Wraps the clip in an effect and appends the effect. The clip is not copied, and the effect's
// length is the one passed in, not the clip's.
omfErr_t omfcSimpleAppendMonoAudioPan(omfcSimpleTrackHdl_t track, omfLength_t length, omfCpntObj_t clip,
                                      int32_t pan, int32_t range) {
    OMF_INJECT();
    if (!track_open(track) || !clip || clip->kind != Kind::Clip) return OM_ERR_NULLOBJECT;
    Object* e = track->file->make(Kind::Effect);
    e->data_kind = track->sequence->data_kind;
    e->definition = track->file->definition_named(kPanEffect);
    e->length = length;
    e->level = pan;
    e->range = range;
    e->input = clip;
    return append(track, e);
}

// Closing a second time answers OM_ERR_NULLOBJECT. Nothing is written here, since the parts went
// into the model as they were appended.
omfErr_t omfcSimpleTrackClose(omfcSimpleTrackHdl_t track) {
    OMF_INJECT();
    if (!track_open(track)) return OM_ERR_NULLOBJECT;
    track->open = false;
    return OM_ERR_NONE;
}

// ---- Reading ----

omfErr_t omfiGetNumMobs(omfHdl_t file, omfMobKind_t kind, int32_t* count) {
    OMF_INJECT();
    if (!file || !count) return OM_ERR_NULLOBJECT;
    *count = 0;
    for (const Object* m : file->mobs)
        if (kind == kAllMob || m->mob_kind == kind) ++*count;
    return OM_ERR_NONE;
}

// The file owns the iterator, so one that is never disposed goes when the file is closed.
omfErr_t omfiIteratorAlloc(omfHdl_t file, omfIterHdl_t* iter) {
    OMF_INJECT();
    if (!file || !iter) return OM_ERR_NULLOBJECT;
    file->iterators.push_back(std::make_unique<Iterator>());
    file->iterators.back()->file = file;
    *iter = file->iterators.back().get();
    return OM_ERR_NONE;
}

// Looks the iterator up by address, so one that belongs to another file is left alone and
// OM_ERR_NONE still comes back.
omfErr_t omfiIteratorDispose(omfHdl_t file, omfIterHdl_t iter) {
    OMF_INJECT();
    if (!file || !iter) return OM_ERR_NULLOBJECT;
    auto& v = file->iterators;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& p) { return p.get() == iter; }), v.end());
    return OM_ERR_NONE;
}

omfErr_t omfiIteratorClear(omfHdl_t file, omfIterHdl_t iter) {
    OMF_INJECT();
    if (!file || !iter) return OM_ERR_NULLOBJECT;
    // A null owner matches no list, so iter_for starts over on the next call.
    iter->owner = nullptr;
    iter->position = 0;
    return OM_ERR_NONE;
}

// Steps over mobs that do not match and stops just behind the one returned. The criterion is read
// anew on each call, so changing it midway affects only the rest.
omfErr_t omfiGetNextMob(omfIterHdl_t iter, omfSearchCrit_t* criterion, omfMobObj_t* mob) {
    OMF_INJECT();
    if (!iter || !mob) return OM_ERR_NULLOBJECT;
    // The file serves as the owner for its list of mobs.
    Iterator* it = iter_for(iter, iter->file);
    auto& mobs = iter->file->mobs;
    while (it->position < mobs.size()) {
        Object* m = mobs[it->position++];
        if (mob_matches(m, criterion)) {
            *mob = m;
            return OM_ERR_NONE;
        }
    }
    return OM_ERR_NO_MORE_OBJECTS;
}

omfErr_t omfiMobGetInfo(omfHdl_t file, omfMobObj_t mob, omfMobID_t* id, int32_t name_size, char* name,
                        omfInt64* last_modified, omfInt64* created) {
    OMF_INJECT();
    if (!file || !mob || mob->kind != Kind::Mob) return OM_ERR_NULLOBJECT;
    if (id) *id = mob->id;
    // Null for the name is fine, as copy_text then writes nothing.
    copy_text(mob->name, name_size, name);
    // The container stores no times, so both are answered with 0.
    if (last_modified) *last_modified = 0;
    if (created) *created = 0;
    return OM_ERR_NONE;
}

omfErr_t omfiMobGetNumTracks(omfHdl_t file, omfMobObj_t mob, int32_t* count) {
    OMF_INJECT();
    if (!file || !mob || mob->kind != Kind::Mob || !count) return OM_ERR_NULLOBJECT;
    *count = int32_t(mob->tracks.size());
    return OM_ERR_NONE;
}

// Slots and tracks are the same here. A failure is injected under the name omfiMobGetNumTracks.
omfErr_t omfiMobGetNumSlots(omfHdl_t file, omfMobObj_t mob, int32_t* count) {
    return omfiMobGetNumTracks(file, mob, count);
}

omfErr_t omfiMobGetNextTrack(omfIterHdl_t iter, omfMobObj_t mob, omfSearchCrit_t* criterion,
                             omfTrackObj_t* track) {
    OMF_INJECT();
    if (!iter || !mob || mob->kind != Kind::Mob || !track) return OM_ERR_NULLOBJECT;
    // The mob itself is the owner for its tracks; its locators use another address, so the two
    // lists do not share a position.
    Iterator* it = iter_for(iter, mob);
    while (it->position < mob->tracks.size()) {
        Object* t = mob->tracks[it->position++];
        if (track_matches(t, criterion)) {
            *track = t;
            return OM_ERR_NONE;
        }
    }
    return OM_ERR_NO_MORE_OBJECTS;
}

// The mob argument is not looked at: a track carries all that is asked for.
omfErr_t omfiTrackGetInfo(omfHdl_t file, omfMobObj_t, omfTrackObj_t track, omfRational_t* rate,
                          int32_t name_size, char* name, omfPosition_t* origin, omfTrackID_t* id,
                          omfSegObj_t* segment) {
    OMF_INJECT();
    if (!file || !track || track->kind != Kind::Track) return OM_ERR_NULLOBJECT;
    if (rate) *rate = track->rate;
    copy_text(track->name, name_size, name);
    if (origin) *origin = track->origin;
    if (id) *id = track->track_id;
    if (segment) *segment = track->segment;
    return OM_ERR_NONE;
}

omfErr_t omfiComponentGetInfo(omfHdl_t file, omfCpntObj_t component, omfDDefObj_t* kind,
                              omfLength_t* length) {
    OMF_INJECT();
    if (!file || !is_component(component)) return OM_ERR_NULLOBJECT;
    if (kind) *kind = component->data_kind;
    // Goes through component_length so that a sequence answers its worked-out length and not the 0
    // in its field.
    if (length) *length = component_length(component);
    return OM_ERR_NONE;
}

omfErr_t omfiMobOpenSearch(omfHdl_t file, omfMobObj_t mob, omfTrackObj_t track, omfSearchHdl_t* search) {
    OMF_INJECT();
    if (!file || !mob || !track || !search || track->kind != Kind::Track) return OM_ERR_NULLOBJECT;
    // Takes its handle from omfiIteratorAlloc, so a failure injected for that name comes out here
    // too, and omfiMobCloseSearch can dispose of it like any iterator.
    if (const omfErr_t e = omfiIteratorAlloc(file, search)) return e;
    (*search)->mob = mob;
    (*search)->track = track->track_id;
    return OM_ERR_NONE;
}

// Asked for kFileMob from a composition track, it goes to the master mob, finds the wrong kind,
// follows that mob's track and answers the file mob. The search's start is not moved, so each call
// walks from there.
omfErr_t omfiMobGetNextSource(omfSearchHdl_t search, omfMobKind_t kind, omfSearchCrit_t*,
                              omfMobObj_t* source) {
    OMF_INJECT();
    if (!search || !source || !search->mob) return OM_ERR_NULLOBJECT;
    // Follows the clips from the search's track down the references until a mob of the kind.
    Object* mob = search->mob;
    omfTrackID_t track = search->track;
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const Object* t = track_of(mob, track);
        // Only the first clip of each track is followed; the rest of a sequence plays no part.
        const Object* clip = t ? first_clip(t->segment) : nullptr;
        if (!clip) return OM_ERR_NO_MORE_OBJECTS;
        Object* next = search->file->mob_by_id(clip->ref.sourceID);
        // The walk ends at an id that no mob in this file has, or at a clip that refers to its own
        // mob. Longer rings are ended by the depth limit.
        if (!next || next == mob) return OM_ERR_NO_MORE_OBJECTS;
        if (kind == kAllMob || next->mob_kind == kind) {
            *source = next;
            return OM_ERR_NONE;
        }
        // Mob and track must move on together, as the track number belongs to the mob referred to.
        mob = next;
        track = clip->ref.sourceTrackID;
    }
    return OM_ERR_NO_MORE_OBJECTS;
}

// Failures for this call are injected under the name omfiIteratorDispose.
omfErr_t omfiMobCloseSearch(omfHdl_t file, omfSearchHdl_t search) {
    return omfiIteratorDispose(file, search);
}

// When no mob has the id, the out handle is set to null and an error is returned.
omfErr_t omfsFindSourceMobByID(omfHdl_t file, omfMobID_t id, omfMobObj_t* mob) {
    OMF_INJECT();
    if (!file || !mob) return OM_ERR_NULLOBJECT;
    *mob = file->mob_by_id(id);
    return *mob ? OM_ERR_NONE : OM_ERR_MOB_NOT_FOUND;
}

omfErr_t omfmMobGetNumLocators(omfHdl_t file, omfMobObj_t mob, int32_t* count) {
    OMF_INJECT();
    if (!file || !mob || mob->kind != Kind::Mob || !count) return OM_ERR_NULLOBJECT;
    *count = int32_t(mob->locators.size());
    return OM_ERR_NONE;
}

omfErr_t omfmMobGetNextLocator(omfIterHdl_t iter, omfMobObj_t mob, omfLocatorObj_t* locator) {
    OMF_INJECT();
    if (!iter || !mob || mob->kind != Kind::Mob || !locator) return OM_ERR_NULLOBJECT;
    // The address of the list is the owner here and not the mob, so an iterator used for the mob's
    // tracks starts afresh on its locators.
    Iterator* it = iter_for(iter, &mob->locators);
    if (it->position >= mob->locators.size()) return OM_ERR_NO_MORE_OBJECTS;
    *locator = mob->locators[it->position++];
    return OM_ERR_NONE;
}

omfErr_t omfmLocatorGetInfo(omfHdl_t file, omfLocatorObj_t locator, char kind[5], int32_t path_size,
                            char* path) {
    OMF_INJECT();
    if (!file || !locator || locator->kind != Kind::Locator) return OM_ERR_NULLOBJECT;
    // Five bytes hold the four characters and the zero.
    if (kind) copy_text(locator->locator_kind, 5, kind);
    copy_text(locator->path, path_size, path);
    return OM_ERR_NONE;
}

omfErr_t omfmMacLocatorGetInfo(omfHdl_t file, omfLocatorObj_t locator, int16_t* volume, int32_t* directory) {
    OMF_INJECT();
    if (!file || !locator || locator->kind != Kind::Locator) return OM_ERR_NULLOBJECT;
    // Only this kind has volume and directory filled in by omfTestAddMacLocator, so others are
    // refused and not answered with zeros.
    if (locator->locator_kind != "MACL") return OM_ERR_INVALID_OBJ;
    if (volume) *volume = locator->volume;
    if (directory) *directory = locator->directory;
    return OM_ERR_NONE;
}

namespace {
// Looks for media on the mob itself and, failing that, follows the first clip of the track to the
// next mob. On success file_mob is the mob that holds the media, which need not be the one passed
// in.
MediaData* find_media(Object* mob, omfTrackID_t track, Object** file_mob) {
    if (!mob || mob->kind != Kind::Mob) return nullptr;
    // A master mob's track leads to its file mob.
    for (int depth = 0; depth < kMaxDepth && mob; ++depth) {
        for (MediaData& d : mob->media)
            if (d.track == track) {
                *file_mob = mob;
                return &d;
            }
        const Object* t = track_of(mob, track);
        const Object* clip = t ? first_clip(t->segment) : nullptr;
        if (!clip) return nullptr;
        Object* next = mob->file->mob_by_id(clip->ref.sourceID);
        // An id that is not found makes mob null and ends the loop through its condition; a mob
        // that refers to itself is caught here.
        if (next == mob) return nullptr;
        mob = next;
        track = clip->ref.sourceTrackID;
    }
    return nullptr;
}

// Starts a reading handle: write stays false and the position is 0, so two handles on the same
// media read independently.
omfErr_t open_media(omfHdl_t file, omfMobObj_t mob, omfTrackID_t track, omfMediaHdl_t* media) {
    if (!file || !mob || !media) return OM_ERR_NULLOBJECT;
    Object* file_mob = nullptr;
    MediaData* d = find_media(mob, track, &file_mob);
    if (!d) return OM_ERR_MEDIA_NOT_OPEN;
    auto m = std::make_unique<Media>();
    m->file = file;
    m->file_mob = file_mob;
    // The pointer becomes an index into the vector it came from, which stays right if the vector
    // moves.
    m->index = size_t(d - file_mob->media.data());
    file->media.push_back(std::move(m));
    *media = file->media.back().get();
    return OM_ERR_NONE;
}
} // namespace

// Having no media is an answer of 0 channels and not an error, so callers can ask before opening.
omfErr_t omfmGetNumChannels(omfHdl_t file, omfMobObj_t mob, omfTrackID_t track, omfDDefObj_t,
                            int16_t* channels) {
    OMF_INJECT();
    if (!file || !mob || !channels) return OM_ERR_NULLOBJECT;
    Object* file_mob = nullptr;
    const MediaData* d = find_media(mob, track, &file_mob);
    *channels = d ? int16_t(d->channels) : 0;
    return OM_ERR_NONE;
}

// The criterion, mode and compression are not used. omfmMediaMultiOpen does the same work and
// differs only in the name its failures are injected under.
omfErr_t omfmMediaOpen(omfHdl_t file, omfMobObj_t mob, omfTrackID_t track, const void*, int32_t, int32_t,
                       omfMediaHdl_t* media) {
    OMF_INJECT();
    return open_media(file, mob, track, media);
}

omfErr_t omfmMediaMultiOpen(omfHdl_t file, omfMobObj_t mob, omfTrackID_t track, const void*, int32_t, int32_t,
                            omfMediaHdl_t* media) {
    OMF_INJECT();
    return open_media(file, mob, track, media);
}

// Counts frames: a stereo media with 10 samples per side answers 10. It works on a writing handle
// too and then gives what has been written so far.
omfErr_t omfmGetSampleCount(omfMediaHdl_t media, omfLength_t* count) {
    OMF_INJECT();
    const MediaData* d = media_data(media);
    if (!d || !count) return OM_ERR_MEDIA_NOT_OPEN;
    *count = d->samples;
    return OM_ERR_NONE;
}

omfErr_t omfmGetAudioInfo(omfMediaHdl_t media, omfRational_t* rate, int32_t* bits, int32_t* channels) {
    OMF_INJECT();
    const MediaData* d = media_data(media);
    if (!d) return OM_ERR_MEDIA_NOT_OPEN;
    if (rate) *rate = d->rate;
    if (bits) *bits = d->bits;
    if (channels) *channels = d->channels;
    return OM_ERR_NONE;
}

// Copies whole samples from the handle's position and moves it on. A refused call leaves the
// position where it was.
omfErr_t omfmReadDataSamples(omfMediaHdl_t media, omfUInt32 samples, omfUInt32 buffer_size, void* buffer,
                             omfUInt32* bytes_read) {
    OMF_INJECT();
    const MediaData* d = media_data(media);
    if (!d || media->write) return OM_ERR_MEDIA_NOT_OPEN;
    if (!buffer || !bytes_read) return OM_ERR_NULLOBJECT;
    if (d->channels != 1) return OM_ERR_INVALID_OBJ;
    *bytes_read = 0;
    const uint64_t bps = uint64_t(bytes_per_sample(d->bits));
    // For 24 bits, 100 samples need a buffer of 300 bytes. A larger buffer is fine here, unlike in
    // omfmWriteDataSamples.
    if (uint64_t(samples) * bps > buffer_size) return OM_ERR_SMALLBUF;
    if (media->position + int64_t(samples) > d->samples) return OM_ERR_END_OF_DATA;
    std::memcpy(buffer, d->bytes.data() + uint64_t(media->position) * bps, size_t(samples * bps));
    media->position += samples;
    *bytes_read = omfUInt32(samples * bps);
    return OM_ERR_NONE;
}

// Takes interleaved frames apart into one buffer per entry. All entries are checked before the
// first copy, so a refused call fills no buffer.
omfErr_t omfmReadMultiSamples(omfMediaHdl_t media, int32_t channels, omfmMultiXfer_t* xfer) {
    OMF_INJECT();
    const MediaData* d = media_data(media);
    if (!d || media->write) return OM_ERR_MEDIA_NOT_OPEN;
    if (!xfer || channels < 1 || channels > d->channels) return OM_ERR_INVALID_OBJ;
    const int64_t n = xfer[0].numSamples;
    const size_t bps = size_t(bytes_per_sample(d->bits));
    // A request past the end is refused whole and not shortened, so callers work out the last
    // block from omfmGetSampleCount.
    if (n < 0 || media->position + n > d->samples) return OM_ERR_END_OF_DATA;
    for (int32_t c = 0; c < channels; ++c) {
        if (xfer[c].numSamples != n) return OM_ERR_BADSAMPLEOFFSET;
        // Tested against the media's channels and not the number of entries, so one entry may ask
        // for channel 2.
        if (xfer[c].subTrackNum < 1 || xfer[c].subTrackNum > d->channels || !xfer[c].buffer)
            return OM_ERR_INVALID_OBJ;
        if (uint64_t(n) * bps > xfer[c].buflen) return OM_ERR_SMALLBUF;
    }
    for (int32_t c = 0; c < channels; ++c) {
        auto* dst = static_cast<uint8_t*>(xfer[c].buffer);
        // The step from frame to frame is the media's full channel count, even when fewer are
        // read. In 16-bit stereo, frame 5 of channel 2 starts at (5 * 2 + 1) * 2 = byte 22.
        const size_t lane = size_t(xfer[c].subTrackNum - 1);
        for (int64_t i = 0; i < n; ++i)
            std::memcpy(dst + size_t(i) * bps,
                        &d->bytes[(size_t(media->position + i) * size_t(d->channels) + lane) * bps], bps);
        xfer[c].bytesXfered = uint32_t(size_t(n) * bps);
        xfer[c].samplesXfered = n;
    }
    // Moves on once for all channels, so channels left out of this call are passed over and not
    // kept for the next.
    media->position += n;
    return OM_ERR_NONE;
}

namespace {
// error reports only missing arguments. False together with OM_ERR_NONE means the object is of
// another kind.
omfBool is_kind(omfHdl_t file, omfObject_t o, Kind k, omfErr_t* error) {
    if (error) *error = file && o ? OM_ERR_NONE : OM_ERR_NULLOBJECT;
    return file && o && o->kind == k;
}
} // namespace

omfBool omfiIsACompositionMob(omfHdl_t file, omfObject_t o, omfErr_t* error) {
    return is_kind(file, o, Kind::Mob, error) && o->mob_kind == kCompMob;
}
// Asks a component and not a data kind object: for anything that is no component the answer is
// false. The match argument is not used.
omfBool omfiIsSoundKind(omfHdl_t file, omfObject_t o, int32_t, omfErr_t* error) {
    if (error) *error = file && o ? OM_ERR_NONE : OM_ERR_NULLOBJECT;
    return file && is_component(o) && kind_name(o) == kSoundKind;
}
omfBool omfiIsASequence(omfHdl_t file, omfObject_t o, omfErr_t* error) {
    return is_kind(file, o, Kind::Sequence, error);
}
omfBool omfiIsASourceClip(omfHdl_t file, omfObject_t o, omfErr_t* error) {
    return is_kind(file, o, Kind::Clip, error);
}
omfBool omfiIsAFiller(omfHdl_t file, omfObject_t o, omfErr_t* error) {
    return is_kind(file, o, Kind::Filler, error);
}
omfBool omfiIsANestedScope(omfHdl_t file, omfObject_t o, omfErr_t* error) {
    return is_kind(file, o, Kind::Scope, error);
}
omfBool omfiIsATransition(omfHdl_t file, omfObject_t o, omfErr_t* error) {
    return is_kind(file, o, Kind::Transition, error);
}
omfBool omfiIsAnEffect(omfHdl_t file, omfObject_t o, omfErr_t* error) {
    return is_kind(file, o, Kind::Effect, error);
}

// Gives the same length as omfiComponentGetInfo but refuses components of other kinds.
omfErr_t omfiSequenceGetInfo(omfHdl_t file, omfSegObj_t sequence, omfDDefObj_t* kind, omfLength_t* length) {
    OMF_INJECT();
    if (!file || !sequence || sequence->kind != Kind::Sequence) return OM_ERR_NULLOBJECT;
    if (kind) *kind = sequence->data_kind;
    if (length) *length = component_length(sequence);
    return OM_ERR_NONE;
}

omfErr_t omfiSequenceGetNumCpnts(omfHdl_t file, omfSegObj_t sequence, int32_t* count) {
    OMF_INJECT();
    if (!file || !sequence || sequence->kind != Kind::Sequence || !count) return OM_ERR_NULLOBJECT;
    *count = int32_t(sequence->children.size());
    return OM_ERR_NONE;
}

// The offset is summed anew from the parts before this one, so a full pass costs more the longer
// the sequence. For clip 100, transition 20, clip 50 the offsets are 0, 100 and 80.
omfErr_t omfiSequenceGetNextCpnt(omfIterHdl_t iter, omfSegObj_t sequence, omfSearchCrit_t*,
                                 omfPosition_t* offset, omfCpntObj_t* component) {
    OMF_INJECT();
    if (!iter || !sequence || sequence->kind != Kind::Sequence || !component) return OM_ERR_NULLOBJECT;
    Iterator* it = iter_for(iter, sequence);
    // Past the last part, offset and component are left as they were.
    if (it->position >= sequence->children.size()) return OM_ERR_NO_MORE_OBJECTS;
    if (offset) {
        int64_t at = 0;
        for (size_t i = 0; i < it->position; ++i) {
            const Object* p = sequence->children[i];
            at += p->kind == Kind::Transition ? -p->length : component_length(p);
        }
        *offset = at;
    }
    *component = sequence->children[it->position++];
    return OM_ERR_NONE;
}

omfErr_t omfiSourceClipGetInfo(omfHdl_t file, omfCpntObj_t clip, omfDDefObj_t* kind, omfLength_t* length,
                               omfSourceRef_t* ref) {
    OMF_INJECT();
    if (!file || !clip || clip->kind != Kind::Clip) return OM_ERR_NULLOBJECT;
    if (kind) *kind = clip->data_kind;
    if (length) *length = clip->length;
    if (ref) *ref = clip->ref;
    return OM_ERR_NONE;
}

// The pan's input and level are not given here; omfeMonoAudioPanGetInfo has them.
omfErr_t omfiEffectGetInfo(omfHdl_t file, omfCpntObj_t effect, omfDDefObj_t* kind, omfLength_t* length,
                           omfEDefObj_t* definition) {
    OMF_INJECT();
    // A transition answers for its own effect (omfiTransitionGetInfo hands it out as such).
    if (!file || !effect || (effect->kind != Kind::Effect && effect->kind != Kind::Transition))
        return OM_ERR_NULLOBJECT;
    if (kind) *kind = effect->data_kind;
    if (length) *length = effect->length;
    if (definition) *definition = effect->definition;
    return OM_ERR_NONE;
}

// The container holds one text per definition, so id and name are answered alike, each cut to its
// own buffer.
omfErr_t omfiEffectDefGetInfo(omfHdl_t file, omfEDefObj_t definition, int32_t id_size, char* id,
                              int32_t name_size, char* name) {
    OMF_INJECT();
    if (!file || !definition || definition->kind != Kind::EffectDef) return OM_ERR_NULLOBJECT;
    copy_text(definition->effect_id, id_size, id);
    copy_text(definition->effect_id, name_size, name);
    return OM_ERR_NONE;
}

// Refuses effects with another definition, as level and input have the pan's meaning only under
// that id. The range is not handed out.
omfErr_t omfeMonoAudioPanGetInfo(omfHdl_t file, omfCpntObj_t effect, omfDDefObj_t* kind, omfLength_t* length,
                                 omfSegObj_t* input, int32_t* level) {
    OMF_INJECT();
    if (!file || !effect || effect->kind != Kind::Effect) return OM_ERR_NULLOBJECT;
    if (!effect->definition || effect->definition->effect_id != kPanEffect) return OM_ERR_INVALID_OBJ;
    if (kind) *kind = effect->data_kind;
    if (length) *length = effect->length;
    if (input) *input = effect->input;
    if (level) *level = effect->level;
    return OM_ERR_NONE;
}

// A transition whose definition has no id answers a null effect, so test the effect before asking
// about it.
omfErr_t omfiTransitionGetInfo(omfHdl_t file, omfCpntObj_t transition, omfDDefObj_t* kind,
                               omfLength_t* length, omfPosition_t* cut_point, omfCpntObj_t* effect) {
    OMF_INJECT();
    if (!file || !transition || transition->kind != Kind::Transition) return OM_ERR_NULLOBJECT;
    if (kind) *kind = transition->data_kind;
    if (length) *length = transition->length;
    if (cut_point) *cut_point = transition->cut_point;
    // The transition itself answers for its effect.
    if (effect)
        *effect = transition->definition && !transition->definition->effect_id.empty() ? transition : nullptr;
    return OM_ERR_NONE;
}

// Takes a transition and not an effect, to match what omfiTransitionGetInfo hands out. The effect
// id is not checked, so the caller looks at the definition first.
omfErr_t omfeMonoAudioDissolveGetInfo(omfHdl_t file, omfCpntObj_t effect, omfDDefObj_t* kind,
                                      omfLength_t* length, int32_t* level) {
    OMF_INJECT();
    if (!file || !effect || effect->kind != Kind::Transition) return OM_ERR_NULLOBJECT;
    if (kind) *kind = effect->data_kind;
    if (length) *length = effect->length;
    if (level) *level = effect->level;
    return OM_ERR_NONE;
}

omfErr_t omfiNestedScopeGetNumSlots(omfHdl_t file, omfCpntObj_t scope, int32_t* count) {
    OMF_INJECT();
    if (!file || !scope || scope->kind != Kind::Scope || !count) return OM_ERR_NULLOBJECT;
    *count = int32_t(scope->children.size());
    return OM_ERR_NONE;
}

// Works as omfiSequenceGetNextCpnt does but gives no offset.
omfErr_t omfiNestedScopeGetNextSlot(omfIterHdl_t iter, omfCpntObj_t scope, omfSearchCrit_t*,
                                    omfSegObj_t* slot) {
    OMF_INJECT();
    if (!iter || !scope || scope->kind != Kind::Scope || !slot) return OM_ERR_NULLOBJECT;
    Iterator* it = iter_for(iter, scope);
    if (it->position >= scope->children.size()) return OM_ERR_NO_MORE_OBJECTS;
    *slot = scope->children[it->position++];
    return OM_ERR_NONE;
}

// ---- Test hooks ----

void omfTestFailCall(const char* name, omfErr_t code, int times) {
    // Setting a name again replaces its code and its count; they are not added up. A null name is
    // ignored.
    if (name) failures()[name] = {code, times};
}

// The map is shared by the whole process, so this clears every test's entries.
void omfTestClearFailures() {
    failures().clear();
}

// The File lives only for this call and has no session, so no session is needed to list a path.
std::string omfTestListFile(const char* path) {
    File f;
    if (const omfErr_t e = load_file(path, &f)) return "error " + std::to_string(e) + "\n";
    return list_file(f);
}

// listing is set only when the whole image parses, and may be null when the code is enough.
omfErr_t omfTestParseImage(const uint8_t* data, size_t size, std::string* listing) {
    File f;
    const omfErr_t e = parse_image(f, data, size);
    if (!e && listing) *listing = list_file(f);
    return e;
}

// Makes the track through omfcSimpleTrackNew, so its checks and injected failures apply. The
// simple handle is not given out, because the test appends work on the sequence itself.
omfErr_t omfTestSequenceTrackNew(omfHdl_t file, omfMobObj_t mob, omfTrackID_t id, const char* name,
                                 omfRational_t rate, const char* kind, omfSegObj_t* sequence) {
    omfcSimpleTrackHdl_t t = nullptr;
    if (const omfErr_t e = omfcSimpleTrackNew(file, mob, id, name, rate, kind, &t)) return e;
    *sequence = t->sequence;
    return OM_ERR_NONE;
}

namespace {
omfErr_t test_append(omfSegObj_t parent, Object* c) {
    parent->children.push_back(c);
    return OM_ERR_NONE;
}
// Both kinds keep their parts in children, so one test serves every append here.
bool seq_or_scope(omfSegObj_t s) {
    return s && (s->kind == Kind::Sequence || s->kind == Kind::Scope);
}
} // namespace

omfErr_t omfTestAppendFiller(omfSegObj_t sequence, omfLength_t length) {
    if (!seq_or_scope(sequence)) return OM_ERR_NULLOBJECT;
    Object* f = sequence->file->make(Kind::Filler);
    f->data_kind = sequence->data_kind;
    f->length = length;
    return test_append(sequence, f);
}

omfErr_t omfTestAppendClip(omfSegObj_t sequence, omfLength_t length, omfSourceRef_t ref) {
    if (!seq_or_scope(sequence)) return OM_ERR_NULLOBJECT;
    return test_append(sequence, new_clip(sequence->file, sequence->data_kind, length, ref));
}

// The length counts as overlap in component_length, so it makes the sequence shorter: adding 20 to
// a sequence of 100 leaves 80.
omfErr_t omfTestAppendTransition(omfSegObj_t sequence, omfLength_t length, omfPosition_t cut_point,
                                 const char* effect_id, int32_t level) {
    if (!seq_or_scope(sequence)) return OM_ERR_NULLOBJECT;
    Object* t = sequence->file->make(Kind::Transition);
    t->data_kind = sequence->data_kind;
    t->length = length;
    t->cut_point = cut_point;
    // A null id becomes an empty one, and omfiTransitionGetInfo then answers no effect.
    t->definition = sequence->file->definition_named(effect_id ? effect_id : "");
    t->level = level;
    return test_append(sequence, t);
}

// Gives the scope out so that slots can be added. Its length is the one passed in and does not
// change as slots come.
omfErr_t omfTestAppendNestedScope(omfSegObj_t sequence, omfLength_t length, omfSegObj_t* scope) {
    if (!seq_or_scope(sequence) || !scope) return OM_ERR_NULLOBJECT;
    Object* s = sequence->file->make(Kind::Scope);
    s->data_kind = sequence->data_kind;
    s->length = length;
    *scope = s;
    return test_append(sequence, s);
}

// Stricter than omfTestAppendClip, which it calls: a sequence is refused here.
omfErr_t omfTestScopeAppendClip(omfSegObj_t scope, omfLength_t length, omfSourceRef_t ref) {
    if (!scope || scope->kind != Kind::Scope) return OM_ERR_NULLOBJECT;
    return omfTestAppendClip(scope, length, ref);
}

// Builds the same shape as omfcSimpleAppendMonoAudioPan, but makes the input clip itself, with the
// effect's own length.
omfErr_t omfTestAppendPan(omfSegObj_t sequence, omfLength_t length, omfSourceRef_t ref, int32_t pan,
                          int32_t range) {
    if (!seq_or_scope(sequence)) return OM_ERR_NULLOBJECT;
    File* f = sequence->file;
    Object* e = f->make(Kind::Effect);
    e->data_kind = sequence->data_kind;
    e->definition = f->definition_named(kPanEffect);
    e->length = length;
    e->level = pan;
    e->range = range;
    e->input = new_clip(f, sequence->data_kind, length, ref);
    return test_append(sequence, e);
}

omfErr_t omfTestAddMacLocator(omfHdl_t file, omfMobObj_t mob, const char* name, int16_t volume,
                              int32_t directory) {
    if (const omfErr_t e = add_locator(file, mob, "MACL", name, nullptr, 0)) return e;
    // add_locator has just put the new locator at the end, so back() is the one to complete.
    mob->locators.back()->volume = volume;
    mob->locators.back()->directory = directory;
    return OM_ERR_NONE;
}

// The url goes into the locator's path, cut to kMaxText like the others.
omfErr_t omfTestAddNetLocator(omfHdl_t file, omfMobObj_t mob, const char* url) {
    return add_locator(file, mob, "NETL", url, nullptr, 0);
}

} // namespace mizar::omf
