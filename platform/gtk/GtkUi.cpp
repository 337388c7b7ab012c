// The UI loop on GLib's main context (see GtkPlatform.h). Post and Quit may come from any
// thread: they only touch the task queue under its mutex and GLib's thread-safe source and
// loop calls; everything else runs on the main thread.
#include <algorithm>

#include "platform/gtk/GtkPlatform.h"

namespace platform {

GtkUi::GtkUi() : loop_(g_main_loop_new(nullptr, FALSE)) {}

GtkUi::~GtkUi() {
  for (auto& [id, timer] : timers_) g_source_remove(timer->source);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drain_source_) g_source_remove(drain_source_);
    drain_source_ = 0;
  }
  g_main_loop_unref(loop_);
}

void GtkUi::Post(Task task) {
  std::lock_guard<std::mutex> lock(mutex_);
  tasks_.push_back(std::move(task));
  if (!drain_source_)
    drain_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, DrainTasks, this, nullptr);
}

// Runs the tasks queued when it began, in order, one at a time outside the lock; tasks they
// post run at the next drain.
gboolean GtkUi::DrainTasks(gpointer self) {
  GtkUi* ui = static_cast<GtkUi*>(self);
  size_t count;
  {
    std::lock_guard<std::mutex> lock(ui->mutex_);
    ui->drain_source_ = 0;
    count = ui->tasks_.size();
  }
  while (count-- > 0) {
    Task task;
    {
      std::lock_guard<std::mutex> lock(ui->mutex_);
      if (ui->tasks_.empty()) break;
      task = std::move(ui->tasks_.front());
      ui->tasks_.pop_front();
    }
    task();
  }
  return G_SOURCE_REMOVE;
}

UiLoop::TimerId GtkUi::StartTimer(uint32_t period_ms, Task tick) {
  const TimerId id = next_timer_++;
  auto timer = std::make_unique<Timer>(Timer{this, id, 0, std::move(tick)});
  timer->source = g_timeout_add(std::max<uint32_t>(period_ms, 1), TimerTick, timer.get());
  timers_[id] = std::move(timer);
  return id;
}

void GtkUi::StopTimer(TimerId id) {
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  g_source_remove(it->second->source);
  timers_.erase(it);
}

gboolean GtkUi::TimerTick(gpointer data) {
  // A copy: the tick may stop its own timer, which frees the original.
  const Task tick = static_cast<Timer*>(data)->tick;
  tick();
  return G_SOURCE_CONTINUE;
}

void GtkUi::Run() {
  if (!quit_.load()) g_main_loop_run(loop_);
  // The tasks posted before the quit still run, here rather than from their idle source.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (drain_source_) g_source_remove(drain_source_);
    drain_source_ = 0;
  }
  DrainTasks(this);
  quit_ = false;
}

void GtkUi::Quit() {
  std::lock_guard<std::mutex> lock(mutex_);
  quit_ = true;
  g_main_loop_quit(loop_);
  for (GMainLoop* nested : nested_) g_main_loop_quit(nested);
}

void GtkUi::RunNested(GMainLoop* loop) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (quit_.load()) return;
    nested_.push_back(loop);
  }
  g_main_loop_run(loop);
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(nested_, loop);
}

}  // namespace platform
