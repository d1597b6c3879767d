#pragma once

namespace quorl {

// Optional log sink of the chip model, held by pointer and never owned. The chip model only
// ever hands it finished lines.
class FileLog {
public:
    virtual ~FileLog() = default;
    virtual void WriteLine(const char* line) = 0;
};

}  // namespace quorl
