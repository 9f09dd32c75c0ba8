// Work spread over the machine's cores for the strip and the writers. Internal:
// no header outside core/src includes this.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace nimbrell::encode::detail {

// The hardware threads this process may use, at least 1.
unsigned worker_count();

// Runs `work` on the calling thread and up to `threads - 1` more. If a thread
// cannot be started the others carry its share. The first exception thrown by any
// `work` is rethrown here after all have finished.
void run_workers(unsigned threads, const std::function<void()>& work);

// Calls body(i) for every i in [0, count), spread over the cores, each index once.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

// Appends pieces of a file whose final size is known only at the end, keeping the
// buffer near that size: the first pieces are held aside until an eighth of the
// input is done, then the buffer is sized from the ratio so far with a margin,
// and grown by a quarter whenever a later piece does not fit. This avoids both
// the doubling of a plain vector and a second copy of the whole file.
class GrowingOutput {
 public:
  // `out` may already hold a header; `total` counts the input in any unit.
  GrowingOutput(std::vector<unsigned char>& out, std::uint64_t total) : out_(out), total_(total) {}

  // The file's length so far, pieces held aside included.
  std::size_t size() const { return out_.size() + held_bytes_; }

  // Appends a piece; `done` is the input consumed up to and including it.
  void append(std::vector<unsigned char>&& piece, std::uint64_t done);

  // Writes out any pieces still held aside.
  void finish();

 private:
  std::vector<unsigned char>& out_;
  std::uint64_t total_;
  bool sized_ = false;
  std::vector<std::vector<unsigned char>> held_;
  std::size_t held_bytes_ = 0;
};

// Calls produce(i) for every i in [0, count) on the cores and hands each result to
// consume(i, result) in increasing i, one call at a time. At most `window`
// results are made ahead of the next one to be consumed, which bounds the memory
// held by results waiting their turn. An exception from either stops the work
// and is rethrown here.
template <typename T, typename Produce, typename Consume>
void parallel_ordered(std::size_t count, std::size_t window, Produce&& produce,
                      Consume&& consume) {
  if (count == 0) return;
  if (window == 0) window = 1;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::optional<T>> ready(count);
  std::size_t next = 0;      // the next index to produce
  std::size_t consumed = 0;  // indices below this are consumed
  bool consuming = false;
  bool stop = false;

  auto work = [&] {
    std::unique_lock lock(mutex);
    while (!stop && consumed < count) {
      if (!consuming && ready[consumed]) {
        consuming = true;
        std::size_t index = consumed;
        T value = std::move(*ready[index]);
        ready[index].reset();
        lock.unlock();
        try {
          consume(index, std::move(value));
        } catch (...) {
          lock.lock();
          stop = true;
          changed.notify_all();
          throw;
        }
        lock.lock();
        ++consumed;
        consuming = false;
        changed.notify_all();
        continue;
      }
      if (next < count && next < consumed + window) {
        std::size_t index = next++;
        lock.unlock();
        std::optional<T> value;
        try {
          value.emplace(produce(index));
        } catch (...) {
          lock.lock();
          stop = true;
          changed.notify_all();
          throw;
        }
        lock.lock();
        ready[index] = std::move(value);
        changed.notify_all();
        continue;
      }
      changed.wait(lock);
    }
  };
  run_workers(worker_count(), work);
}

}  // namespace nimbrell::encode::detail
