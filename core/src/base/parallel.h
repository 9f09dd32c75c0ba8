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

namespace nimbrell::detail {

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

// Calls produce(i) for every i in [0, count) on the cores and hands each result
// to consume(i, result) in increasing i, one call at a time. A spread sample of
// the results (at least one per core, at least an eighth of them) is made
// first, and before the first consume `estimate(total)` is told the expected
// sum of size_of over all results, so that the output can be sized once, near
// its final size. The sample is part of the work, not extra, and there is no
// barrier: the other results are made while the sample finishes. Results wait
// for their turn in bounded number. An exception from any call stops the work
// and is rethrown here.
template <typename T, typename Produce, typename SizeOf, typename Estimate, typename Consume>
void parallel_ordered_sampled(std::size_t count, Produce&& produce, SizeOf&& size_of,
                              Estimate&& estimate, Consume&& consume) {
  if (count == 0) return;
  const std::size_t workers = worker_count();
  const std::size_t samples = std::min(count, std::max(workers, count / 8));
  // The order of making: the sample first, spread over the whole, then the rest.
  std::vector<std::size_t> order;
  order.reserve(count);
  std::vector<bool> sampled(count, false);
  for (std::size_t i = 0; i < samples; ++i) {
    const std::size_t pick = (2 * i + 1) * count / (2 * samples);
    order.push_back(pick);
    sampled[pick] = true;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (!sampled[i]) order.push_back(i);
  }
  // Results made or being made but not yet consumed, which bounds the memory
  // they hold: the sample waiting for its turn, one a core and a little slack.
  const std::size_t limit = samples + workers + 2;

  std::mutex mutex;
  std::condition_variable room;  // signalled when a result is consumed
  std::vector<std::optional<T>> ready(count);
  std::size_t next = 0;        // position in `order` of the next result to make
  std::size_t consumed = 0;    // results below this index are consumed
  std::size_t held = 0;        // made or being made, not consumed
  std::size_t sample_done = 0;
  double sample_bytes = 0;
  bool estimated = false;
  std::size_t waiting = 0;
  bool consuming = false;
  bool stop = false;

  // A thread with nothing to make and nothing it may consume leaves: whoever
  // stores or consumes next sees what is due under the same lock.
  auto work = [&] {
    std::unique_lock lock(mutex);
    auto fail = [&] {
      lock.lock();
      stop = true;
      room.notify_all();
    };
    while (!stop) {
      if (!consuming && sample_done == samples && consumed < count && ready[consumed]) {
        consuming = true;
        const std::size_t index = consumed;
        T value = std::move(*ready[index]);
        ready[index].reset();
        const bool first = !estimated;
        estimated = true;
        const double total = sample_bytes / static_cast<double>(samples) * static_cast<double>(count);
        lock.unlock();
        try {
          if (first) estimate(total);
          consume(index, std::move(value));
        } catch (...) {
          fail();
          throw;
        }
        lock.lock();
        ++consumed;
        --held;
        consuming = false;
        if (waiting > 0) room.notify_all();
        continue;
      }
      if (next < count && held < limit) {
        const std::size_t index = order[next++];
        ++held;
        lock.unlock();
        std::optional<T> value;
        double size = 0;
        try {
          value.emplace(produce(index));
          if (sampled[index]) size = static_cast<double>(size_of(*value));
        } catch (...) {
          fail();
          throw;
        }
        lock.lock();
        ready[index] = std::move(value);
        if (sampled[index]) {
          sample_bytes += size;
          ++sample_done;
        }
        continue;
      }
      if (next >= count) break;
      ++waiting;
      room.wait(lock);
      --waiting;
    }
  };
  run_workers(static_cast<unsigned>(workers), work);
}

}  // namespace nimbrell::detail
