/*
 * Runs queued closures on a fixed set of workers that share one mutex-guarded queue, and starts
 * single detached pthreads. Both log any exception that escapes a closure instead of letting it
 * leave the thread.
 */
#include "base/task_pool.hpp"

#include <pthread.h>

#include <exception>
#include <memory>

#include "base/log.hpp"

namespace morvane {

TaskPool::TaskPool(std::size_t threads) {
  // hardware_concurrency may answer 0 when unknown; the max with 4 then still gives four workers.
  if (threads == 0) threads = std::max<std::size_t>(4, std::thread::hardware_concurrency());
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> l(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : workers_) t.join();
}

void TaskPool::spawn(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> l(mutex_);
    queue_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> l(mutex_);
      wake_.wait(l, [this] { return stopping_ || !queue_.empty(); });
      // A worker leaves only when stopping_ is set and the queue is empty, so the destructor's
      // join waits until every queued task has run.
      if (queue_.empty()) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      fn();
    } catch (const std::exception& e) {
      log_format("", "task failed: %s", e.what());
    } catch (...) {
      log_line("", "task failed: unknown exception");
    }
  }
}

namespace {
void* thread_main(void* raw) {
  // Takes ownership of the heap copy made by spawn_detached and frees it when the thread ends.
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(raw));
  try {
    (*fn)();
  } catch (const std::exception& e) {
    log_format("", "thread failed: %s", e.what());
  } catch (...) {
    log_line("", "thread failed: unknown exception");
  }
  return nullptr;
}
}  // namespace

bool spawn_detached(std::function<void()> fn, std::size_t stack_bytes) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stack_bytes > 0) pthread_attr_setstacksize(&attr, stack_bytes);
  auto* heap_fn = new std::function<void()>(std::move(fn));
  pthread_t tid;
  const int rc = pthread_create(&tid, &attr, &thread_main, heap_fn);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread was created, so nothing else will free the copy.
    delete heap_fn;
    return false;
  }
  return true;
}

}  // namespace morvane
