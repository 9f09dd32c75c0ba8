// One slice of a deflate stream that is compressed on its own and joined to its
// neighbours by plain concatenation, so that the slices of one zlib stream can be
// compressed on all cores with libdeflate, which has no streaming interface.
//
// A joined stream is: the zlib header, every slice's bytes in order, and the
// Adler-32 of all the uncompressed data (adler32_combine over the slices'). Each
// slice but the last ends as zlib's sync flush leaves a stream: its last block is
// not final, and an empty stored block (00 00 FF FF) brings it to a byte
// boundary, where the next slice's first block starts.
#pragma once

#include <cstdint>
#include <span>

#include "base/encoded.h"

namespace nimbrell::encode {

// `data` as raw deflate (RFC 1951) at libdeflate's level 6. With `last` the
// stream ends in a final block, as libdeflate wrote it; otherwise it is made to
// continue as above. Every slice is self-contained: no match reaches into the
// slice before. Empty data is valid. Throws std::bad_alloc when memory runs out.
Bytes deflate_slice(std::span<const std::uint8_t> data, bool last);

}  // namespace nimbrell::encode
