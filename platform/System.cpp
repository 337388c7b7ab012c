// The parts of the platform layer that are the same on every backend: the monotonic clock, the
// time-stamp counter, gated threads, CPUID and the instruction probes under signal handlers,
// the program's files and the termination signals (see platform/Platform.h).
#include <setjmp.h>
#include <signal.h>
#include <time.h>

#include <condition_variable>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <system_error>

#include "platform/Platform.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define QUORVEX_X86 1
#else
#define QUORVEX_X86 0
#endif

namespace platform {

// --- clocks ---

namespace {

uint64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

class MonotonicClock final : public Clock {
 public:
  uint64_t Now() override { return MonotonicNow(); }

  void SleepUntil(uint64_t deadline, const std::atomic<bool>& abort) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The abort flag is read under the mutex that Wake takes, so no wake-up is lost.
    while (!abort.load()) {
      const uint64_t now = MonotonicNow();
      if (now >= deadline) return;
      wake_.wait_for(lock, std::chrono::nanoseconds(deadline - now));
    }
  }

  void Wake() override {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
};

}  // namespace

Clock& SystemClock() {
  static MonotonicClock clock;
  return clock;
}

uint64_t ReadTimeStampCounter() {
#if QUORVEX_X86
  return __rdtsc();
#else
  return MonotonicNow();
#endif
}

// --- threads ---

// Shared by the Thread object and its thread, so that a thread left running may outlive it.
struct Thread::Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  bool cancelled = false;  // released without ever running the body (destroyed while held)
  bool finished = false;
};

Thread::Thread() = default;

Thread::~Thread() {
  if (!thread_.joinable()) return;
  bool finished;
  {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    if (!gate_->released) gate_->released = gate_->cancelled = true;
    finished = gate_->finished || gate_->cancelled;
  }
  gate_->changed.notify_all();
  if (finished) {
    thread_.join();
  } else {
    thread_.detach();
  }
}

bool Thread::Start(std::function<void()> body) {
  if (thread_.joinable()) return false;
  auto gate = std::make_shared<Gate>();
  try {
    thread_ = std::thread([gate, body = std::move(body)] {
      {
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->changed.wait(lock, [&] { return gate->released; });
        if (gate->cancelled) return;
      }
      body();
      {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->finished = true;
      }
      gate->changed.notify_all();
    });
  } catch (const std::system_error&) {
    return false;
  }
  gate_ = std::move(gate);
  return true;
}

void Thread::Release() {
  if (!gate_) return;
  {
    std::lock_guard<std::mutex> lock(gate_->mutex);
    gate_->released = true;
  }
  gate_->changed.notify_all();
}

bool Thread::Join(uint32_t timeout_ms) {
  if (!thread_.joinable()) return true;
  {
    std::unique_lock<std::mutex> lock(gate_->mutex);
    const auto done = [&] { return gate_->finished || gate_->cancelled; };
    if (timeout_ms == kWaitForever) {
      gate_->changed.wait(lock, done);
    } else if (!gate_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), done)) {
      return false;
    }
  }
  thread_.join();
  gate_.reset();
  return true;
}

// --- the processor ---

bool Cpuid(uint32_t leaf, CpuidResult* result) {
#if QUORVEX_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  // __get_cpuid answers false for a leaf beyond the highest one of its range.
  if (!__get_cpuid(leaf, &a, &b, &c, &d)) return false;
  *result = {a, b, c, d};
  return true;
#else
  (void)leaf;
  *result = {};
  return false;
#endif
}

namespace {

sigjmp_buf ProbeJump;
volatile sig_atomic_t ProbeSignal;

extern "C" void OnProbeSignal(int signal_number) {
  ProbeSignal = signal_number;
  siglongjmp(ProbeJump, 1);
}

// Each probe leaves the MMX/x87 state clean (EMMS or FEMMS) for the code after it.
void ExecuteProbe(ProbeInstruction instruction) {
#if QUORVEX_X86
  switch (instruction) {
    case ProbeInstruction::kEmms: asm volatile("emms"); break;
    case ProbeInstruction::kAndps: asm volatile("andps %%xmm0, %%xmm0" ::: "xmm0"); break;
    case ProbeInstruction::kFemms: asm volatile(".byte 0x0f, 0x0e" ::: "memory"); break;  // femms
    case ProbeInstruction::kPavgbFemms:
      asm volatile("pavgb %%mm0, %%mm0\n\t.byte 0x0f, 0x0e" ::: "mm0", "memory");
      break;
    case ProbeInstruction::kAndpd: asm volatile("andpd %%xmm0, %%xmm0" ::: "xmm0"); break;
  }
#else
  (void)instruction;
  raise(SIGILL);
#endif
}

}  // namespace

ProbeResult RunInstructionProbe(ProbeInstruction instruction) {
  constexpr int kSignals[] = {SIGILL, SIGSEGV, SIGBUS, SIGFPE};
  struct sigaction catcher {};
  catcher.sa_handler = OnProbeSignal;
  sigemptyset(&catcher.sa_mask);
  struct sigaction previous[std::size(kSignals)];
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &catcher, &previous[i]);
  ProbeSignal = 0;
  ProbeResult result = ProbeResult::kRan;
  // The mask is saved and restored, so the signal is no longer blocked after the jump.
  if (sigsetjmp(ProbeJump, 1) == 0) {
    ExecuteProbe(instruction);
  } else {
    result = ProbeSignal == SIGILL ? ProbeResult::kIllegalInstruction : ProbeResult::kOtherFault;
  }
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &previous[i], nullptr);
  return result;
}

// --- the program's files ---

std::filesystem::path ProgramPath(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self;
  if (!argv0 || !*argv0) return {};
  return std::filesystem::absolute(argv0, ec);
}

std::filesystem::path ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::filesystem::path(home) / ".config";
  return {};
}

// --- termination signals ---

namespace {

std::atomic<bool> TerminationFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void OnTerminationSignal(int) { TerminationFlag.store(true); }

}  // namespace

void CatchTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  // The first signal asks for the normal close; a second one meets the default action.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool TerminationRequested() { return TerminationFlag.load(); }

}  // namespace platform
