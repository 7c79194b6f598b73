#include "protocol/messages.h"

#include <QHashFunctions>
#include <QRandomGenerator>
#include <array>
#include <cstring>
#include <vector>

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

// One keyed table in insertion order. The entries live in a ring in the order
// they were added, so the oldest is the ring's head; an index of open
// addressing maps keys to ring places. Add, look-up and removal of the oldest
// are O(1), and nothing is allocated after the first add. The ring is kept as
// separate arrays and the index in four bytes a place, so that what an add and
// an eviction touch stays in the processor's nearest cache.
class Route_Table {
public:
    static constexpr int Ring_Size = 2048;  // more than the most entries a table holds
    static constexpr int Index_Size = 8192; // kept at most a quarter full
    static_assert(Messages::Capacity_Before_Evict + 1 < Ring_Size);

    explicit Route_Table(uint64_t seed) : seed_(seed) {}

    int size() const { return int(tail_ - head_); }

    // The stored slot, or nullptr.
    const int16_t* find(const Route_Key& key) const
    {
        if (index_.empty())
            return nullptr;
        const Slot slot = index_[Find_Place(key, Hash(key))];
        return slot.at == Empty ? nullptr : &sock_[slot.at - 1];
    }
    bool add(Route_Key&& key, int16_t sock)
    {
        if (index_.empty()) {
            // Made on first use: most tables of a servent stay empty.
            index_.assign(Index_Size, Slot{});
            ids_.resize(Ring_Size);
            place_.resize(Ring_Size);
            sock_.resize(Ring_Size);
            is_text_.resize(Ring_Size);
        }
        const uint32_t hash = Hash(key);
        const uint32_t place = Find_Place(key, hash);
        if (index_[place].at != Empty)
            return false;
        const uint32_t at = tail_++ % Ring_Size;
        ids_[at] = Id{key.a, key.b};
        place_[at] = uint16_t(place);
        sock_[at] = sock;
        is_text_[at] = !key.text.isNull();
        if (is_text_[at]) {
            if (texts_.empty())
                texts_.resize(Ring_Size);
            texts_[at] = std::move(key.text);
        }
        index_[place] = Slot{uint16_t(at + 1), uint16_t(hash)};
        return true;
    }
    void remove_oldest()
    {
        if (head_ == tail_)
            return;
        const uint32_t at = head_++ % Ring_Size;
        // The oldest entry's place is kept beside it: no probe, no key compared.
        Erase_Place(place_[at]);
        if (is_text_[at])
            texts_[at].clear();
    }

private:
    static constexpr uint16_t Empty = 0;
    struct Id {
        uint64_t a = 0;
        uint64_t b = 0;
    };
    // A place of the index: the ring place it names plus one (0 when empty)
    // and the low 16 bits of that entry's hash, which give its home place; a
    // probe compares a key only where these bits agree.
    struct Slot {
        uint16_t at = Empty;
        uint16_t hash = 0;
    };
    static_assert(Index_Size <= 65536 && Ring_Size < 65535);

    // Seeded, so a peer cannot choose identifiers that all land on one place.
    uint32_t Hash(const Route_Key& k) const
    {
        uint64_t h = k.text.isNull() ? 0 : uint64_t(qHash(k.text, size_t(seed_)));
        const unsigned __int128 m = (unsigned __int128)(k.a ^ seed_ ^ h) * (k.b ^ 0x9E3779B97F4A7C15ull ^ (seed_ << 1));
        return uint32_t(uint64_t(m) ^ uint64_t(m >> 64));
    }
    bool Same_Key(uint32_t at, const Route_Key& key) const
    {
        if (ids_[at].a != key.a || ids_[at].b != key.b || bool(is_text_[at]) == key.text.isNull())
            return false;
        return !is_text_[at] || texts_[at] == key.text;
    }
    // The place holding key, or the empty place where it would go.
    uint32_t Find_Place(const Route_Key& key, uint32_t hash) const
    {
        uint32_t place = hash & (Index_Size - 1);
        for (;;) {
            const Slot slot = index_[place];
            if (slot.at == Empty)
                return place;
            if (slot.hash == uint16_t(hash) && Same_Key(slot.at - 1u, key))
                return place;
            place = (place + 1) & (Index_Size - 1);
        }
    }
    // Linear probing without tombstones: entries after the freed place move
    // back when their home place lies at or before it.
    void Erase_Place(uint32_t hole)
    {
        uint32_t place = hole;
        for (;;) {
            place = (place + 1) & (Index_Size - 1);
            const Slot slot = index_[place];
            if (slot.at == Empty)
                break;
            const uint32_t home = slot.hash & (Index_Size - 1);
            // Move it when home is not cyclically within (hole, place].
            if (((place - home) & (Index_Size - 1)) >= ((place - hole) & (Index_Size - 1))) {
                index_[hole] = slot;
                place_[slot.at - 1u] = uint16_t(hole);
                hole = place;
            }
        }
        index_[hole] = Slot{};
    }

    uint64_t seed_;
    uint32_t head_ = 0; // the oldest entry's sequence number
    uint32_t tail_ = 0; // the next entry's sequence number
    std::vector<Id> ids_;
    std::vector<uint16_t> place_; // each entry's place in the index, kept as entries move back
    std::vector<int16_t> sock_;
    std::vector<uint8_t> is_text_;
    std::vector<QString> texts_; // text keys by ring place; made on the first one
    std::vector<Slot> index_;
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
        // The oldest entry goes before the add is tried, whether or not it succeeds.
        if (t.size() > Capacity_Before_Evict)
            t.remove_oldest();
        return t.add(std::move(key), sock) ? 1 : 0;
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
