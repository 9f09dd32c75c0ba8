#include "commands.h"

namespace nimbrell::cli {

int presets_command(Args) { return 1; }

}  // namespace nimbrell::cli
