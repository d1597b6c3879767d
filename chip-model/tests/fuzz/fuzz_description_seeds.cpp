// Writes the seed corpus of fuzz-description: files written by WriteDescriptionToFile for
// descriptions of three modules with 20 ports each, the shape the harness reads into.

#include <initializer_list>
#include <string>

#include <velk/tovbrd/description.h>
#include "seed_corpus.h"

using namespace velk;
using Type = nnhw::Velk::Type;

int main(int argc, char** argv) {
    const auto dir = fuzzing::SeedDir(argc, argv);
    const std::initializer_list<Type> boards[] = {
        {Type::Board212, Type::Board212, Type::Board311},
        {Type::Board313, Type::Board212, Type::Board314},
        {Type::None, Type::Board312, Type::Board313},
    };
    int index = 0;
    for (const auto& types : boards) {
        tovbrd::Description description;
        description.modules.resize(3);
        for (nnhw::Velk& module : description.modules) module.ports.resize(20);
        description.Init(types);
        const auto path = dir / ("board-" + std::to_string(index++) + ".json");
        description.WriteDescriptionToFile(path.c_str());
    }
    return 0;
}
