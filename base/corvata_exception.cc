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

}  // namespace corvata
