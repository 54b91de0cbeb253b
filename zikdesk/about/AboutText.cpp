/*
 * Composes plain texts from build data, processor and system queries, the component manager and
 * the facts set by the application. GetTabText picks the builder for an index and turns a standard
 * exception into a last line of text. The facts are the shared state here: a mutex guards them,
 * and the builders work on a copy, so SetAboutFacts may be called while a text is being built.
 */
#include "zikdesk/about/AboutText.h"

#include "common/Charset.h"
#include "common/ComponentManager.h"
#include "common/ExceptionText.h"
#include "common/OSInfo.h"
#include "common/ProcessorInfo.h"
#include "common/Version.h"

#include <mutex>
#include <stdexcept>

namespace
{

std::mutex g_FactsMutex;
AboutFacts g_Facts;

// Returns a copy so that the lock is released before the caller goes on. ComponentsText calls back
// into the application through componentsKeepLoaded, which therefore runs without the mutex held.
AboutFacts Facts()
{
    const std::lock_guard lock(g_FactsMutex);
    return g_Facts;
}

zik::ustring W(const std::string &text)
{
    return zik::ToWide(zik::Charset::UTF8, text);
}

// The names follow a fixed "x86", each after a space: features named cmov and sse give "x86 cmov
// sse", and no features give just "x86".
zik::ustring FeatureList(std::uint32_t features)
{
    zik::ustring text = u"x86";
    for (const std::string &name : zik::ProcessorFeatureNames(features))
        text += u" " + W(name);
    return text;
}

zik::ustring ProgramText()
{
    using namespace zik;
    const AboutFacts facts = Facts();
    const BuildSource &source = BuildSource::Current();
    const ustring arch = W(Windows::ArchShortName(Windows::ArchOfProcess()));
    std::string vendor = ProcessorInfo::GetVendor();
    if (vendor.empty())
        vendor = "Generic";
    // Goes before the colon of the three path lines, as in "Settings (portable): ", and is empty
    // for an installed copy.
    const ustring portable = facts.portable ? u" (portable)" : u"";
    ustring text = u"Quaviro - Open Zumbrel Tracker\n\n";
    text += u"Version: " + BuildText::Describe(0x6D) + u"\n";
    text += u"Source Code: " + source.UrlWithRevision() + u" " + source.StateText() + u"\n";
    // Date must point to a string, as its first character is read; an empty one shows as
    // "unknown".
    text += u"Build Date: " + W(*source.Date ? source.Date : "unknown") + u"\n";
    text += u"Compiler: " + BuildText::CompilerText() + u"\n";
    text += u"Architecture: " + arch + u"\n";
    // Windows kernel and API levels mean nothing here; the processor's requirements do.
    text += u"Required CPU features: cmov sse sse2\n";
    text += u"Optional CPU features used: " + FeatureList(ProcessorInfo::GetFeatures()) + u"\n\n";
    text += u"System Architecture: " + W(Windows::ArchShortName(Windows::ArchOfHost())) + u"\n";
    text += u"CPU: " + W(vendor) + u", Family " + W(std::to_string(ProcessorInfo::GetFamily())) + u", Model " +
            W(std::to_string(ProcessorInfo::GetModel())) + u", Stepping " +
            W(std::to_string(ProcessorInfo::GetStepping())) + u"\n";
    text += u"CPU Name: " + W(ProcessorInfo::GetBrand()) + u"\n";
    text += u"Available CPU features: " + FeatureList(ProcessorInfo::GetAvailableFeatures()) + u"\n";
    text += u"Operating System: " + Linux::DescribeSystem() + u"\n\n";
    text += u"Quaviro Install Path" + portable + u": " + facts.installFolder.ToWide() + u"\n";
    text += u"Quaviro Executable Path" + portable + u": " + facts.exeFolder.ToWide() + u"\n";
    text += u"Settings" + portable + u": " + facts.settingsFile.ToWide() + u"\n";
    return text;
}

// Appends to the caller's string instead of returning one, so the lines written before an
// exception stay in the text and GetTabText adds the exception line after them.
void ComponentsText(zik::ustring &text)
{
    const AboutFacts facts = Facts();
    const std::shared_ptr<zik::ComponentManager> manager = zik::ComponentManager::Instance();
    std::vector<zik::ComponentInfo> components;
    if (manager)
    {
        for (const std::string &id : manager->RegisteredIds())
        {
            zik::ComponentInfo info = manager->DescribeComponent(id);
            // A component without a settings key is listed by its id, less a leading "Component"
            // of nine letters: "ComponentFoo" becomes "Foo", while "FooComponent" stays whole
            // because rfind at position 0 tests only the start.
            if (info.m_SettingsKey.empty())
                info.m_SettingsKey = id.rfind("Component", 0) == 0 ? id.substr(9) : id;
            components.push_back(std::move(info));
        }
    }
    // The callback may be unset, as in default facts, and calling an empty std::function throws;
    // unset counts as not kept loaded.
    const bool keepLoaded = facts.componentsKeepLoaded ? facts.componentsKeepLoaded() : false;
    if (!keepLoaded)
    {
        text += u"Components are loaded and unloaded as needed.\n\n";
        for (const zik::ComponentInfo &info : components)
            text += W(info.m_SettingsKey) + u"\n";
        return;
    }
    // Gives "key: state", followed by the type in brackets unless that is unknown.
    const auto line = [](const zik::ComponentInfo &info) {
        zik::ustring l = W(info.m_SettingsKey) + u": " + W(zik::ComponentStateText(info.m_State));
        if (info.m_Type != zik::ComponentTypeUnknown)
            l += u" (" + W(zik::ComponentTypeText(info.m_Type)) + u")";
        return l + u"\n";
    };
    // Two passes over the same list split it by state and keep the manager's order within each
    // group. Any state other than Ok counts as unloaded, and both headings appear even with
    // nothing below them.
    text += u"Loaded Components:\n";
    for (const zik::ComponentInfo &info : components)
        if (info.m_State == zik::ComponentStateOk)
            text += line(info);
    text += u"\nUnloaded Components:\n";
    for (const zik::ComponentInfo &info : components)
        if (info.m_State != zik::ComponentStateOk)
            text += line(info);
}

} // namespace

void SetAboutFacts(AboutFacts facts)
{
    const std::lock_guard lock(g_FactsMutex);
    g_Facts = std::move(facts);
}

// The dialog passes its page positions straight in as indices, so the AboutTab values must match
// the order in which it adds its pages.
zik::ustring GetTabText(int tab)
{
    zik::ustring text;
    try
    {
        switch (tab)
        {
        case AboutTabProgram:
            text = ProgramText();
            break;
        case AboutTabComponents:
            ComponentsText(text);
            break;
        case AboutTabCredits:
            text = zik::BuildText::Credits();
            break;
        case AboutTabLicense:
            text = zik::BuildText::License();
            break;
        case AboutTabResources:
            text = u"Website:\n" + zik::BuildText::ProjectUrl(0) + u"\n\nForum:\n" + zik::BuildText::ProjectUrl(2) +
                   u"\n\nBug Tracker:\n" + zik::BuildText::ProjectUrl(3) + u"\n\nUpdates:\n" +
                   zik::BuildText::ProjectUrl(4);
            break;
        case AboutTabWine:
            text = u"Wine integration not available.\n";
            break;
        default:
            break;
        }
    } catch (const std::exception &e)
    {
        // Added to what is there: ComponentsText may have left lines, whereas ProgramText returns
        // its text only when complete, so a failure there shows this line alone.
        text += u"Exception: " + zik::DescribeException<zik::ustring>(e) + u"\n";
    }
    return text;
}

zik::ustring AboutHeaderText()
{
    const zik::Windows::Architecture arch = zik::Windows::ArchOfProcess();
    return u"Quaviro " + W(zik::Windows::ArchShortName(arch)) + u" (" + W(std::to_string(zik::Windows::ArchBits(arch))) +
           u" bit)\nVersion " + zik::BuildText::Describe(0x25) + u"\n\n" + zik::BuildText::ProjectUrl(0) + u"\n";
}
