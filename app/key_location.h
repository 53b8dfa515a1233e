// The system's directory of trusted minisign keys, which only an administrator can write. Each
// system has its own implementation file, which CMake picks.
//   POSIX:   /etc/corvata/trusted-keys (the Debian package creates it, empty): installed.
//   Windows: trusted-keys beside the program: installed when the program lies under Program
//            Files (the MSI's place), not where a zip was unpacked; empty when the program's
//            directory cannot be known.
#ifndef CORVATA_APP_KEY_LOCATION_H_
#define CORVATA_APP_KEY_LOCATION_H_

#include "fingerprint/trusted_keys.h"
#include "platform/platform.h"

namespace corvata {

KeyDirectory TrustedKeysDirectory(Platform& platform);

}  // namespace corvata

#endif  // CORVATA_APP_KEY_LOCATION_H_
