// The export encoders against the libraries a user would otherwise pick, on the
// same sky-like 6144 x 1024 strip in one run: our PNG against libpng (level 6,
// all five filters), our OpenEXR against the OpenEXR library (half RGB, ZIP, its
// thread pool at the core count), our Radiance HDR against stb_image_write.
// After the timings it prints time, size and CPU-time ratios (ours / theirs; the
// CPU time is every thread's) and the encoders' own peak allocation for a 4096
// strip. Run it with --benchmark_enable_random_interleaving=true so that the
// repetitions of ours and the peers' alternate and load drift moves both alike.
#include <benchmark/benchmark.h>
#include <png.h>

#include <ImfChannelList.h>
#include <ImfCompression.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfThreading.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel.h"
#include "encode/png.h"
#include "hdr/exr.h"
#include "hdr/rgbe.h"
#include "strip/strip.h"

// Allocation accounting: every malloc of the process goes through these, so the
// encoders' peak (zlib's and libdeflate's state included) can be read off.
// Sanitizers bring their own allocator; there the peak is not measured.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define NIMBRELL_SANITIZED 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(NIMBRELL_SANITIZED)
#define NIMBRELL_COUNT_ALLOCATIONS 1
namespace {
// Sum of the usable sizes of the blocks now allocated. Relaxed atomics are enough here and for the
// peak, since the counters guard no other data.
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};
// Counts the usable size, not the requested one: free receives only the pointer, so both
// directions must read the same figure or the live total would drift. With 100 bytes live and a
// block of 48, fetch_add returns 100 and live becomes 148.
void noted(void* p) {
  if (p == nullptr) return;
  const auto n = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t live = g_live.fetch_add(n, std::memory_order_relaxed) + n;
  std::int64_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak with the value another thread stored, so the loop ends either
  // when this total is in or when a higher one already stands.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
}
// Must run while the block is still allocated, because malloc_usable_size reads the allocator's
// record of it.
void forgotten(void* p) {
  if (p != nullptr) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
}
}  // namespace

extern "C" {
// glibc's own entry points. The definitions below replace the public names, so they have to reach
// the real allocator through these or they would call themselves.
void* __libc_malloc(size_t);
void __libc_free(void*);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  noted(p);
  return p;
}
void free(void* p) {
  forgotten(p);
  __libc_free(p);
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  noted(p);
  return p;
}
// The old block's size is taken off first, as it may no longer exist once the real realloc
// returns. A null old pointer passes through forgotten untouched, which makes the call a plain
// malloc.
void* realloc(void* old, size_t n) {
  forgotten(old);
  void* p = __libc_realloc(old, n);
  // A null result with n of 0 means glibc freed the old block, so only a failure with a nonzero n
  // puts its size back.
  if (p == nullptr && old != nullptr && n != 0) noted(old);  // the old block lives on
  noted(p);
  return p;
}
void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  noted(p);
  return p;
}
// Neither this nor posix_memalign calls noted itself: memalign above already counts the block, and
// a second call would count it twice.
void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }
// Reports failure through its return value and leaves *out unwritten then, as POSIX callers
// expect.
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return 12;  // ENOMEM
  *out = p;
  return 0;
}
}
#endif

namespace {

using nimbrell::Bytes;
namespace strip = nimbrell::strip;

// Edge of one cube face in pixels. Six faces side by side make the 6144 x 1024 strip.
constexpr std::uint32_t kFace = 1024;

// Mixes the bits with xor-shifts and odd multipliers, relying on unsigned wraparound. It has no
// state, so the picture is identical in every run and the output sizes can be compared between
// runs.
std::uint32_t hash(std::uint32_t a) {
  a ^= a >> 16;
  a *= 0x7feb352d;
  a ^= a >> 15;
  a *= 0x846ca68b;
  a ^= a >> 16;
  return a;
}

// One face of a sky: a smooth gradient from horizon to zenith with a little
// noise, a few bright discs above 1 (a sun, planets) and a band of fine detail.
std::vector<float> sky_face(std::uint32_t face, std::uint32_t n) {
  // Three interleaved floats a pixel, rows from the top. The size is widened to size_t before
  // multiplying so that it isn't computed in 32 bits.
  std::vector<float> px(std::size_t{n} * n * 3);
  const float sun_x = 0.3f * n, sun_y = 0.35f * n;
  for (std::uint32_t y = 0; y < n; ++y) {
    const float t = static_cast<float>(y) / n;
    for (std::uint32_t x = 0; x < n; ++x) {
      const float s = static_cast<float>(x) / n;
      // The low 16 bits become 0 to 1, then -0.5 to 0.5, then at most 0.005 either way. The same
      // value is added to all three channels, so the noise changes brightness and not hue.
      const float noise = (static_cast<float>(hash(x * 7919u + y * 104729u + face * 13u) & 0xFFFF) / 65535.0f - 0.5f) * 0.01f;
      float r = 0.08f + 0.35f * t + 0.05f * s + noise;
      float g = 0.15f + 0.40f * t + 0.03f * std::sin(6.0f * s) + noise;
      float b = 0.45f + 0.30f * t + noise;
      // For a face of 1024 the band covers rows 635 to 716.
      if (t > 0.62f && t < 0.70f) {  // a band of fine detail: a far ridge line
        const float d = 0.15f * std::sin(0.9f * x) * std::sin(1.3f * y) +
                        0.1f * (static_cast<float>(hash(x ^ (y << 12)) & 0xFF) / 255.0f);
        r += d;
        g += d * 0.8f;
        b += d * 0.5f;
      }
      const float dx = x - sun_x, dy = y - sun_y;
      const float r2 = dx * dx + dy * dy;
      // Only these two faces carry the sun, a disc with a radius of 0.03 n, about 31 pixels at
      // 1024.
      if (face == 0 || face == 4) {
        const float core = 0.03f * n;
        if (r2 < core * core) {
          r += 40;
          g += 36;
          b += 30;
        } else {
          // Falls with the square of the distance: 2 at the disc's edge, 0.5 at twice its radius.
          // The branch is reached only when r2 is at least core squared, so the division can't
          // meet a zero.
          const float glow = 2.0f * core * core / r2;
          r += glow;
          g += glow * 0.9f;
          b += glow * 0.7f;
        }
      }
      // The planet replaces the sky's colour instead of adding to it, so gradient and noise vanish
      // inside its disc.
      if (face == 2) {  // a planet
        const float px0 = x - 0.7f * n, py0 = y - 0.6f * n, rad = 0.12f * n;
        if (px0 * px0 + py0 * py0 < rad * rad) {
          r = 1.4f + 0.2f * s;
          g = 1.1f;
          b = 0.9f;
        }
      }
      float* p = &px[(std::size_t{y} * n + x) * 3];
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
  return px;
}

strip::Strip sky_strip(std::uint32_t n, std::uint8_t format) {
  strip::Strip s = strip::Strip::make(n, format, true).value();
  for (std::uint32_t f = 0; f < 6; ++f) s.put(f, sky_face(f, n));
  return s;
}

// Built on the first call and kept for the whole process. The benchmarks fetch it before their
// timing loop, so making the sky is never part of a measurement.
const strip::Strip& rgb_strip() {
  static const strip::Strip s = sky_strip(kFace, strip::kPngRgb);
  return s;
}
// Shared by the EXR and HDR benchmarks, so both formats encode the same half-float pixels.
const strip::Strip& half_strip() {
  static const strip::Strip s = sky_strip(kFace, strip::kExr);
  return s;
}
// stb_image_write takes floats, so the halves are widened once here, and hdr_stb fetches the
// result before its loop to keep the conversion out of the peer's time.
const std::vector<float>& float_strip() {
  static const std::vector<float> f = [] {
    const auto& h = half_strip().halves;
    std::vector<float> out(h.size());
    for (std::size_t i = 0; i < h.size(); ++i) out[i] = strip::float_from_half(h[i]);
    return out;
  }();
  return f;
}

// Keyed by function name, the same key Collect uses, so that main can pair sizes with times.
// Repetitions overwrite the entry.
std::map<std::string, double> g_bytes;  // output size of each benchmark

Bytes libpng_encode(const strip::Strip& s) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        // libpng hands over the file in pieces; each is appended to the vector whose address was
        // registered as the I/O pointer.
        auto* o = static_cast<Bytes*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + n);
      },
      nullptr);
  png_set_compression_level(png, 6);
  // Lets libpng choose among the five filters for each row.
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, s.width(), s.height(), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows(s.height());
  for (std::uint32_t y = 0; y < s.height(); ++y) {
    // Rows are tightly packed, so row 2 of a 6144 wide strip starts at byte 2 * 6144 * 3 = 36864.
    // The cast only satisfies libpng's signature; writing reads the rows without changing them.
    rows[y] = const_cast<png_bytep>(s.bytes.data() + std::size_t{y} * s.width() * 3);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Output stream held in memory. OpenEXR seeks back to fill in its table of block offsets once they
// are known, so the write position is kept apart from the end of the data.
class MemoryOut : public Imf::OStream {
 public:
  MemoryOut() : Imf::OStream("memory") {}
  void write(const char c[], int n) override {
    // Grows only when the write passes the end. With 100 bytes held, 16 bytes at position 8
    // replace bytes 8 to 23 and the size stays 100; 10 bytes at position 95 extend it to 105.
    if (at_ + n > data.size()) data.resize(at_ + n);
    std::memcpy(data.data() + at_, c, n);
    at_ += n;
  }
  std::uint64_t tellp() override { return at_; }
  void seekp(std::uint64_t pos) override { at_ = pos; }
  std::vector<char> data;

 private:
  std::uint64_t at_ = 0;
};

std::size_t openexr_encode(const strip::Strip& s) {
  // Declared before the OutputFile so that it outlives it: the file's destructor still writes the
  // offset table to this stream.
  MemoryOut stream;
  const int w = static_cast<int>(s.width()), h = static_cast<int>(s.height());
  Imf::Header header(w, h);
  header.compression() = Imf::ZIP_COMPRESSION;
  for (const char* c : {"R", "G", "B"}) header.channels().insert(c, Imf::Channel(Imf::HALF));
  // The thread count comes from the global pool, which main sizes before any benchmark runs.
  Imf::OutputFile file(stream, header, Imf::globalThreadCount());
  Imf::FrameBuffer fb;
  const char* names[3] = {"R", "G", "B"};
  char* base = reinterpret_cast<char*>(const_cast<std::uint16_t*>(s.halves.data()));
  for (int k = 0; k < 3; ++k) {
    // Channel k starts 2k bytes into the pixel, pixels are 6 bytes apart (three halves) and rows 6
    // * w. Slices are matched to the header's channels by name, so the file's own channel order
    // doesn't matter here.
    fb.insert(names[k], Imf::Slice(Imf::HALF, base + 2 * k, 6, std::size_t{6} * w));
  }
  file.setFrameBuffer(fb);
  file.writePixels(h);
  // Read while the file is still open. The offset table's room was reserved along with the header,
  // so filling it in at closing leaves the length as it is.
  return stream.data.size();
}

void png_ours(benchmark::State& state) {
  const auto& s = rgb_strip();
  std::size_t size = 0;
  for (auto _ : state) {
    auto out = nimbrell::encode::png(s.width(), s.height(), 3, s.bytes);
    size = out.value().size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
  g_bytes["png_ours"] = static_cast<double>(size);
}

void png_libpng(benchmark::State& state) {
  const auto& s = rgb_strip();
  std::size_t size = 0;
  for (auto _ : state) {
    // The returned vector dies inside the iteration, so growing and freeing the output count
    // towards the peer's time.
    size = libpng_encode(s).size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
  g_bytes["png_libpng"] = static_cast<double>(size);
}

void exr_ours(benchmark::State& state) {
  const auto& s = half_strip();
  std::size_t size = 0;
  for (auto _ : state) {
    auto out = nimbrell::hdr::exr(s.width(), s.height(), s.halves);
    size = out.value().size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
  g_bytes["exr_ours"] = static_cast<double>(size);
}

void exr_openexr(benchmark::State& state) {
  const auto& s = half_strip();
  std::size_t size = 0;
  for (auto _ : state) {
    size = openexr_encode(s);
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
  g_bytes["exr_openexr"] = static_cast<double>(size);
}

void hdr_ours(benchmark::State& state) {
  const auto& s = half_strip();
  std::size_t size = 0;
  for (auto _ : state) {
    auto out = nimbrell::hdr::rgbe(s.width(), s.height(), s.halves);
    size = out.value().size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
  g_bytes["hdr_ours"] = static_cast<double>(size);
}

void hdr_stb(benchmark::State& state) {
  const auto& s = half_strip();
  const auto& f = float_strip();
  std::size_t size = 0;
  for (auto _ : state) {
    // A fresh vector for each iteration, because the callback appends; reusing one would add the
    // sizes up.
    Bytes out;
    stbi_write_hdr_to_func(
        [](void* context, void* data, int n) {
          auto* o = static_cast<Bytes*>(context);
          o->insert(o->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
        },
        &out, static_cast<int>(s.width()), static_cast<int>(s.height()), 3, f.data());
    size = out.size();
    benchmark::DoNotOptimize(size);
  }
  state.counters["bytes"] = static_cast<double>(size);
  g_bytes["hdr_stb"] = static_cast<double>(size);
}

// For all six, wall time decides the iteration count and is the time reported, while CPU time
// covers the whole process, so worker threads count too. Five repetitions of at least a second
// each yield the median that Collect looks for.
BENCHMARK(png_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(1)->Repetitions(5);
BENCHMARK(png_libpng)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(1)->Repetitions(5);
BENCHMARK(exr_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(1)->Repetitions(5);
BENCHMARK(exr_openexr)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(1)->Repetitions(5);
BENCHMARK(hdr_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(1)->Repetitions(5);
BENCHMARK(hdr_stb)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(1)->Repetitions(5);

// Keeps each run's mean real time (ms) as the console shows it.
class Collect : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // The median of the repetitions when there are several, else the one run.
    for (const Run& r : runs) {
      // The bare function name, without the suffixes the library adds for options such as
      // real_time, so main can look up "png_ours" directly.
      const std::string& name = r.run_name.function_name;
      // Single runs serve as a fallback, the latest one winning, until a median is recorded; after
      // that they no longer touch the entry.
      if (r.run_type == Run::RT_Iteration && !medians.count(name)) {
        times[name] = r.GetAdjustedRealTime();
        cpu[name] = r.GetAdjustedCPUTime();
      }
      // Mean, deviation and other aggregates arrive the same way and are left to the console.
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[name] = r.GetAdjustedRealTime();
        cpu[name] = r.GetAdjustedCPUTime();
        medians[name] = true;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::map<std::string, double> cpu;  // all threads' CPU time
  std::map<std::string, bool> medians;
};

#ifdef NIMBRELL_COUNT_ALLOCATIONS
// The most memory the call held at once beyond what was live before it.
template <typename F>
std::int64_t peak_of(F&& call) {
  const std::int64_t before = g_live.load();
  // Lowers the high-water mark to the present level, so earlier and higher peaks are forgotten. If
  // 200 MB are live and the mark reaches 260 MB during the call, the result is 60 MB. Allocations
  // by any thread count, the encoder's output included.
  g_peak.store(before);
  call();
  return g_peak.load() - before;
}
#endif

void report_memory() {
#ifdef NIMBRELL_COUNT_ALLOCATIONS
  const double mb = 1e6;
  {
    // Made before peak_of starts, so the input isn't part of the peak: 24576 x 4096 x 3 bytes,
    // printed as 302 MB. The block's end frees it before the next strip is built.
    const strip::Strip s = sky_strip(4096, strip::kPngRgb);
    std::size_t size = 0;
    const auto peak = peak_of([&] { size = nimbrell::encode::png(s.width(), s.height(), 3, s.bytes).value().size(); });
    std::printf("PNG of a 4096 strip (input %.0f MB): output %.1f MB, encoder peak %.1f MB (%.2fx the output)\n",
                s.bytes.size() / mb, size / mb, peak / mb, static_cast<double>(peak) / size);
  }
  {
    const strip::Strip s = sky_strip(2048, strip::kExr);
    std::size_t size = 0;
    auto peak = peak_of([&] { size = nimbrell::hdr::exr(s.width(), s.height(), s.halves).value().size(); });
    std::printf("EXR of a 2048 strip (input %.0f MB): output %.1f MB, encoder peak %.1f MB (%.2fx the output)\n",
                s.halves.size() * 2 / mb, size / mb, peak / mb, static_cast<double>(peak) / size);
    // The same strip serves again; peak_of resets the mark, so the EXR figure doesn't carry over.
    peak = peak_of([&] { size = nimbrell::hdr::rgbe(s.width(), s.height(), s.halves).value().size(); });
    std::printf("HDR of a 2048 strip (input %.0f MB): output %.1f MB, encoder peak %.1f MB (%.2fx the output)\n",
                s.halves.size() * 2 / mb, size / mb, peak / mb, static_cast<double>(peak) / size);
  }
#else
  std::printf("peak allocation: not measured under a sanitizer\n");
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned cores = nimbrell::detail::worker_count();
  // Has to come before the benchmarks, since openexr_encode reads the global count for each file.
  Imf::setGlobalThreadCount(static_cast<int>(cores));
  // Takes the library's own flags out of argv, so whatever is left for the next check is unknown
  // and ends the program with 1.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\ncores: %u; strip %ux%u; OpenEXR's zip level %d\n", cores, 6 * kFace, kFace,
              Imf::Header().zipCompressionLevel());
  std::printf("%-4s %12s %12s %12s\n", "", "time ratio", "size ratio", "cpu ratio");
  for (const char* kind : {"png", "exr", "hdr"}) {
    const std::string ours = std::string(kind) + "_ours";
    // The first letter is enough to pick the peer: p for libpng, e for OpenEXR, otherwise stb.
    const std::string theirs = std::string(kind) + (kind[0] == 'p' ? "_libpng" : kind[0] == 'e' ? "_openexr" : "_stb");
    // A benchmark filter may have left out one side. Without this check operator[] would insert a
    // zero and the ratio would be meaningless.
    if (!reporter.times.count(ours) || !reporter.times.count(theirs)) continue;
    // Below 1 means ours is faster, smaller or cheaper. The label skips the kind and its
    // underscore: "png_libpng" from offset 4 is "libpng".
    std::printf("%-4s %11.3fx %11.3fx %11.3fx   (ours / %s)\n", kind,
                reporter.times[ours] / reporter.times[theirs], g_bytes[ours] / g_bytes[theirs],
                reporter.cpu[ours] / reporter.cpu[theirs], theirs.c_str() + std::strlen(kind) + 1);
  }
  // Names a directory that must already exist; a file that can't be opened there is silently
  // skipped.
  if (const char* dir = std::getenv("NIMBRELL_BENCH_DUMP")) {
    // The benchmark's strip in each format, to look at.
    auto save = [&](const char* name, const Bytes& bytes) {
      const std::string path = std::string(dir) + "/" + name;
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    };
    const auto& rgb = rgb_strip();
    const auto& half = half_strip();
    save("strip.png", nimbrell::encode::png(rgb.width(), rgb.height(), 3, rgb.bytes).value());
    // No benchmark uses this format, so its strip is built only here, and it is encoded with four
    // channels instead of three.
    const strip::Strip rgbm = sky_strip(kFace, strip::kPngRgbm);
    save("strip-rgbm.png", nimbrell::encode::png(rgbm.width(), rgbm.height(), 4, rgbm.bytes).value());
    save("strip.hdr", nimbrell::hdr::rgbe(half.width(), half.height(), half.halves).value());
    save("strip.exr", nimbrell::hdr::exr(half.width(), half.height(), half.halves).value());
  }
  // Setting the variable to anything, even an empty value, skips the memory report and the large
  // strips it builds.
  if (std::getenv("NIMBRELL_BENCH_NO_MEMORY") == nullptr) report_memory();
  return 0;
}
