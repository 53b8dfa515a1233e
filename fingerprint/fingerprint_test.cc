#include "fingerprint/fingerprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/corvata_exception.h"
#include "fingerprint/crc32.h"
#include "fingerprint/file_crc_pool.h"
#include "fingerprint/table_crc32.h"
#include "platform/file.h"
#include "platform/forwarding_platform.h"
#include "testing/special_platform.h"
#include "tests/test_support.h"

namespace corvata {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::uint32_t TableCrc(const std::string& bytes) {
  return TableCrc32(0, bytes.data(), bytes.size());
}

// Opening one chosen path fails with an error of the test's choice; everything else is real.
class FailingOpenPlatform : public ForwardingPlatform {
 public:
  FailingOpenPlatform(std::string path, ErrorCode error)
      : ForwardingPlatform(SystemPlatform()), path_(std::move(path)), error_(error) {}
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    return p == path_ ? error_ : real().OpenForReading(p, h);
  }

 private:
  std::string path_;
  ErrorCode error_;
};

// Reads of one chosen file fail from its readsBeforeFailure+1-th read on.
class FailingReadPlatform : public ForwardingPlatform {
 public:
  FailingReadPlatform(std::string path, int readsBeforeFailure)
      : ForwardingPlatform(SystemPlatform()), path_(std::move(path)), left_(readsBeforeFailure) {}
  // The fingerprint reads on several threads, and a closed handle's number may come back for
  // another file: the watched one is forgotten when it is closed, under a lock.
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    ErrorCode e = real().OpenForReading(p, h);
    std::lock_guard<std::mutex> lock(mutex_);
    if (e == 0 && p == path_) watched_ = *h;
    return e;
  }
  ErrorCode ReadAt(Handle h, std::uint64_t o, void* b, std::size_t s, std::size_t* g) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (h == watched_ && left_-- <= 0) return real().errors().ioError;
    }
    return real().ReadAt(h, o, b, s, g);
  }
  ErrorCode Close(Handle h) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (h == watched_) watched_ = kNoHandle;
    }
    return real().Close(h);
  }

 private:
  std::string path_;
  std::mutex mutex_;
  Handle watched_ = kNoHandle;
  int left_;
};

TEST(Crc32Test, CheckValueAndEmptyFile) {
  TempDir dir;
  WriteFile(dir / "digits", "123456789");
  WriteFile(dir / "empty", "");
  std::uint32_t crc = 1;
  EXPECT_EQ(FileCrc32(SystemPlatform(), dir / "digits", &crc), 0);
  EXPECT_EQ(crc, 0xCBF43926u);
  crc = 1;
  EXPECT_EQ(FileCrc32(SystemPlatform(), dir / "empty", &crc), 0);
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(TableCrc32(0, "123456789", 9), 0xCBF43926u);
}

TEST(Crc32Test, FastKernelMatchesTableOnManyLengthsAndSplits) {
  const std::string bytes = RandomBytes(70001, 7);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n = 301; n <= bytes.size(); n = n * 5 / 4 + 3) lengths.push_back(n);
  lengths.push_back(bytes.size());
  for (std::size_t n : lengths) {
    SCOPED_TRACE("length " + std::to_string(n));
    const std::uint32_t expected = TableCrc32(0, bytes.data(), n);
    ASSERT_EQ(Crc32(0, bytes.data(), n), expected);
    // Continuing over pieces, as the reader does block by block, gives the same value.
    for (std::size_t cut : {std::size_t{1}, n / 3, n / 2 + 1, n - (n > 0 ? 1 : 0)}) {
      if (cut > n) continue;
      std::uint32_t crc = Crc32(0, bytes.data(), cut);
      crc = Crc32(crc, bytes.data() + cut, n - cut);
      ASSERT_EQ(crc, expected) << "cut at " << cut;
    }
  }
}

TEST(Crc32Test, FileCrcMatchesTableAcrossReadBlocks) {
  TempDir dir;
  const std::size_t block = kFingerprintReadBlock;
  static const std::size_t sizes[] = {1,         4095,      4096,          4097,
                                      block - 1, block,     block + 1,     2 * block,
                                      2 * block + 4097,     3 * block + 1};
  for (std::size_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    WriteFile(dir / "f", bytes);
    std::uint32_t crc = 0;
    ASSERT_EQ(FileCrc32(SystemPlatform(), dir / "f", &crc), 0);
    EXPECT_EQ(crc, TableCrc(bytes));
  }
}

TEST(Crc32Test, FileThatCannotBeOpenedGivesZeroAndTheError) {
  TempDir dir;
  WriteFile(dir / "locked", "secret");
  FailingOpenPlatform platform(dir / "locked", SystemPlatform().errors().accessDenied);
  std::uint32_t crc = 1;
  EXPECT_EQ(FileCrc32(platform, dir / "locked", &crc), platform.errors().accessDenied);
  EXPECT_EQ(crc, 0u);
  crc = 1;
  EXPECT_EQ(FileCrc32(platform, dir / "missing", &crc), platform.errors().notFound);
  EXPECT_EQ(crc, 0u);
  crc = 1;
  EXPECT_EQ(FileCrc32(platform, dir.path(), &crc), platform.errors().isDirectory);
  EXPECT_EQ(crc, 0u);
}

TEST(Crc32Test, ReadErrorPartWayGivesTheErrorAndTheCrcOfWhatWasRead) {
  TempDir dir;
  const std::string bytes = RandomBytes(2 * kFingerprintReadBlock + 100, 3);
  WriteFile(dir / "f", bytes);
  FailingReadPlatform platform(dir / "f", 1);
  std::uint32_t crc = 0;
  EXPECT_EQ(FileCrc32(platform, dir / "f", &crc), platform.errors().ioError);
  EXPECT_EQ(crc, TableCrc(bytes.substr(0, kFingerprintReadBlock)));
}

// A stop requested once a number of blocks have been read; counts the opens and closes.
class StopAfterReads : public ForwardingPlatform {
 public:
  explicit StopAfterReads(int limit) : ForwardingPlatform(SystemPlatform()), limit_(limit) {}
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    ++opened;
    return real().OpenForReading(p, h);
  }
  ErrorCode ReadAt(Handle h, std::uint64_t o, void* b, std::size_t s, std::size_t* g) override {
    ++reads;
    return real().ReadAt(h, o, b, s, g);
  }
  ErrorCode Close(Handle h) override {
    ++closed;
    return real().Close(h);
  }
  bool StopRequested() override { return reads >= limit_; }
  int opened = 0, reads = 0, closed = 0;

 private:
  int limit_;
};

// The one stop rule of every CRC of a file: a stop noticed before a block throws StopException,
// whether the file is named or already open, and the file is closed by whoever opened it.
TEST(Crc32Test, AStopBeforeABlockThrowsAndLeavesNothingOpen) {
  TempDir dir;
  WriteFile(dir / "f", RandomBytes(3 * kFingerprintReadBlock + 5, 11));
  for (int reads : {0, 1, 3}) {
    for (bool named : {true, false}) {
      SCOPED_TRACE(std::to_string(reads) + (named ? " by path" : " open"));
      StopAfterReads stopping(reads);
      Handle open = kNoHandle;
      if (!named) {
        ASSERT_EQ(stopping.OpenForReading(dir / "f", &open), 0);
      }
      std::uint32_t crc = 0;
      try {
        if (named) {
          FileCrc32(stopping, dir / "f", &crc);
        } else {
          OpenFileCrc32(stopping, open, &crc);
        }
        ADD_FAILURE() << "no exception";
      } catch (const CorvataException& e) {
        EXPECT_EQ(e.GetMessageText(), kInterrupted);
      }
      EXPECT_EQ(stopping.reads, reads);
      if (!named) {
        EXPECT_EQ(stopping.closed, 0);  // the caller's file stays the caller's
        stopping.Close(open);
      }
      EXPECT_EQ(stopping.closed, stopping.opened);
    }
  }
}

TEST(Crc32Test, AnOpenFileIsReadFromItsStartAndKeepsItsPosition) {
  TempDir dir;
  const std::string bytes = RandomBytes(kFingerprintReadBlock + 17, 5);
  WriteFile(dir / "f", bytes);
  Platform& platform = SystemPlatform();
  File file;
  ASSERT_EQ(File::OpenForReading(platform, dir / "f", &file), 0);
  char first[10];
  std::size_t got = 0;
  ASSERT_EQ(platform.Read(file.get(), first, sizeof first, &got), 0);
  ASSERT_EQ(got, sizeof first);
  std::uint32_t crc = 0;
  EXPECT_EQ(OpenFileCrc32(platform, file.get(), &crc), 0);
  EXPECT_EQ(crc, TableCrc(bytes));
  // Through a block of the caller's, of another size, the same value.
  AlignedBuffer block(4096);
  crc = 0;
  EXPECT_EQ(OpenFileCrc32(platform, file.get(), &crc, &block), 0);
  EXPECT_EQ(crc, TableCrc(bytes));
  ASSERT_EQ(platform.Read(file.get(), first, sizeof first, &got), 0);
  EXPECT_EQ(std::string(first, got), bytes.substr(10, 10));
}

class FingerprintTest : public ::testing::Test {
 protected:
  std::uint32_t Fingerprint() { return ComputeFingerprint(SystemPlatform(), dir.path()); }
  TempDir dir;
};

TEST_F(FingerprintTest, TreeWithoutFilesIsZero) {
  std::filesystem::create_directories(dir / "a/b");
  EXPECT_EQ(Fingerprint(), 0u);
}

TEST_F(FingerprintTest, OneFileTreeIsThatFilesCrc) {
  WriteFile(dir / "sub/digits.txt", "123456789");
  EXPECT_EQ(Fingerprint(), 3421780262u);
}

TEST_F(FingerprintTest, EqualFilesCancelAndEmptyFilesAddNothing) {
  WriteFile(dir / "keep", "keep me");
  const std::uint32_t alone = Fingerprint();
  EXPECT_EQ(alone, TableCrc("keep me"));
  WriteFile(dir / "twin1", "same contents");
  WriteFile(dir / "deep/er/twin2", "same contents");
  WriteFile(dir / "empty", "");
  EXPECT_EQ(Fingerprint(), alone);
}

// The check's CRCs: one for each file the fingerprint folds, by its listed path; equal files
// that cancel in the sum keep a CRC each.
TEST_F(FingerprintTest, TreeCrcsGiveEachFoldedFileItsOwnCrc) {
  WriteFile(dir / "a.txt", "AAAA");
  WriteFile(dir / "sub/b.txt", "BBBB");
  WriteFile(dir / "twin1", "same contents");
  WriteFile(dir / "deep/twin2", "same contents");
  WriteFile(dir / "fgprint.txt", "1");
  WriteFile(dir / "sub/fgprint.txt.old", "left out by its name");
  const TreeCrcs tree = ComputeTreeCrcs(SystemPlatform(), dir.path());
  EXPECT_EQ(tree.fingerprint, Fingerprint());
  EXPECT_EQ(tree.files, (FileCrcMap{{dir / "a.txt", TableCrc("AAAA")},
                                    {dir / "deep/twin2", TableCrc("same contents")},
                                    {dir / "sub/b.txt", TableCrc("BBBB")},
                                    {dir / "twin1", TableCrc("same contents")}}));
  std::uint32_t folded = 0;
  for (const auto& [path, crc] : tree.files) folded ^= crc;
  EXPECT_EQ(folded, tree.fingerprint);
}

// Asked with somewhere to put the errors, a file that cannot be read has its error there and
// stops nothing; asked without, it throws as the fingerprint does.
TEST_F(FingerprintTest, EachFileCrcWithItsErrorOrAnException) {
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    paths.push_back(dir / ("f" + std::to_string(i)));
    WriteFile(paths.back(), "file " + std::to_string(i));
  }
  const std::string missing = dir / "missing";
  paths.insert(paths.begin() + 7, missing);
  FailingOpenPlatform platform(paths[3], SystemPlatform().errors().accessDenied);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    std::vector<ErrorCode> errors;
    const std::vector<std::uint32_t> crcs = CrcOfEachFile(platform, paths, threads, &errors);
    ASSERT_EQ(crcs.size(), paths.size());
    ASSERT_EQ(errors.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i]);
      if (i == 3) {
        EXPECT_EQ(errors[i], platform.errors().accessDenied);
      } else if (i == 7) {
        EXPECT_EQ(errors[i], platform.errors().notFound);
      } else {
        EXPECT_EQ(errors[i], 0);
        EXPECT_EQ(crcs[i], TableCrc(testing::ReadFile(paths[i])));
        continue;
      }
      EXPECT_EQ(crcs[i], 0u);
    }
    EXPECT_THROW(CrcOfEachFile(platform, paths, threads), CorvataException);
  }
}

// Directory calls on one chosen directory fail: its opening by name, its examination once open,
// or its enumeration after the first entry.
class FailingDirectoryPlatform : public ForwardingPlatform {
 public:
  enum class Step { kOpen, kStat, kRead };
  FailingDirectoryPlatform(std::string name, Step step)
      : ForwardingPlatform(SystemPlatform()), name_(std::move(name)), step_(step) {}
  ErrorCode OpenDirectoryAt(Handle parent, const std::string& name, Handle* d) override {
    if (name == name_ && step_ == Step::kOpen) return errors().accessDenied;
    ErrorCode e = real().OpenDirectoryAt(parent, name, d);
    if (e == 0 && name == name_) watched_ = *d;
    return e;
  }
  ErrorCode StatDirectory(Handle d, FileInfo* info) override {
    if (d == watched_ && step_ == Step::kStat) return errors().ioError;
    return real().StatDirectory(d, info);
  }
  ErrorCode ReadDirectory(Handle d, DirEntry* entry, bool* atEnd) override {
    if (d == watched_ && step_ == Step::kRead && readsLeft_-- <= 0) return errors().ioError;
    return real().ReadDirectory(d, entry, atEnd);
  }

 private:
  std::string name_;
  Step step_;
  Handle watched_ = kNoHandle;
  int readsLeft_ = 1;
};

TEST_F(FingerprintTest, ATreeThatCannotBeReadInFullHasNoFingerprint) {
  WriteFile(dir / "keep", "keep me");
  WriteFile(dir / "locked/one", "1");
  WriteFile(dir / "locked/two", "2");
  WriteFile(dir / "big", RandomBytes(2 * kFingerprintReadBlock, 5));
  const Errors& errors = SystemPlatform().errors();
  const std::string locked = dir / "locked";
  FailingOpenPlatform unopenedFile(dir / "keep", errors.accessDenied);
  FailingReadPlatform readFailsPartWay(dir / "big", 1);
  FailingDirectoryPlatform unopenedDirectory("locked", FailingDirectoryPlatform::Step::kOpen);
  FailingDirectoryPlatform unexaminedDirectory("locked", FailingDirectoryPlatform::Step::kStat);
  FailingDirectoryPlatform readStopsPartWay("locked", FailingDirectoryPlatform::Step::kRead);
  struct Case {
    const char* what;
    Platform& platform;
    std::string dir;
    std::string unreadable;
    ErrorCode error;
  } cases[] = {
      {"missing start", SystemPlatform(), dir / "missing", dir / "missing", errors.notFound},
      {"file not opened", unopenedFile, dir.path(), dir / "keep", errors.accessDenied},
      {"file read part-way", readFailsPartWay, dir.path(), dir / "big", errors.ioError},
      {"directory not opened", unopenedDirectory, dir.path(), locked, errors.accessDenied},
      {"directory not examined", unexaminedDirectory, dir.path(), locked, errors.ioError},
      {"directory read part-way", readStopsPartWay, dir.path(), locked, errors.ioError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ComputeFingerprint(c.platform, c.dir);
      ADD_FAILURE() << "a fingerprint of a tree that was not read in full";
    } catch (const CorvataException& e) {
      EXPECT_EQ(e.GetMessageText(), "Cannot read " + c.unreadable + ": error code " +
                                        std::to_string(c.error) + ".");
    }
  }
}

TEST_F(FingerprintTest, NamesAndPlacesDoNotCount) {
  WriteFile(dir / "a", "first");
  WriteFile(dir / "b", "second");
  WriteFile(dir / "sub/c", "third");
  const std::uint32_t before = Fingerprint();
  std::filesystem::rename(dir / "a", dir / "renamed");
  EXPECT_EQ(Fingerprint(), before);
  std::filesystem::rename(dir / "b", dir / "sub/b");
  EXPECT_EQ(Fingerprint(), before);
  // Exchanging the contents of two files.
  WriteFile(dir / "renamed", "third");
  WriteFile(dir / "sub/c", "first");
  EXPECT_EQ(Fingerprint(), before);
}

TEST_F(FingerprintTest, OneChangedByteAlwaysChangesIt) {
  const std::size_t size = 3 * kFingerprintReadBlock + 17;
  const std::string original = RandomBytes(size, 11);
  WriteFile(dir / "other", "another file");
  WriteFile(dir / "big", original);
  const std::uint32_t before = Fingerprint();
  static const struct {
    std::size_t position;
    unsigned char flip;
  } cases[] = {
      {0, 0x01},
      {4095, 0x80},
      {4096, 0xFF},
      {kFingerprintReadBlock - 1, 0x10},
      {kFingerprintReadBlock, 0x01},
      {2 * kFingerprintReadBlock + 1, 0x42},
      {size - 1, 0x01},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("byte " + std::to_string(c.position));
    std::string changed = original;
    changed[c.position] = static_cast<char>(changed[c.position] ^ c.flip);
    WriteFile(dir / "big", changed);
    EXPECT_NE(Fingerprint(), before);
  }
  WriteFile(dir / "big", original);
  EXPECT_EQ(Fingerprint(), before);
}

TEST_F(FingerprintTest, PathsHoldingTheFingerprintFileNameAreLeftOut) {
  WriteFile(dir / "base", "base contents");
  const std::uint32_t base = Fingerprint();
  static const struct {
    const char* path;
    bool skipped;
  } cases[] = {
      {"fgprint.txt", true},
      {"old-fgprint.txt", true},
      {"fgprint.txt.bak", true},
      {"sub/fgprint.txt", true},
      {"my-fgprint.txt-files/data", true},
      {"fgprint.txt/inside", true},
      {"FGPRINT.TXT", false},
      {"Fgprint.txt", false},
      {"fgprint.tx", false},
      {"fgprint_txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    WriteFile(dir / c.path, std::string("extra ") + c.path);
    EXPECT_EQ(Fingerprint(), c.skipped ? base : base ^ TableCrc(std::string("extra ") + c.path));
    // Directories go too: on Windows "FGPRINT.TXT" would name a "fgprint.txt" left behind.
    const std::string top = std::string(c.path).substr(0, std::string(c.path).find('/'));
    std::filesystem::remove_all(dir / top);
  }
}

TEST_F(FingerprintTest, OnlyThePathBelowTheStartDirectoryIsLookedAt) {
  const std::string share = dir / "x-fgprint.txt-share";
  WriteFile(share + "/a", "a");
  WriteFile(share + "/sub/b", "b");
  WriteFile(share + "/fgprint.txt", "12345");
  WriteFile(share + "/old-fgprint.txt", "old");
  WriteFile(share + "/fgprint.txt.d/c", "c");
  EXPECT_EQ(ComputeFingerprint(SystemPlatform(), share), TableCrc("a") ^ TableCrc("b"));
  // Every spelling of the start gives the same: the rule sees the resolved root, not the text.
  EXPECT_EQ(ComputeFingerprint(SystemPlatform(), share + "/sub/.."), TableCrc("a") ^ TableCrc("b"));
}

// Counts how many files are open at once, to show the pool's bound, and fails the test if a
// call comes in on a closed or unknown handle.
class WatchingPlatform : public ForwardingPlatform {
 public:
  WatchingPlatform() : ForwardingPlatform(SystemPlatform()) {}
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    ErrorCode e = real().OpenForReading(p, h);
    if (e == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.insert(*h);
      if (open_.size() > peak_) peak_ = open_.size();
    }
    return e;
  }
  ErrorCode Read(Handle h, void* b, std::size_t s, std::size_t* g) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      EXPECT_TRUE(open_.count(h) == 1) << "read on a handle that is not open";
    }
    return real().Read(h, b, s, g);
  }
  ErrorCode Close(Handle h) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      EXPECT_EQ(open_.erase(h), 1u) << "closing a handle that is not open";
    }
    return real().Close(h);
  }
  std::size_t peak() const { return peak_; }
  std::size_t stillOpen() const { return open_.size(); }

 private:
  std::mutex mutex_;
  std::set<Handle> open_;
  std::size_t peak_ = 0;
};

TEST_F(FingerprintTest, ThreadsGiveTheSequentialResult) {
  // Many files of assorted sizes in several directories, the expected value built from the
  // contents alone.
  std::mt19937 random(5);
  std::vector<std::string> paths;
  std::uint32_t expected = 0;
  for (int i = 0; i < 240; ++i) {
    std::size_t size;
    switch (i % 6) {
      case 0: size = 0; break;
      case 1: size = random() % 64; break;
      case 2: size = 4096; break;
      case 3: size = random() % 20000; break;
      case 4: size = kFingerprintReadBlock + random() % 5000; break;
      default: size = random() % (3 * kFingerprintReadBlock); break;
    }
    std::string bytes = RandomBytes(size, static_cast<unsigned>(i));
    std::string path = dir / ("d" + std::to_string(i % 7) + "/f" + std::to_string(i));
    WriteFile(path, bytes);
    paths.push_back(path);
    expected ^= TableCrc(bytes);
  }
  ASSERT_NE(expected, 0u);
  for (unsigned threads : {0u, 1u, 2u, 3u, 8u, 100u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    WatchingPlatform platform;
    EXPECT_EQ(XorOfFileCrcs(platform, paths, threads), expected);
    EXPECT_LE(platform.peak(), std::clamp(threads, 1u, kMaxFingerprintThreads));
    EXPECT_EQ(platform.stillOpen(), 0u);
  }
  EXPECT_EQ(Fingerprint(), expected);
}

TEST(FingerprintThreadsTest, BoundedByUsableProcessorsFilesAndCeiling) {
  static const struct {
    unsigned processors;
    std::size_t files;
    unsigned threads;
  } cases[] = {
      {1, 1000, 1}, {2, 1000, 2}, {3, 1000, 3}, {8, 1000, 8}, {64, 1000, kMaxFingerprintThreads},
      {64, 3, 3},   {2, 3, 2},    {4, 1, 1},    {4, 0, 1},   {15, 1000, 15},
      {500, 1000, kMaxFingerprintThreads},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.processors << " processors, " << c.files << " files");
    SpecialPlatform platform;
    platform.processors = c.processors;
    EXPECT_EQ(FingerprintThreads(platform, c.files), c.threads);
  }
}

TEST_F(FingerprintTest, ATreeIsReadOnNoMoreThreadsThanUsableProcessors) {
  std::uint32_t expected = 0;
  for (int i = 0; i < 64; ++i) {
    std::string bytes = RandomBytes(256 * 1024, static_cast<unsigned>(i));
    WriteFile(dir / ("f" + std::to_string(i)), bytes);
    expected ^= TableCrc(bytes);
  }
  for (unsigned processors : {1u, 2u}) {
    SCOPED_TRACE(::testing::Message() << processors << " processors");
    // A process that may run on that many processors, which notes the threads that open files.
    SpecialPlatform platform;
    platform.processors = processors;
    std::mutex openersMutex;
    std::set<std::thread::id> openers;
    platform.Before("OpenForReading", [&](const std::string&) {
      std::lock_guard<std::mutex> lock(openersMutex);
      openers.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(ComputeFingerprint(platform, dir.path()), expected);
    EXPECT_GE(openers.size(), 1u);
    EXPECT_LE(openers.size(), processors);
  }
}

// A platform call that throws on a worker thread must reach the caller, not end the process.
class ThrowingPlatform : public ForwardingPlatform {
 public:
  explicit ThrowingPlatform(std::string path)
      : ForwardingPlatform(SystemPlatform()), path_(std::move(path)) {}
  ErrorCode OpenForReading(const std::string& p, Handle* h) override {
    if (p == path_) throw std::runtime_error("refused " + p);
    return real().OpenForReading(p, h);
  }

 private:
  std::string path_;
};

TEST(XorOfFileCrcsTest, ExceptionOnAWorkerReachesTheCaller) {
  TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) {
    paths.push_back(dir / ("f" + std::to_string(i)));
    WriteFile(paths.back(), std::to_string(i));
  }
  for (std::size_t bad : {std::size_t{0}, std::size_t{17}, paths.size() - 1}) {
    SCOPED_TRACE("bad file " + std::to_string(bad));
    ThrowingPlatform platform(paths[bad]);
    EXPECT_THROW(XorOfFileCrcs(platform, paths, 4), std::runtime_error);
  }
}

TEST_F(FingerprintTest, AStopRequestEndsTheComputationWithAnException) {
  for (int i = 0; i < 50; ++i) WriteFile(dir / ("f" + std::to_string(i)), std::to_string(i));
  for (int opens : {1, 25, 50}) {
    SCOPED_TRACE(opens);
    // A stop requested once some files have been opened.
    SpecialPlatform stopping;
    stopping.stopAfterOpens = opens;
    try {
      ComputeFingerprint(stopping, dir.path());
      ADD_FAILURE() << "no exception";
    } catch (const CorvataException& e) {
      EXPECT_EQ(e.GetMessageText(), "Interrupted.");
    }
    // Once stopped, no further file is read.
    // At most one more file on each thread the reading ran on.
    EXPECT_LE(stopping.Opens(), opens + static_cast<int>(FingerprintThreads(stopping, 50)));
  }
}

}  // namespace
}  // namespace corvata
