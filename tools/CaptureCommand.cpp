/*
 * Takes a loudspeaker measurement from the command line: measureCommand turns the arguments into
 * device, sweep and analysis settings, plays one log sweep per microphone position, and averages
 * the results into one text file with an impulse response WAV per position. Output paths and
 * calibration are checked before any sound is played, and the files are written together once the
 * last position has succeeded. Progress and errors go to err, the results to out. While a sweep
 * runs, InterruptWatch turns Ctrl+C into a flag that the polling loop passes on to the run. A
 * problem reported by the run or the analysis ends the command with the exit code that exitFor
 * picks.
 */
#include "CaptureCommand.h"

#include "CommandOpenings.h"
#include "PresetCommands.h"
#include "capture/Analysis.h"
#include "capture/MeasurementText.h"
#include "capture/audio/SimulatedRoomDevice.h"
#include "capture/audio/SweepRun.h"
#include "presets/PresetFile.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <iostream>

#if ! defined(_WIN32)
 #include <unistd.h>
#endif

namespace presetcli
{
const char* const measureHelpText =
    "  measure --out M.txt [--device TYPE[:NAME]] [--output N] [--input N] [--reference N]\n"
    "          [--rate HZ] [--buffer N] [--length S] [--level DBFS] [--gate MS] [--smoothing N]\n"
    "          [--calibration FILE] [--positions N]\n"
    "      measure through the sound card with a log sweep (20 Hz - 20 kHz): M.txt (frequency,\n"
    "      dB, phase, as fit and align read it) and the impulse response M.wav beside it.\n"
    "      TYPE is the audio device type (ALSA, JACK, \"Simulated room\" with\n"
    "      TESSARO_DEVICE=simulator), NAME the device (for JACK the client to play into and\n"
    "      record from); channels count from 1; --reference is a loop-back input for timing;\n"
    "      --length 1-10 s (3), --level dBFS (-18), --gate 3-50 ms (the whole response without),\n"
    "      --smoothing 1/N octave, N 1-48 (48), --positions 1-16 averaged in power (1).\n"
    "      Progress goes to stderr. A sweep during which the sound card lost buffers (xruns)\n"
    "      is played once more. Exit 10 clipped, 11 no signal, 12 signal-to-noise ratio\n"
    "      below 30 dB (the band named), 13 device, channel, rate or buffer refused, 14 device\n"
    "      gone or silent for 2 s during the sweep, 15 a recording that cannot be measured\n"
    "      (samples that are no numbers, a silent reference, the response longer than the\n"
    "      recording, buffers lost twice); nothing is written then. M.txt and its WAVs are\n"
    "      written together or not at all, and checked before the sweep plays.\n"
    "  measure --list-devices\n"
    "      every TYPE:NAME with its channels\n";

namespace
{
// Accepts the text only if all of it is one finite number. "48k" is refused because stod stops
// after two characters, and "inf" and "nan" by the isfinite test. value may already be overwritten
// when the result is false.
bool number (const std::string& text, double& value)
{
    try
    {
        size_t used = 0;
        value = std::stod (text, &used);
        return used == text.size() && std::isfinite (value);
    }
    catch (...)
    {
        // stod throws both when there is no number at all and when it does not fit a double;
        // either way the option is simply refused.
        return false;
    }
}

/** While it lives, SIGINT (Ctrl+C) is noted instead of ending the process; a second one ends it. */
class InterruptWatch
{
public:
    // Clears the flag before installing the handler, so an interrupt noted during an earlier sweep
    // does not stop this one.
    InterruptWatch()
    {
        interrupted.store (false);
        previous = std::signal (SIGINT, [] (int)
        {
            // exchange returns the earlier value: the first signal finds false and just sets the
            // flag, the second finds true and ends the process at once, without running
            // destructors. 130 is the shell's usual code for an end by SIGINT.
            if (interrupted.exchange (true))
                std::_Exit (130);
        });
    }
    // Puts back the handler found at construction, so between sweeps, for instance at the prompt
    // for the next position, Ctrl+C acts as it did before.
    ~InterruptWatch() { std::signal (SIGINT, previous); }
    static bool asked() noexcept { return interrupted.load(); }

private:
    // Static because a signal handler gets no object to work on; all watches therefore share this
    // flag, and one should live at a time.
    static inline std::atomic<bool> interrupted { false };
    void (*previous) (int) = SIG_DFL;
};

// Maps a problem from the run or the analysis to the exit code promised in the help text. A sweep
// that was stopped shares the code of a device that went away, and lost buffers share the one for
// an unusable recording.
int exitFor (capture::Problem problem)
{
    switch (problem)
    {
        case capture::Problem::clipped: return exitClipped;
        case capture::Problem::noSignal: return exitNoSignal;
        case capture::Problem::lowSnr: return exitLowSnr;
        case capture::Problem::refused: return exitDeviceRefused;
        case capture::Problem::deviceGone:
        case capture::Problem::stopped: return exitDeviceGone;
        case capture::Problem::dropouts:
        case capture::Problem::unusable: return exitUnusable;
        case capture::Problem::none: break;
    }
    return exitOk;
}
} // namespace

int measureCommand (const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    capture::DeviceChoice device;
    capture::SweepSettings sweep;
    capture::AnalysisOptions analysis;
    std::string outPath, calibrationPath;
    int positions = 1;
    bool listDevices = false;
    // Prints the reason and returns exitUsage, so a refusal can be a single return statement.
    auto usage = [&err] (const std::string& why)
    {
        err << "tessaro-preset measure: " << why << "\n";
        return exitUsage;
    };
    std::vector<std::string> given;
    for (size_t i = 0; i < args.size(); ++i)
    {
        const std::string& option = args[i];
        // The last of two values winning would measure with a setting the user may not have meant.
        if (std::find (given.begin(), given.end(), option) != given.end())
            return usage (option + " given twice");
        given.push_back (option);
        // The one option without a value, so it must be handled before the next argument is taken
        // as one.
        if (option == "--list-devices")
        {
            listDevices = true;
            continue;
        }
        if (i + 1 >= args.size())
            return usage ("unknown option or missing value: " + option);
        const std::string& value = args[++i];
        double v = 0.0;
        // Also parses: v holds the number only after inRange has run, which is why it stands
        // before the floor test in each condition. A value out of range fails the condition and
        // falls through the chain to the final else, which names both option and value.
        auto inRange = [&] (double low, double high) { return number (value, v) && v >= low && v <= high; };
        if (option == "--out")
            outPath = value;
        else if (option == "--device")
            device = [&] { auto d = capture::parseDevice (value); d.output = device.output; d.input = device.input;
                           // parseDevice yields a whole new DeviceChoice, so the channels, rate
                           // and buffer set so far are copied into it. Without this, --output 3
                           // would be lost when it comes before --device.
                           d.reference = device.reference; d.rate = device.rate; d.buffer = device.buffer; return d; }();
        else if (option == "--output" && inRange (1, 256) && v == std::floor (v))
            device.output = static_cast<int> (v);
        else if (option == "--input" && inRange (1, 256) && v == std::floor (v))
            device.input = static_cast<int> (v);
        else if (option == "--reference" && inRange (1, 256) && v == std::floor (v))
            device.reference = static_cast<int> (v);
        else if (option == "--rate" && inRange (8000, 384000))
            device.rate = v;
        else if (option == "--buffer" && inRange (16, 16384) && v == std::floor (v))
            device.buffer = static_cast<int> (v);
        else if (option == "--length" && inRange (capture::shortestSweepSeconds, capture::longestSweepSeconds))
            sweep.lengthSeconds = v;
        else if (option == "--level" && inRange (-80, 0))
            sweep.levelDbfs = v;
        else if (option == "--gate" && inRange (capture::shortestGateMs, capture::longestGateMs))
            analysis.gateMs = v;
        else if (option == "--smoothing" && inRange (1, 48))
            analysis.smoothingOctaves = 1.0 / v;
        else if (option == "--calibration")
            calibrationPath = value;
        else if (option == "--positions" && inRange (1, 16) && v == std::floor (v))
            positions = static_cast<int> (v);
        else
            return usage ("unknown option or value out of range: " + option + " " + value);
    }
    // Checked after the loop because the two options may come in either order, and one of them may
    // still have its default.
    if (device.input == device.reference)
        return usage ("the microphone and the reference must be different inputs");

    capture::AudioDevices devices;
    if (listDevices)
    {
        for (const auto& line : devices.list())
            out << line << "\n";
        return exitOk;
    }
    if (outPath.empty())
        return usage ("--out M.txt is needed");
    // Without --device the simulated room is taken if it was chosen, otherwise the first device
    // type JUCE offers. The type stays empty when there is none.
    if (device.type.empty())
        device.type = capture::simulatorChosen() ? capture::simulatedRoomType
                                                 : devices.manager().getAvailableDeviceTypes().isEmpty()
                                                       ? std::string()
                                                       : devices.manager().getAvailableDeviceTypes()[0]->getTypeName().toStdString();

    analysis.referenceInput = device.reference;

    // Every file this run writes is checked before the sweep plays, not after every position played.
    const auto fileOf = [] (const std::string& path)
    { return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str())); };
    // Index 0 is the text file and index p the WAV of position p, counting from 1. The writing and
    // the final listing below rely on this order.
    std::vector<std::string> outputs { outPath };
    for (int p = 1; p <= positions; ++p)
        outputs.push_back (capture::impulsePathFor (outPath, p, positions));
    // Starts at 1 to compare each WAV path with the text file. They are compared as resolved
    // files, so two spellings of one path, such as M.wav and its absolute form, are caught too.
    for (size_t i = 1; i < outputs.size(); ++i)
        if (fileOf (outputs[i]) == fileOf (outPath))
            return usage ("--out " + outPath + " would be overwritten by its own impulse response: name the text "
                          "file (M.txt); the WAV goes beside it");
    for (const auto& path : outputs)
    {
        // An empty calibration path is skipped by the check, so this also holds for a run without
        // --calibration.
        if (const int status = refuseOutputOverInput ("measure", path, fileOf (path), { { "the calibration", calibrationPath } }, err);
            status != exitOk)
            return status;
        if (const auto writable = presetfile::checkWritable (fileOf (path)); writable.failed())
        {
            err << "tessaro-preset measure: cannot write " << path << ": " << writable.getErrorMessage() << "\n";
            return exitFileError;
        }
    }

    // Declared outside the block because analysis keeps a pointer to it, which must stay valid for
    // each finish call in the loop below.
    measure::Measurement calibration;
    if (! calibrationPath.empty())
    {
        auto read = capture::readCalibrationFile (calibrationPath);
        if (! read.ok)
        {
            err << "tessaro-preset measure: " << calibrationPath << ": " << read.error << "\n";
            return exitFileError;
        }
        calibration = std::move (read.measurement);
        // An empty gap means the calibration suits this sweep. Asking now ends the command before
        // anything is played.
        if (const auto gap = capture::calibrationGap (calibration, sweep); ! gap.empty())
        {
            err << "tessaro-preset measure: " << calibrationPath << ": the calibration " << gap << "; nothing measured\n";
            return exitFileError;
        }
        analysis.calibration = &calibration;
    }

    std::vector<measure::Measurement> measured;
    std::vector<capture::Analysis> analyses;
    // Starts as the requested rate and is replaced after each sweep by the rate the run really
    // used. The WAV files and the conversion from samples to milliseconds need the real one.
    double deviceRate = sweep.sampleRate;
    // Never reset, so the command repeats one sweep in total, not one for each position.
    bool retried = false;
    for (int p = 1; p <= positions; ++p)
    {
        if (p > 1)
        {
           #if ! defined(_WIN32)
            // Waits only when a person can answer; with input from a pipe or a file the positions
            // follow one another without a pause.
            if (::isatty (STDIN_FILENO))
            {
                err << "Move the microphone to position " << p << " of " << positions << " and press Enter.\n";
                std::string line;
                std::getline (std::cin, line);
            }
           #endif
        }
        capture::SweepRun run (devices, device, sweep, "tessaro-preset measure");
        // The plan may be read only after a successful start; on failure the run itself holds the
        // message and the problem.
        if (! run.start())
        {
            err << "tessaro-preset measure: " << run.message() << "\n";
            return exitFor (run.problem());
        }
        err << (positions > 1 ? "position " + std::to_string (p) + " of " + std::to_string (positions) + ": " : std::string())
            << "sweeping " << sweep.lengthSeconds << " s at " << sweep.levelDbfs << " dBFS, "
            << static_cast<int> (run.plan()->rate()) << " Hz\n";
        // No real percentage is -1, so the first pass prints a line even at 0%.
        int shown = -1;
        // Lives to the end of this pass of the loop, so it also covers the analysis in finish and
        // is renewed for the next sweep.
        const InterruptWatch interrupt;
        while (run.running())
        {
            // Ctrl+C stops the sweep as Stop does: faded out, not cut (a step of the sweep's full size).
            if (InterruptWatch::asked())
                run.stop();
            // Serves as the pause between polls and also delivers JUCE's pending messages, since
            // no application loop is running to do so.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            // Rounds down to steps of ten: progress 0.37 becomes 3 and then 30, so a new line
            // appears about ten times per sweep rather than at each poll.
            const int percent = static_cast<int> (run.progress() * 10.0) * 10;
            if (percent != shown)
            {
                err << "  " << percent << "%\n";
                shown = percent;
            }
        }
        deviceRate = run.plan()->rate();
        capture::Analysis result = run.finish (analysis);
        if (result.problem == capture::Problem::dropouts && ! retried)
        {
            // One lost buffer can be chance: one more sweep of this position before refusing.
            err << "tessaro-preset measure: " << result.message << " Playing the sweep once more.\n";
            retried = true;
            // Cancels the loop's increment, so the same position is measured again. Nothing has
            // been stored for it yet, which keeps analyses in step with the positions.
            --p;
            continue;
        }
        // A failure at any position ends the whole command, and since nothing has been written so
        // far, existing files stay as they were.
        if (result.problem != capture::Problem::none)
        {
            err << "tessaro-preset measure: " << result.message << "\n";
            return exitFor (result.problem);
        }
        // The copy must come before the move in the next line, which leaves result without its
        // contents.
        measured.push_back (result.measurement);
        analyses.push_back (std::move (result));
    }

    // There is at least one entry: positions is 1 or more, and a position either adds its analysis
    // or ends the command. The timing, gate and noise figures reported below are those of the
    // first position, not of the average.
    const auto& first = analyses.front();
    // These lines go into the text file with the averaged curve. Cutting the length to four
    // characters turns 3.000000 into 3.00 and 10.000000 into 10.0.
    std::vector<std::string> comments {
        "Measured by tessaro-preset measure: " + device.type + (device.name.empty() ? std::string() : ":" + device.name),
        "log sweep " + capture::describeHz (sweep.startHz) + " to " + capture::describeHz (sweep.endHz) + ", "
            + std::to_string (sweep.lengthSeconds).substr (0, 4) + " s",
        analysis.gateMs > 0.0 ? "gate " + std::to_string (static_cast<int> (analysis.gateMs)) + " ms, valid from "
                                    + capture::describeHz (first.validFromHz)
                              : std::string ("the whole response"),
        "positions averaged: " + std::to_string (positions),
        "level " + std::to_string (static_cast<int> (std::lround (sweep.levelDbfs))) + " dBFS, "
            + std::to_string (static_cast<int> (std::lround (deviceRate))) + " Hz",
        [&first, deviceRate] {
            // A negative referenceSamples means that no loop-back was used and the arrival was
            // taken from the direct sound. 480 samples at 48000 Hz give 10.000 ms.
            char text[96];
            std::snprintf (text, sizeof (text), "arrival %.3f ms after the sweep left (%s)", 1000.0 * first.arrivalSamples / deviceRate,
                           first.referenceSamples >= 0.0 ? "the loop-back reference" : "the direct sound");
            return std::string (text);
        }(),
    };
    if (! calibrationPath.empty())
        comments.push_back ("calibration: " + calibrationPath);
    if (const auto leftOut = capture::leftOutComment (analyses, analysis.snrLimitDb); ! leftOut.empty())
        comments.push_back (leftOut);
    const auto average = capture::averagePositions (measured);
    // The text and its impulse responses are one result: all of them whole, or none replaced.
    std::vector<std::pair<juce::File, std::string>> files { { fileOf (outPath), capture::measurementText (average, comments) } };
    // The average exists only as text; each position keeps its own impulse response, taken from
    // entry p - 1 because analyses counts from 0.
    for (int p = 1; p <= positions; ++p)
        files.push_back ({ fileOf (outputs[static_cast<size_t> (p)]),
                           capture::impulseWavBytes (analyses[static_cast<size_t> (p - 1)].impulse, deviceRate) });
    if (const auto written = presetfile::replaceContents (files); written.failed())
    {
        err << "tessaro-preset measure: cannot write " << outPath << " and its impulse response: "
            << written.getErrorMessage() << " Nothing was replaced.\n";
        return exitFileError;
    }
    out << "measured: " << outPath << " (" << average.hz.size() << " points, " << capture::describeHz (average.lowestHz())
        << " to " << capture::describeHz (average.highestHz()) << ")\n";
    for (int p = 1; p <= positions; ++p)
        out << "impulse response: " << outputs[static_cast<size_t> (p)] << "\n";
    char line[200];
    if (first.referenceSamples >= 0.0)
    {
        std::snprintf (line, sizeof (line), "reference: %.2f samples after the sweep left\n", first.referenceSamples);
        out << line;
        // Both figures count from the moment the sweep left, so their difference is the delay of
        // the sound against the loop-back: 620.50 and 500.25 give 120.25 samples.
        std::snprintf (line, sizeof (line), "direct sound: %.2f samples after the reference\n",
                       first.directSamples - first.referenceSamples);
        out << line;
    }
    else
    {
        std::snprintf (line, sizeof (line), "direct sound: %.2f samples after the sweep left\n", first.directSamples);
        out << line;
    }
    if (analysis.gateMs > 0.0)
        out << "valid from " << capture::describeHz (first.validFromHz) << " (gate " << analysis.gateMs << " ms)\n";
    std::snprintf (line, sizeof (line), "lowest signal-to-noise ratio: %.0f dB\n", first.worstSnrDb);
    out << line;
    return exitOk;
}
} // namespace presetcli
