// The triple-buffered frame hand-over between the emulation thread and the repaint: the
// newest frame is shown, a repaint is asked for once until it happens, blanking, and a
// publisher racing a painter never shows a torn frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/FrameExchange.h"

namespace {

using platform::FrameExchange;

std::vector<uint16_t> Filled(uint16_t value) {
  return std::vector<uint16_t>(FrameExchange::kPixels, value);
}

TEST(FrameExchange, ARepaintShowsTheNewestFrameAndAsksOnce) {
  FrameExchange exchange;
  EXPECT_EQ(exchange.Front()[0], 0) << "black before the first frame";
  EXPECT_TRUE(exchange.Publish(Filled(1).data()));
  EXPECT_FALSE(exchange.Publish(Filled(2).data())) << "a repaint is already asked for";
  EXPECT_FALSE(exchange.Publish(Filled(3).data()));
  EXPECT_EQ(exchange.Front()[FrameExchange::kPixels - 1], 3) << "the newest frame";
  EXPECT_EQ(exchange.Front()[0], 3) << "a repaint without a new frame shows the last again";
  EXPECT_TRUE(exchange.Publish(Filled(4).data())) << "asked again after the repaint";
  EXPECT_EQ(exchange.Front()[0], 4);
  exchange.Blank();
  EXPECT_EQ(exchange.Front()[100], 0);
  EXPECT_EQ(exchange.Published(), 4u);
}

TEST(FrameExchange, APainterRacingThePublisherNeverSeesATornFrame) {
  FrameExchange exchange;
  constexpr uint16_t kFrames = 3000;
  std::atomic<bool> done{false};
  std::thread publisher([&] {
    std::vector<uint16_t> frame(FrameExchange::kPixels);
    for (uint16_t i = 1; i <= kFrames; ++i) {
      std::fill(frame.begin(), frame.end(), i);
      exchange.Publish(frame.data());
    }
    done = true;
  });
  uint16_t last = 0;
  int torn = 0, backwards = 0;
  while (!done.load() || last != kFrames) {
    const FrameExchange::Frame& front = exchange.Front();
    const uint16_t first = front[0];
    torn += std::any_of(front.begin(), front.end(), [&](uint16_t p) { return p != first; });
    backwards += first < last;
    last = first;
  }
  publisher.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(backwards, 0);
  EXPECT_GT(exchange.Shown(), 1u);
}

}  // namespace
