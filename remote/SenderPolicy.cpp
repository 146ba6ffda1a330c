// Allow list and rate limits for the OSC remote.
#include "SenderPolicy.h"

#include <algorithm>
#include <cstdlib>

namespace remote
{
bool AllowList::parseAddress (const std::string& text, std::uint32_t& address)
{
    address = 0;
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4)
    {
        std::size_t end = at;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == at || end - at > 3)
            return false;
        // The three-digit cap above keeps atoi within 0 to 999, so only the 255 limit is left to
        // check.
        const int value = std::atoi (text.substr (at, end - at).c_str());
        if (value > 255)
            return false;
        address = (address << 8) | static_cast<std::uint32_t> (value);
        ++parts;
        if (parts < 4)
        {
            if (end >= text.size() || text[end] != '.')
                return false;
            at = end + 1;
        }
        else if (end != text.size())
            return false;
    }
    return true;
}

bool AllowList::add (const std::string& cidr)
{
    const auto slash = cidr.find ('/');
    std::uint32_t address = 0;
    if (! parseAddress (cidr.substr (0, slash), address))
        return false;
    int bits = 32;
    if (slash != std::string::npos)
    {
        const auto length = cidr.substr (slash + 1);
        if (length.empty() || length.size() > 2 || length.find_first_not_of ("0123456789") != std::string::npos)
            return false;
        bits = std::atoi (length.c_str());
        if (bits > 32)
            return false;
    }
    // Shifting a 32-bit value by 32 is undefined, so /0 gets its mask separately; /24 shifts by 8
    // and gives 0xFFFFFF00.
    const std::uint32_t mask = bits == 0 ? 0u : ~std::uint32_t (0) << (32 - bits);
    networks.push_back ({ address & mask, mask });
    return true;
}

bool AllowList::allows (const std::string& ipv4) const
{
    if (networks.empty())
        return true;
    std::uint32_t address = 0;
    if (! parseAddress (ipv4, address))
        return false;
    return std::any_of (networks.begin(), networks.end(),
                        [address] (const Network& n) { return (address & n.mask) == n.address; });
}

bool RateLimiter::admit (const std::string& sender, std::int64_t nowMs, std::size_t count)
{
    auto found = buckets.find (sender);
    if (found == buckets.end())
    {
        if (buckets.size() >= maxSenders)
        {
            // Forget the sender heard from longest ago rather than grow without bound.
            auto oldest = std::min_element (buckets.begin(), buckets.end(),
                                            [] (const auto& a, const auto& b) { return a.second.at < b.second.at; });
            buckets.erase (oldest);
        }
        found = buckets.emplace (sender, Bucket { rate, nowMs }).first;
    }
    auto& bucket = found->second;
    // Refills for the time since the last call, capped at rate: at 200 a second, 50 ms adds 10
    // tokens. A count above rate is therefore refused however long the sender waits.
    bucket.tokens = std::min (rate, bucket.tokens + rate * static_cast<double> (nowMs - bucket.at) / 1000.0);
    bucket.at = nowMs;
    const auto needed = static_cast<double> (count);
    if (bucket.tokens < needed)
    {
        ++droppedCount;
        return false;
    }
    bucket.tokens -= needed;
    return true;
}
} // namespace remote
