// Magnet links as a desktop hands them to the program: what is read from
// them, and which links are refused with a reason instead.
#include "transfers/magnet.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

const char* const Abc = "VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE5"; // SHA-1 of "abc"
const char* const Def = "LCOCEM22HAPRELISSIS7LQF2GBLO2WAR"; // SHA-1 of "def"

QString Hex(const Magnet& m)
{
    QStringList out;
    for (const Sha1_Digest& d : m.sha1s)
        out << QString::fromLatin1(d.To_Hex());
    return out.join(u',');
}

QString Link(const QString& query)
{
    return QStringLiteral("magnet:?") + query;
}

} // namespace

TEST(Magnet, ReadsTheFileItNames)
{
    struct Case {
        const char* name;
        QString link;
        QString hex;
        QString dn;
        qint64 size;
        QStringList sources;
    };
    const QString abc_hex = QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d");
    const QString def_hex = QStringLiteral("589c22335a381f122d129225f5c0ba3056ed5811");
    const Case cases[] = {
        {"all four kinds",
         Link(QStringLiteral("xt=urn:sha1:%1&dn=My+Song%20%28live%29.mp3&xl=1234567&xs=http://127.0.0.1:6346/uri-res/"
                             "N2R?urn:sha1:%1")
                  .arg(QLatin1String(Abc))),
         abc_hex,
         QStringLiteral("My Song (live).mp3"),
         1234567,
         {QStringLiteral("http://127.0.0.1:6346/uri-res/N2R?urn:sha1:") + QLatin1String(Abc)}},
        {"several xt, numbered too, a repeat kept once, other urn types passed over",
         Link(QStringLiteral("xt.1=urn:sha1:%1&xt.2=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88a&xt=urn:SHA1:%2"
                             "&xt=urn:sha1:%3")
                  .arg(QLatin1String(Abc), QLatin1String(Def), QString::fromLatin1(Abc).toLower())),
         abc_hex + u',' + def_hex,
         {},
         -1,
         {}},
        {"a name only, in UTF-8 escapes, with markup and an escaped '&'",
         Link(QStringLiteral("dn=%C3%A9t%C3%A9%20%26%20%3C%22x%22%3E.ogg")),
         {},
         QString::fromUtf8("\xC3\xA9t\xC3\xA9 & <\"x\">.ogg"),
         -1,
         {}},
        {"the first name stands; unknown kinds and a bad source are passed over",
         Link(QStringLiteral(
             "dn=first&dn=second&tr=udp://x&kt=a+b&xs=ftp://h/f&xs=http://&xs=http://h/a&xs=http://h/a")),
         {},
         QStringLiteral("first"),
         -1,
         {QStringLiteral("http://h/a")}},
        {"the scheme in any case, a size of 0", QStringLiteral("MAGNET:?dn=a&xl=0"), {}, QStringLiteral("a"), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString why;
        const std::optional<Magnet> m = Parse_Magnet(c.link, &why);
        ASSERT_TRUE(m) << why.toStdString();
        EXPECT_EQ(Hex(*m), c.hex);
        EXPECT_EQ(m->name, c.dn);
        EXPECT_EQ(m->size, c.size);
        EXPECT_EQ(m->sources, c.sources);
    }
}

TEST(Magnet, RefusesWhatItCannotUse)
{
    struct Case {
        QString link;
        const char* why;
    };
    const Case cases[] = {
        {QStringLiteral("http://example.invalid/?dn=a"), "does not begin with"},
        {QStringLiteral("magnet:dn=a"), "does not begin with"},
        {QStringLiteral(""), "does not begin with"},
        {Link(QString()), "names no file"},
        {Link(QStringLiteral("tr=udp://x&xt=urn:btih:c12fe1c06bba254a9dc9f519b335aa7c1367a88a")), "names no file"},
        {Link(QStringLiteral("dn=%20%20")), "names no file"},
        {Link(QStringLiteral("xt=urn:sha1:ABC")), "malformed urn:sha1"},
        {Link(QStringLiteral("xt=urn:sha1:VGMT4NSHA2AWVOR6EVYXQUGCNSONBWE1")), "malformed urn:sha1"},
        {Link(QStringLiteral("xt=urn:sha1:%1%20").arg(QLatin1String(Abc))), "malformed urn:sha1"},
        {Link(QStringLiteral("dn=a&xl=12x")), "size is not a whole number"},
        {Link(QStringLiteral("dn=a&xl=-5")), "size is not a whole number"},
        {Link(QStringLiteral("dn=a&xl=99999999999999999999999")), "size is not a whole number"},
        {Link(QStringLiteral("dn=a&xl=")), "size is not a whole number"},
        {Link(QStringLiteral("dn=a%0D%0AGNUTELLA")), "control characters"},
        {Link(QStringLiteral("dn=a%C2%9Bb")), "control characters"},
        {Link(QStringLiteral("dn=%FF%FE")), "not UTF-8"},
        {Link(QStringLiteral("dn=a&junk")), "without a value"},
        {Link(QStringLiteral("=a")), "without a value"},
        {Link(QStringLiteral("dn=") + QString(Max_Magnet_Name + 1, u'n')), "name is longer"},
        {Link(QStringLiteral("dn=a") + QStringLiteral("&x=y").repeated(Max_Magnet_Parameters)), "parameters"},
        {Link(QStringLiteral("dn=") + QString(Max_Magnet_Length, u'n')), "link is longer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link.left(80).toStdString());
        QString why;
        EXPECT_FALSE(Parse_Magnet(c.link, &why));
        EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
    }
    EXPECT_FALSE(Parse_Magnet(QStringLiteral("garbage"))); // no reason asked for
}

TEST(Magnet, SourcesAreBounded)
{
    QString link = QStringLiteral("magnet:?dn=a");
    for (int k = 0; k < Max_Magnet_Sources + 5; ++k)
        link += QStringLiteral("&xs=http://127.0.0.1:%1/x").arg(1000 + k);
    const std::optional<Magnet> m = Parse_Magnet(link);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->sources.size(), Max_Magnet_Sources);
    EXPECT_EQ(m->sources.first(), QStringLiteral("http://127.0.0.1:1000/x"));
}

TEST(Magnet, SourcesTheDownloadsCanAskDirectly)
{
    const struct {
        const char* url;
        std::optional<Get_Source> source;
    } cases[] = {
        {"http://10.0.0.5:6346/get/12/song.mp3", Get_Source{"10.0.0.5", 6346, 12, "song.mp3"}},
        {"http://host.example/get/0/a%20b%25.txt", Get_Source{"host.example", 80, 0, "a b%.txt"}},
        {"http://10.0.0.5:6346/get/3/two words.ogg", Get_Source{"10.0.0.5", 6346, 3, "two words.ogg"}},
        {"http://10.0.0.5:6346/uri-res/N2R?urn:sha1:X", std::nullopt},
        {"http://10.0.0.5:6346/get/x/song.mp3", std::nullopt},
        {"http://10.0.0.5:6346/get/12/", std::nullopt},
        {"http://10.0.0.5:6346/get/12", std::nullopt},
        {"ftp://10.0.0.5/get/1/a", std::nullopt},
        {"http:///get/1/a", std::nullopt},
        // A name that cannot go into a request line or a file name.
        {"http://10.0.0.5:6346/get/1/.bashrc%00", std::nullopt},
        {"http://10.0.0.5:6346/get/1/a%0D%0AHost:%20b", std::nullopt},
        {"http://10.0.0.5:6346/get/1/a%C2%85b", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Get_Source> got = Parse_Get_Source(QString::fromLatin1(c.url));
        ASSERT_EQ(got.has_value(), c.source.has_value()) << c.url;
        if (!got)
            continue;
        EXPECT_EQ(got->address, c.source->address) << c.url;
        EXPECT_EQ(got->port, c.source->port) << c.url;
        EXPECT_EQ(got->index, c.source->index) << c.url;
        EXPECT_EQ(got->name, c.source->name) << c.url;
    }
}

// A source whose name decodes to ".bashrc" and a NUL (its "%25" read as "%",
// then "%00" as a NUL) is no download: the link is searched for by its name.
TEST(Magnet, ASourceWhoseNameHoldsANulIsNoDownload)
{
    const std::optional<Magnet> m =
        Parse_Magnet(Link(QStringLiteral("dn=x&xs=http://127.0.0.1:6346/get/1/.bashrc%2500")));
    ASSERT_TRUE(m);
    EXPECT_FALSE(Direct_Download(*m));
    EXPECT_EQ(m->name, "x");
}

TEST(Magnet, ADirectSourceBecomesADownloadThatKnowsItsContent)
{
    const QString abc = QString::fromLatin1(Abc);
    const QString abc_tags = QStringLiteral(";http11;sha1=") + abc;
    const QString zeros(32, u'0');
    const struct {
        QString link;
        std::optional<Magnet_Download> download;
    } cases[] = {
        // A /get/ source is asked by content when the link names it; without
        // an xt it stays the seed's location.
        {Link("xt=urn:sha1:%1&dn=a.mp3&xl=3000&xs=http://10.0.0.5:6346/get/7/song.mp3").arg(abc),
         Magnet_Download{"song.mp3", 3000, "10.0.0.5:6346:7:" + zeros + ":direct" + abc_tags, "10.0.0.5:6346"}},
        {Link("dn=a.mp3&xs=http://10.0.0.5:6346/get/7/song.mp3"),
         Magnet_Download{"song.mp3", 0, "10.0.0.5:6346:7:" + zeros + ":direct", "10.0.0.5:6346"}},
        // An N2R source names its content itself; the name comes from dn,
        // else from the content.
        {Link("dn=two+words.mp3&xs=http://10.0.0.5:6346/uri-res/N2R?urn:sha1:%1").arg(abc),
         Magnet_Download{"two words.mp3", 0, "10.0.0.5:6346:0:" + zeros + ":direct" + abc_tags, "10.0.0.5:6346"}},
        {Link("xt=urn:sha1:%1&xs=http://10.0.0.5/uri-res/N2R?urn:sha1:%1").arg(abc),
         Magnet_Download{abc, 0, "10.0.0.5:80:0:" + zeros + ":direct" + abc_tags, "10.0.0.5:80"}},
        // An N2R source for other content than the link's is passed over for the next.
        {Link("xt=urn:sha1:%1&dn=a&xs=http://10.0.0.5:1/uri-res/N2R?urn:sha1:%2&xs=http://10.0.0.6:2/uri-res/"
              "N2R?urn:sha1:%1")
             .arg(abc, QString::fromLatin1(Def)),
         Magnet_Download{"a", 0, "10.0.0.6:2:0:" + zeros + ":direct" + abc_tags, "10.0.0.6:2"}},
        {Link("xt=urn:sha1:%1&dn=a&xs=http://10.0.0.5:1/uri-res/N2R?urn:sha1:%2").arg(abc, QString::fromLatin1(Def)),
         std::nullopt},
        // No content named, or an address of another kind: nothing to ask directly.
        {Link("dn=a&xs=http://10.0.0.5:1/uri-res/N2R"), std::nullopt},
        {Link("dn=a&xs=http://10.0.0.5:1/uri-res/N2R?urn:sha1:SHORT"), std::nullopt},
        {Link("dn=a&xs=http://10.0.0.5:1/uri-res/N2X?urn:sha1:%1").arg(abc), std::nullopt},
        {Link("xt=urn:sha1:%1&dn=a").arg(abc), std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Magnet> m = Parse_Magnet(c.link);
        ASSERT_TRUE(m) << c.link.toStdString();
        const std::optional<Magnet_Download> got = Direct_Download(*m);
        ASSERT_EQ(got.has_value(), c.download.has_value()) << c.link.toStdString();
        if (!got)
            continue;
        EXPECT_EQ(got->name, c.download->name) << c.link.toStdString();
        EXPECT_EQ(got->size, c.download->size) << c.link.toStdString();
        EXPECT_EQ(got->location, c.download->location) << c.link.toStdString();
        EXPECT_EQ(got->address, c.download->address) << c.link.toStdString();
    }
}
