#include "transfers/magnet.h"

#include "core/printable_text.h"

#include "library/base32.h"
#include "library/urn.h"
#include "transfers/download_source.h"
#include "transfers/format.h"
#include "transfers/http11_fields.h"

#include <QUrl>
#include <algorithm>

namespace qv {

namespace {

std::optional<Magnet> Refuse(QString* why, const QString& reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}

// A value's text: its escapes decoded, as UTF-8; nothing when the bytes are no UTF-8.
std::optional<QString> Decoded(QString value, bool plus_is_blank)
{
    if (plus_is_blank)
        value.replace(u'+', u' ');
    const QByteArray bytes = http::Percent_Decode(value.toUtf8());
    const QString text = QString::fromUtf8(bytes);
    if (text.toUtf8() != bytes)
        return std::nullopt;
    return text;
}

// C0, DEL and C1: none belongs in a file name or a request line.
bool Has_Control_Character(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return Is_Control_Character(c.unicode()); });
}

// "xt", "xt.1", "xt.12": the kind without its number.
QString Kind_Of(const QString& key)
{
    const qsizetype dot = key.indexOf(u'.');
    if (dot < 0)
        return key.toLower();
    bool numbered = false;
    key.mid(dot + 1).toUInt(&numbered);
    return numbered ? key.left(dot).toLower() : key.toLower();
}

} // namespace

std::optional<Magnet> Parse_Magnet(const QString& text, QString* why)
{
    if (text.size() > Max_Magnet_Length)
        return Refuse(why, QStringLiteral("the link is longer than ") + QString::number(Max_Magnet_Length) +
                               QStringLiteral(" characters"));
    if (!text.startsWith(QLatin1String("magnet:?"), Qt::CaseInsensitive))
        return Refuse(why, QStringLiteral("it does not begin with \"magnet:?\""));
    const QStringList parameters = text.mid(8).split(u'&', Qt::SkipEmptyParts);
    if (parameters.size() > Max_Magnet_Parameters)
        return Refuse(why, QStringLiteral("more than ") + QString::number(Max_Magnet_Parameters) +
                               QStringLiteral(" parameters"));

    Magnet m;
    bool named = false;
    for (const QString& parameter : parameters) {
        const qsizetype eq = parameter.indexOf(u'=');
        if (eq <= 0)
            return Refuse(why, QStringLiteral("a parameter without a value: \"") + parameter.left(40) + u'"');
        const QString kind = Kind_Of(parameter.left(eq));
        const QString raw = parameter.mid(eq + 1);
        const std::optional<QString> value = Decoded(raw, kind == QLatin1String("dn"));
        if (!value)
            return Refuse(why, QStringLiteral("the value of ") + kind + QStringLiteral(" is not UTF-8"));

        if (kind == QLatin1String("xt")) {
            // Other urn types name the file in ways this servent cannot search by.
            if (!value->startsWith(QLatin1String("urn:sha1:"), Qt::CaseInsensitive))
                continue;
            const std::optional<Sha1_Digest> d = Parse_Urn(value->toLatin1());
            if (!d || value->trimmed() != *value)
                return Refuse(why, QStringLiteral("a malformed urn:sha1: \"") + value->left(60) + u'"');
            if (!m.sha1s.contains(*d))
                m.sha1s.push_back(*d);
        } else if (kind == QLatin1String("dn")) {
            if (named)
                continue; // the first name stands
            if (value->size() > Max_Magnet_Name)
                return Refuse(why, QStringLiteral("the name is longer than ") + QString::number(Max_Magnet_Name) +
                                       QStringLiteral(" characters"));
            if (Has_Control_Character(*value))
                return Refuse(why, QStringLiteral("the name holds control characters"));
            m.name = value->trimmed();
            named = true;
        } else if (kind == QLatin1String("xl")) {
            bool ok = !value->isEmpty();
            for (const QChar c : *value)
                ok = ok && c >= u'0' && c <= u'9';
            const qint64 size = ok ? value->toLongLong(&ok) : -1;
            if (!ok)
                return Refuse(why, QStringLiteral("the size is not a whole number: \"") + value->left(40) + u'"');
            m.size = size;
        } else if (kind == QLatin1String("xs")) {
            const QUrl url(*value, QUrl::StrictMode);
            if (!url.isValid() || url.scheme() != QLatin1String("http") || url.host().isEmpty())
                continue; // a source of a kind this servent does not fetch from
            const QString address = url.toString();
            if (m.sources.size() < Max_Magnet_Sources && !m.sources.contains(address))
                m.sources.push_back(address);
        }
    }
    if (m.sha1s.isEmpty() && m.name.isEmpty())
        return Refuse(why, QStringLiteral("it names no file (no urn:sha1 and no name)"));
    return m;
}

std::optional<Get_Source> Parse_Get_Source(const QString& url)
{
    const QUrl u(url); // the parser writes sources back decoded where they read well
    if (!u.isValid() || u.scheme() != QLatin1String("http") || u.host().isEmpty())
        return std::nullopt;
    const QString path = u.path(QUrl::FullyDecoded);
    static const QString get = QStringLiteral("/get/");
    if (!path.startsWith(get))
        return std::nullopt;
    const qsizetype slash = path.indexOf(u'/', get.size());
    bool ok = false;
    const int index = slash < 0 ? 0 : path.mid(get.size(), slash - get.size()).toInt(&ok);
    if (!ok || index < 0 || slash + 1 >= path.size())
        return std::nullopt;
    // A name with a control character in it (a NUL, a line break) can be
    // neither asked for nor stored: such a source is passed over.
    if (Has_Control_Character(path.mid(slash + 1)))
        return std::nullopt;
    return Get_Source{u.host(), u.port(80), index, path.mid(slash + 1)};
}

namespace {

// The content an N2R address asks for; nothing for any other address.
std::optional<Sha1_Digest> N2R_Content(const QUrl& u)
{
    if (u.path().compare(QLatin1String("/uri-res/N2R"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return Parse_Urn(u.query(QUrl::FullyDecoded).toLatin1());
}

QString Location(const QString& host, int port, int index, const std::optional<Sha1_Digest>& sha1)
{
    const QByteArray base32 = sha1 ? Base32_Encode(sha1->bytes) : QByteArray();
    return host + u':' + QString::number(port) + u':' + QString::number(index) + u':' + QString(32, u'0') + u':' +
           Direct_Source + (sha1 ? Source_Tags(true, base32) : QString());
}

} // namespace

std::optional<Magnet_Download> Direct_Download(const Magnet& magnet)
{
    const std::optional<Sha1_Digest> named =
        magnet.sha1s.isEmpty() ? std::nullopt : std::optional<Sha1_Digest>(magnet.sha1s.first());
    const qint64 size = std::max<qint64>(magnet.size, 0);
    for (const QString& xs : magnet.sources) {
        if (const std::optional<Get_Source> get = Parse_Get_Source(xs)) {
            return Magnet_Download{get->name, size, Location(get->address, get->port, get->index, named),
                                   get->address + u':' + QString::number(get->port)};
        }
        const QUrl u(xs);
        if (!u.isValid() || u.scheme() != QLatin1String("http") || u.host().isEmpty())
            continue;
        const std::optional<Sha1_Digest> content = N2R_Content(u);
        if (!content || (!magnet.sha1s.isEmpty() && !magnet.sha1s.contains(*content)))
            continue;
        const QString name = magnet.name.isEmpty() ? QString::fromLatin1(Base32_Encode(content->bytes)) : magnet.name;
        // Index 0: a source that has no file by that content is asked for
        // the name at index 0 before it is given up.
        return Magnet_Download{name, size, Location(u.host(), u.port(80), 0, content),
                               u.host() + u':' + QString::number(u.port(80))};
    }
    return std::nullopt;
}

} // namespace qv
