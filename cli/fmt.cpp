#include "commands.h"

namespace nimbrell::cli {

int fmt_command(Args) { return 1; }

}  // namespace nimbrell::cli
