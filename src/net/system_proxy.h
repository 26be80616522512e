// The proxy settings that the system itself keeps for the current user, where
// it keeps any: on Windows those of Internet Options (Settings -> Network ->
// Proxy), which browsers and Windows' own HTTP stacks follow. POSIX has none.
#pragma once

#include <memory>
#include <string>

#include "platform/error.h"

namespace panofetch {

struct SystemProxySettings {
  bool autoDetect = false;  // "Automatically detect settings" (WPAD)
  std::string scriptUrl;    // "Use setup script": the proxy script's (PAC) address
  std::string proxy;        // "host:port" for every scheme, or "http=host:port;https=..."
  std::string bypass;       // ";"-separated hosts, "*" wildcards, "<local>"
};

// What the automatic part of the settings says for one address.
struct ScriptAnswer {
  // The proxy script's answer ("PROXY host:port; DIRECT", or the system's
  // list of it, "host:port"); "" or "DIRECT" for a direct connection.
  std::string answer;
  // Why there is no answer: automatic detection found no script, or the
  // script could not be had or run.
  Error error;
  bool nothingFound = false;  // with `error`: detection found no script to ask
};

class SystemProxy {
 public:
  virtual ~SystemProxy() = default;

  // The settings, as read once when this was made.
  virtual const SystemProxySettings& Settings() const = 0;

  // Asks the proxy script about `url`: the one that automatic detection finds
  // when `detect`, else the one at Settings().scriptUrl. It blocks as long as
  // the system takes, which may be long; the caller bounds its wait, and may
  // call it from any thread.
  virtual ScriptAnswer Ask(const std::string& url, bool detect) = 0;
};

// The current user's settings, read now; null where the system keeps none
// (POSIX), or where they cannot be read.
std::shared_ptr<SystemProxy> OpenSystemProxy();

}  // namespace panofetch
