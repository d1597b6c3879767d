// libFuzzer harness of the board description reader: any file either reads into a
// description of three modules with 20 ports each, from which a grid structure is built and
// imaged, or throws quorl::ExcError -2; building may throw quorl::ExcError -38 and imaging
// quorl::Error -2 for core types the image cannot hold.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <quorl/error.h>
#include <velk/nnhw/structure.h>
#include <velk/tovbrd/description.h>

using namespace velk;

namespace {

const std::string& FilePath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("fuzz-description-" + std::to_string(::getpid()) + ".json"))
            .string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    tovbrd::Description description;
    description.modules.resize(3);
    for (nnhw::Velk& module : description.modules) module.ports.resize(20);
    try {
        description.ReadDescriptionFromFile(FilePath().c_str(), false);
    } catch (const quorl::ExcError&) {
        return 0;
    }
    // Structure::Init writes its progress lines to standard output.
    std::ostringstream progress;
    std::streambuf* const standard_output = std::cout.rdbuf(progress.rdbuf());
    nnhw::Structure structure;
    try {
        structure.Init(description);
    } catch (const quorl::ExcError&) {
    }
    std::cout.rdbuf(standard_output);
    try {
        std::vector<char> image(structure.BinSize());
        structure.ToBin(image.data());
    } catch (const quorl::Error&) {
    }
    return 0;
}
