// The sampler messages of the SIMD path: samples, gathers, loads and resource queries. One message for each instance, or
// for each eight-lane half where the record or the opcode asks for it, serves every channel: its sources are the payload,
// in a fixed order, then the binding-table and sampler indices where they are in registers, then the header; its response
// is a block of registers that starts at a scratch temporary and is then split into the destination's components.
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/kinds/sampler/sampler_instruction.h"
#include "ir/opcode_table.h"
#include "translate/simd/simd_translator.h"

#include <tarn/shader_binding_decl.h>

#include <array>
#include <span>

namespace TARN
{

namespace
{

/// One value of the payload: a record read at an explicit channel.
struct SPayloadPart
{
    // The pointer is borrowed. The emitters take it from their operands, which have to outlive the
    // call to EmitSamplerMessageLoop that reads the payload.
    const SOperandRecord* record;
    uint32_t channel;
};

/// How a message's response reaches the destination.
enum class UNPACK : uint8_t
{
    // The response is left where it is. EmitSampleMessage chooses this for an unsplit message that
    // returns feedback only, where the status copy has already taken what is wanted.
    NONE,
    GATHER, ///< the four values into the destination's four components
    SPLIT,  ///< the values of both halves into the destination and a second temporary
};

/// The first register of the sampler's declared range; 0 without a declaration.
uint32_t DeclaredSamplerRegister(const CSimdTranslator::SSampleOperands& operands)
{
    // PrepareMessageSampler uses this both to decide whether the state header is needed and to
    // build it, so the two steps agree on where the range starts.
    return operands.samplerDeclaration ? operands.samplerDeclaration->GetLBound(operands.declarationIndex) : 0;
}

/// The sampler as the operand resolved it: in model 5.1 the register, not the id of its range. A message without a sampler
/// keeps the operand's own number.
uint32_t ResolvedSamplerNumber(const CSimdTranslator::SSampleOperands& operands)
{
    return operands.sampler.type == IL_REGISTER_TYPE::SAMPLER ? operands.sampler.number : operands.samplerRegister;
}

/// A surface or sampler index in registers that belong to no register file.
bool HasIndexWithoutRegisterFile(const CSimdTranslator::SSampleOperands& operands)
{
    // An index that is not in a register is skipped by the first half of each test, so an
    // immediate index does not count as a failure.
    return (IsInRegister(operands.surfaceIndex) && !operands.surfaceIndex.HasRegisterFile()) ||
           (IsInRegister(operands.samplerIndex) && !operands.samplerIndex.HasRegisterFile());
}

bool IsTwoDimensional(SHADER_RESOURCE_TYPE type)
{
    // This guards the emitters that hard-code their coordinate count: with these two types it is
    // 2, or 3 with an array index.
    return type == SHADER_RESOURCE_TYPE::TEXTURE_2D || type == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY;
}

} // namespace

/// What a sampler message binds besides its payload: the surface and sampler indices that registers hold, the header, and
/// the numbers of the descriptor.
struct SMessageBinding
{
    // Null means that the index is no source of its own. The loop derives the request's source
    // flags from these pointers, so the instruction is created with exactly the index sources that
    // are filled in later.
    const SOperandRecord* surfaceSource = nullptr;
    const SOperandRecord* samplerSource = nullptr;
    const SOperandRecord* headerSource = nullptr;
    uint32_t surfaceNumber = 0;
    uint32_t bindingNumber = 0;
    uint32_t samplerRegister = 0;
    uint32_t samplerIndex = 0;
    // When false, the loop leaves the instruction's alternate-resource setting as creation made
    // it, whatever the record's view flag says.
    bool setsViewFlag = false;
    // Set together with the state header, which has to be sent even if the instruction would do
    // without a header.
    bool forcesHeader = false;
};

/// What one sampler message emitter asks of the common frame.
struct CSimdTranslator::SMessageSetup
{
    // The setup holds references, pointers and a span into its caller's locals. It is meant for a
    // single call of EmitSamplerMessageLoop and must not be kept beyond it.
    IR_OPCODE opcode;
    const SSamplerMessageRecord& message;
    // Each pass of the loop writes this block and unpacks it before the next pass writes it again,
    // so one temporary serves every pass.
    CTemporary& response;
    /// Whose instances the loop covers with the shortcut; without it, every instance of the program.
    const CTemporary* shortcut = nullptr;
    EMISSION_WIDTH width = EMISSION_WIDTH::FULL;
    // The number of coordinates given to the instruction's creation, not the length of the
    // payload: an array load with two control words and a level has 3 here but seven parts.
    uint32_t parameterCount = 0;
    bool isArray = false;
    bool hasClamp = false;
    STexelOffsets offsets = {};
    // Part 0 goes to source 0, part 1 to source 1 and so on, so the order in which an emitter
    // fills its array is the order of the message.
    std::span<const SPayloadPart> payload = {};
    SMessageBinding binding = {};
    /// The header only where the instruction itself needs one.
    bool headerOnRequest = false;
    // GATHER is the default, so an emitter that leaves this alone must give a `result` that names
    // all four channels.
    UNPACK unpack = UNPACK::GATHER;
    // Dereferenced for GATHER and SPLIT; `second` is dereferenced for SPLIT alone. Either may stay
    // null where the chosen unpacking does not use it.
    const COperandRef* result = nullptr;
    const COperandRef* second = nullptr;
    /// With the record's feedback flag: where the status goes, and whether the message is a derivative sample.
    const COperandRef* feedback = nullptr;
    bool isDerivative = false;
};

/// The sampler of a sample message. An index past what the descriptor holds points the header at the sampler's state.
struct CSimdTranslator::SMessageSampler
{
    // The read record points at the sibling temporary, which is declared first and so is
    // constructed first. A copy of this object would still refer to the original's header, so it
    // is created in place and passed by reference.
    explicit SMessageSampler(CEmitScope& scope) : stateHeader(scope, {.components = 1}), stateHeaderRead(&stateHeader) {}

    /// The surface and sampler indices that registers hold, the header and the numbers of the descriptor.
    SMessageBinding Binding(const SSampleOperands& operands) const
    {
        // With the state header in use, the sampler index is no longer sent as a source, since it
        // has gone into building that header, and the operand's own header gives way to it. The
        // result points into `operands` and into this object, so both must live until the message
        // loop is done, and PrepareMessageSampler must have run before.
        return {.surfaceSource = IsInRegister(operands.surfaceIndex) ? &operands.surfaceIndex : nullptr,
                .samplerSource = IsInRegister(operands.samplerIndex) && !usesStateHeader ? &operands.samplerIndex : nullptr,
                .headerSource = usesStateHeader ? &stateHeaderRead : &operands.header,
                .surfaceNumber = operands.surfaceNumber,
                .bindingNumber = operands.resource.number,
                .samplerRegister = operands.samplerRegister,
                .samplerIndex = samplerIndex,
                .setsViewFlag = true,
                .forcesHeader = usesStateHeader};
    }

    // Written by PrepareMessageSampler only when `usesStateHeader` becomes true; otherwise Binding
    // does not refer to it.
    CTemporary stateHeader;
    const SOperandRecord stateHeaderRead;
    bool usesStateHeader = false;
    /// The index that the descriptor names.
    uint32_t samplerIndex = 0;
};

// Decides how the sampler is named: by the descriptor's index alone, by an index source, or
// through a header that points at the sampler's state. It may emit code for that header, so it has
// to be called before the message loop appends the message that reads it.
ErrorCode CSimdTranslator::PrepareMessageSampler(const SSampleOperands& operands, uint32_t immediateIndex,
                                                 SMessageSampler& sampler)
{
    const bool hasSamplerRegister = IsInRegister(operands.samplerIndex);
    const uint32_t declared = DeclaredSamplerRegister(operands);
    sampler.usesStateHeader = NeedsSamplerStateOffset(operands.samplerIndex, declared);
    // The starting value, which the branches below may change. An immediate index of 3 without the
    // state header stays 3, or becomes 6 where the extended sampler range is in use; for an index
    // in a register without the header it is left as given.
    sampler.samplerIndex = immediateIndex;
    if (sampler.usesStateHeader)
    {
        // Filled by EmitSamplerStatePointer with the part of an immediate index that the
        // descriptor still has to name.
        uint32_t remaining = 0;
        TARN_TRY(Record(EmitSamplerStatePointer(sampler.stateHeader, operands.samplerIndex, operands.sampler, declared,
                                                operands.header, remaining)));
        // An index in a register has no number that the descriptor could name, so it gets 0 and
        // the header alone selects the sampler.
        sampler.samplerIndex = hasSamplerRegister ? 0 : remaining;
    }
    else if (!hasSamplerRegister && UsesExtendedSamplerRange())
        sampler.samplerIndex *= 2;
    return Scope().Status();
}

// Takes apart a response that carries a status register behind its data. It has to run after the
// message is appended and before the response is unpacked, because the unpacking expects data
// only. With two rows per channel the data fills registers 0 to 7 and the status is register 8; a
// status-only response has it in register 2.
ErrorCode CSimdTranslator::EmitFeedbackCopies(const SSamplerMessageRecord& message, bool isDerivative, bool isSplit,
                                              CTemporary& response, const COperandRef& feedback)
{
    // The block copies take their offsets in bytes, so register counts are scaled by this.
    constexpr uint32_t g_cRegisterBytes = 32;
    CEmitScope& scope = Scope();
    const uint32_t rows = scope.GetRegisterRows();
    // The status follows the data: one row of it, or four channels of rows.
    const bool isStatusOnly = message.returnsFeedbackOnly && !isDerivative;
    // A derivative sample counts as four channels even when only feedback is wanted: two rows give
    // 8 registers for it, against 2 for another status-only message.
    const uint32_t dataRows = isStatusOnly ? rows : 4 * rows;
    // One register is copied, but the block is described as the data plus that register, so that
    // the status lies inside its bounds.
    const SBlockCopyDescriptor status = {
        .flags = static_cast<uint8_t>(INSTRUCTION_FLAG::NO_MASK),
        .keepsScopeWidth = isSplit,
        .shape = {.blockRegisters = dataRows + 1, .runRegisters = 1, .offsetUnit = g_cRegisterBytes}};
    // The status starts right after the data: 8 data registers place it at byte 256, 2 at byte 64.
    TARN_TRY(EmitBlockCopy(feedback, status, SOperandRecord::InitImmediateBits(dataRows * g_cRegisterBytes),
                           SOperandRecord(response)));
    // Nothing is left to split here. A derivative sample goes on in any case, as its emitter keeps
    // the default gather, which reads the four data channels.
    if (isStatusOnly)
        return scope.Status();
    // The data without the status, for the split that follows.
    const SBlockCopyDescriptor data = {
        .keepsScopeWidth = true,
        .laneUse = isDerivative || isSplit ? LANE_USE::FIXED_WIDTH : LANE_USE::SCALING,
        .shape = {.blockRegisters = dataRows + 1, .runRegisters = dataRows, .offsetUnit = g_cRegisterBytes}};
    // Source and destination are the same temporary and the offset is 0; the run of `dataRows`
    // registers ends just before the status.
    return EmitBlockCopy(COperandRef(response), data, SOperandRecord::InitImmediateBits(0), SOperandRecord(response));
}

// The common frame of the sampler emitters. Each pass creates one instruction, fills its payload,
// indices and header, appends it, copies the feedback status out and then unpacks the response.
// The emitters must have materialized immediates and prepared the sampler beforehand, since those
// steps append code of their own that the message depends on.
ErrorCode CSimdTranslator::EmitSamplerMessageLoop(const SMessageSetup& setup)
{
    CEmitScope& scope = Scope();
    const SSamplerMessageRecord& message = setup.message;
    const SMessageBinding& binding = setup.binding;
    // Besides choosing the steps, this tells the modifiers and the feedback copies that each
    // message covers a half only.
    const bool isSplit = setup.width == EMISSION_WIDTH::HALVES;
    const bool isLoomD = GetPlatform().renderCoreFamily == RENDER_CORE_FAMILY::LOOM_D;
    CLaneRange steps = setup.shortcut ? scope.Instances(*setup.shortcut, setup.width) : scope.AllInstances(setup.width);
    for (const SLanes lanes : steps)
    {
        // Creation fixes the number and the layout of the sources from this request, so it has to
        // describe the same surface and sampler sources, coordinates and clamp that the code below
        // fills in.
        const SSamplerRequest request = {
            .opcode = setup.opcode,
            .coordinateCount = setup.parameterCount,
            .hasLodParameter = setup.hasClamp,
            .isArray = setup.isArray,
            .width = lanes.width,
            .registerCount = lanes.rows,
            .hasSurfaceSource = binding.surfaceSource != nullptr,
            .hasSamplerSource = binding.samplerSource != nullptr,
            .offsets = setup.offsets,
            .requestFlags = message.destinationMask,
            .shaderStage = GetShader() ? std::optional<SHADER_TYPE>(GetStage()) : std::nullopt,
            .hasGatherComponent = message.isGather,
            .gatherComponent = message.gatherChannel,
            .returnsStatus = isLoomD && message.returnsFeedback,
            .returnsStatusOnly = isLoomD && message.returnsFeedbackOnly,
        };
        CRefPtr<CIRSamplerInstruction> made;
        // On failure there may be no instruction to fill, so the loop is left before `made` is
        // touched and the status is returned at the end.
        scope.SetStatus(CreateSamplerInstruction(made, scope.Pool(), GetWorkarounds(), GetPlatform(), request));
        if (!scope.IsOk())
            break;
        uint32_t slot = 0;
        for (const SPayloadPart& part : setup.payload)
        {
            // A payload longer than the instruction's parameter sources clears the ok bit, and no
            // later part is set. With four sources, a fifth part meets slot 4 and fails instead of
            // overwriting an index or header source.
            scope.UpdateOkBit(slot >= made->GetParameterSourceCount());
            if (scope.IsOk())
                made->SetSource(slot++, *part.record, false, part.channel);
        }
        // The source index is meaningful only because the request announced a surface source under
        // the same condition.
        if (binding.surfaceSource)
            made->SetSource(made->GetSurfaceSourceIndex(), *binding.surfaceSource, false, 0);
        if (binding.samplerSource)
            made->SetSource(made->GetSamplerSourceIndex(), *binding.samplerSource, false, 0);
        // With `headerOnRequest` the record's header is used only if the instruction says that it
        // needs one. Without it, a given header goes in wherever the instruction has a place for
        // it, which the next test checks.
        const bool hasHeader = binding.headerSource && (!setup.headerOnRequest || made->NeedsMessageHeader());
        if (hasHeader && made->HasMessageHeader())
            made->SetSource(made->GetHeaderSourceIndex(), *binding.headerSource, false, 0);
        made->SetResource(binding.surfaceNumber, binding.bindingNumber);
        // An emitter that uses no sampler leaves both numbers at 0.
        made->SetSampler(binding.samplerRegister, binding.samplerIndex);
        if (binding.setsViewFlag)
            made->SetUseAlternateResource(message.isView);
        made->SetResourceKind(message.isView ? IL_REGISTER_TYPE::UAV : IL_REGISTER_TYPE::RESOURCE);
        // Every pass of one message gets the same tag, because the sample emitters advance the
        // counter only after the loop. The other emitters use the current value without advancing
        // it.
        made->SetGroupTag(m_sampleMessages);
        made->SetForceHeader(binding.forcesHeader);
        // The whole block is written from the first channel on, whatever the mask of `result`; the
        // unpacking below puts the values where they belong.
        made->SetDestinationFromFirstChannel(COperandRef(setup.response));
        // Ownership moves to the scope here, so everything that the instruction needs must be set
        // before this line and `made` must not be used after it.
        TARN_TRY(Append(std::move(made), SEmitModifiers::OfMessage(message.flags, isSplit)));

        // The status is taken out first, since the unpacking that follows reads the block as data
        // alone. An emitter without a feedback destination leaves the pointer null.
        if (message.returnsFeedback && setup.feedback)
            TARN_TRY(EmitFeedbackCopies(message, setup.isDerivative, isSplit, setup.response, *setup.feedback));
        const SOperandRecord block(&setup.response);
        // The four values fill the whole destination.
        scope.UpdateOkBit(setup.unpack == UNPACK::GATHER && setup.result->channels != g_cAllChannels);
        // NONE matches neither branch. For SPLIT the number of values is the sum of both
        // destinations' components: two temporaries of four take eight.
        if (setup.unpack == UNPACK::GATHER)
            TARN_TRY(EmitGatherComponents(*setup.result, block));
        else if (setup.unpack == UNPACK::SPLIT)
            TARN_TRY(SplitBlockIntoTemporaries(*setup.result, *setup.second, block,
                                               setup.result->temporary->GetComponentCount() +
                                                   setup.second->temporary->GetComponentCount()));
    }
    return scope.Status();
}

// Sends the payload in the order coordinates, texel offsets, comparison reference, bias or level
// of detail, clamp; operands that are absent leave no gap. `second` receives values only when the
// record itself is split.
ErrorCode CSimdTranslator::EmitSampleMessage(IR_OPCODE opcode, const COperandRef& result, const COperandRef& feedback,
                                             CTemporary& second, const SSamplerMessageRecord& message,
                                             const SOperandRecord& coordinates, const SSampleOperands& operands)
{
    using enum IR_OPCODE;
    CEmitScope& scope = Scope();
    // The loop hands the coordinates' record to the message as it is, so a modifier on it is
    // refused here instead of being resolved.
    scope.UpdateOkBit(message.resourceType == SHADER_RESOURCE_TYPE::NONE || coordinates.HasModifiers());
    scope.UpdateOkBit(HasIndexWithoutRegisterFile(operands));
    const bool takesOffsets = HasOpcodeTrait(opcode, SIROpcodeRow::OFFSET_GATHER);
    // Offsets in registers on an opcode that has no place for them are an error, not silently
    // dropped.
    scope.UpdateOkBit(!takesOffsets && !operands.offsets.HasNoRegisters());
    // The payload keeps pointers to these same records, and the presence tests further down look
    // only for registers. Immediates must therefore be materialized before the payload is
    // assembled.
    TARN_TRY(MaterializeImmediate(coordinates));
    for (const SOperandRecord* single : {&operands.reference, &operands.bias, &operands.lod, &operands.clamp})
        TARN_TRY(MaterializeImmediate(*single));

    // Comparisons with four coordinates, and gathers by offset with three, take the halves. This is the message
    // length of these forms at this width, which the emitter decides, so the opcodes are listed here.
    const bool isSplit = message.isSplit || (IsAnyOf(opcode, SAMPLE_CMP_BIAS, SAMPLE_CMP_LOD) && message.coordinateCount > 3) ||
                         (opcode == GATHER4_OFFSET_CMP && message.coordinateCount >= 3);

    // Must stay in scope until the loop returns, because the binding points into it.
    SMessageSampler sampler(scope);
    TARN_TRY(PrepareMessageSampler(operands, ResolvedSamplerNumber(operands), sampler));

    // At most nine entries are used: four coordinates, two offsets, a reference, one of bias and
    // level, and a clamp.
    std::array<SPayloadPart, 12> payload = {};
    uint32_t count = 0;
    // The count from the record is capped at the channels of a register, which also keeps the
    // array index in bounds.
    for (uint32_t channel = 0; channel < message.coordinateCount && channel < g_cChannelCount; ++channel)
        payload[count++] = {&coordinates, channel};
    if (takesOffsets)
        for (const uint32_t channel : {0u, 1u})
            payload[count++] = {&operands.offsets, channel};
    if (!operands.reference.HasNoRegisters())
        payload[count++] = {&operands.reference, 0};
    // Bias and level of detail share one place in the payload. If both are in registers, the bias
    // is sent and the level is not.
    if (!operands.bias.HasNoRegisters())
        payload[count++] = {&operands.bias, 0};
    else if (!operands.lod.HasNoRegisters())
        payload[count++] = {&operands.lod, 0};
    // The clamp comes last. Whether the instruction expects one is taken from the record's
    // `hasClamp`, so the record and this operand have to agree.
    if (!operands.clamp.HasNoRegisters())
        payload[count++] = {&operands.clamp, 0};

    CTemporary response(scope, {.components = 1, .instances = 1});
    const COperandRef secondValue(second);
    // The width and the unpacking are chosen separately. A SAMPLE_CMP_LOD with four coordinates
    // runs in halves but still gathers into `result`; only a record marked as split sends the
    // values of both halves into two temporaries.
    TARN_TRY(EmitSamplerMessageLoop({
        .opcode = opcode,
        .message = message,
        .response = response,
        .shortcut = result.temporary,
        .width = isSplit ? EMISSION_WIDTH::HALVES : EMISSION_WIDTH::FULL,
        .parameterCount = message.coordinateCount,
        .isArray = message.isArray,
        .hasClamp = message.hasClamp,
        .offsets = message.offsets,
        .payload = std::span(payload.data(), count),
        .binding = sampler.Binding(operands),
        .unpack = message.isSplit               ? UNPACK::SPLIT
                  : message.returnsFeedbackOnly ? UNPACK::NONE
                                                : UNPACK::GATHER,
        .result = &result,
        .second = &secondValue,
        .feedback = &feedback,
    }));
    // Advanced after the loop, so all steps of this message share a tag and the next sample
    // message gets a new one.
    ++m_sampleMessages;
    return scope.Status();
}

// Sends the coordinates, then the derivatives in pairs, then the two optional operands. A 2D array
// sample with coordinates x, y and layer gives x, y, layer, dx.x, dy.x, dx.y, dy.y and after them
// whichever of `first` and `second` is in registers.
ErrorCode CSimdTranslator::EmitDerivativeSampleMessage(IR_OPCODE opcode, const COperandRef& result, const COperandRef& feedback,
                                                       const SSamplerMessageRecord& message, const SOperandRecord& coordinates,
                                                       const SSampleOperands& operands, const SOperandRecord& dx,
                                                       const SOperandRecord& dy, const SOperandRecord& first,
                                                       const SOperandRecord& second)
{
    CEmitScope& scope = Scope();
    scope.UpdateOkBit(!HasOpcodeTrait(opcode, SIROpcodeRow::GRADIENT_SAMPLE));
    scope.UpdateOkBit(message.resourceType == SHADER_RESOURCE_TYPE::NONE || coordinates.HasModifiers());
    scope.UpdateOkBit(HasIndexWithoutRegisterFile(operands));
    TARN_TRY(MaterializeImmediate(coordinates));
    // The two optional operands are later tested for registers, so an immediate has to be
    // materialized before that test to be sent.
    TARN_TRY(MaterializeImmediate(first));
    TARN_TRY(MaterializeImmediate(second));

    // An immediate index names the sampler as the operand resolved, not the first register of a declared range, which a
    // sampler declared alone leaves at 0.
    SMessageSampler sampler(scope);
    TARN_TRY(PrepareMessageSampler(operands, ResolvedSamplerNumber(operands), sampler));

    // The derivatives of every coordinate but an array index, each d/dx before its d/dy.
    std::array<SPayloadPart, 14> payload = {};
    uint32_t count = 0;
    // With the cap at four, the payload needs at most 4 coordinates, 8 derivatives and 2 operands,
    // which is exactly the size of the array.
    const uint32_t coordinateCount = std::min(message.coordinateCount, g_cChannelCount);
    for (uint32_t channel = 0; channel < coordinateCount; ++channel)
        payload[count++] = {&coordinates, channel};
    // The array index is the last coordinate and has no derivative. The test for zero keeps the
    // unsigned subtraction from wrapping round when there are no coordinates.
    const uint32_t derived = coordinateCount - (message.isArray && coordinateCount != 0 ? 1 : 0);
    for (uint32_t channel = 0; channel < derived; ++channel)
    {
        payload[count++] = {&dx, channel};
        payload[count++] = {&dy, channel};
    }
    for (const SOperandRecord* single : {&first, &second})
        if (!single->HasNoRegisters())
            payload[count++] = {single, 0};

    CTemporary response(scope, {.components = 4, .instances = 1, .rows = 1});
    // The message runs in halves whatever the record says. The state header is always sent when it
    // is in use, while the ordinary header goes along only if the instruction asks for it. The
    // unpacking stays at the default gather, so `result` must cover all four channels.
    TARN_TRY(EmitSamplerMessageLoop({
        .opcode = opcode,
        .message = message,
        .response = response,
        .shortcut = result.temporary,
        .width = EMISSION_WIDTH::HALVES,
        .parameterCount = message.coordinateCount,
        .isArray = message.isArray,
        .hasClamp = message.hasClamp,
        .offsets = message.offsets,
        .payload = std::span(payload.data(), count),
        .binding = sampler.Binding(operands),
        .headerOnRequest = !sampler.usesStateHeader,
        .result = &result,
        .feedback = &feedback,
        .isDerivative = true,
    }));
    ++m_sampleMessages;
    return scope.Status();
}

// Sends two or three coordinates and, if it is in registers, `third`. With no shortcut given, the
// loop covers all instances at full width, and no feedback is returned.
ErrorCode CSimdTranslator::EmitMessage(IR_OPCODE opcode, const COperandRef& result, const SSamplerMessageRecord& message,
                                       const SOperandRecord& coordinates, const SOperandRecord& surfaceIndex,
                                       uint32_t surfaceNumber, const SRegisterReference& resource, const SOperandRecord& third,
                                       const SOperandRecord& last)
{
    CEmitScope& scope = Scope();
    // Derived from the resource type; the record's own `isArray` is not consulted here.
    const bool isArray = message.resourceType == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY;
    scope.UpdateOkBit(!IsTwoDimensional(message.resourceType) || coordinates.HasModifiers() || third.HasModifiers());
    const bool hasSurfaceRegister = IsInRegister(surfaceIndex);
    scope.UpdateOkBit(hasSurfaceRegister && !surfaceIndex.HasRegisterFile());
    TARN_TRY(MaterializeImmediate(coordinates));
    // Only this opcode has an immediate `third` materialized. For the others the operand joins the
    // payload only if it is already in registers.
    if (opcode == IR_OPCODE::LOAD_MS_CONTROL_LOD)
        TARN_TRY(MaterializeImmediate(third));

    const uint32_t parameters = isArray ? 3 : 2;
    // Large enough for an array's three coordinates and the one optional operand.
    std::array<SPayloadPart, 4> payload = {};
    uint32_t count = 0;
    for (uint32_t channel = 0; channel < parameters; ++channel)
        payload[count++] = {&coordinates, channel};
    if (!third.HasNoRegisters())
        payload[count++] = {&third, 0};
    CTemporary response(scope, {.components = 4});
    // With the index in a register, that source selects the surface and the binding number is
    // given as 0; an immediate index keeps the number of the resource.
    return EmitSamplerMessageLoop({
        .opcode = opcode,
        .message = message,
        .response = response,
        .parameterCount = parameters,
        .isArray = isArray,
        .offsets = message.offsets,
        .payload = std::span(payload.data(), count),
        .binding = {.surfaceSource = hasSurfaceRegister ? &surfaceIndex : nullptr,
                    .headerSource = &last,
                    .surfaceNumber = surfaceNumber,
                    .bindingNumber = hasSurfaceRegister ? 0 : resource.number},
        .result = &result,
    });
}

// Sends the coordinates, the sample number, one or two control words and the optional level, in
// that order. For an array with two control words and a level this makes 3 + 1 + 2 + 1 = 7 parts,
// the size of the array below.
ErrorCode CSimdTranslator::EmitMultisampleLoad(IR_OPCODE opcode, const COperandRef& result, const SSamplerMessageRecord& message,
                                               const SOperandRecord& sample, const SOperandRecord& control,
                                               const SOperandRecord& coordinates, const SOperandRecord& surfaceIndex,
                                               const SRegisterReference& resource, const SOperandRecord& last,
                                               uint32_t controlWords, const SOperandRecord* level, const COperandRef* feedback)
{
    CEmitScope& scope = Scope();
    const bool isArray = message.resourceType == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY;
    // The control operand has to supply one or two words; 0 or more than 2 clears the ok bit, as
    // do modifiers on any payload operand and a saturating result.
    scope.UpdateOkBit(!IsTwoDimensional(message.resourceType) || result.saturates || coordinates.HasModifiers() ||
                      sample.HasModifiers() || control.HasModifiers() || (level && level->HasModifiers()) || controlWords == 0 ||
                      controlWords > 2);
    const bool hasSurfaceRegister = IsInRegister(surfaceIndex);
    scope.UpdateOkBit(hasSurfaceRegister && !surfaceIndex.HasRegisterFile());
    TARN_TRY(MaterializeImmediate(coordinates));
    TARN_TRY(MaterializeImmediate(sample));
    TARN_TRY(MaterializeImmediate(control));
    // A null `level` means that the message has no such parameter. A level that is present is sent
    // even if its value is an immediate, so it needs registers.
    if (level)
        TARN_TRY(MaterializeImmediate(*level));

    const uint32_t parameters = isArray ? 3 : 2;
    std::array<SPayloadPart, 7> payload = {};
    uint32_t count = 0;
    for (uint32_t channel = 0; channel < parameters; ++channel)
        payload[count++] = {&coordinates, channel};
    payload[count++] = {&sample, 0};
    // The range was checked above, but that check only clears the ok bit; the cap keeps the
    // payload index in bounds regardless.
    for (uint32_t word = 0; word < std::min(controlWords, 2u); ++word)
        payload[count++] = {&control, word};
    if (level)
        payload[count++] = {level, 0};
    CTemporary response(scope, {.components = 4, .instances = 1});
    // `feedback` may be null, in which case the loop skips the status copy.
    return EmitSamplerMessageLoop({
        .opcode = opcode,
        .message = message,
        .response = response,
        .parameterCount = parameters,
        .isArray = isArray,
        .offsets = message.offsets,
        .payload = std::span(payload.data(), count),
        .binding = {.surfaceSource = hasSurfaceRegister ? &surfaceIndex : nullptr,
                    .headerSource = &last,
                    // An immediate index is the binding-table entry itself.
                    .surfaceNumber = hasSurfaceRegister ? 0 : surfaceIndex.GetImmediateComponent(0),
                    .bindingNumber = hasSurfaceRegister ? 0 : resource.number},
        .result = &result,
        .feedback = feedback,
    });
}

// A resource size query. Its payload is a single value, the level, and the four values of the
// response are gathered into `result`, which must therefore name all four channels.
ErrorCode CSimdTranslator::EmitMessage405(const COperandRef& result, const SSamplerMessageRecord& message,
                                          const SOperandRecord& level, const SOperandRecord& surfaceIndex, uint32_t surfaceNumber,
                                          const SRegisterReference& resource, const SOperandRecord& last)
{
    CEmitScope& scope = Scope();
    scope.UpdateOkBit(message.resourceType == SHADER_RESOURCE_TYPE::NONE || level.HasModifiers());
    const bool hasSurfaceRegister = IsInRegister(surfaceIndex);
    scope.UpdateOkBit(hasSurfaceRegister && !surfaceIndex.HasRegisterFile());
    // The level is always part of the payload, so an immediate one must be in registers before the
    // message is built.
    TARN_TRY(MaterializeImmediate(level));
    const SPayloadPart payload[] = {{&level, 0}};
    CTemporary response(scope, {.components = 4, .instances = 1});
    return EmitSamplerMessageLoop({
        .opcode = IR_OPCODE::RESOURCE_SIZE,
        .message = message,
        .response = response,
        .parameterCount = 1,
        .payload = payload,
        .binding = {.surfaceSource = hasSurfaceRegister ? &surfaceIndex : nullptr,
                    .headerSource = &last,
                    .surfaceNumber = surfaceNumber,
                    .bindingNumber = resource.number,
                    .setsViewFlag = true},
        .result = &result,
    });
}

// A sample count query. The message has no payload: the parameter count stays 0 and the span stays
// empty, so the resource is named by the binding alone.
ErrorCode CSimdTranslator::EmitMessage423(IR_OPCODE opcode, const COperandRef& result, const SSamplerMessageRecord& message,
                                          const SOperandRecord& surfaceIndex, uint32_t surfaceNumber,
                                          const SRegisterReference& resource, const SOperandRecord& last)
{
    CEmitScope& scope = Scope();
    // Any opcode without the sample count trait is refused, so below it is enough to tell
    // SAMPLE_COUNT from the rest.
    scope.UpdateOkBit(surfaceIndex.HasModifiers() || !HasOpcodeTrait(opcode, SIROpcodeRow::SAMPLE_COUNT_QUERY));
    // The render target's count names no resource.
    const bool ofResource = opcode == IR_OPCODE::SAMPLE_COUNT;
    // For the render target's count an index in a register is ignored, and so is its register
    // file.
    const bool hasSurfaceRegister = ofResource && IsInRegister(surfaceIndex);
    scope.UpdateOkBit(hasSurfaceRegister && !surfaceIndex.HasRegisterFile());
    CTemporary response(scope, {.components = 4, .instances = 1});
    // The binding number is the resource's only for SAMPLE_COUNT with an index that is not in a
    // register; in the other cases it is 0.
    return EmitSamplerMessageLoop({
        .opcode = opcode,
        .message = message,
        .response = response,
        .binding = {.surfaceSource = hasSurfaceRegister ? &surfaceIndex : nullptr,
                    .headerSource = &last,
                    .surfaceNumber = surfaceNumber,
                    .bindingNumber = ofResource && !hasSurfaceRegister ? resource.number : 0,
                    .setsViewFlag = true},
        .result = &result,
    });
}

// Distributes one block over two temporaries with a single split instruction per step. The
// components of `first` take the leading values and those of `second` the rest.
ErrorCode CSimdTranslator::SplitBlockIntoTemporaries(const COperandRef& first, const COperandRef& second,
                                                     const SOperandRecord& block, uint32_t count)
{
    CEmitScope& scope = Scope();
    CTemporary& low = *first.temporary;
    CTemporary& high = *second.temporary;
    // The split must fill both temporaries exactly, as each value gets a destination and each
    // component a value. The early return keeps a missing block from being dereferenced below.
    scope.UpdateOkBit(low.GetComponentCount() + high.GetComponentCount() != count || !block.temporary);
    if (!scope.IsOk())
        return scope.Status();
    const uint32_t lowCount = low.GetComponentCount();
    // The steps follow the instances of the first temporary; the second one is written in the same
    // steps.
    for (const SLanes lanes : scope.Instances(low))
    {
        CRefPtr<CIRSplitInstruction> made;
        // The source spans `count` values of `lanes.rows` registers each: eight values of two
        // registers make a source of 16.
        scope.SetStatus(CreateSplitInstruction(made, scope.Pool(), IR_OPCODE::SPLIT, GetPlatform(), lanes.width,
                                               count * lanes.rows, lanes.rows));
        if (!scope.IsOk())
            break;
        // The instruction has one source, which names the start of the block through component 0;
        // the values behind it are reached by the size given at creation.
        SOperandRecord whole = InitOperandRecordReplicated(block.temporary, block.ComponentOf(0));
        whole.selector = block.selector;
        // The source names only component 0, so the read of every value is prepared explicitly
        // before the source is set.
        for (uint32_t value = 0; value < count; ++value)
            block.PrepareRead(value);
        made->SetSource(0, whole);
        // The first temporary's components, then the second's.
        for (uint32_t value = 0; value < count; ++value)
        {
            // With four components in the first temporary, value 3 goes to its component 3 and
            // value 5 to component 1 of the second.
            CTemporary& target = value < lowCount ? low : high;
            const uint32_t component = value < lowCount ? value : value - lowCount;
            COperandRef part = COperandRef::InitWithSwizzle(target, component);
            // The part is built from component and target alone, so the target's own selector is
            // carried over by hand.
            part.selector = target.GetSelector();
            made->SetDestination(value, part, false, component);
        }
        TARN_TRY(Append(std::move(made), {}));
    }
    return scope.Status();
}

} // namespace TARN
