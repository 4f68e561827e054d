// The plugin as gst-inspect-1.0 shows it to a user who points GST_PLUGIN_PATH at the build
// tree: the element, its two BGR pads and its properties with their flags. The registry goes
// into a scratch folder and GStreamer's own plugin folder is left out, so that only the path
// given can make the element known; without it, gst-inspect-1.0 does not find it.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ElementFixture.h"
#include "GstPrograms.h"
#include "ProgramRun.h"

namespace vantorix::gst::test {
namespace {

// gst-inspect-1.0 with a registry of its own in the scratch folder, no system plugins, and the
// given plugin path (none when empty).
RunResult inspect(const ScratchFolder& scratch, const std::string& what,
                  const std::string& pluginPath) {
    return runProgram({"gst-inspect-1.0", what},
                      gstProgramSettings(scratch, pluginPath, /*systemPlugins=*/false));
}

// The lines of gst-inspect-1.0's "Element Properties" section, by property name.
std::map<std::string, std::string> propertyBlocks(const std::string& output) {
    std::map<std::string, std::string> blocks;
    const std::regex start("^  ([a-z][a-z0-9-]*) +: ");
    std::istringstream lines(output);
    std::string line;
    bool inProperties = false;
    std::string current;
    while (std::getline(lines, line)) {
        if (line == "Element Properties:") {
            inProperties = true;
            continue;
        }
        if (!inProperties) {
            continue;
        }
        if (!line.empty() && line[0] != ' ') {
            break;
        }
        std::smatch match;
        if (std::regex_search(line, match, start)) {
            current = match[1];
        }
        if (!current.empty()) {
            blocks[current] += line + "\n";
        }
    }
    return blocks;
}

// The capabilities under a pad template heading, up to the next blank line.
std::string padTemplate(const std::string& output, const std::string& heading) {
    const size_t at = output.find(heading);
    if (at == std::string::npos) {
        return "";
    }
    const size_t end = output.find("\n  \n", at);
    return output.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(Inspect, ListsTheElementItsPadsAndProperties) {
    ScratchFolder scratch;
    const RunResult run = inspect(scratch, "vantorixstitch", pluginFolder());
    ASSERT_EQ(run.exitCode, 0) << run.standardError << run.standardOutput;
    const std::string& out = run.standardOutput;
    EXPECT_NE(out.find("Long-name                Vantorix dual-fisheye stitcher"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("system memory"), std::string::npos) << out;
    EXPECT_NE(out.find("Name                     vantorix\n"), std::string::npos) << out;
    EXPECT_NE(out.find("+----GstVideoFilter"), std::string::npos) << out;
    // The licence of the LICENSE file, by GStreamer's name for it; no made-up origin; and no
    // promise of a GPU, since the renderer may run on the CPU.
    EXPECT_NE(out.find("License                  MIT/X11\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Origin URL               Unknown package origin\n"), std::string::npos)
        << out;
    const size_t description = out.find("  Description");
    ASSERT_NE(description, std::string::npos) << out;
    const std::string descriptionLine =
        out.substr(description, out.find('\n', description) - description);
    EXPECT_EQ(descriptionLine.find("GPU"), std::string::npos) << descriptionLine;

    for (const char* heading : {"SINK template: 'sink'", "SRC template: 'src'"}) {
        const std::string pad = padTemplate(out, heading);
        EXPECT_NE(pad.find("Availability: Always"), std::string::npos) << heading << "\n" << pad;
        EXPECT_NE(pad.find("video/x-raw"), std::string::npos) << heading << "\n" << pad;
        EXPECT_NE(pad.find("format: BGR\n"), std::string::npos) << heading << "\n" << pad;
    }

    struct Expected {
        const char* name;
        std::vector<const char*> holds;
    };
    const char* const kReadyOnly = "changeable only in NULL or READY state";
    const char* const kWhilePlaying = "changeable in NULL, READY, PAUSED or PLAYING state";
    const Expected expected[] = {
        {"calibration", {"readable, writable", kReadyOnly, "String. Default: null"}},
        {"height", {kReadyOnly, "Integer. Range: 0 - ", "Default: 0"}},
        {"mode",
         {kReadyOnly, "Enum \"GstVantorixStitchMode\" Default: 0, \"blended\"", "(0): blended",
          "(1): separate"}},
        {"pipeline",
         {kReadyOnly, "Enum \"GstVantorixStitchPipeline\" Default: -1, \"auto\"", "(-1): auto",
          "(2): cpu", "(0): two-pass", "(1): direct"}},
        {"yaw", {"controllable", kWhilePlaying, "Double. Range:"}},
        {"pitch", {"controllable", kWhilePlaying, "Double. Range:"}},
        {"roll", {"controllable", kWhilePlaying, "Double. Range:"}},
    };
    const std::map<std::string, std::string> blocks = propertyBlocks(out);
    for (const Expected& property : expected) {
        const auto found = blocks.find(property.name);
        ASSERT_NE(found, blocks.end()) << "no property " << property.name << "\n" << out;
        for (const char* text : property.holds) {
            EXPECT_NE(found->second.find(text), std::string::npos)
                << property.name << " lacks \"" << text << "\":\n"
                << found->second;
        }
    }
    // The properties set before the element starts cannot be controlled.
    for (const char* name : {"calibration", "height", "mode", "pipeline"}) {
        EXPECT_EQ(blocks.at(name).find("controllable"), std::string::npos) << blocks.at(name);
    }
}

TEST(Inspect, PluginListsItsElement) {
    ScratchFolder scratch;
    const RunResult run = inspect(scratch, "vantorix", pluginFolder());
    ASSERT_EQ(run.exitCode, 0) << run.standardError << run.standardOutput;
    EXPECT_TRUE(std::regex_search(run.standardOutput, std::regex("\n  vantorixstitch: ")))
        << run.standardOutput;
    EXPECT_NE(run.standardOutput.find("1 features:"), std::string::npos) << run.standardOutput;
}

TEST(Inspect, ElementIsUnknownWithoutThePluginPath) {
    ScratchFolder scratch;
    const RunResult run = inspect(scratch, "vantorixstitch", "");
    EXPECT_NE(run.exitCode, 0) << run.standardOutput;
    EXPECT_NE((run.standardOutput + run.standardError).find("No such element or plugin"),
              std::string::npos)
        << run.standardOutput << run.standardError;
}

}  // namespace
}  // namespace vantorix::gst::test
