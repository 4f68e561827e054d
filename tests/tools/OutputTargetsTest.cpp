// What the stitch tool does to the file named by -o: a regular file is replaced whole, and only
// when the run succeeds; anything else (a device, a FIFO, the file behind a symbolic link) is
// written into and stays what it was. Standard descriptors closed at the start and signals
// ignored by the parent are honoured. Every target lives in the test's scratch folder; the
// device is a node of the null device's numbers made there.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ToolFixture.h"

namespace {

constexpr int kWidth = 192;
constexpr int kHeight = 96;
constexpr const char* kFrameSize = "192x96";
constexpr const char* kCalibration = "2_47_48_48_0_0_90_47_144_48_0_0_90_192_96_4";
// Three bytes per pixel: 192 * 96 * 3 = 55296.
constexpr size_t kFrameBytes = kWidth * kHeight * 3;
// The default panorama is half the frame width high and twice that wide: 192 x 96 again.
constexpr size_t kPanoramaBytes = kWidth * kHeight * 3;
constexpr int kFrames = 3;

enum class Kind { Missing, Regular, SymbolicLink, Fifo, CharacterDevice, Folder };

// Uses lstat so that a symbolic link is reported as a link and not as what it leads to. A failed
// lstat counts as Missing whatever the cause, and a type not tested here, such as a socket, counts
// as Regular.
Kind kindOf(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) {
        return Kind::Missing;
    }
    if (S_ISLNK(status.st_mode)) {
        return Kind::SymbolicLink;
    }
    if (S_ISFIFO(status.st_mode)) {
        return Kind::Fifo;
    }
    if (S_ISCHR(status.st_mode)) {
        return Kind::CharacterDevice;
    }
    return S_ISDIR(status.st_mode) ? Kind::Folder : Kind::Regular;
}

// The iterator gives entries in no set order, so the text can be compared only for a folder with
// one entry, as locked is. Hidden files are listed too, so a temporary file left behind would
// show.
std::string fileListing(const std::string& path) {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) {
        names += (names.empty() ? "" : " ") + entry.path().filename().string();
    }
    return names;
}

class OutputTargets : public ToolTest {
protected:
    void SetUp() override {
        std::string frames;
        for (int i = 0; i < kFrames; ++i) {
            // Each frame has a grey of its own, 0x20, 0x50 and 0x80, so that frames lost or
            // swapped on the way can be told from a correct run.
            frames += std::string(kFrameBytes, static_cast<char>(0x20 + 0x30 * i));
        }
        writeFile(folder.file("in.raw"), frames);
        // What a plain new file receives: the panoramas every other target must hold.
        const RunResult reference = stitch(arguments(folder.file("reference.raw")));
        ASSERT_EQ(reference.exitCode, 0) << reference.standardError;
        panoramas = fileContent(folder.file("reference.raw"));
        ASSERT_EQ(panoramas.size(), kFrames * kPanoramaBytes);
        // Removed so that each test starts with in.raw alone, which the expected listings count
        // on.
        ASSERT_EQ(unlink(folder.file("reference.raw").c_str()), 0);
    }

    // Leaves out the program's name: stitch takes the list as it is, while a caller of runProgram
    // puts kStitchProgram in front.
    std::vector<std::string> arguments(const std::string& output) const {
        return {"--raw", kFrameSize,   "-i", folder.file("in.raw"), "-o", output,
                "-c",    kCalibration, "-q"};
    }

    // The three reference panoramas in one string, 3 * 55296 = 165888 bytes.
    std::string panoramas;
};

// One row of the table: how a target is made and what must hold after the run. The strings are
// never null, since the checks look at their first character.
struct TargetCase {
    const char* name;
    // Makes the target in the folder and returns the name given to -o.
    std::function<std::string(ScratchFolder&)> make;
    Kind kindAfter;
    int exitCode;
    const char* message;       // on standard error; "" for none
    const char* holder;        // the file that must hold the panoramas afterwards; "" for none
    const char* untouched;     // a file that must keep "old"; "" for none
    const char* listingAfter;  // the folder's entries afterwards, in.raw included
    bool readOnlyFolder = false;
};

// The cases share one scratch folder, so each pass of the loop makes its target, runs the tool,
// checks the result and clears the folder for the next.
TEST_F(OutputTargets, EachTargetKeepsItsKindAndOnlyARegularFileIsReplaced) {
    const TargetCase cases[] = {
        {"regular file",
         [](ScratchFolder& f) {
             writeFile(f.file("out.raw"), "old");
             return f.file("out.raw");
         },
         Kind::Regular, 0, "", "out.raw", "", "in.raw out.raw"},
        {"symbolic link to a regular file",
         [](ScratchFolder& f) {
             // The link's text is relative and is resolved from the folder that holds the link, so
             // it leads to the real.raw beside it.
             writeFile(f.file("real.raw"), "old");
             EXPECT_EQ(symlink("real.raw", f.file("link.raw").c_str()), 0);
             return f.file("link.raw");
         },
         Kind::SymbolicLink, 0, "", "real.raw", "", "in.raw link.raw real.raw"},
        {"dangling symbolic link",
         [](ScratchFolder& f) {
             // Nothing called made.raw exists yet: the run has to create it through the link.
             EXPECT_EQ(symlink("made.raw", f.file("link.raw").c_str()), 0);
             return f.file("link.raw");
         },
         Kind::SymbolicLink, 0, "", "made.raw", "", "in.raw link.raw made.raw"},
        {"missing folder", [](ScratchFolder& f) { return f.file("no/such/out.raw"); },
         Kind::Missing, 6, "no/such/out.raw\": No such file or directory", "", "", "in.raw"},
        {"regular file in a read-only folder",
         [](ScratchFolder& f) {
             EXPECT_EQ(mkdir(f.file("locked").c_str(), 0755), 0);
             writeFile(f.file("locked/out.raw"), "old");
             // The file itself may be written by anyone, so a refusal can come only from the
             // folder. The folder is locked last, because out.raw could not be created in it
             // afterwards.
             EXPECT_EQ(chmod(f.file("locked/out.raw").c_str(), 0666), 0);
             EXPECT_EQ(chmod(f.file("locked").c_str(), 0555), 0);
             return f.file("locked/out.raw");
         },
         Kind::Regular, 6, "its folder takes no new file (Permission denied)", "", "locked/out.raw",
         "in.raw locked", true},
    };
    for (const TargetCase& target : cases) {
        SCOPED_TRACE(target.name);
        const std::string output = target.make(folder);
        std::vector<std::string> command = arguments(output);
        command.insert(command.begin(), kStitchProgram);
        // A privileged user is not held back by mode 0555, so the read-only case has its command
        // changed by withoutPermissionOverride first.
        const RunResult run =
            runProgram(target.readOnlyFolder ? withoutPermissionOverride(command) : command);
        EXPECT_EQ(run.exitCode, target.exitCode) << run.standardError;
        if (*target.message != '\0') {
            EXPECT_NE(run.standardError.find(target.message), std::string::npos)
                << run.standardError;
        }
        // Looks at the name given to -o without following it, so a link that was replaced by a
        // regular file fails here.
        EXPECT_EQ(kindOf(output), target.kindAfter);
        if (*target.holder != '\0') {
            EXPECT_EQ(kindOf(folder.file(target.holder)), Kind::Regular);
            // EXPECT_TRUE instead of EXPECT_EQ keeps a mismatch from printing 165888 bytes of
            // pixels.
            EXPECT_TRUE(fileContent(folder.file(target.holder)) == panoramas);
        }
        if (*target.untouched != '\0') {
            EXPECT_EQ(fileContent(folder.file(target.untouched)), "old");
        }
        EXPECT_EQ(folder.listing(), target.listingAfter);
        if (target.readOnlyFolder) {
            // Write permission comes back before the cleanup, which could not delete out.raw from
            // a folder of mode 0555.
            chmod(folder.file("locked").c_str(), 0755);
            EXPECT_EQ(fileListing(folder.file("locked")), "out.raw");
        }
        // Clears everything but the input. remove_all deletes a symbolic link itself, not the file
        // it leads to.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            if (entry.path().filename() != "in.raw") {
                std::filesystem::remove_all(entry.path());
            }
        }
    }
}

TEST_F(OutputTargets, FifoIsWrittenIntoAndStaysAFifo) {
    ASSERT_EQ(mkfifo(folder.file("pipe").c_str(), 0644), 0);
    std::string received;
    // Opening a FIFO blocks until its other end is opened too, so the reader needs a thread of its
    // own while the tool runs. It reads until the last writer closes, when read returns 0.
    std::thread reader([&] {
        const int descriptor = open(folder.file("pipe").c_str(), O_RDONLY);
        char block[65536];
        ssize_t count = 0;
        while ((count = read(descriptor, block, sizeof block)) > 0) {
            received.append(block, static_cast<size_t>(count));
        }
        close(descriptor);
    });
    const RunResult run = stitch(arguments(folder.file("pipe")));
    // The received bytes may be looked at only after the join, as the thread appends to them until
    // then.
    reader.join();
    EXPECT_EQ(run.exitCode, 0) << run.standardError;
    EXPECT_EQ(kindOf(folder.file("pipe")), Kind::Fifo);
    EXPECT_TRUE(received == panoramas) << received.size() << " bytes";
    EXPECT_EQ(folder.listing(), "in.raw pipe");
}

TEST_F(OutputTargets, DeviceIsWrittenIntoAndStaysADevice) {
    // Making a device node takes a privilege that an ordinary user lacks, so the test is skipped
    // without it.
    if (mknod(folder.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        GTEST_SKIP() << "no privilege to make a device node here: " << std::strerror(errno);
    }
    // The read-only round shows that a device needs no new file beside it, unlike the regular file
    // in a locked folder, which ends with code 6.
    for (const bool readOnlyFolder : {false, true}) {
        SCOPED_TRACE(readOnlyFolder ? "in a read-only folder" : "in a writable folder");
        ASSERT_EQ(chmod(folder.path().c_str(), readOnlyFolder ? 0555 : 0755), 0);
        std::vector<std::string> command = arguments(folder.file("null"));
        command.insert(command.begin(), kStitchProgram);
        const RunResult run =
            runProgram(readOnlyFolder ? withoutPermissionOverride(command) : command);
        // Restored before the checks, so that a failed assertion cannot leave the folder locked.
        chmod(folder.path().c_str(), 0755);
        EXPECT_EQ(run.exitCode, 0) << run.standardError;
        struct stat status {};
        ASSERT_EQ(lstat(folder.file("null").c_str(), &status), 0);
        EXPECT_TRUE(S_ISCHR(status.st_mode));
        // The device keeps nothing that could be read back, so its numbers are compared to show
        // that it is still the same node.
        EXPECT_EQ(status.st_rdev, makedev(1, 3));
        EXPECT_EQ(folder.listing(), "in.raw null");
    }
}

TEST_F(OutputTargets, ClosedStandardOutputIsAnOutputError) {
    RunSettings settings;
    settings.closedDescriptors = {STDOUT_FILENO};
    // Run from the scratch folder, so that a file named "-" made by mistake would turn up in the
    // listing.
    settings.workingFolder = folder.path();
    std::vector<std::string> command = arguments("-");
    const RunResult run = stitch(command, settings);
    EXPECT_EQ(run.exitCode, 6) << run.standardError;
    EXPECT_NE(run.standardError.find("standard output is closed"), std::string::npos)
        << run.standardError;
    EXPECT_EQ(folder.listing(), "in.raw");
}

// A stream fed frame by frame through a pipe: the run is surely in the middle when the signal
// comes.
TEST_F(OutputTargets, SignalsDuringAStream) {
    // The listing tells the outcomes apart: a run that goes on leaves out.raw, and a stopped one
    // leaves only the input.
    struct SignalCase {
        const char* name;
        bool underNohup;
        int signalNumber;
        int exitCode;
        const char* listingAfter;
    };
    const SignalCase cases[] = {
        {"hang-up under nohup", true, SIGHUP, 0, "in.raw out.raw"},
        {"hang-up", false, SIGHUP, 128 + SIGHUP, "in.raw"},
        {"interrupt", false, SIGINT, 128 + SIGINT, "in.raw"},
        {"kill", false, SIGKILL, 128 + SIGKILL, "in.raw"},
    };
    // An unnamed file vanishes with its last descriptor, even after SIGKILL, which no program can
    // handle. Without O_TMPFILE the kill case could not expect an empty result, so support is
    // tried out first.
    const int probe = open(folder.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (probe < 0) {
        GTEST_SKIP() << "this file system makes no unnamed files; a killed run leaves its named "
                        "temporary file";
    }
    close(probe);
    const std::string frame(kFrameBytes, '\x55');
    // Links in the scratch path are resolved, so that the prefix waited for below names the real
    // folder.
    const std::string realFolder = std::filesystem::canonical(folder.path()).string();
    for (const SignalCase& signalCase : cases) {
        SCOPED_TRACE(signalCase.name);
        std::vector<std::string> command = {
            kStitchProgram,         "--raw", kFrameSize,   "-i", "-",         "-o",
            folder.file("out.raw"), "-c",    kCalibration, "-q", "--engines", "1"};
        if (signalCase.underNohup) {
            // nohup starts the program with SIGHUP ignored, and the tool has to leave it so: the
            // same signal that ends the plain run with 129 must not stop this one.
            command.insert(command.begin(), "nohup");
        }
        RunningProgram run(command);
        ASSERT_TRUE(run.feed(frame));
        // Waits for the bytes of one whole panorama, so that the signal meets a run with output
        // already begun but not complete.
        ASSERT_TRUE(run.waitForOutputInto(realFolder + "/", kPanoramaBytes));
        run.sendSignal(signalCase.signalNumber);
        // The result is not checked, because a program ended by the signal no longer reads its
        // input.
        run.feed(frame);
        const RunResult result = run.finish();
        EXPECT_EQ(result.exitCode, signalCase.exitCode) << result.standardError;
        EXPECT_EQ(folder.listing(), signalCase.listingAfter);
        if (signalCase.exitCode == 0) {
            // The run that survives stitches the frame from before the signal and the one after
            // it: 2 * 55296 = 110592 bytes.
            EXPECT_EQ(fileContent(folder.file("out.raw")).size(), 2 * kPanoramaBytes);
        }
        // Gives the next case an empty place; after a stopped run there is nothing to remove and
        // the call just fails.
        unlink(folder.file("out.raw").c_str());
    }
}

}  // namespace
