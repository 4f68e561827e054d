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
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Runs child programs for tests, either to completion in one call or as an object that is fed and
// signalled while it runs. Both ways start the child through spawnChild(), which takes its
// variables from environmentFor(), and both wait with waitForExit() before readAll() fetches the
// output; reading sooner would miss what the child still writes. RunningProgram keeps its result
// between calls, and its finished flag ensures that the child is waited for only once. Small file
// helpers and command wrappers complete the set.
extern char** environ;

namespace {

std::string readAll(std::FILE* file) {
    std::string text;
    // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
    // offset now stands after the last byte written; without the rewind nothing would be read.
    std::rewind(file);
    char block[65536];
    size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) {
        text.append(block, count);
    }
    return text;
}

// Inherited entries that are removed or set anew are left out first, then the set ones are
// appended, so no name appears both old and new. With LANG=C inherited and LANG set to de, the
// child gets just LANG=de. A name both removed and set ends up set.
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

// Starts the child with standard input from inputDescriptor (or the settings' file when it is
// -1) and standard output and error into the two files; returns its process id, or -1 with
// the reason in failure.
pid_t spawnChild(const std::vector<std::string>& arguments, const RunSettings& settings,
                 int inputDescriptor, std::FILE* output, std::FILE* errors, std::string& failure) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputDescriptor >= 0) {
        posix_spawn_file_actions_adddup2(&actions, inputDescriptor, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, settings.standardInput.c_str(),
                                         O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, fileno(output), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fileno(errors), STDERR_FILENO);
    // File actions run in the order they were added: closing after the redirections leaves the
    // descriptor closed, while closing before them would let dup2 open it again.
    for (int descriptor : settings.closedDescriptors) {
        posix_spawn_file_actions_addclose(&actions, descriptor);
    }
    if (!settings.workingFolder.empty()) {
        // The change of folder comes after standard input is opened, so a relative standardInput
        // path is still resolved against the test's own folder.
        posix_spawn_file_actions_addchdir_np(&actions, settings.workingFolder.c_str());
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    // envp holds bare pointers into these strings, so the vector must live until posix_spawnp has
    // returned.
    const std::vector<std::string> environment = environmentFor(settings);
    std::vector<char*> envp;
    for (const std::string& variable : environment) {
        envp.push_back(const_cast<char*>(variable.c_str()));
    }
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        // posix_spawnp returns the error number itself, so the message is made from that and not
        // from errno.
        failure = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return -1;
    }
    return child;
}

// Follows the shell's convention: exit(3) gives 3, death by SIGKILL (9) gives 128 + 9 = 137. A
// wait interrupted by a signal is taken up again.
int waitForExit(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& arguments, const RunSettings& settings) {
    std::FILE* output = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    if (output == nullptr || errors == nullptr) {
        throw std::runtime_error("no temporary files for a child's output");
    }
    RunResult result;
    // When the start fails, exitCode keeps its -1 and the reason lands in standardError, ahead of
    // anything read from the file.
    const pid_t child = spawnChild(arguments, settings, -1, output, errors, result.standardError);
    if (child > 0) {
        result.exitCode = waitForExit(child);
    }
    result.standardOutput = readAll(output);
    result.standardError += readAll(errors);
    std::fclose(output);
    std::fclose(errors);
    return result;
}

RunningProgram::RunningProgram(const std::vector<std::string>& arguments,
                               const RunSettings& settings) {
    // A child that stops reading must show as a failed feed, not end the test by SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    output = std::tmpfile();
    errors = std::tmpfile();
    int pipeEnds[2];
    // Close-on-exec keeps the pipe's write end out of the child; holding it, the child would never
    // see the end of its own input. The duplicate made as standard input does not inherit the
    // flag.
    if (output == nullptr || errors == nullptr || pipe2(pipeEnds, O_CLOEXEC) != 0) {
        throw std::runtime_error("no temporary files or pipe for a child");
    }
    child = spawnChild(arguments, settings, pipeEnds[0], output, errors, result.standardError);
    // With the parent's copy of the read end gone, a write fails once the child's side closes,
    // instead of filling a pipe that nobody reads.
    close(pipeEnds[0]);
    input = pipeEnds[1];
    if (child < 0) {
        throw std::runtime_error(result.standardError);
    }
}

RunningProgram::~RunningProgram() {
    if (!finished) {
        // finish() follows the kill to collect the child, so no zombie remains, and it needs both
        // files still open.
        kill(child, SIGKILL);
        finish();
    }
    std::fclose(output);
    std::fclose(errors);
}

// Blocks while the pipe is full and carries on after a partial write: if 65536 of 100000 bytes are
// taken, the next write offers the other 34464. After closeInput() the descriptor is -1, so
// feeding any bytes returns false.
bool RunningProgram::feed(const std::string& bytes) {
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = write(input, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

void RunningProgram::closeInput() {
    if (input >= 0) {
        close(input);
        // The -1 makes a second call harmless; the old number may already belong to another open
        // file.
        input = -1;
    }
}

void RunningProgram::sendSignal(int signalNumber) { kill(child, signalNumber); }

// Polls every 5 ms with no time limit, for as long as the child lives. The end of the child is
// checked first, so a child that has already ended gives false even if its file was large enough.
bool RunningProgram::waitForOutputInto(const std::string& folder, long long bytes) {
    const std::string descriptors = "/proc/" + std::to_string(child) + "/fd";
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the exit status for the later waitpid. With WNOHANG, waitid also returns
        // 0 when nothing has ended, and only si_pid, zeroed beforehand, tells the two apart.
        if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == child) {
            return false;  // ended (left for finish() to collect)
        }
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(descriptors, error)) {
            char target[4096];
            const ssize_t length = readlink(entry.path().c_str(), target, sizeof target - 1);
            struct stat status {};
            // readlink adds no terminating null, hence the explicit length. stat goes through the
            // /proc entry to the open file itself, so the size is found even when the file has no
            // name any more.
            if (length > 0 &&
                std::string(target, static_cast<size_t>(length)).rfind(folder, 0) == 0 &&
                stat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                status.st_size >= bytes) {
                return true;
            }
        }
        usleep(5000);
    }
}

RunResult RunningProgram::finish() {
    // Closing comes before waiting: a child that reads its input to the end would otherwise never
    // finish. Later calls return the stored result.
    closeInput();
    if (!finished) {
        finished = true;
        result.exitCode = waitForExit(child);
        result.standardOutput = readAll(output);
        result.standardError += readAll(errors);
    }
    return result;
}

// The exit code is the shell's, so for a pipeline it is normally that of the last command, and a
// command not found gives 127, not -1.
RunResult runShell(const std::string& command, const RunSettings& settings) {
    return runProgram({"/bin/sh", "-c", command}, settings);
}

std::string fileContent(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// stat follows symbolic links, so a link whose target is missing counts as absent.
bool fileExists(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// Replaces whatever the file held before.
void writeFile(const std::string& path, const std::string& content) {
    std::ofstream file(path, std::ios::binary);
    file << content;
}

std::vector<std::string> withoutPermissionOverride(std::vector<std::string> command) {
    if (geteuid() != 0) {
        return command;
    }
    // A program started by root regains capabilities from both the inheritable and the bounding
    // set, so both must lose them. The closing "--" keeps the command's own options from being
    // read by setpriv.
    const std::vector<std::string> prefix = {"setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                             "--bounding-set=-dac_override,-dac_read_search", "--"};
    command.insert(command.begin(), prefix.begin(), prefix.end());
    return command;
}
