#include "protocol/messages.h"

#include <QHash>
#include <list>

namespace qv {

namespace {

// One keyed table in insertion order: a hash from key to a node of a list, so
// add, look-up and removal of the oldest are all O(1).
class Route_Table {
public:
    struct Message {
        QString MessageID;
        int16_t Sock_Index;
        QString ID;
    };

    int size() const { return int(order_.size()); }
    bool contains(const QString& key) const { return index_.contains(key); }
    const Message* find(const QString& key) const
    {
        const auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &**it;
    }
    bool add(const QString& key, int16_t sock)
    {
        if (index_.contains(key))
            return false;
        order_.push_back(Message{key, sock, key});
        index_.insert(key, std::prev(order_.end()));
        return true;
    }
    void remove_oldest()
    {
        if (order_.empty())
            return;
        index_.remove(order_.front().ID);
        order_.pop_front();
    }

private:
    std::list<Message> order_;
    QHash<QString, std::list<Message>::iterator> index_;
};

// Keys compare without regard to letter case.
QString Key_Of(const QString& text)
{
    for (QChar c : text)
        if (c.isLower())
            return text.toUpper();
    return text;
}

} // namespace

struct Messages::Impl {
    Route_Table tables[6];

    Route_Table* table(int code)
    {
        switch (code) {
        case 0: return &tables[0];
        case 1: return &tables[1];
        case 64: return &tables[2];
        case 128: return &tables[3];
        case 129: return &tables[4];
        case 130: return &tables[5];
        default: return nullptr;
        }
    }
    int16_t add(Route_Table& t, const QString& key, int16_t sock)
    {
        // The oldest entry goes before the add is tried, whether or not it succeeds.
        if (t.size() > Capacity_Before_Evict)
            t.remove_oldest();
        return t.add(Key_Of(key), sock) ? 1 : 0;
    }
};

Messages::Messages() : d(std::make_unique<Impl>()) {}
Messages::~Messages() = default;

int16_t Messages::Add(const QString& mess_id, int16_t sock_index, int funcy, const QString& client_id)
{
    if (funcy == 129)
        d->add(*d->table(Servent_Table), client_id, sock_index);
    Route_Table* t = (funcy == Servent_Table) ? nullptr : d->table(funcy);
    if (!t)
        return 0;
    return d->add(*t, mess_id, sock_index);
}

int16_t Messages::Message_Exist(const QString& mester, int func_num) const
{
    Route_Table* t = d->table(func_num);
    if (!t)
        return -1;
    const auto* m = t->find(Key_Of(mester));
    return m ? m->Sock_Index : -1;
}

int32_t Messages::Count(int funky) const
{
    const Route_Table* t = d->table(funky);
    return t ? t->size() : 0;
}

} // namespace qv
