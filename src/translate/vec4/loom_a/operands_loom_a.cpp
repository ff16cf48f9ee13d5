// The LoomA vec4 operand translators, which every later generation keeps: they bring an IL source into its source
// register, the old value of an IL destination into its destination temporary, and store that temporary back.
//
// Their own work is relative addressing. An indexed temporary array that lives in registers takes consecutive register
// numbers, and an access at a run-time index becomes one register-array instruction over the whole run: the run's
// registers are combined into one value before it and split again after it. An access at a constant index is a move of
// one register of the run. Files that these translators don't serve go to the first level's.
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include "compiler/shader/shader.h"
#include "compiler/target/binding_descriptor.h"
#include "compiler/target/register_layout.h"
#include "il/indexed_temporary_decl.h"
#include "il/opcode_properties.h"
#include "ir/builder.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/grouping/combine_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/stage/register_array_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "ir/vec4_dispatch.h"

#include <tarn/shader_instruction.h>

#include <algorithm>
#include <optional>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The sampler number of a relative sampler index is scaled into the offset of its sampler state.
constexpr uint32_t g_cSamplerStateShift = 8;
constexpr uint32_t g_cExtendedSamplerStateShift = 5;

/// The registers, builder and flags of one operand translation.
class CLoomAOperands
{
public:
    CLoomAOperands(CVec4TranslatorLoomA& translator, uint8_t flags, CIRInstructionList& block)
        : m_translator(translator), m_map(translator.GetVec4RegisterMap()), m_flags(flags), m_block(block)
    {
    }

    CVec4TranslatorLoomA& Translator() const { return m_translator; }
    CVec4RegisterMap& Map() const { return m_map; }
    uint8_t Flags() const { return m_flags; }

    uint32_t Source(uint32_t source) const { return m_map.GetBankRegister(0, source); }
    uint32_t Destination(uint32_t destination) const { return m_map.GetGridRegister(destination, 0); }
    uint32_t Work(uint32_t row) const { return m_map.GetPairTableRegister(row, 0); }

    /// The builder of one operand row at the translator's width, without the caller's flags.
    CIRBuilder IR(uint32_t width = 0) const
    {
        return CIRBuilder(m_block, m_translator.GetPlatform(), &m_translator.GetWorkarounds())
            .Width(width != 0 ? width : m_translator.GetExecutionWidth())
            .Rows(1);
    }

    /// A vec4 operation that takes the caller's flags.
    ErrorCode Vec4(IR_OPCODE opcode, const SIRRegister& result, std::initializer_list<CIRSource> sources,
                   uint32_t width = 0) const
    {
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(IR(width).Vec4Alu(opcode, result, sources, &made));
        Flag(*made);
        return ErrorCode::Ok();
    }
    /// A move of whole registers that takes the caller's flags.
    ErrorCode Copy(uint32_t result, uint32_t value, uint32_t width = 0) const
    {
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        TARN_TRY(IR(width).Copy(IRRegister(result), IRRegister(value), &made));
        Flag(*made);
        return ErrorCode::Ok();
    }
    /// A data movement of one register that takes the caller's flags.
    ErrorCode Move(IR_OPCODE opcode, uint32_t result, const SIROperand& value) const
    {
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        TARN_TRY(IR().Move(opcode, {IRRegister(result)}, {value}, &made));
        Flag(*made);
        return ErrorCode::Ok();
    }
    /// The index that token `index` names into work register 0, with its element offset when it is itself an element
    /// of an indexed array.
    ErrorCode LoadIndex(const SShaderSourceRegisterToken& index, int32_t elementOffset) const
    {
        return m_translator.LoadOperandToTemp(m_flags, 0, index, index.hasIndirectOffset ? elementOffset : 0, m_block);
    }
    /// Work register 0 read through the index token: the index as a signed integer into `result`.
    ErrorCode ConvertIndex(uint32_t result, const SShaderSourceRegisterToken& index) const
    {
        return Vec4(VEC4_MOV, IRRegister(result).Typed(IR_TYPE::I32),
                    {IRRegister(Work(0)).Channels(static_cast<uint8_t>(index.swizzle))});
    }

    /// The run of `count` registers from `base` joined into one value, accessed by `opcode`, and split again; a run of
    /// one register needs neither.
    ErrorCode AccessRun(IR_OPCODE opcode, uint32_t base, uint32_t count, std::initializer_list<uint32_t> destinations,
                        std::initializer_list<CIRSource> sources) const
    {
        CWordArray run;
        for (uint32_t part = 0; part < count; ++part)
            TARN_TRY_ALLOC(run.Append(base + part));
        return AccessRun(opcode, run.Span(), destinations, sources);
    }
    /// The same over the registers of `run`, which need not follow one another.
    ErrorCode AccessRun(IR_OPCODE opcode, std::span<const uint32_t> run, std::initializer_list<uint32_t> destinations,
                        std::initializer_list<CIRSource> sources) const;
    /// The registers of the indexed outputs, in ascending output number.
    ErrorCode IndexedOutputs(CWordArray& run) const
    {
        for (uint32_t output = 0; output < m_map.GetFile3Count(); ++output)
            if (m_translator.IsOutputDeclared(output) && m_translator.IsOutputIndexed(output))
                TARN_TRY_ALLOC(run.Append(m_map.GetThirdTableRegister(output)));
        return ErrorCode::Ok();
    }
    /// `value` := the index in work register 0, read through the index token, plus `number`.
    ErrorCode OffsetIndex(uint32_t value, const SShaderSourceRegisterToken& index, uint32_t number) const
    {
        return Vec4(VEC4_ADD_I32, IRRegister(value),
                    {IRRegister(Work(0)).Channels(static_cast<uint8_t>(index.swizzle)), IRImmediate(number)});
    }
    /// The register number in `value`, read through the index token, turned into its place in a dense run through the byte
    /// table of register pair `pair`.
    ErrorCode RemapIndex(uint32_t value, const SShaderSourceRegisterToken& index, uint32_t pair) const
    {
        CRefPtr<CIRRegisterArrayInstruction> remap;
        TARN_TRY(CreateRegisterArrayInstruction(remap, m_block.Pool(), VEC4_ARRAY_READ_BYTE, m_translator.GetStageCode(),
                                                m_translator.GetExecutionWidth(), 2));
        remap->Destination(0).SetRegister(value);
        remap->Source(0).SetRegister(pair);
        TARN_TRY(CIRSource(IRRegister(value).Channels(static_cast<uint8_t>(index.swizzle))).Fill(*remap, 1));
        Flag(*remap);
        return IR().Insert(remap);
    }
    /// `value` := the index plus `number`, remapped from an output number to a place among the indexed outputs.
    ErrorCode RemapOutputIndex(uint32_t value, const SShaderSourceRegisterToken& index, uint32_t number) const
    {
        TARN_TRY(OffsetIndex(value, index, number));
        return RemapIndex(value, index, m_map.GetOutputIndexPair());
    }
    /// `value` := the vertex index of `vertex`, loaded into work register 0, times the registers of one vertex, plus, when
    /// `index` is given, the register index already in `value`. The vertex token must name a file that indices come from.
    ErrorCode ScaleVertexIndex(uint32_t value, const SShaderSourceRegisterToken& vertex, int32_t elementOffset, uint32_t stride,
                               const SShaderSourceRegisterToken* index, bool allowsControlPointId,
                               std::optional<uint32_t> vertexOffset = std::nullopt) const
    {
        switch (vertex.type)
        {
        case IL_REGISTER_TYPE::TEMPORARY:
        case IL_REGISTER_TYPE::INPUT:
        case IL_REGISTER_TYPE::CONSTANT_REGISTER: break;
        case IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID:
            if (allowsControlPointId)
                break;
            [[fallthrough]];
        default: return TARN_FAIL("a vertex index from a file that gives no index");
        }
        TARN_TRY(LoadIndex(vertex, elementOffset));
        const SIRRegister work = IRRegister(Work(0)).Channels(static_cast<uint8_t>(vertex.swizzle));
        if (vertexOffset)
            TARN_TRY(Vec4(VEC4_ADD_I32, IRRegister(Work(0)), {work, IRImmediate(*vertexOffset)}));
        if (index)
            return Vec4(VEC4_MAD_I32, IRRegister(value),
                        {work, IRImmediate(stride), IRRegister(value).Channels(static_cast<uint8_t>(index->swizzle))});
        return Vec4(VEC4_MUL_IMM_I32, IRRegister(value), {work, IRImmediate(stride)});
    }
    /// An indexed read of the `count` registers of the block at `base`, which is one value already: the index in `value`,
    /// the constant part `offset`.
    ErrorCode ReadBlock(IR_OPCODE opcode, uint32_t base, uint32_t count, uint32_t value, uint32_t offset) const
    {
        if (count == 0)
            return TARN_FAIL("a run-time index into no registers");
        CRefPtr<CIRRegisterArrayInstruction> read;
        TARN_TRY(CreateRegisterArrayInstruction(read, m_block.Pool(), opcode, m_translator.GetStageCode(),
                                                m_translator.GetExecutionWidth(), count));
        read->Destination(0).SetRegister(value);
        TARN_TRY(CIRSource(IRRegister(base)).Fill(*read, 0));
        TARN_TRY(CIRSource(IRRegister(value).Channels(0)).Fill(*read, 1));
        TARN_TRY(CIRSource(IRImmediate(offset)).Fill(*read, 2));
        read->Source(0).SetRegisterCount(count);
        Flag(*read);
        return IR().Insert(read);
    }

    /// Whether IL temporary `number` is an indexed array that this path keeps in registers.
    bool IsArrayInRegisters(uint32_t number) const
    {
        const CShader* shader = m_translator.GetShader();
        const CShaderIndexedTemporaryArrayDecl* arrays = shader ? shader->GetIndexedTemporaryArrayDeclarations() : nullptr;
        if (!arrays || number > arrays->GetMaxNumber() || !arrays->IsDeclared(number))
            return false;
        return std::ranges::any_of(g_cChannels, [&](SHADER_CHANNEL channel) {
            return arrays->IsChannelMarked(number, static_cast<uint32_t>(PROMOTION_ROW::VEC4), channel);
        });
    }
    /// The first register of the array and its length; nothing beyond the map's arrays.
    uint32_t ArrayBase(uint32_t number) const { return number < m_map.GetArrayCount() ? m_map.GetArrayBaseRegister(number) : 0; }
    uint32_t ArrayLength(uint32_t number) const
    {
        return number < m_map.GetArrayCount() ? m_map.GetArrayElementCount(number) : 0;
    }

    /// The rows of the source `source`, split out of `whole`, which a read filled.
    ErrorCode SplitIntoSourceRows(uint32_t whole, uint32_t source) const
    {
        CRefPtr<CIRSplitInstruction> split;
        if (m_map.GetRowCount() == 1)
            TARN_TRY(IR().Split(SPLIT_HALVES, {IRRegister(Source(source))}, IRRegister(whole), 1, &split));
        else
            TARN_TRY(IR().Split(SPLIT_HALVES, {IRRegister(Source(source)), IRRegister(m_map.GetBankRegister(1, source))},
                                IRRegister(whole), 1, &split));
        Flag(*split);
        return ErrorCode::Ok();
    }

    /// Resource indices of stages that need it are combined with the resource base register, the others are moved as
    /// integers; either way into work register `row`. An index that one lane hands a whole message (`isForMessage`) is
    /// moved from the channel that the token names for x, on every lane at width 8.
    ErrorCode PrepareResourceIndex(const SShaderSourceRegisterToken& index, uint32_t row = 0, bool isForMessage = false) const;

    /// The same translation with the caller's flags and no execution mask.
    CLoomAOperands Unmasked() const
    {
        return CLoomAOperands(m_translator, static_cast<uint8_t>(m_flags | static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK)),
                              m_block);
    }

    /// Gives the instruction the caller's flags.
    void Flag(CIRInstruction& instruction) const
    {
        for (uint8_t bit = 1; bit != 0; bit = static_cast<uint8_t>(bit << 1))
            if (m_flags & bit)
                instruction.SetFlag(static_cast<INSTRUCTION_FLAG>(bit));
    }

private:
    CVec4TranslatorLoomA& m_translator;
    CVec4RegisterMap& m_map;
    uint8_t m_flags;
    CIRInstructionList& m_block;
};

ErrorCode CLoomAOperands::AccessRun(IR_OPCODE opcode, std::span<const uint32_t> run, std::initializer_list<uint32_t> destinations,
                                    std::initializer_list<CIRSource> sources) const
{
    const auto count = static_cast<uint32_t>(run.size());
    if (count == 0)
        return TARN_FAIL("a run-time index into no registers");
    const uint32_t base = run[0];
    if (count > 1)
    {
        CRefPtr<CIRCombineInstruction> combined;
        TARN_TRY(CreateCombineInstruction(combined, m_block.Pool(), COMBINE, m_translator.GetPlatform(),
                                          m_translator.GetExecutionWidth(), 1, count));
        combined->Destination(0).SetRegister(base);
        for (uint32_t part = 0; part < count; ++part)
            combined->Source(part).SetRegister(run[part]);
        Flag(*combined);
        TARN_TRY(IR().Insert(combined));
    }

    CRefPtr<CIRRegisterArrayInstruction> access;
    TARN_TRY(CreateRegisterArrayInstruction(access, m_block.Pool(), opcode, m_translator.GetStageCode(),
                                            m_translator.GetExecutionWidth(), count));
    uint32_t slot = 0;
    for (const uint32_t destination : destinations)
        if (slot < access->GetDestinationCount())
            access->Destination(slot++).SetRegister(destination);
    slot = 0;
    for (const CIRSource& source : sources)
        TARN_TRY(source.Fill(*access, slot++));
    // The run's first register stands for the whole run.
    access->Source(0).SetRegisterCount(count);
    if (opcode == VEC4_ARRAY_WRITE)
        access->Destination(0).SetRegisterCount(count);
    Flag(*access);
    TARN_TRY(IR().Insert(access));

    if (count > 1)
    {
        CRefPtr<CIRSplitInstruction> split;
        TARN_TRY(CreateSplitInstruction(split, m_block.Pool(), SPLIT, m_translator.GetPlatform(),
                                        m_translator.GetExecutionWidth(), count, 1));
        split->Source(0).SetRegister(base);
        for (uint32_t part = 0; part < count; ++part)
            split->Destination(part).SetRegister(run[part]);
        Flag(*split);
        TARN_TRY(IR().Insert(split));
    }
    return ErrorCode::Ok();
}

ErrorCode CLoomAOperands::PrepareResourceIndex(const SShaderSourceRegisterToken& index, uint32_t row, bool isForMessage) const
{
    const uint32_t work = Work(row);
    if (m_translator.UsesProgramOptionFlags())
    {
        TARN_TRY(m_translator.EmitProgramOptionSetup(m_block));
        // The combination with the base takes none of the caller's flags.
        return IR().Move(
            READ_LANE, {IRRegister(work)},
            {IRRegister(work).Channels(static_cast<uint8_t>(index.swizzle)), IRRegister(m_map.GetResourceBaseRegister())});
    }
    if (!isForMessage)
        return Vec4(VEC4_MOV, IRRegister(work).Typed(IR_TYPE::F32),
                    {IRRegister(work).Channels(static_cast<uint8_t>(index.swizzle)).Typed(IR_TYPE::F32)});
    // A lane that the flow has switched off still hands the message its index.
    SIROperand channel = SIROperand::MakeSource(work);
    channel.SetElement(index.swizzle & 3u);
    channel.SetDataType(IR_TYPE::F32);
    return Unmasked().Vec4(VEC4_MOV, IRRegister(work).Typed(IR_TYPE::F32), {CIRSource(channel)}, 8);
}

// ---- Sources

ErrorCode TranslateTemporarySource(const CLoomAOperands& operands, uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                   SHADER_MASK* writeMask, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    if (!token.IsIndirect() || !operands.IsArrayInRegisters(token.number))
        return operands.Translator().CVec4Translator::TranslateSourceOperand(flags, il, source, writeMask, block);

    const uint32_t base = operands.ArrayBase(token.number);
    const uint32_t length = operands.ArrayLength(token.number);
    const auto offset = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u;
    const uint32_t value = operands.Source(source);
    if (!token.hasIndirectRegister)
        return operands.Copy(value, base + offset);

    const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
    TARN_TRY(operands.LoadIndex(index, il.GetSourceIndirectRegisterOffset(source)));
    TARN_TRY(operands.ConvertIndex(value, index));
    return operands.AccessRun(VEC4_ARRAY_READ, base, length, {value},
                              {IRRegister(base), IRRegister(value).Channels(0), IRImmediate(offset)});
}

ErrorCode TranslateResourceIndexSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
    const uint32_t work = operands.Work(0);
    const uint32_t value = operands.Source(source);
    TARN_TRY(operands.LoadIndex(index, il.GetSourceIndirectRegisterOffset(source)));
    TARN_TRY(operands.PrepareResourceIndex(index));

    const bool isSampler = token.type == IL_REGISTER_TYPE::SAMPLER;
    const CShader* shader = operands.Translator().GetShader();
    const uint32_t shift = shader && shader->UsesExtendedSamplerRange() ? g_cExtendedSamplerStateShift : g_cSamplerStateShift;
    const SIRRegister index32 = IRRegister(work).Typed(IR_TYPE::F32);
    if (token.hasIndirectOffset)
    {
        TARN_TRY(operands.Vec4(VEC4_ADD_I32, IRRegister(value),
                               {index32, IRImmediate(static_cast<uint32_t>(il.GetSourceIndirectOffset(source)))}));
        return isSampler ? operands.Vec4(VEC4_SHL, IRRegister(value), {IRRegister(value).Typed(IR_TYPE::F32), IRImmediate(shift)})
                         : ErrorCode::Ok();
    }
    if (isSampler)
        return operands.Vec4(VEC4_SHL, IRRegister(value), {index32, IRImmediate(shift)});
    // One lane's index serves the whole message.
    return operands.Copy(value, work, 1);
}

/// An input at a run-time register or vertex index, read from the block of all declared inputs. Each vertex takes as many
/// registers as there are declared inputs, rounded up to even; where the declared inputs leave gaps, the register index is
/// first turned into its place among them.
ErrorCode TranslateIndexedInputSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    CVec4RegisterMap& map = operands.Map();
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t value = operands.Source(source);
    uint32_t number = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    const uint32_t vertex = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0u;
    const uint32_t inputs = translator.GetInputCount();
    const uint32_t vertexLength = inputs + (inputs & 1);

    const SShaderSourceRegisterToken* index = token.hasIndirectRegister ? &il.GetSourceIndirectRegister(source) : nullptr;
    if (index)
    {
        TARN_TRY(operands.LoadIndex(*index, il.GetSourceIndirectRegisterOffset(source)));
        TARN_TRY(operands.OffsetIndex(value, *index, number));
        number = 0;
        if (inputs != translator.GetMaxInputNumber() + 1)
            TARN_TRY(operands.RemapIndex(value, *index, map.GetInputIndexPair()));
    }
    if (token.hasAccessRegister)
        TARN_TRY(operands.ScaleVertexIndex(value, il.GetSourceAccessRegister(source), il.GetSourceAccessRegisterOffset(source),
                                           vertexLength, index, true, vertex));
    else
        number = vertexLength * vertex;
    const bool isDualInstance = translator.GetStageCode() == static_cast<uint32_t>(VEC4_DISPATCH::DUAL_INSTANCE);
    return operands.ReadBlock(isDualInstance ? VEC4_ARRAY_READ_PACKED : VEC4_ARRAY_READ, map.GetInputBlockRegister(),
                              map.GetInputBlockCount(), value, number);
}

/// An input: a constant register from the map's input table, or through the stage's own loader where the stage reads
/// its inputs itself. Two inputs share a register when the two halves of a register are one primitive's two instances.
ErrorCode TranslateInputSource(const CLoomAOperands& operands, uint8_t flags, const CShaderInstruction& il, uint32_t source,
                               CIRInstructionList& block)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    switch (translator.GetStageFlagValue())
    {
    case 0: break;
    case 1: {
        CInstructionTranslator* owner = translator.GetOwner();
        return owner ? owner->LoadStageInputSource(flags, il, source, block) : TARN_FAIL("a stage input without a stage");
    }
    default: return TARN_FAIL("an input read mode that the vec4 path does not know");
    }
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    if (token.hasIndirectRegister || token.hasAccessRegister)
        return TranslateIndexedInputSource(operands, il, source);

    const bool isDualInstance = translator.GetStageCode() == static_cast<uint32_t>(VEC4_DISPATCH::DUAL_INSTANCE);
    uint32_t number = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    if (token.hasAccessOffset)
    {
        // The second index counts vertices, each of as many registers as the highest input needs.
        uint32_t vertexLength = translator.GetMaxInputNumber() + 1;
        if (isDualInstance)
            vertexLength += vertexLength & 1;
        number += vertexLength * static_cast<uint32_t>(il.GetSourceAccessOffset(source));
    }
    CVec4RegisterMap& map = operands.Map();
    if (!isDualInstance)
        return operands.Copy(operands.Source(source), map.GetFile2RegisterClamped(number));
    SIROperand half = SIROperand::MakeSource(map.GetFile2RegisterClamped(number / 2));
    half.SetElement(number % 2 != 0 ? 4 : 0);
    return operands.Move(BROADCAST_QUAD, operands.Source(source), half);
}

/// The stage layer that owns the translator, which the hull files are read and written through.
ErrorCode GetStageOwner(const CLoomAOperands& operands, CInstructionTranslator*& owner)
{
    owner = operands.Translator().GetOwner();
    return owner ? ErrorCode::Ok() : TARN_FAIL("a hull file without a stage layer");
}

/// An output read back: a constant register from the map's output table. The outputs of another control point (a vertex
/// index that is not this control point's own) are rows of the patch entry, which the hull stage reads.
ErrorCode TranslateOutputSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source,
                                CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    uint32_t number = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    const uint32_t value = operands.Source(source);
    const SShaderSourceRegisterToken* index = token.hasIndirectRegister ? &il.GetSourceIndirectRegister(source) : nullptr;
    const uint32_t vertex = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0u;
    const bool isTwoDimensional = vertex != 0 || (token.hasAccessRegister && il.GetSourceAccessRegister(source).type !=
                                                                                 IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID);
    if (isTwoDimensional)
    {
        CInstructionTranslator* owner = nullptr;
        TARN_TRY(GetStageOwner(operands, owner));
        if (index)
        {
            TARN_TRY(operands.LoadIndex(*index, il.GetSourceIndirectRegisterOffset(source)));
            TARN_TRY(operands.OffsetIndex(value, *index, number));
            number = 0;
        }
        const uint32_t stride = owner->GetControlPointRowCount();
        number += stride * vertex;
        if (token.hasAccessRegister)
            TARN_TRY(operands.ScaleVertexIndex(value, il.GetSourceAccessRegister(source),
                                               il.GetSourceAccessRegisterOffset(source), stride, index, false));
        return owner->ReadOutputRow(index || token.hasAccessRegister, number, source, block);
    }
    if (!index)
        return operands.Copy(value, operands.Map().GetThirdTableRegister(number));
    // The constant part goes into the index, so the read itself takes none.
    TARN_TRY(operands.LoadIndex(*index, il.GetSourceIndirectRegisterOffset(source)));
    TARN_TRY(operands.RemapOutputIndex(value, *index, number));
    CWordArray run;
    TARN_TRY(operands.IndexedOutputs(run));
    return operands.AccessRun(VEC4_ARRAY_READ, run.Span(), {value},
                              {IRRegister(run.Size() ? run[0] : 0), IRRegister(value).Channels(0), IRImmediate(0u)});
}

/// A patch constant (file 13). The control-point program reads it from its table, two to a register; the patch-constant
/// programs read the constant block of the patch entry into the operand register past the instruction's sources.
ErrorCode TranslatePatchConstantSource(const CLoomAOperands& operands, uint8_t flags, const CShaderInstruction& il,
                                       uint32_t source, CIRInstructionList& block)
{
    CInstructionTranslator* owner = nullptr;
    TARN_TRY(GetStageOwner(operands, owner));
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t number =
        token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    const uint32_t value = operands.Source(source);
    if (operands.Translator().GetStageCode() == static_cast<uint32_t>(VEC4_DISPATCH::DUAL_INSTANCE))
    {
        if (token.hasIndirectRegister)
            return owner->LoadStageInputSource(flags, il, source, block);
        SIROperand half = SIROperand::MakeSource(operands.Map().GetPatchConstantRegister(number / 2));
        half.SetElement(number % 2 != 0 ? 4 : 0);
        return operands.Move(BROADCAST_QUAD, value, half);
    }
    if (token.hasIndirectRegister)
    {
        const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
        TARN_TRY(operands.LoadIndex(index, il.GetSourceIndirectRegisterOffset(source)));
        TARN_TRY(operands.ConvertIndex(value, index));
    }
    const uint32_t spare = GetOpcodeSourceCount(il.GetOpcode());
    // The constant block starts behind the two rows of the patch header.
    TARN_TRY(owner->ReadPatchConstantRow(token.hasIndirectRegister, number + 2, spare, source, block));
    return operands.SplitIntoSourceRows(operands.Source(spare), source);
}

/// An output control point (file 14) of a patch-constant program: a row of the control-point blocks behind the constant
/// block, at the register and vertex indices, into the operand register past the instruction's sources.
ErrorCode TranslateOutputControlPointSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source,
                                            CIRInstructionList& block)
{
    CInstructionTranslator* owner = nullptr;
    TARN_TRY(GetStageOwner(operands, owner));
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const uint32_t stride = owner->GetControlPointRowCount();
    uint32_t number = token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u);
    if (token.hasAccessOffset)
        number += stride * static_cast<uint32_t>(il.GetSourceAccessOffset(source));
    const uint32_t value = operands.Source(source);
    const SShaderSourceRegisterToken* index = token.hasIndirectRegister ? &il.GetSourceIndirectRegister(source) : nullptr;
    if (index)
    {
        TARN_TRY(operands.LoadIndex(*index, il.GetSourceIndirectRegisterOffset(source)));
        TARN_TRY(operands.ConvertIndex(value, *index));
    }
    if (token.hasAccessRegister)
        TARN_TRY(operands.ScaleVertexIndex(value, il.GetSourceAccessRegister(source), il.GetSourceAccessRegisterOffset(source),
                                           stride, index, true));
    const uint32_t spare = GetOpcodeSourceCount(il.GetOpcode());
    TARN_TRY(owner->ReadControlPointOutputRow(index || token.hasAccessRegister, number, spare, source, block));
    return operands.SplitIntoSourceRows(operands.Source(spare), source);
}

/// A patch output (file 34) of an OpenGL control-point program, read as a source into its operand register or, with
/// `isDestination`, as the old value of a destination into its destination row. A relative index is put into that
/// register first.
template <class Token>
ErrorCode AccessPatchOutput(const CLoomAOperands& operands, const Token& token, uint32_t number,
                            const SShaderSourceRegisterToken* index, int32_t elementOffset, uint32_t operand, bool isDestination,
                            CIRInstructionList& block)
{
    CInstructionTranslator* owner = nullptr;
    TARN_TRY(GetStageOwner(operands, owner));
    if (index)
    {
        TARN_TRY(operands.LoadIndex(*index, elementOffset));
        TARN_TRY(operands.ConvertIndex(isDestination ? operands.Destination(operand) : operands.Source(operand), *index));
    }
    return owner->ReadPatchOutput(isDestination, token.hasIndirectRegister != 0, number, operand, block);
}

/// The invocation id of a geometry instance, from the payload's first register.
ErrorCode TranslateInstanceIdSource(const CLoomAOperands& operands, uint32_t source, CIRInstructionList& block)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    CRefPtr<CIRInstanceIdInstruction> made;
    TARN_TRY(CreateInstanceIdInstruction(made, block.Pool(), translator.GetExecutionWidth(),
                                         static_cast<VEC4_DISPATCH>(translator.GetStageCode())));
    made->Destination(0).SetRegister(operands.Source(source));
    made->Source(0).SetRegister(operands.Map().GetCachedRegister1());
    // The caller's flags are not the extraction's.
    return operands.IR().Insert(made);
}

/// A constant that the register layout pushed into the payload: the payload register and, at width 8, the dwords of the
/// constant within it. A constant beyond the pushed values, or at a run-time index, is not read.
ErrorCode TranslatePushedConstantSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source,
                                        const SRootConstantRecord& pushed)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    if (token.hasIndirectRegister)
        return TARN_FAIL("a pushed constant at a run-time index");
    const CShader* shader = translator.GetShader();
    const uint32_t base = operands.Map().GetPushedConstantBase();
    if (!shader || !shader->GetBindingInfo().PushesInlineData() || base == REGISTER_UNASSIGNED)
        return TARN_FAIL("pushed constants where the layout pushes none");
    const uint64_t offset = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u;
    uint32_t highestChannel = 0;
    for (uint32_t channel = 0; channel < 4; ++channel)
        highestChannel = std::max(highestChannel, (token.swizzle >> (2 * channel)) & 3u);
    if (pushed.valueCount <= highestChannel + 4 * offset)
        return TARN_FAIL("a constant beyond the pushed values");

    // A payload register holds eight dwords; at width 4 an IR register is half of one.
    const uint32_t width = translator.GetExecutionWidth();
    const uint32_t dword = pushed.location.registerIndex * SPayloadLocation::g_cRegisterWords + pushed.location.word +
                           4 * static_cast<uint32_t>(offset);
    const uint32_t number = base + dword / width;
    if (width == 8)
    {
        SIROperand part = SIROperand::MakeSource(number);
        part.SetElement(dword % width);
        return operands.Move(BROADCAST_QUAD, operands.Source(source), part);
    }
    return operands.Copy(operands.Source(source), number, width);
}

/// A constant buffer that an IL register selects: the buffer's index into a work register, then one constant read whose
/// binding-table index comes from it. Reads at a run-time element index take the element from work register 0; a buffer
/// whose descriptor lies in the payload is read through it.
ErrorCode TranslateSelectedConstantBufferSource(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t source,
                                                const SRegisterReference& reference, CIRInstructionList& block)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    CVec4RegisterMap& map = operands.Map();
    const SShaderSourceRegisterToken& token = il.GetSourceRegister(source);
    const CShader* shader = translator.GetShader();
    SOperandDescriptor descriptor = g_cFixedOperandDescriptor;
    if (shader && shader->GetClient() == CLIENT::D3D12)
        TARN_TRY(translator.ResolveOperandRegister(reference, descriptor));
    const bool hasPayloadSource = descriptor.IsInPayload();
    const bool isWide = translator.IsRiqLoomCFlag(hasPayloadSource);
    const uint32_t offset = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0u;
    const uint32_t width = translator.GetExecutionWidth();
    const uint32_t value = operands.Source(source);
    const uint32_t rows = map.GetRowCount();

    // The buffer's index, into work register 1 where work register 0 takes the element's. Its set-up runs on every lane.
    const uint32_t bufferRow = token.hasIndirectRegister ? 1 : 0;
    const uint32_t bufferIndex = operands.Work(bufferRow);
    const SShaderSourceRegisterToken& slot = il.GetSourceAccessRegister(source);
    TARN_TRY(translator.LoadOperandToTemp(operands.Flags(), bufferRow, slot,
                                          slot.hasIndirectOffset ? il.GetSourceAccessRegisterOffset(source) : 0, block));
    TARN_TRY(operands.PrepareResourceIndex(slot, bufferRow, true));
    const uint32_t bufferOffset = token.hasAccessOffset ? static_cast<uint32_t>(il.GetSourceAccessOffset(source)) : 0u;
    TARN_TRY(operands.Unmasked().Vec4(VEC4_ADD_I32, IRRegister(bufferIndex).Typed(IR_TYPE::F32),
                                      {IRRegister(bufferIndex).Typed(IR_TYPE::F32), IRImmediate(bufferOffset)}, 8));

    // One read into `result`: the header where the message takes one, then `addresses`, the payload source in slot
    // `payloadSlot` after the header, and the buffer index last.
    const auto read = [&](IR_OPCODE opcode, uint32_t result, uint32_t readWidth, uint32_t readRows,
                          std::initializer_list<CIRSource> addresses, uint32_t payloadSlot) -> ErrorCode {
        CIRDataMovementRef made;
        TARN_TRY(CreateDataMovementInstructionWithArray(made, block.Pool(), opcode, translator.GetPlatform(), readWidth, readRows,
                                                        true, 0, 0, hasPayloadSource));
        made->SetResourceIndex(token.number);
        made->SetResourceRangeIndex(reference.number);
        made->Destination(0).SetRegister(result);
        const uint32_t header = made->HasMessageHeader() ? 1 : 0;
        if (header != 0)
            made->Source(0).SetRegister(map.GetCachedRegister1());
        uint32_t position = header;
        for (const CIRSource& address : addresses)
            TARN_TRY(address.Fill(*made, position++));
        if (hasPayloadSource)
        {
            SIROperand& payload = made->Source(header + payloadSlot);
            payload = SIROperand::MakeSource(descriptor.valueRegister);
            payload.SetElement(descriptor.valueComponent);
            payload.SetScalar();
        }
        SIROperand& index = made->LastSource();
        index = SIROperand::MakeSource(bufferIndex);
        index.SetDataType(IR_TYPE::F32);
        operands.Flag(*made);
        return operands.IR().Insert(made);
    };
    // A read of two rows lands in `whole`, which is split into the source's rows.
    const auto splitRows = [&](uint32_t whole) { return operands.SplitIntoSourceRows(whole, source); };

    if (token.hasIndirectRegister)
    {
        const SShaderSourceRegisterToken& index = il.GetSourceIndirectRegister(source);
        TARN_TRY(operands.LoadIndex(index, il.GetSourceIndirectRegisterOffset(source)));
        // Constant-buffer slots are whole registers on the families of this path; others address them in bytes.
        const RENDER_CORE_FAMILY family = translator.GetPlatform().renderCoreFamily;
        const bool isWholeRegisterSlot = (family >= RENDER_CORE_FAMILY::LOOM_A && family <= RENDER_CORE_FAMILY::LOOM_D) ||
                                         family == RENDER_CORE_FAMILY::NEWEST;
        const auto swizzle = static_cast<uint8_t>(index.swizzle);
        uint32_t address = operands.Work(0);
        if (!isWholeRegisterSlot)
        {
            TARN_TRY(operands.Vec4(VEC4_SHL, IRRegister(value), {IRRegister(address).Channels(swizzle), IRImmediate(5u)},
                                   width == 8 ? 8 : width));
            address = value;
        }
        IR_OPCODE opcode = isWide ? LOAD_CONSTANT_DUAL_INDEXED_ADDR64 : LOAD_CONSTANT_DUAL_INDEXED;
        if (width == 8 && translator.GetWorkarounds().Has(WORKAROUND::CONSTANT_READ_VIA_SAMPLER))
            opcode = LOAD_CONSTANT_VIA_SAMPLER;
        if (width == 8)
            return read(opcode, value, 8, 1, {IRRegister(address).Channels(swizzle), IRImmediate(offset)}, 3);
        const uint32_t spare = operands.Source(GetOpcodeSourceCount(il.GetOpcode()));
        TARN_TRY(read(opcode, spare, width, 2, {IRRegister(address).Channels(swizzle), IRImmediate(offset)}, 3));
        return splitRows(spare);
    }

    const IR_OPCODE blockRead = isWide ? LOAD_CONSTANT_BLOCK_ADDR64 : LOAD_CONSTANT_BLOCK;
    if (width != 8)
    {
        // The rows are joined before the read and split after it.
        CRefPtr<CIRCombineInstruction> joined;
        if (rows == 1)
            TARN_TRY(operands.IR().Combine(COMBINE, IRRegister(value), {IRRegister(value)}, 1, &joined));
        else
            TARN_TRY(operands.IR().Combine(COMBINE, IRRegister(value),
                                           {IRRegister(value), IRRegister(map.GetBankRegister(1, source))}, 1, &joined));
        operands.Flag(*joined);
        TARN_TRY(read(blockRead, value, width, 2, {IRImmediate(offset)}, 1));
        return splitRows(value);
    }
    if (translator.GetConditionalNesting() == 0)
    {
        TARN_TRY(read(blockRead, value, 8, 1, {IRImmediate(offset)}, 1));
        return operands.Move(BROADCAST_QUAD, value, SIROperand::MakeSource(value));
    }
    // Inside a conditional only the enabled lanes may read.
    return read(isWide ? LOAD_CONSTANT_DUAL_ADDR64 : LOAD_CONSTANT_DUAL, value, 8, 1, {IRImmediate(offset)}, 2);
}

/// A constant buffer: from the payload where the register layout pushed its constants there, by the first level's read
/// where a constant selects the buffer.
ErrorCode TranslateConstantBufferSource(const CLoomAOperands& operands, uint8_t flags, const CShaderInstruction& il,
                                        uint32_t source, SHADER_MASK* writeMask, CIRInstructionList& block)
{
    CVec4TranslatorLoomA& translator = operands.Translator();
    SRegisterReference reference;
    const ErrorCode resolved = translator.ResolveSourceOperand(il, source, reference);
    const CShader* shader = translator.GetShader();
    const SRootConstantRecord* pushed = shader && shader->GetBindingInfo().HasRegisterLayout()
                                            ? shader->GetBindingInfo().registerLayout->FindRegisterRange(reference)
                                            : nullptr;
    if (pushed)
    {
        TARN_TRY(resolved);
        return TranslatePushedConstantSource(operands, il, source, *pushed);
    }
    // With the buffer chosen by a constant, the first level reads it whatever the resolution said.
    if (!il.GetSourceRegister(source).hasAccessRegister)
        return translator.CVec4Translator::TranslateSourceOperand(flags, il, source, writeMask, block);
    TARN_TRY(resolved);
    return TranslateSelectedConstantBufferSource(operands, il, source, reference, block);
}

/// What the load and the store of a destination read of it. An index past the last destination means the first.
struct SDestinationOperand
{
    SDestinationOperand(const CLoomAOperands& operands, const CShaderInstruction& il, uint32_t destination)
        : index(destination < il.GetNumDestinations() ? destination : 0), token(il.GetDestinationRegister(index)),
          value(operands.Destination(index)),
          offset(token.hasIndirectOffset ? static_cast<uint32_t>(il.GetDestinationIndirectOffset(index)) : 0u)
    {
    }
    bool IsIndexed() const { return token.hasIndirectRegister || token.hasIndirectOffset; }

    uint32_t index;
    const SShaderDestinationRegisterToken& token;
    uint32_t value; ///< the destination temporary
    uint32_t offset;
};

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateSourceOperand(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                       SHADER_MASK* writeMask, CIRInstructionList& block)
{
    const uint32_t operand = source < il.GetNumSources() ? source : 0;
    const CLoomAOperands operands(*this, flags, block);
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t value = operands.Source(operand);
    switch (il.GetSourceRegister(operand).type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: return TranslateTemporarySource(operands, flags, il, operand, writeMask, block);
    case IL_REGISTER_TYPE::SAMPLER:
    case IL_REGISTER_TYPE::RESOURCE:
    case IL_REGISTER_TYPE::UAV: return TranslateResourceIndexSource(operands, il, operand);
    case IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT_ID:
        return operands.Vec4(VEC4_MOV, IRRegister(value).Typed(IR_TYPE::I32), {IRRegister(map.GetFile15Register()).Channels(0)});
    case IL_REGISTER_TYPE::FORK_INSTANCE_ID:
    case IL_REGISTER_TYPE::JOIN_INSTANCE_ID:
        return operands.Vec4(VEC4_MOV, IRRegister(value).Typed(IR_TYPE::F32), {IRRegister(map.GetAuxRegisterA()).Channels(0)});
    case IL_REGISTER_TYPE::DOMAIN_POINT:
        return operands.Vec4(VEC4_MOV, IRRegister(value).Typed(IR_TYPE::F32), {IRRegister(map.GetAuxRegisterB())});
    case IL_REGISTER_TYPE::INPUT_VERTEX_COUNT: {
        const CInstructionTranslator* owner = GetOwner();
        const uint32_t count = owner ? owner->GetStageInstanceCount() : 0;
        return operands.Vec4(VEC4_MOV, IRRegister(value).Typed(IR_TYPE::I32), {IRImmediate(count)});
    }
    case IL_REGISTER_TYPE::INPUT: return TranslateInputSource(operands, flags, il, operand, block);
    case IL_REGISTER_TYPE::OUTPUT: return TranslateOutputSource(operands, il, operand, block);
    case IL_REGISTER_TYPE::GEOMETRY_INSTANCE_ID: return TranslateInstanceIdSource(operands, operand, block);
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: return TranslateConstantBufferSource(operands, flags, il, operand, writeMask, block);
    case IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT: return TranslatePatchConstantSource(operands, flags, il, operand, block);
    case IL_REGISTER_TYPE::OUTPUT_CONTROL_POINT: return TranslateOutputControlPointSource(operands, il, operand, block);
    case IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT: {
        const SShaderSourceRegisterToken& token = il.GetSourceRegister(operand);
        const uint32_t number =
            token.number + (token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(operand)) : 0u);
        return AccessPatchOutput(operands, token, number,
                                 token.hasIndirectRegister ? &il.GetSourceIndirectRegister(operand) : nullptr,
                                 il.GetSourceIndirectRegisterOffset(operand), operand, false, block);
    }
    default: return CVec4Translator::TranslateSourceOperand(flags, il, operand, writeMask, block);
    }
}

ErrorCode CVec4TranslatorLoomA::LoadArrayElementToWorkRegister(uint8_t flags, uint32_t indexTemporary, uint32_t array,
                                                               uint32_t offset, CIRInstructionList& block)
{
    const CLoomAOperands operands(*this, flags, block);
    if (!operands.IsArrayInRegisters(array))
        return CVec4Translator::LoadArrayElementToWorkRegister(flags, indexTemporary, array, offset, block);
    return operands.Copy(operands.Work(indexTemporary), operands.ArrayBase(array) + offset);
}

// ---- Destinations

ErrorCode CVec4TranslatorLoomA::LoadDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                       CIRInstructionList& block)
{
    const CLoomAOperands operands(*this, flags, block);
    const SDestinationOperand target(operands, il, destination);
    const auto& [operand, token, value, offset] = target;
    const bool isIndexed = target.IsIndexed();

    switch (token.type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: {
        if (!isIndexed || !operands.IsArrayInRegisters(token.number))
            return CVec4Translator::LoadDestinationOperand(flags, il, operand, block);
        const uint32_t base = operands.ArrayBase(token.number);
        if (!token.hasIndirectRegister)
            return operands.Copy(value, base + offset);
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
        TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
        TARN_TRY(operands.ConvertIndex(value, index));
        return operands.AccessRun(VEC4_ARRAY_READ, base, operands.ArrayLength(token.number), {value},
                                  {IRRegister(base), IRRegister(value).Channels(0), IRImmediate(offset)});
    }
    case IL_REGISTER_TYPE::UAV: {
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
        TARN_TRY(operands.Translator().LoadOperandToTemp(flags, 0, index, 0, block));
        TARN_TRY(operands.PrepareResourceIndex(index, 0, true));
        if (token.hasIndirectOffset)
            return operands.Vec4(VEC4_ADD_I32, IRRegister(value),
                                 {IRRegister(operands.Work(0)).Typed(IR_TYPE::F32), IRImmediate(offset)}, 8);
        return operands.Copy(value, operands.Work(0), 1);
    }
    case IL_REGISTER_TYPE::OUTPUT: {
        if (!token.hasIndirectRegister)
            return operands.Copy(value, GetVec4RegisterMap().GetThirdTableRegister(token.number + offset));
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
        TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
        TARN_TRY(operands.RemapOutputIndex(value, index, token.number + offset));
        CWordArray run;
        TARN_TRY(operands.IndexedOutputs(run));
        return operands.AccessRun(VEC4_ARRAY_READ, run.Span(), {value},
                                  {IRRegister(run.Size() ? run[0] : 0), IRRegister(value).Channels(0), IRImmediate(0u)});
    }
    case IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT:
        return AccessPatchOutput(operands, token, token.number + offset,
                                 token.hasIndirectRegister ? &il.GetDestinationIndirectRegister(operand) : nullptr,
                                 il.GetDestinationIndirectRegisterOffset(operand), operand, true, block);
    default: return CVec4Translator::LoadDestinationOperand(flags, il, operand, block);
    }
}

ErrorCode CVec4TranslatorLoomA::TranslateDestinationOperand(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                            CIRInstructionList& block, SHADER_MASK writeMask)
{
    const CLoomAOperands operands(*this, flags, block);
    const SDestinationOperand target(operands, il, destination);
    const auto& [operand, token, value, offset] = target;
    const bool isIndexed = target.IsIndexed();

    switch (token.type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: {
        if (!isIndexed || !operands.IsArrayInRegisters(token.number))
            return CVec4Translator::TranslateDestinationOperand(flags, il, operand, block, writeMask);
        // The whole element is written: a partial write loaded the element's old value first.
        const uint32_t base = operands.ArrayBase(token.number);
        if (!token.hasIndirectRegister)
            return operands.Copy(base + offset, value);
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
        const uint32_t scaled = operands.Source(0);
        TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
        TARN_TRY(operands.ConvertIndex(scaled, index));
        return operands.AccessRun(VEC4_ARRAY_WRITE, base, operands.ArrayLength(token.number), {base, operands.Source(1)},
                                  {IRRegister(base), IRRegister(scaled).Channels(0), IRRegister(value), IRImmediate(offset)});
    }
    case IL_REGISTER_TYPE::OUTPUT: {
        if (token.hasIndirectRegister)
        {
            const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
            const uint32_t remapped = operands.Source(0);
            TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
            TARN_TRY(operands.RemapOutputIndex(remapped, index, token.number + offset));
            CWordArray run;
            TARN_TRY(operands.IndexedOutputs(run));
            const uint32_t first = run.Size() ? run[0] : 0;
            return operands.AccessRun(VEC4_ARRAY_WRITE, run.Span(), {first, operands.Source(1)},
                                      {IRRegister(first), IRRegister(remapped).Channels(0), IRRegister(value), IRImmediate(0u)});
        }
        const uint32_t output = GetVec4RegisterMap().GetThirdTableRegister(token.number + offset);
        if (writeMask == SHADER_MASK::XYZW)
            return operands.Copy(output, value);
        return operands.Vec4(VEC4_MOV, IRRegister(output).Typed(IR_TYPE::F32).Channels(static_cast<uint8_t>(writeMask)),
                             {IRRegister(value)});
    }
    case IL_REGISTER_TYPE::OUTPUT_PATCH_CONSTANT: {
        CInstructionTranslator* owner = nullptr;
        TARN_TRY(GetStageOwner(operands, owner));
        if (token.hasIndirectRegister)
        {
            // The hull stage finds a relative index in operand register 0.
            const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(operand);
            TARN_TRY(operands.LoadIndex(index, il.GetDestinationIndirectRegisterOffset(operand)));
            TARN_TRY(operands.ConvertIndex(operands.Source(0), index));
        }
        return owner->WritePatchOutput(token.number + offset, token.hasIndirectRegister, static_cast<uint8_t>(token.writeMask),
                                       operand, flags, block);
    }
    default: return CVec4Translator::TranslateDestinationOperand(flags, il, operand, block, writeMask);
    }
}

} // namespace TARN
