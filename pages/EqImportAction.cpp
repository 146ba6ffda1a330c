// Importing a measured EQ in the editor.
#include "EqImportAction.h"

#include "import/EqImport.h"
#include "model/Tree.h"
#include "session/EditSession.h"

namespace eq_import_action
{
namespace
{
std::string textOf (Cnode& group)
{
    char text[64];
    group.writeText (text, sizeof (text));
    return text;
}

/** The groups an import writes: eight bands and the output gain. */
std::vector<Cnode*> groupsOf (Cchannel& channel)
{
    std::vector<Cnode*> groups (channel.peq->bands, channel.peq->bands + 8);
    groups.push_back (channel.xover->gain);
    return groups;
}

std::string joined (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}
} // namespace

bool importFile (int channel, const juce::File& file, osc::DialogService* dialogs)
{
    if (theRoot == nullptr || dialogs == nullptr)
        return false;
    const auto name = std::string (channel == 0 ? "A" : "B");

    // Read once allowing unsupported filters, so the summary can name them and let the user decide.
    const auto path = file.getFullPathName().toStdString();
    auto eq = eqimport::parseFile (path, true);
    if (! eq.ok && ! eq.sourceChannels.empty())
    {
        // Left and right sections of one file are two corrections, never one to merge.
        std::vector<std::string> items;
        for (const auto& c : eq.sourceChannels)
            items.push_back ("Channel " + c);
        const int picked = dialogs->choose (title, file.getFileName().toStdString() + " holds filters for several channels. "
                                                   "Which one goes into channel " + name + "?", items, "Import");
        if (picked < 0 || picked >= static_cast<int> (items.size()))
            return false;
        eq = eqimport::parseFile (path, true, eq.sourceChannels[static_cast<std::size_t> (picked)]);
    }
    if (! eq.ok)
    {
        dialogs->warn (title, file.getFileName().toStdString() + ": " + eq.error + ". Nothing was changed.", "Ok");
        return false;
    }

    // A dry run on a copy of the channel tells which values will move onto the grid.
    Croot scratch;
    scratch.buildAddresses();
    auto& target = *theRoot->channels[channel];
    const auto live = groupsOf (target);
    const auto copy = groupsOf (*scratch.channels[channel]);
    for (std::size_t i = 0; i < live.size(); ++i)
        copy[i]->readText (textOf (*live[i]).c_str());
    const auto moved = eqimport::apply (eq, *scratch.channels[channel]);

    auto lines = eqimport::summary (eq, channel);
    for (const auto& m : moved)
        lines.push_back ("Rounded: " + m);
    const bool skipping = ! eq.skipped.empty();
    const int choice = dialogs->ask (title,
                                     "Import " + file.getFileName().toStdString() + " into channel " + name + ":\n\n" + joined (lines),
                                     { skipping ? "Import without them" : "Import", "Cancel" });
    if (choice != 0)
        return false;

    std::vector<std::string> before;
    for (auto* group : live)
        before.push_back (textOf (*group));
    eqimport::apply (eq, target);
    for (std::size_t i = 0; i < live.size(); ++i)
        if (textOf (*live[i]) != before[i])
        {
            live[i]->sendChangeMessage();
            session::current().commit (*live[i]);
        }
    return true;
}

bool run (int channel, FileDialogs* files, osc::DialogService* dialogs)
{
    if (files == nullptr)
        return false;
    const auto chosen = files->chooseFileToLoad ("Choose a measured EQ (filter settings text) to import...", {}, "*.txt");
    if (! chosen.has_value() || *chosen == juce::File())
        return false;
    return importFile (channel, *chosen, dialogs);
}
} // namespace eq_import_action
