// What the session calls on the screen: the main panel's meters, the Setup page, and dialogs.
// The link declares them; the panel, the page and tests implement them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osc
{
/** The main panel's meters and LEDs. */
class MeterDisplay
{
public:
    virtual ~MeterDisplay() = default;
    /** Linear levels: input A, input B, output A, output B. */
    virtual void setMeters (float inA, float inB, float outA, float outB) = 0;
    /** Lit when above 0: input clip A, B, output limit A, B. */
    virtual void setLimitLeds (int clipA, int clipB, int limitA, int limitB) = 0;
};

/** The Setup page's side of the conversation. */
class SetupControl
{
public:
    virtual ~SetupControl() = default;
    /** Name and model index (0..2, or 3 when unknown) from "/info". */
    virtual void setInfo (const std::string& name, int model) = 0;
    virtual void showOfflineLabel() = 0;
    /** A slot's name (slot 1..20). */
    virtual void setPresetName (int slot, const std::string& name) = 0;
    virtual void presetLoaded (const std::string& name) = 0;
    /** A store's answer; slot 0 leaves the slot fields alone. */
    virtual void presetSaved (int slot, const std::string& name) = 0;
    virtual void setAmpName (const std::string& name) = 0;
    virtual void setLockState (std::int32_t code) = 0;
    /** Goes offline; when online this runs the session's goOffline. */
    virtual void goOfflineUI() = 0;
    /** Connects: when offline and the link is open, runs the session's goOnline. */
    virtual void connectUI() = 0;
    /** A search found several amplifiers and none is chosen: the user picks one. */
    virtual void severalAmplifiersFound() {}
};

/** Levels in dB over frequency, drawn together beside a question: each curve named, at the same points. */
struct ShownCurves
{
    struct Curve
    {
        std::string name;
        std::vector<float> db;
    };
    std::vector<float> hz;
    std::vector<Curve> curves;
};

/** Questions and warnings: alert windows in the app, scripted answers in tests. */
class DialogService
{
public:
    virtual ~DialogService() = default;
    virtual bool confirm (const std::string& title, const std::string& message,
                          const std::string& okText, const std::string& cancelText) = 0;
    virtual void warn (const std::string& title, const std::string& message, const std::string& buttonText) = 0;
    /** A question with several buttons; the index of the one pressed, or -1. Every service
        answers it itself: a default would answer Cancel for it unseen. */
    virtual int ask (const std::string& title, const std::string& message, const std::vector<std::string>& buttons) = 0;
    /** Offers items to pick one from, with okText on the button that takes the pick (what the
        pick does: "Connect", "Import", ...); the index chosen, or -1 for Cancel. */
    virtual int choose (const std::string& title, const std::string& message, const std::vector<std::string>& items,
                        const std::string& okText) = 0;
    /** ask, with the curves drawn above the message; a service that draws nothing asks the question alone
        (the message says in words what the curves show). */
    virtual int askWithCurves (const std::string& title, const std::string& message, const ShownCurves& curves,
                               const std::vector<std::string>& buttons)
    {
        (void) curves;
        return ask (title, message, buttons);
    }
};
} // namespace osc
