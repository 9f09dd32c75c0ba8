// Phase timestamps for finding where a run spends its wall time: with the
// environment variable NIMBRELL_TIMING set (to anything), each mark writes
// "timing: {seconds since the first mark, 3 decimals} {what}" to standard error;
// without it a mark costs one cached check and writes nothing, so normal output
// never changes. Any thread may mark.
#pragma once

#include <string_view>

namespace nimbrell {

// Whether NIMBRELL_TIMING is set (read once).
bool timing_enabled();

// Writes one timing line for `what` when timing is enabled.
void timing_mark(std::string_view what);

}  // namespace nimbrell
