// What the pattern view tells beyond its drawing: tool tips over the channel headers, the plug-in names and the
// pattern-properties corner, and the name screen readers speak for the cursor position, built from the user's
// "AccessibilityFormat" template.

#include "zikdesk/pattern/ViewPattern.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/patternpane/PatternStatusTexts.h"

#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>

namespace
{
// The buffer has a fixed size and a name that fills it may have no terminator, so the search stops
// at size instead of running past the end. Bytes after the first zero are dropped.
QString LocaleName(const char *name, std::size_t size)
{
    return QString::fromLocal8Bit(name, std::find(name, name + size, '\0') - name);
}

// In a parameter control event the effect and parameter columns together hold one value, so both
// get the same label. An unknown column gives an empty string, which simply removes the
// placeholder from the template.
QString ColumnTypeName(std::uint32_t column, bool pcEvent)
{
    switch (column)
    {
    case PatternCursor::NoteColumn:
        return QStringLiteral("Note");
    case PatternCursor::InstrColumn:
        return pcEvent ? QStringLiteral("Plugin") : QStringLiteral("Instrument");
    case PatternCursor::VolumeColumn:
        return pcEvent ? QStringLiteral("Plugin Parameter") : QStringLiteral("Volume");
    case PatternCursor::EffectColumn:
        return pcEvent ? QStringLiteral("Parameter Value") : QStringLiteral("Effect");
    case PatternCursor::ParamColumn:
        return pcEvent ? QStringLiteral("Parameter Value") : QStringLiteral("Parameter");
    default:
        return QString();
    }
}

constexpr char16_t DefaultAccessibilityFormat[] = u"Row %row%, Channel %channel%, %column_type%: %column_description%";
} // namespace

// An empty result means there is no tip here, and viewportEvent relies on that. The hit test
// receives area directly, so the caller gets the rectangle along with the text.
QString CViewPattern::ToolTipAt(QPoint point, QRect *area) const
{
    const CSoundFile *song = Song();
    if (!song)
        return QString();
    const std::uint32_t item = HitTestHeader(point, area);
    // The hit code packs the kind into the top byte and the channel index into the low 24 bits, so
    // HeaderPlugin | 3 means the plug-in name of the fourth channel.
    const std::uint32_t channel = item & 0xFFFFFF;
    switch (item & 0xFF000000)
    {
    case HeaderChannel:
    {
        if (channel >= NumChannels())
            return QString();
        const ChannelSettings &settings = song->m_ChannelSettings[channel];
        const QString name = LocaleName(settings.name, sizeof(settings.name));
        return name.isEmpty() ? QStringLiteral("Channel %1").arg(channel + 1)
                              : QStringLiteral("%1: %2").arg(channel + 1).arg(name);
    }
    case HeaderCorner:
    {
        QString text = QStringLiteral("Show Pattern Properties");
        // Without an input handler or a bound key the tip stays as plain text, with no empty
        // parentheses.
        if (const InputHandler *handler = InputHandler::Instance())
            if (const zik::ustring key = handler->GetKeyCommands().FirstKeyText(kcShowPatternProperties); !key.empty())
                text += QStringLiteral(" (%1)").arg(QString::fromStdU16String(key));
        return text;
    }
    case HeaderPlugin:
    {
        if (channel >= NumChannels())
            return QString();
        const std::uint32_t plugin = song->m_ChannelSettings[channel].mixPlugin;
        // Plug-in numbers are one-based with 0 for none, so number 3 reads slot 2. Numbers above
        // the limit also read as "No Plugin", which keeps the index below inside the array.
        if (plugin == 0 || plugin > kMaxMixPlugins)
            return QStringLiteral("No Plugin");
        const MixPluginSlot &slot = song->m_MixPlugins[plugin - 1];
        return QStringLiteral("%1: %2").arg(plugin).arg(LocaleName(slot.info.name, sizeof(slot.info.name)));
    }
    default:
        return QString();
    }
}

bool CViewPattern::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip)
    {
        auto *help = static_cast<QHelpEvent *>(event);
        QRect area;
        if (const QString text = ToolTipAt(help->pos(), &area); !text.isEmpty())
        {
            // Qt hides the tip once the mouse leaves area, so moving to the next header asks for a
            // new text.
            QToolTip::showText(help->globalPos(), text, viewport(), area);
            return true;
        }
    }
    return CModScrollView::viewportEvent(event);
}

QString CViewPattern::AccessibleName() const
{
    const CSoundFile *song = Song();
    if (!song)
        return QString();
    const AppSettings *settings = PatternViewOptions::ApplicationSettings();
    // The default applies only when there is no settings object. A template the user has emptied
    // stays empty and yields an empty name.
    QString name = QString::fromStdU16String(settings ? settings->m_AccessibilityFormat.Get()
                                                      : zik::ustring(DefaultAccessibilityFormat));
    if (name.isEmpty())
        return name;
    const Pattern *pattern = CurrentPatternData();
    const std::uint32_t row = m_Cursor.GetRow(), channel = m_Cursor.GetChannel();
    // The cursor may lie outside the pattern, so the bounds are tested before GetCell runs.
    const bool pcEvent = pattern && row < pattern->GetNumRows() && channel < pattern->GetNumChannels() &&
                         pattern->GetCell(row, static_cast<CHANNELINDEX>(channel)).IsPcNote();
    // The description is the costly part: only worked out when the template asks for it.
    const QString description = name.contains(QLatin1String("%column_description%"))
                                    ? QString::fromStdU16String(DescribeCursorCell(*song, m_CurrentPattern, m_Cursor))
                                    : QString();
    // Rows are spoken from 0 and channels from 1. The description goes in last, so text in it that
    // looks like a placeholder, such as "%row%", is not expanded.
    name.replace(QLatin1String("%sequence%"), QString::number(song->m_Sequences.GetCurrentIndex()))
        .replace(QLatin1String("%order%"), QString::number(m_CurrentOrder))
        .replace(QLatin1String("%pattern%"), QString::number(m_CurrentPattern))
        .replace(QLatin1String("%row%"), QString::number(row))
        .replace(QLatin1String("%channel%"), QString::number(channel + 1))
        .replace(QLatin1String("%column_type%"), ColumnTypeName(m_Cursor.GetColumn(), pcEvent))
        .replace(QLatin1String("%column_description%"), description);
    return name;
}
