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
};

struct RunResult {
    int exitCode = -1;  // 128 + signal when killed by one
    std::string standardOutput;
    std::string standardError;
};

RunResult runProgram(const std::vector<std::string>& arguments, const RunSettings& settings = {});

// /bin/sh -c command, for pipelines.
RunResult runShell(const std::string& command, const RunSettings& settings = {});

// The whole content of a file ("" when it cannot be read) and whether a path exists.
std::string fileContent(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& content);

#endif
