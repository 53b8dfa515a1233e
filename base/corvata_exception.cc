#include "base/corvata_exception.h"

#include <exception>
#include <new>

namespace corvata {

std::string CurrentExceptionMessage() {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    // what() of bad_alloc says nothing a user can act on.
    return "Out of memory.";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error.";
  }
}

std::string SystemErrorText(const std::string& subject, int error, const std::string& description) {
  return "corvata: " + subject + ": error code " + std::to_string(error) + " (" + description + ")";
}

}  // namespace corvata
