#include "testing/special_platform.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "fs/path_syntax.h"

namespace corvata {
namespace {

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::size_t SpecialPlatform::HookIndex(std::string_view call) const {
  const auto* found = std::find(kHookedCalls.begin(), kHookedCalls.end(), call);
  if (found == kHookedCalls.end()) {
    throw std::invalid_argument("SpecialPlatform: no hook for " + std::string(call));
  }
  return static_cast<std::size_t>(found - kHookedCalls.begin());
}

void SpecialPlatform::Before(std::string_view call, Hook hook) {
  before_[HookIndex(call)] = std::move(hook);
}

void SpecialPlatform::After(std::string_view call, Hook hook) {
  after_[HookIndex(call)] = std::move(hook);
}

void SpecialPlatform::RunHook(const std::array<Hook, kHookedCalls.size()>& hooks,
                              std::string_view call, const std::string& path) const {
  const Hook& hook = hooks[HookIndex(call)];
  if (hook) hook(path);
}

template <typename F>
ErrorCode SpecialPlatform::Hooked(std::string_view call, const std::string& path, F forward) {
  RunHook(before_, call, path);
  const ErrorCode error = forward();
  RunHook(after_, call, path);
  return error;
}

std::vector<long long> SpecialPlatform::Sleeps() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sleeps_;
}

void SpecialPlatform::ForgetSleeps() {
  std::lock_guard<std::mutex> lock(mutex_);
  sleeps_.clear();
  sleepCount_ = 0;
}

int SpecialPlatform::SleepCount() const { return sleepCount_; }

long long SpecialPlatform::Slept() const {
  std::lock_guard<std::mutex> lock(mutex_);
  long long total = 0;
  for (long long pause : sleeps_) total += pause;
  return total;
}

bool SpecialPlatform::StopRequested() {
  return stopRequested || (stopAfterSleeps != kNever && sleepCount_ >= stopAfterSleeps) ||
         (stopAfterOpens != kNever && opens_ >= stopAfterOpens);
}

void SpecialPlatform::Sleep(std::chrono::milliseconds duration) {
  const std::string pause = std::to_string(duration.count());
  RunHook(before_, "Sleep", pause);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sleeps_.push_back(duration.count());
    if (clockMs) *clockMs += duration.count();
    // Counted under the lock, so that a hook after it sees this pause in Sleeps() too.
    ++sleepCount_;
  }
  if (sleepForReal) std::this_thread::sleep_for(duration);
  RunHook(after_, "Sleep", pause);
}

std::int64_t SpecialPlatform::MonotonicMillis() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (clockMs) return *clockMs;
  }
  return FaultInjectingPlatform::MonotonicMillis();
}

std::optional<std::string> SpecialPlatform::Environment(const std::string& name) {
  if (!environmentGiven) return FaultInjectingPlatform::Environment(name);
  auto it = environment.find(name);
  if (it == environment.end()) return std::nullopt;
  return it->second;
}

unsigned SpecialPlatform::UsableProcessors() {
  return processors ? *processors : FaultInjectingPlatform::UsableProcessors();
}

std::uint64_t SpecialPlatform::OpenFilesAllowed() {
  return openFileLimit ? *openFileLimit : FaultInjectingPlatform::OpenFilesAllowed();
}

bool SpecialPlatform::AllowOpenFiles(std::uint64_t needed, std::uint64_t* limit) {
  if (!openFileLimit) return FaultInjectingPlatform::AllowOpenFiles(needed, limit);
  *limit = *openFileLimit;
  return needed <= *openFileLimit;
}

bool SpecialPlatform::IsTerminal(Stream stream) {
  return !capturePrints && FaultInjectingPlatform::IsTerminal(stream);
}

ErrorCode SpecialPlatform::Print(Stream stream, const std::string& text) {
  if (!capturePrints) return FaultInjectingPlatform::Print(stream, text);
  std::lock_guard<std::mutex> lock(mutex_);
  (stream == Stream::kError ? err : out) += text;
  return 0;
}

std::optional<std::string> SpecialPlatform::CaseTwin(const std::string& path) {
  const std::size_t slash = path.find_last_of(NativeSyntax().separators);
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string wanted = LowerAscii(path.substr(slash == std::string::npos ? 0 : slash + 1));
  Handle listing = kNoHandle;
  if (real().OpenDirectory(dir, &listing) != 0) return std::nullopt;
  std::optional<std::string> twin;
  DirEntry entry;
  bool end = false;
  while (!twin && real().ReadDirectory(listing, &entry, &end) == 0 && !end) {
    if (LowerAscii(entry.name) == wanted) {
      twin = slash == std::string::npos ? entry.name : dir + entry.name;
    }
  }
  real().CloseDirectory(listing);
  return twin;
}

ErrorCode SpecialPlatform::Stat(const std::string& path, bool followLinks, FileInfo* info) {
  return Hooked("Stat", path, [&] {
    if (listedFiles) {
      if (listedFiles->count(path) == 0) return errors().notFound;
      *info = FileInfo{};
      info->type = FileType::kRegular;
      return ErrorCode{0};
    }
    ErrorCode error = FaultInjectingPlatform::Stat(path, followLinks, info);
    if (error != errors().notFound || !caseBlindNames) return error;
    const std::optional<std::string> twin = CaseTwin(path);
    return twin ? FaultInjectingPlatform::Stat(*twin, followLinks, info) : error;
  });
}

ErrorCode SpecialPlatform::OpenForReading(const std::string& path, Handle* file) {
  return Hooked("OpenForReading", path, [&] {
    ErrorCode error = FaultInjectingPlatform::OpenForReading(path, file);
    if (error == errors().notFound && caseBlindNames) {
      if (const std::optional<std::string> twin = CaseTwin(path)) {
        error = FaultInjectingPlatform::OpenForReading(*twin, file);
      }
    }
    ++opens_;
    return error;
  });
}

ErrorCode SpecialPlatform::OpenForWriting(const std::string& path, Handle* file) {
  return Hooked("OpenForWriting", path,
                [&] { return FaultInjectingPlatform::OpenForWriting(path, file); });
}

ErrorCode SpecialPlatform::OpenDirectory(const std::string& path, Handle* dir) {
  return Hooked("OpenDirectory", path,
                [&] { return FaultInjectingPlatform::OpenDirectory(path, dir); });
}

ErrorCode SpecialPlatform::CreateTemporaryFile(const std::string& dir, Handle* file,
                                               std::string* path) {
  return Hooked("CreateTemporaryFile", dir,
                [&] { return FaultInjectingPlatform::CreateTemporaryFile(dir, file, path); });
}

ErrorCode SpecialPlatform::CreateNamelessFile(const std::string& dir, Handle* file) {
  return Hooked("CreateNamelessFile", dir,
                [&] { return FaultInjectingPlatform::CreateNamelessFile(dir, file); });
}

ErrorCode SpecialPlatform::Rename(const std::string& from, const std::string& to) {
  return Hooked("Rename", to, [&] { return FaultInjectingPlatform::Rename(from, to); });
}

ErrorCode SpecialPlatform::RemoveFile(const std::string& path) {
  return Hooked("RemoveFile", path, [&] { return FaultInjectingPlatform::RemoveFile(path); });
}

ErrorCode SpecialPlatform::MakeDirectory(const std::string& path) {
  return Hooked("MakeDirectory", path, [&] { return FaultInjectingPlatform::MakeDirectory(path); });
}

ErrorCode SpecialPlatform::SyncData(Handle file) {
  return Hooked("SyncData", "", [&] { return FaultInjectingPlatform::SyncData(file); });
}

ErrorCode SpecialPlatform::SyncDirectory(const std::string& path) {
  return Hooked("SyncDirectory", path, [&] { return FaultInjectingPlatform::SyncDirectory(path); });
}

}  // namespace corvata
