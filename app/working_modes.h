// The two working modes, entered by start-up once the command line names a source and a
// target: the fingerprint mode (-getfingerprint) and the alignment mode (everything else).
#ifndef CORVATA_APP_WORKING_MODES_H_
#define CORVATA_APP_WORKING_MODES_H_

#include "app/option_table.h"
#include "platform/platform.h"
#include "ui/front_end.h"

namespace corvata {

// Runs the working mode that options select; the outcome is left in exitStatus.
void RunWorkingMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options);

}  // namespace corvata

#endif  // CORVATA_APP_WORKING_MODES_H_
