// What the engine benchmarks run the transfer with: the real disk without the pauses, and a
// progress interface that shows nothing, so that what is timed is the copying and the waiting
// for the disk.
#ifndef CORVATA_BENCH_QUIET_ENGINE_H_
#define CORVATA_BENCH_QUIET_ENGINE_H_

#include <chrono>
#include <string>

#include "align/alignment_progress.h"
#include "platform/forwarding_platform.h"

namespace corvata {

class NoPause : public ForwardingPlatform {
 public:
  NoPause() : ForwardingPlatform(SystemPlatform()) {}
  void Sleep(std::chrono::milliseconds) override {}
};

class QuietProgress : public AlignmentProgress {
 public:
  void PumpMessages() override {}
  bool StopRequested() override { return false; }
  void ShowMessage(const std::string&, MessageIcon) override {}
  void ShowDiagnostic(const std::string&) override {}
};

}  // namespace corvata

#endif  // CORVATA_BENCH_QUIET_ENGINE_H_
