/*
 * Checks BackendLoader against real files. Every load failure must be a std::runtime_error naming
 * the path and a reason, and is_backend must say false for the same paths. Backends loaded from
 * the CPU plug-in must be independent and keep running after the loader and its copy are
 * destroyed. When built, the Zorbi plug-in must load. The library paths come from the RYN_* macros
 * set at build time.
 */
#include <gtest/gtest.h>
#include <ryn/framework/backend_loader.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using ryn::framework::BackendLoader;

// One expected failure: a label for the test output, the path to load and a phrase the error text
// must contain.
struct LoadFailure {
    const char* name;
    std::filesystem::path path;
    const char* reason;
};

// A text file named like a library, removed at the end of the test.
struct TextFile {
    TextFile() { std::ofstream(path) << "not a shared library\n"; }
    ~TextFile() { std::filesystem::remove(path); }
    // The process id in the name keeps test processes running at once from sharing one file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("ryn_not_a_library_" + std::to_string(getpid()) + ".so");
};

// Every failure is a standard exception naming the path and why.
TEST(BackendLoader, FailuresNameThePathAndTheReason) {
    // Made before the list, so the file exists while its path is loaded and is removed only when
    // the test ends.
    const TextFile text_file;
    const std::vector<LoadFailure> failures = {
        {"missing file", "/nonexistent/libnothing.so", "no such file"},
        {"directory", std::filesystem::temp_directory_path(), "not a loadable shared library"},
        {"text file", text_file.path, "not a loadable shared library"},
        {"library without the factory", RYN_NON_PLUGIN_LIBRARY_PATH, "does not export"},
    };
    for (const LoadFailure& failure : failures) {
        // Each case gets a new loader, so no case runs on the state a failed load left behind.
        BackendLoader loader;
        try {
            loader.load(failure.path);
            ADD_FAILURE() << failure.name << ": loaded";
        } catch (const std::runtime_error& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(failure.path.string()), std::string::npos)
                << failure.name << ": " << text;
            EXPECT_NE(text.find(failure.reason), std::string::npos) << failure.name << ": " << text;
        }
        EXPECT_FALSE(BackendLoader::is_backend(failure.path)) << failure.name;
    }
}

TEST(BackendLoader, MakesIndependentBackendsThatOutliveTheLoader) {
    ASSERT_TRUE(BackendLoader::is_backend(RYN_CPU_BACKEND_PATH));
    std::shared_ptr<ryn::core::Backend> first;
    std::shared_ptr<ryn::core::Backend> second;
    {
        BackendLoader loader;
        first = loader.load(RYN_CPU_BACKEND_PATH);
        second = loader.load(RYN_CPU_BACKEND_PATH);
        // The copy is made after two loads and loads once more; loader and copy are both destroyed
        // at the closing brace.
        BackendLoader copy = loader;
        EXPECT_NE(copy.load(RYN_CPU_BACKEND_PATH), nullptr);
    }
    ASSERT_NE(first, nullptr);
    // Two loads of the same path give distinct backends, each with its own UID and message bus.
    EXPECT_NE(first->get_uid(), second->get_uid());
    EXPECT_NE(&first->get_message_bus(), &second->get_message_bus());
    // The plug-in's code still runs after the loader is gone.
    EXPECT_EQ(first->get_supported_neurons(),
              (std::vector<std::string>{"ZorbiLIF", "SynapticResourceSTDPZorbiLIFNeuron"}));
    // With the predicate false from step 3, the run ends with the step counter at 3.
    first->start([](ryn::core::Step step) { return step < 3; });
    EXPECT_EQ(first->get_step(), 3u);
}

TEST(BackendLoader, LoadsTheZorbiPlugin) {
#ifdef RYN_ZORBI_BACKEND_PATH
    if (!std::filesystem::exists(RYN_ZORBI_BACKEND_PATH)) {
        GTEST_SKIP() << "the Zorbi plug-in is not built yet";
    }
    EXPECT_TRUE(BackendLoader::is_backend(RYN_ZORBI_BACKEND_PATH));
    BackendLoader loader;
    const auto backend = loader.load(RYN_ZORBI_BACKEND_PATH);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->get_supported_synapses(),
              (std::vector<std::string>{"DeltaSynapse", "SynapticResourceSTDPDeltaSynapse"}));
#else
    GTEST_SKIP() << "the Zorbi plug-in is not built";
#endif
}

}  // namespace
