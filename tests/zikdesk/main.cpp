// The application's tests need an application object; they run without a display.
#include "zikdesk/app/ZikApplication.h"

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // What Qt's own dialogs remember (folders, side bars, views) goes to a folder of this run, never into the
    // settings of the user who runs the tests.
    std::error_code error;
    const std::filesystem::path qtSettings =
        std::filesystem::temp_directory_path(error) / ("zik-tests-qt-" + std::to_string(::getpid()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(qtSettings.string()));
    int result = 0;
    {
        // The program's own application object, so that its event handling is what the tests see.
        ZikApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::filesystem::remove_all(qtSettings, error);
    return result;
}
