// Declaring a shader's inputs, outputs and temporaries, narrowing them, and making the declarations final.
#include "compiler/shader/shader.h"
#include "compiler/shader/streams/declaration_compression.h"

#include "il/declared_numbers.h"
#include "il/indexed_temporary_decl.h"
#include "il/linkage_decl.h"
#include "il/output_decl.h"
#include "support/status.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>

namespace TARN
{
namespace
{

// PruneUnconsumedOutputs, the hasClipCull flags and UpdateOutputSummary share this test, so a
// change to it moves all three together.
bool IsClipOrCull(SHADER_USAGE usage)
{
    return usage == SHADER_USAGE::CLIP_DISTANCE || usage == SHADER_USAGE::CULL_DISTANCE;
}

/// The hardware between the stages reads these, whatever the next shader does.
bool IsReadByFixedFunction(SHADER_USAGE usage)
{
    return usage == SHADER_USAGE::POSITION || usage == SHADER_USAGE::POINT_SIZE || IsClipOrCull(usage) ||
           usage == SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX || usage == SHADER_USAGE::VIEWPORT_INDEX;
}

// The first declaration wins: a second register with the same usage leaves the recorded number and
// mask as they are.
void RecordFirst(SSystemValueInput& input, uint32_t number, SHADER_MASK mask)
{
    if (!input.isDeclared)
        input = {true, number, MaskBits(mask)};
}

/// The channels whose set holds the register.
SHADER_MASK ChannelsHolding(std::span<const uint32_t, 4> registersByChannel, uint32_t number)
{
    // Each channel has one word with a bit for each register. With the words {2, 0, 2, 0},
    // register 1 is held by the first and third channels.
    SHADER_MASK channels = SHADER_MASK::NONE;
    for (SHADER_CHANNEL channel : g_cChannels)
    {
        if (registersByChannel[ChannelIndex(channel)] & WrappedBit(number))
            channels |= ChannelMask(channel);
    }
    return channels;
}

// Going through NONE first leaves the register with exactly `mask`, whatever channels it had
// before. The callers narrow masks, so no old channel may survive.
template <class Declaration>
void ReplaceMask(Declaration& declaration, uint32_t number, SHADER_MASK mask)
{
    declaration.SetMask(number, SHADER_MASK::NONE);
    declaration.SetMask(number, mask);
}

} // namespace

// The usage is stored channel by channel and only for the channels in `mask`. Two calls for one
// register with different masks can therefore give its channels different usages.
void DeclareInputChannels(CShaderInputDecl& inputs, uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    inputs.Declare(number);
    inputs.SetMask(number, mask);
    for (SHADER_CHANNEL channel : ChannelsOf(mask))
        inputs.SetUsage(number, channel, usage);
}

// Serves the real outputs and both signatures, which share this declaration type. As with inputs,
// only the channels in `mask` get the usage and its index.
void DeclareOutputChannels(CShaderOutputDecl& outputs, uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask)
{
    outputs.Declare(number);
    outputs.SetMask(number, mask);
    for (SHADER_CHANNEL channel : ChannelsOf(mask))
        outputs.SetUsage(number, channel, usage, usageIndex);
}

// Keeps a running count of indexed registers next to the lowest and highest register of the ranges
// declared so far. Ranges may overlap.
void DeclareIndexedInputRange(CShaderInputDecl& inputs, uint32_t first, uint32_t last)
{
    // Registers beyond the capacity count although they cannot be marked.
    uint32_t newlyIndexed = first <= last ? last - first + 1 : 0;
    for (uint32_t number = first; number <= last && number < inputs.GetMaxRegisters(); ++number)
    {
        // A register that an earlier range has marked is taken off again, so an overlap is not
        // counted twice. After 4 to 7, the range 2 to 5 starts with 4 and loses 4 and 5, which
        // adds 2. The test must come before SetIndexed, or every register would look marked.
        newlyIndexed -= inputs.IsIndexed(number);
        inputs.SetIndexed(number, true);
    }
    inputs.SetNumIndexedInputRegisters(inputs.GetNumIndexedInputRegisters() + newlyIndexed);
    inputs.SetMaxIndexedInputRegisterNum(std::max(inputs.GetMaxIndexedInputRegisterNum(), last));
    inputs.SetMinIndexedInputRegisterNum(std::min(inputs.GetMinIndexedInputRegisterNum(), first));
}

void CShader::DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    // A program without input declarations ignores the call, so neither the system value records
    // nor the clip and cull flag change.
    if (!m_program->inputs)
        return;
    DeclareInputChannels(*m_program->inputs, number, usage, mask);
    if (usage == SHADER_USAGE::INSTANCE_ID)
        RecordFirst(m_program->instanceIdInput, number, mask);
    if (usage == SHADER_USAGE::VERTEX_ID)
        RecordFirst(m_program->vertexIdInput, number, mask);
    // The flag gathers over all declarations; a later input of another usage does not clear it.
    m_program->hasClipCullInput |= IsClipOrCull(usage);
}

void CShader::DeclareIndexedInput(uint32_t first, uint32_t last)
{
    if (m_program->inputs)
        DeclareIndexedInputRange(*m_program->inputs, first, last);
}

void CShader::DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask)
{
    if (!m_program->outputs)
        return;
    // These three flags are only raised here, not lowered. Their usages are all among those that
    // IsReadByFixedFunction accepts, so PruneUnconsumedOutputs keeps the channels that carry them.
    m_program->hasClipCullOutput |= IsClipOrCull(usage);
    m_program->hasRenderTargetArrayIndexOutput |= usage == SHADER_USAGE::RENDER_TARGET_ARRAY_INDEX;
    m_program->hasViewportIndexOutput |= usage == SHADER_USAGE::VIEWPORT_INDEX;
    DeclareOutputChannels(*m_program->outputs, number, usage, usageIndex, mask);
}

void CShader::DeclareIndexedOutput(uint32_t first, uint32_t last)
{
    CShaderOutputDecl* outputs = GetOutputDeclarations();
    if (!outputs)
        return;
    // The loop stops at the capacity, so a `last` beyond it marks no register outside the
    // declarations. The bounds below still take `last` as given.
    for (uint32_t number = first; number <= last && number < outputs->GetMaxRegisters(); ++number)
        outputs->SetIndexed(number, true);
    outputs->SetMaxIndexedRegister(std::max(outputs->GetMaxIndexedRegister(), last));
    outputs->SetMinIndexedRegister(std::min(outputs->GetMinIndexedRegister(), first));
    // This is the length of the one span that covers every range so far, gaps included, so both
    // bounds must be updated first. The ranges 2 to 3 and 8 to 9 give 9 - 2 + 1 = 8. Inputs
    // differ: DeclareIndexedInputRange counts registers, not the span.
    outputs->SetIndexedRegisterCount(outputs->GetMaxIndexedRegister() - outputs->GetMinIndexedRegister() + 1);
}

// An undeclared register is ignored, so hasInvariantOutput is raised only together with a mark on
// a declared output.
void CShader::SetOutputInvariant(uint32_t number)
{
    if (!IsDeclaredIn(GetOutputDeclarations(), number))
        return;
    m_program->outputs->SetInvariant(number);
    m_program->hasInvariantOutput = true;
}

// Signature entries take no usage index from the caller; each channel gets index 0. Without an
// input signature the call does nothing.
void CShader::DeclareInputSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    if (m_program->inputSignature)
        DeclareOutputChannels(*m_program->inputSignature, number, usage, 0, mask);
}

void CShader::DeclareOutputSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask)
{
    if (m_program->outputSignature)
        DeclareOutputChannels(*m_program->outputSignature, number, usage, 0, mask);
}

void CShader::DeclareTemporaryRegister(uint32_t number)
{
    m_program->temporaries->Declare(number);
}

// Zero has to return early, because count - 1 would wrap to the largest number. A count of 8
// declares registers 0 and 7.
void CShader::DeclareTemporaryRegisters(uint32_t count)
{
    if (count == 0)
        return;
    // The declaration is a range, so its two ends suffice.
    m_program->temporaries->Declare(0);
    m_program->temporaries->Declare(count - 1);
}

void CShader::DeclareConstantRegister(uint32_t number)
{
    GetConstantRegisterDeclarations()->Declare(number);
}

void CShader::DeclareIndexedTemporaryArray(uint32_t array, uint32_t size)
{
    m_program->indexedTemporaryArrays->DeclareArray(array, size);
}

void CShader::UnDeclareIndexedTemporaryArray(uint32_t array)
{
    m_program->indexedTemporaryArrays->UnDeclareArray(array);
}

void CShader::SetIndexedTemporaryArraySize(uint32_t array, uint32_t size)
{
    m_program->indexedTemporaryArrays->SetSize(array, size);
}

void CShader::MarkIndexedTemporaryArrayChannel(uint32_t array, uint32_t row, SHADER_CHANNEL channel)
{
    m_program->indexedTemporaryArrays->MarkChannel(array, row, channel);
}

void CShader::AddIndexedTemporaryArrayMask(uint32_t array, SHADER_MASK mask)
{
    m_program->indexedTemporaryArrays->AddMask(array, mask);
}

void CShader::MarkIndexedTemporaryArrayWrittenThroughRegister(uint32_t array)
{
    m_program->indexedTemporaryArrays->MarkWrittenThroughRegister(array);
}

void CShader::KeepIndexedTemporaryArrayInMemory(uint32_t array)
{
    m_program->indexedTemporaryArrays->MarkKeptInMemory(array);
}

// Narrows the inputs to the channels given for each register. It can only take channels away: a
// channel that was not declared stays out even if the caller's sets hold it.
void CShader::RestrictInputMasks(std::span<const uint32_t, 4> registersByChannel)
{
    CShaderInputDecl* inputs = GetInputDeclarations();
    for (uint32_t number : DeclaredNumbers(inputs))
    {
        // The intersection is taken before ReplaceMask clears the old mask. A register with
        // channel bits 0111 that is held in 1010 keeps 0010.
        const SHADER_MASK kept = inputs->GetMask(number) & ChannelsHolding(registersByChannel, number);
        ReplaceMask(*inputs, number, kept);
        if (kept == SHADER_MASK::NONE)
            inputs->UnDeclare(number);
    }
}

// Records what the next consumer reads, for PruneUnconsumedOutputs to act on later; no output
// declaration changes here. A mask of all ones returns before `channelMasks` is read and leaves
// the earlier record in place.
void CShader::SetInputComponentMasks(uint32_t registerMask, const uint32_t* channelMasks)
{
    if (registerMask == UINT32_MAX)
        return;
    SConsumedOutputs& consumed = m_program->consumedOutputs;
    // The record is replaced as a whole, since the loop below only adds bits and would otherwise
    // mix two consumers.
    consumed = {{0, 0, 0, 0}, registerMask};
    for (uint32_t number = 0; number < g_cOutputSlotCount; ++number)
    {
        if (!(registerMask & WrappedBit(number)))
            continue;
        // `channelMasks` is packed: it has an entry for each register whose bit is set, not for
        // each register number. With registerMask 1010 in binary, entry 0 belongs to register 1
        // and entry 1 to register 3. The pointer may therefore move only after the test above.
        for (SHADER_CHANNEL channel : ChannelsOf(MaskFromBits(*channelMasks++)))
            consumed.channels[ChannelIndex(channel)] |= WrappedBit(number);
    }
}

// Joins what the recorded consumer reads with what fixed hardware reads. The result is not limited
// to the register's declared channels, so PruneUnconsumedOutputs intersects it with the mask.
SHADER_MASK CShader::GetNeededOutputChannels(uint32_t number) const
{
    SHADER_MASK needed = ChannelsHolding(m_program->consumedOutputs.channels, number);
    for (SHADER_CHANNEL channel : g_cChannels)
    {
        if (m_program->outputs && IsReadByFixedFunction(m_program->outputs->GetUsage(number, channel)))
            needed |= ChannelMask(channel);
    }
    return needed;
}

// Relies on the record that SetInputComponentMasks leaves. It does not refresh the output summary
// itself; UpdateOutputSummary has to run afterwards for the slots and distance masks to match.
void CShader::PruneUnconsumedOutputs()
{
    const SConsumedOutputs& consumed = m_program->consumedOutputs;
    CShaderOutputDecl* outputs = GetOutputDeclarations();
    for (uint32_t number : DeclaredNumbers(outputs))
    {
        const SHADER_MASK kept = outputs->GetMask(number) & GetNeededOutputChannels(number);
        ReplaceMask(*outputs, number, kept);
        // A register that the consumer lists stays declared even with no channel left. It then
        // still takes a rank in UpdateOutputSummary, which goes by declared registers and not by
        // masks.
        if (kept == SHADER_MASK::NONE && !(consumed.keptRegisters & WrappedBit(number)))
            outputs->UnDeclare(number);
    }
}

// The program is marked final only once compression has succeeded; a failure returns with the mark
// unchanged.
ErrorCode CShader::FinalizeDeclarations()
{
    TARN_TRY(CompressDeclarations());
    m_program->isFinal = true;
    return ErrorCode::Ok();
}

ErrorCode CShader::CompressDeclarations()
{
    SShaderProgramData& program = *m_program;
    TARN_TRY(CompressAll(program.inputs, program.outputs, program.temporaries, program.indexedTemporaryArrays, program.resources,
                         program.views, program.tgsm, program.samplers, program.constantRegisters, program.constantBuffers,
                         program.inputSignature, program.outputSignature, program.functionBodies, program.functionTables,
                         program.interfaces));
    // GetFunctionCount gives 0 for an empty list as well as for an absent one, so both end up
    // absent. AddFunction creates the list again when it is needed.
    for (FUNCTION_LIST list : g_cFunctionLists)
    {
        if (GetFunctionCount(list) == 0)
            FunctionListSlot(list).Reset();
    }
    // CreateBodyFunctions looks up the copies of a body here, so it has to run before this point
    // to find them.
    program.bodyCopies.FreeStorage();
    UpdateOutputSummary();
    return ErrorCode::Ok();
}

// Rebuilds the whole summary from the declarations. The masks are gathered with OR, so they must
// start from zero for a second run to give the same result as the first.
void CShader::UpdateOutputSummary()
{
    SShaderProgramData& program = *m_program;
    program.clipDistanceMask = 0;
    program.cullDistanceMask = 0;
    std::ranges::fill(program.outputSlots, 0);

    // One counter serves clip and cull distances together, so no bit is set in both masks.
    uint32_t distanceCount = 0;
    uint32_t rank = 0;
    for (uint32_t number : DeclaredNumbers(program.outputs.Get()))
    {
        for (SHADER_CHANNEL channel : g_cChannels)
        {
            const SHADER_USAGE usage = program.outputs->GetUsage(number, channel);
            // Bits follow the order in which the channels are met, not register numbers. If the
            // first register has clip distances in two channels and a cull distance in the third,
            // the clip mask becomes 011 and the cull mask 100.
            if (IsClipOrCull(usage))
                (usage == SHADER_USAGE::CLIP_DISTANCE ? program.clipDistanceMask : program.cullDistanceMask) |=
                    WrappedBit(distanceCount++);
        }
        // Slots are dense: registers 0, 2 and 5, visited in that order, get 0, 1 and 2. An
        // undeclared register keeps 0, so a zero alone does not show that a register has the first
        // slot. Registers past the table use up no rank.
        if (number < g_cOutputSlotCount)
            program.outputSlots[number] = rank++;
    }
    program.hasClipCullDistances = distanceCount != 0;
}

} // namespace TARN
