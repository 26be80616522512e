#include "net/proxy_router.h"

#include <atomic>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "net/windows_proxy_rules.h"

namespace panofetch {

ProxyRouter::ProxyRouter(ProxySettings environment, std::shared_ptr<SystemProxy> system,
                         std::chrono::milliseconds bound)
    : environment_(std::move(environment)), system_(std::move(system)), bound_(bound) {
  if (environment_.VariablesAlone()) system_.reset();
}

ProxyRoute ProxyRouter::RouteFor(std::string_view url) {
  const std::string host = CurlHostOf(url);
  // A request that libcurl refuses before it connects goes nowhere.
  const bool direct = host.empty() || NoProxyMatches(environment_.noProxy, host);
  if (system_ == nullptr) {
    ProxyRoute route;
    route.noProxy = environment_.noProxy;
    if (!direct) route.proxy = environment_.ProxyFor(url);
    if (!route.proxy.empty()) route.variable = environment_.VariableFor(url);
    return route;
  }
  // NO_PROXY's hosts, and this machine's, go direct before anything is asked.
  if (direct || IsLoopbackHost(host)) return {};
  Origin origin = OriginOf(url);
  if (!host.empty()) origin.host = LowerAscii(host);  // where libcurl connects
  const std::string key = origin.scheme + "://" + origin.host + ":" + std::to_string(origin.port);
  if (const auto known = automatic_.find(key); known != automatic_.end()) return known->second;
  if (std::optional<ProxyRoute> route = AskAutomatic(url, origin.scheme)) {
    return automatic_[key] = *route;
  }
  return Fixed(origin);
}

namespace {

// One look-up of the automatic settings, shared between the router and the
// thread that asks, which may outlive the router's wait.
struct Lookup {
  std::promise<ScriptAnswer> done;
  std::atomic<bool> detecting{false};  // still at automatic detection
  bool detected = false;               // the answer came from the script that detection found
};

// Automatic detection first, then the script at the settings' address.
void RunLookup(SystemProxy& system, const std::string& url, Lookup& lookup) {
  const SystemProxySettings& settings = system.Settings();
  ScriptAnswer answer;
  if (settings.autoDetect) {
    answer = system.Ask(url, true);
    lookup.detected = answer.error.ok();
    lookup.detecting = false;
  }
  if (!lookup.detected && !settings.scriptUrl.empty()) answer = system.Ask(url, false);
  lookup.done.set_value(std::move(answer));
}

}  // namespace

std::optional<ProxyRoute> ProxyRouter::AskAutomatic(std::string_view url, std::string_view scheme) {
  const SystemProxySettings& settings = system_->Settings();
  if (automaticOff_ || (!settings.autoDetect && settings.scriptUrl.empty())) return std::nullopt;
  const std::string script =
      "the proxy script " + ScriptAddressShown(settings.scriptUrl) + " in Windows' proxy settings";
  const std::string detectedScript =
      "the proxy script that Windows' automatic proxy detection found";

  automaticOff_ = true;  // unless an answer comes in time
  auto lookup = std::make_shared<Lookup>();
  lookup->detecting = settings.autoDetect;
  std::future<ScriptAnswer> done = lookup->done.get_future();
  // The thread is detached only once the wait for it is over. Detached at
  // once, the MinGW runtime's threads now and then went unheard of until the
  // bound was spent under Wine (2 test runs in 130; none in 300 since).
  std::thread asker;
  try {
    asker = std::thread([system = system_, lookup, target = std::string(url)] {
      RunLookup(*system, target, *lookup);
    });
  } catch (const std::system_error&) {  // no thread to be had: as a failed look-up
    return std::nullopt;
  }
  if (done.wait_for(bound_) != std::future_status::ready) {
    asker.detach();  // left to end on its own, with what it holds
    automaticFailure_ = (lookup->detecting ? "Windows' automatic proxy detection" : script) +
                        " gave no answer within " + SpanText(bound_);
    return std::nullopt;
  }
  asker.join();
  const ScriptAnswer answer = done.get();
  if (answer.error.failed()) {
    // Detection that finds no script is what most machines give: nothing to
    // say of it.
    if (!answer.nothingFound) {
      automaticFailure_ =
          (settings.scriptUrl.empty() ? detectedScript : script) + " " + answer.error.message();
    }
    return std::nullopt;
  }
  automaticOff_ = false;
  ProxyRoute route;
  route.proxy = FirstProxyOfAnswer(answer.answer, scheme);
  if (!route.proxy.empty()) {
    route.note = "proxy " + route.proxy + " from " + (lookup->detected ? detectedScript : script);
  }
  return route;
}

ProxyRoute ProxyRouter::Fixed(const Origin& origin) const {
  const SystemProxySettings& settings = system_->Settings();
  ProxyRoute route;
  if (!Bypassed(settings.bypass, origin.scheme, origin.host, origin.port)) {
    route.proxy = FixedProxyFor(settings.proxy, origin.scheme);
  }
  if (!route.proxy.empty()) {
    route.note = "proxy " + route.proxy + " from Windows' proxy settings";
    if (!automaticFailure_.empty()) route.note += "; " + automaticFailure_;
  } else if (!automaticFailure_.empty()) {
    route.note = "went direct: " + automaticFailure_;
  }
  return route;
}

}  // namespace panofetch
