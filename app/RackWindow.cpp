#include "RackWindow.h"

#include "AlertDialogs.h"

#include "link/DeviceFactory.h"
#include "pages/FileDialogs.h"
#include "rack/EventLog.h"
#include "rack/Rack.h"
#include "rack/ui/RackView.h"

RackWindow::RackWindow (const juce::File& systemFile, std::unique_ptr<HidPort> port)
    : DocumentWindow ("Tessaro Rack", juce::Colour (0xff1c1c1c), DocumentWindow::allButtons)
{
    hidPort = port != nullptr ? std::move (port) : createHidPort();
    dialogs = std::make_unique<AlertDialogs>();
    files = std::make_unique<ChooserFileDialogs>();
    log = std::make_unique<rack::EventLog> (logFile());
    amplifiers = std::make_unique<rack::Rack> (*hidPort);
    amplifiers->setLog (log.get());
    amplifiers->askPending = [this] (const rack::Rack::Amplifier& a, const rack::Rack::PendingPart& part) {
        return dialogs->ask ("Amplifier back", a.label() + " is back. Give it its part of scene \"" + part.scene + "\" now?",
                             { "Give it", "Not now" }) == 0;
    };
    amplifiers->connectAll (5000, 10000);
    rackView = std::make_unique<rack::RackView> (*amplifiers, *dialogs, *files);
    setUsingNativeTitleBar (true);
    setContentNonOwned (rackView.get(), true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    if (systemFile != juce::File())
        rackView->openSystem (systemFile);
}

RackWindow::~RackWindow()
{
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
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
