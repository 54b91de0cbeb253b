/*
 * Decides at start-up whether the program may go on, judging from a plain record of facts about
 * the build and the machine. SystemCheckFacts::Current() gathers the record and CheckSystem takes
 * its view of the machine from it alone, so made-up facts can drive each branch. The tests run in
 * a fixed order: processor, system support, minimum requirements, then a mere suggestion. Only the
 * first and the third can end the start-up. LegacyBuildNotice words the same suggestion as text
 * for a settings page.
 */
#include "zikdesk/update/SystemCheck.h"

#include "common/Format.h"
#include "common/ProcessorInfo.h"
#include "common/StringUtils.h"
#include "common/Version.h"
#include "zikdesk/MessageReport.h"
#include "zikdesk/ShellHelpers.h"

namespace
{

// There is no newline after the last name: {"a", "b"} gives "a\nb", so callers add the break that
// follows the list. An empty vector gives empty text.
zik::ustring JoinLines(const std::vector<zik::ustring> &names)
{
    zik::ustring text;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? u"\n" : u"") + names[i];
    return text;
}

bool ProcessorFits(const SystemCheckFacts &facts)
{
    const zik::BuildVariant &v = facts.current;
    const std::uint32_t have = facts.availableFeatures;
    // All required bits must be present, not just some: 0x6 required with 0x2 available leaves
    // 0x2, which differs from 0x6, so the build is refused. A build that requires 0 passes.
    if ((v.m_RequiredFeatures & have) != v.m_RequiredFeatures)
        return false;
    if (v.m_RequiredLevel >= 1 && !(have & zik::ProcessorFeatures::SSE))
        return false;
    // Level 2 runs through both tests and so needs SSE as well as SSE2; level 0 needs neither.
    if (v.m_RequiredLevel >= 2 && !(have & zik::ProcessorFeatures::SSE2))
        return false;
    return true;
}

} // namespace

SystemCheckFacts SystemCheckFacts::Current()
{
    SystemCheckFacts facts;
    facts.current = zik::BuildVariants::CurrentVariant();
    facts.availableFeatures = zik::ProcessorInfo::GetAvailableFeatures();
    facts.recommended = zik::BuildVariants::VariantNames(zik::BuildVariants::RecommendedVariants());
    facts.systemSupported = zik::BuildVariants::CurrentSystemIsSupported();
    // Takes facts.current, so it must stay below the line that fills it.
    facts.canRunCurrent = zik::BuildVariants::CanRunOnCurrentSystem(facts.current);
    facts.hostCanRunCurrent = zik::BuildVariants::HostCanRunCurrentBuild();
    facts.anyVariantRunsHere = zik::BuildVariants::AnyVariantRunsHere();
    facts.nativeWindows = zik::Windows::IsNativeWindows();
    return facts;
}

bool CheckSystem(const SystemCheckFacts &facts, bool suggestDifferentVariant, QWidget *parent,
                 const std::function<bool(const zik::ustring &)> &openUrl)
{
    const zik::ustring url = zik::BuildText::ProjectUrl(1);
    const zik::ustring list = JoinLines(facts.recommended);
    // Only Yes opens the page. Neither the answer nor the result of openUrl changes what
    // CheckSystem returns.
    const auto ask = [&](const zik::ustring &text, std::uint32_t icon) {
        if (MessageReport::CustomMessageBox(text, u"Quaviro", MessageBoxFlags::YesNo | icon, parent) ==
            MessageBoxResult::Yes)
            openUrl(url);
    };
    const auto tell = [](const zik::ustring &text) {
        MessageReport::CustomMessageBox(text, u"Quaviro", MessageBoxFlags::OK | MessageBoxFlags::IconError, nullptr);
    };
    if (!ProcessorFits(facts))
    {
        zik::ustring text = u"Your CPU is too old to run this variant of Quaviro.\n";
        if (!facts.recommended.empty())
        {
            text += u"The following Quaviro variants are supported on your system:\n" + list +
                    u"\nQuaviro will exit now.\nDo you want to visit " + url +
                    u" to download a suitable Quaviro variant now?\n";
            ask(text, MessageBoxFlags::IconError);
        } else
        {
            if (facts.systemSupported)
                text += u"There is no Quaviro variant available for your system.\n";
            text += u"Quaviro will exit now.\n";
            tell(text);
        }
        return false;
    }
    // With no system support the remaining tests are skipped and the start-up goes on without a
    // box; the processor test above has already had its say.
    if (!facts.systemSupported)
        return true;
    if (!facts.canRunCurrent)
    {
        zik::ustring text = u"Your system does not meet the minimum requirements for this variant of Quaviro.\n";
        if (!facts.recommended.empty())
        {
            text += u"The following Quaviro variants are supported on your system:\n" + list + u"\n";
            if (facts.nativeWindows)
                text += u"Quaviro will exit now.\n";
            text += u"Do you want to visit " + url + u" to download a suitable Quaviro variant now?\n";
            ask(text, MessageBoxFlags::IconError);
        } else
        {
            text += u"There is no Quaviro variant available for your system.\n";
            if (facts.nativeWindows)
                text += u"Quaviro will exit now.\n";
            tell(text);
        }
        // Must agree with the "will exit now" lines above, which hang on the same flag: off native
        // Windows the user is told about the mismatch and the program still goes on.
        return !facts.nativeWindows;
    }
    if (!facts.hostCanRunCurrent && facts.anyVariantRunsHere && suggestDifferentVariant)
        ask(u"You are running an Quaviro variant which does not support your system in the most optimal way.\n"
            u"The following Quaviro variants are more suitable for your system:\n" +
                list + u"\nDo you want to visit " + url + u" now to upgrade?\n",
            MessageBoxFlags::IconInformation);
    return true;
}

bool CheckSystem(bool suggestDifferentVariant, QWidget *parent)
{
    return CheckSystem(SystemCheckFacts::Current(), suggestDifferentVariant, parent, ShellOpenPath);
}

zik::ustring LegacyBuildNotice(const SystemCheckFacts &facts)
{
    // CheckSystem has already passed its systemSupported test when it makes this suggestion; here
    // nothing ran before, so the condition is spelled out.
    if (!(facts.systemSupported && !facts.hostCanRunCurrent && facts.anyVariantRunsHere))
        return {};
    return zik::FormatPlaceholders(
        u"You are running an Quaviro build for older systems.\r\nHowever, Quaviro detected that your system is "
        u"capable of running the standard build as well, which provides better support for your system.\r\nYou may "
        u"want to visit %1 and upgrade.\r\n",
        zik::BuildText::ProjectUrl(1));
}
