// Outputs appear under their name only when complete; an unfinished one leaves nothing, and
// an existing file of that name stays as it was until the new one is complete.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "PendingOutput.h"
#include "ProgramRun.h"
#include "SceneComparison.h"
#include "ToolFailure.h"

namespace {

TEST(PendingOutput, CommittedOutputAppearsUnderItsName) {
    ScratchFolder folder;
    {
        PendingOutput output(folder.file("result.raw"));
        ASSERT_EQ(write(output.descriptor(), "frames", 6), 6);
        EXPECT_EQ(fileContent(folder.file("result.raw")), "");
        output.commit();
    }
    EXPECT_EQ(folder.listing(), "result.raw");
    EXPECT_EQ(fileContent(folder.file("result.raw")), "frames");
}

TEST(PendingOutput, UnfinishedOutputLeavesNothingAndKeepsTheOldFile) {
    ScratchFolder folder;
    writeFile(folder.file("result.raw"), "old");
    {
        PendingOutput output(folder.file("result.raw"));
        ASSERT_EQ(write(output.descriptor(), "partial", 7), 7);
    }
    EXPECT_EQ(folder.listing(), "result.raw");
    EXPECT_EQ(fileContent(folder.file("result.raw")), "old");
}

TEST(PendingOutput, MissingFolderIsACannotWriteFailure) {
    ScratchFolder folder;
    try {
        PendingOutput output(folder.file("no/such/folder/result.png"));
        FAIL() << "an output in a missing folder was created";
    } catch (const ToolFailure& failure) {
        EXPECT_EQ(failure.code, kExitCannotWrite);
        EXPECT_NE(std::string(failure.what()).find("result.png"), std::string::npos);
    }
}

}  // namespace
