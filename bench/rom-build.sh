# Shared by bench/workloads/build.sh and bench/scenes/build.sh (sourced, not run): assembles
# one of our ARM programs into a cartridge image with a valid header check, and writes the
# built images into a C++ header as byte arrays. Needs the ARM cross binutils.

# start_rom_build [OUTDIR]: sets `out` (OUTDIR, default `here`, created) and `work` (a
# temporary folder removed when the script exits).
start_rom_build() {
  out="${1:-$here}"
  mkdir -p "$out"
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
}

# build_rom NAME SOURCE_DIR WORK_DIR OUT_DIR [INCLUDE_DIR...]: NAME.s -> OUT_DIR/NAME.gba
build_rom() {
  local name=$1 src=$2 work=$3 out=$4
  shift 4
  local includes=(-I "$src")
  for dir in "$@"; do includes+=(-I "$dir"); done
  arm-none-eabi-as -mcpu=arm7tdmi "${includes[@]}" -o "$work/$name.o" "$src/$name.s"
  arm-none-eabi-ld -Ttext=0x08000000 -e _start -o "$work/$name.elf" "$work/$name.o"
  arm-none-eabi-objcopy -O binary "$work/$name.elf" "$work/$name.gba"
  # Header complement check at 0xBD: -(0x19 + sum of bytes 0xA0-0xBC), modulo 256.
  local sum=0 byte
  for byte in $(od -An -v -tu1 -j 160 -N 29 "$work/$name.gba"); do sum=$((sum + byte)); done
  local check=$(( (-(0x19 + sum)) & 0xFF ))
  printf "\\$(printf '%03o' "$check")" |
    dd of="$work/$name.gba" bs=1 seek=189 conv=notrunc status=none
  rm -f "$out/$name.gba"
  cat "$work/$name.gba" > "$out/$name.gba"
}

# write_image_header HEADER NAMESPACE OUT_DIR NAME...: the images OUT_DIR/NAME.gba as
# `inline constexpr uint8_t k_NAME[]` in namespace NAMESPACE. The header's opening comment
# lines come from standard input.
write_image_header() {
  local header=$1 namespace=$2 out=$3
  shift 3
  {
    sed 's|^|// |'
    echo "#pragma once"
    echo ""
    echo "#include <cstdint>"
    echo ""
    echo "namespace $namespace {"
    local name
    for name in "$@"; do
      echo ""
      echo "// $name.s"
      echo "inline constexpr uint8_t k_$name[] = {"
      od -An -v -tx1 "$out/$name.gba" | sed -e 's/ \([0-9a-f][0-9a-f]\)/ 0x\1,/g' -e 's/^ /   /'
      echo "};"
    done
    echo ""
    echo "}  // namespace $namespace"
  } > "$header"
}
