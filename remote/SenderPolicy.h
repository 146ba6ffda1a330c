// Who may talk to the OSC remote, and how fast: an allow list of IPv4 networks and a token
// bucket per sender, so a flood from one tool is dropped (and counted) instead of queued.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace remote
{
class AllowList
{
public:
    /** "192.168.1.0/24" or "10.0.0.7"; false for anything else. */
    bool add (const std::string& cidr);
    /** With no entries every sender is allowed (the endpoint's bind address limits them). */
    bool allows (const std::string& ipv4) const;
    bool empty() const noexcept { return networks.empty(); }

    static bool parseAddress (const std::string& text, std::uint32_t& address);

private:
    struct Network { std::uint32_t address, mask; };
    std::vector<Network> networks;
};

class RateLimiter
{
public:
    /** perSecond messages a second for each sender, with bursts of up to perSecond. */
    explicit RateLimiter (double perSecond = 200.0) : rate (perSecond) {}

    /** True when sender may send count more messages at nowMs (all of them, or none). */
    bool admit (const std::string& sender, std::int64_t nowMs, std::size_t count = 1);

    std::uint64_t dropped() const noexcept { return droppedCount; }

    static constexpr std::size_t maxSenders = 1024;

private:
    struct Bucket { double tokens; std::int64_t at; };
    double rate;
    std::map<std::string, Bucket> buckets;
    std::uint64_t droppedCount = 0;
};
} // namespace remote
