// The triple-buffered frame hand-over (see FrameExchange.h).
#include "platform/FrameExchange.h"

#include <cstring>
#include <utility>

namespace platform {

FrameExchange::FrameExchange() = default;

bool FrameExchange::Publish(const uint16_t* pixels) {
  // The copy runs outside the lock: back_ is the publisher's alone.
  std::memcpy(frames_[back_].data(), pixels, kFrameBytes);
  {
    std::lock_guard<std::mutex> lock(swap_);
    std::swap(back_, ready_);
    fresh_ = true;
  }
  ++published_;
  return !repaint_asked_.exchange(true);
}

const FrameExchange::Frame& FrameExchange::Front() {
  // Cleared first: a frame published from here on asks for another repaint.
  repaint_asked_ = false;
  {
    std::lock_guard<std::mutex> lock(swap_);
    if (fresh_) {
      std::swap(front_, ready_);
      fresh_ = false;
      ++shown_;
    }
  }
  return frames_[front_];
}

void FrameExchange::Blank() {
  std::lock_guard<std::mutex> lock(swap_);
  for (Frame& frame : frames_) frame.fill(0);
  fresh_ = false;
}

}  // namespace platform
