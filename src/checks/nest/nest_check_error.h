#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace pebbo {

// A file a check run reads could not be read; carries the system's description.
class NestCheckFileError : public std::runtime_error {
public:
    explicit NestCheckFileError(const QString &description);
};

namespace NestCheckError {

// The text an early stop writes for an error: the case name for the program's own error enumerations
// ("invalid", "signature", "integrity", "rollback", ...), the system's description for file and JSON
// errors.
QString text(const std::exception_ptr &error);
// The text an error meant for users supplies (the service error's description); none for the others.
std::optional<QString> userText(const std::exception_ptr &error);

// Throws the service error `invalid`: the frame's answer to every fixture fault.
[[noreturn]] void invalid();

} // namespace NestCheckError

} // namespace pebbo
