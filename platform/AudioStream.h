// The audio output as the sound unit sees it: a looping ring of two equal chunks of 16-bit
// stereo frames that a device plays at a fixed rate, written one chunk at a time behind its
// play cursor. Implemented by the null sink (platform/headless), the scripted test fake
// (platform/headless) and the SDL2 stream of the desktop program (platform/gtk); used only by
// the sound unit (sound/SampleStream.cpp), which the host hands a stream to.
#pragma once

#include <cstdint>

namespace platform {

// Ring layout: frames of two signed 16-bit little-endian samples, left then right; the ring
// is 2 x chunk_bytes long, chunk_bytes a multiple of 4. Offsets are bytes from the ring start.
//
// Threads. The object is created, handed to the sound unit and deleted by the host; the
// sound unit never deletes it.
// - Open and Close: the thread that attaches the stream (sound::AttachAudioStream), while no
//   other call on the stream is under way.
// - GetStatus, PlayCursor, Lock, Unlock, Restore, WaitForCursor: the emulation thread (chunk
//   flush), or the UI thread while it holds the emulation thread outside the run function
//   (sound reset). Never two threads at once; one Lock is open at a time.
// - Play, Stop, SetPosition, SetVolume: the emulation thread (chunk flush, the BIOS call
//   SoundBias) and the UI thread (pause, resume, reset) concurrently, also while the other
//   thread is inside any call above. Implementations make each of them safe against all the
//   other calls and against their own device thread.
// - A device thread of the implementation (an audio callback) reads the ring and moves the
//   cursor; it never calls back into the sound unit.
class AudioStream {
 public:
  enum class Status {
    kStopped,  // not playing: the cursor stands still
    kPlaying,  // playing: the cursor runs around the ring, whether new data came or not
    kLost,     // the device lost the ring's memory: Restore, then write it again
  };

  enum class LockResult {
    kOk,
    kLost,    // the ring memory was lost; Restore and try once more
    kFailed,  // nothing locked
  };

  // Volume in hundredths of a decibel: 0 is full volume, kVolumeSilent and below is silence.
  static constexpr int32_t kVolumeFull = 0;
  static constexpr int32_t kVolumeSilent = -10000;

  virtual ~AudioStream() = default;

  // Opens the device at `rate` frames per second with a ring of two chunks of `chunk_bytes`:
  // stopped, cursor 0, the ring silent, full volume. False on failure (see Error).
  virtual bool Open(uint32_t rate, uint32_t chunk_bytes) = 0;
  // Closes the device (nothing happens when it is not open).
  virtual void Close() = 0;
  // Why the last Open failed, as one line of text.
  virtual const char* Error() const = 0;

  virtual Status GetStatus() = 0;
  // The offset of the next byte the device plays, 0 to ring size; the ring size itself means
  // that the device holds nothing unplayed (a sink that takes each chunk at once).
  virtual uint32_t PlayCursor() = 0;
  // Gives write access to bytes [offset, offset + bytes) of the ring, which lie inside it.
  // The device does not read that part until Unlock.
  virtual LockResult Lock(uint32_t offset, uint32_t bytes, uint8_t** data) = 0;
  virtual void Unlock() = 0;
  // Brings back the ring memory after kLost; true on success.
  virtual bool Restore() = 0;

  // Each takes effect before it returns: after Stop the status reads stopped and the device
  // reads no more of the ring; after SetPosition the cursor reads `offset`. True on success.
  virtual bool Play() = 0;
  virtual bool Stop() = 0;
  virtual bool SetPosition(uint32_t offset) = 0;
  virtual bool SetVolume(int32_t hundredths_db) = 0;

  // Blocks the caller until the cursor may have moved, or for at most max_microseconds; the
  // caller then reads the cursor again. Returns at once when there is nothing to wait for.
  virtual void WaitForCursor(uint32_t max_microseconds) = 0;
};

}  // namespace platform
