// The inputs of a vertex-pipeline stage that reads them through handles (fetch mode 1): input elements (file 2) of every
// stage, and in the hull stage the outputs of other control points (file 3), output control points (14), patch constants
// (13) and patch outputs (34). The second address register takes the handle of the entry that holds the element, the
// address register (with a run-time index) the element's place in it; one read of the entry brings four registers into
// the address table, and the wanted channel is copied out.
#include "compiler/shader/shader.h"
#include "il/output_decl.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

uint32_t RoundUpToEven(uint32_t value)
{
    return value + (value & 1);
}

/// The registers that one read of an entry brings in.
constexpr uint32_t g_cEntryReadRegisters = 4;
/// The entry's first two registers are its header; a vertex's may have two more, which the shader that reads it knows.
constexpr uint32_t g_cEntryHeaderRegisters = 2;
/// Shifts that turn a vertex index into the offset of its handle: into a whole register of handles without instances,
/// into a dword of a register with them.
constexpr uint32_t g_cHandleRegisterShift = 5;
constexpr uint32_t g_cHandleDwordShift = 2;
/// The bytes of one register row of eight lanes.
constexpr uint32_t g_cRegisterBytes = 32;

} // namespace

ErrorCode CSimdTranslatorLoomC::LoadHandleInputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                       IL_REGISTER_TYPE file, uint32_t channel, CIRInstructionList& block)
{
    using enum IL_REGISTER_TYPE;
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SHADER_TYPE stage = GetStage();
    const CShader* shader = GetShader();
    const auto maxOf = [](const CShaderOutputDecl* declaration) { return declaration ? declaration->GetMaxNumber() + 1 : 0; };
    const uint32_t outputStride = RoundUpToEven(maxOf(shader ? shader->GetOutputSignature() : nullptr));
    const uint32_t patchConstantStride = RoundUpToEven(maxOf(shader ? shader->GetStagePatchConstantSignature() : nullptr));
    const auto component = static_cast<uint32_t>(token.Select(g_cChannels[channel & 3]));
    const bool isFirstRelative = token.hasIndirectRegister;
    const bool isSecondRelative = token.hasAccessRegister;
    const bool isInstanced = IsInstancedStage();
    const bool isDualPatch = IsDualPatchDispatch();
    // The hull stage's handle registers hold eight handles each, a dword for each input control point, in every phase.
    const bool isPackedHandles = isInstanced || stage == SHADER_TYPE::HULL;

    // The element's first index; the second, a constant that file 14 folds into the first.
    uint32_t first = token.number + (token.hasIndirectOffset ? il.GetSourceIndirectOffset(source) : 0);
    uint32_t second = 0;
    if (token.hasAccessOffset)
    {
        const auto constant = static_cast<uint32_t>(il.GetSourceAccessOffset(source));
        if (file == OUTPUT_CONTROL_POINT)
            first += constant * outputStride;
        else
            second = constant;
    }
    TARN_TRY(LoadInputIndices(flags, il, source, channel, block));
    const uint32_t inputCount = GetInputCount();
    const uint32_t inputsPerVertex = GetMaxInputNumber() + 1;

    const CIRBuilder ir = Ir(block).Width(GetSimdWidth()).Rows(map.GetRowCount());
    const SIRRegister address = IRRegister(map.GetAddressRegister(0, 0));
    const SIRRegister handle = IRRegister(map.GetAddressRegister(1, 0));
    const auto add = [&](const SIRRegister& target, uint32_t value) {
        return ir.Alu(IR_OPCODE::ADD_I32, target, target, IRImmediate(value));
    };
    bool isRelative = false;
    uint32_t direct = 0;

    // The handle of a vertex of the stage's input: through the table of vertex handles, at the vertex's index.
    const auto readVertexHandle = [&]() -> ErrorCode {
        const uint32_t vertices = map.GetSecondIndexCount();
        if (vertices == 0)
            return TARN_FAIL("the stage gives no handles of input vertices");
        CIRDataMovementRef read;
        TARN_TRY(CreateDataMovementInstructionWithArray(read, block.Pool(), IR_OPCODE::ARRAY_READ_LIST, GetPlatform(),
                                                        GetSimdWidth(), map.GetRowCount(), false, vertices, 0));
        if (read->GetSourceCount() < vertices + 1)
            return TARN_FAIL("the table of vertex handles does not fit the read");
        read->Destination(0).SetRegister(handle.number);
        read->Source(0).SetRegister(handle.number);
        for (uint32_t vertex = 0; vertex < vertices; ++vertex)
            read->Source(vertex + 1).SetRegister(map.GetSecondIndexRegister(vertex));
        Finish(read.Get(), {.flags = flags});
        return ir.Insert(read);
    };
    // The patch's own handle for the hull stage's patch data.
    const auto usePatchHandle = [&]() -> ErrorCode {
        if (isInstanced && !isDualPatch)
            return ir.Move(IR_OPCODE::BROADCAST, {handle}, {IRElement(map.GetHullSpecialRegister(), 0)});
        return ir.Mov(handle.Typed(IR_TYPE::U32), IRRegister(map.GetAuxRegisterE()));
    };
    // The second index times the stride of the outputs, added to the first index at run time.
    const auto addSecondIndex = [&](uint32_t stride) -> ErrorCode {
        if (!isSecondRelative)
            return ErrorCode::Ok();
        if (isFirstRelative)
            return ir.Alu(IR_OPCODE::MAD_U32, address, {handle, IRImmediate(stride), address});
        // The high half into the third address register, the low half into the address register.
        CRefPtr<CIRAluInstruction> wide;
        TARN_TRY(ir.Alu(IR_OPCODE::MUL_WIDE_U32, IRRegister(map.GetAddressRegister(2, 0)), {handle, IRImmediate(stride)}, &wide));
        wide->Destination(1).SetRegister(address.number);
        return ErrorCode::Ok();
    };
    const auto placeElement = [&](uint32_t element) -> ErrorCode {
        if (!isFirstRelative && !isSecondRelative)
        {
            direct = element;
            return ErrorCode::Ok();
        }
        isRelative = true;
        return add(address, element);
    };

    const bool isVertexFile = file == INPUT;
    if ((stage == SHADER_TYPE::GEOMETRY || stage == SHADER_TYPE::HULL) && isVertexFile)
    {
        if (isSecondRelative)
        {
            TARN_TRY(add(handle, second));
            if (isDualPatch)
                TARN_TRY(InsertSecondAddressElement(block, second));
            TARN_TRY(ir.Alu(IR_OPCODE::SHL, handle, handle,
                            IRImmediate(isPackedHandles ? g_cHandleDwordShift : g_cHandleRegisterShift)));
            if (!isPackedHandles)
                TARN_TRY(AddHalfBaseToAddress(flags, 1, 0, block));
            TARN_TRY(readVertexHandle());
        }
        else if (!isPackedHandles)
            TARN_TRY(ir.Copy(handle, IRRegister(map.GetSecondIndexRegister(second))));
        else if (stage == SHADER_TYPE::GEOMETRY)
            TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {handle}, {IRElement(map.GetSecondIndexRegister(0), second)}));
        else
        {
            TARN_TRY(ir.Mov(handle.Typed(IR_TYPE::U32), IRImmediate(second)));
            if (isDualPatch)
                TARN_TRY(InsertSecondAddressElement(block, second));
            TARN_TRY(ir.Alu(IR_OPCODE::SHL, handle, handle, IRImmediate(g_cHandleDwordShift)));
            TARN_TRY(readVertexHandle());
        }
    }
    else if (stage == SHADER_TYPE::HULL && (file == OUTPUT || file == OUTPUT_CONTROL_POINT))
    {
        if (file == OUTPUT)
        {
            if (isFirstRelative)
            {
                TARN_TRY(add(address, first));
                first = 0;
                if (GetOutputCount() != GetMaxOutputNumber() + 1)
                    TARN_TRY(ReadCompactedRank(flags, map.GetAuxRegisterH(), 0, block));
            }
            first += second * outputStride;
        }
        TARN_TRY(addSecondIndex(outputStride));
        TARN_TRY(placeElement(patchConstantStride + first));
        TARN_TRY(usePatchHandle());
    }
    else if (stage == SHADER_TYPE::HULL && (file == INPUT_PATCH_CONSTANT || file == OUTPUT_PATCH_CONSTANT))
    {
        TARN_TRY(usePatchHandle());
        if (isFirstRelative)
        {
            TARN_TRY(add(address, first));
            isRelative = true;
        }
        else
            direct = first;
    }
    else if (stage == SHADER_TYPE::VERTEX && isVertexFile)
        TARN_TRY(ir.Copy(handle, IRRegister(map.GetAuxRegisterE())));
    else if (stage == SHADER_TYPE::DOMAIN_SHADER && isVertexFile)
    {
        const uint32_t vertexStride = RoundUpToEven(inputCount);
        if (!isFirstRelative && !isSecondRelative)
            direct = second * vertexStride + first;
        else
        {
            isRelative = true;
            if (isSecondRelative)
                TARN_TRY(add(handle, second));
            if (!isFirstRelative)
                TARN_TRY(ir.Alu(IR_OPCODE::MAD_U32, address, {handle, IRImmediate(vertexStride), IRImmediate(first)}));
            else
            {
                TARN_TRY(add(address, first));
                if (isSecondRelative)
                    TARN_TRY(ir.Alu(IR_OPCODE::MAD_U32, address, {handle, IRImmediate(vertexStride), address}));
                else
                    TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, address, address, IRImmediate(second * vertexStride)));
            }
        }
        if (!isDualPatch)
            TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {handle}, {IRElement(map.GetCachedRegister1(), 0)}));
        else
            TARN_TRY(ir.Mov(handle.Typed(IR_TYPE::U32), IRRegister(map.GetAuxRegisterF())));
    }
    else
        return TARN_FAIL("a register file that the stage does not read through handles");

    // The element's offset in the entry.
    uint32_t offset = direct;
    if (isVertexFile && stage != SHADER_TYPE::DOMAIN_SHADER)
    {
        const bool isCompacted = inputCount != inputsPerVertex;
        if (!isFirstRelative)
        {
            offset = first;
            if (isCompacted)
            {
                offset = 0;
                if (first < inputsPerVertex)
                {
                    for (uint32_t input = 0; input < first; ++input)
                        offset += IsInputDeclared(input) ? 1 : 0;
                }
            }
        }
        else
        {
            TARN_TRY(add(address, first));
            if (isCompacted)
                TARN_TRY(ReadCompactedRank(flags, map.GetAuxRegisterG(), 0, block));
            isRelative = true;
        }
    }
    if ((stage == SHADER_TYPE::GEOMETRY || stage == SHADER_TYPE::HULL) && isVertexFile)
        offset += g_cEntryHeaderRegisters * (shader ? shader->GetInputVertexHeaderLength() : 1);
    else if (stage == SHADER_TYPE::GEOMETRY || stage == SHADER_TYPE::HULL)
        offset += g_cEntryHeaderRegisters;
    else if (stage == SHADER_TYPE::DOMAIN_SHADER)
        offset += g_cEntryHeaderRegisters + RoundUpToEven(GetPatchConstantCount());

    // One read of four registers into the address table, and the wanted channel out of it.
    const SOutputMessageSettings settings{.offset = offset, .hasOffsetPart = isRelative};
    const SIRRegister table[g_cEntryReadRegisters] = {address, handle, IRRegister(map.GetAddressRegister(2, 0)),
                                                      IRRegister(map.GetAddressRegister(3, 0))};
    if (isRelative)
        TARN_TRY(ir.AccessOutput(IR_OPCODE::OUTPUT_READ, settings, g_cEntryReadRegisters, {address}, {handle, address}));
    else
        TARN_TRY(ir.AccessOutput(IR_OPCODE::OUTPUT_READ, settings, g_cEntryReadRegisters, {address}, {handle}));
    TARN_TRY(ir.Split(IR_OPCODE::SPLIT, {table[0], table[1], table[2], table[3]}, address, map.GetRowCount()));
    const uint32_t result = map.GetSourceChannelRegister(source, channel, 0);
    TARN_TRY(ir.Copy(IRRegister(result), table[component]));
    if (stage == SHADER_TYPE::VERTEX && GetOwner())
        return GetOwner()->AdjustLoadedInput(first, block, result);
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomC::ReadCompactedRank(uint8_t flags, uint32_t table, uint32_t instance, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t address = map.GetAddressRegister(0, instance);
    CIRDataMovementRef read;
    TARN_TRY(CreateDataMovementInstructionWithArray(read, block.Pool(), IR_OPCODE::ARRAY_READ, GetPlatform(), GetSimdWidth(),
                                                    map.GetRowCount(), false, 1, 0));
    read->Destination(0).SetRegister(address);
    read->Source(0).SetRegister(address);
    read->Source(1).SetRegister(table);
    Finish(read.Get(), {.flags = flags});
    read->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
    return Ir(block).Insert(read);
}

ErrorCode CSimdTranslatorLoomC::AddHalfBaseToAddress(uint8_t flags, uint32_t entry, uint32_t multiplier,
                                                     CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t instances = map.GetInstanceCount();
    const auto addEach = [&](auto amount) -> ErrorCode {
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            const SIRRegister target = IRRegister(map.GetAddressRegister(entry, instance));
            CRefPtr<CIRAluInstruction> made;
            TARN_TRY(Ir(block).At(InstanceLanes(instance)).Alu(IR_OPCODE::ADD_U32, target, target, amount(instance), &made));
            Finish(made.Get(), {.flags = flags});
        }
        return ErrorCode::Ok();
    };
    TARN_TRY(addEach([&](uint32_t instance) -> CIRSource { return IRRegister(map.GetInstanceOffsetRegister(instance)); }));
    if (multiplier == 0)
        return ErrorCode::Ok();
    const uint32_t stride = map.GetRowCount() * instances * multiplier * g_cRegisterBytes;
    return addEach([&](uint32_t) -> CIRSource { return IRImmediate(stride); });
}

} // namespace TARN
