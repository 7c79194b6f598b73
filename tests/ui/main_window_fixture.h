#pragma once
// A complete servent in a temp folder with its main window, started as the
// program starts it, and the prompts recorded instead of shown.
#include "support/servent_fixture.h"
#include "ui/frm_main.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace qv::test {

struct Main_Window_Fixture : ::testing::Test {
    // Settings written before start-up (besides the servent fixture's own).
    virtual QMap<QString, QString> Extra_Settings() { return {}; }
    // Every view at once, so that a test reaches any view's controls.
    virtual frm_Main::View_Building Building() { return frm_Main::View_Building::All_At_Once; }

    std::unique_ptr<Test_Servent> ts;
    std::unique_ptr<frm_Main> w;
    Recorded_Prompts rec;

    void SetUp() override
    {
        ts = std::make_unique<Test_Servent>(Extra_Settings());
        w = std::make_unique<frm_Main>(*ts->s, Building());
        ts->s->Set_Prompts(&rec);
        ts->Start();
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override
    {
        if (!S().Shutting_Down)
            S().Form_Unload();
        w.reset();
        ts.reset();
    }
    Servent& S() { return *ts->s; }

    // Clicks where a user clicks: the middle of a button or a box.
    static void Click(QWidget* widget, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(widget, button, {}, widget->rect().center());
    }
    // Replaces a box's text as a user does: select all, then type.
    static void Type(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    static QPoint Row_Point(List_View* v, int row0) { return v->visualRect(v->model()->index(row0, 0)).center(); }
    static void Click_Row(List_View* v, int row0, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseClick(v->viewport(), button, {}, Row_Point(v, row0));
    }
    // A double-click as the window system delivers it: press, release, double-click, release.
    static void Double_Click_Row(List_View* v, int row0)
    {
        const QPoint at = Row_Point(v, row0);
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, v->viewport()->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        {});
        QApplication::sendEvent(v->viewport(), &dbl);
        QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, at);
    }
    // With QUORVANE_TEST_SHOTS set to a folder, a picture of the widget as the
    // test left it, to be looked at; without it, nothing.
    static void Save_Shot(QWidget* widget, const QString& name)
    {
        const QString folder = qEnvironmentVariable("QUORVANE_TEST_SHOTS");
        if (!folder.isEmpty())
            widget->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }
    // A free port on 127.0.0.1 that the servent dials (it dials ports up to 32767 only).
    static void Listen_Dialable(QTcpServer& server)
    {
        for (int tries = 0; tries < 500 && !server.isListening(); ++tries)
            server.listen(QHostAddress::LocalHost, quint16(20000 + QRandomGenerator::global()->bounded(12768)));
        ASSERT_TRUE(server.isListening());
    }
};

} // namespace qv::test
