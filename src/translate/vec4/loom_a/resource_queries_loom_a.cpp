// The LoomA vec4 resource queries: the sizes of a resource at a level, as integers, as floats or as their reciprocals,
// the element count of a buffer, and for a view the sample count folded into the size. Each is one size message whose
// result is fixed up where the hardware answers more than the IL asks: the channel after a 1D or 2D size is cleared.
#include "compiler/shader/shader.h"
#include "compiler/target/binding_descriptor.h"
#include "ir/builder.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "translate/vec4/loom_a/sampler_frame_loom_a.h"

#include <tarn/shader_instruction.h>

#include <algorithm>
#include <optional>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

struct SQueryRow
{
    IL_OPCODE il;
    /// The IL source of the resource; the level is source 0 unless the resource is.
    uint32_t resource;
    bool convertsToFloat;
    bool takesReciprocal;
};

constexpr SQueryRow g_cQueries[] = {
    {IL_OPCODE::RESOURCE_SIZE_F32, 1, true, false},     {IL_OPCODE::RESOURCE_SIZE_U32, 1, false, false},
    {IL_OPCODE::RESOURCE_SIZE_RCP_F32, 1, true, true},  {IL_OPCODE::BUFFER_SIZE, 0, false, false},
    {IL_OPCODE::RESOURCE_SIZE_MS_U32, 1, false, false},
};

/// The channels of a resource type's sizes that have a reciprocal; nothing for a type without dimensions.
std::optional<uint8_t> DimensionMask(SHADER_RESOURCE_TYPE type)
{
    switch (type)
    {
    case SHADER_RESOURCE_TYPE::TEXTURE_1D:
    case SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY: return static_cast<uint8_t>(SHADER_MASK::X);
    case SHADER_RESOURCE_TYPE::TEXTURE_2D:
    case SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY: return static_cast<uint8_t>(SHADER_MASK::XY);
    case SHADER_RESOURCE_TYPE::TEXTURE_3D: return static_cast<uint8_t>(SHADER_MASK::XYZ);
    default: return std::nullopt;
    }
}

/// The channel that the size of a 1D or 2D resource leaves with a meaningless value: y and z.
std::optional<uint8_t> ClearedChannel(SHADER_RESOURCE_TYPE type)
{
    switch (type)
    {
    case SHADER_RESOURCE_TYPE::TEXTURE_1D: return static_cast<uint8_t>(SHADER_MASK::Y);
    case SHADER_RESOURCE_TYPE::TEXTURE_2D:
    case SHADER_RESOURCE_TYPE::TEXTURE_CUBE: return static_cast<uint8_t>(SHADER_MASK::Z);
    default: return std::nullopt;
    }
}

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateResourceQuery(const CShaderInstruction& il, CIRInstructionList& block)
{
    const auto row = std::ranges::find(g_cQueries, il.GetOpcode(), &SQueryRow::il);
    if (row == std::end(g_cQueries))
        return TARN_FAIL("no resource query of the opcode");
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(row->resource);
    const SShaderSourceRegisterToken& level = il.GetSourceRegister(0);
    const bool isBufferSize = row->il == IL_OPCODE::BUFFER_SIZE;
    const bool isView = resource.type == IL_REGISTER_TYPE::UAV;
    const bool isRelative = resource.hasIndirectRegister != 0;
    const bool addsSampleCount = row->il == IL_OPCODE::RESOURCE_SIZE_MS_U32 && isView;
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(rows);
    const uint32_t levelRegister = map.GetBankRegister(0, 0);
    const uint32_t resourceIndex = map.GetBankRegister(0, row->resource);
    const uint32_t work = map.GetPairTableRegister(0, 0);
    const auto load = [&](uint32_t source) {
        SHADER_MASK mask = SHADER_MASK::XYZW;
        return TranslateSourceOperand(0, il, source, &mask, block);
    };

    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, row->resource, reference));
    if (!isBufferSize)
        TARN_TRY(load(0));
    SHADER_RESOURCE_TYPE type = GetResourceDeclType(resource.number);
    if (isView)
        type = GetViewResourceType(resource.number);
    else if (isRelative)
        type = il.GetResourceType();
    if (isRelative)
        TARN_TRY(load(row->resource));
    if (il.GetDestinationRegister(0).writeMask != SHADER_MASK::XYZW)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    // The level is read from channel x.
    if (isBufferSize)
        TARN_TRY(
            ir.Vec4Alu(VEC4_MOV, IRRegister(levelRegister).Channels(static_cast<uint8_t>(SHADER_MASK::X)), {IRImmediate(0u)}));
    else if (level.type != IL_REGISTER_TYPE::IMMEDIATE && level.Select(SHADER_CHANNEL::X) != SHADER_CHANNEL::X)
        TARN_TRY(ir.Vec4Alu(VEC4_MOV,
                            IRRegister(levelRegister).Channels(static_cast<uint8_t>(SHADER_MASK::X)).Typed(IR_TYPE::F32),
                            {IRRegister(levelRegister).Channels(static_cast<uint8_t>(level.swizzle))}));

    // The message's result takes a register for each row.
    const uint32_t result = map.GetGridRegister(1, 0);
    for (uint32_t part = 1; part < rows; ++part)
        map.GetGridRegister(1, part);
    const auto message = [&](IR_OPCODE opcode, uint32_t into, bool takesLevel) -> ErrorCode {
        CRefPtr<CIRVec4SamplerInstructionCommon> made;
        TARN_TRY(CreateVec4SamplerInstruction(made, block.Pool(), opcode, GetPlatform(), 0, false, GetExecutionWidth(), rows,
                                              isRelative, false));
        TARN_TRY(CIRDestination(IRRegister(into)).Fill(*made, 0));
        if (takesLevel)
            TARN_TRY(CIRSource(IRRegister(levelRegister)).Fill(*made, 0));
        if (made->HasDynamicResourceIndex())
        {
            // One index serves every lane of the message.
            SIROperand index = SIROperand::MakeSource(resourceIndex);
            index.SetReplicated();
            index.SetElement(0);
            TARN_TRY(CIRSource(index).Fill(*made, made->GetResourceSourceIndex()));
        }
        TARN_TRY(CIRSource(IRRegister(map.GetCachedRegister1())).Fill(*made, made->GetHeaderSourceIndex()));
        made->SetUsesViewBinding(isView);
        made->SetCoordinateModifiers({level.negate != 0, level.absolute != 0});
        made->SetResource(resource.number, reference.number);
        CopyOpcodeFlags(il, *made);
        return block.AppendInstruction(std::move(made));
    };
    TARN_TRY(message(VEC4_RESOURCE_SIZE, result, true));

    if (!isBufferSize)
        if (const std::optional<uint8_t> cleared = ClearedChannel(type))
            TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(result).Channels(*cleared), {IRImmediate(0u)}));
    if (row->convertsToFloat)
        TARN_TRY(ir.Vec4Alu(VEC4_U32_TO_F32, IRRegister(result), {IRRegister(result)}));
    if (addsSampleCount)
    {
        // z becomes the size shifted down by the log2 of the sample count, w the sample count itself.
        TARN_TRY(message(VEC4_SAMPLE_COUNT, work, false));
        TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(work).Typed(IR_TYPE::I32),
                            {IRRegister(work).Channels(0xFF), IRImmediate(0xFFFFFFFFu)}));
        TARN_TRY(ir.Vec4Alu(VEC4_SHR, IRRegister(result).Channels(static_cast<uint8_t>(SHADER_MASK::Z)).Typed(IR_TYPE::U32),
                            {IRRegister(result), IRRegister(work)}));
        TARN_TRY(ir.Vec4Alu(VEC4_SHL, IRRegister(result).Channels(static_cast<uint8_t>(SHADER_MASK::W)).Typed(IR_TYPE::U32),
                            {IRImmediate(1u), IRRegister(work)}));
    }
    const CIRBuilder oneRow = ir.Rows(1);
    const auto joinRows = [&]() {
        return oneRow.Combine(COMBINE, IRRegister(result), {IRRegister(result), IRRegister(map.GetGridRegister(1, 1))}, 1);
    };
    if (row->takesReciprocal)
    {
        const std::optional<uint8_t> dimensions = DimensionMask(type);
        if (!dimensions)
            return TARN_FAIL("reciprocal sizes of a resource without dimensions");
        if (rows > 1)
            TARN_TRY(joinRows());
        TARN_TRY(ir.Vec4Alu(VEC4_RCP_F32, IRRegister(result).Channels(*dimensions), {IRRegister(result)}));
    }
    if (rows > 1)
        TARN_TRY(oneRow.Split(SPLIT_HALVES, {IRRegister(result), IRRegister(map.GetGridRegister(1, 1))}, IRRegister(result), 1));

    if (!isBufferSize)
        return WriteBackSampledResult(*this, il, result, resource.Swizzle(), false, block);
    // A buffer's element count goes to every channel, as an integer.
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    TARN_TRY(
        oneRow.Saturate(destination.saturate != 0)
            .Vec4Alu(
                VEC4_MOV,
                IRRegister(map.GetGridRegister(0, 0)).Channels(static_cast<uint8_t>(destination.writeMask)).Typed(IR_TYPE::I32),
                {IRRegister(result).Channels(0)}));
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

} // namespace TARN
