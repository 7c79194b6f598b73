#include "protocol/messages.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

// A key: the 16 bytes of an identifier given as 32 hexadecimal digits (in
// either letter case), or, for any other text, that text upper-cased. So keys
// compare without regard to letter case, and the identifiers that make up
// nearly every key cost two words to hash and compare.
struct Route_Key {
    uint64_t a = 0;
    uint64_t b = 0;
    QString text; // null for an identifier
};

// The value of each hexadecimal digit, -1 for any other character below 128.
constexpr std::array<int8_t, 128> Hex_Values = [] {
    std::array<int8_t, 128> t{};
    for (auto& v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[size_t(c)] = int8_t(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[size_t(c)] = t[size_t(c - 'A' + 'a')] = int8_t(c - 'A' + 10);
    return t;
}();

// Without a branch per digit: the digits of an identifier are random.
int Hex_Value(char16_t c)
{
    return c < 128 ? Hex_Values[c] : -1;
}

Route_Key Key_Of_Bytes(const unsigned char* id16)
{
    Route_Key k;
    std::memcpy(&k.a, id16, 8);
    std::memcpy(&k.b, id16 + 8, 8);
    return k;
}

Route_Key Key_Of_Text(const QString& text)
{
    if (text.size() == 32) {
        unsigned char bytes[16];
        const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
        int bad = 0;
        for (int k = 0; k < 16; ++k) {
            const int hi = Hex_Value(p[2 * k]);
            const int lo = Hex_Value(p[2 * k + 1]);
            bad |= hi | lo; // negative once any character is not a digit
            bytes[k] = (unsigned char)((hi << 4) | lo);
        }
        if (bad >= 0)
            return Key_Of_Bytes(bytes);
    }
    Route_Key k;
    k.text = text.toUpper();
    if (k.text.isNull())
        k.text = QStringLiteral(""); // an empty text is a key of its own, not an identifier
    return k;
}

// A mask of the places among 16 where v holds x, one bit a place.
uint32_t Match16(const uint16_t* v, uint16_t x)
{
#if defined(__SSE2__)
    const __m128i k = _mm_set1_epi16(short(x));
    const __m128i lo = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(v)), k);
    const __m128i hi = _mm_cmpeq_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(v + 8)), k);
    return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
#else
    uint32_t m = 0;
    for (int k = 0; k < 16; ++k)
        m |= uint32_t(v[k] == x) << k;
    return m;
#endif
}

// One keyed table in insertion order. The entries live in a ring in the order
// they were added, so the oldest is the ring's head; an index of buckets maps
// keys to ring places. A bucket is one cache line of 16 places: a key's home
// bucket is named by its hash, and a look-up compares 16 short tags at once,
// a whole key only where a tag agrees. Removing the oldest entry empties its
// place with one store: nothing moves and nothing is probed. A full bucket
// passes its new keys on to the next one and counts them, so a look-up goes
// past a bucket only while such keys exist. Add, look-up and removal of the
// oldest are O(1), and nothing is allocated after the first add.
class Route_Table {
public:
    static constexpr int Ring_Size = 2048; // more than the most entries a table holds
    static constexpr int Bucket_Places = 16;
    static constexpr int Buckets = 256; // about half full at capacity
    static_assert(Messages::Capacity_Before_Evict + 1 < Ring_Size);

    explicit Route_Table(uint64_t seed) : seed_(seed) {}

    int size() const { return int(tail_ - head_); }

    // The stored slot, or nullptr.
    const int16_t* find(const Route_Key& key) const
    {
        if (index_.empty())
            return nullptr;
        const int at = Find(key, Hash(key));
        return at < 0 ? nullptr : &entries_[size_t(at)].sock;
    }
    // Asks for the home bucket of a key about to be added, so that reading it
    // overlaps the eviction that comes before the add.
    void Prefetch(uint32_t hash) const
    {
        if (!index_.empty())
            __builtin_prefetch(&index_[Home(hash)]);
    }
    bool add(Route_Key&& key, uint32_t hash, int16_t sock)
    {
        if (index_.empty()) {
            // Made on first use: most tables of a servent stay empty.
            index_.assign(Buckets, Bucket{});
            passed_on_.assign(Buckets, 0);
            ids_.resize(Ring_Size);
            entries_.resize(Ring_Size);
        }
        if (Find(key, hash) >= 0)
            return false;
        // The first bucket from home with an empty place; the table is never
        // more than half full, so there is one.
        uint32_t b = Home(hash);
        uint32_t moved = 0;
        uint32_t empty = Match16(index_[b].at, Empty);
        while (empty == 0) {
            ++passed_on_[b];
            b = (b + 1) % Buckets;
            ++moved;
            empty = Match16(index_[b].at, Empty);
        }
        const uint32_t k = uint32_t(__builtin_ctz(empty));
        const uint32_t at = tail_++ % Ring_Size;
        ids_[at] = Id{key.a, key.b};
        entries_[at] = Entry{uint16_t(b * Bucket_Places + k), sock, uint8_t(moved), !key.text.isNull()};
        if (entries_[at].is_text) {
            if (texts_.empty())
                texts_.resize(Ring_Size);
            texts_[at] = std::move(key.text);
        }
        index_[b].at[k] = uint16_t(at + 1);
        index_[b].tag[k] = uint16_t(hash);
        return true;
    }
    void remove_oldest()
    {
        if (head_ == tail_)
            return;
        const uint32_t at = head_++ % Ring_Size;
        // The oldest entry's place is kept beside it: no probe, no key compared.
        const Entry e = entries_[at];
        const uint32_t b = e.place / Bucket_Places;
        index_[b].at[e.place % Bucket_Places] = Empty;
        // An entry that had to go past full buckets is no longer counted there.
        for (uint32_t back = e.moved; back > 0; --back)
            --passed_on_[(b + Buckets - back) % Buckets];
        if (e.is_text)
            texts_[at].clear();
    }

    // Seeded, so a peer cannot choose identifiers that all land in one bucket.
    uint32_t Hash(const Route_Key& k) const
    {
        uint64_t h = k.text.isNull() ? 0 : uint64_t(qHash(k.text, size_t(seed_)));
        const unsigned __int128 m = (unsigned __int128)(k.a ^ seed_ ^ h) * (k.b ^ 0x9E3779B97F4A7C15ull ^ (seed_ << 1));
        return uint32_t(uint64_t(m) ^ uint64_t(m >> 64));
    }

private:
    static constexpr uint16_t Empty = 0;
    struct Id {
        uint64_t a = 0;
        uint64_t b = 0;
    };
    // The rest of an entry, apart from its key: what an add writes and an
    // eviction reads lies together.
    struct Entry {
        uint16_t place = 0; // in the index: bucket * 16 + place in it
        int16_t sock = 0;
        uint8_t moved = 0; // how many buckets past its home it went
        bool is_text = false;
    };
    // Each place holds the ring place it names plus one (0 when empty) and
    // the low 16 bits of that entry's hash; the high bits name the bucket.
    struct alignas(64) Bucket {
        uint16_t at[Bucket_Places] = {};
        uint16_t tag[Bucket_Places] = {};
    };
    static_assert(sizeof(Bucket) == 64 && Buckets * Bucket_Places <= 65536 && Ring_Size < 65535);
    // Fewer than 256 buckets lie between an entry and its home: a full bucket
    // holds 16 entries.
    static_assert((Messages::Capacity_Before_Evict + 1) / Bucket_Places < 256);

    static uint32_t Home(uint32_t hash) { return (hash >> 16) % Buckets; }
    bool Same_Key(uint32_t at, const Route_Key& key) const
    {
        if (ids_[at].a != key.a || ids_[at].b != key.b || entries_[at].is_text == key.text.isNull())
            return false;
        return !entries_[at].is_text || texts_[at] == key.text;
    }
    // The ring place holding key, or -1.
    int Find(const Route_Key& key, uint32_t hash) const
    {
        uint32_t b = Home(hash);
        for (;;) {
            const Bucket& bucket = index_[b];
            for (uint32_t m = Match16(bucket.tag, uint16_t(hash)) & ~Match16(bucket.at, Empty); m != 0; m &= m - 1) {
                const uint32_t at = bucket.at[__builtin_ctz(m)] - 1u;
                if (Same_Key(at, key))
                    return int(at);
            }
            if (passed_on_[b] == 0)
                return -1;
            b = (b + 1) % Buckets;
        }
    }

    uint64_t seed_;
    uint32_t head_ = 0; // the oldest entry's sequence number
    uint32_t tail_ = 0; // the next entry's sequence number
    std::vector<Bucket> index_;
    // By bucket: the entries that came to it full and went on to a later one.
    std::vector<uint16_t> passed_on_;
    std::vector<Id> ids_;
    std::vector<Entry> entries_;
    std::vector<QString> texts_; // text keys by ring place; made on the first one
};

} // namespace

struct Messages::Impl {
    Impl()
    {
        const uint64_t seed = QRandomGenerator::system()->generate64() | 1;
        for (auto& t : tables)
            t = std::make_unique<Route_Table>(seed);
    }
    std::array<std::unique_ptr<Route_Table>, 6> tables;

    Route_Table* table(int code) const
    {
        switch (code) {
        case 0: return tables[0].get();
        case 1: return tables[1].get();
        case 64: return tables[2].get();
        case 128: return tables[3].get();
        case 129: return tables[4].get();
        case 130: return tables[5].get();
        default: return nullptr;
        }
    }
    static int16_t add(Route_Table& t, Route_Key&& key, int16_t sock)
    {
        const uint32_t hash = t.Hash(key);
        t.Prefetch(hash);
        // The oldest entry goes before the add is tried, whether or not it succeeds.
        if (t.size() > Capacity_Before_Evict)
            t.remove_oldest();
        return t.add(std::move(key), hash, sock) ? 1 : 0;
    }
    int16_t add(Route_Key&& key, int16_t sock, int funcy) const
    {
        Route_Table* t = (funcy == Servent_Table) ? nullptr : table(funcy);
        return t ? add(*t, std::move(key), sock) : 0;
    }
    int16_t exist(const Route_Key& key, int func_num) const
    {
        const Route_Table* t = table(func_num);
        const int16_t* sock = t ? t->find(key) : nullptr;
        return sock ? *sock : -1;
    }
};

Messages::Messages() : d(std::make_unique<Impl>())
{
}
Messages::~Messages() = default;

int16_t Messages::Add(const QString& mess_id, int16_t sock_index, int funcy, const QString& client_id)
{
    if (funcy == 129)
        Impl::add(*d->table(Servent_Table), Key_Of_Text(client_id), sock_index);
    return d->add(Key_Of_Text(mess_id), sock_index, funcy);
}

int16_t Messages::Add(const unsigned char* id16, int16_t sock_index, int funcy, const unsigned char* client_id16)
{
    if (funcy == 129)
        Impl::add(*d->table(Servent_Table), client_id16 ? Key_Of_Bytes(client_id16) : Key_Of_Text({}), sock_index);
    return d->add(Key_Of_Bytes(id16), sock_index, funcy);
}

int16_t Messages::Message_Exist(const QString& mester, int func_num) const
{
    return d->exist(Key_Of_Text(mester), func_num);
}

int16_t Messages::Message_Exist(const unsigned char* id16, int func_num) const
{
    return d->exist(Key_Of_Bytes(id16), func_num);
}

int32_t Messages::Count(int funky) const
{
    const Route_Table* t = d->table(funky);
    return t ? t->size() : 0;
}

} // namespace qv
