#include "zikdesk/controls/PluginLists.h"

#include "common/Charset.h"
#include "soundlib/Sndfile.h"
#include "soundlib/plugins/PluginSlot.h"

#include <QComboBox>
#include <QString>

#include <cstring>

namespace
{
// The slot's texts are fixed-size fields that may fill their whole length.
std::string_view Field(const char *text, std::size_t size)
{
    return std::string_view(text, ::strnlen(text, size));
}
} // namespace

void FillPluginSlotComboBox(QComboBox &combo, const CSoundFile &song, bool libraryNames)
{
    for (std::size_t slot = 1; slot <= song.m_MixPlugins.size(); slot++)
    {
        const MixPluginInfo &info = song.m_MixPlugins[slot - 1].info;
        const zik::ustring name =
            libraryNames ? zik::ToWide(Field(info.libraryName, sizeof(info.libraryName)))
                         : zik::ToWide(zik::Charset::Locale, Field(info.name, sizeof(info.name)));
        QString text = QStringLiteral("FX%1: ").arg(slot) + QString::fromStdU16String(name);
        if (name.empty())
            text += QStringLiteral("--");
        // Plug-ins never run bridged here, so no architecture is shown.
        combo.addItem(text, static_cast<int>(slot));
    }
}

void FillPluginParameterComboBox(QComboBox &combo, IMixPlugin &plugin)
{
    const std::uint32_t count = plugin.GetNumParameters();
    if (count < 1)
        return;
    // The names of parameters 0..count-1; asking for one past the last would read beyond the plug-in's list.
    plugin.CacheParameterNames(0, static_cast<std::int32_t>(count - 1));
    for (std::uint32_t i = 0; i < count; i++)
        combo.addItem(QString::fromStdU16String(plugin.GetParameterLabel(i)), static_cast<int>(i));
}
