/*
 * Gives the used plug-in slots of a song their instances and parameters, and tells the user which
 * plug-ins are missing. CreatePlugins walks the slots and gathers those left without an instance;
 * OfferOnlineSearch then turns the list into one message. BuildPluginSearchAddress returns an
 * empty address for a site that IsPlainWebSite refuses, and that empty result makes the message a
 * plain notice instead of a question. Without a main window nothing is shown.
 */
#include "soundlib/load/PluginCreation.h"

#include "common/Charset.h"
#include "common/Format.h"
#include "common/NumberText.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/LoadSteps.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

template <std::size_t N>
std::string_view FieldText(const char (&field)[N])
{
    // A name that fills its field has no NUL, so the search for one stops at N.
    return std::string_view(field, ::strnlen(field, N));
}

bool IsHostChar(char c)
{
    // Plain ASCII ranges do not depend on the locale, and bytes above 127 fail.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Only the text is folded to lower case, so the prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char lower, char c) { return (c >= 'A' && c <= 'Z' ? char(c + 32) : c) == lower; });
}

void AppendPercentEncoded(std::string &out, std::string_view bytes)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const char c : bytes)
    {
        // Where char is signed, a byte such as 0xE9 would be negative and index outside hex; as
        // unsigned it gives "%E9".
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
    }
}

zik::ustring MissingPluginsQuestion(std::size_t count, const std::string &names)
{
    const bool one = count == 1;
    zik::ustring text =
        one ? u"The following plugin has not been found:\n\n" : u"The following plugins have not been found:\n\n";
    // Names arrive with a line break after each, so the break that opens the closing question
    // leaves a blank line between.
    text += zik::ToWide(zik::Charset::UTF8, names);
    text += one ? u"\nDo you want to search for it online?" : u"\nDo you want to search for them online?";
    return text;
}

void OfferOnlineSearch(const LoadEnvironment &environment, const std::vector<MissingPlugin> &missing,
                       const std::string &names)
{
    if (environment.mainWindow == nullptr)
        return;
    const std::string address = BuildPluginSearchAddress(environment.pluginSearchSite, missing);
    if (address.empty() || environment.urlOpener == nullptr)
    {
        // No search to offer: the user is still told what the song will play without.
        zik::ustring text = MissingPluginsQuestion(missing.size(), names);
        // The words searched for must stay those with which both forms of the closing question
        // begin. Searching from the end finds the question even if a library name contains them.
        text.erase(text.rfind(u"\nDo you want"));
        environment.mainWindow->Inform(text, u"Quaviro - Plugins missing");
        return;
    }
    if (!environment.mainWindow->ConfirmYesNo(MissingPluginsQuestion(missing.size(), names),
                                              u"Quaviro - Plugins missing"))
        return;
    environment.urlOpener->OpenUrl(address);
}

} // namespace

bool IsPlainWebSite(std::string_view site)
{
    std::size_t hostStart = 0;
    if (StartsWithNoCase(site, "https://"))
        hostStart = 8;
    else if (StartsWithNoCase(site, "http://"))
        hostStart = 7;
    else
        return false;
    std::string_view rest = site.substr(hostStart);
    std::string_view host = rest.substr(0, rest.find(':'));
    if (host.empty() || host.front() == '.' || host.front() == '-' ||
        !std::all_of(host.begin(), host.end(), IsHostChar))
        return false;
    // Equal sizes mean there was no colon. With "host:8080" the host has 4 characters and the port
    // starts at 5; a colon with nothing behind it is refused below.
    if (host.size() == rest.size())
        return true;
    const std::string_view port = rest.substr(host.size() + 1);
    return !port.empty() && port.size() <= 5 &&
           std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string BuildPluginSearchAddress(std::string_view site, std::span<const MissingPlugin> missing)
{
    if (!IsPlainWebSite(site))
        return {};
    std::string query;
    for (const auto &plugin : missing)
    {
        // Identifier 0x1A2B with library "Echo" gives "00001A2BEcho" and a line break. As the
        // whole query is then encoded, an "&" or "#" in a name stays inside the one parameter.
        query += zik::FormatInteger<std::string>(plugin.pluginId2, zik::NumberFormat::HEX0(8));
        query += plugin.libraryName;
        query += '\n';
    }
    std::string address(site);
    address += "/plugins/search.php?p=";
    AppendPercentEncoded(address, query);
    return address;
}

namespace LoadSteps
{

void CreatePlugins(CSoundFile &song)
{
    const LoadEnvironment &environment = GetLoadEnvironment();
    std::vector<MissingPlugin> missing;
    std::string missingNames;
    bool shown = false;
    for (uint16_t index = 0; index < kMaxMixPlugins; index++)
    {
        MixPluginSlot &slot = song.m_MixPlugins[index];
        if (!slot.IsUsed())
            continue;
        const std::string_view library = FieldText(slot.info.libraryName);
        if (environment.mainWindow != nullptr)
        {
            shown = true;
            environment.mainWindow->SetStatusText(zik::FormatPlaceholders(
                u"Loading Plugin FX%1: %2 (%3)", zik::FormatInteger(index + 1, zik::NumberFormat::Dec0(2)),
                zik::ToWide(zik::Charset::Locale, FieldText(slot.info.name)),
                zik::ToWide(zik::Charset::UTF8, library)));
        }
        // An instance already in the slot is kept. The slot, not the call's return value, tells
        // whether creation worked, so without a plug-in manager a used slot that has no instance
        // counts as missing.
        if (slot.instance == nullptr && environment.pluginManager != nullptr)
            environment.pluginManager->CreatePluginInstance(slot, song);
        if (slot.instance != nullptr)
        {
            slot.instance->RestoreAllParameters(slot.defaultProgram);
            continue;
        }
        // Two slots that use the same missing plug-in give one line; both identifiers must match,
        // and the library name comes from the first such slot.
        const bool listed =
            std::any_of(missing.begin(), missing.end(),
                        [&](const MissingPlugin &plugin)
                        { return plugin.pluginId1 == slot.info.pluginId1 && plugin.pluginId2 == slot.info.pluginId2; });
        if (!listed)
        {
            missing.push_back({slot.info.pluginId1, slot.info.pluginId2, std::string(library)});
            missingNames += library;
            missingNames += '\n';
        }
    }
    // The last plug-in's line is no news once the loading is over.
    if (shown)
        environment.mainWindow->SetStatusText({});
    // Asking after the loop gives the user one message for the whole song instead of one per slot.
    if (!missing.empty())
        OfferOnlineSearch(environment, missing, missingNames);
}

} // namespace LoadSteps
