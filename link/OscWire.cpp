// Checks on received bytes before oscpack parses them.
#include "OscWire.h"

#include "UsbConnection.h"

#include <cstring>

bool isWellFormedPacket (const char* data, std::size_t size)
{
    if (data == nullptr || size == 0 || size % 4 != 0 || size > static_cast<std::size_t> (maxPacketSize) || data[0] != '/')
        return false;

    // The search stops at size, so an address without a terminator is refused instead of being
    // read past the packet.
    const void* addressEnd = std::memchr (data, 0, size);
    if (addressEnd == nullptr)
        return false;
    // The address is padded to a multiple of 4: "/info" ends at index 5, so its tags start at (5 /
    // 4 + 1) * 4 = 8.
    const std::size_t tagsStart = (static_cast<std::size_t> (static_cast<const char*> (addressEnd) - data) / 4 + 1) * 4;
    if (tagsStart >= size || data[tagsStart] != ',')
        return false;

    for (std::size_t i = tagsStart + 1; i < size; ++i)
    {
        if (data[i] == 0)
            return true;
        if (data[i] != 'i' && data[i] != 'f' && data[i] != 's')
            return false;
    }
    return false;
}
