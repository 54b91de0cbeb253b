/*
 * Holds three process-wide settings in function-local statics, each built on first use, so a
 * setter works even during another file's static initialisation. While nothing is set, the getters
 * fall back to default options and the US layout, and a reported message is dropped.
 */
#include "zikdesk/keys/KeyEnvironment.h"

#include "zikdesk/keys/UsKeyboardLayout.h"

namespace
{
// All of this belongs to the GUI thread, like the key bindings themselves.
std::function<KeyOptions()> &OptionsSource()
{
    static std::function<KeyOptions()> source;
    return source;
}

const IKeyboardLayouts *&CurrentLayouts()
{
    static const IKeyboardLayouts *layouts = nullptr;
    return layouts;
}

std::function<void(KeyEnvironment::MessageKind, const zik::ustring &)> &MessageSink()
{
    static std::function<void(KeyEnvironment::MessageKind, const zik::ustring &)> sink;
    return sink;
}
} // namespace

KeyOptions KeyEnvironment::Options()
{
    // The source is called anew for each query and nothing is cached here.
    return OptionsSource() ? OptionsSource()() : KeyOptions{};
}

void KeyEnvironment::SetOptionsSource(std::function<KeyOptions()> source)
{
    OptionsSource() = std::move(source);
}

const IKeyboardLayouts &KeyEnvironment::Layouts()
{
    static const UsKeyboardLayout us;
    return CurrentLayouts() ? *CurrentLayouts() : us;
}

void KeyEnvironment::SetLayouts(const IKeyboardLayouts *layouts)
{
    // Only the pointer is kept; references that Layouts() returned earlier still name the previous
    // object.
    CurrentLayouts() = layouts;
}

void KeyEnvironment::Report(MessageKind kind, const zik::ustring &text)
{
    if (MessageSink())
        MessageSink()(kind, text);
}

void KeyEnvironment::SetMessageSink(std::function<void(MessageKind, const zik::ustring &)> sink)
{
    MessageSink() = std::move(sink);
}
