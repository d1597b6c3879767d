#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace quorl {

// Chip-model failure with a negative code and the throwing source location. It deliberately
// derives from no standard exception: callers catch it by its own type.
class Error {
public:
    Error(int32_t code, const char* file, int32_t line, const char* message = nullptr);
    Error(const Error& other);
    Error& operator=(const Error& other);
    ~Error();

    int32_t code() const { return code_; }
    const char* file() const { return file_; }
    int32_t line() const { return line_; }
    // The message, or null when the error was raised without one.
    const char* message() const { return message_; }
    // The message with an absent one read as empty text.
    const char* MessageOrEmpty() const { return message_ != nullptr ? message_ : ""; }

private:
    void FillWhat(const char* text);

    int32_t code_;
    const char* file_;
    int32_t line_;
    char* message_ = nullptr;
};

// The board-description code's exception, a standard exception with the same code and location.
class ExcError : public std::exception {
public:
    ExcError(int32_t code, const char* message, const char* file, int32_t line);
    ~ExcError() override;

    const char* what() const noexcept override;

    int32_t code() const { return code_; }
    const char* file() const { return file_; }
    int32_t line() const { return line_; }
    const std::string& message() const { return message_; }

private:
    int32_t code_;
    const char* file_;
    int32_t line_;
    std::string message_;
};

}  // namespace quorl
