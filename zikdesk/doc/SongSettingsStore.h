#pragma once

// Where the window layouts of songs are kept: the "SongSettings.ini" container the application opens at start-up,
// and what the layout keys are made relative to in portable mode. The application installs it once its settings
// exist and withdraws it before they go; without one, layouts are neither saved nor restored.

#include "common/FilePath.h"

class SettingsContainer;

struct SongSettingsStore
{
    SettingsContainer *settings = nullptr;
    zik::FilePath programFolder; // with its trailing separator
    bool portable = false;

    static const SongSettingsStore &Current();
    static void Install(const SongSettingsStore &store);
    static void Withdraw() { Install({}); }
};
