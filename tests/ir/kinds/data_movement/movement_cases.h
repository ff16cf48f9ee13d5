// A table row for the lowering of one data-movement instruction, on a target without workarounds.
#pragma once

#include "ir/kinds/data_movement/data_movement_generations.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"

#include <functional>

namespace TARN
{

// Holds what a row can vary beyond opcode, size and operands. Rows name just the fields that
// differ, and must keep the declaration order, as designated initialisers demand.
struct SMovementSetUp
{
    RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C;
    BENCH_KERNEL kernel = BENCH_KERNEL::PIXEL;
    std::optional<WORKAROUND> workaround = {};
    uint32_t group = 0;
    uint32_t arraySize = 0;
    bool noMask = false;
    bool predicated = false;
    bool header = false;
    bool dynamic = false;
    bool dual = false;
    // Runs after the setters in CreateMovement, so it can override them.
    std::function<void(CIRDataMovementInstructionLoomA&)> adjust = {};
};

struct SMovementCase
{
    IR_OPCODE opcode;
    uint32_t width;
    uint32_t registers;
    const char* operands;
    std::string code;
    SMovementSetUp setUp = {};
};

inline CIRDataMovementRef CreateMovement(CIRBench& bench, IR_OPCODE opcode, uint32_t width, uint32_t registers,
                                         const SMovementSetUp& setUp = {})
{
    // The predicated branch takes neither dynamic nor header, so those two have no effect in a row
    // that is also predicated.
    CIRDataMovementRef move =
        setUp.predicated
            ? MADE(CreateArrayInsertInstruction, bench.pool, opcode, bench.Platform(), width, registers, setUp.arraySize, true)
            : MADE(CreateDataMovementInstructionWithArray, bench.pool, opcode, bench.Platform(), width, registers, setUp.dynamic,
                   setUp.arraySize, 1, setUp.header);
    // A refused creation leaves nothing to configure; the empty reference goes on to Lower, so a
    // row can expect g_cNotCreated.
    if (!move)
        return move;
    move->SetChannelGroup(setUp.group);
    move->SetNoMask(setUp.noMask);
    move->SetDualOffset(setUp.dual);
    if (setUp.adjust)
        setUp.adjust(*move);
    return move;
}

// A new bench per row keeps the registers and settings of one case out of the next.
inline void CheckLowering(std::initializer_list<SMovementCase> cases)
{
    for (const SMovementCase& test : cases)
    {
        CIRBench bench(test.setUp.family);
        bench.kernelKind = test.setUp.kernel;
        bench.simdWidth = test.width;
        // Cleared before the row's own workaround is set, since the reverse order would wipe it
        // again.
        bench.target.ClearWorkarounds();
        if (test.setUp.workaround)
            bench.target.Set(*test.setUp.workaround);
        EXPECT_EQ(bench.Lower(CreateMovement(bench, test.opcode, test.width, test.registers, test.setUp), test.operands),
                  test.code)
            << "opcode " << static_cast<uint32_t>(test.opcode) << ": " << test.operands;
    }
}

} // namespace TARN
