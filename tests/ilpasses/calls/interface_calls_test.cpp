/*
 * Builds small linked shaders whose interface calls can reach several bodies, runs
 * RewriteInterfaceCalls on them and compares the instructions left in the main program, in the
 * functions the pass adds and in the bodies. The fixture's constructor declares bodies, tables and
 * interfaces; a test then adds the functions, either through Build or through Add and AddBodies,
 * and may fill in a binding record with Bind. Lower comes last, because Code and OpcodesOf read
 * the shader in whatever state it is in. The final test repeats the lowering under a growing
 * allocation allowance.
 */
#include "compiler/shader/stages/vertex_shader.h"
#include "ilpasses/passes.h"
#include "ilpasses/rewrite.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/compiler/test_compiler.h"

#include <functional>
#include <vector>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using Opcodes = std::vector<IL_OPCODE>;

/// Interface 0 is an array of two instances with bodies 10, 11 and 12; interface 2 has the single body 20.
class CLinkedShader
{
public:
    static constexpr uint32_t g_cOuter = 0;
    static constexpr uint32_t g_cInner = 2;

    CLinkedShader()
    {
        // Each table holds one body, so tables 0 to 3 stand for bodies 10, 11, 12 and 20. The
        // interface declarations below list these table numbers, not body numbers.
        uint32_t table = 0;
        for (const uint32_t body : {10u, 11u, 12u, 20u})
        {
            shader->DeclareFunctionBody(body);
            EXPECT_TRUE(shader->DeclareFunctionTable(table++, {&body, 1}).Succeeded());
        }
        // The two instances take the numbers 0 and 1, which is why the next interface starts at 2.
        EXPECT_TRUE(shader->DeclareInterface(g_cOuter, 2, 1, std::vector<uint32_t>{0, 1, 2}).Succeeded());
        EXPECT_TRUE(shader->DeclareInterface(g_cInner, 1, 1, std::vector<uint32_t>{3}).Succeeded());
        shader->DeclareTemporaryRegisters(2);
    }

    static CILOperand Slot(uint32_t slot)
    {
        return IL::ConstantBuffer(MakeStageLayout().interfaceConstantBufferOffset, static_cast<int32_t>(slot));
    }

    void Call(CILEmitter& emit, uint32_t instance) const
    {
        // The instance number goes into the label and the slot into the operand. The tests below
        // expect slot 3 for instance 0 and slot 4 for instance 1.
        uint32_t slot = 0;
        EXPECT_TRUE(shader->GetInterfaceSlot(instance, 0, slot));
        emit(IL::Op(CALL_INTERFACE).Label(instance), Slot(slot), IL::Imm(0u));
    }

    void Add(FUNCTION_KIND kind, uint32_t id, const std::function<void(CILEmitter&)>& write) const
    {
        const auto function = CShaderFunction::Create(kind, id, nullptr, shader->GetVersion());
        CILEmitter emit(function->GetInstructionList());
        // Calls find a function by the label it starts with, so all kinds but the main program
        // need one. Bodies have their own label and return opcodes.
        if (kind != FUNCTION_KIND::MAIN)
            emit(IL::Op(kind == FUNCTION_KIND::BODY ? LABEL_BODY : LABEL).Label(id));
        write(emit);
        emit(kind == FUNCTION_KIND::BODY ? RETURN_BODY : RETURN);
        EXPECT_TRUE(emit.Status().Succeeded());
        EXPECT_TRUE(shader->AddFunction(*function).Succeeded());
    }

    /// The main program calls each of `instances`. Each body moves its number; the first `forwarders` then call `target`.
    void Build(std::initializer_list<uint32_t> instances, uint32_t forwarders = 0, uint32_t target = g_cInner) const
    {
        Add(FUNCTION_KIND::MAIN, 0, [&](CILEmitter& emit) {
            for (const uint32_t instance : instances)
                Call(emit, instance);
        });
        AddBodies(forwarders, target);
    }

    void AddBodies(uint32_t forwarders = 0, uint32_t target = g_cInner) const
    {
        for (const uint32_t body : {10u, 11u, 12u, 20u})
        {
            Add(FUNCTION_KIND::BODY, body, [&](CILEmitter& emit) {
                emit.Mov(IL::Temp(0), IL::Imm(body));
                // With two forwarders, bodies 10 and 11 get the extra call and 12 does not. Body
                // 20 would need more than ten, so with the counts used here the inner interface's
                // body stays a leaf.
                if (body < 10 + forwarders)
                    Call(emit, target);
            });
        }
    }

    SCallBufferRecord& Bind() const
    {
        // This replaces any record already there, so bind once per shader and write all values
        // through the returned reference before lowering.
        shader->GetProgramData().stageParameterBlock = MakeOwned<SCallBufferRecord>();
        return *shader->GetProgramData().stageParameterBlock;
    }

    // The flag starts out false and stays readable after the run, so a test can tell whether the
    // pass reported a change.
    ErrorCode Lower() { return RewriteInterfaceCalls(*shader, changed); }

    const CShaderInstructionList& Code(uint32_t index = 0, FUNCTION_LIST list = FUNCTION_LIST::MAIN) const
    {
        return shader->GetFunction(list, index)->GetInstructionList();
    }

    Opcodes OpcodesOf(uint32_t index = 0, FUNCTION_LIST list = FUNCTION_LIST::MAIN) const
    {
        Opcodes opcodes;
        for (const CShaderInstruction* instruction : Code(index, list).Instructions())
            opcodes.push_back(instruction->GetOpcode());
        return opcodes;
    }

    CRefPtr<CShaderCompiler> compiler = MakeTestCompiler();
    // Members are initialized in the order of their declaration: the compiler has to precede the
    // shader made from it, and both exist before the constructor's body runs.
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(*compiler);
    bool changed = false;
};

// Each test gets a fixture object of its own, and with it a fresh compiler and shader.
class InterfaceCalls : public testing::Test, protected CLinkedShader
{
};

TEST_F(InterfaceCalls, ASingleUseStaysAsItIs)
{
    Build({g_cOuter});
    ASSERT_TRUE(Lower().Succeeded());
    EXPECT_FALSE(changed);
}

TEST_F(InterfaceCalls, ALaterInstanceIsCalledUnderTheFirstOnesNumber)
{
    Build({g_cOuter + 1});
    ASSERT_TRUE(Lower().Succeeded());
    // The label now names the interface by its first instance, and slot 4 in the operand is what
    // still selects the second one.
    EXPECT_EQ(Code().GetAt(0)->GetLabel(), g_cOuter);
    EXPECT_EQ(Code().GetAt(0)->GetSourceIndirectOffset(0), 4);
}

TEST_F(InterfaceCalls, ACallThatAllBodiesForwardToMovesIntoTheCaller)
{
    Build({g_cOuter}, 3);
    ASSERT_TRUE(Lower().Succeeded());
    // Bodies 10, 11 and 12 all end by calling the inner interface. One call after the outer one
    // replaces the three, and the bodies keep just their move.
    ASSERT_EQ(OpcodesOf(), (Opcodes{CALL_INTERFACE, CALL_INTERFACE, RETURN}));
    EXPECT_EQ(Code().GetAt(1)->GetLabel(), g_cInner);
    for (uint32_t body = 0; body < 3; ++body)
        EXPECT_EQ(OpcodesOf(body, FUNCTION_LIST::BODIES), (Opcodes{LABEL_BODY, MOV, RETURN_BODY}));
}

TEST_F(InterfaceCalls, PartialForwardingFails)
{
    // Body 12 does not forward, so moving the call of 10 and 11 into the caller would also run it
    // after 12.
    Build({g_cOuter}, 2);
    EXPECT_EQ(Lower().word, ErrorCode::Failed().word);
}

TEST_F(InterfaceCalls, ASharedSiteGetsADispatchFunctionAndKeepsItsForwardedCalls)
{
    Build({g_cOuter, g_cOuter}, 3);
    ASSERT_TRUE(Lower().Succeeded());
    ASSERT_EQ(OpcodesOf(), (Opcodes{CALL, CALL, RETURN}));
    // The function added for the shared site follows the main program in the same list, hence
    // index 1.
    EXPECT_EQ(Code().GetAt(1)->GetLabel(), shader->GetFunction(FUNCTION_LIST::MAIN, 1)->GetId());
    EXPECT_EQ(OpcodesOf(1), (Opcodes{LABEL, CALL_INTERFACE, RETURN}));
    EXPECT_EQ(OpcodesOf(2, FUNCTION_LIST::BODIES), (Opcodes{LABEL_BODY, MOV, CALL, RETURN_BODY}));
    // The three bodies share the inner call as well, which accounts for the third function beside
    // the main program and the outer dispatch.
    EXPECT_EQ(shader->GetFunctionCount(FUNCTION_LIST::MAIN), 3u);
}

TEST_F(InterfaceCalls, UsesOfDifferentInstancesPassTheirSlotsToTheDispatchFunction)
{
    Build({g_cOuter, g_cOuter + 1});
    ASSERT_TRUE(Lower().Succeeded());
    ASSERT_EQ(OpcodesOf(), (Opcodes{MOV, CALL, MOV, CALL, RETURN}));
    EXPECT_EQ(Code().GetAt(0)->GetImmediateForChannel(0, SHADER_CHANNEL::X), 3u);
    EXPECT_EQ(Code().GetAt(2)->GetImmediateForChannel(0, SHADER_CHANNEL::X), 4u);
    // One function serves both instances, so it can't hold a fixed slot. Each caller moves 3 or 4
    // into a register first, and the dispatch indexes the buffer with that register and a zero
    // offset.
    const SShaderSourceOperand slot = Code(1).GetAt(1)->GetSource(0);
    EXPECT_TRUE(slot.token.hasIndirectRegister);
    EXPECT_EQ(slot.indirectRegister.number, Code().GetAt(0)->GetDestinationRegister(0).number);
    EXPECT_EQ(slot.indirectOffset, 0);
}

TEST_F(InterfaceCalls, RecursionEnds)
{
    // Two cycles at once: subroutine 1 calls itself, and the three outer bodies call the outer
    // interface again. A walk over the calls that did not remember where it had been would not
    // return.
    Add(FUNCTION_KIND::MAIN, 0, [&](CILEmitter& emit) { emit(IL::Op(CALL).Label(1)); });
    Add(FUNCTION_KIND::SUBROUTINE, 1, [&](CILEmitter& emit) {
        emit(IL::Op(CALL).Label(1));
        Call(emit, g_cOuter);
    });
    AddBodies(3, g_cOuter);
    ASSERT_TRUE(Lower().Succeeded());
    EXPECT_EQ(OpcodesOf(1), (Opcodes{LABEL, CALL, CALL, RETURN}));
}

TEST_F(InterfaceCalls, ABoundCallBecomesItsBody)
{
    Build({g_cOuter + 1});
    // The second instance is bound to table 2, which holds body 12. The body's move of 12
    // therefore stands where the call was, without its label and return.
    Bind().tableNumbers[g_cOuter + 1] = 2;
    ASSERT_TRUE(Lower().Succeeded());
    ASSERT_EQ(OpcodesOf(), (Opcodes{MOV, RETURN}));
    EXPECT_EQ(Code().GetAt(0)->GetImmediateForChannel(0, SHADER_CHANNEL::X), 12u);
}

TEST_F(InterfaceCalls, BoundInstanceDataBecomesConstants)
{
    Add(FUNCTION_KIND::MAIN, 0, [&](CILEmitter& emit) {
        emit.Mov(IL::Temp(0), Slot(0).Swizzled("wzyx"));
        emit(ADD_I32, IL::Temp(1), Slot(0), Slot(1).Y().Negated());
    });
    SCallBufferRecord& bindings = Bind();
    // The swizzle wzyx puts channel 3 into x, so this 7 has to show up in the x channel of the
    // first move's immediate.
    bindings.instanceSlots[0][3] = 7;
    bindings.instanceSlots[1][1] = 9;

    ASSERT_TRUE(Lower().Succeeded());
    // The first move takes its constant directly. The addition's two operands are loaded into
    // registers 2 and 3, the first ones free after the two declared, and the .y selection and the
    // negation stay on the operand.
    ASSERT_EQ(OpcodesOf(), (Opcodes{MOV, MOV, MOV, ADD_I32, RETURN}));
    EXPECT_EQ(Code().GetAt(0)->GetImmediateForChannel(0, SHADER_CHANNEL::X), 7u);
    EXPECT_EQ(Code().GetAt(2)->GetImmediateForChannel(0, SHADER_CHANNEL::Y), 9u);
    EXPECT_EQ(Code().GetAt(3)->GetSourceRegister(0), IL::Temp(2).AsSource().token);
    EXPECT_EQ(Code().GetAt(3)->GetSourceRegister(1), IL::Temp(3).Y().Negated().AsSource().token);
}

TEST(InterfaceCallsOutOfMemory, EveryRefusalIsReported)
{
    // Raises the allowance by one until a run meets no refusal, so each allocation of the pass is
    // refused once. The shader is built before the watch, which leaves its own allocations out of
    // the count.
    for (uint64_t permitted = 0;; ++permitted)
    {
        CLinkedShader linked;
        linked.Build({CLinkedShader::g_cOuter, CLinkedShader::g_cInner}, 3);
        TARN::Test::CAllocationWatch watch;
        watch.FailAfter(permitted);
        const ErrorCode status = linked.Lower();
        ASSERT_EQ(status.Succeeded(), !watch.HasFailed()) << permitted;
        if (status.Succeeded())
            break;
    }
}

} // namespace
} // namespace TARN
