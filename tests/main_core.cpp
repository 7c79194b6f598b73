#include "core/epoll_dispatcher.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The engine's tests run on the servent's own dispatcher, as the headless
    // program does; QV_DISPATCHER=qt runs them on Qt's own, as under a display.
    if (qgetenv("QV_DISPATCHER") != "qt")
        QCoreApplication::setEventDispatcher(new qv::Epoll_Dispatcher);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
