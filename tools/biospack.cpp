// quorvex-biospack: packs the raw built-in BIOS image (assembled from bios/builtin/bios.s) into
// the LZHUF stream the emulator unpacks at load, written as a C++ byte list for
// bios/BuiltinBiosImage.inc. Run by bios/builtin/make-image.sh; the packer itself is
// bios/LzhufEncoder.h, on the same tree code as the unpacker.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bios/Lzhuf.h"
#include "bios/LzhufEncoder.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>& data) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

std::string FormatInclude(const std::vector<uint8_t>& packed, size_t unpacked_size) {
  std::string text =
      "// The built-in BIOS image, LZHUF-packed; included by bios/BuiltinBios.cpp.\n"
      "// Generated, do not edit: bios/builtin/make-image.sh assembles bios/builtin/bios.s\n"
      "// (arm-none-eabi-as -mcpu=arm7tdmi, arm-none-eabi-objcopy -O binary) and packs the raw\n"
      "// image with quorvex-biospack. test_bios rebuilds it and checks it is unchanged.\n";
  char line[96];
  std::snprintf(line, sizeof line, "// %zu bytes unpacked, %zu packed.\n", unpacked_size,
                packed.size());
  text += line;
  for (size_t i = 0; i < packed.size(); ++i) {
    std::snprintf(line, sizeof line, "0x%02X,%s", packed[i],
                  (i % 16 == 15 || i + 1 == packed.size()) ? "\n" : " ");
    text += line;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !std::strcmp(argv[1], "--help")) {
    std::fprintf(stderr, "usage: quorvex-biospack <image.bin> <output.inc>\n");
    return argc == 2 ? 0 : 2;
  }
  std::vector<uint8_t> image;
  if (!ReadFile(argv[1], image) || image.empty()) {
    std::fprintf(stderr, "quorvex-biospack: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<uint8_t> packed = bios::PackLzhuf(image.data(), image.size());

  // The stream must give the image back through the emulator's own unpacker.
  std::vector<uint8_t> check(image.size());
  bios::DecompressLzhuf(packed.data(), check.data(), static_cast<uint32_t>(packed.size()),
                        static_cast<uint32_t>(check.size()));
  if (check != image) {
    std::fprintf(stderr, "quorvex-biospack: the packed stream does not unpack to the input\n");
    return 1;
  }

  const std::string text = FormatInclude(packed, image.size());
  std::FILE* out = std::fopen(argv[2], "wb");
  bool written = out && std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (out && std::fclose(out) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "quorvex-biospack: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
