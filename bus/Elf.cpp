// The ELF image loader: the file header, then every program header and every allocated
// section whose address lies in the destination window (ROM, or work RAM for a multiboot
// program). All offsets and sizes come from the file, so each is checked in 64 bits against
// the file and the window before use.
#include "bus/Elf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bus/GBAcore.h"

namespace bus {

namespace {

// File header (ELF32):
//   0x00 magic 7F 'E' 'L' 'F'  0x04 class (1 = 32-bit)  0x12 machine (40 = ARM)
//   0x18 entry  0x1C phoff  0x20 shoff  0x2A phentsize  0x2C phnum  0x2E shentsize  0x30 shnum
constexpr size_t kFileHeaderSize = 0x34;
constexpr uint32_t kElfMagic = 0x464C457F;
constexpr uint8_t kElfClass32 = 1;
constexpr uint32_t kMachineArm = 40;
// Program header: 0x04 offset  0x0C physical address  0x10 size in the file.
constexpr uint32_t kProgramHeaderMin = 0x14;
// Section header: 0x04 type  0x08 flags  0x0C address  0x10 offset  0x14 size.
constexpr uint32_t kSectionHeaderMin = 0x18;
constexpr uint32_t SHF_ALLOC = 1 << 1;
constexpr uint32_t SHT_NOBITS = 8;

constexpr uint32_t kMultibootEntry = 0x02000000;

struct Window {
  uint8_t* Buffer;
  uint32_t Base;
  uint32_t Size;
  const char* Name;
};

uint32_t Read16(const uint8_t* p) { return Load16(p); }
uint32_t Read32(const uint8_t* p) { return Load32(p); }

struct Range {
  uint64_t Begin, End;
  bool Overlaps(const Range& other) const {
    return Begin < End && other.Begin < other.End && Begin < other.End && other.Begin < End;
  }
};

std::string Hex(uint64_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
  return text;
}

}  // namespace

bool ElfLoader::Load(const uint8_t* file, size_t size) {
  auto refuse = [this](std::string reason) {
    Error = std::move(reason);
    return false;
  };
  if (size < kFileHeaderSize) return refuse("ELF file header is truncated");
  if (Read32(file) != kElfMagic || file[4] != kElfClass32 || Read16(file + 0x12) != kMachineArm) {
    return refuse("not a 32-bit ARM ELF file");
  }
  const uint32_t entry = Read32(file + 0x18);
  const uint64_t phoff = Read32(file + 0x1C), shoff = Read32(file + 0x20);
  const uint32_t phentsize = Read16(file + 0x2A), phnum = Read16(file + 0x2C);
  const uint32_t shentsize = Read16(file + 0x2E), shnum = Read16(file + 0x30);

  // Both tables must lie inside the file, apart from each other and from the file header.
  const Range header{0, kFileHeaderSize};
  const Range programs{phoff, phoff + uint64_t{phnum} * phentsize};
  const Range sections{shoff, shoff + uint64_t{shnum} * shentsize};
  if (phnum && phentsize < kProgramHeaderMin) return refuse("program header entries too small");
  if (shnum && shentsize < kSectionHeaderMin) return refuse("section header entries too small");
  if (phnum && programs.End > size)
    return refuse("program header table runs past the end of the file");
  if (shnum && sections.End > size)
    return refuse("section header table runs past the end of the file");
  if (programs.Overlaps(header) || sections.Overlaps(header) || programs.Overlaps(sections)) {
    return refuse("ELF header tables overlap");
  }

  if (entry == kMultibootEntry) Multiboot = 1;
  const Window window = Multiboot ? Window{Ewram, 0x02000000, kEwramMask + 1, "work RAM"}
                                  : Window{Rom, 0x08000000, kRomAddressedSize, "ROM"};

  // Where [address, address + length) lands in the window; null when address lies outside
  // it (the entry is skipped); the refusal when the range runs past the window's end.
  bool bad_range = false;
  auto destination = [&](uint32_t address, uint32_t length, const char* what) -> uint8_t* {
    const uint32_t offset = address - window.Base;
    if (address < window.Base || offset >= window.Size) return nullptr;
    if (uint64_t{offset} + length > window.Size) {
      bad_range = true;
      Error = std::string(what) + " at " + Hex(address) + " of " + Hex(length) +
              " bytes runs past the end of " + window.Name;
      return nullptr;
    }
    if (!Multiboot && length) RomEnd = std::max(RomEnd, offset + length);
    return window.Buffer + offset;
  };
  auto in_file = [&](uint64_t offset, uint32_t length, const char* what) {
    if (offset + length <= size) return true;
    Error = std::string(what) + " contents at file offset " + Hex(offset) + " of " + Hex(length) +
            " bytes run past the end of the file";
    return false;
  };

  // Program headers first, whatever their type: p_filesz bytes from p_offset to p_paddr.
  for (uint32_t i = 0; i < phnum; ++i) {
    const uint8_t* ph = file + phoff + uint64_t{i} * phentsize;
    const uint32_t offset = Read32(ph + 0x04), paddr = Read32(ph + 0x0C),
                   filesz = Read32(ph + 0x10);
    uint8_t* dest = destination(paddr, filesz, "segment");
    if (bad_range) return false;
    if (!dest || filesz == 0) continue;
    if (!in_file(offset, filesz, "segment")) return false;
    std::memcpy(dest, file + offset, filesz);
  }

  // Then the allocated sections, so where both cover the same bytes the section's stay.
  // A section without contents in the file (.bss) is zero-filled.
  for (uint32_t i = 0; i < shnum; ++i) {
    const uint8_t* sh = file + shoff + uint64_t{i} * shentsize;
    const uint32_t type = Read32(sh + 0x04), flags = Read32(sh + 0x08);
    const uint32_t addr = Read32(sh + 0x0C), offset = Read32(sh + 0x10), length = Read32(sh + 0x14);
    if (!(flags & SHF_ALLOC)) continue;
    uint8_t* dest = destination(addr, length, "section");
    if (bad_range) return false;
    if (!dest || length == 0) continue;
    if (type == SHT_NOBITS) {
      std::memset(dest, 0, length);
      continue;
    }
    if (!in_file(offset, length, "section")) return false;
    std::memcpy(dest, file + offset, length);
  }
  return true;
}

}  // namespace bus
