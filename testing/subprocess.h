// Running another program and collecting what it printed. Used by the tests and benchmarks that
// drive the built program end to end; the program itself starts no process.
#ifndef CORVATA_TESTING_SUBPROCESS_H_
#define CORVATA_TESTING_SUBPROCESS_H_

#include <string>
#include <vector>

namespace corvata {

struct ProcessResult {
  int exitStatus = -1;  // the exit code; -1 when the process did not exit normally
  int signal = 0;       // the signal that ended it, when one did
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::string cwd;  // empty: the caller's
  // "NAME=value" sets NAME, "NAME" alone removes it; applied to a copy of the caller's
  // environment.
  std::vector<std::string> environment;
  // Standard error is the far end of a new pseudo-terminal instead of a pipe, so that the
  // program sees a terminal there; what it draws arrives in err, byte for byte (the terminal
  // changes no line end). POSIX only: elsewhere standard error stays a pipe.
  bool errorOnTerminal = false;
  // The columns that terminal reports; 0 leaves the size as the system makes it (none).
  unsigned short terminalColumns = 0;
};

// Runs argv[0] (searched on PATH) with standard input from /dev/null and waits for it.
ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

}  // namespace corvata

#endif  // CORVATA_TESTING_SUBPROCESS_H_
