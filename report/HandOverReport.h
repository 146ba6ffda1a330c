// The hand-over report: every setting of the tree as one self-contained HTML page, with the response
// plots drawn from the display filter math and the units the editor's pages show.
#pragma once

#include "measure/Prediction.h"

#include <optional>
#include <string>
#include <vector>

class Croot;

/** What an amplifier the editor is online with reported about itself. */
struct AmplifierFacts
{
    std::string name;
    /** 0..2 for KDS-200, KDS-500, KDS-900; 3 when unknown. */
    int model = 3;
    /** The second text of the amplifier's "/info" answer, shown as it came. */
    std::string identification;
    bool locked = false;
    /** Names of preset slots 1..20, as the Setup page shows them. */
    std::vector<std::string> slotNames;
};

/** Everything the report shows that the tree does not hold. */
struct ReportContext
{
    std::string title;
    /** The preset's own title line, shown when it differs from the report's title. */
    std::string presetTitle;
    std::string date;
    /** Where the settings came from (a file path, or a note). */
    std::string source;
    /** Model index for the limiter's volts and watts: 0..2, 3 when no amplifier is known. */
    int model = 3;
    /** Load-list ids per channel as the Configuration page keeps them: 1 " -", 2..5 for 2..16 ohms. */
    int loadId[2] { 1, 1 };
    std::optional<AmplifierFacts> amplifier;
    /** A measurement of the loudspeaker on a channel: drawn with the prediction and the target. */
    std::optional<measure::Measurement> measurement[2];
    /** The measurement is levelled to it where the loudspeaker plays, as the fit levels it. */
    measure::Target target;
    /** A channel's own target, where it has one (the editor keeps one per channel); else target. */
    std::optional<measure::Target> channelTarget[2];
    /** The channel measured again through the amplifier's processing (as the measuring dialog keeps it):
        drawn over the prediction, with how closely it matches. */
    std::optional<measure::Measurement> measuredAgain[2];
    /** Both ways measured again together into one microphone: drawn over their predicted sum. */
    std::optional<measure::Measurement> sumMeasuredAgain;
    /** Set where that was measured through other settings than the report's: drawn, without a figure. */
    bool againWithEarlierSettings[2] { false, false };
    bool sumWithEarlierSettings = false;
};

class HandOverReport
{
public:
    HandOverReport (Croot& root, const ReportContext& context);

    /** The whole document. Designs the display filters in a record of its own, so the record the
        graphs use and their handles stay as they are. */
    std::string html() const;

    /** A page width of about 680 CSS pixels: A4 and Letter with 15 mm margins. */
    static constexpr int plotWidth = 680;

private:
    void writeHead (std::string& out) const;
    void writeFacts (std::string& out) const;
    void writeAmplifier (std::string& out) const;
    void writeOverview (std::string& out) const;
    void writeChannel (std::string& out, int c) const;
    void writeCrossover (std::string& out, int c) const;
    void writePeq (std::string& out, int c) const;
    void writeMeasurement (std::string& out, int c) const;
    void writeBothWays (std::string& out) const;
    void writeDeq (std::string& out, int c) const;
    void writeDelay (std::string& out, int c) const;
    void writeLimiter (std::string& out, int c) const;

    /** Channels with a section of their own: B follows A in STEREO and BRIDGE. */
    int shownChannels() const noexcept;
    bool bridged() const noexcept;
    int loadIdOf (int c) const noexcept;
    std::string channelName (int c) const;

    Croot& root;
    ReportContext context;
    int mode;
};
