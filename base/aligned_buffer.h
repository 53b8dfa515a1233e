// A buffer for file reads, on a page boundary like the page cache the kernel copies from: a
// buffer a few bytes off the boundary (where a large allocation otherwise lands) makes that copy
// several times slower on some processors. Its bytes start uninitialised: every byte used is
// first read into it.
#ifndef CORVATA_BASE_ALIGNED_BUFFER_H_
#define CORVATA_BASE_ALIGNED_BUFFER_H_

#include <cstddef>
#include <new>

namespace corvata {

class AlignedBuffer {
 public:
  static constexpr std::align_val_t kAlignment{4096};

  // size bytes (a zero size still takes one, so that data() is a real pointer).
  explicit AlignedBuffer(std::size_t size)
      : data_(static_cast<unsigned char*>(::operator new(size > 0 ? size : 1, kAlignment))),
        size_(size) {}
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  ~AlignedBuffer() { ::operator delete(data_, kAlignment); }

  unsigned char* data() { return data_; }
  std::size_t size() const { return size_; }

 private:
  unsigned char* data_;
  std::size_t size_;
};

}  // namespace corvata

#endif  // CORVATA_BASE_ALIGNED_BUFFER_H_
