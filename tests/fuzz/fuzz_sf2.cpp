// Arbitrary bytes as a SoundFont 2 bank: walked, its presets copied into an XM song and played.

#include "BankFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return BankFuzzing::Run(data, size, MOD_TYPE_XM, u"sf2");
}
