// The names of the program's temporary files: hidden, random, and carrying the machine and the
// process that made them, so that a later run can tell its own machine's dead leftovers from a
// running copy's files and from anything else that happens to look alike.
#ifndef CORVATA_PLATFORM_TEMPORARY_NAME_H_
#define CORVATA_PLATFORM_TEMPORARY_NAME_H_

#include <string>

namespace corvata {

// Twelve random characters of [0-9a-z], from a generator of the calling thread's own.
std::string RandomNamePart();

// hostName as it stands in a temporary file's name: ASCII letters made lower case (host names
// ignore case), letters, digits, '.' and '-' kept, every other byte '_', cut to 63 bytes; "_"
// for an empty name. Safe in a file name on every system.
std::string HostNamePart(const std::string& hostName);

// ".corvata-HOST-PID-RANDOM.tmp": HOST the HostNamePart of hostName, PID pid in decimal, RANDOM
// 16 lower-case hexadecimal digits of a random number: a new name each call. Requires pid > 0.
std::string TemporaryFileName(const std::string& hostName, long pid);

// The process that made the temporary file called name (without directory) on the machine
// hostName: pid when name is exactly a name that TemporaryFileName(hostName, pid) can give,
// else -1 (another machine's, or not one of these names at all).
long TemporaryFileOwner(const std::string& name, const std::string& hostName);

// True when name is one TemporaryFileName can give, for any machine and process.
bool IsTemporaryFileName(const std::string& name);

// The names of the program's own entries in a tree: the run's lock, the journal of a staged run,
// the folder of files taken out of the way, and the record of the files the program placed.
inline constexpr char kLockFileName[] = ".corvata-lock";
inline constexpr char kJournalFileName[] = ".corvata-journal";
inline constexpr char kRemovedFolderName[] = ".corvata-removed";
inline constexpr char kPlacedRecordName[] = ".corvata-placed";

// True for an entry name (without directory) of the program's own: one of the four above or
// a temporary file's. Such entries are never listed as files of a tree, in any tree.
bool IsProgramEntryName(const std::string& name);

}  // namespace corvata

#endif  // CORVATA_PLATFORM_TEMPORARY_NAME_H_
