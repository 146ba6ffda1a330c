// The session's questions and warnings as the editor's modal alert boxes.
#pragma once

#include "link/SessionInterfaces.h"

// Answers osc::DialogService calls with alert boxes that block until they are closed; it holds no
// state between calls.
class AlertDialogs final : public osc::DialogService
{
public:
    bool confirm (const std::string& title, const std::string& message, const std::string& okText,
                  const std::string& cancelText) override;
    void warn (const std::string& title, const std::string& message, const std::string& buttonText) override;
    int ask (const std::string& title, const std::string& message, const std::vector<std::string>& buttons) override;
    // Returns the index of the picked item, or -1 when the box is cancelled or the list is empty.
    int choose (const std::string& title, const std::string& message, const std::vector<std::string>& items,
                const std::string& okText) override;
    int askWithCurves (const std::string& title, const std::string& message, const osc::ShownCurves& curves,
                       const std::vector<std::string>& buttons) override;
};
