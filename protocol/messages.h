#pragma once
// The routing table: for every descriptor handled, the connection it came
// from. Six keyed tables, insertion-ordered, at most 2001 entries each; add,
// look-up and evict-oldest in O(1).
#include <QString>
#include <cstdint>
#include <memory>

namespace qv {

class Messages {
public:
    // Table codes: 0 pings, 1 pongs, 64 pushes for this servent, 128 queries,
    // 129 query hits, 130 servents that answered queries.
    static constexpr int Servent_Table = 130;
    static constexpr int Capacity_Before_Evict = 2000;

    Messages();
    ~Messages();

    // 1 when added, 0 when the key was present. For code 129 the responder is
    // also entered in table 130 under client_id (an existing entry stays).
    int16_t Add(const QString& mess_id, int16_t sock_index, int funcy, const QString& client_id = {});
    // The stored slot, or -1.
    int16_t Message_Exist(const QString& mester, int func_num) const;
    // The same for an identifier given as its 16 wire bytes, the key the text
    // of its 32 hexadecimal digits names; the descriptor processor has them so.
    int16_t Add(const unsigned char* id16, int16_t sock_index, int funcy, const unsigned char* client_id16 = nullptr);
    int16_t Message_Exist(const unsigned char* id16, int func_num) const;
    int32_t Count(int funky) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace qv
