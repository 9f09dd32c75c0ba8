#include "encode/deflate_slice.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>

#include "base/fail.h"

namespace nimbrell::encode {
namespace {

// A compressor a thread, kept for every slice the thread compresses.
libdeflate_compressor* compressor() {
  struct Owner {
    libdeflate_compressor* c = libdeflate_alloc_compressor(6);
    ~Owner() { libdeflate_free_compressor(c); }
  };
  thread_local Owner owner;
  if (owner.c == nullptr) throw std::bad_alloc();
  return owner.c;
}

// Where the final block of a complete raw deflate stream starts and where its
// end-of-block code ends, in bits from the first byte. libdeflate does not say,
// so zlib's inflater walks the blocks, stopping at each boundary (Z_BLOCK).
struct Blocks {
  std::uint64_t final_start = 0;
  std::uint64_t end = 0;
};

Blocks find_blocks(const Bytes& stream) {
  struct Inflater {
    z_stream zs{};
    bool ready = inflateInit2(&zs, -15) == Z_OK;
    ~Inflater() {
      if (ready) inflateEnd(&zs);
    }
  };
  thread_local Inflater inflater;
  thread_local std::unique_ptr<std::uint8_t[]> sink(new std::uint8_t[1 << 16]);
  if (!inflater.ready) throw std::bad_alloc();
  z_stream& zs = inflater.zs;
  if (inflateReset(&zs) != Z_OK) fail("a deflate stream to walk");
  // Fed at most a GiB at a time: zlib counts its input in 32 bits.
  const std::uint8_t* const begin = stream.data();
  const std::uint8_t* const end = begin + stream.size();
  zs.next_in = const_cast<std::uint8_t*>(begin);
  zs.avail_in = 0;
  Blocks blocks;
  // data_type: the bits inflate holds but has not used, plus 64 once in the final
  // block, plus 128 when it stopped just before a block header.
  auto at = [&] {
    return static_cast<std::uint64_t>(zs.next_in - begin) * 8 -
           static_cast<std::uint64_t>(zs.data_type & 63);
  };
  for (;;) {
    if (zs.avail_in == 0) {
      zs.avail_in = static_cast<uInt>(std::min<std::ptrdiff_t>(end - zs.next_in, 1 << 30));
    }
    // The output is thrown away; inflate keeps its own window.
    zs.next_out = sink.get();
    zs.avail_out = 1 << 16;
    const int rc = inflate(&zs, Z_BLOCK);
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) fail("a deflate stream that inflates");
    if (rc == Z_BUF_ERROR && zs.next_in == end) fail("a complete deflate stream");
    if (zs.data_type & 128) {
      // Just after an end-of-block code: of the final block, the stream's end
      // (before the padding to the byte is dropped); of another, where the
      // next block starts.
      if (zs.data_type & 64) {
        blocks.end = at();
      } else {
        blocks.final_start = at();
      }
    }
  }
  return blocks;
}

}  // namespace

Bytes deflate_slice(std::span<const std::uint8_t> data, bool last) {
  libdeflate_compressor* c = compressor();
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()) + 5);
  const std::size_t size =
      libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size());
  if (size == 0) fail("room for a deflate slice");
  out.resize(size);
  if (last) return out;

  const Blocks blocks = find_blocks(out);
  // The final block becomes an ordinary one: BFINAL is its header's first bit.
  out[blocks.final_start / 8] &= static_cast<std::uint8_t>(~(1u << (blocks.final_start % 8)));
  // Keep the bits up to the end-of-block code, the rest of that byte zero.
  out.resize(static_cast<std::size_t>((blocks.end + 7) / 8));
  const unsigned used = static_cast<unsigned>(blocks.end % 8);
  if (used != 0) out.back() &= static_cast<std::uint8_t>((1u << used) - 1);
  // An empty stored block: a 3-bit header of zeros (not final, type 0), padding
  // to the byte, then LEN 0 and NLEN 0xFFFF. The header fits in this byte's
  // spare zero bits when there are three of them.
  if (used == 0 || used > 5) out.push_back(0);
  out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
  return out;
}

}  // namespace nimbrell::encode
