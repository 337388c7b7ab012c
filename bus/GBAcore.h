// Machine state of the memory system: the emulated memories, the region table used by
// instruction fetch and open-bus reads, the I/O register shadows, the DMA latches and the
// cartridge save memory; plus the bus entry points. Everything here is single-instance
// module-level state, defined once in bus/GBAcore.cpp (I/O shadows in bus/Io.cpp).
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bus {

// Buffers hold multi-byte values little-endian, as the emulated machine reads them; the
// host's own loads are used on them directly.
static_assert(std::endian::native == std::endian::little);

class BackupEeprom;
class BackupFlash;

// --- memories ---
// Sizes of the host buffers (the addressed part is given by the region masks below).
constexpr uint32_t kBiosSize = 0x4000;
constexpr uint32_t kEwramBufferSize = 0x100000;  // 256 KB of it are addressed
constexpr uint32_t kIwramSize = 0x8000;
constexpr uint32_t kIoSize = 0x400;
constexpr uint32_t kPaletteSize = 0x400;
constexpr uint32_t kVramSize = 0x20000;
constexpr uint32_t kOamSize = 0x400;
constexpr uint32_t kRomBufferSize = 0x3000000;  // 32 MB of it are addressed
constexpr uint32_t kRomAddressedSize = 0x2000000;
constexpr uint32_t kScreenWidth = 240;
constexpr uint32_t kScreenHeight = 160;
constexpr uint32_t kFrameBufferBytes = kScreenWidth * kScreenHeight * 2;

// Region address masks (ANDed into an emulated address).
constexpr uint32_t kBiosMask = 0x3FFF;
constexpr uint32_t kEwramMask = 0x3FFFF;
constexpr uint32_t kIwramMask = 0x7FFF;
constexpr uint32_t kIoMask = 0x3FF;
constexpr uint32_t kPaletteMask = 0x3FF;
constexpr uint32_t kVramMask = 0x1FFFF;
constexpr uint32_t kOamMask = 0x3FF;
constexpr uint32_t kRomMask = 0x1FFFFFF;

// Allocated 16-byte aligned by the loader (LoadRomFile), freed by UnloadRom; null while no
// ROM is loaded. Read and written by the bus, DMA, the BIOS services, the renderers.
extern uint8_t* RomBuffer;      // 0x3000000 bytes: the image, then the bus pattern; loader only
extern uint8_t* EwramBuffer;    // 0x100000 bytes, zero at allocation (as the BIOS boot leaves it)
extern uint8_t* IwramBuffer;    // 0x8000 bytes, zero at allocation
extern uint8_t* IoImage;        // 0x400 bytes: the raw I/O registers as a program reads them
extern uint8_t* PaletteBuffer;  // 0x400 bytes
extern uint8_t* VramBuffer;     // 0x20000 bytes
extern uint8_t* OamBuffer;      // 0x400 bytes
extern uint16_t* FrameBuffer;   // 240 x 160 RGB565 pixels; written by the line conversion

// 16 KB BIOS memory, lives for the whole program. Written by the BIOS file read at start-up,
// the built-in image unpack and the direct-boot reset; never by the emulated machine.
alignas(16) extern uint8_t BiosMemory[kBiosSize];
extern uint8_t BiosFileLoaded;  // 1 when BiosMemory came from a BIOS file (ReadBiosFile)

// What BIOS reads return while the program counter is outside the BIOS: the last BIOS word
// fetched. Written by the per-load tables, the power-on reset and, through LatchBiosFetch,
// every instruction that jumps from the BIOS (cpu/ARM_instruction.h) and the natively served
// BIOS calls (bios/Swi.cpp).
extern uint32_t BiosOpenBusLatch;
// Its value after the BIOS's boot ("msr cpsr_fc, r0"), which the direct boot also writes at
// the start of BiosMemory.
constexpr uint32_t kBiosOpenBusStartValue = 0xE129F000;
// Its value after a BIOS call has returned: the word the BIOS's return prefetches
// ("mov r2, #4"), which the built-in BIOS also places behind its own return.
constexpr uint32_t kBiosOpenBusAfterSwi = 0xE3A02004;
inline void LatchBiosFetch(uint32_t word) { BiosOpenBusLatch = word; }

// Always zero: the target of every unmapped region-table entry (cleared by the timing reset).
extern uint32_t UnmappedFetchWord;

// --- region table ---
// Host address of emulated address a: Base + (a & Mask) of entry a >> 24. Built by the
// power-on reset (BuildMemoryRegionTable), read by instruction fetch and the open-bus rule.
struct MemoryRegion {
  uint8_t* Base;
  uint32_t Mask;
};
extern MemoryRegion MemoryRegionTable[256];

void BuildMemoryRegionTable();

inline const uint8_t* HostAddress(uint32_t address) {
  const MemoryRegion& region = MemoryRegionTable[address >> 24];
  return region.Base + (address & region.Mask);
}

// --- region rules shared by the bus, DMA and the BIOS services ---
// An I/O access reaches a register only below 0x04000400; above, reads give open bus and
// writes are dropped.
inline bool InIoRange(uint32_t address) { return (address & 0x00FFFFFF) < kIoSize; }

// VRAM is 96 KB: the upper 32 KB window (0x18000-0x1FFFF) mirrors 0x10000-0x17FFF.
inline uint32_t VramOffset(uint32_t address) {
  return (address & 0x10000) ? (address & 0x17FFF) : (address & 0x1FFFF);
}

// Plain runs: where the bus rule for an aligned halfword or word is a load or store at a
// host address with no side effect, work RAM, palette, VRAM and OAM (and, to read, the
// cartridge ROM), DMA and the BIOS services copy through the host buffers themselves. A run
// is a stretch of `size` bytes (a power of two) of one buffer from `base`, the host address
// of its start: the unit at address a lies at base + (a & (size - 1)). A run ends where the
// region's mirror wraps; VRAM's runs are 32 KB, so that the fold of its upper window falls
// between runs. Everything else (BIOS, I/O, save memory, open bus) is left to the bus
// functions: a side effect given to one of these regions there must take it out of the sets.
struct PlainRun {
  uint8_t* base;  // null: not plain
  uint32_t size;
};
constexpr uint32_t kPlainRamRegions =
    (1u << 0x2) | (1u << 0x3) | (1u << 0x5) | (1u << 0x6) | (1u << 0x7);
constexpr uint32_t kRomRegions = 0x1Fu << 0x8;
constexpr uint32_t kVramRun = 0x8000;

// The run holding `address` when its region is in `regions` (bit n: region n).
inline PlainRun FindPlainRun(uint32_t address, uint32_t regions) {
  const uint32_t region = address >> 24;
  if (region >= 32 || !((regions >> region) & 1)) return {nullptr, 0};
  if (region == 0x6) return {VramBuffer + VramOffset(address & ~(kVramRun - 1)), kVramRun};
  const MemoryRegion& entry = MemoryRegionTable[region];
  const uint32_t window = entry.Mask & 0x00FFFFFF;
  return {entry.Base + (address & entry.Mask & ~window), window + 1};
}

// Units of `bytes` from `offset` (a unit's offset in a run of `size` bytes) to the run's end
// in the step's direction, this one included; no end for a fixed address (step 0).
inline uint32_t UnitsToRunEnd(uint32_t offset, uint32_t size, int32_t step, uint32_t bytes) {
  if (step > 0) return (size - offset) / bytes;
  if (step < 0) return offset / bytes + 1;
  return UINT32_MAX;
}

// --- buffers ---
bool AllocateRomAndEwram();  // RomBuffer (0xFF filled) and EwramBuffer; false on failure
// Past the end of the image the cartridge bus returns the halfword address: the halfword at
// 0x08000000 + o reads (o >> 1) & 0xFFFF, for every width, the CPU and DMA alike. Fills
// RomBuffer so from offset image_end up to the end of the 32 MB window.
void FillRomPastImage(uint32_t image_end);
bool AllocateOtherMemories();  // IWRAM, palette, VRAM, OAM, frame buffer, I/O image
void FreeMemories();           // every buffer above, pointers set to null

// --- shared read rules (bus, DMA and BIOS services) ---
// The value a read of `width` bits (8, 16 or 32) at `address` gives where no readable memory
// answers: the unit of that width at the executing program counter (unrotated).
uint32_t OpenBusValue(uint32_t address, unsigned width);
// A read of region 0 (BIOS memory or its latch or open bus, by where the CPU executes).
uint32_t ReadBiosRegion(uint32_t address, unsigned width);

// --- bus functions (bus/Bus.cpp) ---
uint32_t ReadMem8(uint32_t address);
uint32_t ReadMem16(uint32_t address);
uint32_t ReadMem32(uint32_t address);
void WriteMem8(uint32_t address, uint32_t value);
void WriteMem16(uint32_t address, uint32_t value);
void WriteMem32(uint32_t address, uint32_t value);

// --- I/O register file (bus/Io.cpp) ---
// Every I/O write, from the CPU, DMA and BIOS services, arrives here as a halfword.
void WriteIo16(uint32_t offset, uint32_t value);

// 1 where the I/O byte reads back from IoImage, 0 where a read gives open bus. Built per load.
extern uint8_t IoReadableMap[kIoSize];

// Shadows: the decoded 16-bit value of each interpreted register in a 32-bit slot, always
// stored together with its IoImage copy through SetShadow (bus/IoRegisters.h), whoever
// writes it (exception: the DMA counts, which read back as 0). Written by WriteIo16 and the
// power-on reset; the line events write DISPSTAT, VCOUNT and KEYINPUT, the V-count match
// DISPSTAT, the scheduler the timer counters, DMA its address and control shadows, and
// everyone raises IF bits through RaiseIrq. Read by everyone.
extern uint32_t RegDispcnt, RegDispstat, RegVcount;
extern uint32_t RegBg0Cnt, RegBg1Cnt, RegBg2Cnt, RegBg3Cnt;
extern uint32_t RegBg0Hofs, RegBg0Vofs, RegBg1Hofs, RegBg1Vofs;
extern uint32_t RegBg2Hofs, RegBg2Vofs, RegBg3Hofs, RegBg3Vofs;
extern uint32_t RegBg2Pa, RegBg2Pb, RegBg2Pc, RegBg2Pd, RegBg2XL, RegBg2XH, RegBg2YL, RegBg2YH;
extern uint32_t RegBg3Pa, RegBg3Pb, RegBg3Pc, RegBg3Pd, RegBg3XL, RegBg3XH, RegBg3YL, RegBg3YH;
extern uint32_t RegWin0H, RegWin1H, RegWin0V, RegWin1V, RegWinIn, RegWinOut;
extern uint32_t RegMosaic, RegBldCnt, RegBldAlpha, RegBldY;
extern uint32_t RegKeyInput, RegIe, RegIf, RegIme;

// DMA channel and timer shadows are arrays by channel: RegDmaCntH[n] is DMAnCNT_H,
// RegTmCntL[n] is TMnCNT_L and so on.
extern uint32_t RegDmaSadL[4], RegDmaSadH[4], RegDmaDadL[4], RegDmaDadH[4];
extern uint32_t RegDmaCntL[4], RegDmaCntH[4];
extern uint32_t RegTmCntL[4], RegTmCntH[4];  // CNT_L holds the running count

// Window column masks: entries 0-239 are 1 where the window covers column x. Written by the
// WIN0H / WIN1H writes and the reset (RebuildWindowMask), read by the renderers.
extern uint8_t Win0Mask[256];
extern uint8_t Win1Mask[256];
void RebuildWindowMask(uint8_t* mask, uint32_t winh);

// Little-endian access to IoImage halfwords (offset must be even).
inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store16(uint8_t* p, uint32_t value) {
  const uint16_t v = static_cast<uint16_t>(value);
  std::memcpy(p, &v, 2);
}
inline void Store32(uint8_t* p, uint32_t value) { std::memcpy(p, &value, 4); }

inline uint32_t IoImage16(uint32_t offset) { return Load16(IoImage + offset); }
inline void SetIoImage16(uint32_t offset, uint32_t value) { Store16(IoImage + offset, value); }
// The image of the registers the sound unit keeps byte by byte (its channel registers and
// wave RAM); other registers are stored as halfwords with their shadows.
inline void SetIoImage8(uint32_t offset, uint32_t value) {
  IoImage[offset] = static_cast<uint8_t>(value);
}

// --- DMA (bus/Dma.cpp) ---
// Channel n's registers: SAD_L at DmaRegisterBase(n) (bus/IoRegisters.h), then SAD_H +2,
// DAD_L +4, DAD_H +6, CNT_L +8, CNT_H +10. The address registers are 27 or 28 bits wide
// (high halves masked).
constexpr uint32_t kDmaSourceHighMask[4] = {0x7FF, 0xFFF, 0xFFF, 0xFFF};
constexpr uint32_t kDmaDestHighMask[4] = {0x7FF, 0x7FF, 0x7FF, 0xFFF};
// The source and destination of each channel as last written, unmasked. Written by the
// SAD/DAD writes, cleared by the resets; read back when a transfer ends or a channel stops.
struct DmaLatch {
  uint32_t Source;
  uint32_t Dest;
};
extern DmaLatch DmaLatches[4];
// Unit count of the transfer under way, 0 when none runs. The EEPROM reads it.
extern uint32_t DmaActiveCount;
// timing: DMA_TIMING_IMMEDIATE ... DMA_TIMING_SPECIAL (bus/IoRegisters.h); bit n of mask
// selects channel n.
void RunDmaChannels(uint32_t timing, uint32_t mask);
// Puts the programmed addresses of channel n back into its SAD/DAD registers (a transfer
// that ends without repeat, or a channel switched off).
void RestoreDmaAddresses(uint32_t n);
// A direct-sound FIFO running low (fifo_address 0x040000A0 for A, 0x040000A4 for B): runs the
// armed sound-FIFO channel among 1 and 2 whose destination is that FIFO (the first, if both).
void RequestFifoDma(uint32_t fifo_address);

// --- cartridge save memory ---
// Set by every write that reaches save memory (bus, DMA, BIOS services); tested and cleared
// atomically by whoever writes the .sav file (emulation thread at V-blank, UI thread).
extern std::atomic<uint32_t> BackupDirty;
extern uint32_t SaveType;         // 0 undecided, 1 SRAM, 2 Flash, 3 EEPROM
extern BackupEeprom* EepromChip;  // created by the loader, deleted at unload
extern BackupFlash* FlashChip;
extern uint8_t MultibootImage;  // 1 while the loaded image boots from work RAM

// Save-chip entry points of the bus (bus/SaveChipAccess.cpp); the chips may be absent (no ROM
// loaded, or an image loaded from memory).
uint32_t EepromReadBit(uint32_t address);
void EepromWriteBit(uint32_t address, uint32_t value);
bool EepromUsed();
uint32_t FlashRead8(uint32_t address);
void FlashWrite8(uint32_t address, uint32_t value);
uint8_t* FlashData();  // base of the SRAM/Flash memory for the region table, or null

// --- per-load tables and resets (bus/Reset.cpp) ---
// ResetTimingState runs once at program start, InitEmulatorTables at every load and
// ResetMachine (the power-on reset) after it and for the Reset command; each calls the
// resets of the CPU and scheduler, video, sound and BIOS in that order (host/Machine.cpp
// calls them).
extern uint8_t PopCountTable[256];

void ResetTimingState();
void InitEmulatorTables();
void ResetMachine();

}  // namespace bus
