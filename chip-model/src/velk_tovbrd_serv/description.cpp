/*
 * Builds and stores a board description. Init fills each module slot with default voltages and the
 * port settings of its board type. WriteDescriptionToFile saves the CyFx profile, the FPGA profile
 * with vcco, and every module as one JSON tree, and ReadDescriptionFromFile loads such a file
 * back. The stream operators map each profile to and from its JSON node key by key. Reading
 * gathers the errors of all sections into one report and changes the description only when there
 * were none.
 */
#include <cstring>
#include <iostream>
#include <string>

#include <boost/property_tree/json_parser.hpp>

#include <quorl/error.h>
#include <velk/tovbrd/description.h>
#include "ptree_reading.h"

namespace velk::tovbrd {

using boost::property_tree::ptree;
using nnhw::Velk;
using nnhw::VelkPort;
using ptree_reading::AddChild;
using ptree_reading::Child;
using ptree_reading::FloatText;
using ptree_reading::KeyReader;
using ptree_reading::Put;

namespace {

constexpr uint32_t kDefaultPresencePortMask = 0xCD;  // ports 0, 2, 3, 6 and 7
constexpr float kDefaultVcci = 0.9f;
constexpr float kDefaultVcco = 1.2f;
constexpr float kDefaultVccaux = 1.8f;

// Init turns any listed type outside these five into None.
bool KnownModuleType(Velk::Type type) {
    switch (type) {
        case Velk::Type::Board212:
        case Velk::Type::Board311:
        case Velk::Type::Board312:
        case Velk::Type::Board313:
        case Velk::Type::Board314:
            return true;
        default:
            return false;
    }
}

// A board module of 1 x 8 chips of 4 x 4 cores with 20 ports: 0-7 face the module above,
// 10-17 the one below, each four columns wide.
void InitBoard212(Velk& module) {
    constexpr uint8_t kBoardPort = 1;
    constexpr uint8_t kTerminatorValue = 80;
    // Every port starts as a board port; ports 9 and 18 are then set to type 0.
    for (VelkPort& port : module.ports) {
        port.type = kBoardPort;
        port.terminator_value = kTerminatorValue;
    }
    // cover gives port k four lanes starting at first and ignores port numbers the module does not
    // have; cover(2, 8) gives lanes 8..11.
    const auto cover = [&](std::size_t k, uint16_t first) {
        if (k >= module.ports.size()) return;
        module.ports[k].first = first;
        module.ports[k].last = static_cast<uint16_t>(first + 3);
    };
    // Ports k and 10 + k cover the same four lanes, so ports 3 and 13 both cover 12..15.
    for (std::size_t k = 0; k < 8; ++k) {
        cover(k, static_cast<uint16_t>(4 * k));
        cover(10 + k, static_cast<uint16_t>(4 * k));
    }
    for (const std::size_t k : {9u, 18u}) {
        if (k < module.ports.size()) module.ports[k].type = 0;
    }
    // Ports 8 and 19 also cover lanes 0..3.
    cover(8, 0);
    cover(19, 0);

    constexpr int32_t kChipRows = 4;
    constexpr int32_t kChipCols = 4;
    const nnhw::VelkCore usable_full_core = nnhw::VelkCore::FromWord(0x000F);
    module.chips.resize(8);
    module.rows = 1;
    module.cols = 8;
    for (nnhw::VelkChip& chip : module.chips) {
        chip.cores.resize(kChipRows * kChipCols, usable_full_core);
        chip.rows = kChipRows;
        chip.cols = kChipCols;
    }
}

void SetAllPortTypes(Velk& module, uint8_t type) {
    for (VelkPort& port : module.ports) port.type = type;
}

}  // namespace

// Module i takes the i-th listed type, and types beyond the module count are ignored. A module
// without a listed or known type becomes None and keeps its ports as they were. Voltages are reset
// for every module.
void Description::Init(const std::initializer_list<Velk::Type>& types) {
    fpga_profile.set_presence_port_mask(kDefaultPresencePortMask);
    for (std::size_t i = 0; i < modules.size(); ++i) {
        Velk& module = modules[i];
        const Velk::Type listed = i < types.size() ? types.begin()[i] : Velk::Type::None;
        module.type = KnownModuleType(listed) ? listed : Velk::Type::None;
        module.vcci = kDefaultVcci;
        module.vcco = kDefaultVcco;
        module.vccaux = kDefaultVccaux;
        // Board311 to Board314 only set one type on all ports; only Board212 also lays out lanes
        // and chips.
        switch (module.type) {
            case Velk::Type::Board311:
                SetAllPortTypes(module, 2);
                break;
            case Velk::Type::Board312:
                SetAllPortTypes(module, 4);
                break;
            case Velk::Type::Board313:
                SetAllPortTypes(module, 3);
                break;
            case Velk::Type::Board314:
                SetAllPortTypes(module, 5);
                break;
            case Velk::Type::Board212:
                InitBoard212(module);
                break;
            default:
                break;
        }
    }
}

ptree& operator<<(ptree& node, const Description::CyFxProfile& profile) {
    Put(node, "major", profile.major);
    Put(node, "minor", profile.minor);
    Put(node, "micro", profile.micro);
    Put(node, "build", profile.build);
    return node;
}

ptree& operator<<(ptree& node, const MiProfile& profile) {
    Put(node, "major", profile.major());
    Put(node, "minor", profile.minor());
    Put(node, "build", profile.build());
    Put(node, "presence_port_mask", profile.presence_port_mask());
    const std::array<char, 4> magic = profile.magic();
    // strnlen stops at the first zero byte but never reads past four, so a magic filling all four
    // bytes is written whole.
    Put(node, "magic", std::string(magic.data(), strnlen(magic.data(), magic.size())));
    return node;
}

// Only keys present in the node change the profile; the other fields keep their values.
const ptree& operator>>(const ptree& node, Description::CyFxProfile& profile) {
    KeyReader reader(node);
    if (auto v = reader.GetInteger("major")) profile.major = static_cast<uint8_t>(*v);
    if (auto v = reader.GetInteger("minor")) profile.minor = static_cast<uint8_t>(*v);
    if (auto v = reader.GetInteger("micro")) profile.micro = static_cast<uint8_t>(*v);
    if (auto v = reader.GetInteger("build")) profile.build = static_cast<uint8_t>(*v);
    reader.Finish();
    return node;
}

const ptree& operator>>(const ptree& node, MiProfile& profile) {
    KeyReader reader(node);
    if (auto v = reader.GetInteger("major")) profile.set_major(static_cast<uint32_t>(*v));
    if (auto v = reader.GetInteger("minor")) profile.set_minor(static_cast<uint32_t>(*v));
    if (auto v = reader.GetInteger("build")) profile.set_build(static_cast<uint32_t>(*v));
    if (auto v = reader.GetInteger("presence_port_mask")) {
        profile.set_presence_port_mask(static_cast<uint32_t>(*v));
    }
    // A magic that is not exactly four characters is left as it was.
    if (auto v = reader.Get<std::string>("magic"); v && v->size() == 4) {
        profile.set_magic({(*v)[0], (*v)[1], (*v)[2], (*v)[3]});
    }
    reader.Finish();
    return node;
}

// The tree has tovbrd_cyfx, tovbrd_fpga and velk, with the modules keyed by their index as text.
// write_json throws if the file cannot be written.
void Description::WriteDescriptionToFile(const char* path) {
    ptree root;
    ptree cyfx;
    cyfx << cyfx_profile;
    AddChild(root, "tovbrd_cyfx", cyfx);
    ptree fpga;
    fpga << fpga_profile;
    // vcco belongs to the description rather than the FPGA profile, but it is stored in that node
    // and read back from there.
    Put(fpga, "vcco", FloatText(vcco));
    AddChild(root, "tovbrd_fpga", fpga);
    ptree velk;
    for (std::size_t i = 0; i < modules.size(); ++i) {
        ptree module;
        module << modules[i];
        AddChild(velk, std::to_string(i), module);
    }
    AddChild(root, "velk", velk);
    boost::property_tree::write_json(path, root);
}

// Each section is read in its own try block, so one bad section does not stop the others, and all
// messages go into one error text.
void Description::ReadDescriptionFromFile(const char* path, bool verbose) {
    static const std::string kSection = "\n---- \n";
    std::string errors;
    // Read into a copy: the description changes only when the whole file was read.
    Description read = *this;
    ptree root;
    try {
        boost::property_tree::read_json(path, root);
    } catch (const boost::property_tree::ptree_error& e) {
        errors += kSection + "file: " + e.what();
    }
    // The sections are read only when the file parsed.
    if (errors.empty()) {
        try {
            Child(root, "tovbrd_cyfx") >> read.cyfx_profile;
        } catch (const boost::property_tree::ptree_error& e) {
            errors += kSection + "tovbrd_cyfx:\nget_value failed: " + e.what() + "\n";
        } catch (const std::runtime_error& e) {
            errors += kSection + "tovbrd_cyfx:\n" + e.what();
        }
        try {
            const ptree& fpga = Child(root, "tovbrd_fpga");
            std::string fpga_errors;
            try {
                fpga >> read.fpga_profile;
            } catch (const std::runtime_error& e) {
                fpga_errors = e.what();
            }
            // vcco has its own reader, and its errors join those of the profile under one
            // tovbrd_fpga heading.
            KeyReader vcco_reader(fpga);
            if (auto v = vcco_reader.Get<float>("vcco")) read.vcco = *v;
            fpga_errors += vcco_reader.Errors();
            if (!fpga_errors.empty()) errors += kSection + "tovbrd_fpga:\n" + fpga_errors;
        } catch (const boost::property_tree::ptree_error& e) {
            errors += kSection + "tovbrd_fpga:\nget_value failed: " + e.what() + "\n";
        }
        const auto velk = root.get_child_optional("velk");
        if (!velk) {
            errors += kSection + "file: No such node (velk)";
        } else {
            for (std::size_t i = 0; i < read.modules.size(); ++i) {
                const std::string section = kSection + "velk[" + std::to_string(i) + "]:\n";
                try {
                    // Every module slot is looked up under its index as text, so a file with fewer
                    // modules reports the missing ones.
                    Child(*velk, std::to_string(i)) >> read.modules[i];
                } catch (const boost::property_tree::ptree_error& e) {
                    errors += section + "get_value failed: " + e.what() + "\n";
                } catch (const std::runtime_error& e) {
                    errors += section + e.what();
                }
            }
        }
    }
    // On any error nothing is assigned and the whole error text travels in the exception; verbose
    // also prints it to standard output.
    if (!errors.empty()) {
        if (verbose) std::cout << "\nReadDescriptionFromFile failed! Errors:\n" << errors;
        throw quorl::ExcError(-2, errors.c_str(), __FILE__, __LINE__);
    }
    *this = std::move(read);
}

}  // namespace velk::tovbrd
