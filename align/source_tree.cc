#include "align/source_tree.h"

#include "fs/path_text.h"

namespace corvata {

DirectorySource::DirectorySource(Platform& platform, const std::string& dir)
    : platform_(platform), dir_(dir), root_(FullPathName(platform, dir)) {}

std::vector<ListingFailure> DirectorySource::List(std::vector<std::string>& files, Links links,
                                                  const std::string& keepOut,
                                                  std::vector<std::string>& irregular) {
  return ListFiles(platform_, dir_, files, true, links, keepOut, &irregular);
}

std::uint64_t DirectorySource::SizeOf(const std::string& path) {
  FileInfo info;
  return platform_.Stat(path, true, &info) == 0 ? info.size : 0;
}

}  // namespace corvata
