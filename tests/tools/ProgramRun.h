// Runs a program as a user would from a shell: arguments, standard input from a file, a
// working folder, an environment with some variables set or removed; standard output and
// standard error are collected. Used to drive the tools, ffmpeg and shell pipelines.
#ifndef VANTORIX_TESTS_TOOLS_PROGRAMRUN_H
#define VANTORIX_TESTS_TOOLS_PROGRAMRUN_H

#include <string>
#include <utility>
#include <vector>

struct RunSettings {
    std::string standardInput = "/dev/null";  // a file
    std::string workingFolder;                // empty: the test's own
    std::vector<std::pair<std::string, std::string>> setVariables;
    std::vector<std::string> removedVariables;
    std::vector<int> closedDescriptors;  // closed in the child before it starts (0, 1, 2)
};

struct RunResult {
    int exitCode = -1;  // 128 + signal when killed by one
    std::string standardOutput;
    std::string standardError;
};

RunResult runProgram(const std::vector<std::string>& arguments, const RunSettings& settings = {});

// A program that runs while the test feeds its standard input through a pipe, watches it and
// sends it signals; finish() closes the input and collects the result.
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& arguments, const RunSettings& settings = {});
    // Kills the child if it still runs.
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    int processId() const { return child; }
    // Writes all of bytes to the child's standard input; false once the child stopped reading.
    bool feed(const std::string& bytes);
    void closeInput();
    void sendSignal(int signalNumber);
    // Waits until some descriptor of the child points into folder at a file of at least
    // `bytes` bytes (an output it is writing, named or not); false when the child ended first.
    bool waitForOutputInto(const std::string& folder, long long bytes);
    RunResult finish();

private:
    int child = -1;
    int input = -1;
    std::FILE* output = nullptr;
    std::FILE* errors = nullptr;
    RunResult result;
    bool finished = false;
};

// The same command, run as root without the privilege to ignore file permissions, so that a
// read-only folder is read-only for it too; unchanged for any other user.
std::vector<std::string> withoutPermissionOverride(std::vector<std::string> command);

// /bin/sh -c command, for pipelines.
RunResult runShell(const std::string& command, const RunSettings& settings = {});

// The whole content of a file ("" when it cannot be read) and whether a path exists.
std::string fileContent(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

#endif
