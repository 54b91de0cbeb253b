#pragma once

// One instance's connection as either side holds it: the main memory with its message slots, the seven events
// and the request channel, and the two ways of sending a message. The host creates the areas, the bridge opens
// them; the roles only swap which event pair and which slot-index word is whose.
//
// By events: the sender writes its slot index, signals its pair's signal event and waits for the answer event;
// meanwhile it serves requests that the peer makes through the other pair (a plug-in that calls its host while
// it processes). By channel: the sender sets its slot's bit in the peer's pending mask and rings the peer's bell,
// then waits for the slot's answer word, serving the peer's channel requests meanwhile when allowed to. Every
// wait goes in 100 ms steps and ends when the peer process is gone.

#include "pluginabi/BridgeProtocol.h"
#include "pluginabi/BridgeTransport.h"

#include <functional>
#include <string>

namespace BridgeTransport
{

enum EventIndex
{
    kHostRequestSignal,   // "sha-s"
    kHostRequestAnswer,   // "sha-a"
    kBridgeRequestSignal, // "sba-s"
    kBridgeRequestAnswer, // "sba-a"
    kProcessSignal,       // "prc-s"
    kProcessAnswer,       // "prc-a"
    kReady,               // "rdy"
    kNumEvents
};

inline std::string EventName(const std::string &memory, int index)
{
    using namespace BridgeProtocol;
    switch (index)
    {
    case kHostRequestSignal: return memory + kHostRequestEvents + "-s";
    case kHostRequestAnswer: return memory + kHostRequestEvents + "-a";
    case kBridgeRequestSignal: return memory + kBridgeRequestEvents + "-s";
    case kBridgeRequestAnswer: return memory + kBridgeRequestEvents + "-a";
    case kProcessSignal: return memory + kProcessEvents + "-s";
    case kProcessAnswer: return memory + kProcessEvents + "-a";
    default: return memory + kReadyEvent;
    }
}

class Connection
{
public:
    // Serves the peer's message in a slot (kind checks are the server's).
    using Server = std::function<void(uint8_t *slot)>;
    static constexpr int kStepMs = 100;

    explicit Connection(bool isHost) : m_IsHost(isHost) {}

    bool Create(const std::string &name)
    {
        if (!m_Main.Create(name, BridgeProtocol::kMainMemorySize) ||
            !m_Channel.Create(name + BridgeProtocol::kChannelSuffix, sizeof(BridgeProtocol::ChannelBlock)))
            return false;
        for (int i = 0; i < kNumEvents; i++)
        {
            if (!m_Events[i].Create(EventName(name, i), 4))
                return false;
        }
        return true;
    }

    bool Open(const std::string &name, const std::string &prefix)
    {
        if (!m_Main.Open(name, prefix, BridgeProtocol::kMainMemorySize) ||
            !m_Channel.Open(name + BridgeProtocol::kChannelSuffix, prefix, sizeof(BridgeProtocol::ChannelBlock)))
            return false;
        for (int i = 0; i < kNumEvents; i++)
        {
            if (!m_Events[i].Open(EventName(name, i), prefix, 4))
                return false;
        }
        return true;
    }

    // Once the peer holds the areas their names may go.
    void UnlinkNames()
    {
        m_Main.Unlink();
        m_Channel.Unlink();
        for (auto &e : m_Events)
            e.Unlink();
    }

    void Close()
    {
        m_Main.Close();
        m_Channel.Close();
        for (auto &e : m_Events)
            e.Close();
    }

    bool IsOpen() const { return m_Main.IsOpen(); }
    // An area the peer cut short: the connection is as good as gone.
    bool Broken() const
    {
        if (m_Main.Broken() || m_Channel.Broken())
            return true;
        for (const auto &e : m_Events)
            if (e.Broken())
                return true;
        return false;
    }
    const std::string &Name() const { return m_Main.Name(); }
    uint8_t *Base() const { return m_Main.Data(); }
    uint8_t *Slot(uint32_t index) const
    {
        return Base() + BridgeProtocol::kSlotsOffset + index * BridgeProtocol::kSlotSize;
    }
    uint32_t *Event(int index) const { return reinterpret_cast<uint32_t *>(m_Events[index].Data()); }
    BridgeProtocol::ChannelBlock *Channel() const
    {
        return reinterpret_cast<BridgeProtocol::ChannelBlock *>(m_Channel.Data());
    }
    Peer &PeerProcess() { return m_Peer; }

    // A free slot, taken; -1 when all are in use.
    int TakeSlot() const
    {
        for (uint32_t i = 0; i < BridgeProtocol::kNumSlots; i++)
        {
            uint32_t expected = 0;
            if (BridgeProtocol::Word(Slot(i)).compare_exchange_strong(expected, 1, std::memory_order_acq_rel))
                return static_cast<int>(i);
        }
        return -1;
    }
    void FreeSlot(uint32_t index) const
    {
        BridgeProtocol::Word(Slot(index)).exchange(0, std::memory_order_acq_rel);
    }

    // Signals and waits for the answer, serving the peer's event requests meanwhile.
    bool SendByEvents(uint32_t slot, const Server &serve)
    {
        using namespace BridgeProtocol;
        const int mySignal = m_IsHost ? kBridgeRequestSignal : kHostRequestSignal;
        const int myAnswer = m_IsHost ? kBridgeRequestAnswer : kHostRequestAnswer;
        Word(Base() + (m_IsHost ? kHostRequestSlotOffset : kBridgeRequestSlotOffset))
            .store(slot, std::memory_order_release);
        SetEvent(Event(mySignal));
        return WaitEvent(myAnswer, serve);
    }

    // Processing: the host signals "prc" and waits like SendByEvents.
    bool ProcessByEvents(const Server &serve)
    {
        SetEvent(Event(kProcessSignal));
        return WaitEvent(kProcessAnswer, serve);
    }

    // Waits for the event, serving the peer's requests by events meanwhile; false when the peer is gone.
    bool WaitEvent(int answer, const Server &serve)
    {
        using namespace BridgeProtocol;
        const int peerSignal = m_IsHost ? kHostRequestSignal : kBridgeRequestSignal;
        const int peerAnswer = m_IsHost ? kHostRequestAnswer : kBridgeRequestAnswer;
        for (;;)
        {
            if (TakeEvent(Event(answer)))
                return true;
            if (TakeEvent(Event(peerSignal)))
            {
                const uint32_t index =
                    Word(Base() + (m_IsHost ? kBridgeRequestSlotOffset : kHostRequestSlotOffset)).load();
                if (index < kNumSlots && serve)
                    serve(Slot(index));
                SetEvent(Event(peerAnswer));
                continue;
            }
            if (!m_Peer.Alive() || Broken())
                return false;
            const WaitItem items[] = {{Event(answer), 0}, {Event(peerSignal), 0}};
            WaitAny(items, 2, kStepMs);
        }
    }

    // Serves one request by events if the peer signalled one; for the bridge's idle serving thread.
    bool ServeEventRequest(const Server &serve)
    {
        using namespace BridgeProtocol;
        const int peerSignal = m_IsHost ? kHostRequestSignal : kBridgeRequestSignal;
        const int peerAnswer = m_IsHost ? kHostRequestAnswer : kBridgeRequestAnswer;
        if (!TakeEvent(Event(peerSignal)))
            return false;
        const uint32_t index = Word(Base() + (m_IsHost ? kBridgeRequestSlotOffset : kHostRequestSlotOffset)).load();
        if (index < kNumSlots && serve)
            serve(Slot(index));
        SetEvent(Event(peerAnswer));
        return true;
    }

    // Through the request channel. serveNested: the peer's channel requests this thread may serve while it
    // waits (null: none). True when the peer answered 1337. A nested request may end the connection's owner:
    // `gone` is asked after each one served, and once it says so the wait ends (false) without touching this
    // object or its areas again.
    bool SendByChannel(uint32_t slot, const Server &serveNested, const std::function<bool()> &gone = {})
    {
        using namespace BridgeProtocol;
        ChannelBlock *c = Channel();
        uint32_t *answer = &c->answer[slot];
        Word(answer).store(0, std::memory_order_release);
        Word(m_IsHost ? &c->toBridgePending : &c->toHostPending).fetch_or(1u << slot, std::memory_order_acq_rel);
        Ring(m_IsHost ? &c->toBridgeBell : &c->toHostBell);
        uint32_t *myBell = m_IsHost ? &c->toHostBell : &c->toBridgeBell;
        for (;;)
        {
            const uint32_t seen = Word(myBell).load(std::memory_order_acquire);
            const uint32_t result = Word(answer).load(std::memory_order_acquire);
            if (result != 0)
                return result == kServedAnswer;
            if (serveNested && ServeChannelRequests(serveNested, gone))
            {
                if (gone && gone())
                    return false;
                continue;
            }
            if (!m_Peer.Alive() || Broken())
                return false;
            const WaitItem items[] = {{answer, 0}, {myBell, seen}};
            WaitAny(items, serveNested ? 2 : 1, kStepMs);
        }
    }

    // Serves every channel request the peer has pending; true when there was one. A request may end the
    // connection's owner (the host destroys a plug-in from what it is asked): `gone`, asked after each one, says
    // so, and then nothing of this object or its areas is touched again, not even the answer word.
    bool ServeChannelRequests(const Server &serve, const std::function<bool()> &gone = {})
    {
        using namespace BridgeProtocol;
        ChannelBlock *c = Channel();
        const uint32_t pending =
            Word(m_IsHost ? &c->toHostPending : &c->toBridgePending).exchange(0, std::memory_order_acq_rel);
        if (pending == 0)
            return false;
        for (uint32_t i = 0; i < kNumSlots; i++)
        {
            if ((pending & (1u << i)) == 0)
                continue;
            serve(Slot(i));
            if (gone && gone())
                return true;
            Word(&c->answer[i]).store(kServedAnswer, std::memory_order_release);
            FutexWake(&c->answer[i], 1);
        }
        return true;
    }

    bool HasChannelRequests() const
    {
        const BridgeProtocol::ChannelBlock *c = Channel();
        return BridgeProtocol::Word(const_cast<uint32_t *>(m_IsHost ? &c->toHostPending : &c->toBridgePending))
                   .load() != 0;
    }
    // The bell this side waits on for the peer's channel requests.
    uint32_t *MyBell() const { return m_IsHost ? &Channel()->toHostBell : &Channel()->toBridgeBell; }

private:
    bool m_IsHost;
    SharedMemory m_Main, m_Channel;
    SharedMemory m_Events[kNumEvents];
    Peer m_Peer;
};

} // namespace BridgeTransport
