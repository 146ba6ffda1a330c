// Questions and messages.
#include "Dialogs.h"

namespace controls
{
// Both functions use the caller's dialog service if there is one and otherwise open a JUCE message
// box. askQuestion returns true for Yes, and its caller waits for the answer.
bool askQuestion (osc::DialogService* dialogs, const juce::String& title, const juce::String& message)
{
    if (dialogs != nullptr)
        return dialogs->confirm (title.toStdString(), message.toStdString(), "Yes", "Cancel");
    return juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, "Yes", "Cancel");
}

void tellUser (osc::DialogService* dialogs, const juce::String& title, const juce::String& message)
{
    // Returning here keeps the message box from opening as well.
    if (dialogs != nullptr)
        return dialogs->warn (title.toStdString(), message.toStdString(), "Ok");
    juce::AlertWindow::showMessageBox (juce::MessageBoxIconType::InfoIcon, title, message, "Ok");
}
} // namespace controls
