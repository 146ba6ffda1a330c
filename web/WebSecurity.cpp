// Checks of Host, Origin and the access token for the browser remote.
#include "WebSecurity.h"

#include "remote/SenderPolicy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>

namespace web
{
namespace
{
std::string lower (std::string text)
{
    // Taking each character as unsigned char keeps bytes above 127 non-negative, as std::tolower
    // requires.
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c) { return static_cast<char> (std::tolower (c)); });
    return text;
}
} // namespace

bool isLoopbackAddress (const std::string& ipv4)
{
    std::uint32_t address = 0;
    return remote::AllowList::parseAddress (ipv4, address) && (address >> 24) == 127;
}

bool hostAllowed (const std::string& header, const std::string& bindAddress, int port)
{
    const auto host = lower (header);
    std::string name = host;
    int givenPort = 80;
    if (const auto colon = host.rfind (':'); colon != std::string::npos)
    {
        name = host.substr (0, colon);
        const auto digits = host.substr (colon + 1);
        // Must run before std::stoi, which throws on empty or non-numeric text. Five digits give
        // at most 99999, which fits an int; a number beyond the port range simply fails the
        // comparison below.
        if (digits.empty() || digits.size() > 5 || digits.find_first_not_of ("0123456789") != std::string::npos)
            return false;
        givenPort = std::stoi (digits);
    }
    if (givenPort != port || name.empty())
        return false;
    if (name == "localhost" || name == bindAddress)
        return true;
    std::uint32_t address = 0;
    const bool literal = remote::AllowList::parseAddress (name, address);
    if (bindAddress == "0.0.0.0")
        return literal;
    return literal && isLoopbackAddress (bindAddress) && isLoopbackAddress (name);
}

bool originAllowed (const std::string& origin, const std::string& host)
{
    return ! host.empty() && lower (origin) == "http://" + lower (host);
}

std::string makeToken()
{
    std::random_device source;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int word = 0; word < 4; ++word)
    {
        auto bits = static_cast<std::uint32_t> (source());
        // Lowest four bits first: 0x1234 becomes "43210000". Four words of eight digits make 32.
        for (int i = 0; i < 8; ++i, bits >>= 4)
            token += digits[bits & 15];
    }
    return token;
}

bool sameToken (const std::string& a, const std::string& b)
{
    // Two empty texts count as different, so an unset token matches nothing.
    if (a.size() != b.size() || a.empty())
        return false;
    unsigned char difference = 0;
    // Differences accumulate without an early exit, so the loop's length doesn't depend on where
    // the first mismatch lies.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char> (a[i] ^ b[i]);
    return difference == 0;
}

std::string queryValue (const std::string& target, const std::string& name)
{
    const auto question = target.find ('?');
    if (question == std::string::npos)
        return {};
    std::size_t start = question + 1;
    while (start <= target.size())
    {
        auto end = target.find ('&', start);
        if (end == std::string::npos)
            end = target.size();
        const auto pair = target.substr (start, end - start);
        // Including "=" stops "tok" from matching "token=abc". The first match wins, and its value
        // is returned without percent-decoding.
        if (pair.compare (0, name.size() + 1, name + "=") == 0)
            return pair.substr (name.size() + 1);
        start = end + 1;
    }
    return {};
}

std::string cookieValue (const std::string& header, const std::string& name)
{
    std::size_t start = 0;
    while (start < header.size())
    {
        auto end = header.find (';', start);
        if (end == std::string::npos)
            end = header.size();
        auto pair = header.substr (start, end - start);
        // For a pair of only spaces the search gives npos, and erase then clears it all.
        pair.erase (0, pair.find_first_not_of (' '));
        if (pair.compare (0, name.size() + 1, name + "=") == 0)
            return pair.substr (name.size() + 1);
        start = end + 1;
    }
    return {};
}

std::string targetPath (const std::string& target)
{
    // With no '?', find gives npos and substr returns the whole target.
    return target.substr (0, target.find ('?'));
}
} // namespace web
