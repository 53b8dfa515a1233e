#include "app/working_modes.h"

#include <exception>
#include <new>

#include "align/alignment_job.h"
#include "align/corvata_exception.h"
#include "app/globals.h"
#include "fingerprint/fingerprint.h"
#include "fs/path_syntax.h"
#include "ui/progress_dialog.h"
#include "ui/progress_host.h"

namespace corvata {
namespace {

constexpr int kAborted = 3;

void Fail(FrontEnd& frontEnd, const std::string& text) {
  frontEnd.ShowMessage(text, MessageIcon::kError);
  exitStatus = kAborted;
}

void FingerprintMode(Platform& platform, FrontEnd& frontEnd, const std::string& source,
                     const std::string& target) {
  if (ErrorCode error = WriteFingerprintFile(platform, source, target)) {
    Fail(frontEnd, "Cannot write " + target + NativeSyntax().preferred + kFingerprintFileName +
                       ": " + platform.DescribeError(error));
  }
}

void AlignmentMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options,
                   const std::string& source, const std::string& target) {
  ProgressHost* host = frontEnd.progressHost();
  if (host == nullptr) {
    Fail(frontEnd, "This user interface cannot show the progress window.");
    return;
  }
  AlignmentJob job;
  job.checkFingerprint = true;
  if (options.IsGiven("log")) logFile.Open(platform, LogFile::DefaultPath(platform));
  job.SetSourceDir(source);
  job.SetTargetDir(target);
  job.CheckVersions(platform);
  if (options.IsGiven("move")) job.transferMode = AlignmentJob::kMove;

  ProgressDialog dialog(platform);
  dialog.job = job;
  dialog.noMessages = options.IsGiven("nomsg");
  dialog.DoModal(*host);
  logFile.Close();
}

}  // namespace

void RunWorkingMode(Platform& platform, FrontEnd& frontEnd, const OptionTable& options) {
  const std::string source = options.Lookup("source");
  const std::string target = options.Lookup("target");
  // An empty directory text would mean the file-system root to the steps that use it.
  if (source.empty() || target.empty()) {
    Fail(frontEnd, kEmptyDirectory);
    return;
  }
  // The run catches what happens inside the window; this catches what happens around it (the
  // fingerprint mode, the version gate), so that no failure ends the program with a crash.
  try {
    if (options.IsGiven("getfingerprint")) {
      FingerprintMode(platform, frontEnd, source, target);
    } else {
      AlignmentMode(platform, frontEnd, options, source, target);
    }
  } catch (const KVT7::Exception& e) {
    Fail(frontEnd, e.GetMessageText());
  } catch (const std::bad_alloc&) {
    Fail(frontEnd, "Out of memory.");
  } catch (const std::exception& e) {
    Fail(frontEnd, e.what());
  }
}

}  // namespace corvata
