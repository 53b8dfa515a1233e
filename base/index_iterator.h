// An input iterator over what a container gives by index, by value: the containers that use it
// keep their items packed and make each one when it is asked for, so there is nothing to refer
// to. Range-for loops bind `const T&` to each value as they would to an element.
#ifndef CORVATA_BASE_INDEX_ITERATOR_H_
#define CORVATA_BASE_INDEX_ITERATOR_H_

#include <cstddef>
#include <iterator>

namespace corvata {

template <typename Container, typename Value, Value (Container::*At)(std::size_t) const>
class IndexIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;

  IndexIterator(const Container* container, std::size_t i) : container_(container), i_(i) {}
  Value operator*() const { return (container_->*At)(i_); }
  IndexIterator& operator++() {
    ++i_;
    return *this;
  }
  bool operator==(const IndexIterator& other) const { return i_ == other.i_; }

 private:
  const Container* container_;
  std::size_t i_;
};

}  // namespace corvata

#endif  // CORVATA_BASE_INDEX_ITERATOR_H_
