// Arbitrary bytes as a DLS bank: walked, its instruments copied into an IT song and played.

#include "BankFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return BankFuzzing::Run(data, size, MOD_TYPE_IT, u"dls");
}
