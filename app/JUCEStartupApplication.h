// The application object: one instance, one main window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <ostream>

class MainWindow;
class RemoteControl;
class SingleInstance;
namespace web { class WebRemote; }

class JUCEStartupApplication final : public juce::JUCEApplication, private juce::ActionListener
{
public:
    JUCEStartupApplication();
    ~JUCEStartupApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    /** The main panel, or null before the window exists (and in a second instance). */
    RemoteControl* panel() const;
    void startRemote (const juce::String& commandLine);
    void startWebRemote (const juce::String& commandLine);
    void openFileFromCommandLine();
    /** A second editor started with a file hands it over here (Windows: JUCE's broadcast). */
    void actionListenerCallback (const juce::String& message) override;

    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<MainWindow> mainWindow;
    /** The browser remote; goes before the window, whose tree and session it uses. */
    std::unique_ptr<web::WebRemote> webRemote;
};

/** True when a GUI can start (on Linux: an X display is named). */
bool displayAvailable();

/** Answers "--version" and "--help" on out and returns 0; returns -1 for any other command line,
    which the editor starts with. Needs neither a display nor the framework. */
int answerCommandLine (int argc, const char* const* argv, std::ostream& out);

/** The preset file named on the command line ("tessaro [--osc-port N] [--http-port N] [FILE.kdp]"), or none.
    Relative names are taken from the current folder. */
juce::File presetFileArgument (const juce::StringArray& arguments);
