#include "base/parallel.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <sched.h>
#include <sys/mman.h>
#include <system_error>

namespace nimbrell::detail {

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
  guarded();
  for (auto& t : pool) t.join();
  if (first) std::rethrow_exception(first);
}

void reserve_estimate(std::vector<unsigned char>& out, double more) {
  const double want = static_cast<double>(out.size()) + more * 1.04 + 65536;
  const double limit = static_cast<double>(out.max_size());
  try {
    out.reserve(want >= limit ? out.max_size() : static_cast<std::size_t>(want));
  } catch (const std::exception&) {
    // Only an estimate: the pieces may still fit as they come.
    return;
  }
#ifdef MADV_HUGEPAGE
  // A file of many megabytes is written once, front to back: large pages spare
  // the one thread that appends thousands of page faults.
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(out.data() + out.size());
  const auto end = reinterpret_cast<std::uintptr_t>(out.data() + out.capacity());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = end & ~(kHuge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void append_piece(std::vector<unsigned char>& out, const std::vector<unsigned char>& piece) {
  if (out.size() + piece.size() > out.capacity()) {
    out.reserve(std::max(out.size() + piece.size(), out.capacity() + out.capacity() / 4));
  }
  out.insert(out.end(), piece.begin(), piece.end());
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

}  // namespace nimbrell::detail
