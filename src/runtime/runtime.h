// The outside world as one run of the program sees it. main() makes the real
// one; tests hand in fakes where they need to.
#pragma once

#include "net/http.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"

namespace panofetch {

struct Runtime {
  Console& console;
  HttpClient& http;
  Clock& clock;
  ProcessRunner& processes;
};

}  // namespace panofetch
