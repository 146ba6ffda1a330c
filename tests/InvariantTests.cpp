// The editor never disagrees with the amplifier: seeded random user edits on every page, at random
// speeds, against the simulated amplifier with delayed and lost answers. Whenever the queue has
// drained, all 39 groups of the editor equal the amplifier's (in STEREO and BRIDGE channel B equals
// the amplifier's channel A, which it plays B with) and the controls show the tree. A failure
// prints the seed and every edit made so far.
#include "LiveEditor.h"
#include "history/EditHistory.h"
#include "PageTestHelpers.h"

#include "graph/ui/filter_drag.h"
#include "model/ConfigTables.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <random>

using namespace testing_helpers;

namespace
{
// One run of the test. The seed goes both to the random user and to the session with its faults;
// the delay holds back the amplifier's answers.
struct Seeded
{
    std::uint32_t seed;
    int delayMs;
};

// GoogleTest finds this overload through the namespace of Seeded and prints the text instead of
// the raw bytes of the parameter.
void PrintTo (const Seeded& run, std::ostream* out)
{
    *out << "seed " << run.seed << ", answers " << run.delayMs << " ms late";
}

// Plays a user who works on the pages through their own controls. Every choice draws from one
// generator, so the seed fixes the draws; timing can still change which controls are available.
// The test reads the log for its failure report and resets leftFollowingA after each check that
// passes.
class RandomUser
{
public:
    RandomUser (LiveSession& e, std::uint32_t seed) : editor (e), random (seed) {}

    std::vector<std::string> log;
    /** Set when a mode change made channel B stop following A (its groups are then read back). */
    bool leftFollowingA = false;


    /** One user action, written to the log before it runs. */
    void act()
    {
        // Read before the action, since comparing it with the mode afterwards is how a change away
        // from following A is noticed.
        const bool followedA = band_editing::followsA (theRoot->ampmode->mode->getPosition());
        // Shares in percent: mode 4, configuration 18, crossover 18, PEQ 24, DEQ 22, A/B 4, undo
        // or redo 4, tabs 6.
        const int kind = pick (0, 99);
        if (kind < 4)
            changeMode();
        else if (kind < 22)
            configEdit();
        else if (kind < 40)
            xoverEdit();
        else if (kind < 64)
            peqEdit();
        else if (kind < 86)
            deqEdit();
        else if (kind < 90)
            switchAB();
        else if (kind < 94)
            undoOrRedo();
        else
            switchTabs();
        // A/B, undo and redo may leave STEREO or BRIDGE too: channel B is read back then.
        leftFollowingA = leftFollowingA || (followedA && ! band_editing::followsA (theRoot->ampmode->mode->getPosition()));

        // Random speed: mostly a burst of edits, sometimes a pause that lets answers in.
        if (pick (0, 2) == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (pick (1, 25));
    }

private:
    // Both ends are included and lo may not exceed hi. The standard leaves the distribution's
    // method open, so a seed is sure to give the same numbers only with the same standard library.
    int pick (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (random); }
    // For 85 percent the draws 0 to 84 count as yes.
    bool chance (int percent) { return pick (0, 99) < percent; }
    void note (const std::string& text) { log.push_back (std::to_string (log.size() + 1) + ". " + text); }

    /** A knob drag: a few steps around where it stands. */
    void turn (juce::Slider& knob, const std::string& name)
    {
        const int steps = pick (1, 4);
        const double span = knob.getMaximum() - knob.getMinimum();
        double value = knob.getValue();
        std::string values;
        for (int i = 0; i < steps; ++i)
        {
            // Each step moves by up to 12 percent of the knob's range either way and is held
            // inside it: on a knob from 0 to 100 standing at 95, +12 gives 107, cut to 100.
            value = juce::jlimit (knob.getMinimum(), knob.getMaximum(), value + span * pick (-12, 12) / 100.0);
            values += " " + juce::String (value, 2).toStdString();
            // Sent synchronously, so the page has handled one step before the next is made, as in
            // a real drag.
            knob.setValue (value, juce::sendNotificationSync);
        }
        note (name + " turned to" + values);
    }

    /** Typing into a field, confirmed with Return or by leaving it (which drops the typing). */
    template <typename Page>
    void type (Page& page, juce::TextEditor& field, const std::string& text, const std::string& name)
    {
        // The false keeps the field from sending a change message; the page learns of the text
        // only through the Return or focus call below.
        field.setText (text, false);
        if (chance (80))
        {
            note (name + " typed \"" + text + "\" + Return");
            page.textEditorReturnKeyPressed (field);
        }
        else
        {
            note (name + " typed \"" + text + "\", focus left");
            page.textEditorFocusLost (field);
        }
    }

    void choose (juce::ComboBox& box, int id, const std::string& name)
    {
        note (name + " chose item " + std::to_string (id));
        // Item ids in a combo box start at 1, because JUCE uses 0 for no selection; callers
        // therefore pick from 1 up.
        box.setSelectedId (id, juce::sendNotificationSync);
    }

    /** A click delivered at once (a real click arrives as a posted message), so a scripted answer
        meets its own question. */
    void click (juce::Button& button, const std::string& name)
    {
        note (name + " clicked");
        if (! button.getClickingTogglesState())
        {
            // triggerClick only posts the click, so the loop has to run for the handler to be
            // called before this returns.
            button.triggerClick();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            return;
        }
        // A radio button can be clicked on but not off, so its target is always on; another toggle
        // flips. A radio button that is already on thus changes nothing.
        const bool on = button.getRadioGroupId() != 0 || ! button.getToggleState();
        if (on != button.getToggleState())
            button.setToggleState (on, juce::sendNotificationSync);
    }

    /** A handle dragged by (dx, dy) pixels in a few steps, or its wheel turned. */
    void handleGesture (filter_drag* handle, const std::string& name)
    {
        // A slot without a handle gives null, and the action then passes without an entry in the
        // log.
        if (handle == nullptr)
            return;
        if (chance (25))
        {
            const float delta = chance (50) ? 1.0f : -1.0f;
            note (name + " wheel " + (delta > 0 ? "up" : "down"));
            handle->mouseWheelMove (mouseAt (*handle, 6, 6), wheelBy (delta));
            return;
        }
        // Distances from the press at (6, 6), which is the middle of the 13-pixel handle.
        const int dx = pick (-40, 40), dy = pick (-30, 30);
        note (name + " dragged by " + std::to_string (dx) + ", " + std::to_string (dy));
        handle->mouseDown (mouseAt (*handle, 6, 6));
        const int steps = pick (1, 4);
        // Multiplying before dividing makes the last step land on the full distance. With dx = -40
        // in 3 steps the offsets are -13, -26 and -40.
        for (int i = 1; i <= steps; ++i)
            handle->mouseDrag (mouseAt (*handle, 6 + dx * i / steps, 6 + dy * i / steps));
        handle->mouseUp (mouseAt (*handle, 6 + dx, 6 + dy));
    }

    std::string number (double lo, double hi, int decimals)
    {
        // A grid of 10001 evenly spaced values with both ends included: from 0 to 120, a draw of
        // 2500 gives 30, written "30.00" with two decimals.
        const double v = lo + (hi - lo) * pick (0, 10000) / 10000.0;
        return juce::String (v, decimals).toStdString();
    }

    std::string frequencyText()
    {
        // Plain numbers, numbers with k in place of the decimal point, decimals, and 20 and 20000
        // as the ends of the frequency range. The index below must cover exactly these nine.
        static const char* const texts[] = { "40", "1000", "1k25", "12k5", "63.3", "20", "20000", "2500.7", "333" };
        return texts[pick (0, 8)];
    }

    //==============================================================================
    void changeMode()
    {
        const int mode = pick (0, 4);
        // The answer has to be in place before the request, because the dialog is answered while
        // the request runs. It may name the mode already set, and 15 percent of the requests are
        // refused.
        editor.dialogs.answer = chance (85);
        note (std::string ("mode ") + std::to_string (mode) + (editor.dialogs.answer ? " (Yes)" : " (Cancel)"));
        // The comparison is made again here with the page's own mode, right around the request, so
        // the change is latched before any answer is processed.
        const bool followed = band_editing::followsA (editor.config().getMode());
        editor.config().requestAmpMode (mode);
        leftFollowingA = leftFollowingA || (followed && ! band_editing::followsA (editor.config().getMode()));
        // Back to Yes, so a refusal meant for this question does not leak into the next action
        // that asks one.
        editor.dialogs.answer = true;
    }

    // With a single channel on the page only A can be edited; otherwise either one is drawn.
    int channelOnConfig() { return editor.config().isSingleChannel() ? 0 : pick (0, 1); }

    void configEdit()
    {
        auto& p = editor.config();
        const int c = channelOnConfig();
        const std::string ch = c == 0 ? "A" : "B";
        switch (pick (0, 9))
        {
            case 0: turn (p.delayKnob[c], "delay knob " + ch); break;
            case 1: type (p, p.delayBox[c][pick (0, 2)], number (0.0, 120.0, 2), "delay box " + ch); break;
            case 2: type (p, p.voltsBox[c], number (0.1, 120.0, 1), "volts box " + ch); break;
            case 3: turn (p.thresholdKnob[c], "threshold knob " + ch); break;
            case 4: turn (p.holdKnob[c], "hold knob " + ch); break;
            case 5: turn (p.releaseKnob[c], "release knob " + ch); break;
            // Draws an index and turns it into the item's id, so the choice is valid whatever ids
            // the list uses.
            case 6: choose (p.loadBox[c], p.loadBox[c].getItemId (pick (0, p.loadBox[c].getNumItems() - 1)), "load " + ch); break;
            case 7:
                // A hidden button cannot be clicked by a user, so that draw does nothing.
                if (p.linkButton.isVisible())
                    click (p.linkButton, "Channel Link");
                break;
            case 8: click (p.phaseButton[c], "Phase " + ch); break;
            default: click (chance (50) ? p.phase0Toggle[c] : p.phase180Toggle[c], "polarity toggle " + ch); break;
        }
    }

    void xoverEdit()
    {
        auto& p = editor.xoverPage();
        // Sides 0 and 1 belong to channel A and 2 and 3 to B. While B follows A, only A's may be
        // edited, or the test itself would send values for channel B.
        const int s = p.isFollowingA() ? pick (0, 1) : pick (0, 3);
        const std::string side = "crossover side " + std::to_string (s + 1);
        switch (pick (0, 7))
        {
            case 0: turn (p.freqKnob[s], side + " frequency knob"); break;
            case 1: choose (p.familyBox[s], pick (1, 4), side + " family"); break;
            case 2:
                // A family with a single slope leaves nothing to choose.
                if (p.slopeBox[s].getNumItems() > 1)
                    choose (p.slopeBox[s], pick (1, p.slopeBox[s].getNumItems()), side + " slope");
                break;
            case 3:
            {
                const int c = p.isFollowingA() ? 0 : pick (0, 1);
                turn (p.gainKnob[c], std::string ("crossover gain ") + (c == 0 ? "A" : "B"));
                break;
            }
            case 4: type (p, p.freqField[s], frequencyText(), side + " frequency field"); break;
            case 5: handleGesture (p.graph().getHandle (s), side + " handle"); break;
            case 6:
                if (p.linkButton.isVisible())
                {
                    // Refused in four of ten cases, so the path where the link button's change is
                    // taken back is taken often.
                    editor.dialogs.answer = chance (60);
                    note (std::string ("X-Over Link clicked") + (editor.dialogs.answer ? " (Yes)" : " (Cancel)"));
                    p.linkButton.setToggleState (! p.linkButton.getToggleState(), juce::sendNotificationSync);
                    editor.dialogs.answer = true;
                }
                break;
            default:
                note (side + " stepped");
                // Steps of either sign, and 0 as well, which must be harmless.
                p.stepSide (s, chance (50) ? filter_drag::sideFrequency : filter_drag::sideSlope, pick (-5, 5));
                break;
        }
    }

    void peqEdit()
    {
        auto& page = editor.peqPage();
        // A tab component without a current tab reports -1; channel 0 is used then.
        const int c = juce::jmax (0, page.tabs().getCurrentTabIndex());
        auto& e = page.editor (c);
        const int b = pick (0, 7);
        const std::string band = std::string ("PEQ ") + (c == 0 ? "A" : "B") + " band " + std::to_string (b + 1);
        // Draws 9 to 11 have no case of their own, so a quarter of the PEQ actions are handle
        // gestures.
        switch (pick (0, 11))
        {
            case 0: turn (e.gainKnob[b], band + " gain knob"); break;
            case 1: turn (e.freqKnob[b], band + " frequency knob"); break;
            case 2: turn (e.qualKnob[b], band + " quality knob"); break;
            case 3: type (e, e.freqField[b], frequencyText(), band + " frequency field"); break;
            case 4: type (e, e.qualField[b], number (0.1, 10.0, 2), band + " quality field"); break;
            case 5: choose (e.typeBox[b], pick (1, 5), band + " type"); break;
            case 6: click (e.enableButton[b], band + " enable"); break;
            case 7:
                // The extra draw keeps Bypass rare, at about 1 in 40 PEQ actions; Reset below is
                // held back in the same way, so that edits have time to build up between two of
                // them.
                if (chance (30))
                    click (e.bypassButton, std::string ("PEQ ") + (c == 0 ? "A" : "B") + " Bypass");
                break;
            case 8:
                if (chance (25))
                {
                    editor.dialogs.answer = chance (80);
                    note (std::string ("PEQ ") + (c == 0 ? "A" : "B") + " Reset" + (editor.dialogs.answer ? " (Yes)" : " (Cancel)"));
                    // Calls the handler directly, so the scripted answer is still in place when
                    // the question comes up.
                    e.buttonClicked (&e.resetButton);
                    editor.dialogs.answer = true;
                }
                break;
            default: handleGesture (page.graph().getHandle (b), band + " handle"); break;
        }
    }

    void deqEdit()
    {
        auto& page = editor.deqPage();
        const int c = juce::jmax (0, page.tabs().getCurrentTabIndex());
        auto& e = page.editor (c);
        const int b = pick (0, 1);
        const std::string band = std::string ("DEQ ") + (c == 0 ? "A" : "B") + " band " + std::to_string (b + 1);
        switch (pick (0, 11))
        {
            case 0: turn (e.gainKnob[b], band + " gain knob"); break;
            case 1: turn (e.thresKnob[b], band + " threshold knob"); break;
            case 2: turn (e.attackKnob[b], band + " attack knob"); break;
            case 3: turn (e.releaseKnob[b], band + " release knob"); break;
            case 4: turn (e.freqKnob[b], band + " frequency knob"); break;
            case 5: turn (e.qualKnob[b], band + " quality knob"); break;
            case 6: type (e, e.freqField[b], frequencyText(), band + " frequency field"); break;
            case 7: type (e, e.qualField[b], number (0.1, 10.0, 2), band + " quality field"); break;
            case 8: choose (e.typeBox[b], pick (1, 5), band + " type"); break;
            case 9: choose (e.ratioBox[b], pick (1, 4), band + " ratio"); break;
            case 10: click (e.enableButton[b], band + " enable"); break;
            // Each dynamic EQ band has a graph of its own with one handle, in slot 0, so the band
            // selects the graph here and not the handle.
            default: handleGesture (page.graph (b).getHandle (0), band + " handle"); break;
        }
    }

    void switchAB()
    {
        note ("A/B");
        editor.panel->toggleAB();
        // A key or click arrives as a posted message, after the change messages this one made.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    void undoOrRedo()
    {
        // Undo is the likelier one, as redo has nothing to do until something was undone.
        const bool redo = chance (40);
        note (redo ? "Ctrl+Y" : "Ctrl+Z");
        if (redo)
            editor.panel->history().redo();
        else
            editor.panel->history().undo();
        // Lets the messages that undo or redo has posted arrive before the next edit.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    void switchTabs()
    {
        auto& peq = editor.peqPage();
        auto& deq = editor.deqPage();
        for (juce::Component* page : { static_cast<juce::Component*> (&peq), static_cast<juce::Component*> (&deq) })
        {
            // Comparing addresses tells which page the loop is at; both are held as plain
            // components so that one body can serve them.
            auto& tabs = page == &peq ? peq.tabs() : deq.tabs();
            // The number of tabs is asked for each time, as it can differ with the mode; at least
            // one is needed for a valid range.
            const int t = pick (0, tabs.getNumTabs() - 1);
            tabs.setCurrentTabIndex (t);
            // As on screen: the page paints, and its paint shows the tab's channel.
            page->createComponentSnapshot (page->getLocalBounds());
        }
        note ("tabs: PEQ " + std::to_string (peq.tabs().getCurrentTabIndex()) + ", DEQ "
              + std::to_string (deq.tabs().getCurrentTabIndex()));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    LiveSession& editor;
    std::mt19937 random;
};

//==============================================================================
/** What the editor's 39 groups must read: the amplifier's, with channel B as the amplifier's A while B
    follows A (the amplifier plays B with A's settings; B's own stay dormant until DUAL). */
std::vector<std::string> expectedLines (SimulatedAmplifier& sim, bool followsA)
{
    // Taken fresh from the simulated amplifier, so call this after the queue has drained.
    auto lines = amplifierLines (sim);
    // Channel B's lines are replaced by A's with the address changed: "/channel/1/" has 11
    // characters, and what follows them is put behind "/channel/2/". The n-th line of B gets the
    // n-th of A, which relies on both channels listing their groups in the same order.
    if (followsA)
    {
        std::vector<std::string> channelA;
        for (const auto& line : lines)
            if (line.rfind ("/channel/1/", 0) == 0)
                channelA.push_back ("/channel/2/" + line.substr (11));
        std::size_t k = 0;
        for (auto& line : lines)
            if (line.rfind ("/channel/2/", 0) == 0)
                line = channelA.at (k++);
    }
    return lines;
}

/** Differences between what the controls show and the tree, for the controls a user can see. */
std::vector<std::string> screenDisagreements (LiveSession& editor)
{
    CConfigPage& config = editor.config();
    auto* const peq = &editor.peqPage();
    auto* const deq = &editor.deqPage();
    auto* const xover = &editor.xoverPage();
    using band_editing::parameterText;
    std::vector<std::string> wrong;
    // Collects each mismatch instead of stopping at the first, so a failure shows them all; an
    // empty result means agreement.
    auto expect = [&wrong] (bool ok, const std::string& what) {
        if (! ok)
            wrong.push_back (what);
    };

    // Goes by the tabs that exist, so a channel without a tab is not checked.
    for (int c = 0; c < peq->tabs().getNumTabs(); ++c)
        for (int b = 0; b < 8; ++b)
        {
            auto& e = peq->editor (c);
            Cpeq& n = *e.band (b);
            const std::string at = "PEQ " + std::to_string (c) + "/" + std::to_string (b + 1);
            expect (e.freqField[b].getText() == parameterText (*n.freq), at + " frequency field");
            // This knob holds the coarse step, a whole number, whereas the gain knob holds the
            // value itself.
            expect (static_cast<int> (e.freqKnob[b].getValue()) == n.freq->getPosition(), at + " frequency knob");
            expect (e.gainKnob[b].getValue() == static_cast<double> (n.gain->getValue()), at + " gain knob");
            // Type position 0 is off, so the button must be lit for any higher position.
            expect (e.enableButton[b].getToggleState() == (n.type->getPosition() > 0), at + " enable");
        }
    for (int c = 0; c < deq->tabs().getNumTabs(); ++c)
        for (int b = 0; b < 2; ++b)
        {
            auto& e = deq->editor (c);
            Cdeq& n = *e.band (b);
            const std::string at = "DEQ " + std::to_string (c) + "/" + std::to_string (b + 1);
            expect (e.freqField[b].getText() == parameterText (*n.filt->freq), at + " frequency field");
            expect (e.gainKnob[b].getValue() == static_cast<double> (n.comp->mgain->getValue()), at + " gain knob");
            expect (e.enableButton[b].getToggleState() == (n.filt->type->getPosition() > 0), at + " enable");
        }
    // While B follows A, only the two sides of channel A are compared.
    for (int s = 0; s < (xover->isFollowingA() ? 2 : 4); ++s)
        expect (xover->freqField[s].getText() == parameterText (*xover->sideNode (s).freq),
                "crossover side " + std::to_string (s + 1) + " frequency field");
    for (int c = 0; c < (config.isSingleChannel() ? 1 : 2); ++c)
    {
        const std::string at = std::string ("configuration ") + (c == 0 ? "A" : "B");
        Cchannel& ch = *theRoot->channels[c];
        expect (config.delayBox[c][0].getText() == juce::String (ch.delay->del->getValue(), 2), at + " delay box");
        expect (config.phase180Toggle[c].getToggleState() == (ch.delay->pol->getPosition() != 0), at + " polarity");
        const float volts = config_tables::limiterVolts (ch.limiter->thres->getValue(), config.getModel());
        // In BRIDGE the box shows twice the limiter's voltage: 40 V per channel reads 80.0.
        expect (config.voltsBox[c].getText() == juce::String (config.isBridged() ? 2.0f * volts : volts, 1), at + " volts box");
        const float dB = config_tables::limiterDbfs (ch.limiter->thres->getValue(), config.getModel());
        // Adding 0.0 turns a negative zero into a plain one. A level of -0.04 dB rounds to -0.0,
        // which could print with a minus sign, while the control is expected to read 0.0.
        expect (config.thresholdKnob[c].getTextFromValue (config.thresholdKnob[c].getValue())
                    == juce::String (std::round (dB * 10.0) / 10.0 + 0.0, 1),
                at + " threshold text");
    }
    return wrong;
}

std::string joined (const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

/** Passes every packet on to the session and notes any with values for channel B while B follows
    A (the amplifier plays B with A's settings then, and the B it keeps must not be overwritten) and
    any "/speaker" (never answered: it would cost the link). */
struct BSentWhileFollowing final : PacketSink
{
    // Puts itself in front of the current sink. Member initialisers run before this body, so next
    // already holds the old sink when the global is replaced.
    explicit BSentWhileFollowing (const std::vector<std::string>& userLog) : log (userLog) { thePacketSink = this; }
    // Restores the old sink, so this object has to be destroyed before the session it forwards to.
    ~BSentWhileFollowing() override { thePacketSink = next; }

    void queuePacket (std::unique_ptr<OscPacket> packet) override
    {
        if (std::string (packet->address()) == "/speaker")
            sent.push_back ("/speaker during edit " + std::to_string (log.size()));
        // A packet without arguments carries no values and is allowed, so channel B may still be
        // asked for while it follows A. The mode is read when the packet is queued, not when it
        // goes out.
        if (band_editing::followsA (theRoot->ampmode->mode->getPosition()) && packet->hasArguments()
            && std::string (packet->address()).rfind ("/channel/2/", 0) == 0)
            sent.push_back (std::string (packet->address()) + " during edit " + std::to_string (log.size()));
        // Forwarded unchanged and last, because the packet is gone after the move and its address
        // can no longer be read.
        next->queuePacket (std::move (packet));
    }

    // A reference to the user's log, whose size tells which edit was under way; the log must
    // outlive this object.
    const std::vector<std::string>& log;
    PacketSink* const next = thePacketSink;
    std::vector<std::string> sent;
};

class EditorAgreesWithTheAmplifier : public ::testing::TestWithParam<Seeded>
{
};
} // namespace

TEST_P (EditorAgreesWithTheAmplifier, AfterRandomEditsOnEveryPage)
{
    const Seeded run = GetParam();
    // For the run with seed 11 this gives "drop=0.02,delay=3": two packets in a hundred are lost
    // and answers come 3 ms late.
    const std::string faults = "drop=0.02,delay=" + std::to_string (run.delayMs);
    LiveSession editor (faults.c_str(), run.seed);
    // Without a connection the comparisons below would say nothing, so the test ends here.
    ASSERT_TRUE (editor.connected()) << "seed " << run.seed;

    RandomUser user (editor, run.seed);
    // Declared after the session and the user, so it is destroyed first and gives the sink back
    // while both still exist.
    BSentWhileFollowing spy (user.log);
    // Ten checks in a run. Between them edits pile up on a queue that is still busy, which is
    // where an old answer could undo a newer edit.
    constexpr int edits = 400, checkEvery = 40;
    for (int i = 1; i <= edits; ++i)
    {
        user.act();
        if (i % checkEvery != 0)
            continue;

        // What the user left: answers only confirm it, so no edit may be lost or undone by an old
        // answer. Channel B may change once B stops following A: it is read back then.
        auto left = editorLines();
        // Lets the outstanding traffic finish. Editor and amplifier may differ while packets are
        // under way, so they are compared only after this.
        const bool drained = editor.drained (15000);
        // Read after the wait, so that it matches the state compared below.
        const bool follows = band_editing::followsA (editor.config().getMode());
        auto editorNow = editorLines();
        const auto expected = expectedLines (*editor.sim, follows);
        const auto screen = screenDisagreements (editor);
        const auto notCopied = follows ? channelBNotCopyOfA() : std::vector<std::string> {};
        // Takes the lines by value, so the full lists remain for the report.
        auto withoutChannelB = [] (std::vector<std::string> lines) {
            lines.erase (std::remove_if (lines.begin(), lines.end(), [] (const std::string& l) { return l.rfind ("/channel/2/", 0) == 0; }),
                         lines.end());
            return lines;
        };
        // Draining must leave the user's edits as they were. If B stopped following A since the
        // last check, its lines may have changed by being read back, so only the others are
        // compared.
        const bool kept = user.leftFollowingA ? withoutChannelB (left) == withoutChannelB (editorNow) : left == editorNow;
        const bool bUntouched = spy.sent.empty();
        // Every condition must hold. A queue that has not drained is a failure in itself, even if
        // the two sides happen to agree.
        if (drained && editorNow == expected && kept && bUntouched && screen.empty() && notCopied.empty())
        {
            // Reset only after a check that passed, so the allowance for channel B lasts for one
            // round and the next compares its lines again.
            user.leftFollowingA = false;
            continue;
        }

        std::string differing;
        // The shorter list sets the limit, so lists of different length can be reported without
        // reading past an end.
        for (std::size_t k = 0; k < std::min (editorNow.size(), expected.size()); ++k)
            if (editorNow[k] != expected[k])
                differing += "  editor    " + editorNow[k] + "\n  amplifier " + expected[k] + "\n";
        // Runs only if edits were lost, and skips the channel B lines that were allowed to change.
        for (std::size_t k = 0; ! kept && k < std::min (editorNow.size(), left.size()); ++k)
            if (editorNow[k] != left[k] && ! (user.leftFollowingA && left[k].rfind ("/channel/2/", 0) == 0))
                differing += "  edited    " + left[k] + "\n  now       " + editorNow[k] + "\n";
        // FAIL leaves the test at the first bad check, so the report shows the state closest to
        // the cause, with the command to repeat it and the edits up to there.
        FAIL() << "seed " << run.seed << ", delay " << run.delayMs << " ms, after edit " << i
               << " (repeat with TESSARO_INVARIANT_SEEDS=" << run.seed << ":" << run.delayMs << ")"
               << (drained ? "" : " (the queue never drained: " + std::to_string (editor.com().queuedCount()) + " queued, head "
                                      + editor.com().headAddress() + ", online " + std::to_string (editor.com().online.load()) + ")")
               << "\n" << joined (editor.dialogs.warnings)
               << differing << (screen.empty() ? "" : "controls not showing the tree:\n" + joined (screen))
               << (notCopied.empty() ? "" : "channel B not a copy of A:\n" + joined (notCopied))
               << (bUntouched ? "" : "channel B sent while it follows A, or the speaker load sent:\n" + joined (spy.sent))
               << "edits:\n" << joined (user.log);
    }
    // Reached only if all ten checks passed: the run must also have raised no warning.
    EXPECT_TRUE (editor.dialogs.warnings.empty()) << "seed " << run.seed << "\n" << joined (editor.dialogs.warnings);
}

namespace
{
/** The seeds CI runs, or TESSARO_INVARIANT_SEEDS ("seed:delay,seed:delay") to repeat or widen a run. */
std::vector<Seeded> seeds()
{
    std::vector<Seeded> runs;
    if (const char* text = std::getenv ("TESSARO_INVARIANT_SEEDS"))
    {
        std::istringstream items (text);
        for (std::string item; std::getline (items, item, ',');)
        {
            // "47:0" gives seed 47 with no delay, and "47" alone gets the default of 5 ms. Text
            // that is not a number reads as 0.
            const auto colon = item.find (':');
            runs.push_back ({ static_cast<std::uint32_t> (std::strtoul (item.c_str(), nullptr, 10)),
                              colon == std::string::npos ? 5 : std::atoi (item.c_str() + colon + 1) });
        }
    }
    // Used if the variable is unset or empty. The delays range from 0 to 15 ms, so answers arrive
    // both within and after the pauses of up to 25 ms between edits.
    if (runs.empty())
        runs = { { 11, 3 }, { 29, 12 }, { 47, 0 }, { 83, 15 } };
    return runs;
}
} // namespace

// Each run becomes a test of its own, named after its seed, such as "seed11". Test names must be
// unique, so a list may hold a seed only once, even with different delays.
INSTANTIATE_TEST_SUITE_P (Seeds, EditorAgreesWithTheAmplifier, ::testing::ValuesIn (seeds()),
                          [] (const ::testing::TestParamInfo<Seeded>& info) { return "seed" + std::to_string (info.param.seed); });
