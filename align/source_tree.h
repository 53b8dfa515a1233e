// The tree a run reads: the one interface through which the engine lists the source, looks at
// its files and reads them, so that another kind of source plugs in without the listing, the
// gates, the staging or the journal changing. Today's is a directory on the platform.
#ifndef CORVATA_ALIGN_SOURCE_TREE_H_
#define CORVATA_ALIGN_SOURCE_TREE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/list_files.h"
#include "fs/path_list.h"
#include "platform/platform.h"

namespace corvata {

class SourceTree {
 public:
  virtual ~SourceTree() = default;

  // The tree's root, full; every path the tree gives starts with it.
  virtual const std::string& Root() const = 0;
  // Appends every file of the tree to files (as ListFiles lists a directory; links followed
  // unless links says otherwise, keepOut never entered), and its entries that are no files
  // (pipes, devices) to irregular, and returns what could not be read.
  virtual std::vector<ListingFailure> List(PathList& files, Links links,
                                           const std::string& keepOut,
                                           std::vector<std::string>& irregular) = 0;
  // The size of the file at path now, links followed; 0 when it cannot be looked at.
  virtual std::uint64_t SizeOf(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // What the tree's files are opened and read through (copies, digests, the gates).
  virtual Platform& Files() = 0;
  // True when the root is no longer the tree the run began with (removed, renamed, unmounted):
  // files that fail then are no damage of the tree, and the run is given up.
  virtual bool WentAway() = 0;
};

// "The source /share went away during the alignment.", thrown as CorvataException once, when
// source went away; nothing otherwise.
void ThrowIfSourceWentAway(SourceTree& source);

// A source directory on the platform.
class DirectorySource : public SourceTree {
 public:
  // dir as the user named it; it is resolved once, here.
  DirectorySource(Platform& platform, const std::string& dir);

  const std::string& Root() const override { return root_; }
  std::vector<ListingFailure> List(PathList& files, Links links,
                                   const std::string& keepOut,
                                   std::vector<std::string>& irregular) override;
  std::uint64_t SizeOf(const std::string& path) override;
  bool Exists(const std::string& path) override { return platform_.Exists(path); }
  Platform& Files() override { return platform_; }
  bool WentAway() override;

 private:
  Platform& platform_;
  const std::string dir_;
  const std::string root_;
  std::optional<FileInfo> began_;  // the root as it was listed, when it was a directory
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_SOURCE_TREE_H_
