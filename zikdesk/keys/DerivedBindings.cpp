// The bindings that follow from the user's own: one binding of a base command acts in every situation that has a
// command of its own (with the selection key held, as a chord, on release, in the other editors).

#include "zikdesk/keys/DerivedBindings.h"

#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/keys/KeyEnvironment.h"
#include "zikdesk/keys/VirtualKeys.h"

namespace
{
bool InRange(int cmd, int first, int last)
{
    return cmd >= first && cmd <= last;
}

// The slot that holds the selecting variant of a navigation command, or kcNull.
CommandID SelectVariant(int cmd)
{
    if (InRange(cmd, kcStartPatternNavigation, kcEndPatternNavigation))
        return static_cast<CommandID>(cmd + (kcStartPatternNavigationSelect - kcStartPatternNavigation));
    if (InRange(cmd, kcStartOrderlistNavigation, kcEndOrderlistNavigation))
        return static_cast<CommandID>(cmd + (kcStartOrderlistNavigationSelect - kcStartOrderlistNavigation));
    return kcNull;
}

// A digit key's value, or -1.
int DigitOf(std::uint8_t key)
{
    if (key >= '0' && key <= '9')
        return key - '0';
    if (key >= VirtualKeys::Numpad0 && key <= VirtualKeys::Numpad0 + 9)
        return key - VirtualKeys::Numpad0;
    return -1;
}

bool IsModifierKey(std::uint8_t key)
{
    return key == 0 || key == VirtualKeys::Shift || key == VirtualKeys::Control || key == VirtualKeys::Menu ||
           key == VirtualKeys::LWin || key == VirtualKeys::RWin;
}
} // namespace

// Adding derives with overwrite off and the event check on, so that a derived binding never pushes out one the
// user made; the calls run these rules again for the derived command, and their reports are not the user's.
void KeyCommandSet::Derive(KeyCombo kc, CommandID cmd, bool adding)
{
    if (adding)
        AddKeyCombination(kc, cmd, false, -1, true);
    else
        RemoveKeyCombination(kc, cmd);
}

zik::ustring KeyCommandSet::ApplyDependentBindings(KeyCombo kc, CommandID cmd, bool adding)
{
    // Each rule reads the lists as they stand, which the derivations may change: iterate over copies.
    const auto keysOf = [this](CommandID c) { return m_Commands[c].kcList; };
    const auto navigationRanges = {std::pair{kcStartPatternNavigation, kcEndPatternNavigation},
                                   std::pair{kcStartOrderlistNavigation, kcEndOrderlistNavigation}};

    // Navigation with the selection key held.
    if (const CommandID variant = SelectVariant(cmd); variant != kcNull)
    {
        for (const KeyCombo &s : keysOf(kcSelectionKey))
            Derive(KeyCombo(kc.ctx, s.mods | kc.mods, kc.code, kc.event), variant, adding);
    }
    else if (cmd == kcSelectionKey)
    {
        for (const auto &[first, last] : navigationRanges)
        {
            for (int n = first; n <= last; ++n)
            {
                const auto nav = static_cast<CommandID>(n);
                for (const KeyCombo &nk : keysOf(nav))
                    Derive(KeyCombo(nk.ctx, nk.mods | kc.mods, nk.code, nk.event), SelectVariant(n), adding);
            }
        }
    }

    // The selection key pressed while a navigation key is held.
    if (SelectVariant(cmd) != kcNull)
    {
        for (const KeyCombo &s : keysOf(kcSelectionKey))
            Derive(KeyCombo(s.ctx, s.mods | kc.mods, s.code, s.event), kcSelectWithNav, adding);
    }
    else if (cmd == kcSelectionKey)
    {
        for (const auto &[first, last] : navigationRanges)
        {
            for (int n = first; n <= last; ++n)
            {
                for (const KeyCombo &nk : keysOf(static_cast<CommandID>(n)))
                    Derive(KeyCombo(kc.ctx, nk.mods | kc.mods, kc.code, kc.event), kcSelectWithNav, adding);
            }
        }
    }

    // Releasing a selection key ends the selection whatever modifiers are held by then.
    {
        static constexpr std::pair<CommandID, CommandID> releases[] = {
            {kcSelectionKey, kcDeselect},
            {kcSelectWithNav, kcSelectOffWithNav},
            {kcSelectWithCopySelect, kcSelectOffWithCopySelect},
            {kcCopySelectKey, kcCopyDeselectKey},
            {kcCopySelectWithNav, kcCopySelectOffWithNav},
            {kcCopySelectWithSelect, kcCopySelectOffWithSelect},
        };
        for (const auto &[press, release] : releases)
        {
            if (cmd != press)
                continue;
            const int lastModifiers = KeyEnvironment::Options().distinguishModifiers ? 255 : 31;
            for (int m = 0; m <= lastModifiers; ++m)
            {
                if (m & ModWin)
                    continue;
                Derive(KeyCombo(kc.ctx, static_cast<std::uint8_t>(m), kc.code, kKeyEventUp), release, adding);
            }
        }
    }

    // The selection key and the copy-selection key together.
    if (cmd == kcSelectionKey)
    {
        for (const KeyCombo &c : keysOf(kcCopySelectKey))
        {
            Derive(KeyCombo(kc.ctx, c.mods | kc.mods, kc.code, kc.event), kcSelectWithCopySelect, adding);
            Derive(KeyCombo(c.ctx, c.mods | kc.mods, c.code, c.event), kcCopySelectWithSelect, adding);
        }
    }
    else if (cmd == kcCopySelectKey)
    {
        for (const KeyCombo &s : keysOf(kcSelectionKey))
        {
            Derive(KeyCombo(s.ctx, s.mods | kc.mods, s.code, s.event), kcSelectWithCopySelect, adding);
            Derive(KeyCombo(kc.ctx, s.mods | kc.mods, kc.code, kc.event), kcCopySelectWithSelect, adding);
        }
    }

    // Chords: a note key with the chord modifier held.
    constexpr int chordOffset = kcVPStartChords - kcVPStartNotes;
    if (InRange(cmd, kcVPStartNotes, kcVPEndNotes))
    {
        for (const KeyCombo &m : keysOf(kcChordModifier))
            Derive(KeyCombo(kc.ctx, m.mods | kc.mods, kc.code, kc.event), static_cast<CommandID>(cmd + chordOffset),
                   adding);
    }
    else if (cmd == kcChordModifier)
    {
        for (int n = kcVPStartNotes; n <= kcVPEndNotes; ++n)
        {
            for (const KeyCombo &nk : keysOf(static_cast<CommandID>(n)))
                Derive(KeyCombo(nk.ctx, nk.mods | kc.mods, nk.code, nk.event), static_cast<CommandID>(n + chordOffset),
                       adding);
        }
    }

    // Releasing a note, a chord or an octave key.
    if (InRange(cmd, kcVPStartNotes, kcVPEndNotes) || InRange(cmd, kcVPStartChords, kcVPEndChords))
        Derive(KeyCombo(kc.ctx, kc.mods, kc.code, kKeyEventUp), static_cast<CommandID>(cmd + kcNumNotesPerContext),
               adding);
    else if (InRange(cmd, kcSetOctave0, kcSetOctave9))
        Derive(KeyCombo(kc.ctx, kc.mods, kc.code, kKeyEventUp),
               static_cast<CommandID>(cmd + (kcSetOctaveStop0 - kcSetOctave0)), adding);

    // The edit step set by digits with the edit-step modifier held.
    if (cmd == kcSetEditStepOnNoteEntry)
    {
        if (adding)
        {
            for (int d = 0; d < 10; ++d)
            {
                const auto target = static_cast<CommandID>(kcSetSpacing0 + d);
                AddKeyCombination(
                    KeyCombo(kCtxViewPatterns, kc.mods, static_cast<std::uint8_t>('0' + d), kKeyEventDown), target,
                    false, -1, true);
                AddKeyCombination(KeyCombo(kCtxViewPatterns, kc.mods,
                                           static_cast<std::uint8_t>(VirtualKeys::Numpad0 + d), kKeyEventDown),
                                  target, false, -1, true);
            }
        }
    }
    else if (!adding && !InRange(cmd, kcSetSpacing0, kcSetSpacing0 + 9))
    {
        // A digit that another command gave up may serve the edit step again.
        if (const int digit = DigitOf(kc.code); digit >= 0)
        {
            for (const KeyCombo &e : keysOf(kcSetEditStepOnNoteEntry))
                AddKeyCombination(KeyCombo(kCtxViewPatterns, e.mods, kc.code, e.event),
                                  static_cast<CommandID>(kcSetSpacing0 + digit), false, -1, true);
        }
    }

    // The note keys in the other editors.
    if (InRange(cmd, kcVPStartNotes, kcVPEndNoteStops))
    {
        const bool isStop = cmd >= kcVPStartNoteStops;
        const int offset = cmd - (isStop ? kcVPStartNoteStops : kcVPStartNotes);
        for (std::size_t row = 1; row < NoteCopyRows.size(); ++row)
        {
            const int first = isStop ? NoteCopyRows[row].firstNoteStop : NoteCopyRows[row].firstNote;
            Derive(KeyCombo(NoteCopyRows[row].context, kc.mods, kc.code, kc.event),
                   static_cast<CommandID>(first + offset), adding);
        }
    }
    else if (InRange(cmd, kcNoteCut, kcNoteFade))
    {
        Derive(KeyCombo(kCtxViewTree, kc.mods, kc.code, kc.event), kcStopSamplePreview, adding);
    }

    // The modifier commands must hold modifiers only.
    zik::ustring report;
    for (const CommandID modifierCmd : {kcSelectionKey, kcCopySelectKey, kcChordModifier, kcSetEditStepOnNoteEntry})
    {
        auto &list = m_Commands[modifierCmd].kcList;
        for (std::size_t i = 0; i < list.size(); ++i)
        {
            const KeyCombo x = list[i];
            if (x.mods != ModNone && IsModifierKey(x.code))
                continue;
            report += u"Error! " + m_Commands[modifierCmd].Name() +
                      u" must be a modifier (shift/ctrl/alt), but is currently " + x.GetKeyText() + u"\r\n";
            ReplaceCombo(modifierCmd, i, KeyCombo(x.ctx, ModShift, 0, kKeyEventNone));
        }
    }

    // The instrument editor's sample file commands share the sample editor's keys.
    if (InRange(cmd, kcLoadSample, kcNewSample))
    {
        const auto target = static_cast<CommandID>(cmd - (kcLoadSample - kcInsEnvLoad));
        for (KeyCombo copy : keysOf(cmd))
        {
            copy.ctx = kCtxViewInstruments;
            InsertCombo(target, m_Commands[target].kcList.size(), copy);
        }
    }
    return report;
}
