/*
 * Implements the two error types: Error owns a heap copy of its message, which its constructors
 * and assignment allocate and its destructor frees, and ExcError keeps its message in a
 * std::string that what() returns.
 */
#include <cstring>

#include <quorl/error.h>

namespace quorl {

Error::Error(int32_t code, const char* file, int32_t line, const char* message)
    : code_(code), file_(file), line_(line) {
    FillWhat(message);
}

Error::Error(const Error& other) : code_(other.code_), file_(other.file_), line_(other.line_) {
    FillWhat(other.message_);
}

Error& Error::operator=(const Error& other) {
    if (this != &other) {
        // The old copy is freed and the pointer nulled first, so a null source message leaves no
        // stale pointer behind.
        delete[] message_;
        message_ = nullptr;
        code_ = other.code_;
        file_ = other.file_;
        line_ = other.line_;
        FillWhat(other.message_);
    }
    return *this;
}

Error::~Error() {
    delete[] message_;
}

void Error::FillWhat(const char* text) {
    if (text == nullptr) return;
    const std::size_t length = std::strlen(text);
    message_ = new char[length + 1];
    std::memcpy(message_, text, length + 1);
}

ExcError::ExcError(int32_t code, const char* message, const char* file, int32_t line)
    : code_(code), file_(file), line_(line), message_(message != nullptr ? message : "") {}

ExcError::~ExcError() = default;

const char* ExcError::what() const noexcept {
    return message_.c_str();
}

}  // namespace quorl
