// The rules of Windows' proxy settings, as its browsers apply them: the fixed
// proxy list, the bypass list, this machine's own hosts, and the answers of a
// proxy script. They are plain text, and hold on every host.
#pragma once

#include <string>
#include <string_view>

namespace panofetch {

// The proxy of a fixed proxy list for `scheme` ("http" or "https"), as
// libcurl takes it, or "" for none. The list is one "host:port" for every
// scheme, or "scheme=host:port" entries separated by ';' (or blanks): the
// scheme's own entry counts first, then one for every scheme, then a SOCKS
// proxy ("socks=host:port", SOCKS4). The "https=" entry names an HTTP proxy
// that tunnels (CONNECT). A port left out is 80, or 1080 for SOCKS. A user
// name and password in an entry ("user:secret@gate:8080") are dropped: the
// system's settings hold none for the program to use.
std::string FixedProxyFor(std::string_view proxyList, std::string_view scheme);

// Whether `host` (with the request's scheme and port) goes direct by the
// bypass list: ';'-separated entries (blanks and commas separate too) that
// are matched without regard to case, with '*' for any run of characters, an
// optional "scheme://" before and ":port" after; "<local>" stands for any
// host without a dot.
bool Bypassed(std::string_view bypassList, std::string_view scheme, std::string_view host,
              int port);

// Whether `host`, as an address writes it (with or without the brackets of
// IPv6), is this machine's own: "localhost" and its subdomains, and every
// spelling of an address in 127.0.0.0/8 or of ::1 that libcurl connects to
// as such: 2130706433, 0x7f.1, 0177.0.0.1, 127.1, [::ffff:127.0.0.1],
// [0:0:0:0:0:0:0:1]. A request to it never goes through a proxy of the
// system's settings.
bool IsLoopbackHost(std::string_view host);

// The proxy that a proxy script's answer names first for a request of
// `scheme`, as libcurl takes it; "" for DIRECT, or for an answer that names
// no HTTP proxy. The answer is either the script's own, "PROXY host:port",
// "DIRECT" and other entries (SOCKS, HTTPS, which are passed over), or the
// system's list of the proxies in it, read as a fixed proxy list is
// (FixedProxyFor, "host:port" or "scheme=host:port" entries). Entries are
// separated by ';' or blanks. A proxy without a port is on port 80.
std::string FirstProxyOfAnswer(std::string_view answer, std::string_view scheme);

// How a note names a proxy script: its address without the user name and
// password, the query and the fragment, which may hold secrets.
std::string ScriptAddressShown(std::string_view address);

}  // namespace panofetch
