// The headless platform layer (see HeadlessPlatform.h).
#include "platform/headless/HeadlessPlatform.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

// Replaces a desktop with objects that the caller drives: a UI loop for tasks and timers, and a
// clock, dialogs, window, presenter and joystick that answer from fields or queues and record what
// was asked of them. One mutex guards the loop's queue, timers, quit flag and frame counts, and
// changed_ wakes Run for new work or a quit. The presenter reports its frames to the loop, which
// ends Run at the limit. Timers follow this real monotonic time, so moving VirtualClock does not
// fire them.
uint64_t SteadyNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

}  // namespace

// --- UI loop ---

void HeadlessUi::Post(Task task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
}

UiLoop::TimerId HeadlessUi::StartTimer(uint32_t period_ms, Task tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  const TimerId id = next_timer_++;
  // A period of 0 would be due on every pass and keep the loop spinning.
  const uint32_t period = std::max<uint32_t>(period_ms, 1);
  // The first tick comes one full period from now. The ull factor makes the product 64-bit; in 32
  // bits it would overflow above 4294 ms.
  timers_.push_back({id, period, SteadyNs() + period * 1000000ull, std::move(tick)});
  changed_.notify_all();
  return id;
}

void HeadlessUi::StopTimer(TimerId timer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An unknown id removes nothing. Run needs no wake-up: at worst it wakes at the old due time and
  // looks again.
  std::erase_if(timers_, [&](const Timer& t) { return t.id == timer; });
}

void HeadlessUi::Quit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
}

void HeadlessUi::EndAfterFrames(uint64_t frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  frame_limit_ = frames;
  frames_ = 0;
}

void HeadlessUi::FramePresented() {
  bool reached;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Frames count only while a limit is set; with a limit of 3 the third call ends the loop.
    reached = frame_limit_ != 0 && ++frames_ >= frame_limit_;
    if (reached) {
      quit_ = true;
      frame_limit_ = 0;  // once: later frames do not end the next Run
    }
  }
  if (reached) changed_.notify_all();
}

bool HeadlessUi::TakeTask(Task* task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tasks_.empty()) return false;
  *task = std::move(tasks_.front());
  tasks_.pop_front();
  return true;
}

void HeadlessUi::RunPending() {
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count is fixed here so that a task which posts itself again cannot keep this call going
    // forever.
    count = tasks_.size();
  }
  Task task;
  while (count-- > 0 && TakeTask(&task)) task();
}

size_t HeadlessUi::PendingTasks() {
  std::lock_guard<std::mutex> lock(mutex_);
  return tasks_.size();
}

void HeadlessUi::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Tasks are looked at before quit_, so those queued before a Quit, and those they post in
    // turn, run before the loop ends.
    if (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      // The mutex is not recursive: a task that calls Post, StopTimer or Quit would deadlock if it
      // were still held.
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (quit_) break;
    // The earliest due timer runs once, then is due again one period later.
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const Timer& a, const Timer& b) { return a.due < b.due; });
    if (next != timers_.end()) {
      const uint64_t now = SteadyNs();
      if (next->due <= now) {
        // Counted from now, not from the missed time, so late ticks do not pile up: a 10 ms timer
        // due at 100 but run at 135 is next due at 145. It must be set before unlocking, as the
        // tick may change timers_ and invalidate next.
        next->due = now + next->period_ms * 1000000ull;
        // A copy, because the tick may stop its own timer and erase the original.
        Task tick = next->tick;
        lock.unlock();
        tick();
        lock.lock();
        continue;
      }
      // An early wake-up does no harm, since the loop checks tasks, quit_ and timers afresh.
      changed_.wait_for(lock, std::chrono::nanoseconds(next->due - now));
    } else {
      changed_.wait(lock);
    }
  }
  // Cleared on the way out, or the next Run would end at once.
  quit_ = false;
}

// --- virtual clock ---

void VirtualClock::SleepUntil(uint64_t deadline, const std::atomic<bool>&) {
  ++sleeps_;
  uint64_t now = now_.load();
  // A failed exchange reloads now, so a clock that another thread has moved past the deadline is
  // never set back.
  while (now < deadline && !now_.compare_exchange_weak(now, deadline)) {
  }
  // After a successful exchange now still holds the old time: from 100 to a deadline of 250 adds
  // 150. A deadline already past adds nothing, though the sleep is counted.
  if (now < deadline) slept_ += deadline - now;
}

// --- dialogs ---

void ScriptedDialogs::ShowMessageBox(const std::string& text, const std::string& caption,
                                     BoxIcon icon, bool owned) {
  boxes.push_back({text, caption, icon, owned});
}

bool ScriptedDialogs::ChooseOpenFile(const OpenFileRequest& request,
                                     std::filesystem::path* chosen) {
  // Recorded before the answer is looked up, so cancelled dialogs are logged too.
  open_requests.push_back(request);
  if (open_answers.empty()) return false;
  const std::optional<std::filesystem::path> answer = open_answers.front();
  open_answers.pop_front();
  if (!answer) return false;
  *chosen = *answer;
  return true;
}

// --- window ---

bool HeadlessWindow::Create(const std::string& window_title,
                            std::span<const MenuEntry> menu_entries, WindowEvents* window_events) {
  if (fail_create) return false;
  created = true;
  title = window_title;
  menu.assign(menu_entries.begin(), menu_entries.end());
  events = window_events;
  // A new window's client area is empty: its frame is all decoration.
  frame.width = std::max(frame.width, decoration_width);
  frame.height = std::max(frame.height, decoration_height);
  return true;
}

WindowRect HeadlessWindow::ClientRect() {
  return {0, 0, frame.width - decoration_width, frame.height - decoration_height};
}

void HeadlessWindow::Place(const WindowRect& outer) {
  placements.push_back(outer);
  calls.push_back("Place " + std::to_string(outer.x) + "," + std::to_string(outer.y) + "," +
                  std::to_string(outer.width) + "," + std::to_string(outer.height));
  // The default position leaves that coordinate of the frame as it was, while the logs above keep
  // the request as given.
  if (outer.x != kDefaultPosition) frame.x = outer.x;
  if (outer.y != kDefaultPosition) frame.y = outer.y;
  frame.width = outer.width;
  frame.height = outer.height;
}

void HeadlessWindow::SetTopmost(bool on) {
  topmost = on;
  calls.push_back(on ? "SetTopmost 1" : "SetTopmost 0");
}

void HeadlessWindow::Restore() {
  maximized = false;
  calls.push_back("Restore");
}

// --- presenter ---

bool RecordingPresenter::PresentFrame(const uint16_t*) {
  // A frame refused here is not counted and brings the loop no nearer to its limit.
  if (lost.load()) return false;
  ++frames_;
  if (ui_) ui_->FramePresented();
  return true;
}

void RecordingPresenter::Blank() { ++blanks_; }

// --- joystick ---

bool ScriptedJoystick::Poll(JoystickPosition* position) {
  // Scripted failures come first and use up no queued position, even while no joystick is present.
  if (fail_polls > 0) {
    --fail_polls;
    return false;
  }
  if (!present) return false;
  if (!positions.empty()) {
    last_ = positions.front();
    positions.pop_front();
  }
  *position = last_;
  return true;
}

}  // namespace platform
