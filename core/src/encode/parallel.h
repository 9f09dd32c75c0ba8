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

// Whether count equals a x b x c exactly, with no 64-bit wrap-around on the way
// (a wrapped product could match a short buffer).
inline bool holds_exactly(std::uint64_t count, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  std::uint64_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return false;
  return count == abc;
}

// The hardware threads this process may use, at least 1.
unsigned worker_count();

// Runs `work` on the calling thread and up to `threads - 1` more. If a thread
// cannot be started the others carry its share. The first exception thrown by any
// `work` is rethrown here after all have finished.
void run_workers(unsigned threads, const std::function<void()>& work);

// Calls body(i) for every i in [0, count), spread over the cores, each index once.
void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body);

// Makes room in `out` for about `more` further bytes (an estimate), with a
// small margin, so that appending them rarely moves the buffer.
void reserve_estimate(std::vector<unsigned char>& out, double more);

// Appends a piece; when the room runs out the buffer grows by a quarter, not
// double, since the estimate was near.
void append_piece(std::vector<unsigned char>& out, const std::vector<unsigned char>& piece);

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
  std::condition_variable room;  // signalled when the window moves on
  std::vector<std::optional<T>> ready(count);
  std::size_t next = 0;      // the next index to produce
  std::size_t consumed = 0;  // indices below this are consumed
  std::size_t waiting = 0;   // threads waiting for room in the window
  bool consuming = false;
  bool stop = false;

  // Each thread produces while there is work and room, and consumes whatever is
  // due when no other thread is consuming. A thread with nothing to produce and
  // nothing it may consume leaves: whoever stores or consumes next sees what is
  // due under the same lock, so nothing is left behind.
  auto work = [&] {
    std::unique_lock lock(mutex);
    auto fail = [&] {
      lock.lock();
      stop = true;
      room.notify_all();
    };
    while (!stop) {
      if (!consuming && consumed < count && ready[consumed]) {
        consuming = true;
        const std::size_t index = consumed;
        T value = std::move(*ready[index]);
        ready[index].reset();
        lock.unlock();
        try {
          consume(index, std::move(value));
        } catch (...) {
          fail();
          throw;
        }
        lock.lock();
        ++consumed;
        consuming = false;
        if (waiting > 0) room.notify_all();
        continue;
      }
      if (next < count && next < consumed + window) {
        const std::size_t index = next++;
        lock.unlock();
        std::optional<T> value;
        try {
          value.emplace(produce(index));
        } catch (...) {
          fail();
          throw;
        }
        lock.lock();
        ready[index] = std::move(value);
        continue;
      }
      if (next >= count) break;
      ++waiting;
      room.wait(lock);
      --waiting;
    }
  };
  run_workers(worker_count(), work);
}

// As parallel_ordered, but a spread sample of the results (at least one per
// core, at least an eighth of them) is made first and `estimate(total)` is told
// the expected sum of size_of over all results, so that the output can be
// sized once, near its final size, before the first consume. The sample is
// part of the work, not extra: those results are handed to consume in turn.
template <typename T, typename Produce, typename SizeOf, typename Estimate, typename Consume>
void parallel_ordered_sampled(std::size_t count, Produce&& produce, SizeOf&& size_of,
                              Estimate&& estimate, Consume&& consume) {
  if (count == 0) return;
  const std::size_t workers = worker_count();
  const std::size_t samples = std::min(count, std::max(workers, count / 8));
  std::vector<std::optional<T>> early(count);
  std::vector<std::size_t> picks(samples);
  for (std::size_t i = 0; i < samples; ++i) picks[i] = (2 * i + 1) * count / (2 * samples);
  parallel_for(samples, [&](std::size_t i) { early[picks[i]].emplace(produce(picks[i])); });
  double sampled = 0;
  for (std::size_t p : picks) sampled += static_cast<double>(size_of(*early[p]));
  estimate(sampled / static_cast<double>(samples) * static_cast<double>(count));
  parallel_ordered<T>(
      count, workers + workers / 2 + 1,
      [&](std::size_t i) -> T {
        if (early[i]) {
          T value = std::move(*early[i]);
          early[i].reset();
          return value;
        }
        return produce(i);
      },
      consume);
}

}  // namespace nimbrell::encode::detail
