// The tests' platform with knobs: the real one (through FaultInjectingPlatform, so a call can also
// be failed) with pauses recorded and not taken, stops of its own, and, when a test asks for it,
// a clock moved by the pauses, an environment, a processor count, captured output, names found
// whatever their letter case, and hooks run before and after some named calls. Knobs are set
// before the code under test runs; what is recorded may be read from any thread.
#ifndef CORVATA_TESTING_SPECIAL_PLATFORM_H_
#define CORVATA_TESTING_SPECIAL_PLATFORM_H_

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testing/fault_injecting_platform.h"

namespace corvata {

class SpecialPlatform : public FaultInjectingPlatform {
 public:
  static constexpr int kNever = -1;
  // A hook is given the call's path (SyncData: empty; Sleep: the pause in milliseconds, as
  // digits). The calls that can be hooked:
  static constexpr std::array<std::string_view, 12> kHookedCalls = {"Sleep",
                                                                    "Stat",
                                                                    "OpenForReading",
                                                                    "OpenForWriting",
                                                                    "OpenDirectory",
                                                                    "CreateTemporaryFile",
                                                                    "CreateNamelessFile",
                                                                    "Rename",
                                                                    "RemoveFile",
                                                                    "MakeDirectory",
                                                                    "SyncData",
                                                                    "SyncDirectory"};
  using Hook = std::function<void(const std::string& path)>;

  explicit SpecialPlatform(Platform& target = SystemPlatform()) : FaultInjectingPlatform(target) {}

  // Sleep: noted, and taken only with sleepForReal. StopRequested turns true once
  // stopAfterSleeps pauses were noted (0: at once), or stopAfterOpens files opened for reading.
  bool sleepForReal = false;
  int stopAfterSleeps = kNever;
  int stopAfterOpens = kNever;
  // Set: MonotonicMillis answers it, and each Sleep moves it on by the pause asked for.
  std::optional<std::int64_t> clockMs;
  // With environmentGiven, environment is all the code under test sees set; else the real one.
  bool environmentGiven = false;
  std::map<std::string, std::string> environment;
  std::optional<unsigned> processors;  // what UsableProcessors says (none: the real number)
  // The most files the process may have open (its hard limit; none: the real one).
  std::optional<std::uint64_t> openFileLimit;
  // Printing goes to out and err here, never to the real streams; no stream is a terminal.
  bool capturePrints = false;
  std::string out, err;
  // A name that is not found finds an entry of its directory that differs from it only in ASCII
  // letter case (Stat and OpenForReading), as on a file system that ignores case.
  bool caseBlindNames = false;
  // Set: Stat finds exactly these paths, as regular files, and asks the disk nothing.
  std::optional<std::set<std::string>> listedFiles;

  // Runs hook before (or after) each call of the named one (kHookedCalls); replaces the hook
  // set there before. Throws std::invalid_argument for another name.
  void Before(std::string_view call, Hook hook);
  void After(std::string_view call, Hook hook);

  std::vector<long long> Sleeps() const;  // each pause asked for, in milliseconds, in order
  int SleepCount() const;
  long long Slept() const;  // the pauses' sum, in milliseconds
  void ForgetSleeps();      // the record, and the count towards stopAfterSleeps, start afresh
  int Opens() const { return opens_; }  // files opened for reading

  // Stop requests stay with this platform (the real one is for the whole process): RequestStop
  // sets stopRequested, which a test may also set or clear itself.
  std::atomic<bool> stopRequested{false};
  void CatchStopSignals() override {}
  void RequestStop() override { stopRequested = true; }
  bool StopRequested() override;

  void Sleep(std::chrono::milliseconds duration) override;
  std::int64_t MonotonicMillis() override;
  std::optional<std::string> Environment(const std::string& name) override;
  unsigned UsableProcessors() override;
  bool AllowOpenFiles(std::uint64_t needed, std::uint64_t* limit) override;
  std::uint64_t OpenFilesAllowed() override;
  bool IsTerminal(Stream stream) override;
  ErrorCode Print(Stream stream, const std::string& text) override;

  ErrorCode Stat(const std::string& path, bool followLinks, FileInfo* info) override;
  ErrorCode OpenForReading(const std::string& path, Handle* file) override;
  ErrorCode OpenForWriting(const std::string& path, Handle* file) override;
  ErrorCode OpenDirectory(const std::string& path, Handle* dir) override;
  ErrorCode CreateTemporaryFile(const std::string& dir, Handle* file, std::string* path) override;
  ErrorCode CreateNamelessFile(const std::string& dir, Handle* file) override;
  ErrorCode Rename(const std::string& from, const std::string& to) override;
  ErrorCode RemoveFile(const std::string& path) override;
  ErrorCode MakeDirectory(const std::string& path) override;
  ErrorCode SyncData(Handle file) override;
  ErrorCode SyncDirectory(const std::string& path) override;

 private:
  template <typename F>
  ErrorCode Hooked(std::string_view call, const std::string& path, F forward);
  std::size_t HookIndex(std::string_view call) const;
  void RunHook(const std::array<Hook, kHookedCalls.size()>& hooks, std::string_view call,
               const std::string& path) const;
  // The entry of path's directory that differs from path's name only in letter case, if any.
  std::optional<std::string> CaseTwin(const std::string& path);

  std::array<Hook, kHookedCalls.size()> before_;
  std::array<Hook, kHookedCalls.size()> after_;
  mutable std::mutex mutex_;  // guards sleeps_, clockMs, out and err
  std::vector<long long> sleeps_;
  std::atomic<int> sleepCount_{0};
  std::atomic<int> opens_{0};
};

}  // namespace corvata

#endif  // CORVATA_TESTING_SPECIAL_PLATFORM_H_
