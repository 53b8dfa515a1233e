#include "ui/about_dialog.h"

namespace corvata {

void AboutDialog::DoModal(ProgressHost& host) const { host.RunAboutBox(*this); }

}  // namespace corvata
