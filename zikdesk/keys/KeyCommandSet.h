#pragma once

// Every shortcut of the program as data: for each key command the key combinations bound to it.
//
// The set checks new bindings for conflicts, derives the bindings of dependent commands (a navigation key with
// the selection key held, a note key with the chord modifier, a note key's release, the same note keys in the
// other editors), builds the lookup map that turns a key event into commands, and reads and writes the key
// binding files ("*.zkb": one "context:identifier:modifiers:key:events" line per binding, with "//" comments).
// The input handler owns the active set; the keyboard setup works on copies and hands them back.
//
// All of it belongs to the GUI thread.

#include "common/FilePath.h"
#include "common/Types.h"
#include "zikdesk/keys/KeyCombo.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/keys/KeyCommandTable.h"

#include <bitset>
#include <istream>
#include <map>
#include <utility>

struct FormatSpecification;

// A combination with exactly one event bit, to the command it starts. With several commands on one key, the map
// keeps them in ascending slot order.
using KeyMap = std::multimap<KeyCombo, CommandID>;

class KeyCommandSet
{
public:
    // The version this program writes and reads.
    static constexpr int KeyFileVersion = 1;

    // The commands of the table, without bindings.
    KeyCommandSet();
    // Copies the bindings; the copy is bound to no format's effect letters.
    KeyCommandSet(const KeyCommandSet &other);
    KeyCommandSet &operator=(const KeyCommandSet &other);

    // Binds the combination to the command (position -1 appends, else inserts before that index). A conflicting
    // binding of another command keeps the combination out unless `overwrite` is set; then both keep it and the
    // report says so. The report ends with what the derived bindings had to say.
    zik::ustring AddKeyCombination(KeyCombo kc, CommandID cmd, bool overwrite, int position, bool checkEventConflict);
    zik::ustring RemoveKeyCombination(KeyCombo kc, CommandID cmd);
    zik::ustring RemoveKeyCombinationAt(int index, CommandID cmd);
    // The first binding, of any command (this one too), that the combination would collide with: the same
    // modifiers and key in a related context (and a shared event when `checkEventConflict`); kcNull for none.
    std::pair<CommandID, KeyCombo> FindConflictingCommand(KeyCombo kc, CommandID cmd, bool checkEventConflict) const;
    // Keeps the dependent commands' bindings in step with a binding just added or removed; reports bad modifiers.
    zik::ustring ApplyDependentBindings(KeyCombo kc, CommandID cmd, bool adding);

    void BuildKeyMap(KeyMap &map) const;
    // Binds the format's effect letters to the effect commands of the effect column; true when anything changed
    // (the caller then rebuilds its key map).
    bool SetEffectLetters(const FormatSpecification &format);

    // Equal, or one is a child of the other (the pattern view's columns are children of the pattern context, ...).
    bool IsContextRelated(std::uint8_t a, std::uint8_t b) const;

    int GetKeyListSize(CommandID cmd) const;
    KeyCombo GetKey(CommandID cmd, int index) const;
    const std::vector<KeyCombo> &GetKeys(CommandID cmd) const { return m_Commands[cmd].kcList; }
    const zik::ustring &GetCommandText(CommandID cmd) const { return m_Commands[cmd].Name(); }
    std::uint32_t GetCommandID(CommandID cmd) const { return m_Commands[cmd].ID(); }
    bool IsHidden(CommandID cmd) const { return m_Commands[cmd].IsHidden(); }
    bool IsDummy(CommandID cmd) const { return m_Commands[cmd].IsDummy(); }
    // The first combination's text, for menus and tool tips; empty without one.
    zik::ustring FirstKeyText(CommandID cmd) const;
    static zik::ustring ContextName(std::uint8_t context) { return KeyCombo::ContextName(context); }

    // Key binding files. Saving writes a temporary file and renames it over the old one; a failure shows the
    // write error and returns false. Loading never stops at a bad line: the problems are shown together at the
    // end, and commands the text leaves without a binding get their built-in keys.
    bool SaveFile(const zik::FilePath &path) const;
    // With `problems`, nothing is shown: what went wrong is added there, one line each, for a caller that tells the
    // user itself what it does instead (the start-up, which may try more than one file).
    bool LoadFile(const zik::FilePath &path, zik::ustring *problems = nullptr);
    // Without a target the text replaces this set's bindings; with one, it fills the target's commands that have
    // no binding yet, and this set stays as it is. A text without a single usable binding line changes nothing
    // and returns false (after the warning); LoadFile then returns false as well.
    bool LoadFromText(std::istream &stream, const zik::ustring &sourceName, KeyCommandSet *target = nullptr,
                      zik::ustring *problems = nullptr);
    bool LoadDefaultKeymap();
    // The built-in map's text.
    static std::string_view DefaultKeymapText();
    // The text SaveFile writes.
    std::string SaveToText() const;

private:
    // Looks the stored identifier up; kcNull when no command has it.
    CommandID FindCommandByStoredID(std::uint32_t id) const;
    void Derive(KeyCombo kc, CommandID cmd, bool adding);
    // Every change of a binding list goes through these, so that the index stays true.
    void InsertCombo(CommandID cmd, std::size_t position, KeyCombo kc);
    void EraseCombo(CommandID cmd, std::size_t index);
    void ReplaceCombo(CommandID cmd, std::size_t index, KeyCombo kc);

    const FormatSpecification *m_CurrentFormat = nullptr;
    CommandTable m_Commands;
    // The commands holding each modifiers-and-key pair (once per binding), so that a conflict search looks only
    // where a conflict can be; loading a key file runs thousands of them.
    std::map<std::uint16_t, std::vector<CommandID>> m_KeyIndex;
    // Bit c of entry p: context c is a child of context p.
    std::array<std::bitset<kCtxMaxInputContexts>, kCtxMaxInputContexts> m_ContextChildren;
};
