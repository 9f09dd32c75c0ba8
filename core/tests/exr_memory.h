// Hands OpenEXR a file held in memory, for the tests that decode what our
// writers made with the OpenEXR library itself.
#pragma once

#include <ImfIO.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "base/encoded.h"

namespace nimbrell::decoding {

class MemoryStream : public Imf::IStream {
 public:
  explicit MemoryStream(const Bytes& bytes) : Imf::IStream("memory"), bytes_(bytes) {}
  bool read(char c[], int n) override {
    if (at_ + static_cast<std::uint64_t>(n) > bytes_.size()) throw std::runtime_error("past the end");
    std::memcpy(c, bytes_.data() + at_, static_cast<std::size_t>(n));
    at_ += static_cast<std::uint64_t>(n);
    return at_ < bytes_.size();
  }
  std::uint64_t tellg() override { return at_; }
  void seekg(std::uint64_t pos) override { at_ = pos; }

 private:
  const Bytes& bytes_;
  std::uint64_t at_ = 0;
};

}  // namespace nimbrell::decoding
