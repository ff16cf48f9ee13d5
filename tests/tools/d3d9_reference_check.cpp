// Holds the Direct3D 9 front end against the reference evaluator of token streams over a folder of shaders: every file whose
// first word is a vertex or pixel version token up to 3.0 is translated, evaluated on both sides for a few seeds, and its
// outputs compared.
//
//     d3d9_reference_check [--seeds N] [--family loom_a|loom_b|loom_c|loom_d] folder
#include "tests/support/frontends/d3d9_reference_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace TARN;
using namespace TARN::Test;

namespace
{

std::vector<uint32_t> ReadTokens(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<uint32_t> tokens(bytes.size() / sizeof(uint32_t));
    std::memcpy(tokens.data(), bytes.data(), tokens.size() * sizeof(uint32_t));
    return tokens;
}

bool IsD3D9Shader(const std::vector<uint32_t>& tokens)
{
    if (tokens.empty())
        return false;
    const uint32_t kind = tokens[0] >> 16;
    return (kind == 0xFFFE || kind == 0xFFFF) && (tokens[0] & 0xFFFF) <= 0x0300;
}

} // namespace

int main(int argc, char** argv)
{
    uint32_t seeds = 4;
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
    fs::path folder;
    for (int index = 1; index < argc; ++index)
    {
        const std::string argument = argv[index];
        if (argument == "--seeds" && index + 1 < argc)
            seeds = static_cast<uint32_t>(std::stoul(argv[++index]));
        else if (argument == "--family" && index + 1 < argc)
        {
            const std::string name = argv[++index];
            family = name == "loom_a"   ? RENDER_CORE_FAMILY::LOOM_A
                     : name == "loom_b" ? RENDER_CORE_FAMILY::LOOM_B
                     : name == "loom_d" ? RENDER_CORE_FAMILY::LOOM_D
                                        : RENDER_CORE_FAMILY::LOOM_C;
        }
        else
            folder = argument;
    }
    if (folder.empty())
    {
        std::fprintf(stderr, "usage: d3d9_reference_check [--seeds N] [--family loom_a|loom_b|loom_c|loom_d] folder\n");
        return 2;
    }
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
    {
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    }
    std::sort(paths.begin(), paths.end());
    uint32_t unmappedFiles = 0;
    uint32_t files = 0, same = 0, different = 0, notRun = 0, invocations = 0, compared = 0, differing = 0;
    for (const fs::path& path : paths)
    {
        const std::vector<uint32_t> tokens = ReadTokens(path);
        if (!IsD3D9Shader(tokens))
            continue;
        ++files;
        std::string first;
        std::set<std::string> unmapped;
        bool ran = true;
        for (uint32_t seed = 1; seed <= seeds; ++seed)
        {
            const SD3D9ReferenceReport report = CheckD3D9Reference({.tokens = tokens, .seed = seed, .family = family});
            invocations += report.invocations;
            compared += report.channelsCompared;
            differing += report.channelsDiffering;
            unmapped.insert(report.unmappedOutputs.begin(), report.unmappedOutputs.end());
            if (!report.difference.empty() && first.empty())
            {
                first = "seed " + std::to_string(seed) + ": " + report.difference;
                ran = report.channelsCompared != 0 || report.channelsDiffering != 0;
            }
        }
        if (first.empty())
            ++same;
        else if (ran)
            ++different;
        else
            ++notRun;
        std::printf("%s  %s\n", first.empty() ? "same     " : ran ? "DIFFERENT" : "not run  ", path.string().c_str());
        if (!first.empty())
            std::printf("    %s\n", first.c_str());
        if (!unmapped.empty())
        {
            std::string names;
            for (const std::string& name : unmapped)
                names += " " + name;
            std::printf("    not compared, the record names no register for:%s\n", names.c_str());
            ++unmappedFiles;
        }
    }
    std::printf("files %u: the same %u, different %u, not run %u; invocations %u, channels compared %u, differing %u; files "
                "with outputs not compared %u\n",
                files, same, different, notRun, invocations, compared, differing, unmappedFiles);
    return different == 0 && notRun == 0 ? 0 : 1;
}
