#include "transfers/http11_fields.h"

#include "core/ascii_text.h"
#include "core/text_numbers.h"
#include "library/urn.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <algorithm>

namespace qv::http {

namespace {

int Hex_Value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = Lower_Ascii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// An absolute target's path: what follows "scheme://authority".
QByteArrayView Origin_Form(QByteArrayView target)
{
    const qsizetype scheme = target.indexOf("://");
    if (scheme <= 0 || target.front() == '/')
        return target;
    const qsizetype path = target.indexOf('/', scheme + 3);
    return path < 0 ? QByteArrayView("/") : target.sliced(path);
}

constexpr const char* Month_Names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* Day_Names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr const char* Long_Day_Names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

int Month_Of(QByteArrayView name)
{
    for (int m = 0; m < 12; ++m)
        if (name == QByteArrayView(Month_Names[m]))
            return m + 1;
    return 0;
}

bool Is_Day_Name(QByteArrayView name, bool long_form)
{
    for (int d = 0; d < 7; ++d)
        if (name == QByteArrayView(long_form ? Long_Day_Names[d] : Day_Names[d]))
            return true;
    return false;
}

std::optional<int> Fixed_Digits(QByteArrayView text, qsizetype count)
{
    if (text.size() != count)
        return std::nullopt;
    const auto v = Read_Digits(text);
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

// "HH:MM:SS".
std::optional<QTime> Read_Time(QByteArrayView text)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return std::nullopt;
    const auto h = Fixed_Digits(text.first(2), 2);
    const auto m = Fixed_Digits(text.sliced(3, 2), 2);
    const auto s = Fixed_Digits(text.sliced(6, 2), 2);
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60)
        return std::nullopt;
    // A leap second reads as the last second of its minute.
    return QTime(*h, *m, std::min(*s, 59));
}

std::optional<qint64> Seconds_Of(int year, int month, int day, QByteArrayView time)
{
    const QDate date(year, month, day);
    const auto t = Read_Time(time);
    if (!date.isValid() || !t)
        return std::nullopt;
    return QDateTime(date, *t, QTimeZone::utc()).toSecsSinceEpoch();
}

// The words of text between single or repeated blanks.
QList<QByteArrayView> Words(QByteArrayView text)
{
    QList<QByteArrayView> words;
    for (const QByteArrayView w : Split_List(text, ' '))
        if (!w.isEmpty())
            words.append(w);
    return words;
}

} // namespace

QByteArray Percent_Decode(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = Hex_Value(text[i + 1]);
            const int lo = Hex_Value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.append(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

QString Target_Path(QByteArrayView target)
{
    target = Origin_Form(target);
    const qsizetype query = target.indexOf('?');
    if (query >= 0)
        target = target.first(query);
    return Name_From_Wire(Percent_Decode(target));
}

std::optional<Get_Target> Parse_Get_Target(QByteArrayView target)
{
    target = Origin_Form(target);
    if (!Starts_Ignoring_Case(target, "/get/"))
        return std::nullopt;
    target = target.sliced(5);
    const qsizetype slash = target.indexOf('/');
    // An index is at most ten digits and fits 32 bits.
    if (slash <= 0 || slash > 10)
        return std::nullopt;
    const auto index = Read_Digits(target.first(slash));
    if (!index || *index > 0xFFFFFFFFLL)
        return std::nullopt;
    const QString name = Name_From_Wire(Percent_Decode(target.sliced(slash + 1)));
    if (name.isEmpty())
        return std::nullopt;
    return Get_Target{quint32(*index), name};
}

std::optional<Sha1_Digest> Parse_N2R_Target(QByteArrayView target)
{
    target = Origin_Form(target);
    if (!Starts_Ignoring_Case(target, "/uri-res/N2R?"))
        return std::nullopt;
    return Parse_Urn(Percent_Decode(target.sliced(13)));
}

Range_Request Parse_Range(QByteArrayView value, qint64 size)
{
    const Range_Request whole;
    const QByteArrayView v = Trim_Blanks(value);
    const qsizetype eq = v.indexOf('=');
    if (eq < 0 || !Same_Ignoring_Case(Trim_Blanks(v.first(eq)), "bytes"))
        return whole;
    std::optional<Byte_Range> chosen;
    int ranges = 0;
    for (const QByteArrayView item : Split_List(v.sliced(eq + 1), ',')) {
        if (item.isEmpty())
            continue; // a list may hold empty items
        const qsizetype dash = item.indexOf('-');
        if (dash < 0)
            return whole;
        ++ranges;
        const QByteArrayView first_text = item.first(dash);
        const QByteArrayView last_text = item.sliced(dash + 1);
        if (first_text.isEmpty()) {
            const auto suffix = Read_Digits(last_text);
            if (!suffix)
                return whole;
            if (!chosen && *suffix > 0 && size > 0)
                chosen = Byte_Range{std::max<qint64>(0, size - *suffix), size - 1};
            continue;
        }
        const auto first = Read_Digits(first_text);
        const auto last = last_text.isEmpty() ? std::optional<qint64>(Too_Large) : Read_Digits(last_text);
        if (!first || !last || *last < *first)
            return whole;
        if (!chosen && *first < size)
            chosen = Byte_Range{*first, std::min(*last, size - 1)};
    }
    if (ranges == 0)
        return whole;
    if (!chosen)
        return {Range_Request::Unsatisfiable, {}};
    return {Range_Request::Part, *chosen};
}

Number_Field Content_Length(const Header_Fields& headers)
{
    if (!headers.Has("Content-Length"))
        return {};
    const QByteArray value = headers.Value("Content-Length");
    std::optional<qint64> agreed;
    for (const QByteArrayView item : Split_List(value, ',')) {
        const auto n = Read_Digits(item);
        if (!n || *n == Too_Large || (agreed && *agreed != *n))
            return {Number_Field::Invalid, 0};
        agreed = n;
    }
    return {Number_Field::Valid, *agreed};
}

std::optional<Content_Range> Parse_Content_Range(QByteArrayView value)
{
    QByteArrayView v = Trim_Blanks(value);
    if (!Starts_Ignoring_Case(v, "bytes") || v.size() < 6 || (v[5] != ' ' && v[5] != '='))
        return std::nullopt;
    v = Trim_Blanks(v.sliced(6));
    const qsizetype slash = v.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    const QByteArrayView range_text = v.first(slash);
    const QByteArrayView total_text = v.sliced(slash + 1);
    Content_Range out;
    if (total_text != "*") {
        const auto total = Read_Digits(total_text);
        if (!total || *total == Too_Large)
            return std::nullopt;
        out.total = *total;
    }
    if (range_text == "*") {
        if (out.total < 0)
            return std::nullopt;
        out.unsatisfied = true;
        return out;
    }
    const qsizetype dash = range_text.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const auto first = Read_Digits(range_text.first(dash));
    const auto last = Read_Digits(range_text.sliced(dash + 1));
    if (!first || !last || *last == Too_Large || *last < *first || (out.total >= 0 && *last >= out.total))
        return std::nullopt;
    out.range = {*first, *last};
    return out;
}

std::optional<qint64> Parse_Retry_After(QByteArrayView value, qint64 now)
{
    const QByteArrayView v = Trim_Blanks(value);
    if (!v.isEmpty() && Is_Digit(v.front()))
        return Read_Digits(v);
    const auto date = Parse_Http_Date(v, now);
    if (!date)
        return std::nullopt;
    return std::max<qint64>(0, *date - now);
}

std::optional<qint64> Parse_Http_Date(QByteArrayView value, qint64 now)
{
    const QByteArrayView v = Trim_Blanks(value);
    const qsizetype comma = v.indexOf(',');
    if (comma < 0) {
        // asctime: "Sun Nov  6 08:49:37 1994"
        const auto w = Words(v);
        if (w.size() != 5 || !Is_Day_Name(w[0], false) || w[2].size() > 2)
            return std::nullopt;
        const auto day = Read_Digits(w[2]);
        const auto year = Fixed_Digits(w[4], 4);
        if (!day || !year)
            return std::nullopt;
        return Seconds_Of(*year, Month_Of(w[1]), int(*day), w[3]);
    }
    const QByteArrayView day_name = v.first(comma);
    const auto w = Words(v.sliced(comma + 1));
    if (w.size() == 3 && Is_Day_Name(day_name, true) && w[2] == "GMT") {
        // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
        const QByteArrayView date = w[0];
        if (date.size() != 9 || date[2] != '-' || date[6] != '-')
            return std::nullopt;
        const auto day = Fixed_Digits(date.first(2), 2);
        const auto yy = Fixed_Digits(date.sliced(7), 2);
        if (!day || !yy)
            return std::nullopt;
        const int now_year = QDateTime::fromSecsSinceEpoch(now, QTimeZone::utc()).date().year();
        int year = now_year - now_year % 100 + *yy;
        if (year > now_year + 50)
            year -= 100;
        return Seconds_Of(year, Month_Of(date.sliced(3, 3)), *day, w[1]);
    }
    // IMF: "Sun, 06 Nov 1994 08:49:37 GMT"
    if (w.size() != 5 || !Is_Day_Name(day_name, false) || w[4] != "GMT")
        return std::nullopt;
    const auto day = Fixed_Digits(w[0], 2);
    const auto year = Fixed_Digits(w[2], 4);
    if (!day || !year)
        return std::nullopt;
    return Seconds_Of(*year, Month_Of(w[1]), *day, w[3]);
}

QByteArray Http_Date(qint64 seconds)
{
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    const QDate d = t.date();
    const QTime c = t.time();
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", Day_Names[d.dayOfWeek() - 1], d.day(),
                  Month_Names[d.month() - 1], d.year(), c.hour(), c.minute(), c.second());
    return text;
}

std::optional<Sha1_Digest> Content_Urn(const Header_Fields& headers)
{
    for (const char* name : {"X-Gnutella-Content-URN", "X-Content-URN"}) {
        const QByteArray value = headers.Value(name);
        for (const QByteArrayView item : Split_List(value, ','))
            if (const auto sha1 = Parse_Urn(item))
                return sha1;
    }
    return std::nullopt;
}

} // namespace qv::http
