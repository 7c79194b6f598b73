#include "connections/handshake06.h"

#include "core/ascii_text.h"

namespace qv {

namespace {

// A header name is a token: printable, no blank, no colon.
bool Is_Header_Name(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (char c : name)
        if (uchar(c) <= 32 || uchar(c) >= 127 || c == ':')
            return false;
    return true;
}

Handshake_Reading Refused(const QString& reason)
{
    Handshake_Reading r;
    r.Outcome = Handshake_Outcome::Malformed;
    r.Reason = reason;
    return r;
}

// Adds a header line to the block; a repeated name joins the earlier value.
bool Add_Header(Handshake_Block& block, QByteArrayView line, QString& reason)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0) {
        reason = QStringLiteral("header line without a colon");
        return false;
    }
    // Blanks before the colon ("Name : value") are taken as some servents send them.
    const QByteArrayView name = Trim_Blanks(line.first(colon));
    if (!Is_Header_Name(name)) {
        reason = QStringLiteral("bad header name");
        return false;
    }
    const QByteArray value = Trim_Blanks(line.sliced(colon + 1)).toByteArray();
    for (Handshake_Header& h : block.Headers) {
        if (QByteArrayView(h.Name).compare(name, Qt::CaseInsensitive) == 0) {
            h.Value += h.Value.isEmpty() || value.isEmpty() ? value : ", " + value;
            return true;
        }
    }
    if (block.Headers.size() >= Handshake_Max_Headers) {
        reason = QStringLiteral("more than %1 headers").arg(Handshake_Max_Headers);
        return false;
    }
    block.Headers.append({name.toByteArray(), value});
    return true;
}

// True when bytes may already hold a whole block, a line over the limit, or
// as many bytes as a block may have: only then is the block read in full, so
// a peer sending a byte at a time costs a scan per arrival, not a parse.
bool Worth_Reading(QByteArrayView bytes)
{
    if (bytes.size() >= Handshake_Max_Block)
        return true;
    qsizetype line_length = 0;
    for (char c : bytes) {
        if (c != '\n') {
            if (c != '\r' && ++line_length > Handshake_Max_Line)
                return true;
            continue;
        }
        if (line_length == 0)
            return true;
        line_length = 0;
    }
    return false;
}

} // namespace

QByteArray Handshake_Block::Value(QByteArrayView name) const
{
    for (const Handshake_Header& h : Headers)
        if (QByteArrayView(h.Name).compare(name, Qt::CaseInsensitive) == 0)
            return h.Value;
    return {};
}

bool Handshake_Block::Has(QByteArrayView name) const
{
    for (const Handshake_Header& h : Headers)
        if (QByteArrayView(h.Name).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

Handshake_Reading Read_Handshake(QByteArrayView bytes)
{
    if (!Worth_Reading(bytes))
        return Handshake_Reading{};
    Handshake_Reading r;
    qsizetype at = 0;
    bool have_start = false;
    // Headers are added once their continuation lines are known, so a folded
    // value is joined before a repeat of the same name can be merged into it.
    QByteArray pending;
    const qsizetype limit = std::min<qsizetype>(bytes.size(), Handshake_Max_Block);
    while (at < limit) {
        const qsizetype lf = bytes.first(limit).indexOf('\n', at);
        const qsizetype line_end = lf < 0 ? limit : lf;
        if (line_end - at > Handshake_Max_Line)
            return Refused(QStringLiteral("line longer than %1 bytes").arg(Handshake_Max_Line));
        if (lf < 0)
            break;
        QByteArrayView line = bytes.sliced(at, lf - at);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\0') || line.contains('\r'))
            return Refused(QStringLiteral("control byte inside a line"));
        at = lf + 1;
        if (!have_start) {
            if (Trim_Blanks(line).isEmpty())
                return Refused(QStringLiteral("empty start line"));
            r.Block.Start_Line = line.toByteArray();
            have_start = true;
            continue;
        }
        if (!line.isEmpty() && Is_Blank(line.front())) {
            if (pending.isEmpty())
                return Refused(QStringLiteral("continuation line without a header"));
            pending += ' ' + Trim_Blanks(line).toByteArray();
            if (pending.size() > Handshake_Max_Line)
                return Refused(QStringLiteral("folded header longer than %1 bytes").arg(Handshake_Max_Line));
            continue;
        }
        if (!pending.isEmpty() && !Add_Header(r.Block, pending, r.Reason))
            return Refused(r.Reason);
        pending = line.toByteArray();
        if (line.isEmpty()) {
            r.Outcome = Handshake_Outcome::Complete;
            r.Consumed = at;
            return r;
        }
    }
    if (bytes.size() >= Handshake_Max_Block)
        return Refused(QStringLiteral("handshake longer than %1 bytes").arg(Handshake_Max_Block));
    return Handshake_Reading{};
}

std::optional<Handshake_Status> Parse_Status_Line(QByteArrayView line)
{
    const qsizetype sp = line.indexOf(' ');
    if (sp <= 0)
        return std::nullopt;
    Handshake_Status s;
    s.Protocol = line.first(sp).toByteArray();
    if (!s.Protocol.startsWith("GNUTELLA/"))
        return std::nullopt;
    // Extra blanks before the code ("GNUTELLA/0.6  200 OK") are passed over.
    QByteArrayView rest = line.sliced(sp + 1);
    while (!rest.isEmpty() && Is_Blank(rest.front()))
        rest = rest.sliced(1);
    if (rest.size() < 3 || (rest.size() > 3 && rest[3] != ' '))
        return std::nullopt;
    for (int k = 0; k < 3; ++k) {
        if (rest[k] < '0' || rest[k] > '9')
            return std::nullopt;
        s.Code = s.Code * 10 + (rest[k] - '0');
    }
    if (rest.size() > 4)
        s.Text = Trim_Blanks(rest.sliced(4)).toByteArray();
    return s;
}

std::optional<QByteArray> Connect_Version(QByteArrayView line)
{
    constexpr QByteArrayView prefix = "GNUTELLA CONNECT/";
    if (!line.startsWith(prefix) || line.size() == prefix.size())
        return std::nullopt;
    const QByteArrayView version = line.sliced(prefix.size());
    for (char c : version)
        if (!((c >= '0' && c <= '9') || c == '.'))
            return std::nullopt;
    return version.toByteArray();
}

QByteArray Build_Handshake(QByteArrayView start_line, const QList<Handshake_Header>& headers)
{
    auto one_line = [](QByteArrayView v) {
        QByteArray b = v.toByteArray();
        b.replace('\r', ' ').replace('\n', ' ');
        return b;
    };
    QByteArray out = one_line(start_line) + "\r\n";
    for (const Handshake_Header& h : headers)
        out += one_line(h.Name) + ": " + one_line(h.Value) + "\r\n";
    return out + "\r\n";
}

Try_Host_List Parse_Host_List(QByteArrayView value)
{
    Try_Host_List list;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] != ',')
            continue;
        QByteArrayView entry = Trim_Blanks(value.sliced(start, i - start));
        start = i + 1;
        if (entry.isEmpty())
            continue;
        // A timestamp may follow the address after a blank.
        const qsizetype blank = entry.indexOf(' ');
        if (blank >= 0)
            entry = entry.first(blank);
        if (const auto host = Parse_Host_Port(entry); host && host->Ip != 0)
            list.Hosts.append(*host);
        else
            ++list.Refused;
    }
    return list;
}

} // namespace qv
