#include "fingerprint/trusted_keys.h"

#include <algorithm>

#include "fs/path_text.h"
#include "fs/text_file.h"

namespace corvata {
namespace {

constexpr char kOthersCanWrite[] = "someone other than this user and the administrators can write ";

// The directory that holds path's name ("." for a bare name).
std::string HoldingDirectory(const std::string& path) {
  std::string parent = ParentDirectoryWithSeparator(path);
  return parent.empty() ? "." : parent;
}

// Why a key file may not be trusted for who can change it, or empty.
std::string WhoCanWrite(Platform& platform, const std::string& file) {
  std::string resolved;
  if (ErrorCode error = platform.ResolvePath(file, &resolved)) {
    return "cannot read it: " + platform.DescribeError(error);
  }
  for (const std::string& path : {file, HoldingDirectory(file), HoldingDirectory(resolved)}) {
    bool others = true;
    if (ErrorCode error = platform.WritableByOthers(path, &others)) {
      return "cannot tell who can write " + path + ": " + platform.DescribeError(error);
    }
    if (others) return kOthersCanWrite + (path == file ? std::string("it") : path);
  }
  return std::string();
}

void LoadKey(Platform& platform, const std::string& file, TrustedKeys* trusted) {
  trusted->required = true;
  if (file.empty()) {
    trusted->ignored.push_back("A key file was asked for without a name: no key is read from it.");
    return;
  }
  std::string why = WhoCanWrite(platform, file);
  if (why.empty()) {
    std::string text;
    bool tooLarge = false;
    if (ErrorCode error = ReadWholeFile(platform, file, kMaxKeyFileBytes, &text, &tooLarge)) {
      why = "cannot read it: " + platform.DescribeError(error);
    } else if (tooLarge) {
      why = "it is larger than a key file";
    } else {
      TrustedKey key{{}, file};
      why = ParseMinisignPublicKey(text, &key.key);
      if (why.empty()) {
        trusted->keys.push_back(std::move(key));
        return;
      }
    }
  }
  trusted->ignored.push_back("Key file " + file + " ignored: " + why + ".");
}

bool IsKeyFileName(const std::string& name) {
  const std::string suffix = kKeyFileSuffix;
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Reads the names of the ".pub" files of directory, sorted, into *names; false, said in
// *trusted, when it cannot be read to its end.
bool ReadKeyFileNames(Platform& platform, const std::string& directory,
                      std::vector<std::string>* names, TrustedKeys* trusted) {
  Handle dir = kNoHandle;
  if (ErrorCode error = platform.OpenDirectory(directory, &dir)) {
    trusted->required = true;
    trusted->ignored.push_back("Key directory " + directory + " ignored: cannot read it: " +
                               platform.DescribeError(error) + ".");
    return false;
  }
  bool whole = true;
  for (;;) {
    DirEntry entry;
    bool atEnd = false;
    if (ErrorCode error = platform.ReadDirectory(dir, &entry, &atEnd)) {
      trusted->required = true;
      trusted->ignored.push_back("Key directory " + directory +
                                 " not read to its end: " + platform.DescribeError(error) + ".");
      whole = false;
      break;
    }
    if (atEnd) break;
    if (IsKeyFileName(entry.name)) names->push_back(entry.name);
  }
  platform.CloseDirectory(dir);
  std::sort(names->begin(), names->end());
  return whole;
}

// Who, of the levels of the absolute path dir from it up to the root, could put keys of their
// own in dir's place: dir's own writers add keys; the writers of the lowest level that exists
// make the missing ones; above that, whoever may rename or remove the level below. Empty when
// no one, else why.
std::string UnsafeLevels(Platform& platform, const std::string& dir) {
  bool belowExists = false;
  for (std::string level = dir;;) {
    bool others = true;
    const bool whole = level == dir || !belowExists;
    ErrorCode error = whole ? platform.WritableByOthers(level, &others)
                            : platform.EntriesReplaceableByOthers(level, &others);
    if (error == platform.errors().notFound) {
      belowExists = false;
    } else if (error != 0) {
      return "cannot tell who can write " + level + ": " + platform.DescribeError(error);
    } else if (others) {
      return kOthersCanWrite + (level == dir ? std::string("it") : level);
    } else {
      belowExists = true;
    }
    const std::string parent = ParentDirectoryWithSeparator(level);
    if (parent.empty()) return std::string();
    const std::string next = FullPathName(platform, parent);
    if (next.empty() || next == level) return std::string();
    level = next;
  }
}

// Why the installed key directory at path cannot be trusted, by its levels as named and as the
// system resolves them (a link on the way leads elsewhere), or empty.
std::string UnsafeKeyDirectory(Platform& platform, const std::string& path) {
  const std::string named = FullPathName(platform, path);
  if (named.empty()) return "cannot tell where it is";
  if (std::string why = UnsafeLevels(platform, named); !why.empty()) return why;
  const std::string resolved = ResolvedPathName(platform, path);
  if (resolved.empty() || resolved == named) return std::string();
  return UnsafeLevels(platform, resolved);
}

}  // namespace

const TrustedKey* TrustedKeys::Find(const MinisignKeyId& id) const {
  for (const TrustedKey& key : keys) {
    if (key.key.id == id) return &key;
  }
  return nullptr;
}

TrustedKeys LoadTrustedKeys(Platform& platform, const std::vector<std::string>& files,
                            const KeyDirectory& directory) {
  TrustedKeys trusted;
  for (const std::string& file : files) LoadKey(platform, file, &trusted);
  const std::string& path = directory.path;
  if (path.empty()) return trusted;
  if (directory.installed) {
    if (std::string why = UnsafeKeyDirectory(platform, path); !why.empty()) {
      trusted.required = true;
      trusted.refusal = "Key directory " + path + " cannot be trusted: " + why +
                        "; no tree is aligned until only they can.";
      return trusted;
    }
  }
  if (!platform.Exists(path)) return trusted;
  std::vector<std::string> names;
  if (!ReadKeyFileNames(platform, path, &names, &trusted)) return trusted;
  if (!directory.installed) {
    // Emptied or not, it is said at every run; a key in it still asks for a signature.
    bool others = true;
    ErrorCode error = platform.WritableByOthers(path, &others);
    if (error != 0 || others) {
      trusted.required = trusted.required || !names.empty();
      trusted.ignored.push_back(
          "Key directory " + path + " ignored: " +
          (error != 0 ? "cannot tell who can write it: " + platform.DescribeError(error)
                      : kOthersCanWrite + std::string("it")) +
          ".");
      return trusted;
    }
  }
  for (const std::string& name : names) LoadKey(platform, JoinPath(path, name), &trusted);
  return trusted;
}

}  // namespace corvata
