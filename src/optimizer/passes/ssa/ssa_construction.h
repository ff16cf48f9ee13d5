// Puts the whole program, the main program and every subroutine, into single-assignment form: afterwards each register is
// written by one instruction, values of one variable meet in phis at the heads of blocks, and a use that no definition reaches
// reads a fresh register that an undefined-value marker at the start of the main program defines.
//
// Values cross subroutine boundaries in two fixed ways. The entry block of a subroutine that is called starts with a phi for
// each register that it shares with the rest of the program, with one source for each call site; and the subroutine ends with
// a copy of each shared register that it writes into a number of its own, which its callers read after the call.
//
// Liveness has to run first (it leaves the function summaries and the blocks' live-in sets, which this pass consumes), except
// for a program of one block, which is renumbered on its own. The def-use chains are rebuilt from scratch while their
// tracking is off; the pipeline turns it on afterwards.
#pragma once

#include "optimizer/analysis/flow_graph/dominance_frontiers.h"
#include "optimizer/passes/ssa/pass_context.h"

namespace TARN
{

class CSsaConstructionPass
{
public:
    explicit CSsaConstructionPass(const SPassContext& context) : m_context(context) {}

    /// `registerCount` is one past the highest register that the program names; `executionWidth` is the width of the exit
    /// copies. With `isSingleBlock` the one block of a program of one function is renumbered alone.
    [[nodiscard]] ErrorCode Run(uint32_t executionWidth, uint32_t registerCount, bool isSingleBlock);

private:
    /// What the pass keeps of a function while it runs.
    struct SBoundary
    {
        /// The shared registers that the function hands back to its callers, ascending.
        CArray<uint32_t> exported;
        /// The number of the first of them; the others follow in order.
        uint32_t exportedBase = 0;
        /// The calls of the function in the program.
        uint32_t callSiteCount = 0;
        /// The calls met so far by the renaming: call site k fills source k of the entry phis.
        uint32_t callSitesMet = 0;
    };

    /// A declaration's fresh number, and the register that it declares.
    struct SDeclaredValue
    {
        uint32_t variable = 0;
        SRegisterValue value;
    };

    /// A register's value before a block changed it, so that leaving the block in the dominator tree restores it.
    struct SUndoEntry
    {
        uint32_t variable = 0;
        SRegisterValue previous;
    };

    [[nodiscard]] ErrorCode RunSingleBlock();
    [[nodiscard]] ErrorCode CountCallSites();
    [[nodiscard]] ErrorCode FindCallee(const CIRInstruction& call, uint32_t& index) const;
    [[nodiscard]] ErrorCode FindSharedRegisters(CSparseBitSet& shared) const;
    [[nodiscard]] ErrorCode InsertBoundaries(uint32_t executionWidth, const CSparseBitSet& shared);
    [[nodiscard]] ErrorCode InsertEntryPhis(CFunctionRecord& function, const CSparseBitSet& shared, uint32_t callSiteCount);
    [[nodiscard]] ErrorCode InsertExitCopies(CFunctionRecord& function, const CSparseBitSet& shared, uint32_t executionWidth,
                                             SBoundary& boundary);
    /// The lanes from which the copies made for a register at a routine boundary run: those of its instance.
    uint32_t InstanceChannelGroup(uint32_t number) const;
    [[nodiscard]] ErrorCode RenumberDeclarations();
    [[nodiscard]] ErrorCode ReplaceInputDeclarations();

    // ---- Phi placement (for a function of more than one block)

    /// The blocks that define each register, by register: those of register r stand from `starts[r]` to `starts[r + 1]`.
    struct SDefinitionBlocks
    {
        CWordArray starts;
        CWordArray blocks;

        std::span<const uint32_t> Of(uint32_t number) const
        {
            return blocks.Span().subspan(starts[number], starts[number + 1] - starts[number]);
        }
    };

    [[nodiscard]] ErrorCode PlacePhis(CFunctionRecord& function);
    /// Each register's blocks in ascending order, each once.
    [[nodiscard]] ErrorCode CollectDefinitionBlocks(const CFlowGraph& graph, SDefinitionBlocks& blocks) const;

    // ---- Renaming

    [[nodiscard]] ErrorCode RenameFunction(CFunctionRecord& function, uint32_t functionIndex);
    [[nodiscard]] ErrorCode MarkFinalDefinitions(CFlowGraph& graph, const SBoundary& boundary);
    [[nodiscard]] ErrorCode RenameBlock(CBasicBlock& block, const CFlowGraph& graph, const SBoundary& boundary);
    [[nodiscard]] ErrorCode RenameCall(CIRInstruction& call);
    [[nodiscard]] ErrorCode RenameSources(CIRInstruction& instruction, const CFlowGraph& graph);
    /// A new number for destination slot `slot`; a flag of several registers takes as many.
    uint32_t NewDestinationNumber(const CIRInstruction& instruction, uint32_t slot);
    [[nodiscard]] ErrorCode RenameDestinations(CBasicBlock& block, CIRInstruction& instruction, const SBoundary& boundary);
    [[nodiscard]] ErrorCode FillSuccessorPhis(const CBasicBlock& block, const CFlowGraph& graph);
    /// The current value of a variable, defined as undefined when nothing reaches `reader`.
    [[nodiscard]] ErrorCode TakeValue(uint32_t variable, const CFlowGraph& graph, const CIRInstruction& reader, uint32_t slot,
                                      SRegisterValue& value);
    [[nodiscard]] ErrorCode SetCurrent(uint32_t variable, SRegisterValue value);
    /// Whether the number is one that a subroutine hands back to its callers.
    bool IsSubroutineResult(uint32_t number) const;
    /// Whether a move may simply hand its source's value on.
    bool IsFoldableMove(const CBasicBlock& block, const CIRInstruction& instruction, uint32_t destinationSlot) const;

    SPassContext m_context;
    uint32_t m_registerCount = 0;
    CArray<SBoundary> m_boundaries;
    CArray<SDeclaredValue> m_declared;
    /// The value of each variable register at the point that the renaming has reached.
    CArray<SRegisterValue> m_current;
    CArray<SUndoEntry> m_undo;
    /// Every register of the program before renaming that an extra (flag) operand names.
    const CSparseBitSet* m_flagRegisters = nullptr;
    /// The registers that the translator numbered for the upper instance of a 32-lane program.
    CBitVector m_upperInstanceRegisters;
};

} // namespace TARN
