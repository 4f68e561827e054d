// posix_spawn with file actions: standard input from the named file, standard output and
// standard error into temporary files, read back after the child has ended (no pipes, so no
// child can block on a full pipe while the test waits for it).
#include "ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

std::string readAll(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char block[65536];
    size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) {
        text.append(block, count);
    }
    return text;
}

std::vector<std::string> environmentFor(const RunSettings& settings) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool dropped = false;
        for (const std::string& removed : settings.removedVariables) {
            dropped = dropped || removed == name;
        }
        for (const auto& set : settings.setVariables) {
            dropped = dropped || set.first == name;
        }
        if (!dropped) {
            variables.push_back(text);
        }
    }
    for (const auto& set : settings.setVariables) {
        variables.push_back(set.first + "=" + set.second);
    }
    return variables;
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& arguments, const RunSettings& settings) {
    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    if (output == nullptr || errors == nullptr) {
        throw std::runtime_error("no temporary files for a child's output");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, settings.standardInput.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(output), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);
    if (!settings.workingFolder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, settings.workingFolder.c_str());
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const std::vector<std::string> environment = environmentFor(settings);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    if (spawned != 0) {
        result.standardError =
            std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    } else {
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.standardOutput = readAll(output);
    result.standardError += readAll(errors);
    std::fclose(output);
    std::fclose(errors);
    return result;
}

RunResult runShell(const std::string& command, const RunSettings& settings) {
    return runProgram({"/bin/sh", "-c", command}, settings);
}

std::string fileContent(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool fileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
}
