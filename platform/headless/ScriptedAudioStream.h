// A scripted audio output for tests: the cursor positions and statuses it reports are queued
// by the test, locks can report a lost ring or fail on demand, and every call is logged, so a
// test sees exactly what the sound unit asked of the device and when. Nothing plays.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/AudioStream.h"

namespace platform {

class ScriptedAudioStream final : public AudioStream {
 public:
  // --- script (set by the test) ---
  // Answers of the next PlayCursor calls, in order; once empty, `idle_cursor` (default: the
  // ring size, nothing left to play).
  std::deque<uint32_t> cursors;
  std::optional<uint32_t> idle_cursor;
  // Answers of the next GetStatus calls; once empty, the state Play and Stop left.
  std::deque<Status> statuses;
  int lost_locks = 0;      // the next n Lock calls report a lost ring
  int failed_locks = 0;    // after those, the next n Lock calls fail
  int failed_volumes = 0;  // the next n SetVolume calls fail
  bool fail_open = false;
  // Run inside every WaitForCursor (a test may pause or interrupt from here).
  std::function<void()> on_wait;

  // --- record ---
  // One entry per call: "Open 44100 8820", "Close", "Status", "Cursor", "Lock 0 8820"
  // (+ " lost" or " failed"), "Unlock", "Restore", "Play", "Stop", "Position 0",
  // "Volume -10000", "Wait".
  std::vector<std::string> log;
  std::vector<uint8_t> ring;
  uint32_t rate = 0;
  uint32_t chunk_bytes = 0;
  bool playing = false;
  uint32_t position = 0;
  int32_t volume = kVolumeFull;

  // Entries of the log equal to `entry`, and the log since the last Clear.
  int Count(const std::string& entry) const;
  void ClearLog();

  bool Open(uint32_t rate, uint32_t chunk_bytes) override;
  void Close() override;
  const char* Error() const override { return "the script refused to open the device"; }
  Status GetStatus() override;
  uint32_t PlayCursor() override;
  LockResult Lock(uint32_t offset, uint32_t bytes, uint8_t** data) override;
  void Unlock() override;
  bool Restore() override;
  bool Play() override;
  bool Stop() override;
  bool SetPosition(uint32_t offset) override;
  bool SetVolume(int32_t hundredths_db) override;
  void WaitForCursor(uint32_t max_microseconds) override;

 private:
  void Record(std::string entry);
  mutable std::recursive_mutex mutex_;
};

}  // namespace platform
