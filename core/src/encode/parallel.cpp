/*
 * Spreads work over threads that include the caller, and gathers output pieces into one buffer
 * sized from an early projection. parallel_for shares out indices through an atomic counter and
 * leaves starting, joining and rethrowing to run_workers. GrowingOutput holds pieces back until an
 * eighth of the total is done, then reserves room and copies later pieces straight in. It takes no
 * lock, so calls to append must not overlap.
 */
#include "encode/parallel.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <system_error>

namespace nimbrell::encode::detail {

unsigned worker_count() {
  // The cores this process may run on (a container or taskset may allow fewer
  // than the machine has).
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

void run_workers(unsigned threads, const std::function<void()>& work) {
  std::mutex mutex;
  std::exception_ptr first;
  auto guarded = [&] {
    try {
      work();
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!first) first = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(threads > 0 ? threads - 1 : 0);
    for (unsigned i = 1; i < threads; ++i) pool.emplace_back(guarded);
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones running share the work.
  } catch (const std::bad_alloc&) {
  }
  // guarded lets no exception out, so the joins are reached; destroying a joinable thread would
  // end the program.
  guarded();
  for (auto& t : pool) t.join();
  if (first) std::rethrow_exception(first);
}

void GrowingOutput::append(std::vector<unsigned char>&& piece, std::uint64_t done) {
  if (!sized_) {
    held_bytes_ += piece.size();
    held_.push_back(std::move(piece));
    if (done < total_ / 8 && done < total_) return;
    // Project the whole file from the part made so far, with a margin.
    const double made = static_cast<double>(out_.size() + held_bytes_);
    // 1,000,000 bytes made at 100 of 800 done project to 8,000,000 x 1.08 + 65536 = 8,705,536. A
    // done of 0 skips the division.
    double projected = done >= total_ || done == 0
                           ? made
                           : made / static_cast<double>(done) * static_cast<double>(total_) * 1.08 + 65536;
    // Compared as doubles first, since converting a double too large for size_t is undefined.
    const double limit = static_cast<double>(out_.max_size());
    out_.reserve(std::max(out_.size() + held_bytes_,
                          projected >= limit ? out_.max_size() : static_cast<std::size_t>(projected)));
    for (auto& h : held_) {
      out_.insert(out_.end(), h.begin(), h.end());
      std::vector<unsigned char>().swap(h);
    }
    held_.clear();
    held_bytes_ = 0;
    sized_ = true;
    return;
  }
  if (out_.size() + piece.size() > out_.capacity()) {
    out_.reserve(std::max(out_.size() + piece.size(), out_.capacity() + out_.capacity() / 4));
  }
  out_.insert(out_.end(), piece.begin(), piece.end());
}

// Passing total_ as done releases pieces still held and reserves their exact size, without the
// margin.
void GrowingOutput::finish() {
  if (!sized_) append({}, total_);
}

void parallel_for(std::size_t count, const std::function<void(std::size_t)>& body) {
  if (count == 0) return;
  if (count == 1) {
    body(0);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto work = [&] {
    try {
      // The counter can pass count; those indices are dropped. After a throw, bodies already
      // running still finish.
      for (std::size_t i; !stop && (i = next.fetch_add(1)) < count;) body(i);
    } catch (...) {
      stop = true;
      throw;
    }
  };
  unsigned threads = worker_count();
  if (threads > count) threads = static_cast<unsigned>(count);
  run_workers(threads, work);
}

}  // namespace nimbrell::encode::detail
