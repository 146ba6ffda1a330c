// Checks on received bytes before oscpack parses them.
#pragma once

#include <cstddef>

/** A single message (no bundle) that fits a report: length a non-zero multiple of 4 up to 62,
    an address starting with "/", a type-tag string of "i", "f" and "s" only, all terminated
    inside the packet. oscpack checks the argument sizes itself. */
bool isWellFormedPacket (const char* data, std::size_t size);
