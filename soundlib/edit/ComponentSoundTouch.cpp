/*
 * Loads the time-stretch library and fills a table of function pointers from it by name. The path
 * is kept in a file-wide override that the constructor copies, so it has to be set before the
 * component is constructed. DoInitialize picks the library, loads it and binds all the functions,
 * and GetInfoText turns the resulting load state into a message for the user.
 */
#include "soundlib/edit/ComponentSoundTouch.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/LibraryHandle.h"
#include "common/LibraryOverride.h"

namespace
{
zik::LibraryOverride g_LibraryPath;

const zik::ComponentRegistration<ComponentSoundTouch> g_RegisterSoundTouch;
} // namespace

ComponentSoundTouch::ComponentSoundTouch()
    : zik::ComponentLibrary(zik::ComponentTypeBuiltin), m_LibraryPath(g_LibraryPath.GetOr({}))
{
}

void ComponentSoundTouch::SetLibraryPath(const std::string &path)
{
    g_LibraryPath.Set(path);
}

// An empty path searches for the default name in the application's place; any other is taken as a
// full path.
bool ComponentSoundTouch::DoInitialize()
{
    const zik::LibrarySpec library =
        m_LibraryPath.empty()
            ? zik::LibrarySpec(zik::LibrarySpec::SearchApplication, zik::ToWide(std::string(DefaultLibraryName)))
            : zik::LibrarySpec(zik::LibrarySpec::SearchFullPath, zik::ToWide(m_LibraryPath));
    if (!LoadNamed("soundtouch", library))
        return false;
    // Combined with &= rather than &&, so each Bind call runs even after an earlier one has
    // failed.
    bool bound = Bind(m_Api.createInstance, "soundtouch", "soundtouch_createInstance");
    bound &= Bind(m_Api.destroyInstance, "soundtouch", "soundtouch_destroyInstance");
    bound &= Bind(m_Api.setSampleRate, "soundtouch", "soundtouch_setSampleRate");
    bound &= Bind(m_Api.setChannels, "soundtouch", "soundtouch_setChannels");
    bound &= Bind(m_Api.setTempoChange, "soundtouch", "soundtouch_setTempoChange");
    bound &= Bind(m_Api.setSetting, "soundtouch", "soundtouch_setSetting");
    bound &= Bind(m_Api.getSetting, "soundtouch", "soundtouch_getSetting");
    bound &= Bind(m_Api.putSamples, "soundtouch", "soundtouch_putSamples");
    bound &= Bind(m_Api.numSamples, "soundtouch", "soundtouch_numSamples");
    bound &= Bind(m_Api.receiveSamples, "soundtouch", "soundtouch_receiveSamples");
    bound &= Bind(m_Api.flush, "soundtouch", "soundtouch_flush");
    bound &= Bind(m_Api.clear, "soundtouch", "soundtouch_clear");
    if (!bound)
    {
        // Sets a library that loaded but lacks a function apart from one that did not load, which
        // returned above without this flag.
        m_BindFailed = true;
        return false;
    }
    return true;
}

zik::ustring ComponentSoundTouch::GetInfoText() const
{
    switch (GetLoadState())
    {
    case LoadState::NotTried:
        return u"Time stretching through quaviro-soundtouch (not loaded yet).";
    case LoadState::Missing:
        return u"Time stretching is not available: the library quaviro-soundtouch or libsoundtouch (Debian package "
               u"libsoundtouch1) is missing.";
    case LoadState::Incomplete:
        return u"Time stretching is not available: quaviro-soundtouch lacks functions this program needs.";
    case LoadState::Bound:
        break;
    }
    return u"Time stretching through quaviro-soundtouch.";
}
