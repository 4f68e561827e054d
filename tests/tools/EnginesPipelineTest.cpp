// The video pipeline without OpenGL: engines that stitch on the CPU by a rule of the test's
// own, at uneven speeds, so that frames finish out of order. Every frame must come out once,
// in input order, as the rule says; each engine must take frames in order and stay on one
// thread; engines that are still starting must not hold the others back, and one that fails
// to start must be left out; the buffers must be a fixed ring; a closed output, a truncated last
// frame, a read error and a reader waiting on a quiet pipe must all end the run cleanly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FrameRing.h"
#include "Progress.h"
#include "ProgramRun.h"
#include "RawFrames.h"
#include "SceneComparison.h"
#include "StitchEngines.h"
#include "ToolFailure.h"
#include "VideoFileStages.h"
#include "VideoStitch.h"

namespace {

// Frames of 5 x 3 pixels (15 bytes a row, stride 16: the reader and writer convert), panoramas
// of 7 x 2 (21 bytes a row, stride 24).
constexpr int kFrameWidth = 5;
constexpr int kFrameHeight = 3;
constexpr int kPanoramaWidth = 7;
constexpr int kPanoramaHeight = 2;
constexpr size_t kFrameBytes = kFrameWidth * 3 * kFrameHeight;
constexpr size_t kPanoramaBytes = kPanoramaWidth * 3 * kPanoramaHeight;

// Byte i of input frame n, packed.
uint8_t inputByte(uint64_t frame, size_t i) {
    return static_cast<uint8_t>((frame * 37 + i * 11 + 5) % 253);
}

// Byte i of the packed panorama of input frame n: the sum of the frame's bytes i and i + 2
// (wrapping round the frame) plus i, worked out from the packed input alone.
uint8_t expectedPanoramaByte(uint64_t frame, size_t i) {
    return static_cast<uint8_t>(inputByte(frame, i % kFrameBytes) +
                                inputByte(frame, (i + 2) % kFrameBytes) + i);
}

std::string inputStream(uint64_t frames, size_t extraBytes = 0) {
    std::string bytes;
    for (uint64_t n = 0; n < frames; ++n) {
        for (size_t i = 0; i < kFrameBytes; ++i) {
            bytes.push_back(static_cast<char>(inputByte(n, i)));
        }
    }
    for (size_t i = 0; i < extraBytes; ++i) {
        bytes.push_back(static_cast<char>(inputByte(frames, i)));
    }
    return bytes;
}

// Checks that `output` holds exactly `frames` panoramas, each the rule's for its frame.
void expectPanoramas(const std::string& output, uint64_t frames) {
    ASSERT_EQ(output.size(), frames * kPanoramaBytes);
    for (uint64_t n = 0; n < frames; ++n) {
        for (size_t i = 0; i < kPanoramaBytes; ++i) {
            ASSERT_EQ(static_cast<uint8_t>(output[n * kPanoramaBytes + i]),
                      expectedPanoramaByte(n, i))
                << "panorama " << n << " byte " << i;
        }
    }
}

// Engines that apply the rule through the library's row layout (so a frame that was not
// spread out, or a panorama not packed, shows) and record who did what.
class CpuEngines : public StitchEngines {
public:
    // The first `startedAtOnce` engines (all by default) have started when the run begins;
    // the others start in finishStarting once engine 0 has stitched `framesBeforeTheRest`
    // frames, except those in `failing`.
    explicit CpuEngines(int count, int startedAtOnce = -1, size_t framesBeforeTheRest = 0,
                        std::set<int> failing = {})
        : count(count),
          startedAtOnce(startedAtOnce < 0 ? count : startedAtOnce),
          framesBeforeTheRest(framesBeforeTheRest),
          failing(std::move(failing)) {}

    void finishStarting() override {
        std::unique_lock<std::mutex> lock(mutex);
        // Engine 0 goes on alone meanwhile; a stream shorter than that lets the wait run out.
        changed.wait_for(lock, std::chrono::seconds(2),
                         [&] { return framesOfEngine[0].size() >= framesBeforeTheRest; });
        framesBeforeLateStart = framesOfEngine[0].size();
        othersStarted = true;
        changed.notify_all();
    }

    bool waitUntilStarted(int engine) override {
        if (engine < startedAtOnce) {
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return othersStarted; });
        return failing.count(engine) == 0;
    }

    int engineCount() const override { return count; }
    Image makeFrame() const override { return makeImage(kFrameWidth, kFrameHeight); }
    Image makePanorama() const override { return makeImage(kPanoramaWidth, kPanoramaHeight); }

    bool followsExposure() const override { return sharedExposure; }

    // The n-th measurement's exposure holds n, so a frame stitched with another frame's shows.
    FrameExposure followExposure(const Image& frame) override {
        std::lock_guard<std::mutex> lock(mutex);
        FrameExposure exposure;
        exposure.gains.fill(static_cast<float>(measuredFrames.size()));
        exposure.fallOff.fill(static_cast<float>(measuredFrames.size()) / 1000.0f);
        measuredFrames.push_back(identify(frame));
        measuringThreads.insert(std::this_thread::get_id());
        return exposure;
    }

    void stitch(int engine, const Image& frame, Image& panorama,
                const FrameExposure* exposure) override {
        // Engine e takes (e % 3) ms and frame 0 takes longest, so later frames finish first.
        std::this_thread::sleep_for(std::chrono::microseconds(300 * (engine % 3)));
        const uint64_t frameNumber = identify(frame);
        if (frameNumber == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (size_t i = 0; i < kPanoramaBytes; ++i) {
            const uint8_t first = packedByte(frame, i % kFrameBytes);
            const uint8_t second = packedByte(frame, (i + 2) % kFrameBytes);
            const int y = static_cast<int>(i / (kPanoramaWidth * 3));
            panorama.row(y)[i % (kPanoramaWidth * 3)] = static_cast<uint8_t>(first + second + i);
        }
        std::lock_guard<std::mutex> lock(mutex);
        framesOfEngine[engine].push_back(frameNumber);
        if (exposure != nullptr) {
            exposureOfFrame[frameNumber] = *exposure;
        }
        changed.notify_all();
        threadsOfEngine[engine].insert(std::this_thread::get_id());
        frameBuffers.insert(frame.pixels.data());
        panoramaBuffers.insert(panorama.pixels.data());
        if (failAtFrame >= 0 && frameNumber == static_cast<uint64_t>(failAtFrame)) {
            throw ToolFailure(kExitNoRenderer, "engine lost");
        }
    }

    void releaseThread() override {
        std::lock_guard<std::mutex> lock(mutex);
        releasingThreads.insert(std::this_thread::get_id());
    }

    // Which input frame this is, from its first two bytes (the rule's pattern repeats only
    // after 253 frames).
    static uint64_t identify(const Image& frame) {
        for (uint64_t n = 0; n < 253; ++n) {
            if (frame.row(0)[0] == inputByte(n, 0) && frame.row(0)[1] == inputByte(n, 1)) {
                return n;
            }
        }
        return 9999;
    }

    static uint8_t packedByte(const Image& frame, size_t i) {
        const size_t packedRow = kFrameWidth * 3;
        return frame.row(static_cast<int>(i / packedRow))[i % packedRow];
    }

    const int count;
    const int startedAtOnce;
    const size_t framesBeforeTheRest;
    const std::set<int> failing;
    int failAtFrame = -1;
    bool sharedExposure = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool othersStarted = false;
    size_t framesBeforeLateStart = 0;
    std::map<int, std::vector<uint64_t>> framesOfEngine;
    std::map<int, std::set<std::thread::id>> threadsOfEngine;
    std::set<std::thread::id> releasingThreads;
    std::set<const uint8_t*> frameBuffers;
    std::set<const uint8_t*> panoramaBuffers;
    std::vector<uint64_t> measuredFrames;
    std::set<std::thread::id> measuringThreads;
    std::map<uint64_t, FrameExposure> exposureOfFrame;
};

// A file descriptor pair of a pipe, closed at the end.
struct Pipe {
    Pipe() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        readEnd = ends[0];
        writeEnd = ends[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (readEnd >= 0) {
            close(readEnd);
            readEnd = -1;
        }
    }
    void closeWrite() {
        if (writeEnd >= 0) {
            close(writeEnd);
            writeEnd = -1;
        }
    }
    int readEnd = -1;
    int writeEnd = -1;
};

void writeAll(int descriptor, const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(descriptor, bytes.data() + written, bytes.size() - written);
        ASSERT_GT(count, 0);
        written += static_cast<size_t>(count);
    }
}

class EnginesPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);  // a closed pipe must show as EPIPE, as in the tool
    }

    // Runs the pipeline from a file holding `input` into a file; returns what was written.
    VideoResult runThroughFiles(StitchEngines& engines, const std::string& input,
                                std::string& output) {
        writeFile(folder.file("in.raw"), input);
        const int in = open(folder.file("in.raw").c_str(), O_RDONLY | O_CLOEXEC);
        const int out =
            open(folder.file("out.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        RawFrameReader reader(in, kFrameWidth, kFrameHeight);
        RawFrameWriter writer(out);
        Progress progress(stderr, Progress::Display::Nothing, std::nullopt);
        VideoResult result;
        try {
            result = stitchVideo(reader, engines, writer, progress);
        } catch (...) {
            close(in);
            close(out);
            throw;
        }
        EXPECT_EQ(progress.frames(), result.frames);
        close(in);
        close(out);
        output = fileContent(folder.file("out.raw"));
        return result;
    }

    ScratchFolder folder;
};

TEST_F(EnginesPipeline, EveryFrameOnceInInputOrderForAnyNumberOfEngines) {
    constexpr uint64_t kFrames = 40;
    for (int count : {1, 2, 3, 5}) {
        SCOPED_TRACE("engines " + std::to_string(count));
        CpuEngines engines(count);
        std::string output;
        const VideoResult result = runThroughFiles(engines, inputStream(kFrames), output);
        EXPECT_EQ(result.frames, kFrames);
        EXPECT_FALSE(result.truncated);
        expectPanoramas(output, kFrames);

        // Each frame taken by one engine, each engine's in stream order, each engine on one
        // thread of its own, which let go of it at the end, as did the calling thread.
        std::multiset<uint64_t> stitched;
        std::set<std::thread::id> workerThreads;
        for (int engine = 0; engine < count; ++engine) {
            const std::vector<uint64_t>& frames = engines.framesOfEngine[engine];
            EXPECT_TRUE(std::is_sorted(frames.begin(), frames.end())) << "engine " << engine;
            stitched.insert(frames.begin(), frames.end());
            if (frames.empty()) {
                continue;  // an engine may find every frame taken by the others
            }
            ASSERT_EQ(engines.threadsOfEngine[engine].size(), 1u) << "engine " << engine;
            const std::thread::id thread = *engines.threadsOfEngine[engine].begin();
            EXPECT_NE(thread, std::this_thread::get_id()) << "engine " << engine;
            EXPECT_EQ(engines.releasingThreads.count(thread), 1u) << "engine " << engine;
            workerThreads.insert(thread);
        }
        std::multiset<uint64_t> all;
        for (uint64_t n = 0; n < kFrames; ++n) {
            all.insert(n);
        }
        EXPECT_EQ(stitched, all);
        EXPECT_LE(workerThreads.size(), static_cast<size_t>(count));
        EXPECT_EQ(engines.releasingThreads.count(std::this_thread::get_id()), 1u);

        // A fixed ring: no more buffers than its slots, however long the stream.
        EXPECT_LE(engines.frameBuffers.size(), ringSlotsFor(count));
        EXPECT_LE(engines.panoramaBuffers.size(), ringSlotsFor(count));
    }
}

// Engines still starting hold nothing back: engine 0 stitches the first frames alone, the others
// join once started and take frames from there on, and one that failed to start is left out.
TEST_F(EnginesPipeline, FirstEngineStitchesWhileTheOthersStart) {
    constexpr uint64_t kFrames = 30;
    constexpr size_t kAlone = 4;
    CpuEngines engines(4, 1, kAlone, {2});
    std::string output;
    const VideoResult result = runThroughFiles(engines, inputStream(kFrames), output);
    EXPECT_EQ(result.frames, kFrames);
    expectPanoramas(output, kFrames);
    ASSERT_GE(engines.framesBeforeLateStart, kAlone);
    // What engine 0 did before the others started is the first frames, in order.
    for (size_t n = 0; n < engines.framesBeforeLateStart; ++n) {
        EXPECT_EQ(engines.framesOfEngine[0][n], n);
    }
    for (int engine : {1, 3}) {
        for (uint64_t frame : engines.framesOfEngine[engine]) {
            EXPECT_GE(frame, engines.framesBeforeLateStart) << "engine " << engine;
        }
    }
    EXPECT_TRUE(engines.framesOfEngine[2].empty());
    size_t stitched = 0;
    for (int engine = 0; engine < 4; ++engine) {
        stitched += engines.framesOfEngine[engine].size();
    }
    EXPECT_EQ(stitched, kFrames);
}

// Engines that follow the exposure together: every frame is measured once, in stream order, on
// one thread that stitches nothing (the reader), and the engine that stitches a frame gets that
// frame's measurement, whichever engine it is and however the ring's slots were reused; the
// video files' timed engines pass both on. Engines that follow on their own are given none and
// are never asked to measure.
TEST_F(EnginesPipeline, EachFrameCarriesItsOwnExposureToItsEngine) {
    constexpr uint64_t kFrames = 30;
    for (const bool shared : {true, false}) {
        for (int count : {2, 3}) {
            SCOPED_TRACE(std::string(shared ? "shared" : "own") + " exposure, engines " +
                         std::to_string(count));
            CpuEngines engines(count);
            engines.sharedExposure = shared;
            StageClock clock;
            TimedEngines timed(engines, clock);
            std::string output;
            const VideoResult result = count == 3
                                           ? runThroughFiles(timed, inputStream(kFrames), output)
                                           : runThroughFiles(engines, inputStream(kFrames), output);
            EXPECT_EQ(result.frames, kFrames);
            expectPanoramas(output, kFrames);
            if (!shared) {
                EXPECT_TRUE(engines.measuredFrames.empty());
                EXPECT_TRUE(engines.exposureOfFrame.empty());
                continue;
            }
            ASSERT_EQ(engines.measuredFrames.size(), kFrames);
            for (uint64_t n = 0; n < kFrames; ++n) {
                EXPECT_EQ(engines.measuredFrames[n], n) << "measurement " << n;
            }
            ASSERT_EQ(engines.measuringThreads.size(), 1u);
            const std::thread::id measuring = *engines.measuringThreads.begin();
            EXPECT_NE(measuring, std::this_thread::get_id());
            for (int engine = 0; engine < count; ++engine) {
                EXPECT_EQ(engines.threadsOfEngine[engine].count(measuring), 0u)
                    << "engine " << engine << " measured";
            }
            ASSERT_EQ(engines.exposureOfFrame.size(), kFrames);
            for (uint64_t n = 0; n < kFrames; ++n) {
                const FrameExposure& exposure = engines.exposureOfFrame[n];
                for (size_t i = 0; i < 6; ++i) {
                    EXPECT_EQ(exposure.gains[i], static_cast<float>(n)) << "frame " << n;
                    EXPECT_EQ(exposure.fallOff[i], static_cast<float>(n) / 1000.0f)
                        << "frame " << n;
                }
            }
        }
    }
}

TEST_F(EnginesPipeline, StreamsShorterThanTheEnginesAndEmptyStreams) {
    for (uint64_t frames : {0, 1, 2}) {
        CpuEngines engines(4);
        std::string output;
        const VideoResult result = runThroughFiles(engines, inputStream(frames), output);
        EXPECT_EQ(result.frames, frames);
        EXPECT_FALSE(result.truncated);
        expectPanoramas(output, frames);
    }
}

TEST_F(EnginesPipeline, TruncatedLastFrameEndsTheStreamAfterTheWholeFrames) {
    CpuEngines engines(3);
    std::string output;
    const VideoResult result = runThroughFiles(engines, inputStream(7, 10), output);
    EXPECT_TRUE(result.truncated);
    EXPECT_EQ(result.bytesOfLastFrame, 10u);
    EXPECT_EQ(result.frames, 7u);
    expectPanoramas(output, 7);
}

TEST_F(EnginesPipeline, FailingEngineStopsTheRunWithItsMessage) {
    CpuEngines engines(3);
    engines.failAtFrame = 4;
    std::string output;
    try {
        runThroughFiles(engines, inputStream(30), output);
        FAIL() << "no failure";
    } catch (const ToolFailure& failure) {
        EXPECT_EQ(failure.code, kExitNoRenderer);
        EXPECT_STREQ(failure.what(), "engine lost");
    }
    // Frame 4 was never finished, so nothing from it on was written; what was is in order.
    const std::string written = fileContent(folder.file("out.raw"));
    EXPECT_LE(written.size(), 4 * kPanoramaBytes);
    expectPanoramas(written, written.size() / kPanoramaBytes);
}

// The output's reader has gone while the input pipe stays open with no more data after three
// frames: the write error must stop the run, and the reader, by then waiting on the quiet
// input, must be woken. If it were not, the run would only end when the input closes.
TEST_F(EnginesPipeline, ClosedOutputStopsTheRunWhileTheInputWaits) {
    Pipe input;
    Pipe output;
    writeAll(input.writeEnd, inputStream(3));
    output.closeRead();
    CpuEngines engines(3);
    RawFrameReader reader(input.readEnd, kFrameWidth, kFrameHeight);
    RawFrameWriter writer(output.writeEnd);
    Progress progress(stderr, Progress::Display::Nothing, std::nullopt);

    std::future<std::string> run = std::async(std::launch::async, [&] {
        try {
            stitchVideo(reader, engines, writer, progress);
        } catch (const ToolFailure& failure) {
            return std::to_string(failure.code) + " " + failure.what();
        }
        return std::string("no failure");
    });
    // Not a speed limit: a run that has not ended by then waits for input that never comes.
    if (run.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        input.closeWrite();  // lets it end, so that the test can report
        run.wait();
        FAIL() << "the run went on waiting for input after its output had closed";
    }
    EXPECT_EQ(run.get(), std::to_string(kExitCannotWrite) +
                             " the output was closed by its reader before any frame was written");
    EXPECT_EQ(progress.frames(), 0u);
}

// A read error ends the stream with the error's own message and exit code.
TEST_F(EnginesPipeline, ReadErrorIsReported) {
    // A descriptor open for writing only: the first read fails with EBADF.
    const int unreadable = open(folder.file("unreadable").c_str(), O_WRONLY | O_CREAT, 0600);
    CpuEngines engines(2);
    RawFrameReader reader(unreadable, kFrameWidth, kFrameHeight);
    const int out =
        open(folder.file("out.raw").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    RawFrameWriter writer(out);
    Progress progress(stderr, Progress::Display::Nothing, std::nullopt);
    try {
        stitchVideo(reader, engines, writer, progress);
        ADD_FAILURE() << "no failure";
    } catch (const ToolFailure& failure) {
        EXPECT_EQ(failure.code, kExitBadInput);
        EXPECT_NE(std::string(failure.what()).find("cannot read the input"), std::string::npos)
            << failure.what();
    }
    close(unreadable);
    close(out);
    EXPECT_EQ(fileContent(folder.file("out.raw")), "");
}

// The ring itself: a slot goes back to the reader only after its frame was written, and the
// stitch and write stages see the end of the stream.
TEST(FrameRing, ReaderWaitsForTheWriterOfTheSlotsEarlierFrame) {
    FrameRing ring(2, makeImage(1, 1), makeImage(1, 1));
    ASSERT_NE(ring.waitToRead(0), nullptr);
    ring.finishRead(0);
    ASSERT_NE(ring.waitToRead(1), nullptr);
    ring.finishRead(1);

    std::atomic<bool> frameZeroWritten{false};
    std::future<bool> reader = std::async(std::launch::async, [&] {
        FrameRing::Slot* slot = ring.waitToRead(2);  // slot 0 again
        return slot != nullptr && frameZeroWritten.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    FrameRing::Slot* stitched = ring.waitToStitch(0);
    ASSERT_NE(stitched, nullptr);
    ring.finishStitch(0);
    ASSERT_EQ(ring.waitToWrite(0), stitched);
    frameZeroWritten.store(true);
    ring.finishWrite(0);
    EXPECT_TRUE(reader.get()) << "frame 2 was let into slot 0 before frame 0 was written";
}

TEST(FrameRing, EndAndStopReleaseTheWaiters) {
    FrameRing ring(3, makeImage(1, 1), makeImage(1, 1));
    ASSERT_NE(ring.waitToRead(0), nullptr);
    ring.finishRead(0);
    std::future<bool> stitcher =
        std::async(std::launch::async, [&] { return ring.waitToStitch(1) == nullptr; });
    std::future<bool> writer =
        std::async(std::launch::async, [&] { return ring.waitToWrite(0) != nullptr; });
    ring.endStream(1);
    EXPECT_TRUE(stitcher.get()) << "frame 1 is past the end";
    ASSERT_NE(ring.waitToStitch(0), nullptr) << "frame 0 is before the end";
    ring.finishStitch(0);
    EXPECT_TRUE(writer.get());

    std::future<bool> waiting =
        std::async(std::launch::async, [&] { return ring.waitToRead(3) == nullptr; });
    ring.stop();
    EXPECT_TRUE(waiting.get());
    EXPECT_TRUE(ring.stopped());
    EXPECT_EQ(ring.waitToWrite(0), nullptr) << "a stopped ring hands out nothing";
}

TEST(FrameRing, PassingASlotOnOutOfTurnIsRefused) {
    FrameRing ring(2, makeImage(1, 1), makeImage(1, 1));
    EXPECT_THROW(ring.finishStitch(0), std::logic_error);  // never read
    ring.finishRead(0);
    EXPECT_THROW(ring.finishRead(2), std::logic_error);   // slot 0 holds frame 0
    EXPECT_THROW(ring.finishWrite(0), std::logic_error);  // not stitched
}

}  // namespace
