// The system's proxy settings as a test gives them: fixed settings, and
// answers of the automatic ones that the test chooses, given at once or held
// back until the test lets them go.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "net/system_proxy.h"

namespace panofetch::testing {

class FakeSystemProxy final : public SystemProxy {
 public:
  using Answer = std::function<ScriptAnswer(const std::string& url, bool detect)>;

  FakeSystemProxy(SystemProxySettings settings, Answer answer)
      : settings_(std::move(settings)), answer_(std::move(answer)) {}

  const SystemProxySettings& Settings() const override { return settings_; }

  // Called on the router's thread of its own; blocks while the answers are
  // held.
  ScriptAnswer Ask(const std::string& url, bool detect) override {
    std::unique_lock<std::mutex> lock(mutex_);
    asked_.emplace_back(url, detect);
    released_.wait(lock, [this] { return !held_; });
    return answer_(url, detect);
  }

  // Every Ask so far: the address, and whether it was detection's.
  std::vector<std::pair<std::string, bool>> Asked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

  void Hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }

 private:
  SystemProxySettings settings_;
  Answer answer_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  std::vector<std::pair<std::string, bool>> asked_;
};

// Answers of the automatic settings.
inline ScriptAnswer Answered(std::string answer) { return {std::move(answer), {}, false}; }
inline ScriptAnswer NothingFound() { return {"", Error::Fail("was not found"), true}; }
inline ScriptAnswer NotHad(const std::string& why) { return {"", Error::Fail(why), false}; }

}  // namespace panofetch::testing
