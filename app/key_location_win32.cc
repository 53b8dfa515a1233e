#include "app/key_location.h"
#include "fs/path_text.h"

namespace corvata {

// Not %ProgramData%: ordinary users may create files in its subdirectories. The program's own
// directory is the installer's only under Program Files; a zip may be unpacked anywhere.
KeyDirectory TrustedKeysDirectory(Platform& platform) {
  const std::string program = platform.ProgramDirectory();
  if (program.empty()) return {};
  const std::string full = FullPathName(platform, program);
  bool installed = false;
  for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
    const std::optional<std::string> dir = platform.Environment(name);
    if (dir && !dir->empty() &&
        NestingOf(full, FullPathName(platform, *dir)) == Nesting::kInside) {
      installed = true;
    }
  }
  return {JoinPath(program, "trusted-keys"), installed};
}

}  // namespace corvata
