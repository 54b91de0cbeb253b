/*
 * Stores the combinations of each command in m_Commands and mirrors them in m_KeyIndex, which
 * leads from modifiers and key to the commands holding them. AddKeyCombination looks for conflicts
 * through that index, inserts, and then lets ApplyDependentBindings follow up; removal takes the
 * same path in reverse. SetEffectLetters rebinds the effect commands through these same two
 * operations. BuildKeyMap flattens the lists into a separate map of single-event entries, which
 * goes stale with the next change and has to be built again.
 */
#include "zikdesk/keys/KeyCommandSet.h"

#include "soundlib/model/FormatSpecification.h"
#include "zikdesk/keys/KeyEnvironment.h"
#include "zikdesk/keys/VirtualKeys.h"

#include <algorithm>
#include <cstring>

KeyCommandSet::KeyCommandSet()
{
    KeyCommandTable::DefineCommands(m_Commands);
    // The loop starts after the global context, so global has the contexts 1 to 20 as children but
    // not itself.
    for (int c = kCtxViewGeneral; c < kCtxMaxInputContexts; ++c)
        m_ContextChildren[kCtxGlobal].set(c);
    // These are the five columns, contexts 3 to 7. They become children of the pattern context but
    // not of one another, so a note column binding and an effect column binding do not collide.
    for (int c = kCtxViewPatternsNote; c <= kCtxViewPatternsFXparam; ++c)
        m_ContextChildren[kCtxViewPatterns].set(c);
    m_ContextChildren[kCtxCtrlPatterns].set(kCtxCtrlOrderlist);
}

// Runs the default constructor first because the assignment does not copy m_ContextChildren. That
// table is the same in every set.
KeyCommandSet::KeyCommandSet(const KeyCommandSet &other) : KeyCommandSet()
{
    *this = other;
}

KeyCommandSet &KeyCommandSet::operator=(const KeyCommandSet &other)
{
    if (this != &other)
    {
        // The lists and their index have to be copied together; an index of other lists would make
        // the conflict search miss bindings.
        m_Commands = other.m_Commands;
        m_KeyIndex = other.m_KeyIndex;
    }
    // The copy's effect-letter commands may have been edited: the next format binds them afresh.
    m_CurrentFormat = nullptr;
    return *this;
}

// The answer does not depend on the order of the arguments: 2 and 6 are related either way round,
// 3 and 6 are not.
bool KeyCommandSet::IsContextRelated(std::uint8_t a, std::uint8_t b) const
{
    if (a == b)
        return true;
    // Guards the array and bitset accesses below, which do no range check of their own. Equal
    // values were already accepted above, even those beyond the last context.
    if (a >= kCtxMaxInputContexts || b >= kCtxMaxInputContexts)
        return false;
    return m_ContextChildren[a][b] || m_ContextChildren[b][a];
}

namespace
{
// Modifiers fill the high byte and the key the low one: Ctrl+S (0x02, 0x53) becomes 0x0253.
// Context and events are left out because a conflict needs them to be related or to overlap, not
// to be equal.
std::uint16_t KeyIndexOf(KeyCombo kc)
{
    return static_cast<std::uint16_t>((kc.mods << 8) | kc.code);
}
} // namespace

void KeyCommandSet::InsertCombo(CommandID cmd, std::size_t position, KeyCombo kc)
{
    auto &list = m_Commands[cmd].kcList;
    // A position past the end appends. The order matters to FirstKeyText, which shows the front
    // entry.
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(position, list.size())), kc);
    // One entry is added per binding, so a command that holds the same key in two contexts appears
    // twice.
    m_KeyIndex[KeyIndexOf(kc)].push_back(cmd);
}

// The index must lie within the list; the callers see to that.
void KeyCommandSet::EraseCombo(CommandID cmd, std::size_t index)
{
    auto &list = m_Commands[cmd].kcList;
    // Taken as a copy, since the erase below moves the following elements into this place.
    const KeyCombo kc = list[index];
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    const auto entry = m_KeyIndex.find(KeyIndexOf(kc));
    if (entry == m_KeyIndex.end())
        return;
    auto &holders = entry->second;
    // Removes one occurrence only. The others stand for further bindings of this command with the
    // same modifiers and key.
    if (const auto it = std::find(holders.begin(), holders.end(), cmd); it != holders.end())
        holders.erase(it);
    if (holders.empty())
        m_KeyIndex.erase(entry);
}

// The old combination has to go first. Inserting first would push it to index + 1, and the erase
// would then take the new one. No conflict check is made here, and dependent commands are not
// updated.
void KeyCommandSet::ReplaceCombo(CommandID cmd, std::size_t index, KeyCombo kc)
{
    EraseCombo(cmd, index);
    InsertCombo(cmd, index, kc);
}

std::pair<CommandID, KeyCombo> KeyCommandSet::FindConflictingCommand(KeyCombo kc, CommandID cmd,
                                                                     bool checkEventConflict) const
{
    // The command serves only for this test: a dummy command conflicts with nothing. Its own
    // bindings are not left out of the search.
    if (m_Commands[cmd].IsDummy())
        return {kcNull, KeyCombo{}};
    const auto entry = m_KeyIndex.find(KeyIndexOf(kc));
    if (entry == m_KeyIndex.end())
        return {kcNull, KeyCombo{}};
    // The commands to look at, in slot order, as a search through the whole table would meet them.
    std::vector<CommandID> holders = entry->second;
    std::sort(holders.begin(), holders.end());
    // Removes neighbouring duplicates only, hence the sort before it.
    holders.erase(std::unique(holders.begin(), holders.end()), holders.end());

    // The same context first, so that the report names the closest conflict.
    for (const bool sameContextOnly : {true, false})
    {
        for (const CommandID slot : holders)
        {
            const CommandStruct &command = m_Commands[slot];
            if (command.IsDummy())
                continue;
            for (const KeyCombo &other : command.kcList)
            {
                // The first pass skips other contexts and the second admits them. A new binding in
                // the effect column (6) thus reports a rival in that column before one in the
                // pattern context (2).
                if (sameContextOnly && other.ctx != kc.ctx)
                    continue;
                if (other.mods != kc.mods || other.code != kc.code || !IsContextRelated(other.ctx, kc.ctx))
                    continue;
                // Press and hold (0x05) against release (0x02) share no bit, so both may use the
                // key.
                if (checkEventConflict && !(other.event & kc.event))
                    continue;
                return {slot, other};
            }
        }
    }
    return {kcNull, KeyCombo{}};
}

// An empty result does not prove that the binding was added: an invalid command, a duplicate and a
// refused conflict return it too.
zik::ustring KeyCommandSet::AddKeyCombination(KeyCombo kc, CommandID cmd, bool overwrite, int position,
                                              bool checkEventConflict)
{
    if (cmd < 0 || cmd >= kcNumCommands)
        return {};
    auto &list = m_Commands[cmd].kcList;
    // Equality covers context and events as well, so the same key with other events is not a
    // duplicate.
    if (std::find(list.begin(), list.end(), kc) != list.end())
        return {};

    zik::ustring report;
    const auto [conflictCmd, conflictKey] = FindConflictingCommand(kc, cmd, checkEventConflict);
    if (conflictCmd != kcNull)
    {
        if (!overwrite)
            return {};
        const zik::ustring &conflictName = m_Commands[conflictCmd].Name();
        // Different contexts get the softer wording and both commands are named, as the two
        // bindings overlap only through a parent context.
        if (conflictKey.ctx != kc.ctx)
        {
            report += u"The following commands may conflict:\r\n   >" + conflictName + u" in " +
                      ContextName(conflictKey.ctx) + u"\r\n   >" + m_Commands[cmd].Name() + u" in " +
                      ContextName(kc.ctx) + u"\r\n\r\n";
        }
        else
        {
            report += u"The following commands in same context share the same key combination:\r\n   >" + conflictName +
                      u" in " + ContextName(conflictKey.ctx) + u"\r\n\r\n";
        }
    }

    InsertCombo(cmd, position < 0 ? list.size() : static_cast<std::size_t>(position), kc);

    // Comes after the insertion, so the new binding is already in the list when the dependent ones
    // are worked out.
    report += ApplyDependentBindings(kc, cmd, true);
    return report;
}

zik::ustring KeyCommandSet::RemoveKeyCombination(KeyCombo kc, CommandID cmd)
{
    if (cmd < 0 || cmd >= kcNumCommands)
        return {};
    auto &list = m_Commands[cmd].kcList;
    const auto found = std::find(list.begin(), list.end(), kc);
    if (found == list.end())
        return {};
    EraseCombo(cmd, static_cast<std::size_t>(found - list.begin()));
    // The combination is gone from the list by now; the parameter still holds it for the dependent
    // bindings.
    return ApplyDependentBindings(kc, cmd, false);
}

// Turns the index into a combination and leaves the rest to RemoveKeyCombination, so that the
// dependent bindings are updated here as well.
zik::ustring KeyCommandSet::RemoveKeyCombinationAt(int index, CommandID cmd)
{
    if (cmd < 0 || cmd >= kcNumCommands || index < 0 ||
        static_cast<std::size_t>(index) >= m_Commands[cmd].kcList.size())
        return {};
    const KeyCombo kc = m_Commands[cmd].kcList[index];
    return RemoveKeyCombination(kc, cmd);
}

void KeyCommandSet::BuildKeyMap(KeyMap &map) const
{
    map.clear();
    const bool allowMultiple = KeyEnvironment::Options().allowMultipleCommandsPerKey;
    for (int slot = 0; slot < kcNumCommands; ++slot)
    {
        const CommandStruct &command = m_Commands[slot];
        if (command.IsDummy())
            continue;
        for (const KeyCombo &kc : command.kcList)
        {
            // A binding of a parent context reaches each of its children.
            std::uint8_t targets[5];
            std::size_t numTargets = 0;
            // The parent itself gets no entry: a pattern binding lands in contexts 3 to 7 and not
            // in 2. Global bindings are not spread out but take the last branch and stay in
            // context 0.
            if (kc.ctx == kCtxViewPatterns)
            {
                for (std::uint8_t c = kCtxViewPatternsNote; c <= kCtxViewPatternsFXparam; ++c)
                    targets[numTargets++] = c;
            }
            else if (kc.ctx == kCtxCtrlPatterns)
            {
                targets[numTargets++] = kCtxCtrlOrderlist;
            }
            else
            {
                targets[numTargets++] = kc.ctx;
            }
            for (std::size_t t = 0; t < numTargets; ++t)
            {
                // A pattern binding for press and hold becomes 5 x 2 = 10 entries. A binding
                // without event bits yields none.
                for (const std::uint8_t event : {kKeyEventDown, kKeyEventUp, kKeyEventRepeat})
                {
                    if (!(kc.event & event))
                        continue;
                    const KeyCombo single(targets[t], kc.mods, kc.code, event);
                    // With one command per key, the later slot replaces the earlier one. Otherwise
                    // equal keys stay in the order of insertion, which is the slot order.
                    if (!allowMultiple)
                        map.erase(single);
                    map.emplace(single, static_cast<CommandID>(slot));
                }
            }
        }
    }
}

bool KeyCommandSet::SetEffectLetters(const FormatSpecification &format)
{
    // Formats are compared by address, not by their letters.
    if (m_CurrentFormat == &format)
        return false;
    m_CurrentFormat = &format;

    // A format without letters still runs the loop, which then removes the old bindings and adds
    // none.
    const char *letters = format.effectLetters ? format.effectLetters : "";
    const std::size_t numLetters = std::strlen(letters);
    const IKeyboardLayouts &layouts = KeyEnvironment::Layouts();
    for (int cmd = kcFixedFXStart; cmd <= kcFixedFXEnd; ++cmd)
    {
        const auto id = static_cast<CommandID>(cmd);
        // Goes backwards because each removal shifts the entries behind it.
        for (int i = GetKeyListSize(id) - 1; i >= 0; --i)
            RemoveKeyCombinationAt(i, id);

        // Effect number 0 is "no effect" and belongs to no command.
        const std::size_t effect = static_cast<std::size_t>(cmd - kcFixedFXStart + 1);
        // The first effect command is number 1 and takes letters[1], so letters[0] is never used.
        // Commands beyond the end of the letters stay unbound.
        if (effect >= numLetters)
            continue;
        char c = letters[effect];
        const bool isLetter = c >= 'A' && c <= 'Z';
        const bool isDigit = c >= '0' && c <= '9';
        if (!isLetter && !isDigit)
            continue;
        // The binding has no modifier, so the character looked up is the one typed without Shift.
        if (isLetter)
            c = static_cast<char>(c - 'A' + 'a');
        constexpr std::uint8_t events = kKeyEventDown | kKeyEventRepeat;
        // A layout may have no key for the character; a letter then stays unbound, while a digit
        // still gets its numpad key. Overwriting is on, so a conflicting binding cannot keep the
        // effect key out.
        if (const auto vk = layouts.CharToVirtualKey(char16_t(c)))
            AddKeyCombination(KeyCombo(kCtxViewPatternsFX, ModNone, *vk, events), id, true, -1, true);
        if (isDigit)
        {
            const auto numpad = static_cast<std::uint8_t>(VirtualKeys::Numpad0 + (c - '0'));
            AddKeyCombination(KeyCombo(kCtxViewPatternsFX, ModNone, numpad, events), id, true, -1, true);
        }
    }
    return true;
}

int KeyCommandSet::GetKeyListSize(CommandID cmd) const
{
    if (cmd < 0 || cmd >= kcNumCommands)
        return 0;
    return static_cast<int>(m_Commands[cmd].kcList.size());
}

// A bad index or command gives the all-zero combination, which has no event bit.
KeyCombo KeyCommandSet::GetKey(CommandID cmd, int index) const
{
    if (index < 0 || index >= GetKeyListSize(cmd))
        return KeyCombo{};
    return m_Commands[cmd].kcList[index];
}

zik::ustring KeyCommandSet::FirstKeyText(CommandID cmd) const
{
    if (GetKeyListSize(cmd) == 0)
        return {};
    return m_Commands[cmd].kcList.front().GetKeyText();
}

CommandID KeyCommandSet::FindCommandByStoredID(std::uint32_t id) const
{
    // 0 is the identifier of commands that are never stored.
    if (id == 0)
        return kcNull;
    for (int slot = 0; slot < kcNumCommands; ++slot)
    {
        // Only the bits within the mask are compared, so extra bits in the given identifier do no
        // harm to the lookup.
        if (m_Commands[slot].ID() == (id & CommandStruct::IdMask))
            return static_cast<CommandID>(slot);
    }
    return kcNull;
}
