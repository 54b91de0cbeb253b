#pragma once

// What the menus of a plug-in editor window hold, apart from the widgets that show them: the title, the preset
// banks of 128 programs and their program items, the program steps of the menu bar's arrows, parameter
// randomisation and the notes the editor's note keys play. The windows build their menus from these lists each
// time a menu opens.

#include "common/Types.h"

#include <cstdint>
#include <vector>

class IMixPlugin;

namespace PluginEditorMenus
{

inline constexpr int32_t kProgramsPerBank = 128;

// "FX 03: Bass (MySynth)": the slot number, the slot name when it differs from the library name, and
// " (32-Bit Bridged)" for a plug-in running in the bridge. Empty for a plug-in without a slot.
zik::ustring EditorTitle(IMixPlugin &plugin);

// Every "&" doubled, so that a menu shows the text as it stands.
zik::ustring EscapeAmpersands(const zik::ustring &text);

struct MenuItem
{
    zik::ustring text;
    int32_t value = 0; // the bank, or the program
    bool checked = false;
    bool columnBreak = false;
};

// The bank items of the presets menu; none when all programs fit into one menu.
std::vector<MenuItem> PresetBanks(int32_t numPrograms, int32_t currentProgram);
// The program items of the bank starting at `first`.
std::vector<MenuItem> ProgramItems(IMixPlugin &plugin, int32_t first);

enum class ProgramStep
{
    JumpBack,  // "<<": ten back
    Previous,  // "<"
    Next,      // ">"
    JumpAhead, // ">>": ten ahead
};
// The program a step selects; outside 0..numPrograms - 1 for a step that selects nothing.
int32_t StepProgram(ProgramStep step, int32_t current, int32_t numPrograms);

// Adds up to amount (0..100 %) of noise to every parameter, keeping each in 0..1.
void RandomizeParameters(IMixPlugin &plugin, double amountPercent);

// The note (1..120) the note key `index` (0..33 from the base octave's C) plays; 0 for one beyond note 120.
uint8_t NoteForKey(int index, int baseOctave);

} // namespace PluginEditorMenus
