#include "ui/desktop.h"

namespace corvata {

std::unique_ptr<FrontEnd> StartDesktopFrontEnd(Platform&, char*) { return nullptr; }

}  // namespace corvata
