// The seed inputs of the fuzz targets, made by our own code: tiny images, save files,
// compressed streams and programs, each in its target's input format (the head of each
// fuzz_<target>.cpp). `fuzz_make_seeds DIR` writes them as DIR/<target>/<name>;
// `fuzz_make_seeds --check DIR` confirms that the committed files (tests/fuzz/seeds) are
// what it makes (the ctest Fuzz.SeedsAreCurrent). Other files in DIR are left alone.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ElfImage.h"
#include "bios/Bios.h"
#include "bios/LzhufEncoder.h"
#include "tools/demo/DemoImage.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// --- programs, hand-assembled (arm-none-eabi-as -mcpu=arm7tdmi), run from 0x08000000 ---

// Writes block 42 of a 6-bit EEPROM by a 73-unit DMA, then reads it back: a 9-unit request
// and a 68-unit read.
constexpr uint32_t kEepromProgram[] = {
    0xE3A00402,  //       mov r0, #0x02000000   request bits, one halfword each
    0xE3A02000,  //       mov r2, #0
    0xE2823001,  // fill: add r3, r2, #1        1 0 | address 101010 | data 1010...
    0xE2033001,  //       and r3, r3, #1
    0xE3520000,  //       cmp r2, #0
    0x03A03001,  //       moveq r3, #1
    0xE0804082,  //       add r4, r0, r2, lsl #1
    0xE1C430B0,  //       strh r3, [r4]
    0xE2822001,  //       add r2, r2, #1
    0xE3520049,  //       cmp r2, #73
    0xBAFFFFF6,  //       blt fill
    0xE3A05301,  //       mov r5, #0x04000000
    0xE28550D4,  //       add r5, r5, #0xD4     DMA3SAD
    0xE3A0640D,  //       mov r6, #0x0D000000
    0xE5850000,  //       str r0, [r5]
    0xE5856004,  //       str r6, [r5, #4]
    0xE3A07049,  //       mov r7, #73
    0xE3877102,  //       orr r7, r7, #0x80000000  73 halfwords, enabled
    0xE5857008,  //       str r7, [r5, #8]
    0xE2801C02,  //       add r1, r0, #0x200    read request: 1 1 | 101010 | 0
    0xE3A03001,  //       mov r3, #1
    0xE1C130B0,  //       strh r3, [r1]
    0xE1C130B2,  //       strh r3, [r1, #2]
    0xE3A02002,  //       mov r2, #2
    0xE2823001,  // req:  add r3, r2, #1
    0xE2033001,  //       and r3, r3, #1
    0xE0814082,  //       add r4, r1, r2, lsl #1
    0xE1C430B0,  //       strh r3, [r4]
    0xE2822001,  //       add r2, r2, #1
    0xE3520009,  //       cmp r2, #9
    0xBAFFFFF8,  //       blt req
    0xE3A03000,  //       mov r3, #0
    0xE1C131B0,  //       strh r3, [r1, #16]
    0xE5851000,  //       str r1, [r5]
    0xE5856004,  //       str r6, [r5, #4]
    0xE3A07009,  //       mov r7, #9
    0xE3877102,  //       orr r7, r7, #0x80000000
    0xE5857008,  //       str r7, [r5, #8]
    0xE2801B01,  //       add r1, r0, #0x400    the block read back: 68 halfwords
    0xE5856000,  //       str r6, [r5]
    0xE5851004,  //       str r1, [r5, #4]
    0xE3A07044,  //       mov r7, #68
    0xE3877102,  //       orr r7, r7, #0x80000000
    0xE5857008,  //       str r7, [r5, #8]
    0xEAFFFFFE,  //       b .
};

// Flash: identification, program, sector erase and the bank switch of a 128 KB chip.
constexpr uint32_t kFlashProgram[] = {
    0xE3A0040E,  //       mov r0, #0x0E000000
    0xE2801C55,  //       add r1, r0, #0x5500
    0xE2811055,  //       add r1, r1, #0x55     0x0E005555
    0xE2802C2A,  //       add r2, r0, #0x2A00
    0xE28220AA,  //       add r2, r2, #0xAA     0x0E002AAA
    0xE3A030AA,  //       mov r3, #0xAA
    0xE5C13000,  //       strb r3, [r1]
    0xE3A03055,  //       mov r3, #0x55
    0xE5C23000,  //       strb r3, [r2]
    0xE3A03090,  //       mov r3, #0x90         identification
    0xE5C13000,  //       strb r3, [r1]
    0xE5D04000,  //       ldrb r4, [r0]
    0xE5D05001,  //       ldrb r5, [r0, #1]
    0xE3A030F0,  //       mov r3, #0xF0
    0xE5C13000,  //       strb r3, [r1]
    0xE3A030AA,  //       mov r3, #0xAA         program 0x42 at 0x10
    0xE5C13000,  //       strb r3, [r1]
    0xE3A03055,  //       mov r3, #0x55
    0xE5C23000,  //       strb r3, [r2]
    0xE3A030A0,  //       mov r3, #0xA0
    0xE5C13000,  //       strb r3, [r1]
    0xE3A03042,  //       mov r3, #0x42
    0xE5C03010,  //       strb r3, [r0, #0x10]
    0xE3A030AA,  //       mov r3, #0xAA         erase the sector at 0x1000
    0xE5C13000,  //       strb r3, [r1]
    0xE3A03055,  //       mov r3, #0x55
    0xE5C23000,  //       strb r3, [r2]
    0xE3A03080,  //       mov r3, #0x80
    0xE5C13000,  //       strb r3, [r1]
    0xE3A030AA,  //       mov r3, #0xAA
    0xE5C13000,  //       strb r3, [r1]
    0xE3A03055,  //       mov r3, #0x55
    0xE5C23000,  //       strb r3, [r2]
    0xE3A03030,  //       mov r3, #0x30
    0xE2806A01,  //       add r6, r0, #0x1000
    0xE5C63000,  //       strb r3, [r6]
    0xE5D67000,  //       ldrb r7, [r6]
    0xE3A030AA,  //       mov r3, #0xAA         bank 1
    0xE5C13000,  //       strb r3, [r1]
    0xE3A03055,  //       mov r3, #0x55
    0xE5C23000,  //       strb r3, [r2]
    0xE3A030B0,  //       mov r3, #0xB0
    0xE5C13000,  //       strb r3, [r1]
    0xE3A03001,  //       mov r3, #1
    0xE5C03000,  //       strb r3, [r0]
    0xE5D08010,  //       ldrb r8, [r0, #0x10]
    0xEAFFFFFE,  //       b .
};

// V-blank and timer interrupts through a handler at 0x03007FFC, waited for with
// VBlankIntrWait; a tone channel playing; display mode 3.
constexpr uint32_t kInterruptProgram[] = {
    0xE321F01F,  //       msr cpsr_c, #0x1F     system mode, interrupts on
    0xE3A00301,  //       mov r0, #0x04000000
    0xE28F1060,  //       adr r1, handler
    0xE3A02403,  //       mov r2, #0x03000000
    0xE2822C7F,  //       add r2, r2, #0x7F00
    0xE58210FC,  //       str r1, [r2, #0xFC]   the interrupt handler
    0xE3A01008,  //       mov r1, #8
    0xE1C010B4,  //       strh r1, [r0, #4]     DISPSTAT: V-blank interrupt
    0xE2803C02,  //       add r3, r0, #0x200
    0xE3A01009,  //       mov r1, #9
    0xE1C310B0,  //       strh r1, [r3]         IE: V-blank, timer 0
    0xE3A01001,  //       mov r1, #1
    0xE5831008,  //       str r1, [r3, #8]      IME
    0xE59F105C,  //       ldr r1, =0x00C0FF00
    0xE5801100,  //       str r1, [r0, #0x100]  timer 0: reload 0xFF00, interrupt, start
    0xE3A01080,  //       mov r1, #0x80
    0xE1C018B4,  //       strh r1, [r0, #0x84]  sound on
    0xE59F1050,  //       ldr r1, =0xFF77
    0xE1C018B0,  //       strh r1, [r0, #0x80]  both sides, full volume
    0xE3A01A0F,  //       mov r1, #0xF000
    0xE1C016B2,  //       strh r1, [r0, #0x62]  tone 1: envelope
    0xE3A01C86,  //       mov r1, #0x8600
    0xE1C016B4,  //       strh r1, [r0, #0x64]  tone 1: frequency, start
    0xE59F103C,  //       ldr r1, =0x0403
    0xE1C010B0,  //       strh r1, [r0]         DISPCNT: mode 3, BG2
    0xEF050000,  // loop: swi 0x050000          VBlankIntrWait
    0xE2855001,  //       add r5, r5, #1
    0xEAFFFFFC,  //       b loop
    0xE3A00301,  // handler: mov r0, #0x04000000
    0xE2800C02,  //       add r0, r0, #0x200
    0xE1D010B2,  //       ldrh r1, [r0, #2]     IF
    0xE1C010B2,  //       strh r1, [r0, #2]
    0xE3A02403,  //       mov r2, #0x03000000
    0xE2822C7F,  //       add r2, r2, #0x7F00
    0xE1D23FB8,  //       ldrh r3, [r2, #0xF8]
    0xE1833001,  //       orr r3, r3, r1
    0xE1C23FB8,  //       strh r3, [r2, #0xF8]  the flags IntrWait looks at
    0xE12FFF1E,  //       bx lr
    0x00C0FF00,  // literal pool
    0x0000FF77,  // literal pool
    0x00000403,  // literal pool
};

// DMA 3 from ROM to VRAM, DMA 0 repeated at every H-blank into a scroll register.
constexpr uint32_t kDmaProgram[] = {
    0xE3A00301,  //       mov r0, #0x04000000
    0xE28050D4,  //       add r5, r0, #0xD4     DMA3: ROM to VRAM, 32-bit, 0x2000 words
    0xE3A01302,  //       mov r1, #0x08000000
    0xE3A02406,  //       mov r2, #0x06000000
    0xE5851000,  //       str r1, [r5]
    0xE5852004,  //       str r2, [r5, #4]
    0xE59F3028,  //       ldr r3, =0x84002000
    0xE5853008,  //       str r3, [r5, #8]
    0xE28050B0,  //       add r5, r0, #0xB0     DMA0: at every H-blank one halfword to BG0HOFS,
                 //       repeated
    0xE3A01402,  //       mov r1, #0x02000000
    0xE2802010,  //       add r2, r0, #0x10
    0xE5851000,  //       str r1, [r5]
    0xE5852004,  //       str r2, [r5, #4]
    0xE59F3010,  //       ldr r3, =0xA2600001
    0xE5853008,  //       str r3, [r5, #8]
    0xE3A01C01,  //       mov r1, #0x0100
    0xE1C010B0,  //       strh r1, [r0]         DISPCNT: mode 0, BG0
    0xEAFFFFFE,  //       b .
    0x84002000,  // literal pool
    0xA2600001,  // literal pool
};

// THUMB: arithmetic, the stack, a store, an I/O read, the Div call and a subroutine with
// block transfers, in a loop. Started in THUMB state.
constexpr uint16_t kThumbProgram[] = {
    0x2001,          //       movs r0, #1
    0x0686,          //       lsls r6, r0, #26      I/O
    0x0647,          //       lsls r7, r0, #25      EWRAM
    0x3403,          // loop: adds r4, r4, #3
    0x4344,          //       muls r4, r0
    0xB510,          //       push {r4, lr}
    0xBC10,          //       pop {r4}
    0x603C,          //       str r4, [r7]
    0x88F5,          //       ldrh r5, [r6, #6]     VCOUNT
    0x2064,          //       movs r0, #100
    0x2107,          //       movs r1, #7
    0xDF06,          //       swi 6                 Div
    0xF000, 0xF801,  //       bl sub
    0xE7F3,          //       b loop
    0x1C3A,          // sub:  adds r2, r7, #0
    0xCA18,          //       ldmia r2!, {r3, r4}
    0xC218,          //       stmia r2!, {r3, r4}
    0x4770,          //       bx lr
};

template <class T, size_t N>
Bytes AsBytes(const T (&units)[N]) {
  Bytes b(sizeof units);
  std::memcpy(b.data(), units, sizeof units);
  return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void PutLe(Bytes& b, uint32_t value, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A cartridge header (0xC0 bytes): a branch over it, then title, game code, maker and the
// complement check.
Bytes Header(const char* title) {
  Bytes h(0xC0, 0);
  const uint32_t branch = 0xEA00002E;  // b 0x080000C0
  std::memcpy(h.data(), &branch, 4);
  std::memcpy(h.data() + 0xA0, title, std::min<size_t>(std::strlen(title), 12));
  std::memcpy(h.data() + 0xAC, "QVSE", 4);
  std::memcpy(h.data() + 0xB0, "01", 2);
  h[0xB2] = 0x96;
  uint32_t sum = 0x19;
  for (int i = 0xA0; i <= 0xBC; ++i) sum += h[i];
  h[0xBD] = static_cast<uint8_t>(0u - sum);
  return h;
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 3));
  return b;
}

// --- the seeds of each target ---

void LoaderSeeds(std::map<std::string, Bytes>& seeds) {
  using namespace elf_fixture;
  const Bytes demo = AsBytes(demo::k_demo);
  const Bytes rom_elf = BuildElf(0x08000000, {{0x08000000, demo}}, {{1, 6, 0x08000000, demo}});
  const Bytes ewram_elf =
      BuildElf(0x02000000, {{0x02000000, demo}}, {{8, 3, 0x02000400, Bytes(64, 0)}});
  seeds["loader/raw"] = Cat({0}, demo);
  seeds["loader/raw_header"] = Cat(Cat({0}, Header("QUORVEX SEED")), demo);
  seeds["loader/multiboot"] = Cat({1}, demo);
  seeds["loader/elf_rom"] = Cat({2}, rom_elf);
  seeds["loader/elf_ewram"] = Cat({2}, ewram_elf);
  seeds["loader/elf_direct"] = Cat({3}, rom_elf);
}

void SaveFileSeeds(std::map<std::string, Bytes>& seeds) {
  struct Seed {
    const char* name;
    uint32_t size_class, setting, play, where;
    size_t contents;
  } table[] = {
      {"sram_64k", 4, 0, 1, 0x0010, 16},          {"sram_32k", 3, 0, 1, 0x7FFF, 16},
      {"sram_256k", 6, 3, 1, 0x0100, 16},         {"flash_128k", 5, 0, 2, 0x1234, 16},
      {"flash_64k_setting", 5, 1, 2, 0x0020, 16}, {"eeprom_512", 1, 0, 3, 0x0005, 16},
      {"eeprom_8k", 2, 0, 3, 0x83FF, 16},         {"odd_size", 0, 0, 0, 0, 100},
  };
  for (const Seed& s : table) {
    Bytes b{static_cast<uint8_t>(s.size_class | s.setting << 3 | s.play << 6)};
    PutLe(b, s.where, 2);
    b.push_back(0x42);
    seeds[std::string("save_file/") + s.name] =
        Cat(Cat(b, Header("SAVE SEED")), Pattern(s.contents));
  }
}

void DecompressionSeeds(std::map<std::string, Bytes>& seeds) {
  // call (10h + n), regions (source | destination << 4), size byte, source offset,
  // destination offset, record offset; then the bytes at the source (its start).
  // The output goes 4 KB into its region, I/O output to the registers themselves.
  constexpr uint32_t kEwram = 0, kRom = 2;  // sources
  constexpr uint32_t kVram = 2, kIo = 8;    // destinations (work RAM is 0 too)
  auto seed = [&](const char* name, uint32_t n, uint32_t source, uint32_t dest, const Bytes& data,
                  uint32_t record = 0) {
    Bytes b{static_cast<uint8_t>(n), static_cast<uint8_t>(source | dest << 4), 0};
    PutLe(b, 0, 2);
    PutLe(b, dest == kIo ? 0 : 0x1000, 2);
    PutLe(b, record, 2);
    seeds[std::string("decompression/") + name] = Cat(b, data);
  };
  auto header = [](uint32_t size, uint32_t type) {
    Bytes h;
    PutLe(h, size << 8 | type, 4);
    return h;
  };
  // BitUnPack: four bytes of 1-bit units into 4-bit units, offset 1 with the zero flag; the
  // record at +16.
  Bytes unpack = {0xA5, 0x0F, 0xF0, 0x55};
  unpack.resize(16, 0);
  PutLe(unpack, 4, 2);
  unpack.push_back(1);
  unpack.push_back(4);
  PutLe(unpack, 0x80000001, 4);
  seed("bitunpack", 0, kEwram, 0, unpack, 16);
  // LZ77: four literals, then 12 bytes from 4 back.
  const Bytes lz77 = Cat(header(16, 0x10), {0x08, 'A', 'B', 'C', 'D', 0x90, 0x03});
  seed("lz77_wram", 1, kEwram, 0, lz77);
  seed("lz77_vram", 2, kEwram, kVram, lz77);
  seed("lz77_from_rom", 1, kRom, 0, lz77);
  // Huffman: a root with two leaves; 8-bit units 'A' 'B' 'B' 'A', and 4-bit units 1 2 1 2...
  seed("huffman_8bit", 3, kEwram, 0, Cat(header(4, 0x28), {1, 0xC0, 'A', 'B', 0, 0, 0, 0x60}));
  seed("huffman_4bit", 3, kEwram, 0,
       Cat(header(4, 0x24), {1, 0xC0, 0x01, 0x02, 0x55, 0x55, 0x55, 0x55}));
  // Run-length: a run of five 'X', then five literals.
  const Bytes rl = Cat(header(10, 0x30), {0x82, 'X', 0x04, 'h', 'e', 'l', 'l', 'o'});
  seed("rl_wram", 4, kEwram, 0, rl);
  seed("rl_vram", 5, kEwram, kVram, rl);
  seed("rl_into_io", 4, kEwram, kIo, Cat(header(8, 0x30), {0x83, 0x00, 0x01, 0x03, 0x04}));
  // The differential unfilters: steps of one.
  const Bytes diff8 = Cat(header(8, 0x81), Bytes(8, 1));
  seed("diff8_wram", 6, kEwram, 0, diff8);
  seed("diff8_vram", 7, kEwram, kVram, diff8);
  seed("diff16", 8, kEwram, 0,
       Cat(header(8, 0x82), {0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00}));
}

void LzhufSeeds(std::map<std::string, Bytes>& seeds) {
  auto seed = [&](const char* name, const Bytes& data) {
    bios::LzhufEncoder encoder;
    Bytes b;
    PutLe(b, static_cast<uint32_t>(data.size()), 2);
    seeds[std::string("lzhuf/") + name] = Cat(b, encoder.Encode(data.data(), data.size()));
  };
  std::string text;
  for (int i = 0; i < 8; ++i) text += "Quorvex LZHUF seed, the same words again. ";
  seed("text", Bytes(text.begin(), text.end()));
  seed("pattern", Pattern(300));
  seed("empty", {});
  Bytes bios;
  PutLe(bios, 0x4000, 2);
  seeds["lzhuf/builtin_bios"] =
      Cat(bios, Bytes(bios::PackedBiosImage, bios::PackedBiosImage + bios::PackedBiosImageSize));
}

void CpuSeeds(std::map<std::string, Bytes>& seeds) {
  // options: bits 0-2 the Flash setting (2 = 128 KB), bit 3 THUMB.
  seeds["cpu/demo"] = Cat({0}, AsBytes(demo::k_demo));
  seeds["cpu/eeprom_dma"] = Cat({0}, AsBytes(kEepromProgram));
  seeds["cpu/flash_128k"] = Cat({2}, AsBytes(kFlashProgram));
  seeds["cpu/interrupts_sound"] = Cat({0}, AsBytes(kInterruptProgram));
  seeds["cpu/dma"] = Cat({0}, AsBytes(kDmaProgram));
  seeds["cpu/thumb"] = Cat({8}, AsBytes(kThumbProgram));
}

void SettingsSeeds(std::map<std::string, Bytes>& seeds) {
  auto seed = [&](const char* name, std::string_view text) {
    seeds[std::string("settings/") + name] = Bytes(text.begin(), text.end());
  };
  seed("written",
       "[Quorvex]\nTitleName=GBA\nVersion=1\nLastfile=/home/user/game.gba\nAutorun=1\n"
       "Topmost=0\nThread=0\nSfreq=44100\nX=-2147483648\nY=-2147483648\nWX=0\nWY=0\n");
  seed("clamped", "[Quorvex]\r\nCPU=10\r\nThread=99\r\nFlash=64\r\nSfreq=8000\r\n");
  seed("other_sections",
       "; comment\n[Other]\nAutorun=0\n[Quorvex]\nWX = 480\nWY=  320x\n[quorvex]\nX=5\n");
  seed("huge_numbers",
       "[Quorvex]\nX=99999999999999999999\nY=-99999999999999999999\nFlash=4194304\n");
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] DIR\n", argv[0]);
    return 2;
  }
  const fs::path dir = argv[argc - 1];
  std::map<std::string, Bytes> seeds;
  LoaderSeeds(seeds);
  SaveFileSeeds(seeds);
  DecompressionSeeds(seeds);
  LzhufSeeds(seeds);
  CpuSeeds(seeds);
  SettingsSeeds(seeds);
  int stale = 0;
  for (const auto& [name, bytes] : seeds) {
    const fs::path path = dir / name;
    if (check) {
      if (ReadFile(path) != bytes) {
        std::fprintf(stderr, "%s differs from what fuzz_make_seeds makes\n", path.string().c_str());
        ++stale;
      }
      continue;
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::printf("%zu seeds %s\n", seeds.size(),
              check ? (stale ? "checked: some differ" : "checked") : "written");
  return stale ? 1 : 0;
}
