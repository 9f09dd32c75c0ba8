#include "encode/parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace nimbrell::encode::detail {

unsigned worker_count() {
  unsigned n = std::thread::hardware_concurrency();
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

void reserve_projected(std::vector<unsigned char>& out, std::size_t adding,
                       std::uint64_t done, std::uint64_t total) {
  const std::size_t need = out.size() + adding;
  if (need <= out.capacity()) return;
  double projected = static_cast<double>(need);
  if (done > 0 && total > done) {
    projected = static_cast<double>(need) / static_cast<double>(done) * static_cast<double>(total);
    projected = projected * 1.06 + 65536;  // a margin for a change of content
  }
  const double limit = static_cast<double>(out.max_size());
  std::size_t target = projected >= limit ? out.max_size() : static_cast<std::size_t>(projected);
  out.reserve(std::max(need, target));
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

}  // namespace nimbrell::encode::detail
