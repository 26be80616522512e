// Windows' proxy settings through WinHTTP: the current user's settings as
// Internet Options keeps them, and the proxy script (PAC), found by
// automatic detection (WPAD) or at its address, run by WinHTTP.
#include <windows.h>
#include <winhttp.h>

#include "net/system_proxy.h"
#include "platform/win32_text.h"

namespace panofetch {
namespace {

// A text that WinHTTP allocated, as UTF-8; it is freed.
std::string TakeText(LPWSTR text) {
  if (text == nullptr) return "";
  std::string utf8 = win32::Utf8FromWide(text);
  ::GlobalFree(text);
  return utf8;
}

// Why there is no answer, as words that follow the script's name.
ScriptAnswer Failure(DWORD code) {
  ScriptAnswer failed;
  switch (code) {
    case ERROR_WINHTTP_AUTODETECTION_FAILED:
      failed.nothingFound = true;
      failed.error = Error::Fail("was not found");
      break;
    case ERROR_WINHTTP_UNABLE_TO_DOWNLOAD_SCRIPT:
      failed.error = Error::Fail("could not be downloaded");
      break;
    case ERROR_WINHTTP_BAD_AUTO_PROXY_SCRIPT:
      failed.error = Error::Fail("could not be run");
      break;
    case ERROR_WINHTTP_LOGIN_FAILURE:
      failed.error = Error::Fail("asked for a logon that failed");
      break;
    default: {
      std::string why = "could not be asked: ";
      why += win32::WinHttpErrorText(code);
      failed.error = Error::Fail(why);
    }
  }
  return failed;
}

class WinHttpProxy final : public SystemProxy {
 public:
  explicit WinHttpProxy(SystemProxySettings settings) : settings_(std::move(settings)) {
    // One session for the run, which keeps the script it has fetched. The
    // script itself is fetched straight, never through a proxy.
    if (settings_.autoDetect || !settings_.scriptUrl.empty()) {
      session_ = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0);
      if (session_ == nullptr) openError_ = ::GetLastError();
    }
  }
  // Only once no look-up holds this any more, however long one outlived its
  // wait.
  ~WinHttpProxy() override {
    if (session_ != nullptr) ::WinHttpCloseHandle(session_);
  }
  WinHttpProxy(const WinHttpProxy&) = delete;
  WinHttpProxy& operator=(const WinHttpProxy&) = delete;

  const SystemProxySettings& Settings() const override { return settings_; }

  ScriptAnswer Ask(const std::string& url, bool detect) override {
    if (session_ == nullptr) return Failure(openError_);
    const std::wstring wideUrl = win32::WideFromUtf8(url);
    const std::wstring scriptUrl = win32::WideFromUtf8(settings_.scriptUrl);
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (detect) {
      options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    } else {
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = scriptUrl.c_str();
    }
    WINHTTP_PROXY_INFO info{};
    // The user's logon goes to the script's server only where it asks.
    options.fAutoLogonIfChallenged = FALSE;
    BOOL found = ::WinHttpGetProxyForUrl(session_, wideUrl.c_str(), &options, &info);
    if (!found && ::GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
      options.fAutoLogonIfChallenged = TRUE;
      found = ::WinHttpGetProxyForUrl(session_, wideUrl.c_str(), &options, &info);
    }
    if (!found) return Failure(::GetLastError());
    ScriptAnswer answer;
    answer.answer = TakeText(info.lpszProxy);
    TakeText(info.lpszProxyBypass);
    if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY) answer.answer = "DIRECT";
    return answer;
  }

 private:
  SystemProxySettings settings_;
  HINTERNET session_ = nullptr;
  DWORD openError_ = ERROR_SUCCESS;  // why there is no session
};

}  // namespace

std::shared_ptr<SystemProxy> OpenSystemProxy() {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config)) return nullptr;
  SystemProxySettings settings;
  settings.autoDetect = config.fAutoDetect != FALSE;
  settings.scriptUrl = TakeText(config.lpszAutoConfigUrl);
  settings.proxy = TakeText(config.lpszProxy);
  settings.bypass = TakeText(config.lpszProxyBypass);
  if (!settings.autoDetect && settings.scriptUrl.empty() && settings.proxy.empty()) return nullptr;
  return std::make_shared<WinHttpProxy>(std::move(settings));
}

}  // namespace panofetch
