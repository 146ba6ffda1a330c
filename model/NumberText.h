// Parameter number text: the editor's own printf subset and the matching scanners.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

/** Formats into out (at most size - 1 characters plus a NUL) and returns the
    number of characters written, the NUL not counted.
    Supports %c %d %x %s %n %f with width, precision, '+', '0' and the 'k' flag
    ("%k1f" writes 1000 as "1k00"). A size of 0 writes nothing. */
int kprintf (char* out, std::size_t size, const char* format, ...);

/** kprintf with a va_list. */
int vkprintf (char* out, std::size_t size, const char* format, std::va_list args);

/** Reads a signed decimal integer from the start of text; returns the characters consumed.
    Accumulation wraps at 32 bits, like the amplifier's firmware does. */
int kscanInt (const char* text, std::int32_t& value);

/** Reads a decimal number with "." or "k" as separator ("2k00", "1k5", "30.01");
    returns the characters consumed. */
int kscanFloat (const char* text, float& value);
