#!/bin/sh
# Rebuilds bios/BuiltinBiosImage.inc from bios/builtin/bios.s: assemble, take the raw 16 KB
# image, LZHUF-pack it. The output depends only on these sources and the packer.
# usage: make-image.sh <path to quorvex-biospack> [output file, default bios/BuiltinBiosImage.inc]
# ARM_AS and ARM_OBJCOPY override the cross tools.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
pack=$1
out=${2:-$here/../BuiltinBiosImage.inc}
as=${ARM_AS:-arm-none-eabi-as}
objcopy=${ARM_OBJCOPY:-arm-none-eabi-objcopy}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$as" -mcpu=arm7tdmi -o "$tmp/bios.o" "$here/bios.s"
"$objcopy" -O binary -j .text "$tmp/bios.o" "$tmp/bios.bin"
"$pack" "$tmp/bios.bin" "$out"
