// quorvex-headless: loads a cartridge image and runs it without window, sound device or pacing
// for a fixed number of frames, then prints what was asked (registers, a frame CRC, memory) or
// writes the last frame as a PNG and the sound as a WAV file. Used by the public test-ROM
// ctests, by scripts and by the README's run command; without a ROM it runs its built-in demo
// program (tools/demo/demo.s). It goes through the program's own start-up, ROM control,
// emulation thread and shut-down (host/Main.h, host/Emulator.h) on the headless platform
// layer; only its slice, which ends the run after the frames asked for, is its own.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bus/Cartridge.h"
#include "bus/GBAcore.h"
#include "cpu/ARM.h"
#include "host/Emulator.h"
#include "host/Machine.h"
#include "host/Main.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/headless/NullAudioStream.h"
#include "sound/Audio.h"
#include "tools/WavWriter.h"
#include "tools/demo/DemoImage.h"

namespace {

constexpr const char* kProgram = "quorvex-headless";

constexpr uint64_t kCyclesPerFrame = cpu::kFrameCycles;

// Branches to themselves: the idle loop a finished program sits in.
constexpr uint32_t kArmBranchToSelf = 0xEAFFFFFE;  // b .
constexpr uint32_t kThumbBranchToSelf = 0xE7FE;    // b .
constexpr uint64_t kDefaultFrames = 60;
constexpr uint64_t kMaxFrames = 100000000;  // far beyond any use; keeps the cycle count exact
constexpr uint32_t kMaxPeekLength = 0x10000;

// The keypad keys of --keys.
struct KeyName {
  const char* name;
  uint32_t bit;
};
constexpr KeyName kKeyNames[] = {{"A", host::KEY_A},           {"B", host::KEY_B},
                                 {"SELECT", host::KEY_SELECT}, {"START", host::KEY_START},
                                 {"RIGHT", host::KEY_RIGHT},   {"LEFT", host::KEY_LEFT},
                                 {"UP", host::KEY_UP},         {"DOWN", host::KEY_DOWN},
                                 {"R", host::KEY_R},           {"L", host::KEY_L}};

struct KeyChange {
  uint64_t frame;  // held from the V-blank of this frame (0-based) on
  uint32_t keys;
};

struct Peek {
  uint32_t address;
  uint32_t length;
};

struct ExpectedReg {
  unsigned index;
  uint32_t value;
};

struct Options {
  std::string rom;  // empty: the built-in demo
  uint64_t frames = kDefaultFrames;
  std::string bios;
  std::string config;
  std::string png;
  std::string wav;
  std::string save_dir;
  bool regs = false;
  bool crc = false;
  bool until_idle = false;
  bool expect_idle = false;
  std::vector<Peek> peeks;
  std::vector<KeyChange> keys;
  std::vector<ExpectedReg> expected;
};

void PrintUsage() {
  std::printf(
      "usage: %s [ROM] [options]\n"
      "Runs a cartridge image (.gba, .agb, .bin, .elf, .mb) for a number of frames of\n"
      "280896 cycles, with every frame drawn and no wall-clock pacing (two runs print the\n"
      "same), then prints what the options ask for (the registers when nothing is\n"
      "asked). Without a ROM it runs the built-in demo program.\n"
      "\n"
      "options:\n"
      "  --frames N         frames to run (default %d)\n"
      "  --bios FILE        boot through this 16384-byte BIOS image instead of the\n"
      "                     built-in BIOS (which starts the cartridge directly)\n"
      "  --save-dir DIR     read and write the .sav file in DIR (default: beside the ROM)\n"
      "  --config FILE      read the settings from FILE and write them back (default:\n"
      "                     none, the built-in defaults)\n"
      "  --keys F:KEYS,...  from the V-blank of frame F (0-based) on, hold KEYS: names from\n"
      "                     A B SELECT START RIGHT LEFT UP DOWN R L joined with +, empty\n"
      "                     for none (example: --keys 10:START,12:,30:A+RIGHT)\n"
      "  --until-idle       stop once the program has sat in a branch-to-self loop for a\n"
      "                     whole frame, and print the frame count\n"
      "  --regs             print r0-r15 and CPSR after the run\n"
      "  --crc              print the CRC-32 of the frame buffer (240x160 RGB565, LE)\n"
      "  --png FILE         write the last frame as a 240x160 PNG\n"
      "  --wav FILE         write the sound of the run as a 16-bit stereo WAV file\n"
      "                     (at the settings' Sfreq rate: 44100 Hz unless --config\n"
      "                     sets 22050 or 11025; the same bytes on every run)\n"
      "  --peek ADDR:LEN    print LEN bytes of emulated memory from hex ADDR, read\n"
      "                     through the bus after the run (repeatable)\n"
      "  --expect-reg rN=V  exit 1 unless register rN holds V after the run (V decimal\n"
      "                     or 0x-prefixed hex; repeatable)\n"
      "  --expect-idle      exit 1 unless --until-idle found the idle loop\n"
      "  --help             this text\n"
      "\n"
      "Exit status: 0 done, 1 the image, BIOS, PNG or WAV file could not be used or an\n"
      "expectation failed, 2 bad arguments.\n",
      kProgram, static_cast<int>(kDefaultFrames));
}

// One clear line on stderr.
void Complain(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// --- argument parsing ---

bool ParseNumber(const std::string& text, int base, uint64_t limit, uint64_t* out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, base);
  if (errno || *end != '\0' || value > limit) return false;
  *out = value;
  return true;
}

// Decimal, or hex after 0x (never octal, so 010 is ten).
bool ParseValue(const std::string& text, uint64_t limit, uint64_t* out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ParseNumber(text.substr(2), 16, limit, out);
  }
  return ParseNumber(text, 10, limit, out);
}

// Hex with or without 0x.
bool ParseHex(const std::string& text, uint64_t limit, uint64_t* out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ParseNumber(text.substr(2), 16, limit, out);
  }
  return ParseNumber(text, 16, limit, out);
}

bool ParseKeyNames(const std::string& text, uint32_t* keys) {
  *keys = 0;
  if (text.empty()) return true;
  size_t start = 0;
  for (;;) {
    const size_t plus = text.find('+', start);
    std::string name = text.substr(start, plus == std::string::npos ? plus : plus - start);
    for (char& c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const auto* found = std::find_if(std::begin(kKeyNames), std::end(kKeyNames),
                                     [&](const KeyName& key) { return name == key.name; });
    if (found == std::end(kKeyNames)) return false;
    *keys |= found->bit;
    if (plus == std::string::npos) return true;
    start = plus + 1;
  }
}

bool ParseKeySchedule(const std::string& text, std::vector<KeyChange>* schedule) {
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string item = text.substr(start, comma == std::string::npos ? comma : comma - start);
    const size_t colon = item.find(':');
    if (colon == std::string::npos) return false;
    KeyChange change{};
    if (!ParseNumber(item.substr(0, colon), 10, kMaxFrames, &change.frame)) return false;
    if (!ParseKeyNames(item.substr(colon + 1), &change.keys)) return false;
    schedule->push_back(change);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // Later entries win at equal frames: keep the given order among them.
  std::stable_sort(schedule->begin(), schedule->end(),
                   [](const KeyChange& a, const KeyChange& b) { return a.frame < b.frame; });
  return true;
}

bool ParsePeek(const std::string& text, Peek* peek) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  uint64_t address = 0, length = 0;
  if (!ParseHex(text.substr(0, colon), 0xFFFFFFFF, &address)) return false;
  if (!ParseValue(text.substr(colon + 1), kMaxPeekLength, &length) || length == 0) return false;
  *peek = {static_cast<uint32_t>(address), static_cast<uint32_t>(length)};
  return true;
}

bool ParseExpectedReg(const std::string& text, ExpectedReg* expected) {
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals < 2 || (text[0] != 'r' && text[0] != 'R')) {
    return false;
  }
  uint64_t index = 0, value = 0;
  if (!ParseNumber(text.substr(1, equals - 1), 10, 15, &index)) return false;
  if (!ParseValue(text.substr(equals + 1), 0xFFFFFFFF, &value)) return false;
  *expected = {static_cast<unsigned>(index), static_cast<uint32_t>(value)};
  return true;
}

// Returns 0 to go on, or the exit status (help: 0 after printing; errors: 2).
int ParseArguments(int argc, char** argv, Options* options, bool* help) {
  *help = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    std::string text;
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return 0;
    } else if (arg == "--regs") {
      options->regs = true;
    } else if (arg == "--crc") {
      options->crc = true;
    } else if (arg == "--until-idle") {
      options->until_idle = true;
    } else if (arg == "--expect-idle") {
      options->expect_idle = true;
    } else if (arg == "--frames" || arg == "--bios" || arg == "--png" || arg == "--wav" ||
               arg == "--save-dir" || arg == "--peek" || arg == "--keys" || arg == "--expect-reg" ||
               arg == "--config") {
      if (!value(&text)) {
        Complain(arg + " needs a value (see --help)");
        return 2;
      }
      bool good = true;
      if (arg == "--frames") {
        good = ParseValue(text, kMaxFrames, &options->frames);
      } else if (arg == "--bios") {
        options->bios = text;
      } else if (arg == "--config") {
        options->config = text;
      } else if (arg == "--png") {
        options->png = text;
      } else if (arg == "--wav") {
        options->wav = text;
      } else if (arg == "--save-dir") {
        options->save_dir = text;
      } else if (arg == "--peek") {
        Peek peek{};
        good = ParsePeek(text, &peek);
        if (good) options->peeks.push_back(peek);
      } else if (arg == "--keys") {
        good = ParseKeySchedule(text, &options->keys);
      } else {
        ExpectedReg expected{};
        good = ParseExpectedReg(text, &expected);
        if (good) options->expected.push_back(expected);
      }
      if (!good || text.empty()) {
        Complain("bad value for " + arg + ": '" + text + "' (see --help)");
        return 2;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      Complain("unknown option " + arg + " (see --help)");
      return 2;
    } else if (options->rom.empty()) {
      options->rom = arg;
    } else {
      Complain("more than one ROM given: " + options->rom + " and " + arg);
      return 2;
    }
  }
  if (options->expect_idle && !options->until_idle) {
    Complain("--expect-idle needs --until-idle");
    return 2;
  }
  return 0;
}

// --- V-blank hooks: keys, idle detection ---

const std::vector<KeyChange>* KeySchedule;
bool DetectIdle;
uint64_t IdleFrame;  // V-blank count at which the idle loop was found; 0 = not found
bool HaveIdleCandidate;
uint32_t IdleCandidatePc;
uint8_t IdleCandidateArm;

bool AtBranchToSelf(uint32_t pc, bool arm) {
  if (arm) return bus::Load32(bus::HostAddress(pc & ~3u)) == kArmBranchToSelf;
  return bus::Load16(bus::HostAddress(pc & ~1u)) == kThumbBranchToSelf;
}

// The program is idle when the next instruction is the same branch to itself at two V-blanks
// in a row. A halted CPU (waiting for an interrupt) is not idle in this sense.
void CheckIdleAtVblank() {
  const uint32_t pc = cpu::NextFetchAddress;
  const uint8_t arm = cpu::ArmState;
  const bool candidate = !cpu::CpuHalted && AtBranchToSelf(pc, arm);
  if (candidate && HaveIdleCandidate && pc == IdleCandidatePc && arm == IdleCandidateArm) {
    IdleFrame = host::VblankCount();
    host::EndRun();
    return;
  }
  HaveIdleCandidate = candidate;
  IdleCandidatePc = pc;
  IdleCandidateArm = arm;
}

// Every frame is drawn and presented (no frame skip); the frame buffer is read once, after
// the run, so nothing is presented.
uint32_t ReadKeysAtVblank() {
  const uint64_t frame = host::VblankCount() - 1;  // this V-blank's frame, 0-based
  if (DetectIdle && !IdleFrame) CheckIdleAtVblank();
  uint32_t keys = 0;
  for (const KeyChange& change : *KeySchedule) {
    if (change.frame > frame) break;
    keys = change.keys;
  }
  return keys;
}

// --- output ---

void PrintRegisters() {
  cpu::PackCpsr();
  for (int i = 0; i < 16; ++i) {
    std::printf("r%-2d %08X%s", i, cpu::ArmRegs[i], (i % 4 == 3) ? "\n" : "  ");
  }
  std::printf("cpsr %08X\n", cpu::Cpsr);
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  static uint32_t table[256];
  if (!table[1]) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  }
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFF;
}

void PrintPeek(const Peek& peek) {
  for (uint32_t offset = 0; offset < peek.length; offset += 16) {
    const uint32_t row = peek.address + offset;
    std::printf("%08X:", row);
    for (uint32_t k = 0; k < 16 && offset + k < peek.length; ++k) {
      std::printf(" %02X", bus::ReadMem8(row + k) & 0xFF);
    }
    std::printf("\n");
  }
}

char PngErrorText[200];

void OnPngError(png_structp png, png_const_charp message) {
  std::snprintf(PngErrorText, sizeof PngErrorText, "%s", message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The frame buffer as 8-bit RGB: each RGB565 channel widened by repeating its top bits.
// Only plain data lives in this function, as libpng reports errors by longjmp.
bool WritePng(std::FILE* file) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, bus::kScreenWidth, bus::kScreenHeight, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  static uint8_t row[bus::kScreenWidth * 3];
  for (uint32_t y = 0; y < bus::kScreenHeight; ++y) {
    const uint16_t* pixels = bus::FrameBuffer + y * bus::kScreenWidth;
    for (uint32_t x = 0; x < bus::kScreenWidth; ++x) {
      const uint32_t p = pixels[x];
      const uint32_t r = p >> 11, g = (p >> 5) & 0x3F, b = p & 0x1F;
      row[3 * x + 0] = static_cast<uint8_t>(r << 3 | r >> 2);
      row[3 * x + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
      row[3 * x + 2] = static_cast<uint8_t>(b << 3 | b >> 2);
    }
    png_write_row(png, row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// --- the run: the emulation thread's slices up to the frames asked for ---

uint64_t TargetCycles;
host::RunEnd RunOutcome = host::RunEnd::kDone;

// Each slice runs to the target at most; the slice that meets it, or that ends otherwise
// (the idle loop, a stuck CPU), ends the run and the UI loop.
host::SliceEnd RunToTarget(int32_t budget) {
  const uint64_t now = host::CyclesSinceReset();
  host::RunEnd end = host::RunEnd::kDone;
  if (now < TargetCycles) {
    end = host::RunCycles(std::min<uint64_t>(static_cast<uint64_t>(budget), TargetCycles - now));
  }
  if (end == host::RunEnd::kDone && host::CyclesSinceReset() < TargetCycles) {
    return host::SliceEnd::kRan;
  }
  RunOutcome = end;
  host::PlatformServices().ui->Quit();
  return host::SliceEnd::kStop;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  bool help = false;
  if (const int status = ParseArguments(argc, argv, &options, &help)) return status;
  if (help) {
    PrintUsage();
    return 0;
  }

  // Asked for nothing: show the registers.
  if (!options.crc && options.png.empty() && options.wav.empty() && options.peeks.empty() &&
      !options.until_idle && options.expected.empty()) {
    options.regs = true;
  }

  bus::SetSaveWarningHandler(Complain);  // save-file trouble under the runner's name too
  // A BIOS file given here must be usable: the runner does not fall back on the built-in one.
  std::string error;
  if (!options.bios.empty() && !host::LoadBiosFile(options.bios, &error)) {
    Complain(error);
    return 1;
  }

  // The program's start-up on the headless platform: no settings file but the one given, no
  // frame pacing, the sound unit running as with a sound card into a sink that never holds
  // it back.
  platform::HeadlessPlatform headless;
  platform::NullAudioStream audio;
  headless.services.audio = &audio;
  host::StartupOptions startup;
  startup.program = platform::ProgramPath(argv[0]);
  startup.config_home = platform::ConfigHome();
  startup.command_line.config = options.config;
  startup.find_settings_file = false;
  startup.find_bios_file = false;
  startup.pace_frames = false;
  startup.save_folder = options.save_dir;
  int exit_status = 0;
  if (!host::StartUp(headless.services, startup, &exit_status)) {
    for (platform::ShownBox& box : headless.dialogs.boxes) {
      std::replace(box.text.begin(), box.text.end(), '\n', ' ');
      Complain(box.text);
    }
    return exit_status;
  }

  KeySchedule = &options.keys;
  DetectIdle = options.until_idle;
  host::SetVblankHooks({ReadKeysAtVblank, nullptr});
  // Whole frames of 280896 cycles since the reset, or until the idle loop.
  TargetCycles = options.frames * kCyclesPerFrame;
  host::RunSliceFn = RunToTarget;

  // The first task of the UI loop starts the ROM as a dropped file would be and opens the
  // output files; the sound capture begins while the emulation is still held, so only what
  // the run makes is kept (not the silence written by the reset).
  WavWriter wav;
  std::FILE* png_file = nullptr;
  bool ready = false;
  headless.ui.Post([&] {
    host::EmulationHold hold;
    if (options.rom.empty()) {
      host::Running = host::LoadRomImageAndStart({demo::k_demo, sizeof demo::k_demo}) ? 1 : 0;
    } else {
      host::OpenRomFile(options.rom);
    }
    if (!host::Running.load()) {
      error = host::LastLoadError;
    } else if (!options.wav.empty() && !wav.Open(options.wav, sound::OutputRate())) {
      error = "cannot write WAV file " + options.wav + ": " + wav.Error();
    } else if (!options.png.empty() && !(png_file = std::fopen(options.png.c_str(), "wb"))) {
      error = "cannot write PNG file " + options.png + ": " + std::strerror(errno);
    } else {
      ready = true;
    }
    if (!ready) {
      host::Running = 0;
      headless.ui.Quit();
      return;
    }
    if (options.rom.empty()) std::printf("built-in demo, %" PRIu64 " frames\n", options.frames);
    if (wav.IsOpen()) {
      audio.SetCapture([&wav](const uint8_t* data, uint32_t bytes) { wav.Append(data, bytes); });
    }
  });
  host::RunMessageLoop(false);
  if (!ready) {
    Complain(error);
    host::ShutDown();
    return 1;
  }

  int status = 0;
  if (RunOutcome == host::RunEnd::kStuck) {
    std::printf("stopped at an undefined instruction at %08X (%s state) in frame %" PRIu64 "\n",
                cpu::NextFetchAddress, cpu::ArmState ? "ARM" : "THUMB",
                host::CyclesSinceReset() / kCyclesPerFrame);
  } else if (RunOutcome == host::RunEnd::kNoVblank) {
    std::printf("stopped: no V-blank in %u run calls (the program keeps cutting them short)\n",
                host::kMaxCallsWithoutVblank);
  }
  if (options.until_idle) {
    if (IdleFrame) {
      std::printf("idle at frame %" PRIu64 "\n", IdleFrame);
    } else {
      std::printf("idle loop not reached in %" PRIu64 " frames\n", options.frames);
      if (options.expect_idle) {
        Complain("the program did not reach its idle loop");
        status = 1;
      }
    }
  }
  if (options.regs) PrintRegisters();
  if (options.crc) {
    std::printf("crc32 %08X\n",
                Crc32(reinterpret_cast<const uint8_t*>(bus::FrameBuffer), bus::kFrameBufferBytes));
  }
  for (const Peek& peek : options.peeks) PrintPeek(peek);
  for (const ExpectedReg& expected : options.expected) {
    const uint32_t got = cpu::ArmRegs[expected.index];
    if (got != expected.value) {
      char line[96];
      std::snprintf(line, sizeof line, "r%u is 0x%08X, expected 0x%08X", expected.index, got,
                    expected.value);
      Complain(line);
      status = 1;
    }
  }
  if (png_file) {
    const bool written = WritePng(png_file);
    if (std::fclose(png_file) != 0 || !written) {
      Complain("cannot write PNG file " + options.png +
               (PngErrorText[0] ? std::string(": ") + PngErrorText : std::string()));
      status = 1;
    }
  }
  if (wav.IsOpen()) {
    const std::span<const int16_t> pending = sound::PendingOutput();
    wav.Append(pending.data(), pending.size_bytes());
    if (!wav.Close()) {
      Complain("cannot write WAV file " + options.wav + ": " + wav.Error());
      status = 1;
    }
  }
  std::fflush(stdout);
  host::ShutDown();  // writes a dirty save (and the settings given with --config)
  return status;
}
