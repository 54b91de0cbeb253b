#pragma once

// Fixed tables of the effect helpers: the 16.16 slide factors of linear slides, the S3M finetune rates, the
// retrigger volume changes, the invert-loop speeds and the STM tempo factors.

#include <array>
#include <cstdint>

namespace EffectTables
{
// round(65536 x 2^(n/192)) and round(65536 x 2^(-n/192)): one step is 1/16 semitone.
extern const std::array<uint32_t, 256> LinearSlideUp;
extern const std::array<uint32_t, 256> LinearSlideDown;
// round(65536 x 2^(n/768)) and its downward counterpart: one step is 1/64 semitone.
extern const std::array<uint32_t, 16> FineLinearSlideUp;
extern const std::array<uint32_t, 16> FineLinearSlideDown;
// C-5 rates of the S3M finetune command S2x.
extern const std::array<uint16_t, 16> S3MFinetuneRates;
extern const std::array<uint8_t, 16> InvertLoopSpeeds;
extern const std::array<uint8_t, 16> StmTempoFactors;

// The volume after a retrigger whose parameter has high nibble `mode`.
int32_t RetriggerVolume(int32_t volume, uint32_t mode);

// period x factor / 65536, rounded, saturated to the 32-bit range.
int32_t ScalePeriod(int32_t period, uint32_t factor);
} // namespace EffectTables
