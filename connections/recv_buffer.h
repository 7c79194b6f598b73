#pragma once
// The receive buffer of a connection: bytes not yet consumed, oldest first,
// indexed from 0. Appending at the back and trimming at the front cost
// O(bytes): a trim moves a read offset, and the storage is compacted only when
// the consumed part outgrows the rest.
#include <QByteArray>

namespace qv {

class RecvBuffer {
public:
    qsizetype size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    const char* data() const { return data_.constData() + head_; }
    unsigned char at(qsizetype i) const { return static_cast<unsigned char>(data_.constData()[head_ + i]); }
    QByteArray mid(qsizetype pos, qsizetype len) const { return QByteArray(data() + pos, len); }
    QByteArray bytes() const { return QByteArray(data(), size()); }

    void append(const QByteArray& b)
    {
        if (head_ > 0 && head_ >= data_.size() - head_) {
            data_.remove(0, head_);
            head_ = 0;
        }
        data_.append(b);
    }
    void assign(const QByteArray& b)
    {
        data_ = b;
        head_ = 0;
    }
    // Removes the first n bytes (all of them when n reaches the size).
    void drop_front(qsizetype n)
    {
        if (n >= size()) {
            clear();
            return;
        }
        if (n > 0)
            head_ += n;
    }
    void clear()
    {
        data_.clear();
        head_ = 0;
    }

private:
    QByteArray data_;
    qsizetype head_ = 0;
};

} // namespace qv
