// A 16-bit stereo PCM WAV file written as the samples come: the header first with the sizes
// left open, the data appended, the sizes filled in at Close. Used by the headless runner's
// --wav option to keep what the sound unit sends to its null audio sink.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Creates the file for `rate` stereo frames per second; false (see Error) on failure.
  bool Open(const std::string& path, uint32_t rate);
  // Appends little-endian 16-bit samples, left then right. A failed write is remembered.
  void Append(const void* data, size_t bytes);
  // Fills in the sizes and closes the file; false when any write failed.
  bool Close();
  bool IsOpen() const { return file_ != nullptr; }
  const std::string& Error() const { return error_; }

 private:
  void Fail(const char* what);

  std::FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  uint64_t data_bytes_ = 0;
  bool failed_ = false;
  std::string error_;
};
