/*
 * Opens the built plug-in as a host does and checks that calls of the factory behind
 * create_ryn_backend give backends with their own UID, message bus and endpoint. A second test
 * lists dynamic symbols with nm and asks file whether another built unit is relocatable.
 */
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <ryn/core/backend.h>

namespace {

using Factory = std::shared_ptr<ryn::core::Backend> (*)();

// The plug-in as a host sees it: opened by path, used only through ryn::core::Backend.
class PluginEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here rather than at first use; a failed ASSERT
        // in SetUp skips the test body.
        handle_ = dlopen(RYN_ZORBI_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        // The alias is a data object holding the factory's address.
        auto* alias = static_cast<Factory*>(dlsym(handle_, "create_ryn_backend"));
        ASSERT_NE(alias, nullptr) << dlerror();
        factory_ = *alias;
    }
    void TearDown() override {
        if (handle_ != nullptr) dlclose(handle_);
    }

    void* handle_ = nullptr;
    Factory factory_ = nullptr;
};

TEST_F(PluginEntry, FactoryMakesIndependentBackends) {
    auto first = factory_();
    auto second = factory_();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->get_uid(), second->get_uid());
    EXPECT_NE(&first->get_message_bus(), &second->get_message_bus());
    EXPECT_NE(&first->get_message_endpoint(), &second->get_message_endpoint());
    EXPECT_EQ(first->get_supported_neurons().front(), "ZorbiLIF");
    EXPECT_EQ(first->get_devices().front()->get_name(), "Zorbiv1_GoldenModel");
    EXPECT_EQ(first->get_step(), 0U);
}

// Returns everything the command prints, or an empty string when popen fails.
std::string run(const std::string& command) {
    std::string output;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    return output;
}

// nm must show the alias and no symbol naming ZorbiBackend.
TEST(PluginExports, OnlyTheFactoryAliasIsExportedFromOurCode) {
    const std::string symbols =
        run(std::string("nm -D --defined-only ") + RYN_ZORBI_PLUGIN_PATH);
    EXPECT_NE(symbols.find(" create_ryn_backend\n"), std::string::npos) << symbols;
    EXPECT_EQ(symbols.find("ZorbiBackend"), std::string::npos);
    const std::string object = run(std::string("file ") + RYN_HW_DEPENDABLE_UNIT_PATH);
    EXPECT_NE(object.find("relocatable"), std::string::npos) << object;
}

}  // namespace
