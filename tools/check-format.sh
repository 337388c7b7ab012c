#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it with the
# repository's .clang-format. Generated files are left out: they stay exactly as their
# generators write them. Run by ./test.sh; `clang-format -i FILE` fixes a file.
set -euo pipefail
cd "$(dirname "$0")/.."
generated=(
  bench/workloads/WorkloadImages.h  # bench/workloads/build.sh
  bios/BuiltinBiosImage.inc         # bios/builtin/make-image.sh
  bench/scenes/SceneImages.h        # bench/scenes/build.sh
  tools/demo/DemoImage.h            # tools/demo/build.sh
)
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h' '*.inc')
else
  mapfile -t files < <(find . -path ./build -prune -o -type f \
                       \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) -print | sed 's|^\./||')
fi
checked=()
for f in "${files[@]}"; do
  skip=0
  for g in "${generated[@]}"; do [ "$f" = "$g" ] && skip=1; done
  # Assembler includes share the .inc ending: only C++ files are formatted.
  case $f in *.inc) head -c 2 "$f" | grep -q '//' || skip=1 ;; esac
  [ $skip -eq 0 ] && [ -f "$f" ] && checked+=("$f")
done
clang-format --dry-run -Werror "${checked[@]}"
echo "formatting: ${#checked[@]} files as .clang-format wants them"
