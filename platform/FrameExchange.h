// The hand-over of drawn frames from the emulation thread to the UI thread's repaint: three
// frame buffers, back (being filled), ready (the newest published) and front (being painted).
// Publishing copies into back and swaps back with ready; a repaint swaps a newer ready frame
// into front. Both swaps take a lock held only for the swap, so neither thread ever waits on
// the other's copy or paint, and a repaint always shows one whole frame. Used by the desktop
// presenter (platform/gtk/CairoPresenter.cpp); tested headless.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/Platform.h"

namespace platform {

class FrameExchange {
 public:
  static constexpr uint32_t kPixels = kFrameWidth * kFrameHeight;
  using Frame = std::array<uint16_t, kPixels>;

  FrameExchange();

  // Emulation thread: copies `pixels` (kFrameBytes) into back and makes it the ready frame.
  // True when the UI thread should be asked for a repaint: none was asked for since the
  // last Front().
  bool Publish(const uint16_t* pixels);
  // UI thread, at a repaint: the newest published frame (the last one again when nothing new
  // came), stable until the next Front() call. Black before the first frame.
  const Frame& Front();
  // UI thread, with the publisher idle: every buffer black (the next repaint shows black).
  void Blank();

  // Frames published so far, and repaints that found a newer frame (any thread).
  uint64_t Published() const { return published_.load(); }
  uint64_t Shown() const { return shown_.load(); }

 private:
  std::array<Frame, 3> frames_{};
  // Indices into frames_; back_ belongs to the publisher, front_ to the UI thread, ready_
  // and fresh_ change only under swap_.
  int back_ = 0;
  int ready_ = 1;
  int front_ = 2;
  bool fresh_ = false;  // ready_ holds a frame the UI thread has not taken yet
  std::mutex swap_;
  std::atomic<bool> repaint_asked_{false};
  std::atomic<uint64_t> published_{0};
  std::atomic<uint64_t> shown_{0};
};

}  // namespace platform
