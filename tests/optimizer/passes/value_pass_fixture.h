// One program of the test translator's text, with instructions built into its blocks, in an optimizer whose chains track
// them, for the passes that fold values, copies and dead code.
#pragma once

#include "ir/basic_block.h"
#include "ir/builder.h"
#include "optimizer/analysis/liveness/liveness_pass.h"
#include "optimizer/passes/values/constant_propagation.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"

#include <algorithm>
#include <functional>
#include <string>

namespace TARN
{

struct SValueProgram;

/// Builds into the blocks of the program.
using CBlockBuild = std::function<ErrorCode(SValueProgram& program)>;

struct SValueProgram
{
    explicit SValueProgram(uint32_t lanes = 8, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C, bool isVec4 = false)
        : target(family), translator(target, lanes, isVec4), m_lanes(lanes)
    {
    }

    ErrorCode Build(const char* text, const CBlockBuild& build)
    {
        translator.text = text;
        TARN_TRY(CreateTestOptimizer(target, translator, map, optimizer));
        optimizer->Chains().SetTracking(true);
        TARN_TRY(TrackAllInstructions(*optimizer));
        TARN_TRY(Graph().ComputeDominators());
        return build ? build(*this) : ErrorCode::Ok();
    }

    /// Inserts before the last instruction of the block.
    CIRBuilder Ir(uint32_t index) const
    {
        CBasicBlock& block = Block(index);
        return CIRBuilder(block).Before(block.end().Previous()).Width(m_lanes);
    }
    /// Inserts in front of the store of the test translator's text, which reads what a test computes; in front of the last
    /// instruction where there is none.
    CIRBuilder BeforeStore(uint32_t index) const
    {
        for (CIRPosition position = Block(index).begin(); position != Block(index).end(); position = position.Next())
        {
            if (position->Opcode() == IR_OPCODE::ADD_I32 && position->GetDestinationCount() == 0)
                return CIRBuilder(Block(index)).Before(position).Width(m_lanes);
        }
        return Ir(index);
    }
    /// The first instruction of the opcode in the block.
    CIRInstruction* Find(uint32_t index, IR_OPCODE opcode) const
    {
        for (CIRInstruction& instruction : Block(index).Instructions())
        {
            if (instruction.Opcode() == opcode)
                return &instruction;
        }
        return nullptr;
    }

    CFlowGraph& Graph() const { return *optimizer->GetFirstFunctionRecord()->GetFlowGraph(); }
    CBasicBlock& Block(uint32_t index) const { return *Graph().GetBlock(index); }
    /// The instructions of every block, a block to a line, the removed ones left out.
    std::string Print() const
    {
        std::string text;
        for (const CRefPtr<CBasicBlock>& block : Graph().Blocks())
        {
            std::string line;
            for (const CIRInstruction& instruction : block->Instructions())
            {
                if (!instruction.IsRemoved())
                    line += (line.empty() ? "" : " ; ") + PrintInstruction(instruction);
            }
            text += (text.empty() ? "" : "\n") + ("B" + std::to_string(block->Id()) + ": " + line);
        }
        return text;
    }

    CTestTarget target;
    CTestTranslator translator;
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;

private:
    uint32_t m_lanes;
};

/// An if on flag 9 with an else: block 1 (the then arm) stores r11, block 2 (the else arm) r12 and block 3 (the join) r13.
inline constexpr const char* g_cStoringIfThenElse =
    "if L1 r9 ; store r11 ; else L2 ; L1: ; store r12 ; L2: ; endif ; store r13 ; end";

/// Adds r`a` and r`b` into r`result` at the end of the first block.
inline ErrorCode AddF32(SValueProgram& program, uint32_t result, uint32_t a, uint32_t b)
{
    return program.Ir(0).Alu(IR_OPCODE::ADD_F32, IRRegister(result), IRRegister(a), IRRegister(b));
}

/// A store of the registers of the text at the end of the first block: it has side effects and orders memory, so no pass
/// removes it or moves anything across it.
inline ErrorCode StoreRegisters(SValueProgram& program, const char* sources)
{
    CRefPtr<CTestInstruction> store =
        MakeTestInstruction(program.optimizer->Pool(), IR_OPCODE::STORE_RAW, {.sources = 3}, 8, IR_KIND::MEMORY_WRITE);
    TARN_TRY_ALLOC(store);
    SetOperands(*store, std::string("= ") + sources);
    store->SetFlag(INSTRUCTION_FLAG::SIDE_EFFECTS);
    CBasicBlock& block = program.Block(0);
    return block.InsertInstructionBefore(block.end().Previous(), store);
}

/// What is live at the edges of every block, as the passes that move instructions read it, in sets of the size that the
/// pipeline's later runs ask for: the registers that the passes added or that the chains count. Liveness widens its sets to
/// cover every register that the program names, so that size is only their least one and no member hangs on it.
inline ErrorCode ComputeLiveness(SValueProgram& program)
{
    const CRegisterMap& map = program.optimizer->RegisterMap();
    const uint32_t registerCount =
        std::max(map.GetBase() + map.GetAddedRegisterCount(), program.optimizer->Chains().GetRegisterCount());
    CLivenessPass liveness(*program.optimizer, 1, false);
    return liveness.Run(registerCount, {});
}

/// Runs constant propagation over the program; `knownFalse` is the count of comparisons that it found always false.
inline ErrorCode PropagateConstants(COptimizer& optimizer, uint32_t& knownFalse)
{
    return RunPass<CConstantPropagationPass>(optimizer, [&](CConstantPropagationPass& pass) {
        const ErrorCode status = pass.Run();
        knownFalse = pass.GetKnownFalseCompareCount();
        return status;
    });
}

} // namespace TARN
