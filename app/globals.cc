#include "app/globals.h"

#include "app/alignment_app.h"

namespace corvata {

// The order of these definitions is the order of construction.
OptionTable optionTable;
AlignmentApp theApp;
LogFile logFile;
int exitStatus = 0;

}  // namespace corvata
