// The session's questions and warnings as modal alert boxes.
#include "AlertDialogs.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool AlertDialogs::confirm (const std::string& title, const std::string& message, const std::string& okText,
                            const std::string& cancelText)
{
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, okText, cancelText);
}

void AlertDialogs::warn (const std::string& title, const std::string& message, const std::string& buttonText)
{
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::WarningIcon, title, message, buttonText);
}
