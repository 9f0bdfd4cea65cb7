// SPDX-License-Identifier: MIT
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestor {

// A small fixed pool of worker threads for commands that must not block the
// UI thread. Threads start on the first post, so an idle program has none.
// post() is safe from any thread; tasks still queued at destruction run first.
class TaskPool {
 public:
  explicit TaskPool(std::size_t threads = 2);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> task);

 private:
  void run();

  std::size_t m_size;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::thread> m_threads;
  bool m_stopping = false;
};

}  // namespace kestor
