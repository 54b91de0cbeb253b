#include "soundlib/edit/ComponentSoundTouch.h"

#include "common/ComponentManager.h"
#include "common/LibraryHandle.h"
#include "common/Charset.h"

#include <mutex>

namespace
{
std::mutex &PathMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::string &PathOverride()
{
    static std::string path;
    return path;
}

const zik::ComponentRegistration<ComponentSoundTouch> g_RegisterSoundTouch;
} // namespace

ComponentSoundTouch::ComponentSoundTouch() : zik::ComponentLibrary(zik::ComponentTypeBuiltin)
{
    std::lock_guard lock(PathMutex());
    m_LibraryPath = PathOverride();
}

void ComponentSoundTouch::SetLibraryPath(const std::string &path)
{
    std::lock_guard lock(PathMutex());
    PathOverride() = path;
}

bool ComponentSoundTouch::DoInitialize()
{
    const zik::LibrarySpec library =
        m_LibraryPath.empty()
            ? zik::LibrarySpec(zik::LibrarySpec::SearchApplication, zik::ToWide(std::string(DefaultLibraryName)))
            : zik::LibrarySpec(zik::LibrarySpec::SearchFullPath, zik::ToWide(m_LibraryPath));
    m_Loaded = LoadNamed("soundtouch", library);
    if (!m_Loaded)
        return false;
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
        m_BindFailed = true;
        return false;
    }
    return true;
}

zik::ustring ComponentSoundTouch::GetInfoText() const
{
    if (!IsInitialized())
        return u"Time stretching through quaviro-soundtouch (not loaded yet).";
    if (!m_Loaded)
        return u"Time stretching is not available: the library quaviro-soundtouch or libsoundtouch (Debian package "
               u"libsoundtouch1) is missing.";
    if (m_BindFailed)
        return u"Time stretching is not available: quaviro-soundtouch lacks functions this program needs.";
    return u"Time stretching through quaviro-soundtouch.";
}
