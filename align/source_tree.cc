#include "align/source_tree.h"

#include "base/corvata_exception.h"
#include "fs/path_text.h"
#include "platform/same_file.h"

namespace corvata {

DirectorySource::DirectorySource(Platform& platform, const std::string& dir)
    : platform_(platform), dir_(dir), root_(FullPathName(platform, dir)) {}

bool DirectorySource::WentAway() {
  if (!began_) return false;
  FileInfo now;
  // Another directory put in its place is gone as much as one removed: its files are not the
  // tree that was checked.
  return platform_.Stat(root_, true, &now) != 0 || !SameFile(now, *began_);
}

void ThrowIfSourceWentAway(SourceTree& source) {
  if (source.WentAway()) {
    throw CorvataException("The source " + source.Root() + " went away during the alignment.");
  }
}

std::vector<ListingFailure> DirectorySource::List(PathList& files, Links links,
                                                  const std::string& keepOut,
                                                  std::vector<std::string>& irregular) {
  // The tree the run reads is the one it listed.
  FileInfo info;
  if (!began_ && !root_.empty() && platform_.Stat(root_, true, &info) == 0 &&
      info.type == FileType::kDirectory) {
    began_ = info;
  }
  return ListFiles(
      platform_, dir_, [&](std::string&& path) { files.push_back(path); }, true, links, keepOut,
      &irregular);
}

std::uint64_t DirectorySource::SizeOf(const std::string& path) {
  FileInfo info;
  return platform_.Stat(path, true, &info) == 0 ? info.size : 0;
}

}  // namespace corvata
