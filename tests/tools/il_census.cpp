// Counts what the IL of the shader collections and of the random programs holds, opcode by opcode and form by form, and
// lists what neither reaches, so that tests can take those through the compile.
//
//     sweep --print-il <folder> > collections.txt
//     random_programs --print-il --accesses --extended --count <n> --stage <stage> > random.txt
//     il_census --collections collections.txt [--random random.txt]...
#include "tests/support/il/census/il_census.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace
{

using namespace TARN::Test;

/// Counts one IL text; false when it cannot be read. Lines that do not parse are counted and told.
bool CountFile(CILCensus& census, const char* path, CENSUS_ORIGIN origin)
{
    std::ifstream file(path);
    if (!file)
    {
        std::fprintf(stderr, "il_census: cannot read %s\n", path);
        return false;
    }
    const SCensusText counted = census.Count(file, origin);
    if (counted.unparsedLines != 0)
        std::fprintf(stderr, "il_census: %s: cannot parse \"%s\"\n", path, counted.firstUnparsed.c_str());
    std::printf("%s: %zu shaders%s\n", path, counted.shaders,
                counted.unparsedLines == 0 ? "" : (", " + std::to_string(counted.unparsedLines) + " lines not parsed").c_str());
    return true;
}

} // namespace

int main(int argumentCount, char** arguments)
{
    CILCensus census;
    bool hasInput = false;
    for (int argument = 1; argument + 1 < argumentCount; argument += 2)
    {
        const bool isCollections = std::strcmp(arguments[argument], "--collections") == 0;
        if (!isCollections && std::strcmp(arguments[argument], "--random") != 0)
        {
            hasInput = false;
            break;
        }
        if (!CountFile(census, arguments[argument + 1], isCollections ? CENSUS_ORIGIN::COLLECTIONS : CENSUS_ORIGIN::RANDOM))
            return 2;
        hasInput = true;
    }
    if (!hasInput || argumentCount % 2 == 0)
    {
        std::fprintf(stderr, "usage: il_census [--collections <IL text>] [--random <IL text>]...\n");
        return 2;
    }
    census.Print(stdout);
    return 0;
}
