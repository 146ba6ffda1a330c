// The pages' short questions and messages: through the injected dialogs when given (tests script
// them), else a modal alert.
#pragma once

#include "link/SessionInterfaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace controls
{
/** A Yes/Cancel question with the question icon. */
bool askQuestion (osc::DialogService* dialogs, const juce::String& title, const juce::String& message);
/** A message with one "Ok" button, for what the user is told rather than asked. */
void tellUser (osc::DialogService* dialogs, const juce::String& title, const juce::String& message);
} // namespace controls
