// The Windows implementation: the wide (W) functions, with texts converted from and to UTF-8 at
// this edge only, and long absolute paths given the \\?\ prefix so that no 260-character limit
// applies. Error codes are GetLastError values.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/temporary_name.h"
#include "platform/win32/utf8.h"

namespace corvata {
namespace {

// The name the system calls get. Short paths go as they are, so that relative names keep their
// meaning; a long one is made absolute and prefixed, which switches off the length limit (and
// every other normalisation: hence the full path first).
std::wstring SystemPath(const std::string& path) {
  std::wstring wide = Widen(path);
  if (wide.size() < 240 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  for (auto& c : wide) {
    if (c == L'/') c = L'\\';
  }
  DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The portable code knows one code per condition; Windows has two for some of them, told apart
// by what the call was doing (a missing file or a missing directory on its way, a file made by
// CreateFileW or a directory). The one of the pair that Errors names stands for both.
ErrorCode LastError() {
  DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND) return ERROR_PATH_NOT_FOUND;
  if (error == ERROR_FILE_EXISTS) return ERROR_ALREADY_EXISTS;
  return static_cast<ErrorCode>(error);
}

HANDLE H(Handle h) { return reinterpret_cast<HANDLE>(h); }
Handle ToHandle(HANDLE h) { return reinterpret_cast<Handle>(h); }

constexpr std::int64_t kEpochDifference100ns = 116444736000000000LL;  // 1601 to 1970

std::int64_t ToUnixNs(const FILETIME& t) {
  std::int64_t ticks = (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  return (ticks - kEpochDifference100ns) * 100;
}

FILETIME ToFileTime(std::int64_t unixNs) {
  std::int64_t ticks = unixNs / 100 + kEpochDifference100ns;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  t.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return t;
}

// The mode bits of a file of these attributes. Windows has no permission bits: the owner's write
// bit is the read-only attribute, and the sticky bit, which means nothing here, carries the
// hidden attribute, so that a copy given the source's mode (SetMode) is hidden when the source
// is, as CopyFileW would make it.
constexpr std::uint32_t kHiddenModeBit = 01000;

std::uint32_t ModeOf(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return 0777;
  std::uint32_t mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  if ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0) mode |= kHiddenModeBit;
  return mode;
}

void FillInfo(const BY_HANDLE_FILE_INFORMATION& data, bool isLink, FileInfo* info) {
  const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->type = isLink ? FileType::kSymlink : directory ? FileType::kDirectory : FileType::kRegular;
  info->readOnly = (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info->mode = ModeOf(data.dwFileAttributes);
  info->size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info->device = data.dwVolumeSerialNumber;
  info->inode = (static_cast<std::uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  info->modifiedNs = ToUnixNs(data.ftLastWriteTime);
}

// The change time, which the handle's basic information holds and BY_HANDLE_FILE_INFORMATION
// does not; left 0 where the file system does not give it.
void FillChangeTime(HANDLE h, FileInfo* info) {
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) &&
      basic.ChangeTime.QuadPart != 0) {
    info->changedNs = (basic.ChangeTime.QuadPart - kEpochDifference100ns) * 100;
  }
}

// An open enumeration: FindFirstFileW delivers the first entry at once, so it waits here.
struct Directory {
  HANDLE find = INVALID_HANDLE_VALUE;
  std::string path;  // UTF-8, as the caller gave it
  WIN32_FIND_DATAW pending{};
  bool havePending = false;
};

Directory* D(Handle h) { return reinterpret_cast<Directory*>(h); }

std::atomic<int> stopRequested{0};
std::atomic<int> consoleStops{0};

// The first Ctrl+C, Ctrl+Break, close of the console, log-off or shut-down is noted for the run
// to end cleanly; a second one goes on to the default handler, which ends the process.
BOOL WINAPI NoteConsoleStop(DWORD event) {
  stopRequested.store(1);
  if (consoleStops.fetch_add(1) != 0) return FALSE;
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    // For these the system ends the process as soon as the handler returns, with an exit code of
    // its own. Waiting here lets the program close its box or finish its file and end with its
    // own status; its end ends this thread, and the system's time limit applies as ever.
    ::Sleep(INFINITE);
  }
  return TRUE;
}

// The computer's DNS host name, as POSIX systems give theirs; the NetBIOS name where the system
// has no DNS one.
std::string SystemHostName() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (::GetComputerNameExW(ComputerNameDnsHostname, name, &size) && size > 0) {
    return Narrow(std::wstring(name, size));
  }
  size = 256;
  if (::GetComputerNameW(name, &size)) return Narrow(std::wstring(name, size));
  return std::string();
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir + name;
  return dir + "\\" + name;
}

// SYSTEM, Administrators, the installer's service and the running user: those whose right to
// change a file WritableByOthers does not count.
bool MayWriteTrusted(PSID sid) {
  if (sid == nullptr || !::IsValidSid(sid)) return false;
  if (::IsWellKnownSid(sid, WinLocalSystemSid) ||
      ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
    return true;
  }
  PSID installer = nullptr;
  if (::ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                               &installer)) {
    const bool same = ::EqualSid(sid, installer);
    ::LocalFree(installer);
    if (same) return true;
  }
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool same = size != 0 &&
                    ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
                    ::EqualSid(sid, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
  ::CloseHandle(token);
  return same;
}

// True in *others when the owner of path is not one of MayWriteTrusted's, or an entry of its
// access list grants any of rights to someone who is not. An entry that denies is not weighed
// (a grant it cancels still counts), so the answer errs towards "others can".
ErrorCode OthersAreGranted(const std::string& path, ACCESS_MASK rights, bool* others) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD e = ::GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                    nullptr, &dacl, nullptr, &descriptor);
  if (e == ERROR_FILE_NOT_FOUND) return ERROR_PATH_NOT_FOUND;  // as LastError gives it
  if (e != ERROR_SUCCESS) return static_cast<ErrorCode>(e);
  // Without an access list everyone may do everything; the owner may change the list.
  bool open = dacl == nullptr || !MayWriteTrusted(owner);
  for (DWORD i = 0; !open && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
      continue;
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & rights) != 0 && !MayWriteTrusted(&allowed->SidStart)) open = true;
  }
  ::LocalFree(descriptor);
  *others = open;
  return 0;
}

class Win32Platform final : public Platform {
 public:
  const Errors& errors() const override { return errors_; }

  std::string DescribeError(ErrorCode error) override {
    wchar_t* buffer = nullptr;
    DWORD n = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (n == 0 || buffer == nullptr) return "error " + std::to_string(error);
    std::wstring text(buffer, n);
    ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L'.')) {
      text.pop_back();
    }
    return Narrow(text);
  }

  ErrorCode Stat(const std::string& path, bool followLinks, FileInfo* info) override {
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    std::wstring name = SystemPath(path);
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    const bool isLink = !followLinks && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (isLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE h = ::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // Something exists but cannot be opened (a dangling link, a file in use): its attributes
      // are all there is to say.
      FileInfo plain;
      const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      plain.type = isLink      ? FileType::kSymlink
                   : directory ? FileType::kDirectory
                               : FileType::kRegular;
      plain.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
      plain.mode = ModeOf(attributes);
      *info = plain;
      return 0;
    }
    BY_HANDLE_FILE_INFORMATION data;
    BOOL ok = ::GetFileInformationByHandle(h, &data);
    ErrorCode e = ok ? 0 : LastError();
    FileInfo filled;
    if (ok) {
      FillInfo(data, isLink, &filled);
      FillChangeTime(h, &filled);
    }
    ::CloseHandle(h);
    if (!ok) return e;
    *info = filled;
    return 0;
  }

  ErrorCode MakeWritable(const std::string& path) override {
    // Read-only is one attribute among hidden, system and archive; a target made writable
    // keeps only the archive attribute, as a fresh copy would have.
    return ::SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_ARCHIVE) ? 0 : LastError();
  }

  ErrorCode Rename(const std::string& from, const std::string& to) override {
    return ::MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : LastError();
  }

  ErrorCode RemoveFile(const std::string& path) override {
    return ::DeleteFileW(SystemPath(path).c_str()) ? 0 : LastError();
  }

  ErrorCode MakeDirectory(const std::string& path) override {
    return ::CreateDirectoryW(SystemPath(path).c_str(), nullptr) ? 0 : LastError();
  }

  ErrorCode MakeProtectedDirectory(const std::string& path) override {
    // P: protected, nothing inherited; OICI: files and directories made inside inherit it;
    // FA: full access; SY, BA: Local System and the Administrators group.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr)) {
      return LastError();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const std::wstring wide = SystemPath(path);
    ErrorCode error = ::CreateDirectoryW(wide.c_str(), &attributes) ? 0 : LastError();
    // Set once more on the directory made, marked protected: a system that took the list only
    // as a wish at the creation (Wine) keeps it then, and Windows already has it.
    if (error == 0 &&
        !::SetFileSecurityW(wide.c_str(),
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            descriptor)) {
      error = LastError();
      ::RemoveDirectoryW(wide.c_str());
    }
    ::LocalFree(descriptor);
    return error;
  }

  ErrorCode RemoveEmptyDirectory(const std::string& path) override {
    return ::RemoveDirectoryW(SystemPath(path).c_str()) ? 0 : LastError();
  }

  ErrorCode CurrentDirectory(std::string* path) override {
    DWORD n = ::GetCurrentDirectoryW(0, nullptr);
    if (n == 0) return LastError();
    std::wstring wide(n, L'\0');
    n = ::GetCurrentDirectoryW(n, wide.data());
    if (n == 0) return LastError();
    wide.resize(n);
    *path = Narrow(wide);
    return 0;
  }

  ErrorCode ResolvePath(const std::string& path, std::string* resolved) override {
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    // The open follows every link and junction on the way; the handle then names the entry's
    // final place.
    HANDLE h = ::CreateFileW(SystemPath(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED);
    std::wstring wide(n, L'\0');
    if (n != 0) n = ::GetFinalPathNameByHandleW(h, wide.data(), n, FILE_NAME_NORMALIZED);
    ErrorCode e = n == 0 ? LastError() : 0;
    ::CloseHandle(h);
    if (e != 0) return e;
    wide.resize(n);
    // The answer carries the \\?\ prefix that switches off the length limit; the portable code
    // compares the usual spelling.
    if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0) {
      wide = L"\\\\" + wide.substr(8);
    } else if (wide.rfind(L"\\\\?\\", 0) == 0) {
      wide = wide.substr(4);
    }
    *resolved = Narrow(wide);
    return 0;
  }

  ErrorCode StablePathName(const std::string& path, std::string* name) override {
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    HANDLE h = ::CreateFileW(SystemPath(path).c_str(), 0,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    // The volume's GUID does not change with the letters or folders it is mounted at, as a
    // drive letter does ("subst", a second mapping of one folder).
    constexpr DWORD kFlags = FILE_NAME_NORMALIZED | VOLUME_NAME_GUID;
    DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, kFlags);
    std::wstring wide(n, L'\0');
    if (n != 0) n = ::GetFinalPathNameByHandleW(h, wide.data(), n, kFlags);
    ::CloseHandle(h);
    // A network share has no volume GUID here: its server and share name it.
    if (n == 0) return ResolvePath(path, name);
    wide.resize(n);
    *name = Narrow(wide);
    return 0;
  }

  // The attributes of the level name, made first, with create, when it is missing.
  static ErrorCode LevelAttributes(const std::wstring& name, bool create, DWORD* attributes) {
    *attributes = ::GetFileAttributesW(name.c_str());
    if (*attributes != INVALID_FILE_ATTRIBUTES) return 0;
    ErrorCode error = LastError();
    if (error != ERROR_PATH_NOT_FOUND || !create) return error;
    // Another run may make it at the same moment: what counts is that it is there.
    if (!::CreateDirectoryW(name.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      return LastError();
    }
    *attributes = ::GetFileAttributesW(name.c_str());
    return *attributes == INVALID_FILE_ATTRIBUTES ? LastError() : 0;
  }

  // Hands the directory reached below root to *held, or *link when it turned out a reparse
  // point. Open without leave to delete or rename it: while the handle is open, nobody can put
  // anything in the directory's place, so its path keeps naming it. (A handle for its
  // attributes alone would not count in the sharing.) What it is, is asked of the handle,
  // which the reparse point itself would be.
  static ErrorCode HoldReached(const std::string& root, const std::string& reached,
                               std::string* link, HeldDirectory* held) {
    HANDLE h =
        ::CreateFileW(SystemPath(reached).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION data;
    if (!::GetFileInformationByHandle(h, &data)) {
      ErrorCode error = LastError();
      ::CloseHandle(h);
      return error;
    }
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && reached != root) {
      ::CloseHandle(h);
      *link = reached;
      return 0;
    }
    held->handle = ToHandle(h);
    held->path = reached;
    held->pinned = true;
    link->clear();
    return 0;
  }

  ErrorCode ReachDirectoryBeneath(const std::string& root, const std::string& below, bool create,
                                  std::string* link, HeldDirectory* held) override {
    if (root.empty()) return ERROR_PATH_NOT_FOUND;
    const DWORD rootAttributes = ::GetFileAttributesW(SystemPath(root).c_str());
    if (rootAttributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if ((rootAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    // Only root may lead elsewhere: each level below it is looked at by itself, and a reparse
    // point (a symbolic link, a junction, a mount point) ends the walk there.
    std::string reached = root;
    std::size_t pos = 0;
    while (pos < below.size()) {
      std::size_t end = below.find_first_of("\\/", pos);
      if (end == std::string::npos) end = below.size();
      const std::string level = below.substr(pos, end - pos);
      pos = end + 1;
      if (level.empty() || level == ".") continue;
      if (level == "..") return ERROR_INVALID_PARAMETER;
      reached = Join(reached, level);
      DWORD attributes = 0;
      if (ErrorCode error = LevelAttributes(SystemPath(reached), create, &attributes)) {
        return error;
      }
      if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *link = reached;
        return 0;
      }
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    }
    if (held != nullptr) return HoldReached(root, reached, link, held);
    link->clear();
    return 0;
  }

  ErrorCode OpenForReading(const std::string& path, Handle* file) override {
    std::wstring name = SystemPath(path);
    DWORD attributes = ::GetFileAttributesW(name.c_str());
    // Opening a directory without backup semantics fails with access denied, which is what a
    // reader of a directory named like a file must see.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return ERROR_ACCESS_DENIED;
    }
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    // A device (NUL, CON, COM1: names that exist in every directory) or a pipe is no file to
    // read to its end: a read could wait for ever.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
      ::CloseHandle(h);
      return ERROR_INVALID_PARAMETER;
    }
    *file = ToHandle(h);
    return 0;
  }

  ErrorCode OpenForWriting(const std::string& path, Handle* file) override {
    HANDLE h = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    *file = ToHandle(h);
    return 0;
  }

  ErrorCode CreateTemporaryFile(const std::string& dir, Handle* file, std::string* path) override {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate =
          Join(dir, TemporaryFileName(SystemHostName(), ::GetCurrentProcessId()));
      HANDLE h = ::CreateFileW(SystemPath(candidate).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        *file = ToHandle(h);
        *path = candidate;
        return 0;
      }
      if (::GetLastError() != ERROR_FILE_EXISTS) return LastError();
    }
    return ERROR_ALREADY_EXISTS;
  }

  // Every file has a name on this system; the temporary one is hidden and owned by its process.
  ErrorCode CreateNamelessFile(const std::string&, Handle*) override { return ERROR_NOT_SUPPORTED; }
  ErrorCode NameNamelessFile(Handle, const std::string&, std::string*) override {
    return ERROR_NOT_SUPPORTED;
  }
  ErrorCode LinkNamelessFile(Handle, const std::string&) override { return ERROR_NOT_SUPPORTED; }

  ErrorCode LockFileIn(const std::string& dir, const std::string& name, bool create,
                       Handle* lock) override {
    // A file opened without sharing stands for the lock, and goes with its last handle, a
    // killed process's too; a second holder fails to open it (busy). Its holder cannot be read
    // by the others while it is held, so nothing is written in it.
    const DWORD attributes = ::GetFileAttributesW(SystemPath(dir).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
    HANDLE h = ::CreateFileW(
        SystemPath(Join(dir, name)).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
        create ? OPEN_ALWAYS : OPEN_EXISTING,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    // A link or a directory in its place is opened itself, never followed, and refused.
    BY_HANDLE_FILE_INFORMATION data;
    ErrorCode error = 0;
    if (!::GetFileInformationByHandle(h, &data)) {
      error = LastError();
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      error = ERROR_CANT_RESOLVE_FILENAME;
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      error = ERROR_INVALID_PARAMETER;
    }
    if (error != 0) {
      ::CloseHandle(h);
      return error;
    }
    *lock = ToHandle(h);
    return 0;
  }

  ErrorCode OpenExclusiveLog(const std::string& path, Handle* file) override {
    // Without sharing: a second instance fails to open it, before anything is emptied. A link
    // is refused before anything is opened (Wine's handles do not tell that they are one);
    // one put there in the meantime is opened itself, never what it points to, and refused by
    // its handle's attributes before anything is written.
    const std::wstring name = SystemPath(path);
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return ERROR_CANT_ACCESS_FILE;
    }
    HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION data;
    ErrorCode error = 0;
    if (!::GetFileInformationByHandle(h, &data)) {
      error = LastError();
    } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      error = ERROR_CANT_ACCESS_FILE;
    } else if (!::SetEndOfFile(h)) {
      error = LastError();
    }
    if (error != 0) {
      ::CloseHandle(h);
      return error;
    }
    *file = ToHandle(h);
    return 0;
  }

  ErrorCode Read(Handle file, void* buffer, std::size_t size, std::size_t* got) override {
    DWORD n = 0;
    DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!::ReadFile(H(file), buffer, ask, &n, nullptr)) return LastError();
    *got = n;
    return 0;
  }

  ErrorCode ReadAt(Handle file, std::uint64_t offset, void* buffer, std::size_t size,
                   std::size_t* got) override {
    // A read at an offset moves the position of a synchronous handle: it is put back.
    LARGE_INTEGER zero{}, position{};
    if (!::SetFilePointerEx(H(file), zero, &position, FILE_CURRENT)) return LastError();
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    ErrorCode error = 0;
    if (!::ReadFile(H(file), buffer, ask, &n, &at)) {
      error = LastError();
      if (error == ERROR_HANDLE_EOF) error = 0;
    }
    ::SetFilePointerEx(H(file), position, nullptr, FILE_BEGIN);
    if (error != 0) return error;
    *got = n;
    return 0;
  }

  ErrorCode Write(Handle file, const void* data, std::size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      DWORD ask = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
      DWORD n = 0;
      if (!::WriteFile(H(file), p, ask, &n, nullptr)) return LastError();
      if (n == 0) return ERROR_WRITE_FAULT;
      p += n;
      size -= n;
    }
    return 0;
  }

  ErrorCode CopyInKernel(Handle, Handle, std::uint64_t) override { return ERROR_NOT_SUPPORTED; }

  // Holes are not looked for: a copy of a sparse file is written in full, the same bytes.
  ErrorCode FindData(Handle, std::uint64_t, std::uint64_t*, std::uint64_t*) override {
    return ERROR_NOT_SUPPORTED;
  }

  ErrorCode Seek(Handle file, std::uint64_t offset) override {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(H(file), to, nullptr, FILE_BEGIN) ? 0 : LastError();
  }

  ErrorCode SetSize(Handle file, std::uint64_t size) override {
    // The end of a file is set at its position: the position is put back afterwards.
    LARGE_INTEGER zero{}, position{}, to{};
    if (!::SetFilePointerEx(H(file), zero, &position, FILE_CURRENT)) return LastError();
    to.QuadPart = static_cast<LONGLONG>(size);
    ErrorCode error = 0;
    if (!::SetFilePointerEx(H(file), to, nullptr, FILE_BEGIN) || !::SetEndOfFile(H(file))) {
      error = LastError();
    }
    ::SetFilePointerEx(H(file), position, nullptr, FILE_BEGIN);
    return error;
  }

  // Windows has no call that starts a writeback without waiting; FlushFileBuffers does it all.
  ErrorCode StartWriteback(Handle) override { return 0; }

  ErrorCode SyncData(Handle file) override { return ::FlushFileBuffers(H(file)) ? 0 : LastError(); }

  // No call flushes a whole volume for a process that is not its administrator.
  ErrorCode SyncFileSystem(Handle) override { return ERROR_NOT_SUPPORTED; }

  ErrorCode StatHandle(Handle file, FileInfo* info) override {
    BY_HANDLE_FILE_INFORMATION data;
    if (!::GetFileInformationByHandle(H(file), &data)) return LastError();
    FillInfo(data, false, info);
    FillChangeTime(H(file), info);
    return 0;
  }

  ErrorCode SetMode(Handle file, std::uint32_t mode) override {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(H(file), FileBasicInfo, &basic, sizeof basic)) {
      return LastError();
    }
    // The hidden mark follows the mode too (ModeOf): the temporary file that becomes a copy has
    // it from its creation, and keeps it only when the source has it.
    DWORD attributes =
        basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    if ((mode & 0200) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    if ((mode & kHiddenModeBit) != 0) attributes |= FILE_ATTRIBUTE_HIDDEN;
    basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
    basic.CreationTime.QuadPart = 0;  // 0 leaves a time as it is
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    return ::SetFileInformationByHandle(H(file), FileBasicInfo, &basic, sizeof basic) ? 0
                                                                                      : LastError();
  }

  ErrorCode SetModifiedTime(Handle file, std::int64_t modifiedNs) override {
    FILETIME t = ToFileTime(modifiedNs);
    return ::SetFileTime(H(file), nullptr, nullptr, &t) ? 0 : LastError();
  }

  ErrorCode Close(Handle file) override { return ::CloseHandle(H(file)) ? 0 : LastError(); }

  ErrorCode OpenDirectory(const std::string& path, Handle* dir) override {
    auto d = std::make_unique<Directory>();
    d->path = path;
    std::wstring pattern = SystemPath(Join(path, "*"));
    d->find = ::FindFirstFileW(pattern.c_str(), &d->pending);
    if (d->find == INVALID_HANDLE_VALUE) {
      // An empty directory on a volume root can report no file at all.
      if (::GetLastError() != ERROR_FILE_NOT_FOUND) return LastError();
    } else {
      d->havePending = true;
    }
    *dir = reinterpret_cast<Handle>(d.release());
    return 0;
  }

  ErrorCode OpenDirectoryAt(Handle parent, const std::string& name, Handle* dir) override {
    return OpenDirectory(Join(D(parent)->path, name), dir);
  }

  ErrorCode ReadDirectory(Handle dir, DirEntry* entry, bool* atEnd) override {
    Directory* d = D(dir);
    for (;;) {
      if (!d->havePending) {
        if (d->find == INVALID_HANDLE_VALUE || !::FindNextFileW(d->find, &d->pending)) {
          ErrorCode e = d->find == INVALID_HANDLE_VALUE ? ERROR_NO_MORE_FILES : LastError();
          if (e != ERROR_NO_MORE_FILES) return e;
          *atEnd = true;
          return 0;
        }
      }
      d->havePending = false;
      std::wstring name = d->pending.cFileName;
      if (name == L"." || name == L"..") continue;
      entry->name = Narrow(name);
      DWORD a = d->pending.dwFileAttributes;
      entry->type = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileType::kSymlink
                    : (a & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileType::kDirectory
                                                            : FileType::kRegular;
      *atEnd = false;
      return 0;
    }
  }

  ErrorCode StatAt(Handle dir, const std::string& name, bool followLinks, FileInfo* info) override {
    return Stat(Join(D(dir)->path, name), followLinks, info);
  }

  ErrorCode StatDirectory(Handle dir, FileInfo* info) override {
    return Stat(D(dir)->path, true, info);
  }

  ErrorCode SyncDirectory(const std::string&) override {
    // A rename with MOVEFILE_WRITE_THROUGH is durable when it returns; a directory has no
    // separate flush on this system.
    return 0;
  }

  ErrorCode CloseDirectory(Handle dir) override {
    Directory* d = D(dir);
    BOOL ok = d->find == INVALID_HANDLE_VALUE || ::FindClose(d->find);
    ErrorCode e = ok ? 0 : LastError();
    delete d;
    return e;
  }

  // Making a symbolic link takes the right to create one, which Windows gives the administrators
  // (and, in developer mode, the user): a link below is no other user's move.
  ErrorCode LinkOwner(const std::string& path, bool* trusted, std::string* owner) override {
    FileInfo info;
    if (ErrorCode error = Stat(path, false, &info)) return error;
    *trusted = true;
    owner->clear();
    return 0;
  }

  ErrorCode WritableByOthers(const std::string& path, bool* others) override {
    constexpr ACCESS_MASK kChanging = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                                      GENERIC_WRITE | GENERIC_ALL;
    return OthersAreGranted(path, kChanging, others);
  }

  // Renaming or removing an entry takes deleting it or its directory's right to delete
  // children; making new ones (FILE_ADD_FILE, FILE_ADD_SUBDIRECTORY) replaces nothing.
  ErrorCode EntriesReplaceableByOthers(const std::string& path, bool* others) override {
    constexpr ACCESS_MASK kReplacing =
        FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_ALL;
    return OthersAreGranted(path, kReplacing, others);
  }

  std::string ProgramDirectory() override {
    std::wstring path(32768, L'\0');
    DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0 || n >= path.size()) return std::string();
    path.resize(n);
    std::size_t cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? std::string() : Narrow(path.substr(0, cut));
  }

  ErrorCode LoadModuleFunction(const std::string& path, const std::string& symbol,
                               void** address) override {
    HMODULE module = ::LoadLibraryW(Widen(path).c_str());
    if (module == nullptr) return LastError();
    FARPROC found = ::GetProcAddress(module, symbol.c_str());
    if (found == nullptr) return ERROR_PATH_NOT_FOUND;
    *address = reinterpret_cast<void*>(found);
    return 0;
  }

  std::string HostName() override { return SystemHostName(); }

  bool ProcessExists(long pid) override {
    HANDLE h = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    BOOL ok = ::GetExitCodeProcess(h, &code);
    ::CloseHandle(h);
    return ok && code == STILL_ACTIVE;
  }

  void CatchStopSignals() override { ::SetConsoleCtrlHandler(NoteConsoleStop, TRUE); }
  void RequestStop() override { stopRequested.store(1); }
  bool StopRequested() override { return stopRequested.load() != 0; }

  std::optional<std::string> Environment(const std::string& name) override {
    std::wstring wide = Widen(name);
    DWORD n = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), n);
    value.resize(n);
    return Narrow(value);
  }

  void Sleep(std::chrono::milliseconds duration) override {
    ::Sleep(static_cast<DWORD>(duration.count()));
  }

  unsigned UsableProcessors() override {
    DWORD_PTR process = 0, system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
      return static_cast<unsigned>(std::popcount(static_cast<std::uintptr_t>(process)));
    }
    return std::max(1u, std::thread::hardware_concurrency());
  }

  // Handles are limited only by the kernel's memory (millions): there is nothing to raise.
  bool AllowOpenFiles(std::uint64_t, std::uint64_t*) override { return true; }
  std::uint64_t OpenFilesAllowed() override { return UINT64_MAX; }

  std::int64_t WallClockSeconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  std::int64_t MonotonicMillis() override { return static_cast<std::int64_t>(::GetTickCount64()); }

  bool IsTerminal(Stream stream) override {
    DWORD mode = 0;
    HANDLE h = ::GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
  }

  std::size_t TerminalWidth(Stream stream) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    HANDLE h = ::GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(h, &info)) {
      return kDefaultTerminalWidth;
    }
    // The visible window's columns, not the buffer's: a line as wide as the buffer wraps
    // in the window all the same.
    const SHORT columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : kDefaultTerminalWidth;
  }

  ErrorCode Print(Stream stream, const std::string& text) override {
    // A windowed program usually has no standard handles; when a script redirected them, the
    // text goes there.
    HANDLE h = ::GetStdHandle(stream == Stream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return 0;
    return Write(ToHandle(h), text.data(), text.size());
  }

 private:
  Errors errors_{ERROR_PATH_NOT_FOUND,    ERROR_ALREADY_EXISTS,    ERROR_ACCESS_DENIED,
                 ERROR_ACCESS_DENIED,     ERROR_DIRECTORY,         ERROR_NOT_SAME_DEVICE,
                 ERROR_INVALID_PARAMETER, ERROR_NOT_SUPPORTED,     ERROR_READ_FAULT,
                 ERROR_DISK_FULL,         ERROR_OPERATION_ABORTED, ERROR_CANT_RESOLVE_FILENAME,
                 ERROR_SHARING_VIOLATION};
};

}  // namespace

Platform& SystemPlatform() {
  static Win32Platform* platform = new Win32Platform();  // never destroyed: used until exit
  return *platform;
}

}  // namespace corvata
