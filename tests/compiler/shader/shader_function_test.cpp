/*
 * Links functions into small call graphs by hand and checks how the shader files them and how the
 * depth walk marks them. The fixture adds the main function during construction; tests add more,
 * connect them with Call, then run Walk. Walk leaves its results in the functions' call graph
 * records, so every edge must exist before it runs.
 */
#include "tests/compiler/shader/bare_shader.h"

namespace TARN
{
namespace
{

using enum FUNCTION_KIND;

class ShaderFunctions : public BareShaderTest
{
protected:
    CShaderFunction& Add(FUNCTION_KIND kind, uint32_t id)
    {
        // This pointer is gone on return, so the reference handed out relies on the shader's list
        // to keep the function alive.
        const CRefPtr<CShaderFunction> function = CShaderFunction::Create(kind, id, nullptr, shader->GetVersion());
        EXPECT_TRUE(shader->AddFunction(*function).Succeeded());
        return *function;
    }
    static void Call(CShaderFunction& caller, CShaderFunction& callee)
    {
        EXPECT_TRUE(AddUniqueEntry(callee, caller.CallGraph().callees).Succeeded());
    }
    SCallDepth Walk()
    {
        SCallDepth depth;
        EXPECT_TRUE(main.ComputeCallDepth(0, 0, depth).Succeeded());
        return depth;
    }

    // A member initializer that already calls Add, so the base class must have its shader ready
    // before this point.
    CShaderFunction& main = Add(MAIN, 0);
};

TEST_F(ShaderFunctions, AreFiledByKindAndFoundById)
{
    Add(ROUTINE, 3);
    CShaderFunction& body = Add(BODY, 7);
    // Index 1 follows the main function in a shared list, whose next free id is then 7 + 1 = 8.
    // The body with the same id 7 lives in another list.
    EXPECT_EQ(Add(SUBROUTINE, 7).GetListIndex(), 1u);

    Words ids;
    for (const CShaderFunction& function : shader->Functions())
        ids.push_back(function.GetId());
    EXPECT_EQ(ids, (Words{0, 7, 7, 3}));
    EXPECT_EQ(shader->FindFunction(FUNCTION_LIST::BODIES, 7), &body);
    EXPECT_EQ(shader->FindFunction(FUNCTION_LIST::MAIN, 0), nullptr);
    EXPECT_EQ(shader->GetFunctionList(FUNCTION_LIST::MAIN)->GetNextFreeId(), 8u);
}

TEST_F(ShaderFunctions, OnlyTheMembersOfACycleAreMarked)
{
    CShaderFunction &entry = Add(SUBROUTINE, 1), &first = Add(SUBROUTINE, 2), &second = Add(SUBROUTINE, 3),
                    &unused = Add(SUBROUTINE, 4);
    Call(main, entry);
    Call(entry, first);
    Call(first, second);
    Call(second, first);
    EXPECT_FALSE(shader->HasFlaggedSubFunction());
    EXPECT_TRUE(Walk().reachesRecursion);

    // The entry leads into the cycle without being part of it and keeps 0, while the two members
    // are numbered 1 and 2.
    EXPECT_EQ((Words{entry.CallGraph().cycleLength, first.CallGraph().cycleLength, second.CallGraph().cycleLength}),
              (Words{0, 1, 2}));
    EXPECT_TRUE(entry.IsInlinable() && entry.CallGraph().reachesRecursion);
    EXPECT_FALSE(first.IsInlinable() || second.IsInlinable() || unused.CallGraph().isVisited);
    EXPECT_TRUE(shader->HasFlaggedSubFunction());
}

TEST_F(ShaderFunctions, BodiesAddNoWeightedDepthAndPinTheirCallers)
{
    CShaderFunction &caller = Add(SUBROUTINE, 1), &body = Add(BODY, 0), &leaf = Add(SUBROUTINE, 2);
    Call(main, leaf);
    Call(main, caller);
    Call(caller, body);
    Call(body, leaf);
    const SCallDepth depth = Walk();
    // Main, caller, body and leaf make three calls deep; the call to the body adds no weight,
    // which leaves 2.
    EXPECT_EQ((Words{depth.maxDepth, depth.maxWeightedDepth, caller.CallGraph().depthBelow}), (Words{3, 2, 2}));

    // Call adds graph edges alone, so the number of call sites is set by hand. A caller of a body
    // may be inlined at one site, not at two.
    caller.CallGraph().callSiteCount = 1;
    EXPECT_TRUE(caller.IsInlinable());
    caller.CallGraph().callSiteCount = 2;
    EXPECT_FALSE(caller.IsInlinable());
}

TEST_F(ShaderFunctions, LongCallChainsDoNotExhaustTheStack)
{
    constexpr uint32_t length = 50000;
    CShaderFunction* last = &main;
    for (uint32_t id = 1; id <= length; ++id)
    {
        CShaderFunction& next = Add(SUBROUTINE, id);
        // The exchange yields the previous function as the caller and makes the new one the end of
        // the chain, so the depth grows by one per round.
        Call(*std::exchange(last, &next), next);
    }
    EXPECT_EQ(Walk().maxDepth, length);
}

} // namespace
} // namespace TARN
