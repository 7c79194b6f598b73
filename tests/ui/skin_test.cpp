// Skins: the built-in image's colours and pictures, pressing a button, and
// loading other images (a red background sample, a small picture, a file
// that is no picture, a skin file that has gone).
#include "main_window_fixture.h"
#include "ui/embedded_pictures.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>

namespace qv {
namespace {

using test::Main_Window_Fixture;
using Skins = Main_Window_Fixture;
namespace L = Skin_Layout;

QImage Image_Of(const QPixmap& p)
{
    return p.toImage().convertToFormat(QImage::Format_RGB32);
}

bool Is_Dark_Slate_Blue(const QColor& c)
{
    return c.blue() > c.red() && c.blue() > c.green() && c.value() < 128 && c.saturation() > 40;
}

// The bounding box of the pixels of one colour within a rectangle of the image.
QRect Pixels_Near(const QImage& img, const QRect& area, const std::function<bool(QColor)>& test)
{
    QRect found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(img.pixelColor(x, y)))
                found |= QRect(x, y, 1, 1);
    return found;
}

TEST(Builtin_Skin, HasTheLayoutSizeWhiteTextAndADarkSlateBackground)
{
    const QImage& img = Skin::Builtin();
    ASSERT_EQ(img.size(), QSize(448, 216));
    Skin skin;
    EXPECT_EQ(skin.Text_Colour(), QColor(Qt::white));
    EXPECT_TRUE(Is_Dark_Slate_Blue(skin.Back_Colour())) << skin.Back_Colour().name().toStdString();
    // Normal captions are light, pressed ones yellow, on dark buttons.
    auto light = [](QColor c) { return c.lightness() > 200 && c.saturation() < 60; };
    auto yellow = [](QColor c) { return c.red() > 200 && c.green() > 170 && c.blue() < 80; };
    const Skin_Rect buttons[] = {L::View_Button(0), L::View_Button(6),  L::Remove,           L::Stop,
                                 L::Abort_Selected, L::Clear_Completed, L::Download_Selected};
    for (const Skin_Rect& r : buttons) {
        const QRect up(r.left, r.top, r.width, r.height), down(r.left, r.pressed_top, r.width, r.height);
        const QRect inner_up = up.adjusted(2, 2, -2, -2), inner_down = down.adjusted(2, 2, -2, -2);
        EXPECT_FALSE(Pixels_Near(img, inner_up, light).isEmpty()) << r.left << "," << r.top;
        EXPECT_TRUE(Pixels_Near(img, inner_up, yellow).isEmpty()) << r.left << "," << r.top;
        EXPECT_FALSE(Pixels_Near(img, inner_down, yellow).isEmpty()) << r.left << "," << r.pressed_top;
        EXPECT_LT(img.pixelColor(up.left() + 3, up.bottom() - 3).lightness(), 90);
    }
}

// The built-in skin is the skin file's picture, compiled in as pixels and
// shown from the program's own file: a window made from it shares them, and a
// skin loaded over it leaves them as they were.
TEST(Builtin_Skin, IsTheSkinFilesPictureSharedByEveryWindow)
{
    const QImage file(QStringLiteral(QV_SOURCE_DIR "/ui/resources/skin.png"));
    ASSERT_FALSE(file.isNull());
    EXPECT_EQ(Skin::Builtin(), file.convertToFormat(QImage::Format_RGB32));
    Skin skin;
    EXPECT_EQ(skin.Pic().constBits(), Embedded_Skin.bits);

    QImage small(20, 10, QImage::Format_RGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(skin.Load(small));
    EXPECT_EQ(skin.Pic().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(Skin::Builtin(), file.convertToFormat(QImage::Format_RGB32));
    skin.Use_Builtin();
    EXPECT_EQ(skin.Pic().constBits(), Embedded_Skin.bits);
}

TEST_F(Skins, TheWindowTakesTheSkinColoursAndPictures)
{
    const QColor back = w->Skin_Pic.Back_Colour();
    EXPECT_EQ(w->palette().color(QPalette::Window), back);
    for (List_View* v : w->Tables()) {
        EXPECT_EQ(v->palette().color(QPalette::Base), back);
        EXPECT_EQ(v->palette().color(QPalette::Text), QColor(Qt::white));
    }
    EXPECT_EQ(w->lbl_Stats[0]->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(w->txt_MaxUL->palette().color(QPalette::Base), back);
    EXPECT_EQ(Image_Of(w->Butt_pic[5]->Shown_Picture()), Image_Of(w->Skin_Pic.Picture(L::View_Button(5), false)));
    EXPECT_EQ(Image_Of(w->Butt_Host[3]->Shown_Picture()), Image_Of(w->Skin_Pic.Picture(L::Connect, false)));
    EXPECT_EQ(Image_Of(w->Butt_Uploads[1]->Shown_Picture()), Image_Of(w->Skin_Pic.Picture(L::Clear_Completed, false)));
    EXPECT_EQ(Image_Of(w->Butt_Title[2]->Shown_Picture()), Image_Of(w->Skin_Pic.Picture(L::Title_Button(2), false)));
    // The title bar: the 200-pixel picture, then the background colour.
    const QImage bar = Image_Of(w->Butt_TitleBar->grab());
    EXPECT_EQ(bar.width(), 254);
    EXPECT_EQ(bar.copy(0, 0, 200, 24), Image_Of(w->Skin_Pic.Picture(L::Title_Bar, false)));
    EXPECT_EQ(bar.pixelColor(230, 12), back);
}

TEST_F(Skins, AButtonShowsItsPressedPictureUntilTheMouseButtonIsReleased)
{
    Skinned_Button* b = w->Butt_pic[0];
    const QImage up = Image_Of(w->Skin_Pic.Picture(L::View_Button(0), false));
    const QImage down = Image_Of(w->Skin_Pic.Picture(L::View_Button(0), true));
    ASSERT_NE(up, down);
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(Image_Of(b->Shown_Picture()), down);
    EXPECT_EQ(Image_Of(b->grab()), down);
    // The pointer leaves the button with the mouse button held: still pressed,
    // and a release out there is no click.
    QTest::mouseMove(b, QPoint(200, 200));
    EXPECT_EQ(Image_Of(b->Shown_Picture()), down);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_EQ(Image_Of(b->Shown_Picture()), up);
    EXPECT_EQ(w->Current_View, 1);
    // Pressed and released over it: a click.
    QTest::mousePress(b, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(12, 12));
    EXPECT_EQ(w->Current_View, 0);
    // Hidden and shown with its view, a button keeps its picture.
    w->Butt_pic_Click(2);
    w->Butt_pic_Click(0);
    EXPECT_EQ(Image_Of(w->Butt_Host[0]->grab()), Image_Of(w->Skin_Pic.Picture(L::Remove, false)));
}

TEST_F(Skins, ARedBackgroundSampleTurnsTheWindowAndEveryTableRed)
{
    QImage red = Skin::Builtin().copy();
    red.setPixelColor(L::Back_Sample, Qt::red);
    red.setPixelColor(L::Text_Sample, Qt::black);
    const QString path = ts->Path(QStringLiteral("red.bmp"));
    ASSERT_TRUE(red.save(path));
    ASSERT_TRUE(w->Load_Skin_File(path));
    EXPECT_EQ(S().settings.skin, path);
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::red));
    for (List_View* v : w->Tables()) {
        EXPECT_EQ(v->palette().color(QPalette::Base), QColor(Qt::red));
        EXPECT_EQ(v->header()->palette().color(QPalette::Button), QColor(Qt::red));
    }
    EXPECT_EQ(w->chk_Monitor->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(w->grab().toImage().pixelColor(w->width() - 3, 470), QColor(Qt::red));
}

TEST_F(Skins, AFileThatIsNoPictureChangesNothing)
{
    const QString path = ts->Path(QStringLiteral("broken.jpg"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is no picture");
    f.close();
    const QImage before = w->Skin_Pic.Pic();
    S().settings.skin.clear();
    EXPECT_FALSE(w->Load_Skin_File(path));
    EXPECT_FALSE(w->Load_Skin_File(ts->Path(QStringLiteral("absent.bmp"))));
    EXPECT_EQ(w->Skin_Pic.Pic(), before);
    EXPECT_TRUE(S().settings.skin.isEmpty());
}

TEST(Small_Skin, ShowsTheBuiltInPixelsWhereItDoesNotReach)
{
    QImage small(100, 30, QImage::Format_RGB32);
    small.fill(Qt::green);
    Skin skin;
    ASSERT_TRUE(skin.Load(small));
    EXPECT_EQ(skin.Pic().size(), QSize(448, 216));
    // Covered: the picture's pixels; beyond it: the built-in ones.
    EXPECT_EQ(skin.Pic().pixelColor(99, 29), QColor(Qt::green));
    EXPECT_EQ(skin.Pic().pixelColor(100, 29), Skin::Builtin().pixelColor(100, 29));
    EXPECT_EQ(skin.Pic().pixelColor(5, 30), Skin::Builtin().pixelColor(5, 30));
    // Both colour samples lie beyond it: the built-in colours stay.
    EXPECT_EQ(skin.Text_Colour(), QColor(Qt::white));
    EXPECT_EQ(skin.Back_Colour(), Skin::Builtin().pixelColor(L::Back_Sample));
    // A button half covered gets half of each.
    const QImage add = skin.Picture(L::Add, false).toImage();
    EXPECT_EQ(add.pixelColor(10, 10), Skin::Builtin().pixelColor(74, 58));
    const QImage view = skin.Picture(L::View_Button(1), false).toImage();
    EXPECT_EQ(view.pixelColor(10, 10), QColor(Qt::green));
    EXPECT_EQ(view.pixelColor(50, 10), Skin::Builtin().pixelColor(114, 10));
}

struct Gone_Skin : Main_Window_Fixture {
    QMap<QString, QString> Extra_Settings() override
    {
        return {{"skin", QStringLiteral("/nonexistent/folder/skin.bmp")}};
    }
};

TEST_F(Gone_Skin, StartsWithTheBuiltInImageAndNoMessage)
{
    EXPECT_EQ(w->Skin_Pic.Pic(), Skin::Builtin());
    EXPECT_TRUE(rec.boxes.isEmpty());
    EXPECT_EQ(S().C.skin_file_folder, S().settings.skin_folder);
}

struct Saved_Skin : Main_Window_Fixture {
    QTemporaryDir skins;
    QMap<QString, QString> Extra_Settings() override
    {
        QImage img = Skin::Builtin().copy();
        // A patch, not a pixel: JPEG blends a lone pixel's colour with its neighbours.
        QPainter(&img).fillRect(QRect(L::Back_Sample - QPoint(16, 16), QSize(32, 32)), QColor(0, 100, 0));
        const QString path = skins.filePath(QStringLiteral("green.jpg"));
        img.save(path, "JPEG", 100);
        return {{"skin", path}, {"skin_folder", skins.path()}};
    }
};

TEST_F(Saved_Skin, IsLoadedAtStart)
{
    const QColor back = w->palette().color(QPalette::Window);
    EXPECT_NEAR(back.green(), 100, 12);
    EXPECT_LT(back.red(), 20);
    EXPECT_EQ(S().C.skin_file_folder, skins.path());
}

} // namespace
} // namespace qv
