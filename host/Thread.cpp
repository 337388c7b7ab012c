// The thread wrapper (see host/Thread.h).
#include "host/Thread.h"

namespace host {

// Makes a thread that is held until Resume, then runs Run on it and keeps the result in
// ThreadExitCode. Both sides share ThreadAlive: Stop clears it to ask for the end, ThreadProc when
// it finishes. Without a thread, Resume and Stop return kNoThread.
ThreadBase::ThreadBase() { Start(); }

ThreadBase::~ThreadBase() {
  if (thread_.Exists()) Stop(nullptr, kWaitForever);
}

int ThreadBase::Start() {
  if (thread_.Exists()) return kAlreadyStarted;
  ThreadExitCode = 0;
  resumed_ = false;
  ThreadAlive = true;
  if (!thread_.Start([this] { ThreadProc(); })) {
    ThreadAlive = false;
    return kNoThread;
  }
  return kDone;
}

int ThreadBase::Resume() {
  if (!thread_.Exists()) return kNoThread;
  if (resumed_) return kDone;
  resumed_ = true;
  thread_.Release();
  return kDone;
}

int ThreadBase::Stop(uint32_t* exit_code, uint32_t timeout_ms) {
  if (!thread_.Exists()) return kNoThread;
  ThreadAlive = false;
  WakeForStop();
  // A thread still held must be let go or Join could not succeed; ThreadAlive is already false, so
  // it skips Run.
  Resume();
  if (!thread_.Join(timeout_ms)) return kTimedOut;
  if (exit_code) *exit_code = ThreadExitCode;
  return kDone;
}

void ThreadBase::ThreadProc() {
  // Stopped before it was ever resumed: Run does not begin.
  if (ThreadAlive.load()) ThreadExitCode = Run();
  ThreadAlive = false;
}

}  // namespace host
