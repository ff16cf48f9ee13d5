// Writes a program binary of each stage into a folder, as a start for the fuzzer.
#include "tests/support/frontends/opengl_driver.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argumentCount, char** arguments)
{
    using namespace TARN;
    if (argumentCount != 2)
    {
        std::fprintf(stderr, "Usage: program_binary_seeds <folder>\n");
        return 2;
    }
    const auto context = Test::MakeOpenGLContext(RENDER_CORE_FAMILY::LOOM_C);
    for (const SHADER_TYPE stage : Test::g_cAllStages)
    {
        const Test::Bytes binary = Test::COpenGLShader(context.get(), Test::MakeSampleBuilder(stage)).Binary();
        std::ofstream file(std::filesystem::path(arguments[1]) / ("stage_" + std::to_string(static_cast<int>(stage))),
                           std::ios::binary);
        if (binary.empty() ||
            !file.write(reinterpret_cast<const char*>(binary.data()), static_cast<std::streamsize>(binary.size())).flush())
            return 1;
    }
    return 0;
}
