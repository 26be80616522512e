/*
 * Covers the download display from the inside out: the text of a progress line, the limiter that
 * spaces out redraws, and the callback that joins both to a console. The limiter is fed made-up
 * time points. The callback is given no clock, so its test relies on two calls following each
 * other closely.
 */
#include "export/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fake_console.h"

namespace panofetch {
namespace {

using namespace std::chrono_literals;

TEST(ProgressLineTest, SizesAndRatesInBinaryUnits) {
  const struct {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    std::uint64_t rate;
    std::string line;
  } cases[] = {
      {0, std::nullopt, 0, "  l1_f_1_1.jpg  0 B  0 B/s"},
      {0, 2411724, 0, "  l1_f_1_1.jpg  0 B / 2.3 MiB  0 B/s"},
      {1258291, 2411724, 870400, "  l1_f_1_1.jpg  1.2 MiB / 2.3 MiB  850 KiB/s"},
      {1023, 1024, 1023, "  l1_f_1_1.jpg  1023 B / 1.0 KiB  1023 B/s"},
      {102400, std::nullopt, 10240, "  l1_f_1_1.jpg  100 KiB  10.0 KiB/s"},
      {104805171, 104857600, 1048576, "  l1_f_1_1.jpg  99.9 MiB / 100 MiB  1.0 MiB/s"},
      {104826470, 104857600, 1048000, "  l1_f_1_1.jpg  100 MiB / 100 MiB  1023 KiB/s"},
      {1048400, std::nullopt, 1048575, "  l1_f_1_1.jpg  1.0 MiB  1.0 MiB/s"},
      {5368709120, std::nullopt, 1073741824, "  l1_f_1_1.jpg  5.0 GiB  1.0 GiB/s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine("l1_f_1_1.jpg", c.received, c.total, c.rate), c.line);
  }
}

// The first request passes at once. The interval runs from the last request let through and
// includes its end: 100 ms passes, 150 and 199 are then too early, and 200 passes. Refused
// requests do not extend the wait.
TEST(ThrottleTest, LetsARedrawThroughAtMostOncePerInterval) {
  const Throttle::TimePoint t0{};
  Throttle throttle(100ms);
  const struct {
    std::chrono::milliseconds at;
    bool due;
  } steps[] = {{0ms, true},    {1ms, false},   {99ms, false}, {100ms, true},
               {150ms, false}, {199ms, false}, {200ms, true}, {1000ms, true}};
  for (const auto& step : steps) {
    EXPECT_EQ(throttle.Due(t0 + step.at), step.due) << step.at.count() << " ms";
  }
}

// A console that shows a status line and records every one drawn.
class StatusConsole : public testing::FakeConsole {
 public:
  std::vector<std::string> drawn;
  bool ShowsStatus() const override { return true; }
  // Copies the text, since the view may not outlive the call.
  void Status(std::string_view line) override { drawn.emplace_back(line); }
};

TEST(FaceProgressTest, DrawsOnlyWhereTheConsoleShowsAStatusLine) {
  testing::FakeConsole plain;
  EXPECT_FALSE(FaceProgress(plain, "l1_b_1_1.jpg"));  // nothing to call at all

  StatusConsole console;
  // The callback draws on this console, which therefore has to outlive it.
  const TransferProgress progress = FaceProgress(console, "l1_b_1_1.jpg");
  ASSERT_TRUE(progress);
  progress(0, 2048);
  progress(1024, 2048);  // within a tenth of a second of the first: not drawn
  ASSERT_EQ(console.drawn.size(), 1u);
  EXPECT_EQ(console.drawn[0], "  l1_b_1_1.jpg  0 B / 2.0 KiB  0 B/s");
}

}  // namespace
}  // namespace panofetch
