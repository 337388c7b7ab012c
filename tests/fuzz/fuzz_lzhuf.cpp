// Fuzz target: the LZHUF unpacker of the built-in BIOS image. Input: two bytes of output
// size (little-endian, taken modulo 16 KB + 1: up to the size of the BIOS image), then the
// packed stream. Checks: nothing is read or written outside
// the packed stream and the output (heap blocks of exactly their sizes); and the input
// itself packed by our encoder unpacks to the same bytes.
#include <algorithm>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "bios/Lzhuf.h"
#include "bios/LzhufEncoder.h"

namespace {
constexpr uint32_t kMaxOutput = 0x4000;  // the BIOS image
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint32_t output_size = input.Bytes(2) % (kMaxOutput + 1);
  const std::span<const uint8_t> packed = input.Rest();
  const std::unique_ptr<uint8_t[]> source(new uint8_t[packed.size()]);
  std::copy(packed.begin(), packed.end(), source.get());
  const std::unique_ptr<uint8_t[]> output(new uint8_t[output_size]);
  bios::DecompressLzhuf(source.get(), output.get(), static_cast<uint32_t>(packed.size()),
                        output_size);

  bios::LzhufEncoder encoder;
  const std::vector<uint8_t> stream = encoder.Encode(data, size);
  std::vector<uint8_t> unpacked(size);
  bios::DecompressLzhuf(stream.data(), unpacked.data(), static_cast<uint32_t>(stream.size()),
                        static_cast<uint32_t>(size));
  fuzz::Check(std::equal(unpacked.begin(), unpacked.end(), data), "the round trip differs");
  return 0;
}
