// nimbrell-cli's commands. Each takes the arguments after its own name and
// returns the process's exit status; errors are one line on standard error.
#pragma once

#include <span>
#include <string_view>

namespace nimbrell::cli {

using Args = std::span<const std::string_view>;

int fmt_command(Args args);
int presets_command(Args args);
int render_command(Args args);
int probe_command(Args args);
int light_command(Args args);
int ibl_command(Args args);

}  // namespace nimbrell::cli
