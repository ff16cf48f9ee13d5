// Builds any instruction of the vec4 ALU and comparison kinds, and checks tables of them against their code.
#pragma once

#include "ir/kinds/vec4_alu/vec4_macro_instructions.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

namespace TARN
{

// Tries one factory after another and returns the first instruction that is made. This relies on a
// factory giving null for an opcode it does not serve; if all decline, the caller gets the null of
// the last one. isPredicated is passed on to CreateVec4AluInstruction alone.
inline CIRInstructionRef CreateAnyVec4(CIRBench& bench, IR_OPCODE opcode, uint32_t width = 8, bool isPredicated = false)
{
    // Picked out by opcode because this factory takes none and so could not decline a wrong one.
    if (opcode == IR_OPCODE::VEC4_CMP_F64)
        return MADE(CreateVec4SelectInstructionExt, bench.pool, bench.Platform(), width, true);
    if (CIRInstructionRef compare = MADE(CreateVec4SelectInstruction, bench.pool, opcode, bench.Platform(), width, true))
        return compare;
    if (CIRInstructionRef alu = MADE(CreateVec4AluInstruction, bench.pool, opcode, bench.Platform(), width, 1, isPredicated))
        return alu;
    if (CIRInstructionRef wide = MADE(CreateVec4Alu64Instruction, bench.pool, opcode, bench.Platform(), width))
        return wide;
    return MADE(CreateVec4AluMacroInstruction, bench.pool, opcode, bench.Platform(), width);
}

/// Without workarounds. At width 4 registers are halves.
struct SVec4Bench : CIRBench
{
    template <class Target>
    explicit SVec4Bench(Target where, uint32_t lanes = 8) : CIRBench(where), width(lanes)
    {
        // Keeps workaround code out of the listings, so that the tables hold for the bare
        // instruction.
        target.ClearWorkarounds();
        kernelKind = width == 4 ? BENCH_KERNEL::VEC4_HALF_REGISTERS : BENCH_KERNEL::VEC4;
    }

    void Expect(IR_OPCODE opcode, std::string_view operands, std::initializer_list<std::string_view> code,
                bool isPredicated = false)
    {
        const CIRInstructionRef instruction = CreateAnyVec4(*this, opcode, width, isPredicated);
        // A failed assertion leaves Expect before the null is dereferenced, but the calling test
        // goes on with its next case.
        ASSERT_TRUE(instruction) << operands;
        instruction->SetBlock(&*block);
        EXPECT_EQ(Lower(instruction, operands), Listing(code)) << static_cast<uint32_t>(opcode) << ": " << operands;
    }

    uint32_t width;
};

} // namespace TARN
