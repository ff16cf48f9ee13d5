// The base of every IR pass. A pass is a short-lived object: the pipeline's wrapper makes it, runs it once and drops it. It
// takes what it needs of the optimizer when it is made, and tells the pipeline whether it changed the program through one
// flag of the program features: making a pass clears the flag, and its end sets it exactly when the pass counted a change.
// A pass never writes the flag itself.
#pragma once

#include "ir/instruction_list.h"
#include "optimizer/optimizer.h"
#include "support/skipped_walks.h"

#include <optional>

namespace TARN
{

/// The immediates that keep the low byte and the low word of a dword, as the masking and narrowing rewrites meet them.
inline constexpr uint32_t g_cByteMask = 0xFF;
inline constexpr uint32_t g_cWordMask = 0xFFFF;

class CBasicBlock;

class CPass : public CHeapObject
{
public:
    explicit CPass(COptimizer& optimizer);
    /// Publishes the change flag.
    virtual ~CPass();
    CPass(const CPass&) = delete;
    CPass& operator=(const CPass&) = delete;

    COptimizer& Optimizer() const { return m_optimizer; }
    CDefUseChains& Chains() const { return m_chains; }
    CTranslatorServices& Translator() const { return m_translator; }
    CRegisterMap& RegisterMap() const { return m_registerMap; }
    CObjectPool& Pool() const { return m_pool; }
    const PLATFORM_STR& Platform() const { return m_platform; }

    /// Every change adds one; the count is never lowered, so a change undone still counts.
    void CountChange() { ++m_changeCount; }
    uint32_t GetChangeCount() const { return m_changeCount; }
    bool HasChanged() const { return m_changeCount > 0; }
    /// A second count that some passes keep for their wrapper: something worth reporting, changed or not.
    void CountReport() { ++m_reportCount; }
    bool HasReported() const { return m_reportCount > 0; }
    /// The IL function whose code the pass works on; 0 outside a function walk and for a function without IL.
    uint32_t GetCurrentFunctionId() const { return m_currentFunctionId; }

    /// Ors the change into the flag, as the end of the pass does; for a pass that lives on the caller's stack.
    void PublishChanged();

    /// The cell of the instruction in the block's list; the block's end when the block doesn't hold it.
    static CIRPosition FindInstructionPosition(const CBasicBlock& block, const CIRInstruction& instruction);
    /// The block's loop depth, taken from its region node where the program has unstructured jumps.
    uint32_t GetLoopDepth(const CBasicBlock& block) const;
    /// LoomD and later, and LoomC for OpenCL or the ZUL product.
    bool IsExtendedPlatform() const;
    [[nodiscard]] ErrorCode ReplaceAllUses(uint32_t from, uint32_t to);
    /// How many destinations name each register, over every function; at least one entry for each register of the chains.
    [[nodiscard]] ErrorCode CountRegisterDefinitions(CArray<uint32_t>& counts) const;

    // ---- Clean-up (passes/removal/dead_code_removal.cpp)

    /// Removes, in every function, each instruction that has results, none of which is read, and no side effect.
    [[nodiscard]] ErrorCode RemoveDeadCode();
    [[nodiscard]] ErrorCode RemoveDeadInBlock(CBasicBlock* block);
    /// Removes the payload declarations whose register nothing reads, except the thread header and the inputs that the
    /// shader declares with the usage that keeps them.
    [[nodiscard]] ErrorCode RemoveUnusedDeclarations();
    [[nodiscard]] ErrorCode RemoveDeadCodeAndDeclarations();
    /// The instructions and declarations that the clean-up operations of this pass have removed so far.
    uint32_t GetCleanedCount() const { return m_cleanedCount; }

    // ---- Constants and move chains (pass_operands.cpp). None of these counts a change: the calling pass does.

    /// The value of a source that is an immediate, as it stands, or that a constant load defines, with the source's
    /// modifiers applied in its type. `isVector` tells whether the load was of a packed vector immediate.
    bool GetSourceConstant(const CIRInstruction& instruction, uint32_t source, uint32_t& value, bool* isVector = nullptr) const;
    /// The value that channel `channel` of a source holds, followed through copies and partial writes.
    bool GetSourceChannelConstant(const CIRInstruction& instruction, uint32_t source, uint32_t channel, uint32_t& value) const;
    /// The one value of every enabled channel of a copy without destinations; true without a value when none is enabled.
    bool GetScalarConstant(const CIRInstruction& instruction, std::optional<uint32_t>& value) const;
    /// The first instruction that is no copy on the chain of copies from `instruction`; null where the chain leaves the
    /// channel group.
    const CIRInstruction* FindProducerThroughMoves(const CIRInstruction* instruction, uint32_t channelGroup) const;
    /// The instruction that writes every channel that a source reads, looked through copies and plain float moves, with
    /// `swizzle` rewritten to pick those channels from it; null where no one instruction does. With `isExact` the producer
    /// writes exactly the channels that are read.
    const CIRInstruction* TraceSourceThroughMoves(const CIRInstruction& instruction, uint32_t source, uint8_t& swizzle,
                                                  bool isExact) const;
    /// Makes every reader of `number` that reads it whole and plainly read `operand` instead; `isComplete` is false when some
    /// read stays: one with its own modifier, part of the register or a tied old value, or a reader refusing the operand's
    /// modifiers.
    [[nodiscard]] ErrorCode ReplaceUsesWithOperand(uint32_t number, const SIROperand& operand, bool& isComplete);
    /// Makes each reader of `value` (a destination that holds one value in every lane) that can take a scalar source read
    /// element `element` of register `number` in its place; `isComplete` tells whether no reader is left. Moves, combines,
    /// splits, phis, sends, 64-bit readers and readers that take no scalar source go on reading `value`.
    [[nodiscard]] ErrorCode PropagateOperandToUses(const SIROperand& value, uint32_t number, uint32_t element, bool& isComplete);

protected:
    bool FindChannelConstant(const SIROperand& operand, uint32_t channelGroup, uint32_t channel, uint32_t& value) const;

    /// Runs `walk` on every function with its IL id as the current function.
    template <class Walk>
    ErrorCode ForEachFunction(Walk walk);
    /// The same from the last function to the first.
    template <class Walk>
    ErrorCode ForEachFunctionBackward(Walk walk);
    /// The same two walks handing `walk` each function's flow graph, passing over the functions that have none.
    template <class Walk>
    ErrorCode ForEachFunctionGraph(Walk walk);
    template <class Walk>
    ErrorCode ForEachFunctionGraphBackward(Walk walk);

private:
    template <class Walk>
    ErrorCode WalkFunction(uint32_t index, Walk& walk);

    COptimizer& m_optimizer;
    CDefUseChains& m_chains;
    CTranslatorServices& m_translator;
    CRegisterMap& m_registerMap;
    CObjectPool& m_pool;
    PLATFORM_STR m_platform;
    uint32_t m_changeCount = 0;
    uint32_t m_reportCount = 0;
    uint32_t m_cleanedCount = 0;
    uint32_t m_currentFunctionId = 0;
};

template <class Walk>
ErrorCode CPass::ForEachFunction(Walk walk)
{
    const uint32_t count = m_optimizer.FunctionRecords().Size();
    for (uint32_t index = 0; index < count; ++index)
        TARN_TRY(WalkFunction(index, walk));
    return ErrorCode::Ok();
}

template <class Walk>
ErrorCode CPass::ForEachFunctionBackward(Walk walk)
{
    for (uint32_t index = m_optimizer.FunctionRecords().Size(); index-- > 0;)
        TARN_TRY(WalkFunction(index, walk));
    return ErrorCode::Ok();
}

template <class Walk>
ErrorCode CPass::ForEachFunctionGraph(Walk walk)
{
    return ForEachFunction([&walk](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        return graph ? walk(*graph) : ErrorCode::Ok();
    });
}

template <class Walk>
ErrorCode CPass::ForEachFunctionGraphBackward(Walk walk)
{
    return ForEachFunctionBackward([&walk](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        return graph ? walk(*graph) : ErrorCode::Ok();
    });
}

template <class Walk>
ErrorCode CPass::WalkFunction(uint32_t index, Walk& walk)
{
    CFunctionRecord* function = m_optimizer.FunctionRecords().GetAt(index).Get();
    if (!function)
        return ErrorCode::Ok();
    const uint32_t saved = m_currentFunctionId;
    m_currentFunctionId = function->GetId();
    const ErrorCode status = walk(*function);
    m_currentFunctionId = saved;
    return status;
}

/// Builds the pass, runs `body` on it and drops it, which publishes its change. No pass when memory runs out: status 4, and
/// the change flag keeps its value.
template <class Pass, class Body, class... Arguments>
[[nodiscard]] ErrorCode RunPass(COptimizer& optimizer, Body body, Arguments&&... arguments)
{
    COwnedPtr<Pass> pass = MakeOwned<Pass>(optimizer, std::forward<Arguments>(arguments)...);
    TARN_TRY_ALLOC(pass);
    return body(*pass);
}

/// The same for the passes whose whole work is their `Run`.
template <class Pass, class... Arguments>
[[nodiscard]] ErrorCode RunWholePass(COptimizer& optimizer, Arguments&&... arguments)
{
    return RunPass<Pass>(
        optimizer, [](Pass& pass) { return pass.Run(); }, std::forward<Arguments>(arguments)...);
}

} // namespace TARN
