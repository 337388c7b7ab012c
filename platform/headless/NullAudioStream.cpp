// The null audio sink: a ring in memory that nobody plays (see NullAudioStream.h).
#include "platform/headless/NullAudioStream.h"

namespace platform {

bool NullAudioStream::Open(uint32_t rate, uint32_t chunk_bytes) {
  ring_.assign(2 * static_cast<size_t>(chunk_bytes), 0);
  rate_ = rate;
  return true;
}

void NullAudioStream::Close() {
  ring_.clear();
  rate_ = 0;
}

AudioStream::LockResult NullAudioStream::Lock(uint32_t offset, uint32_t bytes, uint8_t** data) {
  if (static_cast<uint64_t>(offset) + bytes > ring_.size()) return LockResult::kFailed;
  locked_offset_ = offset;
  locked_bytes_ = bytes;
  *data = ring_.data() + offset;
  return LockResult::kOk;
}

void NullAudioStream::Unlock() {
  if (capture_ && locked_bytes_) capture_(ring_.data() + locked_offset_, locked_bytes_);
  locked_bytes_ = 0;
}

}  // namespace platform
