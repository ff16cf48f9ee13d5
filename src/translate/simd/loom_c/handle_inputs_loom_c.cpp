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
#include "support/memory.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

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

/// One read of an input element through a handle: the operand, where the element lies, and the registers and builder
/// that the steps of the read share.
struct SHandleInputRead
{
    uint8_t flags;
    IL_REGISTER_TYPE file;
    uint32_t source; ///< the operand, and its channel that is read
    uint32_t channel;
    CIRInstructionList& block;
    CIRBuilder ir;
    /// The address register, which takes the element's place in the entry, and the second, which takes the handle.
    SIRRegister address = {};
    SIRRegister handle = {};
    uint32_t outputStride = 0;
    uint32_t patchConstantStride = 0;
    bool isFirstRelative = false;
    bool isSecondRelative = false;
    bool isInstanced = false;
    bool isDualPatch = false;
    /// The hull stage's handle registers hold eight handles each, a dword for each input control point, in every phase,
    /// unless a thread serves eight patches: then each control point has a register of its own, a handle for each lane.
    bool isPackedHandles = false;
    /// The element's first index; the second, a constant that file 14 folds into the first.
    uint32_t first = 0;
    uint32_t second = 0;
    /// Whether the element's place is in the address register at run time; otherwise it is `direct`.
    bool isRelative = false;
    uint32_t direct = 0;

    ErrorCode Add(const SIRRegister& target, uint32_t value) const
    {
        return ir.Alu(IR_OPCODE::ADD_I32, target, target, IRImmediate(value));
    }
};

ErrorCode CSimdTranslatorLoomC::LoadHandleInputChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                       IL_REGISTER_TYPE file, uint32_t channel, CIRInstructionList& block)
{
    using enum IL_REGISTER_TYPE;
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const SHADER_TYPE stage = GetStage();
    const CShader* shader = GetShader();
    const auto maxOf = [](const CShaderOutputDecl* declaration) { return declaration ? declaration->GetMaxNumber() + 1 : 0; };
    SHandleInputRead read = {.flags = flags,
                             .file = file,
                             .source = source,
                             .channel = channel,
                             .block = block,
                             .ir = Ir(block).Width(GetSimdWidth()).Rows(map.GetRowCount())};
    read.outputStride = RoundUp(maxOf(shader ? shader->GetOutputSignature() : nullptr), 2u);
    read.patchConstantStride = RoundUp(maxOf(shader ? shader->GetStagePatchConstantSignature() : nullptr), 2u);
    const auto component = static_cast<uint32_t>(token.Select(g_cChannels[channel & 3]));
    read.isFirstRelative = token.hasIndirectRegister;
    read.isSecondRelative = token.hasAccessRegister;
    read.isInstanced = IsInstancedStage();
    read.isDualPatch = IsDualPatchDispatch();
    read.isPackedHandles = read.isInstanced || (stage == SHADER_TYPE::HULL && !IsEightPatchDispatch());

    read.first = token.number + (token.hasIndirectOffset ? il.GetSourceIndirectOffset(source) : 0);
    if (token.hasAccessOffset)
    {
        const auto constant = static_cast<uint32_t>(il.GetSourceAccessOffset(source));
        if (file == OUTPUT_CONTROL_POINT)
            read.first += constant * read.outputStride;
        else
            read.second = constant;
    }
    TARN_TRY(LoadInputIndices(flags, il, source, channel, block));
    read.address = IRRegister(map.GetAddressRegister(0, 0));
    read.handle = IRRegister(map.GetAddressRegister(1, 0));

    const bool isVertexFile = file == INPUT;
    if ((stage == SHADER_TYPE::GEOMETRY || stage == SHADER_TYPE::HULL) && isVertexFile)
        TARN_TRY(FindInputVertexHandle(read));
    else if (stage == SHADER_TYPE::HULL && (file == OUTPUT || file == OUTPUT_CONTROL_POINT))
        TARN_TRY(FindHullOutputElement(read));
    else if (stage == SHADER_TYPE::HULL && (file == INPUT_PATCH_CONSTANT || file == OUTPUT_PATCH_CONSTANT))
    {
        TARN_TRY(UsePatchHandle(read));
        if (read.isFirstRelative)
        {
            TARN_TRY(read.Add(read.address, read.first));
            read.isRelative = true;
        }
        else
            read.direct = read.first;
    }
    else if (stage == SHADER_TYPE::VERTEX && isVertexFile)
        TARN_TRY(read.ir.Copy(read.handle, IRRegister(map.GetAuxRegisterE())));
    else if (stage == SHADER_TYPE::DOMAIN_SHADER && isVertexFile)
        TARN_TRY(FindDomainVertexElement(read));
    else
        return TARN_FAIL("a register file that the stage does not read through handles");

    uint32_t offset = 0;
    TARN_TRY(PlaceElementInEntry(read, offset));
    uint32_t result = 0;
    TARN_TRY(ReadEntryChannel(read, offset, component, result));
    if (stage == SHADER_TYPE::VERTEX && GetOwner())
        return GetOwner()->AdjustLoadedInput(read.first, block, result);
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomC::ReadVertexHandle(SHandleInputRead& read)
{
    // The handle of a vertex of the stage's input: through the table of vertex handles, at the vertex's index.
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t vertices = map.GetSecondIndexCount();
    if (vertices == 0)
        return TARN_FAIL("the stage gives no handles of input vertices");
    CIRDataMovementRef move;
    TARN_TRY(CreateDataMovementInstructionWithArray(move, read.block.Pool(), IR_OPCODE::ARRAY_READ_LIST, GetPlatform(),
                                                    GetSimdWidth(), map.GetRowCount(), false, vertices, 0));
    if (move->GetSourceCount() < vertices + 1)
        return TARN_FAIL("the table of vertex handles does not fit the read");
    move->SetDestinationRegister(0, read.handle.number);
    move->Source(0).SetRegister(read.handle.number);
    for (uint32_t vertex = 0; vertex < vertices; ++vertex)
        move->Source(vertex + 1).SetRegister(map.GetSecondIndexRegister(vertex));
    Finish(move.Get(), {.flags = read.flags});
    return read.ir.Insert(move);
}

ErrorCode CSimdTranslatorLoomC::UsePatchHandle(SHandleInputRead& read)
{
    // The patch's own handle for the hull stage's patch data.
    CSimdRegisterMap& map = GetSimdRegisterMap();
    if (read.isInstanced && !read.isDualPatch)
        return read.ir.Move(IR_OPCODE::BROADCAST, {read.handle}, {IRElement(map.GetHullSpecialRegister(), 0)});
    return read.ir.Mov(read.handle.Typed(IR_TYPE::U32), IRRegister(map.GetAuxRegisterE()));
}

ErrorCode CSimdTranslatorLoomC::FindInputVertexHandle(SHandleInputRead& read)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const CIRBuilder& ir = read.ir;
    const SIRRegister& handle = read.handle;
    if (read.isSecondRelative)
    {
        TARN_TRY(read.Add(handle, read.second));
        if (read.isDualPatch)
            TARN_TRY(InsertSecondAddressElement(read.block, read.second));
        TARN_TRY(ir.Alu(IR_OPCODE::SHL, handle, handle,
                        IRImmediate(read.isPackedHandles ? g_cHandleDwordShift : g_cHandleRegisterShift)));
        if (!read.isPackedHandles)
            TARN_TRY(AddHalfBaseToAddress(read.flags, 1, 0, read.block));
        return ReadVertexHandle(read);
    }
    if (!read.isPackedHandles)
        return ir.Copy(handle, IRRegister(map.GetSecondIndexRegister(read.second)));
    if (GetStage() == SHADER_TYPE::GEOMETRY)
        return ir.Move(IR_OPCODE::BROADCAST, {handle}, {IRElement(map.GetSecondIndexRegister(0), read.second)});
    TARN_TRY(ir.Mov(handle.Typed(IR_TYPE::U32), IRImmediate(read.second)));
    if (read.isDualPatch)
        TARN_TRY(InsertSecondAddressElement(read.block, read.second));
    TARN_TRY(ir.Alu(IR_OPCODE::SHL, handle, handle, IRImmediate(g_cHandleDwordShift)));
    return ReadVertexHandle(read);
}

ErrorCode CSimdTranslatorLoomC::FindHullOutputElement(SHandleInputRead& read)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const CIRBuilder& ir = read.ir;
    const SIRRegister& address = read.address;
    if (read.file == IL_REGISTER_TYPE::OUTPUT)
    {
        if (read.isFirstRelative)
        {
            TARN_TRY(read.Add(address, read.first));
            read.first = 0;
            if (GetOutputCount() != GetMaxOutputNumber() + 1)
                TARN_TRY(ReadCompactedRank(read.flags, map.GetAuxRegisterH(), 0, read.block));
        }
        read.first += read.second * read.outputStride;
    }
    // The second index times the stride of the outputs, added to the first index at run time.
    if (read.isSecondRelative)
    {
        if (read.isFirstRelative)
            TARN_TRY(ir.Alu(IR_OPCODE::MAD_U32, address, {read.handle, IRImmediate(read.outputStride), address}));
        else
        {
            // The high half into the third address register, the low half into the address register.
            CRefPtr<CIRAluInstruction> wide;
            TARN_TRY(ir.Alu(IR_OPCODE::MUL_WIDE_U32, IRRegister(map.GetAddressRegister(2, 0)),
                            {read.handle, IRImmediate(read.outputStride)}, &wide));
            wide->SetDestinationRegister(1, address.number);
        }
    }
    const uint32_t element = read.patchConstantStride + read.first;
    if (!read.isFirstRelative && !read.isSecondRelative)
        read.direct = element;
    else
    {
        read.isRelative = true;
        TARN_TRY(read.Add(address, element));
    }
    return UsePatchHandle(read);
}

ErrorCode CSimdTranslatorLoomC::FindDomainVertexElement(SHandleInputRead& read)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const CIRBuilder& ir = read.ir;
    const SIRRegister& address = read.address;
    const SIRRegister& handle = read.handle;
    const uint32_t vertexStride = RoundUp(GetInputCount(), 2u);
    if (!read.isFirstRelative && !read.isSecondRelative)
        read.direct = read.second * vertexStride + read.first;
    else
    {
        read.isRelative = true;
        if (read.isSecondRelative)
            TARN_TRY(read.Add(handle, read.second));
        if (!read.isFirstRelative)
            TARN_TRY(ir.Alu(IR_OPCODE::MAD_U32, address, {handle, IRImmediate(vertexStride), IRImmediate(read.first)}));
        else
        {
            TARN_TRY(read.Add(address, read.first));
            if (read.isSecondRelative)
                TARN_TRY(ir.Alu(IR_OPCODE::MAD_U32, address, {handle, IRImmediate(vertexStride), address}));
            else
                TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, address, address, IRImmediate(read.second * vertexStride)));
        }
    }
    if (!read.isDualPatch)
        return ir.Move(IR_OPCODE::BROADCAST, {handle}, {IRElement(map.GetCachedRegister1(), 0)});
    return ir.Mov(handle.Typed(IR_TYPE::U32), IRRegister(map.GetAuxRegisterF()));
}

ErrorCode CSimdTranslatorLoomC::PlaceElementInEntry(SHandleInputRead& read, uint32_t& offset)
{
    // The element's offset in the entry.
    const SHADER_TYPE stage = GetStage();
    const CShader* shader = GetShader();
    const bool isVertexFile = read.file == IL_REGISTER_TYPE::INPUT;
    offset = read.direct;
    if (isVertexFile && stage != SHADER_TYPE::DOMAIN_SHADER)
    {
        const uint32_t inputsPerVertex = GetMaxInputNumber() + 1;
        const bool isCompacted = GetInputCount() != inputsPerVertex;
        if (!read.isFirstRelative)
        {
            offset = read.first;
            if (isCompacted)
            {
                offset = 0;
                if (read.first < inputsPerVertex)
                {
                    for (uint32_t input = 0; input < read.first; ++input)
                        offset += IsInputDeclared(input) ? 1 : 0;
                }
            }
        }
        else
        {
            TARN_TRY(read.Add(read.address, read.first));
            if (isCompacted)
                TARN_TRY(ReadCompactedRank(read.flags, GetSimdRegisterMap().GetAuxRegisterG(), 0, read.block));
            read.isRelative = true;
        }
    }
    if ((stage == SHADER_TYPE::GEOMETRY || stage == SHADER_TYPE::HULL) && isVertexFile)
        offset += g_cEntryHeaderRegisters * (shader ? shader->GetInputVertexHeaderLength() : 1);
    else if (stage == SHADER_TYPE::GEOMETRY || stage == SHADER_TYPE::HULL)
        offset += g_cEntryHeaderRegisters;
    else if (stage == SHADER_TYPE::DOMAIN_SHADER)
        offset += g_cEntryHeaderRegisters + RoundUp(GetPatchConstantSpan(), 2u); // the hull writes the points behind them
    return ErrorCode::Ok();
}

ErrorCode CSimdTranslatorLoomC::ReadEntryChannel(const SHandleInputRead& read, uint32_t offset, uint32_t component,
                                                 uint32_t& result)
{
    // One read of four registers into the address table, and the wanted channel out of it.
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const CIRBuilder& ir = read.ir;
    const SIRRegister& address = read.address;
    const SOutputMessageSettings settings{.offset = offset, .hasOffsetPart = read.isRelative};
    const SIRRegister table[g_cEntryReadRegisters] = {address, read.handle, IRRegister(map.GetAddressRegister(2, 0)),
                                                      IRRegister(map.GetAddressRegister(3, 0))};
    if (read.isRelative)
        TARN_TRY(ir.AccessOutput(IR_OPCODE::OUTPUT_READ, settings, g_cEntryReadRegisters, {address}, {read.handle, address}));
    else
        TARN_TRY(ir.AccessOutput(IR_OPCODE::OUTPUT_READ, settings, g_cEntryReadRegisters, {address}, {read.handle}));
    TARN_TRY(ir.Split(IR_OPCODE::SPLIT, {table[0], table[1], table[2], table[3]}, address, map.GetRowCount()));
    result = map.GetSourceChannelRegister(read.source, read.channel, 0);
    return ir.Copy(IRRegister(result), table[component]);
}

ErrorCode CSimdTranslatorLoomC::ReadCompactedRank(uint8_t flags, uint32_t table, uint32_t instance, CIRInstructionList& block)
{
    CSimdRegisterMap& map = GetSimdRegisterMap();
    const uint32_t address = map.GetAddressRegister(0, instance);
    CIRDataMovementRef read;
    TARN_TRY(CreateDataMovementInstructionWithArray(read, block.Pool(), IR_OPCODE::ARRAY_READ, GetPlatform(), GetSimdWidth(),
                                                    map.GetRowCount(), false, 1, 0));
    read->SetDestinationRegister(0, address);
    read->Source(0).SetRegister(address);
    read->Source(1).SetRegister(table);
    // A rank is one byte of the table, at the register number's byte.
    read->SetElementSize(sizeof(uint8_t));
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
