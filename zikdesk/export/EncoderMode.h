#pragma once

// The encoding modes of the audio export: one bit each, so that an encoder's offer is the OR of its modes. A mode
// is stored in the settings as its text.

#include "common/Types.h"
#include "zikdesk/settings/SettingConverters.h"

#include <cstdint>

namespace Encoder
{
enum Mode : std::uint32_t
{
    ModeCBR = 1,        // constant bit rate
    ModeABR = 2,        // average bit rate
    ModeVBR = 4,        // variable bit rate around a target
    ModeQuality = 8,    // variable bit rate driven by a quality of 0..1
    ModeEnumerated = 16 // one entry of the encoder's format list
};

// "CBR", "ABR", "VBR", "Quality", "Enumerated"; "Invalid" for anything else.
zik::ustring ModeToText(Mode mode);
// The five texts exactly as written; anything else, the empty text included, is 0.
Mode ModeFromText(const zik::ustring &text);
} // namespace Encoder

template <>
struct SettingConverter<Encoder::Mode>
{
    static SettingValue To(Encoder::Mode v) { return SettingValue(Encoder::ModeToText(v), "Encoder::Mode"); }
    static Encoder::Mode From(const SettingValue &v) { return Encoder::ModeFromText(v.AsString()); }
};
