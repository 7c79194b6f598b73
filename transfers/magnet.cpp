#include "transfers/magnet.h"

#include "library/urn.h"
#include "transfers/http11_fields.h"

#include <QUrl>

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

bool Has_Control_Character(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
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
    return Get_Source{u.host(), u.port(80), index, path.mid(slash + 1)};
}

} // namespace qv
