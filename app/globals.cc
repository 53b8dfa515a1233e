#include "app/globals.h"

#include "app/alignment_app.h"

namespace corvata {

// The order of these definitions is the order of construction. The application object only
// keeps references to the others, so it may be made before the log.
OptionTable optionTable;
AlignmentApp theApp(optionTable, logFile, exitStatus);
LogFile logFile;
int exitStatus = 0;

}  // namespace corvata
