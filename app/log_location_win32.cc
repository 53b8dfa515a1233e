#include "app/log_location.h"

namespace corvata {

const char kLogLineEnd[] = "\r\n";

// The place that login scripts and their readers have always known; where the root of drive C
// may not be written, the log stays closed and the run goes on without it.
std::string LogLocation(Platform&, ErrorCode* directoryError) {
  if (directoryError != nullptr) *directoryError = 0;
  return "c:\\corvata.log";
}

}  // namespace corvata
