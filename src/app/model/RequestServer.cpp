#include "app/model/RequestServer.hpp"

#include "veltokit/foundation/Text.hpp"

namespace velto::app {

std::optional<std::string> serverOf(const Url& url) {
    if (!url.scheme() || !url.authority() || !url.hasHost()) return std::nullopt;
    std::string hostAndPort = *url.authority();
    if (const auto at = hostAndPort.rfind('@'); at != std::string::npos) hostAndPort.erase(0, at + 1);
    // The port follows the last ":" outside an IPv6 address's brackets.
    const auto bracket = hostAndPort.rfind(']');
    const auto colon = hostAndPort.rfind(':');
    // For example, "[::1]:8080" has its last colon at 5, after the bracket at 4, so the port is
    // "8080". "[::1]" has its last colon at 2, before the bracket, so it has no port.
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    std::string host = hasPort ? hostAndPort.substr(0, colon) : hostAndPort;
    std::string port = hasPort ? hostAndPort.substr(colon + 1) : std::string();
    const std::string scheme = text::lowercased(*url.scheme());
    if (port.empty()) port = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
    return scheme + "://" + text::lowercased(host) + ":" + port;
}

}  // namespace velto::app
