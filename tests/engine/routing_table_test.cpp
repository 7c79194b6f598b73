// The routing table keyed by identifiers: the 16 wire bytes and the text of
// their 32 hex digits name one key, and a table that evicts without end keeps
// exactly its newest 2001 entries.
#include "protocol/descriptor.h"
#include "protocol/messages.h"

#include <QRandomGenerator>
#include <deque>
#include <gtest/gtest.h>
#include <set>

using namespace qv;

namespace {

const unsigned char* Bytes(const QByteArray& b)
{
    return reinterpret_cast<const unsigned char*>(b.constData());
}

} // namespace

TEST(RoutingTableKeys, WireBytesAndTheirTextAreOneKey)
{
    Messages m;
    const QByteArray id = Text_To_ID(QStringLiteral("00FFA0B1C2D3E4F5061728394A5B6C7D"));
    EXPECT_EQ(m.Add(Bytes(id), 4, Fn_Ping), 1);
    EXPECT_EQ(m.Message_Exist(QStringLiteral("00FFA0B1C2D3E4F5061728394A5B6C7D"), Fn_Ping), 4);
    EXPECT_EQ(m.Message_Exist(QStringLiteral("00ffa0b1c2d3e4f5061728394a5b6c7d"), Fn_Ping), 4);
    EXPECT_EQ(m.Add(QStringLiteral("00ffa0b1c2d3e4f5061728394a5b6c7d"), 9, Fn_Ping), 0);
    EXPECT_EQ(m.Message_Exist(Bytes(id), Fn_Pong), -1); // each kind has its own table

    // A text key added as text is found by its bytes too.
    const QByteArray other = Text_To_ID(New_Message_ID());
    m.Add(ID_To_Text(Bytes(other)).toLower(), 2, Fn_Query);
    EXPECT_EQ(m.Message_Exist(Bytes(other), Fn_Query), 2);
}

TEST(RoutingTableKeys, TextsThatAreNotIdentifiersStayApart)
{
    Messages m;
    const QByteArray zero(16, '\0');
    m.Add(Bytes(zero), 1, Fn_Query);
    m.Add(QString(), 2, Fn_Query);
    // 32 characters, one of them not a hex digit: a text key, not an identifier.
    m.Add(QStringLiteral("G0000000000000000000000000000000"), 3, Fn_Query);
    EXPECT_EQ(m.Message_Exist(Bytes(zero), Fn_Query), 1);
    EXPECT_EQ(m.Message_Exist(QStringLiteral(""), Fn_Query), 2); // the empty and the null text are one key
    EXPECT_EQ(m.Message_Exist(QStringLiteral("g0000000000000000000000000000000"), Fn_Query), 3);
    EXPECT_EQ(m.Message_Exist(QStringLiteral("00000000000000000000000000000000"), Fn_Query), 1);
    EXPECT_EQ(m.Count(Fn_Query), 3);
}

TEST(RoutingTableKeys, ServentTableByBytes)
{
    Messages m;
    const QByteArray hit = Text_To_ID(New_Message_ID());
    const QByteArray servent = Text_To_ID(New_Message_ID());
    EXPECT_EQ(m.Add(Bytes(hit), 6, Fn_Query_Hit, Bytes(servent)), 1);
    EXPECT_EQ(m.Message_Exist(ID_To_Text(Bytes(servent)), Messages::Servent_Table), 6);
}

// Against a plain model over many rounds of eviction, with repeats mixed in:
// every one of the newest entries is found with its slot, nothing older is.
// At 2001 entries a bucket of the index fills now and then (about a hundred
// times in this run), so keys passed on to the next bucket, found there and
// evicted from there are covered too.
TEST(RoutingTableKeys, EndlessEvictionKeepsTheNewestEntries)
{
    Messages m;
    std::deque<QByteArray> order; // the model: keys in the order they were added
    std::set<QByteArray> present;
    QRandomGenerator random(20261215);
    std::vector<QByteArray> seen;
    for (int k = 0; k < 30000; ++k) {
        QByteArray id(16, '\0');
        if (k % 7 == 3 && !seen.empty()) {
            id = seen[random.bounded(quint32(seen.size()))]; // a repeat, present or long gone
        } else {
            for (int b = 0; b < 16; ++b)
                id[b] = char(random.bounded(256));
            seen.push_back(id);
        }
        if (int(order.size()) > Messages::Capacity_Before_Evict) {
            present.erase(order.front());
            order.pop_front();
        }
        const bool is_new = present.insert(id).second;
        if (is_new)
            order.push_back(id);
        ASSERT_EQ(m.Add(Bytes(id), int16_t(k % 1000), Fn_Ping), is_new ? 1 : 0) << "step " << k;
        ASSERT_EQ(m.Count(Fn_Ping), int(order.size()));
        if (k % 97 == 0) {
            for (const QByteArray& key : order)
                ASSERT_GE(m.Message_Exist(Bytes(key), Fn_Ping), 0) << "step " << k;
            for (size_t s = 0; s < seen.size(); s += 13)
                ASSERT_EQ(m.Message_Exist(Bytes(seen[s]), Fn_Ping) >= 0, present.count(seen[s]) == 1);
        }
    }
}
