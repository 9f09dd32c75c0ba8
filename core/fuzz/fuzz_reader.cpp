// Fuzzes the preset reader: no input may crash it, and whatever it reads must
// write a text that reads back and writes the same text again.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kesp/reader.h"
#include "kesp/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto preset = nimbrell::kesp::parse(text);
  if (!preset) return 0;
  std::string first = nimbrell::kesp::write(preset.value());
  auto again = nimbrell::kesp::parse(first);
  if (!again) {
    std::fprintf(stderr, "the written text does not read: %s\n%s", again.error().display().c_str(),
                 first.c_str());
    std::abort();
  }
  std::string second = nimbrell::kesp::write(again.value());
  if (second != first) {
    std::fprintf(stderr, "writing again changed the text:\n%s---\n%s", first.c_str(), second.c_str());
    std::abort();
  }
  return 0;
}
