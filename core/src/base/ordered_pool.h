// Work handed to the cores as it arrives, its results taken back in the order it
// was added: for writers fed rows while the GPU renders the next ones. Internal:
// no header outside core/src includes this.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/parallel.h"

namespace nimbrell::detail {

// Workers for writers that run beside a render on the same cores: one a core,
// at a lower priority (OrderedPool's nice 10). A CPU device's dispatch ends in a
// barrier over all its threads, so an encoder thread taking a core from one of
// them stalls the whole dispatch; at a lower priority the encoders use what the
// render leaves, and have every core once it is done. (A quarter of the cores at
// normal priority left a cheap render waiting on its encoding.)
inline unsigned beside_render_workers() { return worker_count(); }

template <typename T>
class OrderedPool {
 public:
  // `threads` workers, each at the nice value `nice` (Linux: per thread);
  // `most_waiting` bounds the tasks added but not yet started, and so the memory
  // their inputs hold: add() waits while that many are queued.
  explicit OrderedPool(unsigned threads = beside_render_workers(), int nice = 10,
                       std::size_t most_waiting = 0)
      : most_waiting_(most_waiting > 0 ? most_waiting : 4 * std::size_t{std::max(threads, 1u)}) {
    for (unsigned i = 0; i < threads; ++i) {
      try {
        threads_.emplace_back([this, nice] {
          // Only lowers: failing to is harmless.
          (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
          work();
        });
      } catch (const std::system_error&) {
        break;  // the threads already started carry the work
      }
    }
  }
  OrderedPool(const OrderedPool&) = delete;
  OrderedPool& operator=(const OrderedPool&) = delete;
  // Lets the tasks already started finish, drops the rest, joins.
  ~OrderedPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      queue_.clear();
    }
    work_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Queues `task`; it runs on a worker (on the caller when no worker started).
  void add(std::function<T()> task) {
    std::unique_lock lock(mutex_);
    if (threads_.empty()) {
      const std::size_t index = results_.size();
      results_.emplace_back();
      lock.unlock();
      run(index, task);
      return;
    }
    room_.wait(lock, [&] { return queue_.size() < most_waiting_; });
    queue_.push_back({results_.size(), std::move(task)});
    results_.emplace_back();
    work_ready_.notify_one();
  }

  // Hands the finished results to `consume` in the order their tasks were added,
  // as far as they are finished; with `all`, waits for every task first. A task's
  // exception is rethrown here, in its turn.
  void take(const std::function<void(T&&)>& consume, bool all) {
    for (;;) {
      std::optional<T> value;
      std::exception_ptr error;
      {
        std::unique_lock lock(mutex_);
        if (taken_ == results_.size()) return;
        Slot& slot = results_[taken_];
        if (!slot.done) {
          if (!all) return;
          // The caller has nothing else to do: it runs queued tasks itself.
          if (!queue_.empty()) {
            Task task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            room_.notify_one();
            run(task.index, task.run);
            continue;
          }
          finished_.wait(lock, [&] { return slot.done; });
        }
        value = std::move(slot.value);
        error = slot.error;
        slot = Slot{};
        ++taken_;
      }
      if (error) std::rethrow_exception(error);
      consume(std::move(*value));
    }
  }

 private:
  struct Task {
    std::size_t index;
    std::function<T()> run;
  };
  struct Slot {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
  };

  void run(std::size_t index, const std::function<T()>& task) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
      value.emplace(task());
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      results_[index].done = true;
      results_[index].value = std::move(value);
      results_[index].error = error;
    }
    finished_.notify_all();
  }

  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        work_ready_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      run(task.index, task.run);
    }
  }

  const std::size_t most_waiting_;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // a task was queued, or stop
  std::condition_variable room_;        // a queued task started
  std::condition_variable finished_;    // a task finished
  std::deque<Task> queue_;
  std::deque<Slot> results_;  // one per task added; taken ones are emptied
  std::size_t taken_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace nimbrell::detail
