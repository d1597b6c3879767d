#pragma once

#include <sstream>
#include <string>

namespace ryn::python_framework {

// The text that the record's stream operator writes.
template <class Record>
std::string stream_text(const Record& record) {
    std::ostringstream stream;
    stream << record;
    return stream.str();
}

}  // namespace ryn::python_framework
