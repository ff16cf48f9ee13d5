// The payload declarations of the LoomD hull phases, worked out by hand from the layout rules.
#include "translate/stages/hull/hull_payload_loom_d.h"

#include "ir/kinds/markers/register_marker_instruction.h"
#include "tests/support/compiler/test_compiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN
{
namespace
{

using enum HULL_DISPATCH_MODE;

// Holds what one payload declaration needs: the target, a hull shader, the register map, and the
// pool and list the map declares into. The order of the members matters. The shader is made from
// the target and so must follow it, and the declarations come after the pool so that they are
// released before it is destroyed.
struct SHullPayloadBench
{
    // The handle count goes to the map as its last argument; the pulling tests pass 3 and expect
    // three handle items. Fatal assertions cannot be used in a constructor, so a failed setup is
    // recorded and the test carries on.
    explicit SHullPayloadBench(uint32_t handles = 1)
        : target(RENDER_CORE_FAMILY::LOOM_D), shader(MakeTestShader<CHullShader>(target)), map(4, 16, 4, 4, 1, 1, 0, handles)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        // This has to happen before Declare(), since it ties the map to the list that Print() and
        // List() read.
        map.SetDeclarationContext(pool, declarations);
    }

    /// usage(index,sub-index) for each declaration, in order.
    std::string Print() const
    {
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
        {
            const SPayloadItem& item = declaration->Item();
            // Every item ends with a space, the last one included, so the expected strings do too.
            text += std::to_string(static_cast<uint32_t>(item.usage)) + "(" + std::to_string(item.parameters[0]) + "," +
                    std::to_string(item.parameters[1]) + ") ";
        }
        return text;
    }

    /// The declarations in list order.
    std::vector<const CIRPayloadDeclarationInstruction*> List() const
    {
        // The pointers own nothing and hold only as long as the bench keeps its declarations.
        std::vector<const CIRPayloadDeclarationInstruction*> list;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : declarations)
            list.push_back(declaration.Get());
        return list;
    }
    // The index counts declarations in list order, starting with the header at 0, and is not
    // checked against the length.
    uint32_t RegisterOf(uint32_t index) const { return List()[index]->Destination(0).Register(); }

    // The payload is taken by value because its input signature is overwritten with the shader's.
    // Inputs must therefore be declared on the shader before this call, and a signature set by the
    // caller is lost.
    ErrorCode Declare(bool isControlPoint, SHullPayloadLoomD payload)
    {
        payload.controlPointInputs = shader->GetInputSignature();
        return DeclareHullPayloadLoomD(map, *shader, isControlPoint, payload);
    }

    CTestTarget target;
    CRefPtr<CHullShader> shader;
    CSimdRegisterMapHullLoomD map;
    CObjectPool pool;
    CDeclarationList declarations;
};

TEST(HullPayloadLoomD, PushesEachControlPointsDeclaredRegistersPaddedToAnEvenCount)
{
    struct SCase
    {
        HULL_DISPATCH_MODE mode;
        std::vector<std::pair<uint32_t, SHADER_MASK>> inputs;
        uint32_t controlPoints;
        std::string expected;
    };
    // An element is the point number times the padded input count, plus the input number. With
    // three registers the count is padded to 4, so point 1 takes 4, 5 and 6. A single register is
    // padded to 2, which puts point 1 of the eight-patch row at element 2. There the second number
    // is the channel, 0 for X and 2 for Z. A single patch pushes no inputs at all.
    const SCase cases[] = {
        // Three registers: the first point takes elements 0 to 2 and the padding 3.
        {DUAL_PATCH,
         {{0, SHADER_MASK::XYZW}, {1, SHADER_MASK::XYZW}, {2, SHADER_MASK::XYZW}},
         2,
         "0(0,0) 78(0,0) 78(1,0) 78(2,0) 78(4,0) 78(5,0) 78(6,0) "},
        // A gap is an element too, and the padding goes by the highest input, not by the declared count: the second
        // point starts at element 4, where the kernel reads its input 0.
        {DUAL_PATCH, {{0, SHADER_MASK::XYZW}, {2, SHADER_MASK::XYZW}}, 2, "0(0,0) 78(0,0) 78(2,0) 78(4,0) 78(6,0) "},
        // Eight patches: one declaration for each declared channel.
        {EIGHT_PATCH, {{0, SHADER_MASK::XZ}}, 2, "0(0,0) 76(0,0) 78(0,0) 78(0,2) 78(2,0) 78(2,2) "},
        {SINGLE_PATCH, {{0, SHADER_MASK::XYZW}}, 2, "0(0,0) "},
    };
    for (const SCase& test : cases)
    {
        SHullPayloadBench bench;
        for (const auto& [number, mask] : test.inputs)
            bench.shader->DeclareInputSignature(number, SHADER_USAGE::NONE, mask);
        ASSERT_TRUE(bench.Declare(true, {.dispatchMode = test.mode, .inputControlPointCount = test.controlPoints}).Succeeded());
        EXPECT_EQ(bench.Print(), test.expected);
        // Each pushed declaration names its element's register.
        for (const CIRPayloadDeclarationInstruction* declaration : bench.List())
        {
            const SPayloadItem& item = declaration->Item();
            if (item.usage == PAYLOAD_USAGE::HULL_PUSHED_INPUT)
            {
                // The printed text shows only which item was declared. This compares the register
                // it was given with the one the map returns for the same element and channel.
                EXPECT_EQ(declaration->Destination(0).Register(),
                          bench.map.GetFile2ElementRegisterClamped(item.parameters[0], item.parameters[1], 0, 0));
            }
        }
    }
}

TEST(HullPayloadLoomD, DeclaresHandlesIdsAndConstantPairsInThePhasesOrder)
{
    struct SCase
    {
        bool isControlPoint;
        HULL_DISPATCH_MODE mode;
        SHullPayloadLoomD payload;
        std::string expected;
    };
    // The two phases use different usage numbers for the same things: handles are 73 or 79, the
    // primitive id 75 or 80, constants 77 or 81. The id comes before the handles, and the
    // constants after them.
    const SCase cases[] = {
        {true, DUAL_PATCH, {.pullsInputs = true, .usesPrimitiveId = true}, "0(0,0) 75(0,0) 73(0,0) 73(1,0) 73(2,0) 77(2,0) "},
        {true,
         EIGHT_PATCH,
         {.pullsInputs = true, .usesPrimitiveId = true},
         "0(0,0) 76(0,0) 75(0,0) 73(0,0) 73(1,0) 73(2,0) 77(2,0) "},
        // One thread a patch: the handles and ids are the prologue's business.
        {true,
         SINGLE_PATCH,
         {.pullsInputs = true, .usesPrimitiveId = true, .hasTessFactorPayload = true},
         "0(0,0) 74(0,0) 77(2,0) "},
        {false,
         DUAL_PATCH,
         {.pullsInputs = true, .usesPrimitiveId = true, .hasPatchHeaderPayload = true},
         "0(0,0) 80(0,0) 79(0,0) 79(1,0) 79(2,0) 81(2,0) 84(0,0) "},
        {false,
         EIGHT_PATCH,
         {.pullsInputs = true, .hasTessFactorPayload = true},
         "0(0,0) 82(0,0) 79(0,0) 79(1,0) 79(2,0) 81(2,0) "},
    };
    for (const SCase& test : cases)
    {
        SHullPayloadBench bench(3);
        // Constant 3 alone is declared, and its item carries index 2, the even start of its pair.
        // The unused pair 0 gets no item.
        bench.shader->DeclareConstantRegister(3);
        SHullPayloadLoomD payload = test.payload;
        // The mode comes from the row's own column, because the payloads in the table leave it
        // unset.
        payload.dispatchMode = test.mode;
        ASSERT_TRUE(bench.Declare(test.isControlPoint, payload).Succeeded());
        EXPECT_EQ(bench.Print(), test.expected);
        // Constants 2 and 3 share one register.
        EXPECT_EQ(bench.map.GetFile7Register(3), bench.map.GetFile7Register(2));
        // The id has a different register in each mode, so the map is asked through a different
        // getter.
        const uint32_t idRegister =
            test.mode == DUAL_PATCH ? bench.map.GetPrimitiveIdPayloadRegister() : bench.map.GetFile10Register();
        if (test.payload.usesPrimitiveId && test.mode != SINGLE_PATCH)
        {
            // In a dual patch the id directly follows the header, at index 1. In eight-patch mode
            // item 76 stands between them and moves it to 2. A single patch declares no id item,
            // so that row is skipped.
            EXPECT_EQ(bench.RegisterOf(test.mode == DUAL_PATCH ? 1 : 2), idRegister);
        }
    }
}

} // namespace
} // namespace TARN
