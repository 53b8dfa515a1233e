// The program's one exception family: a message text, copied with the exception.
#ifndef CORVATA_ALIGN_CORVATA_EXCEPTION_H_
#define CORVATA_ALIGN_CORVATA_EXCEPTION_H_

#include <string>
#include <utility>

namespace KVT7 {

class Exception {
 public:
  explicit Exception(std::string text) : message(std::move(text)) {}
  virtual ~Exception() = default;
  virtual const std::string& GetMessageText() const { return message; }

 protected:
  std::string message;
};

}  // namespace KVT7

namespace corvata {

class CorvataException : public KVT7::Exception {
 public:
  using KVT7::Exception::Exception;
};

}  // namespace corvata

#endif  // CORVATA_ALIGN_CORVATA_EXCEPTION_H_
