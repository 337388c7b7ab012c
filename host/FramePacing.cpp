// Frame pacing (see host/FramePacing.h).
#include "host/FramePacing.h"

#include <algorithm>
#include <cmath>

#include "host/Machine.h"

namespace host {

FramePacer Pacer;

uint32_t InitialFrameSkipFor(double mhz) {
  if (mhz <= 503) return 4;
  if (mhz <= 603) return 3;
  if (mhz <= 703) return 2;
  if (mhz <= 803) return 1;
  return 0;
}

uint32_t SliceSleepForPriority(int32_t priority) {
  const int32_t p = std::clamp(priority, -15, 15);
  return p >= 0 ? 0 : PrioritySleepTable[p + 15];
}

void FramePacer::Configure(platform::Clock* clock, uint64_t budget_ns, bool clock_paced) {
  clock_ = clock;
  budget_ns_ = budget_ns;
  clock_paced_ = clock != nullptr && clock_paced;
  restart_ = true;
}

void FramePacer::InterruptWaits() {
  waits_interrupted_ = true;
  if (clock_) clock_->Wake();
}

void FramePacer::OnVblank(bool fast_forward) {
  if (!clock_) return;
  uint64_t now = clock_->Now();
  if (restart_) {
    restart_ = false;
    schedule_start_ = now;
    scheduled_frames_ = 0;
  } else {
    // The sound unit's wait for the device is not work: a host fast enough for full speed
    // then never looks slow.
    const uint64_t elapsed = now - last_vblank_;
    const uint64_t work = elapsed - std::min(audio_wait_, elapsed);
    if (work >= budget_ns_ && FrameSkipLevel < kMaxFrameSkipLevel) {
      ++FrameSkipLevel;
    } else if (FrameSkipLevel > 0) {
      --FrameSkipLevel;
    }
  }
  audio_wait_ = 0;

  if (clock_paced_) {
    if (fast_forward) {
      schedule_start_ = now;
      scheduled_frames_ = 0;
    } else {
      ++scheduled_frames_;
      const double due = static_cast<double>(schedule_start_) + scheduled_frames_ * kConsoleFrameNs;
      // Far behind (a slow host, a stall): start a new schedule instead of racing to catch up.
      if (static_cast<double>(now) > due + 4 * kConsoleFrameNs) {
        schedule_start_ = now;
        scheduled_frames_ = 0;
      } else {
        clock_->SleepUntil(static_cast<uint64_t>(due), waits_interrupted_);
        now = clock_->Now();
      }
    }
  }
  // The wait for the frame's time is not work either.
  last_vblank_ = now;
}

void MeasuredAudioStream::WaitForCursor(uint32_t max_microseconds) {
  const uint64_t start = clock_->Now();
  inner_->WaitForCursor(max_microseconds);
  Pacer.AddAudioWait(clock_->Now() - start);
}

}  // namespace host
