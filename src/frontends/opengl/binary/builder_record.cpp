// A shader builder in a program binary: its declarations, the fields of its stage, and its instructions.
#include "frontends/opengl/binary/binary_records.h"
#include "il/builders/shader_record.h"

#include <tarn/shader_enums.h>

namespace TARN
{
namespace
{

// How many values the format allows each field, which also fixes the field's width.
constexpr uint32_t g_cVersionCount = 6;
// A field of n values takes FixedWidth(n) bits: 9 modes need 4, 58 usages 6 and 197 formats 8.
// Raising a count past a power of two widens the field and shifts everything stored after it.
constexpr uint32_t g_cInterpolationModeCount = 9;
constexpr uint32_t g_cStoredUsageCount = 58;
constexpr uint32_t g_cReturnTypeCount = 8;
constexpr uint32_t g_cSurfaceFormatCount = 197;
constexpr uint32_t g_cAccessModeCount = 4;
constexpr uint32_t g_cDenormModeCount = 3;
constexpr uint32_t g_cTopologyCount = 54;
constexpr uint32_t g_cInputPrimitiveCount = 39;
constexpr uint32_t g_cClearShaderTypeCount = 3;
constexpr uint32_t g_cTessellatorDomainCount = 3;
constexpr uint32_t g_cPartitioningCount = 4;
constexpr uint32_t g_cOutputPrimitiveCount = 4;

/// A few bits can describe any number of flags, so the size of the stream sets no limit. No real shader comes near this one.
constexpr uint32_t g_cMaxFlagCount = 1u << 20;
/// The control points of a patch: no input primitive names a larger patch. The compile sizes its register tables, payloads
/// and threads by these counts, so a stored count beyond them is refused.
constexpr uint32_t g_cMaxControlPointCount = static_cast<uint32_t>(GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_32) -
                                             static_cast<uint32_t>(GSHADER_INPUT_PRIMITIVE_TYPE::PATCH_1) + 1;
/// The record keeps an array's size in 16 bits.
constexpr uint32_t g_cArraySizeLimit = uint32_t{UINT16_MAX} + 1;

/// What a list of registers stores beyond masks and usages.
enum class REGISTER_FORM
{
    // Inputs still store the usage index of each channel in this form; outputs leave it out.
    BARE,
    // Adds to inputs the flag that the register is indexed. TransferOutputs treats it like BARE.
    INDEXABLE,
    // Adds the interpolation mode and the indexed flag to inputs, and the usage index with the
    // indexed and invariant flags to outputs.
    FULL,
};

template <class Slot>
uint32_t LengthOf(const CSparseArray<Slot>& array)
{
    return static_cast<uint32_t>(array.Slots().size());
}

/// The length, then for each index whether it is declared and, if so, its record.
template <class Record>
void TransferRecords(CFieldStream& stream, CSparseRecordArray<Record>& array, auto transfer)
{
    // Each index costs at least its flag, so a stored length beyond the bits that are left is
    // refused before the loop starts.
    const uint32_t length = stream.ExchangeCount(LengthOf(array));
    for (uint32_t index = 0; index < length && stream.IsGood(); ++index)
    {
        // On reading, the argument is ignored and the stored flag decides whether a record is
        // made.
        if (!stream.ExchangeFlag(array.Get(index) != nullptr))
            continue;
        // On writing the record exists already. On reading a null result fails the stream, which
        // also ends the loop.
        Record* record = array.GetOrAdd(index);
        if (stream.Require(record != nullptr))
            transfer(*record);
    }
}

// Goes channel by channel, so that declared channels keep their own usage and usage index. An
// undeclared channel costs a single bit.
void TransferInputs(CFieldStream& stream, CRegisterArray& registers, REGISTER_FORM form)
{
    TransferRecords(stream, registers, [&](SRegisterRecord& record) {
        bool isFirst = true;
        for (SChannelRecord& channel : record.channels)
        {
            stream.Flags(channel.declared);
            if (!channel.declared)
                continue;
            if (form == REGISTER_FORM::FULL)
                stream.Choice(channel.interpolationMode, g_cInterpolationModeCount);
            // Every channel has this flag, but only that of the first declared one counts: were it always that of x, an
            // input without x would lose it. Where x is declared the bits are the same.
            if (form != REGISTER_FORM::BARE && stream.ExchangeFlag(isFirst && record.indexed) && isFirst)
                stream.Store(record.indexed, true);
            stream.Choice(channel.usage, g_cStoredUsageCount);
            stream.Unsigned(channel.usageIndex);
            // Reached only for declared channels, so an input that declares just z and w carries
            // its indexed flag with z.
            isFirst = false;
        }
    });
}

/// All channels of a register share the usage of the highest one.
void TransferOutputs(CFieldStream& stream, CRegisterArray& registers, REGISTER_FORM form)
{
    // The mask and the shared channel are copies. On writing nothing here alters the record; on
    // reading the stream replaces them before they are spread over the channels.
    TransferRecords(stream, registers, [&](SRegisterRecord& record) {
        SHADER_MASK mask = record.Mask();
        SChannelRecord shared = record.HighestChannel();
        stream.Bits(mask, g_cChannelCount);
        stream.Choice(shared.usage, g_cStoredUsageCount);
        // In the other forms the usage index is not in the stream, and the reader keeps the one
        // that the new record gave.
        if (form == REGISTER_FORM::FULL)
        {
            stream.Unsigned(shared.usageIndex);
            stream.Flags(record.indexed, record.invariant);
        }
        // The stream holds no declared flag for outputs, since the mask says it. The copy is
        // marked on writing too, but Store passes it on only while reading.
        shared.declared = true;
        for (const SHADER_CHANNEL channel : ChannelsOf(mask))
            stream.Store(record.channels[ChannelIndex(channel)], shared);
    });
}

/// Patch constants are declared channel by channel, so one usage for the register would change the shader.
bool HasOneUsageEach(const CRegisterArray& registers)
{
    for (const COwnedPtr<SRegisterRecord>& record : registers.Slots())
    {
        // An index without a record counts as an empty mask and cannot break the rule.
        for (const SHADER_CHANNEL channel : ChannelsOf(record ? record->Mask() : SHADER_MASK::NONE))
        {
            if (record->channels[ChannelIndex(channel)].usage != record->HighestChannel().usage)
                return false;
        }
    }
    return true;
}

/// The length, then runs of equal flags.
void TransferFlags(CFieldStream& stream, CFlagArray& flags)
{
    // The span keeps the size it had before reading. The reader's decisions come from the stream,
    // so the array may grow below without this span being looked up again for a fresh, empty one.
    const std::span<const uint8_t> written = flags.Slots();
    // The limit is exclusive, so g_cMaxFlagCount itself passes.
    const uint32_t length = stream.ExchangeIndex(LengthOf(flags), g_cMaxFlagCount + 1);
    for (uint32_t start = 0; start < length && stream.IsGood();)
    {
        uint32_t last = start;
        // Flags 1, 1, 0 make a length of 3 and two runs: set with 1 more, then clear with 0 more.
        // Bytes are compared as they are, so two different bytes that are not 0 form separate runs
        // of set flags, which reads back the same.
        while (last + 1 < written.size() && written[last + 1] == written[start])
            ++last;
        const bool isSet = stream.ExchangeFlag(start < written.size() && written[start]);
        // A run stores how many flags follow its first one. The limit is what remains from start
        // on, so last stays below length and the loop moves on by at least one each time.
        last = start + stream.ExchangeIndex(last - start, length - start);
        // A clear run puts nothing into the array. Room is made once for the end of the run,
        // before its flags are set.
        if (stream.IsReading() && isSet && stream.Require(flags.MakeRoomFor(last)))
        {
            for (uint32_t number = start; number <= last; ++number)
                s_shader::SetRegisterByte(flags, number);
        }
        start = last + 1;
    }
}

void TransferArraySizes(CFieldStream& stream, CSparseArray<uint16_t>& sizes)
{
    const uint32_t length = stream.ExchangeCount(LengthOf(sizes));
    for (uint32_t index = 0; index < length && stream.IsGood(); ++index)
    {
        // On writing, Find has to give an entry for every index below the length. On reading there
        // is none yet, and the 0 is only a start value for the stream to replace.
        uint16_t size = stream.IsReading() ? uint16_t{0} : *sizes.Find(index);
        stream.Index(g_cArraySizeLimit, size);
        // The size went through a local because the entry is created only here. An entry that
        // cannot be stored fails the stream.
        if (stream.IsReading())
            stream.Require(sizes.Store(index, size));
    }
}

/// As many records as are declared, from index 0 on.
template <class Record>
void TransferLinkageRecords(CFieldStream& stream, CSparseArray<Record>& array, auto transfer)
{
    // Only the number of declared records is stored and no flag for each index, so the writer
    // relies on them having no gaps.
    const uint32_t count = stream.ExchangeCount(array.Count());
    // On reading, an empty record is stored before the body looks it up. On writing the condition
    // only asks whether the stream is still good.
    for (uint32_t index = 0; index < count && stream.Require(!stream.IsReading() || array.Store(index, Record())); ++index)
    {
        Record& record = *array.Find(index);
        // Being in the list is what declares the record, so the reader sets the flag itself.
        stream.Store(record.declared, true);
        transfer(record);
    }
}

void TransferBindings(CFieldStream& stream, s_shader& builder)
{
    // Resources and views begin with the same two fields; a view goes on with its format, access
    // mode and coherence.
    const auto transferResource = [&](SResourceRecord& resource) {
        stream.Choice(resource.type, g_cStoredResourceTypeCount);
        stream.Choice(resource.returnType, g_cReturnTypeCount);
    };
    TransferRecords(stream, builder.resources, transferResource);
    TransferRecords(stream, builder.views, [&](SResourceRecord& view) {
        transferResource(view);
        stream.Choice(view.format, g_cSurfaceFormatCount);
        stream.Choice(view.accessMode, g_cAccessModeCount);
        stream.Flags(view.coherent);
    });
    TransferRecords(stream, builder.samplers,
                    [&](SHADER_SAMPLER_TYPE& type) { stream.Choice(type, g_cStoredResourceTypeCount); });
    // The stage is known before any declaration is passed, so both directions take the same branch
    // and no flag is needed.
    if (builder.stage == SHADER_TYPE::COMPUTE)
        TransferRecords(stream, builder.sharedMemory,
                        [&](SSharedMemoryRecord& block) { stream.Unsigned(block.byteCount, block.alignment); });
    TransferFlags(stream, builder.constantRegisters);
    TransferFlags(stream, builder.constantBuffers);
}

// The order of these calls is the layout of the stream. Moving one, or changing its form, makes
// binaries written before unreadable.
void TransferDeclarations(CFieldStream& stream, s_shader& builder)
{
    using enum REGISTER_FORM;
    TransferInputs(stream, builder.inputs, FULL);
    TransferOutputs(stream, builder.outputs, FULL);
    TransferInputs(stream, builder.patchConstantInputs, INDEXABLE);
    TransferInputs(stream, builder.outputControlPointInputs, INDEXABLE);
    // Has to come before the transfer: the writer refuses a shader whose patch constant registers
    // mix usages, because TransferOutputs would store only the usage of the highest channel. On
    // reading, the array has not been filled from the stream yet.
    stream.Require(HasOneUsageEach(builder.patchConstants));
    TransferOutputs(stream, builder.patchConstants, BARE);
    TransferFlags(stream, builder.temporaries);
    TransferFlags(stream, builder.pixelToSampleRegisters);
    TransferArraySizes(stream, builder.indexedTemporaryArrays);
    TransferBindings(stream, builder);

    // The signatures take the bare form, so interpolation modes, indexed flags and invariance are
    // not kept for them.
    TransferInputs(stream, builder.inputSignature, BARE);
    TransferOutputs(stream, builder.outputSignature, BARE);
    TransferInputs(stream, builder.patchConstantInputSignature, BARE);
    TransferOutputs(stream, builder.patchConstantSignature, BARE);

    TransferFlags(stream, builder.functionBodies);
    TransferLinkageRecords(stream, builder.functionTables, [&](SFunctionTableRecord& table) { stream.Words(table.bodies); });
    TransferLinkageRecords(stream, builder.interfaces, [&](SInterfaceRecord& array) {
        stream.Unsigned(array.arraySize, array.callSiteCount);
        stream.Words(array.tables);
    });
    // No count is stored, so writer and reader must hold the same number of modes. Each takes 2
    // bits.
    for (TARN_FLOAT_DENORM_MODE& mode : builder.denormModes)
        stream.Choice(mode, g_cDenormModeCount);
}

// Nothing in the stream marks which fields follow; the stage exchanged earlier decides. A new
// field for one stage changes the layout for that stage only.
void TransferStageFields(CFieldStream& stream, s_shader& builder)
{
    switch (builder.stage)
    {
    case SHADER_TYPE::VERTEX: break;
    case SHADER_TYPE::GEOMETRY:
        stream.Unsigned(builder.geometry.maxOutputVertexCount, builder.geometry.invocationCount);
        stream.Choice(builder.geometry.outputTopology, g_cTopologyCount);
        stream.Choice(builder.geometry.inputPrimitive, g_cInputPrimitiveCount);
        stream.Flags(builder.geometry.usesPrimitiveId, builder.geometry.usesInvocationId);
        break;
    case SHADER_TYPE::PIXEL:
        stream.Flags(builder.pixel.isPositionCenter, builder.pixel.isYPositionInverted);
        stream.Choice(builder.pixel.clearShaderType, g_cClearShaderTypeCount);
        stream.Flags(builder.pixel.writesStencil);
        break;
    case SHADER_TYPE::HULL:
        // Index excludes its limit, and the added 1 lets a patch of the largest size through.
        stream.Index(g_cMaxControlPointCount + 1, builder.hull.inputControlPointCount, builder.hull.outputControlPointCount);
        stream.Flags(builder.hull.usesPrimitiveId, builder.hull.usesOutputControlPointId);
        break;
    case SHADER_TYPE::DOMAIN_SHADER:
        stream.Index(g_cMaxControlPointCount + 1, builder.domain.inputControlPointCount);
        stream.Choice(builder.domain.domain, g_cTessellatorDomainCount);
        stream.Bits(builder.domain.domainMask, g_cChannelCount);
        stream.Choice(builder.domain.partitioning, g_cPartitioningCount);
        stream.Choice(builder.domain.outputPrimitive, g_cOutputPrimitiveCount);
        stream.Flags(builder.domain.usesPrimitiveId);
        break;
    case SHADER_TYPE::COMPUTE:
        // The three forms of check differ here: these sizes are plain unsigned numbers, with no
        // limit applied while reading.
        for (uint32_t& size : builder.compute.threadGroupSize)
            stream.Unsigned(size);
        break;
    }
}

/// All that lies between the stage and the instructions.
void TransferFields(CFieldStream& stream, s_shader& builder)
{
    TransferDeclarations(stream, builder);
    TransferStageFields(stream, builder);
    stream.Flags(builder.needsPrecise);
}

} // namespace

// Version and stage come first, since the reader has to create the builder from them before it can
// fill in fields. A builder that has lost a declaration is refused, as the binary would describe a
// different shader.
void WriteShaderIfcBody(CFieldStream& stream, const s_shader& builder)
{
    stream.Require(!builder.hasLostDeclaration);
    stream.ExchangeChoice(builder.version, g_cVersionCount);
    stream.ExchangeChoice(builder.stage, g_cShaderTypeCount);
    // The transfer functions take references that can be assigned, to serve both directions. Store
    // assigns only while reading, so the cast does not change the fields of the builder.
    TransferFields(stream, const_cast<s_shader&>(builder));
    // The reader loops by this count, so it must match the number of instructions that the walk
    // below passes.
    stream.ExchangeCount(builder.instructions.instructionCount);
    const ErrorCode status = builder.ForEachInstruction([&](CShaderInstruction& instruction) {
        TransferInstruction(stream, instruction);
        return TARN_CHECK(stream.IsGood());
    });
    // Covers a walk that ends early for a reason of its own: the stream would still look good
    // while fewer instructions follow than the count says.
    stream.Require(status.Succeeded());
}

// Gives null for any failure, be it a bad field, a stage other than the expected one, or an
// instruction that does not compile.
COwnedPtr<s_shader> ReadShaderIfcBody(CFieldStream& stream, SHADER_TYPE stage)
{
    const auto version = stream.ExchangeChoice(SHADER_VERSION_TYPE{}, g_cVersionCount);
    // On reading, the call returns the stored stage, which is compared with the wanted one. A
    // failed read gives code 0, which could equal the stage, but Require also reports the failed
    // stream and so still ends here.
    if (!stream.Require(stream.ExchangeChoice(stage, g_cShaderTypeCount) == stage))
        return nullptr;
    COwnedPtr<s_shader> builder = MakeOwned<s_shader>(version, stage);
    if (!stream.Require(builder != nullptr))
        return nullptr;

    TransferFields(stream, *builder);
    // A refused count comes back as 0, and the loop does not start.
    for (uint32_t left = stream.ExchangeCount(0); left != 0 && stream.IsGood(); --left)
    {
        // Made anew each round: the transfer leaves fields untouched that are not in the stream,
        // so values of the previous instruction would otherwise remain.
        CShaderInstruction instruction;
        TransferInstruction(stream, instruction);
        // The order matters: nothing is compiled after a failed read, and only an instruction that
        // compiled is appended.
        stream.Require(stream.IsGood() && instruction.Compile(version).Succeeded() && builder->AppendInstruction(instruction));
    }
    // After a failure a partly filled builder is dropped here rather than handed out.
    return stream.IsGood() ? std::move(builder) : nullptr;
}

} // namespace TARN
