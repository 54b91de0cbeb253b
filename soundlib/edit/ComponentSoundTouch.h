#pragma once

// The time-stretch component: quaviro-soundtouch (our C interface over libsoundtouch), loaded from the program's
// folder when it is first asked for and bound by name. Without it (libsoundtouch1 not installed) time stretching
// says so and every other edit works.

#include "common/Components.h"
#include "soundlib/edit/SoundTouchApi.h"

#include <string>

class ComponentSoundTouch final : public zik::ComponentLibrary
{
public:
    static constexpr const char *ID = "ComponentSoundTouch";
    static constexpr const char *SettingsKey = "";
    // Beside the program; the loader turns it into libquaviro-soundtouch.so.
    static constexpr const char *DefaultLibraryName = "quaviro-soundtouch.dll";

    ComponentSoundTouch();

    zik::ustring GetInfoText() const override;
    const SoundTouchApi &Api() const { return m_Api; }

    // An absolute path to load instead (tests, which do not run from the program's folder); empty restores the
    // default.
    static void SetLibraryPath(const std::string &path);

protected:
    bool DoInitialize() override;

private:
    SoundTouchApi m_Api;
    std::string m_LibraryPath;
};
