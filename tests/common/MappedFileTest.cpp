#include "common/MappedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "TestUtils.h"

namespace {

namespace fs = std::filesystem;

std::string Contents(const TMappedFile& file) {
    return std::string(reinterpret_cast<const char*>(file.Data()), file.Size());
}

// What another program does to the file, from a process of its own.
void RunCommand(const std::string& command) {
    ASSERT_EQ(RunElsewhere(command), 0) << command;
}

void WriteText(const fs::path& path, const std::string& text) {
    WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

FileDescriptor Open(const fs::path& path) {
    return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(MappedFileTest, KeepsItsContentsWhenTheFileIsCutOrRewritten) {
    TempDir dir;
    const fs::path path = dir / "library";
    // More than a page, so that a cut file would leave whole pages of the mapping without a file.
    const std::string contents = std::string(20'000, 'a') + "middle" + std::string(20'000, 'z');
    WriteText(path, contents);
    FileDescriptor fd = Open(path);
    const auto mapped = TMappedFile::Map(fd);
    if (!mapped) GTEST_SKIP() << "this file system gives no leases";
    EXPECT_EQ(fd.get(), -1);
    EXPECT_FALSE(mapped->Copied());
    EXPECT_EQ(Contents(*mapped), contents);

    // A plain mapping would give SIGBUS on reading past the new end. (The shell's redirection
    // waits for the lease; truncate(1) opens without waiting and would fail once instead.)
    RunCommand("printf cut > '" + path.string() + "'");
    EXPECT_TRUE(mapped->Copied());
    EXPECT_EQ(Contents(*mapped), contents);

    // Rewritten in place from this process: the lease is already gone, the copy stays.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "new";
    EXPECT_EQ(Contents(*mapped), contents);
}

TEST(MappedFileTest, ARewriteInPlaceFromThisProcessIsHeldBackUntilCopied) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer holds the lease's signal back while its thread waits in open()";
#endif
    TempDir dir;
    const fs::path path = dir / "library";
    const std::string contents(10'000, 'x');
    WriteText(path, contents);
    FileDescriptor fd = Open(path);
    const auto mapped = TMappedFile::Map(fd);
    if (!mapped) GTEST_SKIP() << "this file system gives no leases";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
    EXPECT_TRUE(mapped->Copied());
    EXPECT_EQ(Contents(*mapped), contents);
}

TEST(MappedFileTest, FilesThatCannotBeHeldAreLeftToTheCaller) {
    TempDir dir;
    WriteText(dir / "empty", "");
    FileDescriptor empty = Open(dir / "empty");
    EXPECT_EQ(TMappedFile::Map(empty), nullptr);
    EXPECT_GE(empty.get(), 0) << "the caller still reads it";

    // Open for writing elsewhere: its writer could change it at any time.
    WriteText(dir / "busy", "contents");
    const FileDescriptor writer(::open((dir / "busy").c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_GE(writer.get(), 0);
    FileDescriptor busy = Open(dir / "busy");
    EXPECT_EQ(TMappedFile::Map(busy), nullptr);
    EXPECT_GE(busy.get(), 0);
}

TEST(MappedFileTest, AReplacementByRenameLeavesTheMappingAlone) {
    TempDir dir;
    WriteText(dir / "library", "old contents");
    FileDescriptor fd = Open(dir / "library");
    const auto mapped = TMappedFile::Map(fd);
    if (!mapped) GTEST_SKIP() << "this file system gives no leases";
    WriteText(dir / "library.tmp", "new");
    fs::rename(dir / "library.tmp", dir / "library");
    EXPECT_FALSE(mapped->Copied());
    EXPECT_EQ(Contents(*mapped), "old contents");
}

}  // namespace
