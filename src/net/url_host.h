// The host a text names when it is read as a URL, by libcurl's URL API: what people paste
// from a browser ("https://www.example.com/about?lang=zh") or type with a path or a port.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The host of text (UTF-8) read as a URL of any scheme, or of none ("example.com/about" is a
// host and its path): user info, port, path, query and fragment dropped, percent-escapes in
// the host decoded, an IPv6 address in its brackets. nullopt where libcurl reads no host in
// it (a blank inside, no host at all, a bad port).
std::optional<std::string> urlHost(std::string_view text);

}  // namespace tessaly
