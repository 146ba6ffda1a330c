// The application object: one instance, one main window.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <ostream>

class MainWindow;
class RemoteControl;
class SingleInstance;
struct EditorOptions;
class RackWindow;
namespace web { class WebRemote; }
namespace capture { class PageMeasuringLoop; }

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
    /** A quit asked by the system (Windows' end of session, the quit command) asks as the close
        button does. */
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

private:
    /** The main panel, or null before the window exists (and in a second instance). */
    RemoteControl* panel() const;
    void startRemote (const EditorOptions& options);
    void startWebRemote (const EditorOptions& options);
    void openFileFromCommandLine();
    /** A second editor started with a file hands it over here (Windows: JUCE's broadcast). */
    void actionListenerCallback (const juce::String& message) override;
    /** What a later start of the editor asks of this one (Linux: "open PATH"), answered in words. */
    juce::String answerLaterStart (const juce::String& request);

    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<RackWindow> rackWindow;
    /** The browser remote; goes before the window, whose tree and session it uses. */
    std::unique_ptr<capture::PageMeasuringLoop> pageMeasuring;   // before the remote that uses it
    std::unique_ptr<web::WebRemote> webRemote;
};

/** True when a GUI can start (on Linux: an X display is named). */
bool displayAvailable();

/** The editor's command line, read. */
struct EditorOptions
{
    int oscPort = -1;            // -1: not given (the remembered port holds)
    int httpPort = -1;
    juce::String httpBind;       // empty: not given
    juce::String bind;           // the OSC remote's address for this start (empty: 127.0.0.1)
    juce::StringArray allow;     // senders both remotes accept, this start only (empty: any)
    juce::String file;           // as given (empty: none)
    bool rack = false;           // the rack window instead of the editor; file is then a system file
};

/** Reads arguments (without the program's name); false, with the reason, for an unknown option,
    a missing or bad value, or a second file. "--version" and "--help" are answered before this. */
bool readEditorOptions (const juce::StringArray& arguments, EditorOptions& options, juce::String& error);

/** Answers "--version" and "--help" on out and returns 0; refuses a command line the editor cannot
    read on err with 64, as tessaro-preset does; returns -1 for one the editor starts with. Needs
    neither a display nor the framework. */
int answerCommandLine (int argc, const char* const* argv, std::ostream& out, std::ostream& err);

/** The preset file named on the command line ("tessaro [OPTIONS] [FILE.kdp]"), or none.
    Relative names are taken from the current folder. */
juce::File presetFileArgument (const juce::StringArray& arguments);
