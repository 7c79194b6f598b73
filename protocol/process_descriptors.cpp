// The descriptor processor of a peer connection: the framing loop that takes
// complete descriptors off the front of the receive buffer, the check phase,
// the steps every handler shares, and the ping and pong handlers.
#include "engine/servent.h"

#include "core/text_numbers.h"
#include "protocol/descriptor.h"
#include "protocol/wire_message.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>

namespace qv {

namespace {

constexpr int Pong_Size = Header_Size + Pong_Length;
// Times one pass of the processor takes more from its socket: each is at
// most what the socket reads ahead. A pass must end however fast its peer
// sends, since every event it lets run between two descriptors (another
// connection's whole delivery among them) makes it longer; what comes after
// waits for the next round of its delivery.
constexpr int Pass_Refills = 4;

enum class Check { Failed, Waiting, Passed, Invalid, Unframeable };

// The longest message a 0.6 link frames; a longer length puts the stream out
// of step, and the link ends.
constexpr qint64 Message06_Max = 65536 + 4096;

// The check of one header against the bytes buffered so far. A descriptor is
// framed by its length field whatever its kind's layout says: one whose length
// is not accepted is dropped only once its whole payload is here, so that no
// payload byte is ever read as the next header (a ping or pong of a newer
// peer carries extensions after the payload we know).
Check Check_Descriptor(uint8_t function, qint64 length, qint64 buffered, bool link06)
{
    // A 0.6 link takes every kind, and skips whole the kinds we do not act on.
    if (link06) {
        if (length < 0 || length > Message06_Max)
            return Check::Invalid;
        if (buffered < Header_Size + length)
            return Check::Waiting;
        const bool too_short =
            (function == Fn_Pong && length < Pong_Length) || (function == Fn_Push && length < Push_Length);
        return too_short ? Check::Failed : Check::Passed;
    }
    bool accepted = false;
    switch (function) {
    case Fn_Ping: accepted = length == 0; break;
    case Fn_Pong: accepted = length == Pong_Length; break;
    case Fn_Push: accepted = length == Push_Length; break;
    case Fn_Query: accepted = length <= Query_Max_Length; break;
    case Fn_Query_Hit: accepted = length <= Query_Hit_Max_Length; break;
    default: return Check::Invalid;
    }
    if (length < 0 || length > Frame_Limit)
        return Check::Unframeable;
    if (buffered < Header_Size + length)
        return Check::Waiting;
    return accepted ? Check::Passed : Check::Failed;
}

// The processor's status texts: "Testing ", "Waiting ", "Failed " or "Doing "
// followed by the kind's name. They are static data, so showing
// one costs no allocation and no reference count.
enum class Stage { Testing, Waiting, Failed, Doing };

int Kind_Index(uint8_t function)
{
    switch (function) {
    case Fn_Ping: return 0;
    case Fn_Pong: return 1;
    case Fn_Push: return 2;
    case Fn_Query: return 3;
    case Fn_Query_Hit: return 4;
    default: return 5;
    }
}

#define QV_KIND_TEXTS(stage)                                                                                           \
    {                                                                                                                  \
        QStringLiteral(stage "Init Query"), QStringLiteral(stage "Init Response"), QStringLiteral(stage "Push"),       \
            QStringLiteral(stage "Search Query"), QStringLiteral(stage "Search Response"), QStringLiteral(stage)       \
    }

const QString& Status_Text(Stage stage, uint8_t function)
{
    static const QString texts[4][6] = {QV_KIND_TEXTS("Testing "), QV_KIND_TEXTS("Waiting "), QV_KIND_TEXTS("Failed "),
                                        QV_KIND_TEXTS("Doing ")};
    return texts[size_t(stage)][size_t(Kind_Index(function))];
}

const QString& Kind_Text(uint8_t function)
{
    static const QString names[6] = QV_KIND_TEXTS("");
    return names[size_t(Kind_Index(function))];
}

#undef QV_KIND_TEXTS

// The two hex digits of every byte value, as the two UTF-16 units they take.
const std::array<char16_t[2], 256> Hex_Pairs = [] {
    std::array<char16_t[2], 256> t{};
    const char digits[] = "0123456789ABCDEF";
    for (int v = 0; v < 256; ++v) {
        t[size_t(v)][0] = char16_t(digits[v >> 4]);
        t[size_t(v)][1] = char16_t(digits[v & 15]);
    }
    return t;
}();

void Hex_Into(QChar* out, const unsigned char* p16)
{
    for (int k = 0; k < 16; ++k)
        std::memcpy(out + 2 * k, Hex_Pairs[p16[k]], sizeof(char16_t) * 2);
}

// Writes the 32 hex digits of an identifier into text, reusing its storage
// when nothing else shares it.
void Fill_ID_Text(QString& text, const unsigned char* p16)
{
    text.resize(32);
    Hex_Into(text.data(), p16);
}

} // namespace

QString Sockets::Last() const
{
    if (!Has_Last)
        return {};
    const QString& kind = Kind_Text(Last_Function);
    QString text(kind.size() + 2 * ID_Length, Qt::Uninitialized);
    std::memcpy(text.data(), kind.constData(), size_t(kind.size()) * sizeof(QChar));
    Hex_Into(text.data() + kind.size(), Last_ID);
    return text;
}

void Sockets::Process_Descriptors()
{
    Buffer_Active = true;
    // The text of each descriptor's message ID, written into the same storage
    // for every descriptor of the pass unless a handler kept a copy of it.
    QString id;
    int refills = 0;
    for (;;) {
        // A short buffer, or a connection no longer usable, ends the pass. A
        // record released during a drain may already carry a new connection:
        // unless that is a peer past its handshake, its bytes are not ours.
        if (Byters.size() < Header_Size || !Sock_State || !Negotiated || Connection_Type >= Type_Upload) {
            Buffer_Active = false;
            return;
        }

        const auto* head = reinterpret_cast<const unsigned char*>(Byters.data());
        const uint8_t function = head[Function_At];
        // The ping and pong handlers take the ID from the wire; the others its text.
        if (function != Fn_Ping && function != Fn_Pong)
            Fill_ID_Text(id, head);
        const qint64 length = read_i32_le(head + Length_At);

        // "Testing" + the kind is what the status shows while a header is
        // checked; no event can run before the outcome below replaces it, so
        // only the outcome is written.
        switch (Check_Descriptor(function, length, Byters.size(), Link06.Up)) {
        case Check::Unframeable:
            // A length no buffer may hold: nothing behind it can be framed,
            // so the connection ends.
            Current = Status_Text(Stage::Failed, function);
            ++Packets_Dropped;
            S.Stats.Count_Dropped();
            ++Packets_Received;
            S.Stats.Count_Messages();
            Buffer_Active = false;
            Overflow();
            return;
        case Check::Invalid:
            if (Link06.Up) {
                S.Stats.Count_Dropped();
                Close_Link(QStringLiteral("Message too long: ") + QString::number(length));
                Buffer_Active = false;
                return;
            }
            // Nothing behind an unknown kind can be framed: the whole buffer goes.
            Current = QStringLiteral("Invalid Function Clear Buffer");
            Byters.clear();
            Buffer_Contains_Bytes = false;
            ++Packets_Dropped;
            S.Stats.Count_Dropped();
            ++Packets_Received;
            S.Stats.Count_Messages();
            Buffer_Active = false;
            return;
        case Check::Waiting:
            Current = Status_Text(Stage::Waiting, function);
            Buffer_Active = false;
            return;
        case Check::Failed:
            Current = Status_Text(Stage::Failed, function);
            Remove_Descriptor(int(length));
            ++Packets_Dropped;
            S.Stats.Count_Dropped();
            ++Packets_Received;
            S.Stats.Count_Messages();
            break;
        case Check::Passed: {
            // "Passed" + the kind is replaced the same way: every handler
            // writes its own status before anything it does can let an event
            // run, so the outcome is not written.
            ++Packets_Received;
            S.Stats.Count_Messages();
            char header[Header_Size];
            std::memcpy(header, Byters.data(), Header_Size);
            const qint64 removed_before = Removed_Descriptors;
            bool failed = false;
            try {
                switch (function) {
                case Fn_Ping: Handle_Ping({}, int(length)); break;
                case Fn_Pong: Handle_Pong({}, int(length)); break;
                case Fn_Push: Handle_Push(id, int(length)); break;
                case Fn_Query: Handle_Query(id, int(length)); break;
                case Fn_Query_Hit: Handle_Query_Hit(id, int(length)); break;
                case Fn_Bye: Handle_Bye(int(length)); break;
                default: Skip_Message(int(length)); break;
                }
            } catch (const std::exception&) {
                failed = true;
            }
            // A descriptor whose handler left it in place would fail again at
            // every arrival and block the connection: it is dropped here.
            if (Removed_Descriptors == removed_before && Byters.size() >= Header_Size &&
                std::memcmp(Byters.data(), header, Header_Size) == 0) {
                Remove_Descriptor(int(length));
                ++Packets_Dropped;
                S.Stats.Count_Dropped();
            }
            if (failed) {
                Buffer_Active = false;
                return;
            }
            break;
        }
        }

        if (!Buffer_Contains_Bytes || Byters.empty()) {
            Buffer_Active = false;
            return;
        }

        // Let pending events run between two descriptors. Bytes that reached
        // this connection meanwhile wait in the socket (no nested data event
        // is raised for it): they are appended now, while Buffer_Active holds,
        // unless the buffer is above its high-water mark. Then they stay in
        // the socket, which stops reading once it holds its own bound, and a
        // sender faster than us is slowed by TCP's window, not dropped.
        S.Do_Events();
        // What earlier input inflates to comes before new input.
        if (Link06.Inflate && Inflate_Pending())
            continue;
        const qint64 waiting = S.Socks.Bytes_Available(Sock_Index);
        if (In_Use && waiting > 0 && Byters.size() < Receive_High_Water && refills < Pass_Refills) {
            ++refills;
            Get_Socket_Contents(waiting);
        }
    }
}

void Sockets::Remove_Descriptor(int length)
{
    ++Removed_Descriptors;
    Trim_Bytes(qint64(Header_Size) + length);
}

void Sockets::Enter_Handler(uint8_t function)
{
    Current = Status_Text(Stage::Doing, function);
    // Every descriptor changes Last: its text is made only when it is shown.
    Last_Function = function;
    Has_Last = true;
    std::memcpy(Last_ID, Byters.data(), ID_Length);
    S.Stats.Count_In(function);
}

void Sockets::Flood_Relay(const char* d, int size, uint8_t function)
{
    const auto* head = reinterpret_cast<const unsigned char*>(d);
    // A leaf relays nothing between its ultrapeers and the 0.4 peers.
    if (Link06.Up || size < Header_Size || !Passes_Forwarding_Rule(head[TTL_At], head[Hops_At]))
        return;
    const Forward_Copy copy(d, size, S.settings.maxttl2);
    // No send calls back into the servent, so the list stays as it is
    // throughout the loop. Each copy is counted as Send_Descriptor counts
    // it, the servent's totals once for the whole relay.
    qint64 copies = 0;
    for (const int i : S.connections().Peer_Slots) {
        if (i == Sock_Index || !S.connections().Has_Rec(i))
            continue;
        Sockets& r = *S.connections().Socket_Records[size_t(i)];
        if (r.Connection_Type >= Type_Upload || !r.Sock_State || r.Link06.Up)
            continue;
        S.connections().Send_Peer(r, copy.data(), copy.size());
        ++r.Packets_Sent;
        ++copies;
    }
    S.Stats.Count_Messages(copies);
    S.Stats.Add_Bytes_Out(double(copy.size()) * double(copies));
    S.Stats.Count_Out(function, copies);
}

void Sockets::Route_Back(int r, const char* d, int size, uint8_t function)
{
    const auto* head = reinterpret_cast<const unsigned char*>(d);
    if (size < Header_Size || !Passes_Forwarding_Rule(head[TTL_At], head[Hops_At]))
        return;
    if (r < 0 || r > S.connections().Max_Sock || !S.connections().Has_Rec(r))
        return;
    const Sockets& target = *S.connections().Socket_Records[size_t(r)];
    if (!target.Sock_State || target.Connection_Type >= Type_Upload)
        return;
    const Forward_Copy copy(d, size, S.settings.maxttl2);
    S.connections().Send_Descriptor(r, copy.data(), copy.size());
    S.Stats.Count_Out(function);
}

void Sockets::Handle_Ping(const QString&, int length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(Byters.data());
    Enter_Handler(Fn_Ping);
    // A repeated ping is neither answered nor relayed.
    if (S.Routes.Add(p, int16_t(Sock_Index), Fn_Ping) != 1) {
        Remove_Descriptor(length);
        return;
    }
    char ping[Header_Size];
    std::memcpy(ping, p, Header_Size);

    // The pong: the ping's message ID, our address, our files and kilobytes.
    // The ID comes from the buffer, not from the copy just made: a read that
    // spans two fresh stores of the copy waits for both.
    char pong[Pong_Size] = {};
    std::memcpy(pong, p, ID_Length);
    pong[Function_At] = char(Fn_Pong);
    // On a 0.6 link the pong goes as far as the ping came and no further:
    // an ultrapeer's alive ping (TTL 1, hops 0) gets a pong of TTL 1.
    const int pong_ttl = Link06.Up ? int(p[Hops_At]) + 1 : S.settings.myttl2;
    pong[TTL_At] = char(std::clamp(pong_ttl, 0, 255));
    pong[Hops_At] = 0;
    write_u32_le(pong + Length_At, Pong_Length);
    write_u16_le(pong + Pong_Port_At, uint32_t(std::clamp(S.Own_Port(), 0, 65535)));
    S.Own_Address_Octets(pong + Pong_Address_At);
    write_u32_le(pong + Pong_Files_At, uint32_t(std::max(S.Library.Count(), 0)));
    write_u32_le(pong + Pong_KB_At, To_Wire_U32(S.Library.Total_Files_Size / 1024.0));
    if (Sock_State && Connection_Type < Type_Upload) {
        S.connections().Send_Descriptor(Sock_Index, pong, Pong_Size);
        S.Stats.Count_Out(Fn_Pong);
    }

    Flood_Relay(ping, Header_Size, Fn_Ping);
    Remove_Descriptor(length);
}

void Sockets::Handle_Pong(const QString&, int length)
{
    char pong_bytes[Pong_Size];
    std::memcpy(pong_bytes, Byters.data(), Pong_Size);
    Enter_Handler(Fn_Pong);
    const auto* p = reinterpret_cast<const unsigned char*>(pong_bytes);
    // A repeated pong is handled again: the result of the add is not looked at.
    S.Routes.Add(p, int16_t(Sock_Index), Fn_Pong);
    const int r = S.Routes.Message_Exist(p, Fn_Ping);
    if (r == -5) {
        // The answer to one of our own pings: a host for the catcher.
        Host h;
        h.Host_Address = Bytes_To_IP(p + Pong_Address_At) + u':' + QString::number(read_u16_le(p + Pong_Port_At));
        h.Host_Num_Files = QString::number(read_u32_le(p + Pong_Files_At));
        h.Host_Size_Files = QString::number(read_u32_le(p + Pong_KB_At) / 1024);
        h.Host_Hops = QString::number(p[Hops_At]);
        h.Host_TTL = QString::number(p[TTL_At]);
        h.Host_Socket = QString::number(Sock_Index);
        S.catcher().Add_Host_To_Catcher(h, Link06.Up);
    } else if (r >= 0) {
        Route_Back(r, pong_bytes, Pong_Size, Fn_Pong);
    } else {
        // A pong for an unknown ping counts as a routing error.
        S.Stats.Count_Routing_Error();
    }
    if (Link06.Up && length > Pong_Length)
        Take_Pong_Hosts(length);
    Remove_Descriptor(length);
}

} // namespace qv
