// The browser remote's checks that need no network: which Host and Origin headers name this
// server, the access token (made, compared in constant time, found in a query or a cookie).
#pragma once

#include <string>

namespace web
{
/** True for an address in 127.0.0.0/8: only this computer can reach it. */
bool isLoopbackAddress (const std::string& ipv4);

/** The Host header names this server: localhost, the bound address (any IPv4 address when bound
    to 0.0.0.0) or 127.0.0.1 on a loopback bind, with the bound port (no port only for port 80).
    Anything else may be a name re-pointed at this computer by someone else's DNS. */
bool hostAllowed (const std::string& host, const std::string& bindAddress, int port);

/** The WebSocket Origin is the page's own: "http://" and the (already checked) Host. */
bool originAllowed (const std::string& origin, const std::string& host);

/** 32 hexadecimal digits from the system's random source. */
std::string makeToken();

/** Equal texts, in a time that does not tell how much of a guess was right. */
bool sameToken (const std::string& a, const std::string& b);

/** The value of name in a request target's query ("/?token=abc&x=1"), or empty. */
std::string queryValue (const std::string& target, const std::string& name);

/** The value of a cookie in a Cookie header ("a=1; tessaro_token=abc"), or empty. */
std::string cookieValue (const std::string& header, const std::string& name);

/** The path of a request target, without its query. */
std::string targetPath (const std::string& target);

constexpr const char* tokenCookie = "tessaro_token";
} // namespace web
