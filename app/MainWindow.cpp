// Start-up and shut-down order of the process-wide objects.
#include "MainWindow.h"

#include "history/EditHistory.h"

#include "RemoteControl.h"
#include "pages/CSetupPage.h"
#include "RepaintFallback.h"

#include "model/Tree.h"
#include "presets/presetDocument.h"

#include <cstdlib>

namespace
{
/** The layout is in fixed pixels; TESSARO_SCALE (0.5 to 4) enlarges the whole window for dense screens. */
void applyScaleSetting()
{
    if (const char* text = std::getenv ("TESSARO_SCALE"))
    {
        const float scale = juce::String (text).getFloatValue();
        if (scale >= 0.5f && scale <= 4.0f)
            juce::Desktop::getInstance().setGlobalScaleFactor (scale);
    }
}
} // namespace

MainWindow::MainWindow()
    : DocumentWindow (" Tessaro ", juce::Colour (0xff222222), minimiseButton | closeButton, true)
{
    applyScaleSetting();
    setUsingNativeTitleBar (false);
    setResizable (false, false);

    theRoot = new Croot();
    theRoot->buildAddresses();

    setContentOwned (new RemoteControl (this), true);

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display != nullptr)
    {
        const auto area = display->userArea;
        setTopLeftPosition (area.getX() + area.getWidth() / 2 - getWidth() / 2,
                            area.getY() + area.getHeight() / 2 - getHeight() / 2);
    }

    setVisible (true);
    repaintFallback = std::make_unique<RepaintFallback> (*this);

    // Lives until the process ends; reading the factory preset fills the tree.
    if (theDocument == nullptr)
        theDocument = new presetDocument();
    // The factory preset is where the history starts, not its first step.
    if (theEditHistory != nullptr)
        theEditHistory->resync();
}

MainWindow::~MainWindow()
{
    // The tree goes first: nothing destroyed after it may reach into it.
    delete theRoot;
    theRoot = nullptr;
    clearContentComponent();
}

void MainWindow::closeButtonPressed()
{
    // Offline work no file holds is not lost without a question.
    if (auto* panel = dynamic_cast<RemoteControl*> (getContentComponent()); panel != nullptr && ! panel->setup().mayClose())
        return;
    juce::JUCEApplicationBase::quit();
}
