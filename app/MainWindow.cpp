// Start-up and shut-down order of the process-wide objects.
#include "MainWindow.h"

#include "../model/Tree.h"
#include "../presets/presetDocument.h"

namespace
{
/** Stands where the main panel will go: the panel's fixed size, nothing drawn yet. */
class MainPanelPlaceholder final : public juce::Component
{
public:
    MainPanelPlaceholder() { setSize (912, 516); }
};
} // namespace

MainWindow::MainWindow()
    : DocumentWindow (" Tessaro ", juce::Colour (0xff222222), minimiseButton | closeButton, true)
{
    setUsingNativeTitleBar (false);
    setResizable (false, false);

    theRoot = new Croot();
    theRoot->buildAddresses();

    setContentOwned (new MainPanelPlaceholder(), true);

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display != nullptr)
    {
        const auto area = display->userArea;
        setTopLeftPosition (area.getX() + area.getWidth() / 2 - getWidth() / 2,
                            area.getY() + area.getHeight() / 2 - getHeight() / 2);
    }

    setVisible (true);

    // Lives until the process ends; reading the factory preset fills the tree.
    if (theDocument == nullptr)
        theDocument = new presetDocument();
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
    juce::JUCEApplicationBase::quit();
}
