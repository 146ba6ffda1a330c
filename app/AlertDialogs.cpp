// The session's questions and warnings as modal alert boxes.
#include "AlertDialogs.h"

#include "controls/CurvePlot.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Shows questions and warnings as modal alert boxes and turns the user's answer into a bool or a
// zero-based index. A call runs a modal loop and returns once its box is closed, so it belongs on
// the message thread. confirm and warn use JUCE's ready-made boxes; the other methods build a
// window on the stack, add its controls and map the modal result back.
bool AlertDialogs::confirm (const std::string& title, const std::string& message, const std::string& okText,
                            const std::string& cancelText)
{
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, okText, cancelText);
}

void AlertDialogs::warn (const std::string& title, const std::string& message, const std::string& buttonText)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, message, buttonText);
}

int AlertDialogs::choose (const std::string& title, const std::string& message, const std::vector<std::string>& items,
                          const std::string& okText)
{
    juce::AlertWindow window (juce::String::fromUTF8 (title.c_str()), juce::String::fromUTF8 (message.c_str()),
                              juce::MessageBoxIconType::QuestionIcon);
    juce::StringArray texts;
    for (const auto& item : items)
        texts.add (juce::String::fromUTF8 (item.c_str()));
    window.setOpaque (true); // see DefaultLookAndFeel::createAlertWindow
    window.addComboBox ("choice", texts);
    // The button says what taking the pick does ("Connect", "Import", ...).
    window.addButton (juce::String::fromUTF8 (okText.c_str()), 1, juce::KeyPress (juce::KeyPress::returnKey));
    window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The OK button carries 1, so Cancel and Escape, which give 0, come back as -1. OK on an empty
    // list also yields -1, since nothing is selected.
    if (window.runModalLoop() != 1)
        return -1;
    return window.getComboBoxComponent ("choice")->getSelectedItemIndex();
}

// Button ids start at 1 because 0 is the result of a box dismissed without a button. With Save,
// Discard and Cancel the ids are 1, 2 and 3, so picking Cancel returns 2, while a 0 becomes -1.
int AlertDialogs::ask (const std::string& title, const std::string& message, const std::vector<std::string>& buttons)
{
    juce::AlertWindow window (juce::String::fromUTF8 (title.c_str()), juce::String::fromUTF8 (message.c_str()),
                              juce::MessageBoxIconType::QuestionIcon);
    window.setOpaque (true); // see DefaultLookAndFeel::createAlertWindow
    // No choice here is safe enough for Return; Escape is "Cancel" where there is one.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        window.addButton (juce::String::fromUTF8 (buttons[i].c_str()), static_cast<int> (i) + 1,
                          buttons[i] == "Cancel" ? juce::KeyPress (juce::KeyPress::escapeKey) : juce::KeyPress());
    return window.runModalLoop() - 1;
}

int AlertDialogs::askWithCurves (const std::string& title, const std::string& message, const osc::ShownCurves& curves,
                                 const std::vector<std::string>& buttons)
{
    juce::AlertWindow window (juce::String::fromUTF8 (title.c_str()), juce::String::fromUTF8 (message.c_str()),
                              juce::MessageBoxIconType::QuestionIcon);
    window.setOpaque (true); // see DefaultLookAndFeel::createAlertWindow
    controls::CurvePlot plot (curves);
    window.addCustomComponent (&plot);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        window.addButton (juce::String::fromUTF8 (buttons[i].c_str()), static_cast<int> (i) + 1,
                          buttons[i] == "Cancel" ? juce::KeyPress (juce::KeyPress::escapeKey) : juce::KeyPress());
    const int answer = window.runModalLoop() - 1;
    // plot is declared after window and so is destroyed before it. Taking it out here leaves the
    // window without a pointer to a dead component, as the window does not own it.
    window.removeCustomComponent (0);
    return answer;
}
