// An EQ file's filters as curves: each filter's response as the file means it (the cookbook biquads, at
// the amplifier's 96 kHz), a band placed where its curve meets that response best, and a file with more
// filters than the channel has bands reproduced by eight.
#pragma once

#include "EqImport.h"

#include "measure/Fit.h"

#include <array>
#include <string>
#include <vector>

class Cchannel;

namespace eqimport
{
/** How far one band may lie from the file's filter, RMS over 20 Hz - 20 kHz, and still stand for it. */
constexpr double placementLimitDb = 0.3;
/** What a reproduction by eight bands may miss by default: RMS, and at most (three times that). */
constexpr double reproductionLimitDb = 1.0;
constexpr double reproductionPeakFactor = 3.0;

/** The points every curve is compared at: 48 an octave, 20 Hz - 20 kHz, log spaced. */
const std::vector<float>& comparisonPoints();

/** The file's filter at frequencyHz, in dB, as the file means it (FileFilter, at 96 kHz). */
double fileLevelDb (const FileFilter& filter, float frequencyHz);

/** A band: the amplifier's type (1 PEQ .. 5 HS12), values on the parameters' positions, and how far its
    curve lies from the file's filter over 20 Hz - 20 kHz. */
struct Placement
{
    int type = 1;
    float frequency = 1000.0f, gain = 0.0f, q = 1.0f;
    double rmsDb = 0.0, maxDb = 0.0;
};

/** The band that reproduces the file's filter best: for a shelf the amplifier's two shelves of that side at
    every corner and gain near the file's, for a peak off the grid (Q or gain beyond the band's range) the
    peak nearest in curve. */
Placement placeByCurve (const FileFilter& filter);

/** The file's combined response (every filter and the preamp) and eight bands with the output gain that
    reproduce it, both at comparisonPoints(). */
struct Reproduction
{
    std::array<measure::FitBand, 8> bands;
    float outputGainDb = 0.0f;  // the preamp on the output gain's grid
    bool setsOutputGain = false;
    std::vector<float> hz;
    std::vector<float> fileDb, bandsDb;
    double rmsDb = 0.0, maxDb = 0.0;
    int fileFilters = 0;

    /** Within limitDb RMS and reproductionPeakFactor * limitDb at most. */
    bool within (double limitDb) const;
    /** "within 0.31 dB RMS (0.92 dB at most)". */
    std::string figure() const;
};

/** Eight bands for eq's filters and preamp (any number of filters), the fit's engine with the file's curve
    as the target; deterministic. */
Reproduction reproduce (const ParsedEq& eq);

/** Writes the reproduction into the channel's bands (positions, as the fit does; bands it leaves unused
    OFF, their values kept) and the output gain when the file has a preamp. */
void apply (const Reproduction& reproduction, Cchannel& channel);

/** Lines for a summary: the figure, every band, the output gain. */
std::vector<std::string> summary (const Reproduction& reproduction, int channelIndex);
} // namespace eqimport
