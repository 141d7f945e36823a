// The one error type of the program: a number, a description and the procedure it came from.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace velmora {

// Numbers of failures that do not come from the operating system (those carry errno).
enum ErrorNumber : long {
    kErrNoNode = 1001,       // an operation on a node that does not exist
    kErrBadText = 1002,      // text that an XML 1.0 document cannot carry
    kErrTransform = 1004,    // a stylesheet could not be compiled or applied
    kErrOutOfMemory = 1005,  // the XML library could not allocate
    kErrUnexpected = 1007,   // a failure of no kind above, reported with its own text
};

class Error : public std::runtime_error {
  public:
    Error(long number, std::string description, std::string source = {})
        : std::runtime_error(description),
          number_(number),
          description_(std::move(description)),
          source_(std::move(source)) {}

    long number() const { return number_; }
    const std::string& description() const { return description_; }
    const std::string& source() const { return source_; }

    // The same failure, passed on under another procedure's name.
    Error withSource(std::string source) const {
        return Error(number_, description_, std::move(source));
    }

  private:
    long number_;
    std::string description_;
    std::string source_;
};

// An Error for the current errno, naming what was being done and with which path.
Error systemError(int err, const std::string& action, const std::string& path);

// The one report of a failed allocation, whichever layer met it.
Error outOfMemory(std::string source = {});

// The refusal of a text longer than the longest (in bytes) the parser loads again.
Error textTooLong(size_t longest);

}  // namespace velmora
