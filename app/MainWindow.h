// The one top-level window: birthplace of the tree, the main panel and the preset document.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class RepaintFallback;

class MainWindow final : public juce::DocumentWindow
{
public:
    MainWindow();
    ~MainWindow() override;

    void closeButtonPressed() override;

private:
    std::unique_ptr<RepaintFallback> repaintFallback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};
