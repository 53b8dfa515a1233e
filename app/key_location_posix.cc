#include "app/key_location.h"

namespace corvata {

std::string TrustedKeysDirectory(Platform&) { return "/etc/corvata/trusted-keys"; }

}  // namespace corvata
