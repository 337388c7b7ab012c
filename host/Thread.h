// The thread wrapper (ThreadBase: one overridable operation, Run) and the emulation thread
// (EmulationThread, whose Run loop runs the slices while a ROM runs). ThreadBase sits on the
// platform's gated thread: created held, released by Resume, stopped by clearing ThreadAlive
// and waiting with a time-out; a thread is never killed. Used by RunMessageLoop
// (host/Emulator.cpp); ThreadBase is defined in host/Thread.cpp, EmulationThread::Run beside
// the run control in host/Emulator.cpp.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/Platform.h"

namespace host {

class ThreadBase {
 public:
  // Results of the operations.
  static constexpr int kDone = 0;
  static constexpr int kNoThread = -1;        // no thread exists, or it could not be created
  static constexpr int kAlreadyStarted = -3;  // Start while a thread exists
  static constexpr int kTimedOut = -4;        // Stop's wait ran out; the thread is still held
  static constexpr uint32_t kWaitForever = platform::Thread::kWaitForever;

  // Creates the thread held (Start): Run does not begin before Resume.
  ThreadBase();
  // Stops a thread still held and waits for it. A class that overrides Run must stop the
  // thread in its own destructor, while its Run is still whole.
  virtual ~ThreadBase();
  ThreadBase(const ThreadBase&) = delete;
  ThreadBase& operator=(const ThreadBase&) = delete;

  int Start();
  // Lets Run begin (0 also when it had already begun).
  int Resume();
  // Clears ThreadAlive, releases a thread not yet resumed (Run then never begins), wakes it
  // (WakeForStop) and waits up to timeout_ms for it to end; then its exit code goes to
  // *exit_code when given.
  int Stop(uint32_t* exit_code, uint32_t timeout_ms);

  bool Alive() const { return ThreadAlive.load(); }

 protected:
  // The thread's work; its result is the exit code. The base does nothing.
  virtual uint32_t Run() { return 0; }
  // Called by Stop after ThreadAlive was cleared, so that a waiting Run sees it at once.
  virtual void WakeForStop() {}

  // Set by Start, cleared by Stop and when Run returns.
  std::atomic<bool> ThreadAlive{false};

 private:
  void ThreadProc();

  platform::Thread thread_;
  bool resumed_ = false;
  uint32_t ThreadExitCode = 0;
};

// Runs RunSliceFn(RunSliceCycles) while ThreadAlive, a ROM runs (Running), it is not paused
// and no hold waits, with the slice mutex held around each slice; idles otherwise (woken at
// once by any change, else after 100 ms idle or 20 ms paused).
class EmulationThread final : public ThreadBase {
 public:
  ~EmulationThread() override { Stop(nullptr, kWaitForever); }

 protected:
  uint32_t Run() override;
  void WakeForStop() override;
};

}  // namespace host
