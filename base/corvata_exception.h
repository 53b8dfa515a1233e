// The program's own errors: a step that cannot go on throws one, with a message for the person
// who runs the program ("Error reading /s/fgprint.txt: Input/output error"). The steps above
// let it pass; the one that reports an abort turns it, or any other exception, into its message
// with CurrentExceptionMessage.
#ifndef CORVATA_BASE_CORVATA_EXCEPTION_H_
#define CORVATA_BASE_CORVATA_EXCEPTION_H_

#include <stdexcept>
#include <string>

namespace corvata {

class CorvataException : public std::runtime_error {
 public:
  explicit CorvataException(const std::string& text) : std::runtime_error(text) {}
  // A failure of the system's on subject ("Cannot read /s/a"): the message, the log's text, is
  // "<subject>: error code <systemError>."; subject and systemError stay for the console's text
  // (SystemErrorText), which adds the system's words.
  CorvataException(const std::string& subject, int systemError)
      : std::runtime_error(subject + ": error code " + std::to_string(systemError) + "."),
        subject_(subject),
        systemError_(systemError) {}
  std::string GetMessageText() const { return what(); }
  const std::string& subject() const { return subject_; }
  int systemError() const { return systemError_; }  // 0 for a failure of the program's own

 private:
  std::string subject_;
  int systemError_ = 0;
};

// How a failure of the system's reads for a person watching, on a terminal or in a box:
// "corvata: <subject>: error code <error> (<description>)", description being the system's
// text for error ("corvata: /t/f not aligned: error code 13 (Permission denied)").
std::string SystemErrorText(const std::string& subject, int error, const std::string& description);

// The message of the exception that ends a step when a stop was requested (a signal, the window
// closed). Every step that notices the stop throws it, so a stop reads the same wherever it hit.
inline constexpr char kInterrupted[] = "Interrupted.";
inline CorvataException StopException() { return CorvataException(kInterrupted); }

// The message for the exception being handled; call it only inside a catch block. A
// CorvataException or a standard exception gives its own text, running out of memory
// "Out of memory.", anything else "Unknown error.".
std::string CurrentExceptionMessage();

}  // namespace corvata

#endif  // CORVATA_BASE_CORVATA_EXCEPTION_H_
