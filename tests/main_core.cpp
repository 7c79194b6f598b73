#include "core/epoll_dispatcher.h"

#include <QCoreApplication>
#include <cstring>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // The engine's tests run on the servent's own dispatcher, as the headless program does;
    // --qt-dispatcher (or QV_DISPATCHER=qt) runs them on Qt's own, as the program with a window does.
    bool qt_dispatcher = qgetenv("QV_DISPATCHER") == "qt";
    for (int k = 1; k < argc; ++k)
        qt_dispatcher = qt_dispatcher || std::strcmp(argv[k], "--qt-dispatcher") == 0;
    if (!qt_dispatcher)
        QCoreApplication::setEventDispatcher(new qv::Epoll_Dispatcher);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
