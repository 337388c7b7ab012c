// The machine's control API: start-up, loading an image, reset, close, running for a number
// of cycles or to the next frame, and the V-blank seam through which the front end hands in
// the key word, paces the frames and takes the drawn ones. The one load-reset-run sequence of
// the headless runner, the tests, the benchmarks and the desktop front end (whose ROM control,
// host/Emulator.h, builds on it). Defined in host/Machine.cpp; called on one thread at a
// time, never while RunCpu runs elsewhere (the emulation hold of host/Emulator.h sees to it).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace platform {
class Presenter;
}

namespace host {

// --- the key word ---
// 32 bits, 1 = held. Bits 0-9 are the keypad keys in KEYINPUT's order, bits 10-11 two extra
// host keys (they do not reach KEYINPUT), bit 31 fast forward.
//   31 fast forward | 11-10 extra | 9 L | 8 R | 7 Down | 6 Up | 5 Left | 4 Right | 3 Start |
//   2 Select | 1 B | 0 A
constexpr uint32_t KEY_A = 1u << 0;
constexpr uint32_t KEY_B = 1u << 1;
constexpr uint32_t KEY_SELECT = 1u << 2;
constexpr uint32_t KEY_START = 1u << 3;
constexpr uint32_t KEY_RIGHT = 1u << 4;
constexpr uint32_t KEY_LEFT = 1u << 5;
constexpr uint32_t KEY_UP = 1u << 6;
constexpr uint32_t KEY_DOWN = 1u << 7;
constexpr uint32_t KEY_R = 1u << 8;
constexpr uint32_t KEY_L = 1u << 9;
constexpr uint32_t KEY_EXTRA_1 = 1u << 10;
constexpr uint32_t KEY_EXTRA_2 = 1u << 11;
constexpr uint32_t KEY_FAST_FORWARD = 1u << 31;
// The key words of the keyboard and the joystick, written by the UI thread (the desktop's
// key events and joystick timer), read at every V-blank by the emulation thread.
extern std::atomic<uint32_t> KeyboardKeys;
extern std::atomic<uint32_t> JoystickKeys;

// --- start-up ---
// Program start, before the first load: the timing reset of the whole machine.
void InitMachine();
// Reads a BIOS image into BIOS memory; every later load boots through it. Only a regular file
// of exactly 16384 bytes is taken. On failure BIOS memory is unchanged and *error (when
// given) names the file and the reason.
bool LoadBiosFile(const std::filesystem::path& path, std::string* error = nullptr);

// --- load, reset, close ---
struct LoadSettings {
  std::filesystem::path SaveFolder;  // where the .sav file is read and written; empty: beside
                                     // the image
  int32_t FlashSize = 0;             // Flash chip size in bytes; 0 decides by the game's use
};

// Loads a cartridge image file (.gba, .agb, .bin, .elf, .mb), builds the per-load tables,
// resets the machine and reads the image's .sav file. A loaded image is closed first (its
// dirty save written); a file name of another kind is refused before that and leaves the
// loaded image running. On failure *error (when given) is one line naming the file and the
// reason, and nothing is loaded.
bool LoadRom(const std::filesystem::path& path, const LoadSettings& settings,
             std::string* error = nullptr);
// Loads a raw cartridge image held in memory (the runner's demo, tests, benchmarks; an empty
// image is a blank cartridge): the same sequence without save memory and without a save file.
bool LoadRomImage(std::span<const uint8_t> image, std::string* error = nullptr);
// The power-on reset of the loaded image (the Reset command).
void ResetRom();
// Ends the loaded image: writes a dirty save, resets the sound and clears its buffers, frees
// the image, its memories and save chips, and blanks the presenter's picture. Nothing when
// no image is loaded.
void CloseRom();
bool RomLoaded();
// 0 until the first image was started or one was closed: the first start clears the sound
// buffers, every later one resets the sound (host/Emulator.cpp).
extern uint8_t EmulatorStarted;

// --- running ---
enum class RunEnd {
  kDone,      // the cycles asked for have run
  kEnded,     // a V-blank hook called EndRun
  kStuck,     // the CPU stays at an undefined instruction
  kNoVblank,  // no V-blank in a long run of calls: the program keeps cutting them short
};
// RunCpu calls without a V-blank after which a run is given up (kNoVblank). A frame normally
// takes one call, plus one per interrupt cut; only a program that cuts its calls short over
// and over (an interrupt enable written again and again while a request is pending) gets
// this far without a frame.
constexpr uint32_t kMaxCallsWithoutVblank = 10000;
// One call of the run function with this cycle budget (host::RunEmulationSlice makes the
// emulation thread's slice of such calls).
void RunSlice(int32_t budget);
// Runs until `cycles` more cycles of video timing have passed. The run ends at the first event
// check at or after the target: exactly there when the target lies on a line boundary (whole
// frames from a reset, RunFrame), otherwise less than a line beyond it.
RunEnd RunCycles(uint64_t cycles);
// Runs to the start of the next V-blank.
RunEnd RunFrame();
// From a V-blank hook: RunCycles or RunFrame returns after the current event check.
void EndRun();
// V-blank starts since the last load or reset.
uint64_t VblankCount();
// Cycles of video timing since the last load or reset, from the video position: the line
// events keep VCOUNT, the H-blank bit and LineCountdown exact to the cycle.
uint64_t CyclesSinceReset();

// --- the V-blank seam ---
// What a front end or test does at V-blank; either may be null (no key held, nothing shown).
struct VblankHooks {
  uint32_t (*ReadKeys)();  // at every V-blank start, the frame drawn or skipped: keys held,
                           // joined with KeyboardKeys and JoystickKeys
  void (*PresentFrame)();  // at the V-blank of every drawn frame: bus::FrameBuffer is complete
};
void SetVblankHooks(const VblankHooks& hooks);
// The picture's destination: it gets bus::FrameBuffer at every drawn frame while a ROM runs
// (Running) and is blanked by CloseRom. Null: none. Set with the emulation thread held.
void SetPresenter(platform::Presenter* presenter);

// Frames skipped from drawing per drawn frame (one in FrameSkipLevel + 1 is drawn and
// presented, 8 more while fast-forwarding), 0..60. Written by the frame pacing (the V-blank
// below, and each load: host/FramePacing.h) or a test; read by the line events.
extern uint32_t FrameSkipLevel;

// Called by the line events (cpu/LineEvents.cpp) at the start of every V-blank: counts the
// frame, returns the key word (the hook's keys, KeyboardKeys and JoystickKeys) and lets the
// frame pacing step the frame skip and, when no sound device paces, wait for the frame's time.
uint32_t AdaptFrameSkipAndReadKeys();
// Called by the line events at the V-blank of every drawn frame.
void PresentFrame();

}  // namespace host
