#pragma once

// Keeps what the key bindings ask of the program under a test's control: the options, the layouts, and the
// messages they show.

#include "zikdesk/keys/KeyEnvironment.h"

#include <vector>

class ScopedKeyEnvironment
{
public:
    explicit ScopedKeyEnvironment(KeyOptions options = {}) : m_Options(options)
    {
        KeyEnvironment::SetOptionsSource([this] { return m_Options; });
        KeyEnvironment::SetMessageSink(
            [this](KeyEnvironment::MessageKind kind, const zik::ustring &text) {
                m_Messages.push_back({kind, text});
            });
    }
    ~ScopedKeyEnvironment()
    {
        KeyEnvironment::SetOptionsSource(nullptr);
        KeyEnvironment::SetMessageSink(nullptr);
        KeyEnvironment::SetLayouts(nullptr);
    }
    ScopedKeyEnvironment(const ScopedKeyEnvironment &) = delete;
    ScopedKeyEnvironment &operator=(const ScopedKeyEnvironment &) = delete;

    struct Message
    {
        KeyEnvironment::MessageKind kind;
        zik::ustring text;
    };
    KeyOptions m_Options;
    std::vector<Message> m_Messages;
};
