// The system's directory of trusted minisign keys, which only an administrator can write. Each
// system has its own implementation file, which CMake picks.
//   POSIX:   /etc/corvata/trusted-keys (the Debian package creates it, empty).
//   Windows: trusted-keys beside the program, which lives under Program Files; empty when the
//            program's directory cannot be known.
#ifndef CORVATA_APP_KEY_LOCATION_H_
#define CORVATA_APP_KEY_LOCATION_H_

#include <string>

#include "platform/platform.h"

namespace corvata {

std::string TrustedKeysDirectory(Platform& platform);

}  // namespace corvata

#endif  // CORVATA_APP_KEY_LOCATION_H_
