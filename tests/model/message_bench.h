// Kernels that send messages to the units of the model: a data-port bench and runs of lowered memory instructions.
#pragma once

#include "ir/kinds/data_movement/data_movement_generations.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "native/encoding/message_descriptor.h"
#include "tests/model/model_bench.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/ir_bench.h"
#include "tests/support/model/data_port/data_port_unit.h"
#include "tests/support/model/messages/gateway_unit.h"
#include "tests/support/model/messages/interpolator_unit.h"
#include "tests/support/model/messages/urb_unit.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <tuple>

namespace TARN
{

using enum RENDER_CORE_FAMILY;

inline constexpr uint32_t g_cSurface = 7;

inline void ExpectStopsWith(const SModelRun& run, const std::string& text)
{
    EXPECT_EQ(run.end, MODEL_END::STOPPED);
    EXPECT_NE(run.message.find(text), std::string::npos) << run.message;
}

/// Untyped messages go to the memory port on LoomA and to the surface port later.
inline DATA_PORT UntypedPort(RENDER_CORE_FAMILY family)
{
    return family == LOOM_A ? DATA_PORT::MEMORY : DATA_PORT::SURFACE;
}

/// Message control of an untyped read or write: the components left out, and the SIMD mode.
inline uint32_t UntypedControl(uint32_t components, uint32_t width)
{
    return (~components & 15) | (width == 8 ? 32u : 16u);
}

/// Message control of an atomic: its operation, SIMD8, and whether it returns the old values.
inline uint32_t AtomicControl(DATA_PORT_ATOMIC operation, uint32_t width, bool returns)
{
    return static_cast<uint32_t>(operation) | (width == 8 ? 16u : 0u) | (returns ? 32u : 0u);
}

struct SPortBench : SModelBench
{
    explicit SPortBench(RENDER_CORE_FAMILY family) : SModelBench(family), encoder(family)
    {
        model.AddUnit(dataPort);
        model.AddUnit(gateway);
    }

    ErrorCode Read(uint32_t response, uint32_t payload, uint32_t components, uint32_t width) const
    {
        return Read(emit, response, payload, components, width);
    }
    ErrorCode Read(const CNativeEmitter& lanes, uint32_t response, uint32_t payload, uint32_t components, uint32_t width) const
    {
        const uint32_t rows = width / 8;
        const SMessageDescriptor descriptor = encoder.PackDataPortReadDescriptor(
            {rows, rows * static_cast<uint32_t>(std::popcount(components))}, UntypedPort(model.Family()), DATA_PORT_READ::UNTYPED,
            UntypedControl(components, width), g_cSurface);
        return lanes.Width(width).Send(UntypedPort(model.Family()), Grf(response), Grf(payload), Imm(descriptor.bits));
    }

    ErrorCode Write(const CNativeEmitter& lanes, uint32_t payload, uint32_t components, uint32_t width) const
    {
        const uint32_t rows = width / 8;
        const SMessageDescriptor descriptor = encoder.PackDataPortWriteDescriptor(
            {rows * (1 + static_cast<uint32_t>(std::popcount(components)))}, UntypedPort(model.Family()),
            DATA_PORT_WRITE::UNTYPED, UntypedControl(components, width), g_cSurface);
        return lanes.Width(width).Send(UntypedPort(model.Family()), Null(), Grf(payload), Imm(descriptor.bits));
    }

    ErrorCode Atomic(const CNativeEmitter& lanes, uint32_t response, uint32_t payload, DATA_PORT_ATOMIC operation,
                     uint32_t operands, uint32_t width) const
    {
        const uint32_t rows = width / 8;
        const SMessageDescriptor descriptor = encoder.PackDataPortWriteDescriptor(
            {rows * (1 + operands), rows}, UntypedPort(model.Family()), DATA_PORT_WRITE::UNTYPED_ATOMIC,
            AtomicControl(operation, width, true), g_cSurface);
        return lanes.Width(width).Send(UntypedPort(model.Family()), Grf(response), Grf(payload), Imm(descriptor.bits));
    }

    CMessageDescriptorEncoder encoder;
    CDataPortUnit dataPort;
    CGatewayUnit gateway;
};

// ---- Lowered IR memory instructions against what they mean

inline constexpr uint32_t g_cViewIndex = 0x23; ///< View 3 of the lowering bench's binding table.

inline CRefPtr<CIRSimdMemoryInstruction> MakeMemory(CIRBench& bench, IR_OPCODE opcode, uint32_t width, uint32_t mask)
{
    CRefPtr<CIRSimdMemoryInstruction> made;
    if (const auto access = MADE(CreateMemoryAccessInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, false,
                                 SHADER_TYPE::COMPUTE, false))
        made = access;
    else
        made = MADE(CreateMemoryWriteInstruction, bench.pool, opcode, bench.Platform(), width, width / 8, false,
                    SHADER_TYPE::COMPUTE, static_cast<uint32_t>(std::popcount(mask)), false);
    if (!made)
        return made;
    made->SetResourceKind(IL_REGISTER_TYPE::UAV);
    made->SetSurfaceIndex(3);
    made->SetDataType(SHADER_RESOURCE_RETURN_TYPE::UINT);
    made->SetChannelMask(mask);
    return made;
}

/// How a run of lowered code ended, and lanes 0-7 of r10 to r13 after it.
struct STypedRun
{
    SModelRun run;
    std::array<std::array<uint32_t, 8>, 4> response = {};
};

/// Runs lowered code on the model with the data-port unit that the caller keeps, sources from r2 on, lanes 0-7.
inline STypedRun RunLowered(CIRBench& bench, CDataPortUnit& dataPort, const std::vector<std::array<uint32_t, 8>>& sources)
{
    const CNativeEmitter emit(*bench.kernel);
    ExpectOk(emit.NoMask().Send(SHARED_FUNCTION::THREAD_SPAWNER, Null(), Grf(127), Imm(g_cEndOfThreadDescriptor)));
    CMachineModel model(bench.Platform().renderCoreFamily);
    CEndOfThreadUnit endOfThread;
    model.AddUnit(endOfThread);
    model.AddUnit(dataPort);
    model.LoadCode(std::span<const uint8_t>(bench.buffer.GetContiguousData(), bench.buffer.Size()));
    for (uint32_t source = 0; source < sources.size(); ++source)
    {
        for (uint32_t lane = 0; lane < 8; ++lane)
            model.Thread().SetDword(2 + source, lane, sources[source][lane]);
    }
    STypedRun result{model.Run()};
    for (uint32_t reg = 0; reg < 4; ++reg)
    {
        for (uint32_t lane = 0; lane < 8; ++lane)
            result.response[reg][lane] = model.Thread().Dword(10 + reg, lane);
    }
    return result;
}

} // namespace TARN
