#pragma once

// The texts of the About dialog's tabs, built without the dialog: the crash report carries the first two.

#include "common/FilePath.h"
#include "common/Types.h"

#include <functional>

// What the texts tell of the running program; the application sets them at start-up.
struct AboutFacts
{
    zik::FilePath installFolder;
    zik::FilePath exeFolder;
    zik::FilePath settingsFile;
    bool portable = false;
    // [Components] "KeepLoaded"; components are listed with their states only when they are kept loaded.
    std::function<bool()> componentsKeepLoaded;
};

void SetAboutFacts(AboutFacts facts);

enum AboutTab
{
    AboutTabProgram = 0,
    AboutTabComponents = 1,
    AboutTabCredits = 2,
    AboutTabLicense = 3,
    AboutTabResources = 4,
    AboutTabWine = 5,
};

// The text of a tab with "\n" line ends; empty for an unknown index. A failure while building ends the text with
// an "Exception: " line.
zik::ustring GetTabText(int tab);

// "Quaviro amd64 (64 bit)", the version and the website: the dialog's header.
zik::ustring AboutHeaderText();
