#include "app/working_modes.h"

namespace corvata {

void RunWorkingMode(Platform&, FrontEnd&, const OptionTable&) {
  // The fingerprint and alignment modes are not built yet: a complete command line does nothing
  // and ends with exit status 0.
}

}  // namespace corvata
