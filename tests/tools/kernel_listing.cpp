// Prints the first machine instructions of a kernel that a client saved, as the tests print kernels.
//
//     kernel_listing file generation [count]
//
// The file holds the kernel as the output record gave it; the generation is named as the tests name it (LoomA to LoomD).
#include "tests/support/compiler/test_target.h"
#include "tests/support/native/kernel_printer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace TARN;

constexpr uint32_t g_cDefaultCount = 8;

bool FindGeneration(const char* name, RENDER_CORE_FAMILY& family)
{
    for (const RENDER_CORE_FAMILY candidate : g_cTestGenerations)
    {
        if (std::strcmp(GetGenerationName(candidate), name) == 0)
        {
            family = candidate;
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::UNKNOWN;
    if (argumentCount < 3 || !FindGeneration(arguments[2], family))
    {
        std::fprintf(stderr, "usage: kernel_listing file LoomA|LoomB|LoomC|LoomD [count]\n");
        return EXIT_FAILURE;
    }
    std::ifstream file(arguments[1], std::ios::binary);
    const std::vector<uint8_t> code((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file || code.empty())
    {
        std::fprintf(stderr, "kernel_listing: cannot read %s\n", arguments[1]);
        return EXIT_FAILURE;
    }
    const uint32_t count = argumentCount > 3 ? static_cast<uint32_t>(std::strtoul(arguments[3], nullptr, 10)) : g_cDefaultCount;
    std::istringstream lines(PrintCode(code, MakePlatform(family)));
    uint32_t printed = 0;
    for (std::string line; printed < count && std::getline(lines, line); ++printed)
        std::printf("    %s\n", line.c_str());
    std::printf("    ... %u machine instructions in all\n", CountInstructions(code));
    return EXIT_SUCCESS;
}
