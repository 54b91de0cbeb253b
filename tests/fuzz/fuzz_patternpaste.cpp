// Clipboard text comes from anywhere: pasted into a small song in every mode it must never write outside a
// pattern, and the song must keep within its format's pattern and order limits.
#include "soundlib/Sndfile.h"
#include "zikdesk/pattern/PatternClipboard.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    for (int mode = 0; mode <= 4; ++mode)
    {
        CSoundFile song;
        song.InitializeForType(MOD_TYPE_IT);
        song.m_NumChannels = 4;
        song.m_Patterns.CreateAt(0, 8);
        song.m_Patterns.CreateAt(1, 8);
        song.m_Sequences().assign({0, kOrderSkip, 1});
        PatternClipboard::PasteOptions options;
        options.overflow = true;
        PatternEditPos pos;
        pos.row = 6;
        pos.order = 0;
        pos.pattern = 0;
        pos.channel = 1;
        PatternRect pasted;
        bool ordersChanged = false;
        PatternClipboard::HandlePaste(song, pos, static_cast<PasteMode>(mode), text, options, pasted, ordersChanged);
        const FormatSpecification &format = song.GetModSpecifications();
        if (song.m_Patterns.Size() > format.maxPatterns)
            std::abort();
        for (const Sequence &sequence : song.m_Sequences)
            if (sequence.size() > format.maxOrders)
                std::abort();
    }
    return 0;
}
