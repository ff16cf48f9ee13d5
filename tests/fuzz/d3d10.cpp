// Feeds token streams to the Direct3D 10 and later front end, and compiles what it accepts to a kernel on each generation.
// An input is a bare token stream or a whole container, so compiled shaders can serve as seeds.
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/kernel/kernel_check.h"

#include <cstdlib>
#include <cstring>

namespace
{

using namespace TARN;
using namespace TARN::Test;

std::optional<SD3D10Shader> MakeShader(std::span<const uint8_t> input)
{
    if (IsD3D10Container(input))
        return UnpackD3D10Container(input);

    SD3D10Shader shader = {std::vector<uint32_t>(input.size() / sizeof(uint32_t))};
    if (shader.tokens.size() < 2)
        return {};
    std::memcpy(shader.tokens.data(), input.data(), shader.tokens.size() * sizeof(uint32_t));
    // The runtime guarantees that the length token is right; nothing else tells the library where the stream ends.
    shader.tokens[1] = static_cast<uint32_t>(shader.tokens.size());
    return shader;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<SD3D10Shader> shader = MakeShader({data, size});
    if (!shader)
        return 0;

    const CAllocationWatch watch;
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        const CD3D10Driver driver(family);
        SKernelCheck check;
        check.family = family;
        check.d3d10Driver = &driver;
        check.shader = SCheckedShader::FromD3D10(*shader);
        // Translation hardly depends on the generation, so one refusal of it is enough.
        if (CompileKernel(check) == "not translated")
            break;
    }
    if (watch.LiveBlocks() != 0)
        std::abort();
    return 0;
}
