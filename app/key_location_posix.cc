#include "app/key_location.h"

namespace corvata {

KeyDirectory TrustedKeysDirectory(Platform&) { return {"/etc/corvata/trusted-keys", true}; }

}  // namespace corvata
