#pragma once
// Where a download comes from: the location text a search row, the download
// lists and the state file carry, "address:port:index:identifier:via". The
// last field says how the source was found (the connection number of its
// hit, or Direct_Source for a source the user named) and may carry tags after
// ";": "http11" when the hit came over a 0.6 link (its servent speaks
// HTTP/1.1), "sha1=<32 base32>" when the hit named the file's content,
// "push" when its trailer said the servent cannot take connections, "busy"
// when it said all its upload slots were taken. A location without tags is
// the seed's, and its source is asked the seed's way. Tags hold no colon, so
// a reader that knows fewer of them still finds the five fields.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace qv {

// Search rows of one content found at several servents are one row: its
// location column names the first source, this column counts them all, and
// a column not shown lists the locations of the others, one a line.
constexpr int Col_Sources = 5;
constexpr int Col_More_Sources = 6;
constexpr int Max_Sources_Per_Row = 50;

struct Download_Source {
    QString address, port, index, id;
    QString via; // the last field without its tags
    bool http11 = false;
    QByteArray sha1;   // the 32 upper-case base32 characters, empty when none
    bool push = false; // asked by a push request at once, never dialled first
    bool busy = false; // its first start waits before asking
};

Download_Source Parse_Download_Source(const QString& location);

// Whether the source is asked in HTTP/1.1 (with Host, by content when it can
// be) rather than in the seed's HTTP/1.0 form: a servent that named the
// content, or whose hit came over a 0.6 link, speaks it.
inline bool Asks_Http11(const Download_Source& source)
{
    return source.http11 || !source.sha1.isEmpty();
}

// How a download starts at its source. A servent we cannot reach directly
// is asked to connect to us: one whose hit said so, or whose address no one
// outside its network can dial. A source the user named himself (a magnet
// link's, marked Direct_Source where a hit's location holds its connection)
// comes with no servent identifier to push to: it is dialled as given, on
// the user's word that it can be. A source whose hit said all its upload
// slots were taken would take the connection only to refuse the request:
// its first start waits, holding no slot, and it is asked when the wait is
// over; a resume is the user's word, or the wait's end, and asks at once.
enum class Source_Start { Dial, Push, Wait };
Source_Start How_To_Start(const Download_Source& source, bool resuming);
// The wait of a busy source's first start: about the time an upload slot
// takes to come free.
constexpr qint64 Busy_Source_Wait_Seconds = 60;

// The tags for a source; empty for a seed's source, so its location stays
// the seed's text.
QString Source_Tags(bool http11, const QByteArray& sha1_base32, bool push = false, bool busy = false);

} // namespace qv
