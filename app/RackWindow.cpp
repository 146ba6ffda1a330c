/*
 * Puts one set of amplifiers behind three ways of control: the rack view, an OSC remote and a
 * served page. The constructor builds from the bottom up, port and log, amplifiers, view, then
 * remotes, since each layer works on the ones before it. A change made by a remote reaches the
 * view through onChange, and a group moved in the window or on the page is passed on to the OSC
 * clients. The destructor goes the other way.
 */
#include "RackWindow.h"

#include "AlertDialogs.h"

#include "link/DeviceFactory.h"
#include "pages/FileDialogs.h"
#include "rack/EventLog.h"
#include "rack/Rack.h"
#include "rack/RackPage.h"
#include "rack/RackRemote.h"
#include "rack/ui/RackView.h"

#include <iostream>

RackWindow::RackWindow (const juce::File& systemFile, const Remotes& remotes, std::unique_ptr<HidPort> port)
    : DocumentWindow ("Tessaro Rack", juce::Colour (0xff1c1c1c), DocumentWindow::allButtons)
{
    // A port passed in replaces the real one and is owned from here on; the amplifiers refer to
    // it, so it has to outlive them.
    hidPort = port != nullptr ? std::move (port) : createHidPort();
    dialogs = std::make_unique<AlertDialogs>();
    files = std::make_unique<ChooserFileDialogs>();
    log = std::make_unique<rack::EventLog> (logFile());
    amplifiers = std::make_unique<rack::Rack> (*hidPort);
    amplifiers->setLog (log.get());
    // ask() gives the index of the chosen button, so only 0, "Give it", counts as yes.
    amplifiers->askPending = [this] (const rack::Rack::Amplifier& a, const rack::Rack::PendingPart& part) {
        return dialogs->ask ("Amplifier back", a.label() + " is back. Give it its part of scene \"" + part.scene + "\" now?",
                             { "Give it", "Not now" }) == 0;
    };
    amplifiers->connectAll (5000, 10000);
    rackView = std::make_unique<rack::RackView> (*amplifiers, *dialogs, *files);
    rackView->setLog (log.get());
    setUsingNativeTitleBar (true);
    setContentNonOwned (rackView.get(), true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    if (systemFile != juce::File())
        rackView->openSystem (systemFile);
    if (remotes.oscPort > 0)
    {
        remote = std::make_unique<rack::RackRemote> (*amplifiers, rackView->system());
        remote->onChange = [this] { rackView->refresh(); };
        if (std::string error; ! remote->start (remotes.oscPort, error))
        {
            std::cerr << "OSC remote: " << error << std::endl;
            // Dropped on failure, so a non-null remote means a running one in the callbacks below.
            remote.reset();
        }
        else
            std::cout << "OSC remote of the rack on 127.0.0.1 port " << remote->boundPort() << std::endl;
    }
    if (remotes.httpPort > 0)
    {
        web::ServerOptions options;
        options.port = remotes.httpPort;
        options.bindAddress = remotes.httpBind;
        for (const auto& allowed : remotes.allow)
            options.allow.add (allowed);
        page = std::make_unique<rack::RackPage> (*amplifiers, rackView->system(), options);
        page->onChange = [this] {
            rackView->refresh();
            if (remote != nullptr)
                for (const auto& group : rackView->system().groups)
                    remote->tellGroup (group);
        };
        if (std::string error; ! page->start (error))
        {
            std::cerr << "Browser remote: " << error << std::endl;
            page.reset();
        }
        else
            std::cout << "Rack page: " << page->address() << std::endl;
    }
    if (remote != nullptr)
        remote->onChange = [this] { rackView->refresh(); };
    // A move in the window reaches the OSC clients at once; the page sees it at its next update.
    rackView->onGroupMoved = [this] (const rack::ChannelGroup& group) {
        if (remote != nullptr)
            remote->tellGroup (group);
    };
}

RackWindow::~RackWindow()
{
    // Page and remote go first because they work on the amplifiers and the view's system. The
    // window does not own its content and must let go of the view before it is deleted; the
    // amplifiers go after the view that shows them.
    page.reset();
    remote.reset();
    clearContentComponent();
    rackView.reset();
    amplifiers.reset();
}

juce::File RackWindow::logFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tessaro").getChildFile ("events.log");
}

void RackWindow::closeButtonPressed()
{
    // Leaves the end to the application: without a main window it quits, and shutdown() then
    // destroys this window.
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
