/*
 * Tests ResultFiles, write_result_file and check_result_name inside a fresh temporary folder named
 * after the running test. The fixture offers a sorted listing and a byte-exact read of files in
 * that folder. The tests check that added files appear only at commit, and that a failed rename
 * onto a directory or a failed creation throws runtime_error with the path and the system's
 * reason. They also check that such a failure leaves neither the set's files nor temporaries and
 * puts replaced content back. The rest cover removal of stale ".partial-<pid>-<n>" files of ended
 * processes, the name length limit, and cleanup by an uncommitted set.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "result_files.h"

namespace {

namespace fs = std::filesystem;
using ryn::programs::ResultFiles;

// A fresh folder per test, removed with what is left in it.
class ResultFilesTest : public testing::Test {
protected:
    // The folder is removed first so that leftovers of an interrupted earlier run cannot change
    // the outcome.
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("ryn-result-files-" +
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Sorted so that comparisons do not depend on directory iteration order.
    std::vector<std::string> names() const {
        std::vector<std::string> result;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            result.push_back(entry.path().filename().string());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    std::string content(const std::string& name) const {
        std::ifstream in(folder_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder_;
};

// The span points into `text` and carries no terminating null, so `text` must outlive its use.
std::span<const std::byte> bytes(const std::string& text) {
    return std::as_bytes(std::span(text));
}

TEST_F(ResultFilesTest, FilesAppearOnlyWhenCommitted) {
    // An unrelated entry, which commit must leave in place.
    fs::create_directories(folder_ / "replaced");
    std::ofstream(folder_ / "b") << "old";
    ResultFiles files;
    const std::string first = "first", second = "second";
    files.add(folder_ / "a", bytes(first));
    files.add(folder_ / "b", bytes(second));
    // Before commit neither the new file exists nor the old content of "b" has changed.
    EXPECT_FALSE(fs::exists(folder_ / "a"));
    EXPECT_EQ(content("b"), "old");
    files.commit();
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b", "replaced"}));
    EXPECT_EQ(content("a"), "first");
    EXPECT_EQ(content("b"), "second");
}

// Whichever step fails, no file of the set and no temporary file is left.
TEST_F(ResultFilesTest, AFailureLeavesNothingOfTheSet) {
    // blocked_directory names a directory made at a result's destination, so renaming onto it
    // fails; second_in_missing_folder puts the second result under a folder that does not exist.
    struct Case {
        const char* name;
        const char* blocked_directory;  // a directory where a result should go
        bool second_in_missing_folder;
        const char* reason;
    };
    const Case cases[] = {
        {"first rename fails", "a", false, "Is a directory"},
        {"second rename fails", "b", false, "Is a directory"},
        {"second cannot be created", nullptr, true, "No such file or directory"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        if (test.blocked_directory != nullptr) {
            fs::create_directories(folder_ / test.blocked_directory);
        }
        const std::string text = "values";
        const fs::path second =
            test.second_in_missing_folder ? folder_ / "missing" / "b" : folder_ / "b";
        // The message names the missing-folder path for a creation failure, otherwise the blocked
        // directory.
        const std::string failed = test.second_in_missing_folder
                                       ? second.string()
                                       : std::string((folder_ / test.blocked_directory).string());
        try {
            ResultFiles files;
            files.add(folder_ / "a", bytes(text));
            files.add(second, bytes(text));
            files.commit();
            ADD_FAILURE() << "committed";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "Cannot write result file " + failed + ": " + test.reason);
        }
        // Only the blocked directory may stay; in "second rename fails" that is {"b"}, so "a",
        // already renamed, must be gone again.
        const std::vector<std::string> left = test.blocked_directory != nullptr
                                                  ? std::vector<std::string>{test.blocked_directory}
                                                  : std::vector<std::string>{};
        EXPECT_EQ(names(), left);
    }
}

// A commit that fails on its second file puts the first file's previous content back.
TEST_F(ResultFilesTest, AFailedCommitPutsBackWhatItReplaced) {
    // "a" holds old content and "b" is a directory, so the second rename fails after "a" was
    // replaced.
    std::ofstream(folder_ / "a") << "old";
    fs::create_directories(folder_ / "b");
    const std::string text = "new";
    ResultFiles files;
    files.add(folder_ / "a", bytes(text));
    files.add(folder_ / "b", bytes(text));
    EXPECT_THROW(files.commit(), std::runtime_error);
    EXPECT_EQ(content("a"), "old");
    // No temporary file is left beside the two names.
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
}

// Temporary files of these names whose process has ended go; those of a running process, of
// other names, and names that only look alike stay.
TEST_F(ResultFilesTest, ACommitRemovesTheTemporaryFilesThatEndedProcessesLeft) {
    // The child exits at once; once it is reaped, its pid names an ended process.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(0);
    }
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string ended = std::to_string(child);
    // The parent of the test process is still running while the test runs.
    const std::string running = std::to_string(getppid());
    // These stay: a running pid, an empty counter, a non-digit after the pid, and the other base
    // names "ab" and "b".
    const std::vector<std::string> left = {
        "a.partial-" + running + "-0", "a.partial-" + ended + "-", "a.partial-" + ended + "x-0",
        "ab.partial-" + ended + "-0", "b.partial-" + ended + "-0"};
    for (const std::string& name : left) {
        std::ofstream(folder_ / name) << "left";
    }
    // Both of these match base "a" with an ended pid and a numeric counter, so the write must
    // remove them.
    std::ofstream(folder_ / ("a.partial-" + ended + "-0")) << "stale";
    std::ofstream(folder_ / ("a.partial-" + ended + "-17")) << "stale";
    ryn::programs::write_result_file(folder_ / "a", bytes("values"));
    std::vector<std::string> expected = left;
    expected.push_back("a");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
}

TEST_F(ResultFilesTest, ANameWhoseTemporaryNameIsTooLongIsRefused) {
    // Example: pid 4321 gives ".partial-4321-199", 17 characters, so `fits` is 238 characters and
    // one more passes 255.
    const std::string suffix = ".partial-" + std::to_string(getpid()) + "-199";
    const std::string fits(255 - suffix.size(), 'n');
    EXPECT_NO_THROW(ryn::programs::check_result_name(folder_ / fits));
    try {
        ryn::programs::check_result_name(folder_ / (fits + "n"));
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write result file " +
                                                 (folder_ / (fits + "n")).string() +
                                                 ": File name too long");
    }
}

TEST_F(ResultFilesTest, AnUncommittedSetRemovesItsTemporaryFiles) {
    {
        // While the set is alive its one temporary file exists, and the set's end must remove it.
        ResultFiles files;
        files.add(folder_ / "a", bytes("values"));
        EXPECT_EQ(names().size(), 1U);
    }
    EXPECT_TRUE(names().empty());
}

TEST_F(ResultFilesTest, OneFileIsWrittenWhole) {
    // All 100000 bytes must arrive, with no temporary left beside the result.
    const std::string text(100000, 'x');
    ryn::programs::write_result_file(folder_ / "a", bytes(text));
    EXPECT_EQ(content("a"), text);
    EXPECT_EQ(names(), (std::vector<std::string>{"a"}));
}

}  // namespace
