#pragma once
// Magnet links as a desktop hands them over: "magnet:?xt=urn:sha1:<base32>
// &dn=<name>&xl=<size>&xs=<http url>". Values are percent-decoded (a '+' in
// the name is a blank); xt and xs may come several times, also numbered
// ("xt.1"); parameters of other kinds are passed over. The text, the
// parameters and the sources are bounded, and a link that breaks a rule is
// refused with the reason.
#include "library/sha1_digest.h"

#include <QList>
#include <QString>
#include <optional>

namespace qv {

struct Magnet {
    QList<Sha1_Digest> sha1s; // in order, each once
    QString name;             // dn, empty when absent
    qint64 size = -1;         // xl, -1 when absent
    QStringList sources;      // xs addresses with the http scheme, each once
};

constexpr qsizetype Max_Magnet_Length = 16 * 1024;
constexpr int Max_Magnet_Parameters = 100;
constexpr int Max_Magnet_Sources = 20; // further sources are passed over
constexpr qsizetype Max_Magnet_Name = 1024;

// The link read; nothing, with why (when given) set to the reason, for a text
// that is no magnet link, breaks a bound, holds a malformed urn:sha1, size or
// name, or names no file at all (neither a SHA-1 nor a name).
std::optional<Magnet> Parse_Magnet(const QString& text, QString* why = nullptr);

// A source this servent's downloads can ask directly: an xs address of the
// form http://host:port/get/<index>/<name>, the request they make; nothing
// for a name that holds a control character once decoded.
struct Get_Source {
    QString address;
    int port = 80;
    int index = 0;
    QString name; // percent-decoded
};
std::optional<Get_Source> Parse_Get_Source(const QString& url);

// A download a magnet link's source makes: the first xs this servent's
// downloads can ask, "http://host:port/get/<index>/<name>" or
// "http://host:port/uri-res/N2R?urn:sha1:<base32>". When the link names the
// content (its xt, or the N2R address), the location carries the content's
// SHA-1: the source is asked by content and the finished file is checked
// against it. An N2R source for content other than the link's xt is passed
// over; one whose link has no dn is named by its base32.
struct Magnet_Download {
    QString name;
    qint64 size = 0; // 0 when the link gives none
    QString location;
    QString address; // host:port, for telling the user
};
std::optional<Magnet_Download> Direct_Download(const Magnet& magnet);

} // namespace qv
