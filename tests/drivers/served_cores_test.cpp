// Which render cores each stage's driver factories serve. A factory that serves a core goes on to make its driver, which
// runs out of memory where every allocation is refused; one that does not serve it refuses before it allocates anything.
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "drivers/hull/hull_simd_driver.h"
#include "drivers/stage_drivers.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <type_traits>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

constexpr RENDER_CORE_FAMILY g_cEveryCore[] = {LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST};

/// Whether `factory` makes a driver on `family`: with every allocation refused, it reports out of memory only once it is past
/// its check of the core.
template <class Stage, class Key, class Driver>
bool MakesDriverOn(ErrorCode (&factory)(const CTarget&, Stage&, const Key&, CRefPtr<Driver>&), RENDER_CORE_FAMILY family)
{
    CTestTarget target(family);
    CRefPtr<Stage> shader = MakeTestShader<Stage>(target);
    EXPECT_TRUE(shader);
    if (!shader)
        return false;
    // A geometry driver refuses a shader without a program before it allocates.
    if constexpr (std::is_same_v<Stage, CGeometryShader>)
    {
        EXPECT_SUCCEEDS(Test::AssembleInto(*shader, "EMIT\nEND"));
    }
    const Key key = {};
    CRefPtr<Driver> driver;
    Test::CAllocationWatch watch;
    watch.FailAll();
    const ErrorCode status = factory(target, *shader, key, driver);
    watch.StopFailing();
    EXPECT_FALSE(driver);
    EXPECT_FALSE(status.Succeeded());
    return status.IsOutOfMemory();
}

TEST(DriverFactories, EachServesItsOwnRenderCores)
{
    struct SCase
    {
        const char* name;
        std::function<bool(RENDER_CORE_FAMILY)> makesDriverOn;
        std::set<RENDER_CORE_FAMILY> served;
    };
    const auto on = [](auto& factory) {
        return [&factory](RENDER_CORE_FAMILY family) { return MakesDriverOn(factory, family); };
    };
    // The vec4 drivers of LoomA serve LoomA and LoomB; the SIMD drivers and the selectors of the later generations serve the
    // rest. LoomD has a hull selector of its own, and the newest core takes LoomC's hull selector but LoomD's domain selector.
    const SCase cases[] = {
        {"vertex", on(CreateVertexShaderCompileDriver), {LOOM_A, LOOM_B}},
        {"vertex selector", on(CreateVertexShaderCompileDriverSelector), {LOOM_C, LOOM_D, NEWEST}},
        {"LoomD vertex selector", on(CreateVertexShaderCompileDriverSelectorLoomD), {LOOM_C, LOOM_D, NEWEST}},
        {"hull", on(CreateHullShaderCompileDriver), {LOOM_A, LOOM_B}},
        {"SIMD hull", on(CreateHullShaderSimdCompileDriver), {LOOM_C, LOOM_D, NEWEST}},
        {"hull selector", on(CreateHullShaderCompileDriverSelector), {LOOM_C, NEWEST}},
        {"domain", on(CreateDomainShaderCompileDriver), {LOOM_A, LOOM_B}},
        {"domain selector", on(CreateDomainShaderCompileDriverSelector), {LOOM_C, LOOM_D, NEWEST}},
        {"LoomD domain selector", on(CreateDomainShaderCompileDriverLoomD), {LOOM_D, NEWEST}},
        {"geometry", on(CreateGeometryShaderCompileDriver), {LOOM_A, LOOM_B}},
        {"geometry selector", on(CreateGeometryShaderCompileDriverSelector), {LOOM_C, LOOM_D, NEWEST}},
        {"SIMD geometry", on(CreateGeometryShaderSimdCompileDriver), {LOOM_C, LOOM_D, NEWEST}},
    };
    for (const SCase& test : cases)
        for (const RENDER_CORE_FAMILY family : g_cEveryCore)
        {
            SCOPED_TRACE(testing::Message() << test.name << " on " << GetGenerationName(family));
            EXPECT_EQ(test.makesDriverOn(family), test.served.contains(family));
        }
}

} // namespace
} // namespace TARN
