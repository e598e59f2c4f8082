#include <gtest/gtest.h>

#ifdef TAVLORA_GUI_TESTS
#include "widgets/ui/WidgetSchemeHandler.h"

#include <QApplication>
#else
#include <QCoreApplication>
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#ifdef TAVLORA_GUI_TESTS
    tavlora::registerWidgetScheme();   // before the application exists
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
