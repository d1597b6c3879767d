#pragma once

#include <vector>

#include <velk/packets.h>
#include <velk/smd_if.h>

namespace velk::testing {

// A link end that keeps every packet posted to it.
class RecordingSink : public SmdIf {
public:
    void PostPacket(SmdPacketInfo* info) override { packets.push_back(*info); }

    std::vector<SmdPacketInfo> packets;
};

}  // namespace velk::testing
