// An amplifier in the process: plays the device's side of every exchange from its own parameter
// tree, with faults on request, so the editor and the CLI can be tried and tested without hardware.
#pragma once

#include "Clock.h"
#include "HidPort.h"
#include "SimulatorStateFile.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

class Croot;
class Ciospeaker;

struct SimulatorFaults
{
    bool silent = false;  // answers "/info" only
    double dropProbability = 0.0;
    int delayMs = 0;
    double garbageProbability = 0.0;
    int vanishAfterMs = -1;   // disappears for good
    int powerOffAfterMs = -1; // sends "/power" "OFF" once
    int dropInfoAnswers = 0;  // the first N answers to "/info" are lost

    /** Parses "silent,drop=0.1,delay=20,garbage=0.05,vanish=3000,poweroff=5000,dropinfo=2"; unknown items are ignored. */
    static SimulatorFaults parse (const std::string& text);
};

class SimulatedAmplifier final : public HidPort
{
public:
    static constexpr const char* devicePath = "simulator:kds";
    static constexpr const char* defaultSerial = "SIM0001";

    SimulatedAmplifier (int model = 1, SimulatorFaults faults = {}, std::uint32_t seed = 1, Clock& clock = Clock::system());
    ~SimulatedAmplifier() override;

    /** From TESSARO_SIM_MODEL, TESSARO_SIM_FAULTS, TESSARO_SIM_SEED and TESSARO_SIM_STATE. */
    static std::unique_ptr<SimulatedAmplifier> fromEnvironment();

    /** Keeps the settings in file: loads it now (a damaged file is reported on stderr, kept, and
        the factory state used), then saves after acknowledged changes and on destruction.
        False when the file existed but could not be used. */
    bool useStateFile (const std::string& file);
    /** Saves now if a change waits (the debounce is skipped). */
    void saveState();

    static constexpr int saveDebounceMs = 200;

    /** Everything the amplifier keeps, as text: a preset of its tree, then marked sections for
        the amplifier's own data and the 20 slots. */
    std::string stateText();
    /** Replaces the state from stateText()'s format; on failure nothing changes and error says why. */
    bool applyStateText (const std::string& text, std::string& error);

    /** Where it is attached and what it is called: path, USB serial number, amplifier name. */
    void setIdentity (const std::string& path, const std::string& serial, const std::string& name);

    std::vector<HidInterfaceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open (const std::string& path) override;
    void wakeReader() override;

    /** Meter messages sent per "/meter" request, and the pause between them. */
    static constexpr int metersPerRequest = 60;
    static constexpr int meterIntervalMs = 40;

    //==============================================================================
    // What the simulated device does with one report; called by its device on the transport thread.
    void receiveReport (const std::uint8_t* report);
    bool nextReport (std::uint8_t* report, int timeoutMs);
    bool isGone();
    /** Unplugged, the amplifier is gone as a vanished one is (listed nowhere, every read fails);
        plugged in again, it can be found and opened again. */
    void setPlugged (bool plugged) noexcept { unplugged.store (! plugged); }

    /** The amplifier's own state, for tests. */
    std::string slotName (int slot);
    std::int32_t lockCode();
    std::string ampName();
    int modelNumber();
    Croot& state() { return *tree; }

private:
    struct Pending
    {
        std::int64_t due;
        std::vector<std::uint8_t> report;
    };

    void handle (const char* data, std::size_t size);
    void answer (const std::vector<char>& packet, bool isMeter = false);
    void queueReport (std::vector<std::uint8_t> report, std::int64_t due);
    void sendGroup (class Cnode& group);
    void emitTimedMessages (std::int64_t now);
    std::vector<char> garbage();
    std::string stateTextLocked();
    void saveStateIfDue (bool force);
    /** "/lock" with the current code, unasked (lock held). */
    void reportLock();

    int model;
    const SimulatorFaults faults;
    Clock& clock;
    const std::int64_t createdAt;
    std::mt19937 random;

    std::mutex lock;
    std::condition_variable readerWake;
    bool wakeRequested = false;
    std::deque<Pending> outgoing;
    std::unique_ptr<Croot> tree;
    std::unique_ptr<Ciospeaker> speaker;
    std::string name = "KDS SIM";
    std::string path = devicePath;
    std::string serial = defaultSerial;
    std::string slotNames[20];
    std::string slotStates[20];
    std::int32_t lockState = 0;
    int metersLeft = 0;
    std::int64_t nextMeterAt = 0;
    std::int64_t nextPeakAt = 0;
    std::int64_t openedAt = -1;
    bool poweredOff = false;
    bool answeredInfo = false;
    int infoAnswersDropped = 0;
    bool reportSpeaker = false;
    float phase = 0.0f;

    std::unique_ptr<SimulatorStateFile> stateFile;
    bool stateDirty = false;
    std::int64_t stateSavedAt = -saveDebounceMs;
    bool saveFailureReported = false;
    std::atomic<bool> unplugged { false };
};
