// SPDX-License-Identifier: MIT
#include "base/task_pool.hpp"

namespace kestor {

// Runs posted tasks on worker threads that take them from one queue under a mutex. A size of zero
// becomes one, since otherwise no thread would ever run a task.
TaskPool::TaskPool(std::size_t threads) : m_size(threads == 0 ? 1 : threads) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_wake.notify_all();
  for (auto& thread : m_threads) thread.join();
}

void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    m_queue.push_back(std::move(task));
    if (m_threads.empty())
      for (std::size_t i = 0; i < m_size; ++i) m_threads.emplace_back([this] { run(); });
  }
  m_wake.notify_one();
}

void TaskPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      // The wait ends with an empty queue only when stopping, so queued tasks run out first.
      if (m_queue.empty()) return;
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    // Runs outside the lock, so other workers and post() are not held up.
    task();
  }
}

}  // namespace kestor
