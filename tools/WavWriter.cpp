// The WAV writer of the headless runner (see WavWriter.h).
#include "tools/WavWriter.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t kHeaderBytes = 44;
// The RIFF sizes are 32-bit: data beyond this is not kept (about 6.7 hours at 44100 Hz).
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

// RIFF header of a PCM file of 2 channels x 16 bits.
void BuildHeader(uint8_t* h, uint32_t rate, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, kHeaderBytes - 8 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);        // format chunk size
  Put16(h + 20, 1);         // PCM
  Put16(h + 22, 2);         // channels
  Put32(h + 24, rate);      // frames per second
  Put32(h + 28, rate * 4);  // bytes per second
  Put16(h + 32, 4);         // bytes per frame
  Put16(h + 34, 16);        // bits per sample
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data_bytes);
}

}  // namespace

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

void WavWriter::Fail(const char* what) {
  if (!failed_)
    error_ = std::string(what) + (errno ? std::string(": ") + std::strerror(errno) : "");
  failed_ = true;
}

bool WavWriter::Open(const std::string& path, uint32_t rate) {
  errno = 0;
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    error_ = std::strerror(errno);
    return false;
  }
  uint8_t header[kHeaderBytes];
  BuildHeader(header, rate, 0);
  // The rate goes with the header written at Close.
  if (std::fwrite(header, 1, sizeof header, file_) != sizeof header) Fail("write failed");
  rate_ = rate;
  return !failed_;
}

void WavWriter::Append(const void* data, size_t bytes) {
  if (!file_ || failed_) return;
  if (data_bytes_ + bytes > kMaxDataBytes) {
    errno = 0;
    Fail("longer than a WAV file can hold");
    return;
  }
  errno = 0;
  if (std::fwrite(data, 1, bytes, file_) != bytes) Fail("write failed");
  data_bytes_ += bytes;
}

bool WavWriter::Close() {
  if (!file_) return false;
  uint8_t header[kHeaderBytes];
  BuildHeader(header, rate_, static_cast<uint32_t>(data_bytes_));
  errno = 0;
  if (!failed_ && (std::fseek(file_, 0, SEEK_SET) != 0 ||
                   std::fwrite(header, 1, sizeof header, file_) != sizeof header)) {
    Fail("write failed");
  }
  errno = 0;
  if (std::fclose(file_) != 0) Fail("write failed");
  file_ = nullptr;
  return !failed_;
}
