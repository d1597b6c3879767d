#pragma once

#include <velk/packets.h>

namespace velk {

// A packet sink. The record stays owned by the caller and is valid only during the call.
class SmdIf {
public:
    virtual void PostPacket(SmdPacketInfo* info) = 0;

protected:
    // Sinks are never deleted through this interface.
    ~SmdIf() = default;
};

// A sink that forwards to a member function of its owner, tagged with a key (a link index,
// a core address, a port line).
template <typename Owner, typename Key>
class SmdPacketImport : public SmdIf {
public:
    SmdPacketImport() = default;
    SmdPacketImport(Owner* owner_, Key key_) : owner(owner_), key(key_) {}

    void PostPacket(SmdPacketInfo* info) override {
        // Owners that only use the direction imports need not offer the plain forward.
        if constexpr (requires(Owner * o, SmdPacketInfo * i, Key k) {
                          o->SmdPacketImportPostPacket(i, k);
                      }) {
            owner->SmdPacketImportPostPacket(info, key);
        }
    }

    Owner* owner = nullptr;
    Key key{};
};

template <typename Owner, typename Key>
class NorthImport : public SmdPacketImport<Owner, Key> {
public:
    using SmdPacketImport<Owner, Key>::SmdPacketImport;
    void PostPacket(SmdPacketInfo* info) override {
        this->owner->NorthImportPostPacket(info, this->key);
    }
};

template <typename Owner, typename Key>
class SouthImport : public SmdPacketImport<Owner, Key> {
public:
    using SmdPacketImport<Owner, Key>::SmdPacketImport;
    void PostPacket(SmdPacketInfo* info) override {
        this->owner->SouthImportPostPacket(info, this->key);
    }
};

template <typename Owner, typename Key>
class WestImport : public SmdPacketImport<Owner, Key> {
public:
    using SmdPacketImport<Owner, Key>::SmdPacketImport;
    void PostPacket(SmdPacketInfo* info) override {
        this->owner->WestImportPostPacket(info, this->key);
    }
};

template <typename Owner, typename Key>
class EastImport : public SmdPacketImport<Owner, Key> {
public:
    using SmdPacketImport<Owner, Key>::SmdPacketImport;
    void PostPacket(SmdPacketInfo* info) override {
        this->owner->EastImportPostPacket(info, this->key);
    }
};

}  // namespace velk
