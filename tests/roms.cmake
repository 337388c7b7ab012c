# Whole-program checks through the headless runner, included from tests/CMakeLists.txt:
# the public test ROMs (used in place from QUORVEX_TESTROMS_DIR, never copied), the runner's
# own test program, the golden frames, the rebuild of the workload, scene and demo ROMs and a short
# run of each frame benchmark.

# --- the runner's test program (tests/test_headless.cpp) ---
if(TARGET test_headless)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  add_dependencies(test_headless quorvex-headless)
  target_link_libraries(test_headless PRIVATE PNG::PNG ZLIB::ZLIB)
  target_compile_definitions(test_headless PRIVATE
      QUORVEX_HEADLESS="$<TARGET_FILE:quorvex-headless>")
endif()

# A test that only says why it cannot run: ctest lists it as skipped, never as passed.
function(quorvex_skipped_test name reason)
  add_test(NAME ${name} COMMAND sh -c "echo 'SKIPPED: ${reason}'; exit 77")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# --- public test ROMs (jsmolka gba-tests, MIT) ---
# Each ROM runs its tests, leaves the number of the first failed test in r12 (r7 for
# thumb.gba; 0 when all passed) and ends in a branch-to-self loop. The runner stops there
# and checks that register. The ppu ROMs draw a still picture: their frames are compared by
# CRC below.
set(QUORVEX_JSMOLKA_DIR "${QUORVEX_TESTROMS_DIR}/jsmolka")
set(QUORVEX_TESTROM_SAVES "${CMAKE_CURRENT_BINARY_DIR}/testrom-saves")
if(NOT IS_DIRECTORY "${QUORVEX_JSMOLKA_DIR}")
  message(WARNING "Public test ROMs not found in ${QUORVEX_JSMOLKA_DIR} "
                  "(set QUORVEX_TESTROMS_DIR): their tests are reported as skipped")
endif()

# The save ROMs start from erased save memory: their .sav files go to a folder of the build
# tree (the ROM folder may be read-only), emptied before they run.
add_test(NAME TestRom.ClearSaves COMMAND ${CMAKE_COMMAND} -E rm -rf "${QUORVEX_TESTROM_SAVES}")
set_tests_properties(TestRom.ClearSaves PROPERTIES FIXTURES_SETUP testrom_saves)

# name, ROM path under jsmolka/, result register, expected result.
function(quorvex_testrom name rom reg result)
  set(path "${QUORVEX_JSMOLKA_DIR}/${rom}")
  if(NOT EXISTS "${path}")
    quorvex_skipped_test(TestRom.${name} "test ROM ${path} not found")
    return()
  endif()
  add_test(NAME TestRom.${name}
           COMMAND quorvex-headless "${path}" --frames 300 --until-idle --expect-idle
                   --expect-reg ${reg}=${result} --regs --save-dir "${QUORVEX_TESTROM_SAVES}")
  set_tests_properties(TestRom.${name} PROPERTIES TIMEOUT 60 FIXTURES_REQUIRED testrom_saves)
endfunction()

quorvex_testrom(Arm arm/arm.gba r12 0)
quorvex_testrom(Thumb thumb/thumb.gba r7 0)
quorvex_testrom(Memory memory/memory.gba r12 0)
quorvex_testrom(SaveNone save/none.gba r12 0)
quorvex_testrom(SaveSram save/sram.gba r12 0)
quorvex_testrom(SaveFlash64 save/flash64.gba r12 0)
quorvex_testrom(SaveFlash128 save/flash128.gba r12 0)
# BIOS reads from outside the BIOS: after start-up, after a natively served call (SWI 8), during
# an interrupt handler entered through the built-in BIOS and after its return.
quorvex_testrom(Bios bios/bios.gba r12 0)
# Test 1, "Test two stage pipeline": the program overwrites the two instructions after the
# store with zeros. The hardware has fetched them already and runs the old ones; the
# interpreter fetches each instruction when it executes it (no prefetch queue), so it runs
# the new words and stops at 1. Every later test passes.
quorvex_testrom(Nes nes/nes.gba r12 1)

# --- golden frames ---
# The CRC-32 of the frame buffer after a number of frames, every frame drawn. The pictures
# were checked by eye once (--png) and their CRCs kept here; a change in any of them is a
# change of what the picture unit draws.
function(quorvex_golden_frame name rom frames crc)
  if(NOT EXISTS "${rom}")
    quorvex_skipped_test(GoldenFrame.${name} "ROM ${rom} not found")
    return()
  endif()
  add_test(NAME GoldenFrame.${name} COMMAND quorvex-headless "${rom}" --frames ${frames} --crc)
  set_tests_properties(GoldenFrame.${name} PROPERTIES TIMEOUT 60
                       PASS_REGULAR_EXPRESSION "crc32 ${crc}")
endfunction()

# jsmolka ppu: white text on black; 15 bands of blue; light and dark blue stripes.
quorvex_golden_frame(PpuHello "${QUORVEX_JSMOLKA_DIR}/ppu/hello.gba" 20 259DEBC5)
quorvex_golden_frame(PpuShades "${QUORVEX_JSMOLKA_DIR}/ppu/shades.gba" 20 305FC9F4)
quorvex_golden_frame(PpuStripes "${QUORVEX_JSMOLKA_DIR}/ppu/stripes.gba" 20 29EDD474)
# Our scene programs (bench/scenes, sources beside them).
set(QUORVEX_SCENES "${CMAKE_SOURCE_DIR}/bench/scenes")
quorvex_golden_frame(BusyMode0 "${QUORVEX_SCENES}/busy_mode0.gba" 30 DAB1D864)
quorvex_golden_frame(AffineMode1 "${QUORVEX_SCENES}/affine_mode1.gba" 30 9E12D83B)
quorvex_golden_frame(BitmapMode3 "${QUORVEX_SCENES}/bitmap_mode3.gba" 30 9F6C8655)

# --- workload ROMs of the frame benchmarks (bench/workloads) ---
# The committed .gba files and their embedded copy must be what the sources build to.
set(QUORVEX_WORKLOADS "${CMAKE_SOURCE_DIR}/bench/workloads")
find_program(QUORVEX_ARM_LD arm-none-eabi-ld)
if(QUORVEX_ARM_AS AND QUORVEX_ARM_LD AND QUORVEX_ARM_OBJCOPY)
  set(rebuilt "${CMAKE_CURRENT_BINARY_DIR}/workloads-rebuilt")
  set(compare "")
  foreach(file thumb_rom.gba arm_iwram.gba vblank_halt.gba WorkloadImages.h)
    string(APPEND compare " && cmp '${QUORVEX_WORKLOADS}/${file}' '${rebuilt}/${file}'")
  endforeach()
  add_test(NAME Workloads.RebuildIsIdentical
           COMMAND sh -c "bash '${QUORVEX_WORKLOADS}/build.sh' '${rebuilt}'${compare}")
  set(rebuilt "${CMAKE_CURRENT_BINARY_DIR}/scenes-rebuilt")
  set(compare "")
  foreach(file busy_mode0.gba affine_mode1.gba bitmap_mode3.gba SceneImages.h)
    string(APPEND compare " && cmp '${QUORVEX_SCENES}/${file}' '${rebuilt}/${file}'")
  endforeach()
  add_test(NAME Scenes.RebuildIsIdentical
           COMMAND sh -c "bash '${QUORVEX_SCENES}/build.sh' '${rebuilt}'${compare}")
  set(QUORVEX_DEMO "${CMAKE_SOURCE_DIR}/tools/demo")
  set(rebuilt "${CMAKE_CURRENT_BINARY_DIR}/demo-rebuilt")
  add_test(NAME Demo.RebuildIsIdentical
           COMMAND sh -c "bash '${QUORVEX_DEMO}/build.sh' '${rebuilt}' && cmp '${QUORVEX_DEMO}/demo.gba' '${rebuilt}/demo.gba' && cmp '${QUORVEX_DEMO}/DemoImage.h' '${rebuilt}/DemoImage.h'")
else()
  quorvex_skipped_test(Workloads.RebuildIsIdentical
                       "arm-none-eabi-as, -ld or -objcopy not found: workload rebuild not checked")
  quorvex_skipped_test(Scenes.RebuildIsIdentical
                       "arm-none-eabi-as, -ld or -objcopy not found: scene rebuild not checked")
  quorvex_skipped_test(Demo.RebuildIsIdentical
                       "arm-none-eabi-as, -ld or -objcopy not found: demo rebuild not checked")
endif()

# --- frame benchmarks: each runs briefly, to show it works (speed is not judged here) ---
if(QUORVEX_BUILD_BENCH)
  foreach(workload ThumbRom ArmIwram VblankHalt)
    add_test(NAME Bench.${workload}Runs
             COMMAND bench_frames --benchmark_filter=^BM_${workload}$
                     --benchmark_min_time=0.01)
    set_tests_properties(Bench.${workload}Runs PROPERTIES TIMEOUT 120)
  endforeach()
endif()
