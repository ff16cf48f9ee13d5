/*
 * Sets up the surroundings of a single IR instruction and lowers it into a listing. The Lower
 * functions prepare the operands, ask NewKernel for an empty kernel, emit into it and print the
 * result. The settings are read at that moment, so a change to them applies from the next lowering
 * on.
 */
#include "tests/support/ir/ir_bench.h"

namespace TARN
{

CIRBench::CIRBench(const PLATFORM_STR& platform, CLIENT client)
    : target(platform, MakeAdapterInfo(platform.renderCoreFamily), client)
{
    // The pool and the tracking of chains have to be ready before the block is made from them.
    EXPECT_TRUE(pool.Initialize());
    numbering.SetBase(100);
    chains->SetTracking(true);
    block = CreateBasicBlock(pool, Platform(), Workarounds(), 0, {}, *chains, *this);
}

CNativeKernel& CIRBench::NewKernel()
{
    switch (kernelKind)
    {
    case BENCH_KERNEL::PIXEL: kernel = CreatePixelNativeKernel(target, program); break;
    case BENCH_KERNEL::COMPUTE: kernel = CreateComputeNativeKernel(target, program); break;
    case BENCH_KERNEL::SIMD: kernel = CreateSimdNativeKernel(target, program); break;
    case BENCH_KERNEL::VEC4:
    case BENCH_KERNEL::VEC4_HALF_REGISTERS: kernel = CreateVec4NativeKernel(target, program); break;
    }
    // The kernel writes into the bench's own buffer, so that is emptied for each new kernel.
    buffer = CChunkBuffer();
    kernel->SetBuffer(&buffer);
    kernel->SetModeFlag(kernelKind == BENCH_KERNEL::VEC4);
    kernel->SetSimdWidth(simdWidth);
    return *kernel;
}

std::string CIRBench::Print(ErrorCode status) const
{
    return PrintKernel(*kernel) + (status.Succeeded() ? "" : "status " + std::to_string(status.word) + "\n");
}

std::string CIRBench::Lower(const CIRInstructionRef& instruction)
{
    return instruction ? Print(instruction->EmitNative(NewKernel())) : g_cNotCreated;
}

std::string CIRBench::Lower(const CIRInstructionRef& instruction, std::string_view operands)
{
    // A null instruction is passed on, and Lower answers it with the "not created" text.
    if (instruction)
        SetOperands(*instruction, operands);
    return Lower(instruction);
}

std::string CIRBench::LowerAnywhere(const CIRInstructionRef& instruction)
{
    if (instruction)
        AssignRegisters(*instruction);
    return Lower(instruction);
}

std::string CIRBench::LowerBlock()
{
    NewKernel();
    for (const CIRInstruction& instruction : *block)
    {
        // The first failure ends the block; the listing keeps the code emitted before it.
        if (const ErrorCode status = instruction.EmitNative(*kernel); !status.Succeeded())
            return Print(status);
    }
    return Print();
}

void CIRBench::AppendToBlock(const CIRInstructionRef& instruction, std::string_view operands)
{
    ASSERT_TRUE(instruction);
    SetOperands(*instruction, operands);
    EXPECT_TRUE(block->AppendInstruction(instruction).Succeeded());
}

CIRInstructionRef CIRBench::Fold(CIRInstruction& instruction)
{
    // Stays null when the instruction was folded in place or not at all.
    CIRInstructionRef replacement;
    EXPECT_TRUE(instruction.PropagateKnownValues(replacement, folding).Succeeded());
    return replacement;
}

} // namespace TARN
