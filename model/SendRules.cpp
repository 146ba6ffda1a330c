// Which groups the editor sends.
#include "SendRules.h"

#include "Groups.h"

#include <cstring>

namespace send_rules
{
bool channelBFollowsA (const Croot& root)
{
    // A root without a mode group counts as not following.
    return root.ampmode != nullptr && followsA (root.ampmode->mode->getPosition());
}

bool isSpeaker (const char* address) noexcept
{
    if (address == nullptr)
        return false;
    if (*address == '/')
        ++address;
    return std::strcmp (address, "speaker") == 0;
}

bool editorSends (const Croot& root, const char* address)
{
    if (address == nullptr || isSpeaker (address))
        return false;
    if (*address == '/')
        ++address;
    // The ten characters include the closing '/', so "channel/2/delay" matches but
    // "channel/20/delay" does not. Only channel 2's groups depend on the mode.
    if (std::strncmp (address, "channel/2/", 10) == 0)
        return ! channelBFollowsA (root);
    return true;
}
} // namespace send_rules
