// The one top-level window: birthplace of the tree, the main panel and the preset document.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainWindow final : public juce::DocumentWindow
{
public:
    MainWindow();
    ~MainWindow() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
