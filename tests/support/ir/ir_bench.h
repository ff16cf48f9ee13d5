// Everything that an IR instruction needs around it, for one generation:
//
//     CIRBench bench(RENDER_CORE_FAMILY::LOOM_C);
//     const auto add = MADE(CreateAluInstruction, bench.pool, IR_OPCODE::ADD_F32, bench.Platform(), 16, 2, false);
//     EXPECT_EQ(bench.Lower(add, "r10 = r2 #1.0"), Listing({"add (16) r10:f r2:f 1:f"}));
//
// operand_text.h describes the operands, and native/kernel_printer.h the listing. The bindings are those of MakeStageLayout.
// Instructions have to die before their bench.
#pragma once

#include "compiler/target/program_features.h"
#include "ir/basic_block.h"
#include "ir/known_constants.h"
#include "ir/register_numbering.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/native/test_kernel.h"

namespace TARN
{

/// What Lower answers for an instruction that the factory refused, and the line that ends the code of one that fails to lower.
inline const std::string g_cNotCreated = "not created\n";
inline const std::string g_cNotLowered = "status 2\n";

enum class BENCH_KERNEL
{
    PIXEL, ///< IR registers are native ones, as in all but the last
    COMPUTE,
    SIMD,
    VEC4,
    VEC4_HALF_REGISTERS, ///< IR register n is half n % 2 of native register n / 2
};

class CIRBench : public CBlockOwner
{
public:
    virtual ~CIRBench() = default;
    explicit CIRBench(RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C, CLIENT client = CLIENT::D3D10)
        : CIRBench(MakePlatform(family), client)
    {
    }
    explicit CIRBench(const PLATFORM_STR& platform, CLIENT client = CLIENT::D3D10);

    const PLATFORM_STR& Platform() const { return target.GetPlatform(); }
    const SHardwareWorkarounds& Workarounds() const { return target.GetWorkarounds(); }
    CProgramFeatures& GetProgramFeatures() override { return features; }

    /// Each lowers into a fresh kernel and returns its listing; after a failure a last line says "status <word>".
    std::string Lower(const CIRInstructionRef& instruction);
    std::string Lower(const CIRInstructionRef& instruction, std::string_view operands);
    /// With AssignRegisters.
    std::string LowerAnywhere(const CIRInstructionRef& instruction);
    /// Every instruction of the block.
    std::string LowerBlock();

    /// Replaces `kernel` by an empty one made from the settings below.
    CNativeKernel& NewKernel();
    std::string Print(ErrorCode status = ErrorCode::Ok()) const;

    /// Sets the operands and appends the instruction to the block, which enters it in the chains.
    template <class Class>
    Class& Append(const CRefPtr<Class>& instruction, std::string_view operands)
    {
        AppendToBlock(instruction, operands);
        return *instruction;
    }
    /// Lets the instruction fold itself; returns its replacement, if it makes one.
    CIRInstructionRef Fold(CIRInstruction& instruction);

    CObjectPool pool;
    /// Its workarounds may be changed at any time.
    CTestTarget target;
    CProgramFeatures features;
    /// Hands out registers from 100 on.
    CRegisterNumbering numbering;
    /// Tracking is on.
    CRefPtr<CDefUseChains> chains = CDefUseChains::Create(0);
    CKnownConstantMap constants;
    SFoldContext folding{*chains, constants, numbering, target.GetClient()};
    CRefPtr<CBasicBlock> block;

    BENCH_KERNEL kernelKind = BENCH_KERNEL::PIXEL;
    /// The dispatch width of the kernel.
    uint32_t simdWidth = 8;
    STestKernelProgram program;
    CChunkBuffer buffer;
    /// The one lowered into last.
    CRefPtr<CStageNativeKernel> kernel;

private:
    void AppendToBlock(const CIRInstructionRef& instruction, std::string_view operands);
};

} // namespace TARN
