#include "app/key_location.h"
#include "fs/path_text.h"

namespace corvata {

// Not %ProgramData%: ordinary users may create files in its subdirectories.
std::string TrustedKeysDirectory(Platform& platform) {
  const std::string program = platform.ProgramDirectory();
  return program.empty() ? std::string() : JoinPath(program, "trusted-keys");
}

}  // namespace corvata
