// Writes a program binary of each stage into a folder, as a start for the fuzzer.
#include "tests/support/frontends/opengl_driver.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

// One OpenGL context for LoomC builds every stage's sample; each binary goes to a file named by
// its stage's number, and the vertex linkage table follows. The first failure returns 1 and leaves
// earlier files in place.
int main(int argumentCount, char** arguments)
{
    using namespace TARN;
    if (argumentCount != 2)
    {
        std::fprintf(stderr, "Usage: program_binary_seeds <folder>\n");
        return 2;
    }
    const auto write = [&](const std::string& name, const Test::Bytes& bytes) {
        // The stream creates no folders, so a missing one fails the write below.
        std::ofstream file(std::filesystem::path(arguments[1]) / name, std::ios::binary);
        // Flushing here brings out a write error that buffering would otherwise hide until the
        // destructor.
        return !bytes.empty() &&
               file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())).flush();
    };
    const auto context = Test::MakeOpenGLContext(RENDER_CORE_FAMILY::LOOM_C);
    for (const SHADER_TYPE stage : Test::g_cAllStages)
    {
        const Test::Bytes binary = Test::COpenGLShader(context.get(), Test::MakeSampleBuilder(stage)).Binary();
        if (!write("stage_" + std::to_string(static_cast<int>(stage)), binary))
            return 1;
    }

    // The vertex sample calls through an interface: its linkage table.
    const Test::COpenGLShader vertex(context.get(), Test::MakeSampleBuilder(SHADER_TYPE::VERTEX));
    SCompilerOutputVertexShaderOpenGL_LoomC* output = nullptr;
    if (!CompileVertexShaderOpenGL(vertex.Handle(), OPTIMIZER_LEVEL::LEVEL_2, nullptr, output))
        return 1;
    Test::SByteSink linkage;
    const bool isWritten = WriteToStreamVFuncOffsetsOpenGL(output->Inner->linkageTable, linkage);
    // The table is read through the output, so deletion waits until it is serialized, and happens
    // even when that failed.
    DeleteCompilerOutputVertexShaderOpenGL(output);
    return isWritten && write("linkage", linkage.bytes) ? 0 : 1;
}
