// The application's tests need an application object; they run without a display.
#include "zikdesk/app/ZikApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The program's own application object, so that its event handling is what the tests see.
    ZikApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
