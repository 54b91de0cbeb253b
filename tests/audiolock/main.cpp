// The audio-lock tests: edits of the document made on the GUI thread while another thread renders its song,
// each taking the audio lock the way the program's audio thread does. They run in every build, and alone in
// the ThreadSanitizer build (scripts/build tsan), which reports any access the lock does not order.
#include "zikdesk/app/ZikApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer: what its own worker threads do (scaling the windows' images) is ordered by
// locks the tool cannot see. Our code is instrumented and still checked.
extern "C" const char *__tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ZikApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
