// Element stores and the depth clamp that the output and interpolation code of the pixel stage share.
#include "compiler/shader/stages/pixel_shader.h"
#include "translate/stages/pixel/pixel_translator.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

// Instances share the width and the row count; the channel group is what tells their instructions
// apart.
CIRBuilder CPixelShaderTranslator::InstanceIr(CIRInstructionList& block, uint32_t instance) const
{
    const uint32_t width = GetExecutionWidth();
    return CIRBuilder(block, GetPlatform(), &GetWorkarounds())
        .Width(width)
        .Rows(m_pixelMap->GetRowCount())
        .ChannelGroup(InstanceChannelGroup(instance, width));
}

// Maps the table kind to a barycentric group and looks the register up by payload half, not by
// instance number. A kind outside the six listed gives 0 without a lookup.
uint32_t CPixelShaderTranslator::GetPixelTableRegister(PIXEL_TABLE kind, uint32_t instance, uint32_t component) const
{
    using GROUP = CSimdRegisterMapPixel::BARYCENTRIC_GROUP;
    GROUP group = GROUP::A;
    switch (kind)
    {
    case PIXEL_TABLE::BARYCENTRIC_A: group = GROUP::A; break;
    case PIXEL_TABLE::BARYCENTRIC_B: group = GROUP::B; break;
    case PIXEL_TABLE::BARYCENTRIC_C: group = GROUP::C; break;
    case PIXEL_TABLE::BARYCENTRIC_D: group = GROUP::D; break;
    case PIXEL_TABLE::BARYCENTRIC_E: group = GROUP::E; break;
    case PIXEL_TABLE::BARYCENTRIC_F: group = GROUP::F; break;
    default: return 0;
    }
    return m_pixelMap->GetBarycentricRegister(group, GetPayloadHalf(instance), component);
}

// Copies one component from its working register into the element's register for each instance,
// then, for elements addressed by index, into memory too.
ErrorCode CPixelShaderTranslator::StoreElementComponent(CIRInstructionList& block, uint32_t slot, uint32_t component,
                                                        ELEMENT_FILE file, uint32_t element, uint32_t elementComponent)
{
    // With the file limited to these two, `isOutput` being false means an input throughout the
    // method.
    TARN_REQUIRE(file == ELEMENT_FILE::INPUT || file == ELEMENT_FILE::OUTPUT);
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const bool isOutput = file == ELEMENT_FILE::OUTPUT;
    const bool isIndexed = isOutput ? KeepsOutputInMemory(element) : TestInputElementFlag(element);
    // The map's element table of file 2, which its getter calls the output registers, holds the inputs.
    const auto elementRegister = [&](uint32_t instance) {
        return isOutput ? map.GetThirdTableElementRegister(element, elementComponent, instance, 0)
                        : map.GetOutputRegister(element, elementComponent, instance, 0);
    };
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(InstanceIr(block, instance)
                     .Copy(IRRegister(elementRegister(instance)), IRRegister(map.GetWorkingRegister(slot, component, instance))));

    // An element addressed by index also keeps a copy in memory, which indexed reads find.
    if (!isIndexed || (!isOutput && !ReadsIndexedInputsFromMemory()))
        return ErrorCode::Ok();
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        // Counted in registers: an element has four components, and each component takes `rows`
        // registers for each instance. Example: element 2, component 1, instance 1 of 2, 2 rows
        // gives ((1 + 8) * 2 + 1) * 2 = 38. Outputs are shifted by the layout's register base;
        // inputs start at 0.
        uint32_t offset = ((elementComponent + 4 * element) * instances + instance) * rows;
        if (isOutput)
        {
            offset += map.MemoryLayout().registerBase;
            CountIndexedOutputWrite();
        }
        TARN_TRY(InstanceIr(block, instance)
                     .Move(IR_OPCODE::STORE_STATELESS_BLOCK, {},
                           {IRRegister(map.GetHeaderRegister()), IRRegister(map.GetWorkingRegister(slot, component, instance)),
                            IRImmediate(offset)}));
    }
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslator::EmitOutputValueOp(CIRInstructionList& block, uint32_t element, uint32_t component,
                                                    SHADER_USAGE usage)
{
    // A conservative depth may only move away from the pixel's own depth in its direction.
    IR_OPCODE opcode = IR_OPCODE::MAX_F32;
    if (usage == SHADER_USAGE::DEPTH_LESS_EQUAL)
        opcode = IR_OPCODE::MIN_F32;
    else
        TARN_REQUIRE(usage == SHADER_USAGE::DEPTH_GREATER_EQUAL);
    CSimdRegisterMapPixel& map = *m_pixelMap;
    // One clamp for each instance: each has its own depth.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const SIRRegister depth = IRRegister(map.GetThirdTableElementRegister(element, component, instance, 0));
        // The pixel's own depth is found by payload half, whereas the output register is found by
        // instance.
        const SIRRegister own =
            IRRegister(map.GetHalfRegister(CSimdRegisterMapPixel::HALF_TABLE::PIXEL_DEPTH, GetPayloadHalf(instance)));
        TARN_TRY(InstanceIr(block, instance).Alu(opcode, depth, depth, own));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
