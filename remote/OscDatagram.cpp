// Checking datagrams from the network.
#include "OscDatagram.h"

#include <cstdint>
#include <cstring>

namespace remote
{
namespace
{
/** Length of the padded string at data[at], or 0 when it is not terminated inside size. */
std::size_t paddedString (const char* data, std::size_t size, std::size_t at)
{
    // Also keeps the subtraction below from wrapping around when at lies beyond size.
    if (at >= size)
        return 0;
    const void* end = std::memchr (data + at, 0, size - at);
    if (end == nullptr)
        return 0;
    const std::size_t length = static_cast<std::size_t> (static_cast<const char*> (end) - (data + at));
    // The terminator is counted before rounding up to 4: three characters take 4 bytes, four take
    // 8, and an empty string takes 4. A valid result is therefore never 0.
    const std::size_t padded = (length / 4 + 1) * 4;
    return at + padded <= size ? padded : 0;
}

std::uint32_t bigEndian32 (const char* p)
{
    // Read as unsigned, since a plain char may be signed and a byte from 0x80 up would then spread
    // ones into the higher bits.
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    return (std::uint32_t (b[0]) << 24) | (std::uint32_t (b[1]) << 16) | (std::uint32_t (b[2]) << 8) | b[3];
}

// Calls itself for each bundle element and appends messages in packet order. A failure can leave
// earlier messages in the list; splitDatagram clears them.
bool split (const char* data, std::size_t size, int depth, std::vector<MessageSpan>& messages, std::string& error)
{
    if (size == 0 || size % 4 != 0)
    {
        error = "malformed packet: its size is not a multiple of 4";
        return false;
    }
    if (data[0] == '/')
    {
        if (! isWellFormedMessage (data, size, error))
            return false;
        // The list is shared by all levels, so the limit covers the whole datagram and not each
        // bundle.
        if (messages.size() >= maxMessagesPerDatagram)
        {
            error = "too many messages in one packet";
            return false;
        }
        messages.push_back ({ data, size });
        return true;
    }
    // Eight bytes are compared so that the terminating zero after "#bundle" counts too. The eight
    // after it, the time tag, are skipped unread. A bundle of just 16 bytes is accepted and holds
    // no messages.
    if (size < 16 || std::memcmp (data, "#bundle", 8) != 0)
    {
        error = "malformed packet: not an OSC message or bundle";
        return false;
    }
    if (depth >= maxBundleDepth)
    {
        error = "bundles nested too deep";
        return false;
    }
    for (std::size_t at = 16; at < size;)
    {
        if (at + 4 > size)
        {
            error = "malformed bundle: element size cut off";
            return false;
        }
        const std::uint32_t elementSize = bigEndian32 (data + at);
        at += 4;
        // Compared with what is left instead of adding to at, so a huge size cannot overflow. With
        // size 24 and at 20, an element of 8 is refused because only 4 remain.
        if (elementSize == 0 || elementSize % 4 != 0 || elementSize > size - at)
        {
            error = "malformed bundle: element size out of bounds";
            return false;
        }
        if (! split (data + at, elementSize, depth + 1, messages, error))
            return false;
        at += elementSize;
    }
    return true;
}
} // namespace

// Walks the address, the tags and the arguments, and accepts only if they end exactly at size.
// "/a" with ",i" takes 4 + 4 + 4 = 12 bytes.
bool isWellFormedMessage (const char* data, std::size_t size, std::string& error)
{
    const std::size_t addressSize = paddedString (data, size, 0);
    if (size == 0 || data[0] != '/' || addressSize == 0)
    {
        error = "malformed message: address";
        return false;
    }
    if (addressSize == size)
        return true; // OSC 1.0 allows a message without a type tag string: no arguments
    const std::size_t tagsSize = paddedString (data, size, addressSize);
    if (tagsSize == 0 || data[addressSize] != ',')
    {
        error = "malformed message: type tags";
        return false;
    }
    std::size_t at = addressSize + tagsSize;
    // The loop needs no bound of its own, because paddedString has found the terminator inside the
    // packet.
    for (const char* tag = data + addressSize + 1; *tag != 0; ++tag)
    {
        if (*tag == 'i' || *tag == 'f')
        {
            if (at + 4 > size)
            {
                error = "malformed message: arguments cut off";
                return false;
            }
            at += 4;
        }
        else if (*tag == 's')
        {
            const std::size_t stringSize = paddedString (data, size, at);
            if (stringSize == 0)
            {
                error = "malformed message: arguments cut off";
                return false;
            }
            at += stringSize;
        }
        else
        {
            // Unprintable tags appear as '?' so that the error text stays readable.
            error = std::string ("unsupported argument type '") + (*tag >= 0x20 && *tag < 0x7f ? *tag : '?') + "'";
            return false;
        }
    }
    if (at != size)
    {
        error = "malformed message: bytes after the arguments";
        return false;
    }
    return true;
}

// All or nothing: one bad element rejects the whole datagram, and the list is then empty.
bool splitDatagram (const char* data, std::size_t size, std::vector<MessageSpan>& messages, std::string& error)
{
    messages.clear();
    if (size > maxDatagramSize)
    {
        error = "packet too large";
        return false;
    }
    if (! split (data, size, 0, messages, error))
    {
        messages.clear();
        return false;
    }
    return true;
}
} // namespace remote
