/*
 * Holds one unowned pointer to the installed port list; while it is null, callers get a static
 * empty list.
 */
#include "zikdesk/midi/MidiInputPorts.h"

#include <atomic>

namespace
{

class NoPorts final : public IMidiInputPorts
{
public:
    std::uint32_t GetNumDevs() const override { return 0; }
    std::optional<zik::ustring> GetDevName(std::uint32_t) const override { return std::nullopt; }
};

const NoPorts g_NoPorts;
std::atomic<const IMidiInputPorts *> g_Ports{nullptr};

} // namespace

const IMidiInputPorts &MidiInputPorts()
{
    // Loaded once, so the pointer tested is the one dereferenced.
    const IMidiInputPorts *ports = g_Ports.load();
    return ports ? *ports : g_NoPorts;
}

void SetMidiInputPorts(const IMidiInputPorts *ports)
{
    g_Ports.store(ports);
}
