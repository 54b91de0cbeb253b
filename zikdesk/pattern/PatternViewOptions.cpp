/*
 * Copies the application's settings into the options a pattern view works by. All access goes
 * through one pointer shared by the whole program, which may be null: reading then returns false
 * and storing does nothing. A view reloads by reading into a copy of its options and handing that
 * to SetOptions.
 */
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/pattern/PatternViewSeams.h"
#include "zikdesk/pattern/ViewPattern.h"

#include <algorithm>

namespace
{
// Not owned; it has to be cleared before the settings object is destroyed.
AppSettings *g_Settings = nullptr;
}

PatternViewOptions PatternViewOptions::Defaults()
{
    PatternViewOptions options;
    AppSettings::Colors colors;
    AppSettings::DefaultColourScheme(colors);
    options.colors = colors;
    return options;
}

void PatternViewOptions::SetApplicationSettings(AppSettings *settings)
{
    g_Settings = settings;
}

bool PatternViewOptions::ReadFromApplicationSettings(PatternViewOptions &options)
{
    if (!g_Settings)
        return false;
    const AppSettings &s = *g_Settings;
    options.patternSetup = s.m_PatternSetup.Get();
    options.rowDisplayOffset = s.m_RowDisplayOffset.Get();
    options.accidentalFlats = s.m_AccidentalFlats.Get();
    options.noEditPopup = s.m_NoEditPopup.Get();
    options.alwaysDrawWholePatternOnScroll = s.m_AlwaysDrawWholePatternOnScrollSlow.Get();
    options.colors = s.m_Colors;
    options.font = s.m_PatternFont.Get();
    options.fontDot = s.m_PatternFontDot.Get();
    options.autoChordWaitTime = s.m_AutoChordWaitTime.Get();
    options.editStepAppliesToCommands = s.m_EditStepAppliesToCommands.Get();
    // Limits only the copy: a stored 2000 is read as 1024, while StoreRecordQuantize passes its
    // value on unchanged.
    options.recordQuantize = std::min<std::uint32_t>(s.m_RecordQuantize.Get(), 1024);
    return true;
}

AppSettings *PatternViewOptions::ApplicationSettings()
{
    return g_Settings;
}

void PatternViewOptions::StoreRecordQuantize(std::uint32_t rows)
{
    if (g_Settings)
        g_Settings->m_RecordQuantize.Set(rows);
}

void CViewPattern::ReloadOptions()
{
    // Starting from the current options means that a failed read, whose result is ignored here,
    // keeps them instead of falling back to defaults.
    PatternViewOptions options = m_Options;
    PatternViewOptions::ReadFromApplicationSettings(options);
    SetOptions(options);
}
