// A little 32-bit ARM ELF file built in memory: file header, program headers, section
// headers, then the contents. Used by the loader tests and the fuzz seeds (tests/fuzz).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace elf_fixture {

// Lays out the whole image in one growing byte vector. BuildElf first sizes it for the file header
// and both header tables, then appends each segment's and section's contents, recording the
// vector's size just before the append as that entry's file offset. Put16 and Put32 store
// little-endian and only overwrite bytes that already exist, so a table must have its room before
// its fields are written.
inline void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = x & 0xFF;
  v[at + 1] = (x >> 8) & 0xFF;
}
inline void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  Put16(v, at, x & 0xFFFF);
  Put16(v, at + 2, x >> 16);
}

struct ElfSegment {
  uint32_t paddr;
  std::vector<uint8_t> data;
};
struct ElfSection {
  uint32_t type;  // 1 PROGBITS, 8 NOBITS
  uint32_t flags;
  uint32_t addr;
  std::vector<uint8_t> data;  // for NOBITS only its size counts
};
constexpr size_t kPhOff = 0x34, kPhSize = 0x20, kShSize = 0x28;

inline std::vector<uint8_t> BuildElf(uint32_t entry, const std::vector<ElfSegment>& segments,
                                     const std::vector<ElfSection>& sections) {
  const size_t sh_off = kPhOff + segments.size() * kPhSize;
  size_t data_off = sh_off + sections.size() * kShSize;
  // Zero-filled, so header fields not set below stay 0. With one segment and one section, sh_off
  // is 0x34 + 0x20 = 0x54 and the contents start at 0x54 + 0x28 = 0x7C.
  std::vector<uint8_t> f(data_off);
  // Stored low byte first, this gives the ELF magic 7F 45 4C 46.
  Put32(f, 0, 0x464C457F);
  f[4] = 1;  // ELFCLASS32
  f[5] = 1;  // little-endian
  Put16(f, 0x12, 40);
  Put32(f, 0x18, entry);
  Put32(f, 0x1C, segments.empty() ? 0 : kPhOff);
  Put32(f, 0x20, sections.empty() ? 0 : static_cast<uint32_t>(sh_off));
  Put16(f, 0x2A, kPhSize);
  Put16(f, 0x2C, static_cast<uint32_t>(segments.size()));
  Put16(f, 0x2E, kShSize);
  Put16(f, 0x30, static_cast<uint32_t>(sections.size()));
  for (size_t i = 0; i < segments.size(); ++i) {
    const size_t ph = kPhOff + i * kPhSize;
    Put32(f, ph + 0x00, 1);  // PT_LOAD
    Put32(f, ph + 0x04, static_cast<uint32_t>(f.size()));
    Put32(f, ph + 0x0C, segments[i].paddr);
    Put32(f, ph + 0x10, static_cast<uint32_t>(segments[i].data.size()));
    f.insert(f.end(), segments[i].data.begin(), segments[i].data.end());
  }
  for (size_t i = 0; i < sections.size(); ++i) {
    const size_t sh = sh_off + i * kShSize;
    Put32(f, sh + 0x04, sections[i].type);
    Put32(f, sh + 0x08, sections[i].flags);
    Put32(f, sh + 0x0C, sections[i].addr);
    Put32(f, sh + 0x10, static_cast<uint32_t>(f.size()));
    Put32(f, sh + 0x14, static_cast<uint32_t>(sections[i].data.size()));
    // A NOBITS section has its size in the header but adds no file bytes, so the next section gets
    // the same offset.
    if (sections[i].type != 8) f.insert(f.end(), sections[i].data.begin(), sections[i].data.end());
  }
  return f;
}

}  // namespace elf_fixture
