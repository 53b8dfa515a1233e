// The names of the program's temporary files: hidden, random, and carrying the process that made
// them, so that a later run can tell a dead process's leftovers from a running one's files.
#ifndef CORVATA_PLATFORM_TEMPORARY_NAME_H_
#define CORVATA_PLATFORM_TEMPORARY_NAME_H_

#include <string>

namespace corvata {

// Twelve random characters of [0-9a-z], from a generator of the calling thread's own.
std::string RandomNamePart();

// ".corvata-PID-RANDOM.tmp", PID being pid and RANDOM a RandomNamePart(): a new name each call.
std::string TemporaryFileName(long pid);

// The process that made the temporary file called name (without directory), or -1 when name is
// not one of TemporaryFileName's names.
long TemporaryFileOwner(const std::string& name);

}  // namespace corvata

#endif  // CORVATA_PLATFORM_TEMPORARY_NAME_H_
