// What a page's Measure panel shows, made from plain inputs: the window's loop and serve's fill it alike,
// so a page draws the same curves and says the same words whichever program runs the sweeps.
#pragma once

#include "measure/Fit.h"
#include "measure/Measurement.h"
#include "measure/Prediction.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace web
{
struct MeasuringPanel
{
    int channel = 0;
    bool busy = false;
    /** Every position measured, waiting for Attach (or the check against the prediction). */
    bool review = false;
    int positionsWanted = 1;
    std::string status;
    double levelDbfs = -30.0;
    /** The positions kept so far, drawn thin behind their average. */
    std::vector<measure::Measurement> positions;
    /** The channel's measurement (the loudspeaker alone), its target and processing: none, nothing drawn. */
    const measure::Measurement* attached = nullptr;
    measure::Target target;
    measure::ChannelDsp dsp {};
    /** Measured again, whether through the settings now, and how far from the prediction. */
    const measure::Measurement* again = nullptr;
    bool againCurrent = false;
    measure::Deviation againDeviation;
    /** A fit proposed and not applied yet. */
    const measure::FitResult* proposal = nullptr;
};

/** A page's "measure" message, checked: what it asks and with what. */
struct MeasureRequest
{
    /** measure, again, stop, remove, attach, fit or apply. */
    std::string what;
    int channel = 0;      // not given: the one measured last
    int positions = 0;    // not given: as before
    int position = -1;    // remove: which, from 0
    bool confirmed = false; // apply: the page asked first
};
/** The request (its channel, when not given, the one measured last); error says why it is none (then
    what is empty). */
MeasureRequest readMeasureRequest (const juce::var& message, int lastChannel, std::string& error);

/** The panel as JSON (without its type): curves at the pages' curve points, hundredths of a decibel. */
juce::var panelState (const MeasuringPanel& panel);

/** The pages' curve points: 20 Hz to 20 kHz, evenly on a log scale. */
std::vector<float> panelFrequencies();
} // namespace web
