// nimbrell-cli presets: the built-in presets, listed or printed.
#include <iostream>
#include <string>

#include "commands.h"
#include "kesp/model.h"
#include "presets/presets.h"

namespace nimbrell::cli {

int presets_command(Args args) {
  if (args.size() > 1) {
    std::cerr << "nimbrell-cli presets: takes at most one preset's name\n";
    return 1;
  }
  if (args.empty()) {
    // The table and the parsed presets are paired by index below, so both must keep the same
    // order.
    auto presets = presets::built_in();
    for (std::size_t i = 0; i < presets::kTable.size(); ++i) {
      std::cout << presets::kTable[i].file_name << '\t' << presets[i].name << '\t'
                << kesp::word(presets[i].kind) << '\n';
    }
    return 0;
  }
  std::string name(args[0]);
  // The table is searched by full file name, so "dusk" is looked up as "dusk.kesp".
  if (!name.ends_with(".kesp")) name += ".kesp";
  if (const presets::Entry* entry = presets::find(name)) {
    std::cout << entry->text;
    return 0;
  }
  std::cerr << "nimbrell-cli presets: `" << args[0] << "` is not a built-in preset; they are:";
  for (const presets::Entry& entry : presets::kTable) {
    std::string_view file = entry.file_name;
    // Cuts five characters without looking at them, so the table's file names must end in ".kesp";
    // the shortened names still work as arguments because the lookup adds it back.
    file.remove_suffix(std::string_view(".kesp").size());
    std::cerr << ' ' << file;
  }
  std::cerr << '\n';
  return 1;
}

}  // namespace nimbrell::cli
