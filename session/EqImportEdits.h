// A measured EQ imported into a channel's bands and output gain: what the import will change, told
// before it is confirmed, and the import itself as one edit.
#pragma once

#include "import/EqCurves.h"
#include "import/EqImport.h"
#include "model/Groups.h"

#include <string>
#include <vector>

namespace session
{
class EditSession;
}

namespace eq_import_edits
{
/** The lines telling what importing eq into channel (0 A, 1 B) of tree does: the import's summary,
    then each value that will be rounded onto the editor's grid. Tree is left as it is. */
std::vector<std::string> preview (Croot& tree, const eqimport::ParsedEq& eq, int channel);

/** eq written into the channel's eight bands and output gain; each group that changed is told and
    committed, in one event, so one undo step. Returns how many changed. */
int apply (session::EditSession& session, const eqimport::ParsedEq& eq, int channel);

/** A file's curve reproduced by eight bands, written and committed the same way (one undo step). */
int apply (session::EditSession& session, const eqimport::Reproduction& reproduction, int channel);
} // namespace eq_import_edits
