// Small float programs that the peephole tests of several rewrites share.
#pragma once

#include "optimizer/peephole/arithmetic/min_max_folding.h"
#include "tests/optimizer/peephole/peephole_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum OPTION;

/// The vec4 r5 = (r1 * 3) / 3, the product read through `swizzle`.
inline CBlockBuild Vec4Cancellation(uint8_t swizzle)
{
    return [=](SValueProgram& program) {
        const CIRBuilder ir = program.Ir(0).Vec4();
        TARN_TRY(ir.Vec4Alu(VEC4_MUL_F32, IRRegister(4).Typed(IR_TYPE::F32), {IRRegister(1), IRImmediate(0x40400000u)}));
        return ir.Vec4Alu(VEC4_DIV_F32, IRRegister(5).Typed(IR_TYPE::F32),
                          {IRRegister(4).Channels(swizzle), IRImmediate(0x40400000u)});
    };
}

/// r5 = pow(base, exponent), with the expansion allowed `cost` multiplies, a root costing 2 and a reciprocal 3.
inline CBlockBuild Power(SIROperand base, uint32_t exponent, uint32_t cost)
{
    return [=](SValueProgram& program) {
        program.optimizer->Options().Set(OPTION::POWER_EXPANSION_MAX_COST, cost);
        program.optimizer->Options().Set(OPTION::POWER_EXPANSION_SQRT_COST, 2);
        program.optimizer->Options().Set(OPTION::POWER_EXPANSION_RCP_COST, 3);
        return program.Ir(0).Alu(POW_F32, IRRegister(5), base, IRImmediate(exponent));
    };
}

/// r11 = r4 * r12 + r9, r9 = r5 * r10 + r7, r7 = r6 * r8, with the products r4 = r1 * r2, r5 = r1 * r3, r6 = r1 * 2;
/// the member that writes `readTwice` is read once more, the one that writes `saturated` saturates (0: none).
inline CBlockBuild MadChain(uint32_t readTwice, uint32_t saturated = 0)
{
    return [=](SValueProgram& program) {
        const auto ir = [&](uint32_t result) { return program.Ir(0).Saturate(result == saturated); };
        TARN_TRY(ir(4).Alu(MUL_F32, IRRegister(4), IRRegister(1), IRRegister(2)));
        TARN_TRY(ir(5).Alu(MUL_F32, IRRegister(5), IRRegister(1), IRRegister(3)));
        TARN_TRY(ir(6).Alu(MUL_F32, IRRegister(6), IRRegister(1), IRImmediate(0x40000000u)));
        TARN_TRY(ir(7).Alu(MUL_F32, IRRegister(7), IRRegister(6), IRRegister(8)));
        TARN_TRY(ir(9).Alu(MAD_F32, IRRegister(9), {IRRegister(5), IRRegister(10), IRRegister(7)}));
        if (readTwice != 0)
            TARN_TRY(ir(13).Alu(ADD_F32, IRRegister(13), IRRegister(readTwice), IRRegister(1)));
        return ir(11).Alu(MAD_F32, IRRegister(11), {IRRegister(4), IRRegister(12), IRRegister(9)});
    };
}

inline SPeepholeCase MadChainCase(uint32_t readTwice, uint32_t bits, uint32_t saturated = 0)
{
    return {"MadChainSharesItsFactor",
            "store r11 ; end",
            MadChain(readTwice, saturated),
            {OPTION::FACTOR_MAD_CHAINS},
            PEEPHOLE_MODE::EARLY,
            bits,
            ""};
}

} // namespace
} // namespace TARN
