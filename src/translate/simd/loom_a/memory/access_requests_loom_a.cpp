// The access requests that reach the first generation: a constant-buffer read at per-lane offsets. With a block each
// instance turns the element index of its lanes into dword offsets and reads into the source-channel registers that the
// request names; without one a single read is built on the request's registers and handed back.
#include "ir/kinds/alu/alu_instruction.h"
#include "translate/access_descriptor.h"
#include "translate/simd/loom_a/simd_translator_loom_a.h"

#include <bit>

namespace TARN
{
namespace
{

/// The dwords of one constant-buffer element, as a shift: an element index times four is the offset of its first dword.
constexpr uint32_t g_cElementDwordShift = 4;

} // namespace

ErrorCode CSimdTranslatorLoomA::ForwardToPathTranslator(SAccessDescriptor& access)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const bool hasBlock = access.block != nullptr;
    TARN_REQUIRE(hasBlock || access.pool != nullptr);
    const uint32_t instances = hasBlock ? map.GetInstanceCount() : 1;
    // The shift from elements to the units of the offsets, which count sixteen bytes per unit of the finest mode.
    const uint32_t units = GetModeUnitCount(1);
    const uint32_t shift = g_cElementDwordShift - static_cast<uint32_t>(std::countr_zero(units != 0 ? units : 4u));

    if (hasBlock)
    {
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            CRefPtr<CIRAluInstruction> made;
            TARN_TRY(Ir(*access.block)
                         .At(InstanceLanes(instance))
                         .Alu(IR_OPCODE::SHL, IRRegister(map.GetSourceChannelRegister(access.source, access.channel, instance)),
                              IRRegister(map.GetAddressRegister(access.addressEntry, instance)), IRImmediate(shift), &made));
            Finish(made.Get(), {.flags = access.flags});
        }
    }

    const bool hasAddressSource = access.HasAddressSource();
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        CIRDataMovementRef made;
        CObjectPool& pool = hasBlock ? access.block->Pool() : *access.pool;
        TARN_TRY(CreateDataMovementInstructionWithArray(made, pool, IR_OPCODE::LOAD_CONSTANT_PER_LANE, GetPlatform(),
                                                        GetSimdWidth(), access.rows, access.hasDynamicBindingIndex, 0, 0,
                                                        hasAddressSource));
        Finish(made.Get(), {.flags = access.flags});
        made->SetResourceIndex(access.bufferRegister);
        made->SetResourceRangeIndex(access.bindingIndex);
        // Each lane reads the element's component: that many dwords past the element's first.
        made->SetBaseOffset(access.component);
        const uint32_t offsets =
            hasBlock ? map.GetSourceChannelRegister(access.source, access.channel, instance) : access.sourceRegister;
        if (hasBlock)
        {
            made->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
            made->SetDestinationRegister(0, offsets);
        }
        else
        {
            made->SetDestinationRegister(0, access.destinationRegister);
        }
        made->Destination(0).SetSelector(access.precision);

        const uint32_t extras = static_cast<uint32_t>(hasAddressSource) + static_cast<uint32_t>(access.hasDynamicBindingIndex);
        uint32_t slot = 0;
        if (made->GetSourceCount() > 2 + extras)
            made->Source(slot++).SetRegister(access.leadingSourceRegister);
        made->Source(slot++).SetRegister(offsets);
        made->Source(slot++).SetImmediate(access.immediate);
        if (hasAddressSource)
        {
            made->Source(slot).SetRegister(access.extraSourceRegister);
            made->Source(slot++).SetElement(access.extraSourceElement);
        }
        if (access.hasDynamicBindingIndex)
        {
            made->Source(slot).SetRegister(access.lastSourceRegister);
            made->Source(slot).SetElement(access.lastSourceElement);
        }

        if (!hasBlock)
        {
            access.result = std::move(made);
            return ErrorCode::Ok();
        }
        TARN_TRY(Ir(*access.block).Insert(std::move(made)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
