// Whole IR functions in text, built into flow graphs, and the graphs printed back:
//
//     CIRProgram program;
//     CFunctionRecord& main = program.AddFunction("r1 = ; if L1 r1 ; r2 = r1 ; L1: ; endif ; store r2");
//     EXPECT_EQ(program.Edges(main), "B0 -> B1 B2; B1 -> B2; B2 ->");
//
// One instruction a line or between semicolons:
//
//     r3 = r1 r2         an ALU instruction (no sources after `=` makes a constant)
//     r3 r4 = r1         an ALU instruction that writes two registers
//     r3 = #5            a load of the immediate 5
//     store r1 r2        reads its sources and has a side effect
//     L5:                label 5
//     if L5 r1           IF jumping to L5, its condition in r1; also else L5, endif, loop, endloop L5, endloop_if L5 r1,
//                        break L5, break_if L5 r1, continue L5, continue_if L5 r1, halt L5, goto_if L5 L6 r1,
//                        goto L5 L6, join L5; a condition written f1 names flag 1 in the same way
//     call 3             CALL of the subroutine with id 3; ret is a RETURN
//     call 3 r5          the same through the call stack in r5; ret r5 returns through it (r5:x9: its registers)
//     L5: ; routine      the head of a keyed routine; callroutine L5 calls it, retroutine returns from it
//     end                ends the thread
//     callinterface 7 8  a call through the function table to the bodies with ids 7 and 8; retbody L5 ends a body
//     phi r4 = r1 r2     a PHI, one source for each predecessor
//     f4 = r1 f2         a flag operand: f4 is a flag destination, f2 a flag source; phi f4 = f1 f2 merges flags
//     nomask r3 = r1     the instruction writes regardless of the lane mask
//     r3.xz = r3 r1      writes channels x and z of r3 alone, as a vec4 instruction's write mask does
//     split r4 r5 = r1   a SPLIT of r1 into one register for each destination; combine r4 = r1 r2 a COMBINE
//     r3:x4 = r1:x4      operands of four registers; a register written without a length has one
//     undef r1           an undefined value (UNDEF), which has a length as well: undef r1:x2
//
// A block is printed by index as B<n>. Instructions have to die before the program.
#pragma once

#include "compiler/shader/shader_function.h"
#include "ir/def_use.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "tests/support/compiler/test_target.h"

#include <string>
#include <string_view>

namespace TARN
{

class CTestProgram final : public CAnalysisProgram
{
public:
    ~CTestProgram() = default;
};

/// Appends the instructions of the text to the list. A mistake in the text fails the test.
ErrorCode ParseIRInstructions(std::string_view text, CObjectPool& pool, const PLATFORM_STR& platform, CIRInstructionList& list);

/// A record with a flow graph built from the text, appended to the program: the main program when it is the first, else a
/// function of the kind with that id. `function` keeps the IL function alive.
ErrorCode AddFunctionRecord(CAnalysisProgram& program, CObjectPool& pool, const CTarget& target, CDefUseChains& chains,
                            std::string_view text, uint32_t id, bool isElseEdgeless, CRefPtr<CShaderFunction>& function,
                            CFunctionRecord*& record, FUNCTION_KIND kind = FUNCTION_KIND::SUBROUTINE);

class CIRProgram
{
public:
    explicit CIRProgram(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C);
    ~CIRProgram();

    /// The first function added is the main program; later ones are subroutines with the id given. A mistake in the text
    /// fails the test; the build's status is kept in `status`.
    CFunctionRecord& AddFunction(std::string_view text, uint32_t id = 0, bool isElseEdgeless = true);
    /// A function body, which calls through an interface reach by its number; never the first function.
    CFunctionRecord& AddBody(std::string_view text, uint32_t number);

    /// "B0 -> B1 B2; B1 -> B2; B2 ->"
    static std::string Edges(const CFlowGraph& graph);
    /// The immediate dominators by block index, "-" for none: "B0 B0 B1".
    static std::string Dominators(const CFlowGraph& graph);
    static std::string PostDominators(const CFlowGraph& graph);
    /// An order of block ids, as its array holds it.
    static std::string Order(const CArray<uint32_t>& order);
    /// The control tree: "SEQUENCE(B0 IF_THEN(B1 B2) B3)"; "-" when the analysis left no tree.
    static std::string ControlTree(const CFlowGraph& graph);
    /// The instructions of a block, in the text form.
    static std::string Instructions(const CBasicBlock& block);

    CObjectPool pool;
    CTestTarget target;
    CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
    CTestProgram program;
    ErrorCode status = ErrorCode::Ok();

private:
    CFunctionRecord& AddFunctionOfKind(std::string_view text, uint32_t id, bool isElseEdgeless, FUNCTION_KIND kind);

    CArray<CRefPtr<CShaderFunction>> m_functions;
};

} // namespace TARN
