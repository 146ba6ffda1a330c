// OSC 1.0 datagrams from the network, checked byte by byte before anything parses them: one
// message, or a bundle of messages and bundles, with arguments of type i, f and s only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace remote
{
/** One message inside a datagram. */
struct MessageSpan
{
    const char* data;
    std::size_t size;
};

constexpr std::size_t maxDatagramSize = 1024;
constexpr int maxBundleDepth = 4;
constexpr std::size_t maxMessagesPerDatagram = 64;

/** The messages of a datagram, bundles flattened in order (time tags are not honoured: a
    bundle's messages are carried out at once). False, with the reason in error, for anything
    that is not well-formed OSC within these limits; nothing is then carried out. */
bool splitDatagram (const char* data, std::size_t size, std::vector<MessageSpan>& messages, std::string& error);

/** A single message: "/address", ",tags" (i, f and s only), the arguments, all in bounds. */
bool isWellFormedMessage (const char* data, std::size_t size, std::string& error);
} // namespace remote
