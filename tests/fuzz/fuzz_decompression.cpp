// Fuzz target: the BIOS decompression services (SWI 10h-18h) through the SWI dispatch, with
// their source data in emulated memory. Input:
//   byte 0     the call: 10h + (byte mod 9); bytes from F0h on call SWI (byte & 3Fh) instead,
//              any BIOS call with the same arguments
//   byte 1     bits 0-1 the source region (EWRAM, IWRAM, ROM, VRAM), bits 4-7 the destination
//              (one of 16 regions, mapped or not, or a raw address)
//   byte 2     FFh: the header as placed; any other value: the source word-aligned and the
//              header's size cut to 12 bits (at most 4 KB of output, so that most inputs run
//              fast; a 16 MB output takes a second)
//   byte 3-6   offsets of the source and the destination in their regions (for the raw
//              destination: its upper and lower halfword)
//   byte 7-8   r2: BitUnPack's record as an offset from the source; for the other calls the
//              value itself (CpuSet's count and mode)
//   the rest   the bytes placed at the source
// Each input starts from a freshly reset blank cartridge. Check: a decompression service
// leaves every register as it was.
#include <algorithm>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "bios/Bios.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"

namespace {

constexpr uint32_t kSources[4] = {0x02000000, 0x03000000, 0x08000000, 0x06000000};
// ORDER: index of byte 1's high nibble; 15 = the raw address from the destination bytes.
constexpr uint32_t kDestinations[16] = {
    0x02000000, 0x03000000, 0x06000000, 0x02030000, 0x03007F00, 0x06010000, 0x05000000, 0x07000000,
    0x04000000, 0x00000000, 0x08000000, 0x0D000000, 0x0E000000, 0x10000000, 0x0203FFF0, 0};
constexpr uint32_t kSourceWindow[4] = {0x40000, 0x8000, 0x2000000, 0x18000};
constexpr uint32_t kFirstDecompressionCall = 0x10;
constexpr uint32_t kDecompressionCalls = 9;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::StartWithBlankCartridge();
  fuzz::Input input(data, size);
  const uint32_t call_byte = input.Byte();
  const uint32_t regions = input.Byte();
  const bool small = input.Byte() != 0xFF;
  const uint32_t source_offset = input.Bytes(2);
  const uint32_t dest_offset = input.Bytes(2);
  const uint32_t record_offset = input.Bytes(2);
  const std::span<const uint8_t> placed = input.Rest();

  fuzz::RestartMachine(0);
  const uint32_t s = regions & 3;
  const uint32_t source = kSources[s] + (source_offset % kSourceWindow[s] & (small ? ~3u : ~0u));
  const uint32_t d = regions >> 4;
  const uint32_t dest =
      d == 15 ? dest_offset << 16 | source_offset : kDestinations[d] + dest_offset;
  // The placed bytes, as far as they fit in the source's memory; the header cut there too.
  uint8_t* host = const_cast<uint8_t*>(bus::HostAddress(source));
  const uint32_t room = kSourceWindow[s] - (source - kSources[s]);
  std::vector<uint8_t> bytes(placed.begin(),
                             placed.begin() + std::min<size_t>(room, placed.size()));
  if (small) {
    for (size_t i = bytes.size(); i < 4; ++i) bytes.push_back(host[i]);
    bytes[2] &= 0x0F;
    bytes[3] = 0;
  }
  if (kSources[s] == 0x08000000) {
    fuzz::WriteRom(source - kSources[s], bytes);
  } else if (!bytes.empty()) {
    std::memcpy(host, bytes.data(), bytes.size());
  }

  const bool decompression = call_byte < 0xF0;
  cpu::ArmRegs[0] = source;
  cpu::ArmRegs[1] = dest;
  cpu::ArmRegs[2] = decompression ? source + record_offset : record_offset;
  const uint32_t call =
      decompression ? kFirstDecompressionCall + call_byte % kDecompressionCalls : call_byte & 0x3F;
  uint32_t before[16];
  std::memcpy(before, cpu::ArmRegs, sizeof before);
  const uint32_t mode = cpu::CpuMode;
  bios::DispatchSwi(call);
  if (decompression) {
    fuzz::Check(std::memcmp(before, cpu::ArmRegs, sizeof before) == 0 && mode == cpu::CpuMode,
                "a decompression service changed a register");
  }
  return 0;
}
