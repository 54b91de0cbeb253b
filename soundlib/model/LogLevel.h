#pragma once

// How serious a message of a reader, writer or conversion is. The numbers are what ILog receives; the document
// shows each level in a message box of its own title ("Error", "Warning", "Notification", "Information",
// "Debug") or collects them while a load or save runs.

enum class LogLevel : int
{
    Error = 1,
    Warning = 2,
    Notification = 3,
    Information = 4,
    Debug = 5,
};

// The title the document gives a message box of this level.
constexpr const char16_t *LogLevelTitle(LogLevel level)
{
    switch (level)
    {
    case LogLevel::Error:
        return u"Error";
    case LogLevel::Warning:
        return u"Warning";
    case LogLevel::Notification:
        return u"Notification";
    case LogLevel::Information:
        return u"Information";
    case LogLevel::Debug:
        return u"Debug";
    }
    return u"";
}
