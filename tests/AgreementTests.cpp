// The screen shows what the amplifier holds: the whole editor against the simulated amplifier.
#include "LiveEditor.h"

using namespace testing_helpers;

namespace
{
/** Channel B of the amplifier set up apart from A, as a bi-amp tweeter side might be. */
void ownChannelB (SimulatedAmplifier& sim)
{
    for (const char* line : { "/channel/2/delay fi 7.00 180", "/channel/2/peq/3 sfff PEQ 3k00 +4.5 2.00",
                              "/channel/2/xover/hp sf BUT24 2k50", "/channel/2/limiter fff 20.0 300.0 10.0",
                              "/channel/2/deq/1/filt sff BP 5k00 3.00" })
        ASSERT_EQ (applyPresetLineChecked ((std::string (line) + "\n").c_str(), &sim.state()).kind, LineOutcome::applied) << line;
}

struct ChannelBKeptByTheAmplifier : LiveEditor
{
    ChannelBKeptByTheAmplifier() : LiveEditor ("", 1, ownChannelB) {}
};

struct BiampedKds900 : LiveEditor
{
    BiampedKds900() : LiveEditor ("", 1, [] (SimulatedAmplifier& sim) { sim.state().ampmode->readText (" BIAMP1"); }, 2) {}
};
} // namespace

// STEREO and back: the editor's B is an exact copy of A while B follows A (never sent), and back in
// DUAL it shows what the amplifier kept for B, so a preset saved then holds the amplifier's values.
TEST_F (ChannelBKeptByTheAmplifier, LeavingStereoShowsChannelBAsTheAmplifierHoldsIt)
{
    ASSERT_TRUE (connected());
    EXPECT_EQ (editorLines(), amplifierLines (*sim));

    config().requestAmpMode (1);
    ASSERT_TRUE (drained());
    EXPECT_TRUE (channelBNotCopyOfA().empty());

    // Edits of A in STEREO, typed fine positions included, reach B's copy exactly.
    auto& peqA = *thePeqTab[0];
    peqA.freqField[4].setText ("1000", false);
    peqA.textEditorReturnKeyPressed (peqA.freqField[4]);
    config().delayKnob[0].setValue (3.0, juce::sendNotificationSync);
    ASSERT_TRUE (drained());
    EXPECT_TRUE (channelBNotCopyOfA().empty()) << ::testing::PrintToString (channelBNotCopyOfA());
    EXPECT_EQ (theRoot->channels[1]->peq->bands[4]->freq->getRawPosition(), 339794);
    const auto amp = amplifierLines (*sim);
    EXPECT_NE (std::find (amp.begin(), amp.end(), "/channel/2/delay fi   7.00 180"), amp.end()) << "B's copies are not sent";

    config().requestAmpMode (0);
    ASSERT_TRUE (drained());
    EXPECT_EQ (editorLines(), amplifierLines (*sim));
    EXPECT_EQ (config().delayBox[1][0].getText(), "7.00");
    EXPECT_TRUE (config().phase180Toggle[1].getToggleState());
    EXPECT_EQ (config().voltsBox[1].getText(), "20.0");
    EXPECT_DOUBLE_EQ (thePeqTab[1]->gainKnob[2].getValue(), 4.5);
    EXPECT_EQ (theXoverPage->familyBox[2].getText(), "Butterworth");
}

// The editor held BRIDGE (a preset, another amplifier) when a KDS-900 connects: the editor leaves the
// mode it cannot show, without asking and without sending it over the amplifier's own mode.
TEST_F (BiampedKds900, ConnectingInBridgeKeepsTheAmplifiersMode)
{
    config().requestAmpMode (4);
    ASSERT_EQ (config().getMode(), 4);
    dialogs.asked.clear();

    ASSERT_TRUE (connected());
    ASSERT_TRUE (drained());
    EXPECT_EQ (config().getModel(), 2);
    EXPECT_EQ (config().getMode(), 2);
    EXPECT_FALSE (config().modeButton[4].isVisible());
    EXPECT_EQ (dialogs.asked, std::vector<std::string> { "KDSseries amplifier connected" });
    EXPECT_TRUE (dialogs.warnings.empty());
    EXPECT_EQ (editorLines(), amplifierLines (*sim));
    EXPECT_EQ (amplifierLines (*sim).front(), "/ampmode s BIAMP1");
}
