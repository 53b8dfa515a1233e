// The command line of a Windows program as one text: the system hands it over whole, and the
// program splits it itself (OptionTable::Parse).
#ifndef CORVATA_PLATFORM_WIN32_COMMAND_LINE_H_
#define CORVATA_PLATFORM_WIN32_COMMAND_LINE_H_

#include <string>

namespace corvata {

// What follows the program's name in commandLine, the way the C runtime finds it for WinMain:
// the name runs up to the first blank or control character outside double quotes (so
// "C:\Program Files\corvata.exe" is one name; a quote only opens or closes a quoted part), and
// the blanks and control characters after it are skipped. Byte-wise: UTF-8 texts pass.
std::string CommandLineTail(const std::string& commandLine);

// The tail of this process's own command line (GetCommandLineW), in UTF-8.
std::string ProcessCommandLineTail();

}  // namespace corvata

#endif  // CORVATA_PLATFORM_WIN32_COMMAND_LINE_H_
