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

}  // namespace

const TrustedKey* TrustedKeys::Find(const MinisignKeyId& id) const {
  for (const TrustedKey& key : keys) {
    if (key.key.id == id) return &key;
  }
  return nullptr;
}

TrustedKeys LoadTrustedKeys(Platform& platform, const std::vector<std::string>& files,
                            const std::string& directory) {
  TrustedKeys trusted;
  for (const std::string& file : files) LoadKey(platform, file, &trusted);
  if (directory.empty() || !platform.Exists(directory)) return trusted;
  std::vector<std::string> names;
  Handle dir = kNoHandle;
  if (ErrorCode error = platform.OpenDirectory(directory, &dir)) {
    trusted.required = true;
    trusted.ignored.push_back("Key directory " + directory +
                              " ignored: cannot read it: " + platform.DescribeError(error) + ".");
    return trusted;
  }
  for (;;) {
    DirEntry entry;
    bool atEnd = false;
    if (ErrorCode error = platform.ReadDirectory(dir, &entry, &atEnd)) {
      trusted.required = true;
      trusted.ignored.push_back("Key directory " + directory +
                                " not read to its end: " + platform.DescribeError(error) + ".");
      break;
    }
    if (atEnd) break;
    if (IsKeyFileName(entry.name)) names.push_back(entry.name);
  }
  platform.CloseDirectory(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) LoadKey(platform, JoinPath(directory, name), &trusted);
  return trusted;
}

}  // namespace corvata
