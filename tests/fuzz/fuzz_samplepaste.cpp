// Clipboard bytes come from any program: decoded and mixed or inserted into small mono and stereo samples, the
// results must stay inside their buffers and keep the lengths the combination promises.
#include "soundlib/Sndfile.h"
#include "zikdesk/sample/SampleViewPaste.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    SampleViewPaste::Decoded decoded;
    if (!decoded.Decode(std::span<const std::byte>(reinterpret_cast<const std::byte *>(data), size), MOD_TYPE_IT))
        return 0;
    const Sample &clip = decoded.GetSample();
    if (clip.m_Length > (1u << 22))
        return 0; // the reader's own limits are its fuzz target's business; keep each run quick
    for (const bool stereo : {false, true})
    {
        Sample old;
        old.ResetToDefaults(MOD_TYPE_IT);
        old.m_Flags |= SampleFlag::SixteenBit | (stereo ? SampleFlag::Stereo : 0);
        old.m_Length = 37;
        if (!old.AllocateData())
            std::abort();
        for (const std::uint32_t offset : {0u, 20u, 100u})
        {
            SampleViewPaste::Combined mixed;
            if (SampleViewPaste::Mix(old, clip, offset, 50, 50, mixed) &&
                mixed.length != std::max<std::uint32_t>(37, offset + clip.m_Length))
                std::abort();
        }
        SampleViewPaste::Combined inserted;
        if (SampleViewPaste::Insert(old, clip, 5, 9, 0, inserted) &&
            inserted.length != 37 + (clip.m_Length > 4 ? clip.m_Length - 4 : 0))
            std::abort();
        if (SampleViewPaste::Insert(old, clip, 0, 0, 37, inserted) && inserted.length != 37 + clip.m_Length)
            std::abort();
    }
    return 0;
}
