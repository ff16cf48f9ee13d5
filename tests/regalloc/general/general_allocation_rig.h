// The general allocator's tests share these: a random program or a hand-written one with its register map, allocated and
// judged by the allocation checker, and the hand programs that several of them start from.
#pragma once

#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/general/general_register_allocator.h"
#include "regalloc/spilling/rematerialization_analysis.h"
#include "regalloc/spilling/spill_code_inserter.h"
#include "regalloc/value_numbering.h"
#include "regalloc/vec4_maps/vec4_hull_register_map.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/support/ir/ir_program.h"
#include "tests/support/ir/operand_text.h"
#include "tests/support/ir/test_instruction.h"
#include "tests/support/regalloc/compile_allocation_check.h"
#include "tests/support/regalloc/flag_pressure.h"
#include "tests/support/regalloc/hand_program.h"
#include "tests/support/regalloc/random_allocation_program.h"
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>

namespace TARN::Test
{

using Errors = std::vector<std::string>;

/// A program in IR, its register map, and the allocator's result on it.
struct SAllocationRun
{
    explicit SAllocationRun(const CRandomAllocationProgram& random)
    {
        random.Build(ir);
        EXPECT_TRUE(CreateRegisterMap(map, 1u, 1u, 1u, 1u).Succeeded());
        map->SetBase(CRandomAllocationProgram::PAYLOAD_REGISTERS);
        map->BindUsageRegister(PAYLOAD_USAGE::THREAD_HEADER, 0);
    }

    /// Rematerialisation and split mode are on, as a compile's options have them.
    ErrorCode Allocate(const SAllocationRequest& request, bool coalesces = true)
    {
        CRefPtr<CGeneralRegisterAllocator> allocator;
        TARN_TRY(
            CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator));
        allocator->SetCoalescing(coalesces);
        allocator->SetRematerialization(true);
        allocator->SetSplitting(true);
        const ErrorCode status = allocator->Allocate(request, *ir.chains, outcome);
        statistics = allocator->Statistics();
        return status;
    }

    CIRProgram ir;
    CRefPtr<CVec4RegisterMapVertex> map;
    SAllocationOutcome outcome;
    SGeneralAllocationStatistics statistics;
};

SAllocationRequest FinalRequest(uint32_t budget, uint32_t secondLimit = 2);

class CHandAllocation
{
public:
    explicit CHandAllocation(const SHandProgram& hand, RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C) : ir(family)
    {
        BuildHandProgram(hand, ir);
        CRefPtr<CVec4RegisterMapVertex> vertex;
        EXPECT_TRUE(CreateHandRegisterMap(vertex).Succeeded());
        map = vertex;
    }

    ErrorCode Allocate(const SAllocationRequest& request)
    {
        CRefPtr<CGeneralRegisterAllocator> allocator;
        TARN_TRY(
            CGeneralRegisterAllocator::Create(nullptr, false, ir.target.GetPlatform(), ir.program, *map, nullptr, allocator));
        allocator->SetRematerialization(rematerializes);
        allocator->SetSplitting(splits);
        allocator->SetCoalescingSwitches(switches);
        const ErrorCode status = allocator->Allocate(request, *ir.chains, outcome);
        statistics = allocator->Statistics();
        return status;
    }

    /// Allocates and checks; `readsHalfSlots` reads spill code by the halves of slots that it moves in half registers.
    Errors AllocateAndCheck(const SAllocationRequest& request, bool readsHalfSlots = false)
    {
        const std::vector<CBasicBlock*> blocks = CRandomAllocationProgram::Blocks(ir);
        SIRReadingOptions options =
            CRandomAllocationProgram(SRandomProgramShape{}).ReadingOptions(request.budget, request.secondLimit);
        if (readsHalfSlots)
        {
            options.readSpillCode = [](const CIRInstruction& instruction, std::vector<SPlacedStep>& steps) {
                return ReadScratchMessage(instruction, true, steps);
            };
        }
        const CIRAllocationReader reader(blocks, options);
        if (const ErrorCode status = Allocate(request); !status.Succeeded())
            return {"status " + std::to_string(status.word)};
        return CheckAllocation(reader.Program(), reader.ReadAllocation());
    }

    CIRProgram ir;
    CRefPtr<CVec4RegisterMap> map;
    SAllocationOutcome outcome;
    SGeneralAllocationStatistics statistics;
    bool rematerializes = false;
    bool splits = false;
    SCoalescingSwitches switches;
};

/// Twelve values live at once beside three payload registers, each made by `define` from its register and an index; with
/// `readsAtOnce` one instruction reads them all.
SHandProgram TwelveValuesMadeBy(const std::function<std::string(uint32_t, uint32_t)>& define, bool readsAtOnce = false);

std::string Load(uint32_t value, uint32_t constant);

/// Makes every instruction that writes r200 write it as a payload destination.
void MarkPayloadDestinations(CHandAllocation& allocation);

} // namespace TARN::Test
