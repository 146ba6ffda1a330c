// Importing a measured EQ into a channel.
#include "EqImportEdits.h"

#include "EditSession.h"

#include "model/Tree.h"

namespace eq_import_edits
{
namespace
{
/** The groups an import writes: eight bands and the output gain. */
std::vector<Cnode*> groupsOf (Cchannel& channel)
{
    std::vector<Cnode*> groups (channel.peq->bands, channel.peq->bands + 8);
    groups.push_back (channel.xover->gain);
    return groups;
}

/** write on the channel, then each group whose text changed told and committed. */
template <typename Write>
int commitChanged (session::EditSession& session, int channel, Write&& write)
{
    auto& target = *session.root().channels[channel];
    const auto live = groupsOf (target);
    std::vector<std::string> before;
    for (auto* group : live)
        before.push_back (groupText (*group));
    write (target);
    int changed = 0;
    for (std::size_t i = 0; i < live.size(); ++i)
        if (groupText (*live[i]) != before[i])
        {
            live[i]->sendChangeMessage();
            session.commit (*live[i]);
            ++changed;
        }
    return changed;
}
} // namespace

std::vector<std::string> preview (Croot& tree, const eqimport::ParsedEq& eq, int channel)
{
    // A dry run on a copy of the channel tells which values will move onto the grid.
    Croot scratch;
    scratch.buildAddresses();
    const auto live = groupsOf (*tree.channels[channel]);
    const auto copy = groupsOf (*scratch.channels[channel]);
    for (std::size_t i = 0; i < live.size(); ++i)
        copy[i]->readText (groupText (*live[i]).c_str());
    auto lines = eqimport::summary (eq, channel);
    for (const auto& moved : eqimport::apply (eq, *scratch.channels[channel]))
        lines.push_back ("Rounded: " + moved);
    return lines;
}

int apply (session::EditSession& session, const eqimport::ParsedEq& eq, int channel)
{
    return commitChanged (session, channel, [&eq] (Cchannel& c) { eqimport::apply (eq, c); });
}

int apply (session::EditSession& session, const eqimport::Reproduction& reproduction, int channel)
{
    return commitChanged (session, channel, [&reproduction] (Cchannel& c) { eqimport::apply (reproduction, c); });
}
} // namespace eq_import_edits
