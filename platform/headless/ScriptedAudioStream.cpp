// The scripted audio output of the tests (see ScriptedAudioStream.h).
#include "platform/headless/ScriptedAudioStream.h"

#include <algorithm>

namespace platform {

// Answers each device call from queues, counters and flags that a test fills in beforehand, and
// logs the call as text through Record. The log and the queues are handled under one recursive
// mutex, which lets Lock call Record while already holding it. When a queue runs dry, GetStatus
// falls back to what Play and Stop left, and PlayCursor to a resting position.
void ScriptedAudioStream::Record(std::string entry) {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  log.push_back(std::move(entry));
}

int ScriptedAudioStream::Count(const std::string& entry) const {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  return static_cast<int>(std::count(log.begin(), log.end(), entry));
}

void ScriptedAudioStream::ClearLog() {
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  log.clear();
}

bool ScriptedAudioStream::Open(uint32_t open_rate, uint32_t open_chunk_bytes) {
  Record("Open " + std::to_string(open_rate) + " " + std::to_string(open_chunk_bytes));
  // A refused open is still logged, but leaves the ring, rate and playing state as they were.
  if (fail_open) return false;
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  rate = open_rate;
  chunk_bytes = open_chunk_bytes;
  ring.assign(2 * static_cast<size_t>(open_chunk_bytes), 0);
  playing = false;
  position = 0;
  volume = kVolumeFull;
  return true;
}

// The ring and the recorded state outlive the close, so a test can still read them.
void ScriptedAudioStream::Close() { Record("Close"); }

AudioStream::Status ScriptedAudioStream::GetStatus() {
  Record("Status");
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!statuses.empty()) {
    const Status status = statuses.front();
    statuses.pop_front();
    return status;
  }
  return playing ? Status::kPlaying : Status::kStopped;
}

uint32_t ScriptedAudioStream::PlayCursor() {
  Record("Cursor");
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  if (!cursors.empty()) {
    const uint32_t cursor = cursors.front();
    cursors.pop_front();
    return cursor;
  }
  // The ring size lies past both chunks, so a pacing wait ends at its first look; an idle_cursor
  // inside the chunk to be written keeps it waiting.
  return idle_cursor ? *idle_cursor : static_cast<uint32_t>(ring.size());
}

AudioStream::LockResult ScriptedAudioStream::Lock(uint32_t offset, uint32_t bytes, uint8_t** data) {
  std::string entry = "Lock " + std::to_string(offset) + " " + std::to_string(bytes);
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // Lost locks are used up first: with one lost and one failed, a flush loses its first Lock,
  // calls Restore, fails the retry and drops the chunk.
  if (lost_locks > 0) {
    --lost_locks;
    Record(entry + " lost");
    return LockResult::kLost;
  }
  // The 64-bit sum keeps a large offset from wrapping past the range check.
  if (failed_locks > 0 || static_cast<uint64_t>(offset) + bytes > ring.size()) {
    if (failed_locks > 0) --failed_locks;
    Record(entry + " failed");
    return LockResult::kFailed;
  }
  Record(entry);
  *data = ring.data() + offset;
  return LockResult::kOk;
}

void ScriptedAudioStream::Unlock() { Record("Unlock"); }

bool ScriptedAudioStream::Restore() {
  Record("Restore");
  return true;
}

bool ScriptedAudioStream::Play() {
  Record("Play");
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  playing = true;
  return true;
}

bool ScriptedAudioStream::Stop() {
  Record("Stop");
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  playing = false;
  return true;
}

bool ScriptedAudioStream::SetPosition(uint32_t offset) {
  Record("Position " + std::to_string(offset));
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  position = offset;
  return true;
}

bool ScriptedAudioStream::SetVolume(int32_t hundredths_db) {
  Record("Volume " + std::to_string(hundredths_db));
  std::lock_guard<std::recursive_mutex> guard(mutex_);
  // A failure leaves volume unchanged; with 3 set, StopAndSilence succeeds on its fourth attempt.
  if (failed_volumes > 0) {
    --failed_volumes;
    return false;
  }
  volume = hundredths_db;
  return true;
}

void ScriptedAudioStream::WaitForCursor(uint32_t) {
  Record("Wait");
  // Called with the mutex released, so the callback may wait for another thread that uses this
  // stream.
  if (on_wait) on_wait();
}

}  // namespace platform
