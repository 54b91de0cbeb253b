// What a bridge writes, as the host reads it: requests in a message slot (with their payloads, names of areas and
// event blocks) served by DispatchToHost, and event blocks of the event memory rebuilt for the host.

#include "pluginabi/BridgeEvents.h"
#include "pluginabi/BridgeProtocol.h"
#include "plugins/bridge/BridgeWrapper.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace BridgeProtocol;
    static auto *wrapper = PluginBridge::BridgeWrapper::CreateUnconnected().release();
    if (size < 1 || wrapper == nullptr)
        return 0;
    const uint8_t mode = data[0];
    data++;
    size--;
    if (mode & 1)
    {
        BridgeEvents::EventBlock block;
        if (block.Parse(data, size))
        {
            // What the host hands on must be what was checked.
            Vst::VstEvents *events = block.Events();
            for (int32_t i = 0; i < events->numEvents; i++)
            {
                const Vst::VstEvent *e = Vst::EventList(*events)[i];
                // Unsigned: the sum may wrap, and that is no finding.
                volatile uint32_t sum = static_cast<uint32_t>(e->type) + static_cast<uint32_t>(e->byteSize);
                if (e->type == Vst::kVstMidiType && e->byteSize != int32_t(BridgeEvents::kMidiRecordSize))
                    __builtin_trap();
                if (e->type == Vst::kVstSysExType)
                {
                    const auto *s = reinterpret_cast<const Vst::VstMidiSysexEvent *>(e);
                    if (s->byteSize != int32_t(16 + 4 * sizeof(void *)))
                        __builtin_trap();
                    for (int32_t k = 0; k < s->dumpBytes; k++)
                        sum = sum + static_cast<uint8_t>(s->sysexDump[k]);
                }
                (void)sum;
            }
        }
        return 0;
    }
    uint8_t *slot = wrapper->Connection().Slot(0);
    std::memset(slot, 0, kSlotSize);
    std::memcpy(slot, data, size < kSlotSize ? size : kSlotSize);
    wrapper->DispatchToHost(slot);
    return 0;
}
