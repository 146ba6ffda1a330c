// Importing a measured EQ in the editor.
#include "EqImportAction.h"

#include "model/Tree.h"
#include "session/EditSession.h"
#include "session/EqImportEdits.h"

namespace eq_import_action
{
namespace
{
/** A file the bands cannot take one filter each: its curve reproduced by eight, shown with the file's before
    it is taken, or refused with the figure when eight come no nearer than the limits. */
bool reproduceFile (int channel, const juce::File& file, const eqimport::ParsedEq& eq, const std::string& why,
                    osc::DialogService* dialogs)
{
    const auto name = file.getFileName().toStdString();
    const auto reproduction = eqimport::reproduce (eq);
    // The gate comes before any question, so a reproduction outside the limit can only be refused.
    // The limits quoted in the warning are literal text, so changing reproductionLimitDb means
    // changing that text too.
    if (! reproduction.within (eqimport::reproductionLimitDb))
    {
        dialogs->warn (title, name + ": " + why + ". The best eight bands reproduce its curve only "
                                  + reproduction.figure() + " over 20 Hz-20 kHz, beyond 1 dB RMS (3 dB at most): split the "
                                  "file and import its parts into the two channels, or reduce it. Nothing was changed.", "Ok");
        return false;
    }
    // Warnings and skipped filters go into the same text as the bands, so the user sees what gets
    // lost before agreeing.
    std::string summary;
    for (const auto& line : eqimport::summary (reproduction, channel))
        summary += line + "\n";
    for (const auto& w : eq.warnings)
        summary += "Note: " + w + "\n";
    for (const auto& s : eq.skipped)
        summary += "Skipped: " + s + "\n";
    // Both curves are drawn over the one frequency list in hz, so fileDb and bandsDb have to match
    // it point for point.
    osc::ShownCurves curves;
    curves.hz = reproduction.hz;
    curves.curves.push_back ({ "The file's curve (" + std::to_string (eq.filters.size()) + " filters"
                                   + (eq.hasPreamp ? ", preamp" : "") + ")", reproduction.fileDb });
    curves.curves.push_back ({ "Eight bands: " + reproduction.figure(), reproduction.bandsDb });
    const int choice = dialogs->askWithCurves (title, why + ".\n\nReproduce " + name + " in channel "
                                                          + (channel == 0 ? "A" : "B") + " with eight bands?\n\n" + summary,
                                               curves, { "Reproduce with eight bands", "Cancel" });
    // Answers are indices into the button list: 0 is the reproduce button, and everything else
    // leaves the session untouched.
    if (choice != 0)
        return false;
    eq_import_edits::apply (session::current(), reproduction, channel);
    return true;
}
} // namespace

// Parses, settles which source channel is meant, then takes one of two routes: a band per filter,
// or reproduceFile when that cannot be done. Each route asks first and calls apply last, so every
// false return leaves the bands unchanged.
bool importFile (int channel, const juce::File& file, osc::DialogService* dialogs)
{
    // Checked once here for everything below: preview dereferences theRoot, and reproduceFile uses
    // dialogs without a check of its own.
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
        // items keeps the order of sourceChannels, so the picked index serves both: with two
        // sections, answer 1 parses the second one.
        for (const auto& c : eq.sourceChannels)
            items.push_back ("Channel " + c);
        const int picked = dialogs->choose (title, file.getFileName().toStdString() + " holds filters for several channels. "
                                                   "Which one goes into channel " + name + "?", items, "Import");
        if (picked < 0 || picked >= static_cast<int> (items.size()))
            return false;
        // The second parse replaces the first result completely and may fail as well, which is why
        // the check of ok follows it.
        eq = eqimport::parseFile (path, true, eq.sourceChannels[static_cast<std::size_t> (picked)]);
    }
    if (! eq.ok)
    {
        dialogs->warn (title, file.getFileName().toStdString() + ": " + eq.error + ". Nothing was changed.", "Ok");
        return false;
    }

    // An empty reason means each filter can have its own band; otherwise the reason opens the text
    // reproduceFile shows.
    if (const auto why = eqimport::whyNotBandPerFilter (eq); ! why.empty())
        return reproduceFile (channel, file, eq, why, dialogs);

    std::string summary;
    for (const auto& line : eq_import_edits::preview (*theRoot, eq, channel))
        summary += line + "\n";
    // Skipped filters change only the button's wording; the import itself is the same call.
    const bool skipping = ! eq.skipped.empty();
    const int choice = dialogs->ask (title, "Import " + file.getFileName().toStdString() + " into channel " + name + ":\n\n" + summary,
                                     { skipping ? "Import without them" : "Import", "Cancel" });
    if (choice != 0)
        return false;
    eq_import_edits::apply (session::current(), eq, channel);
    return true;
}

// Only chooses the file; cancelling and an empty file both end here, before anything is parsed.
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
