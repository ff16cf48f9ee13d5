/*
 * Turns the functions of a pixel shader into IR for one SIMD width and answers what the shared
 * translation code asks about declarations and pipeline state. The factory at the end picks a
 * class by render core family; Initialize then creates the SIMD translator, on which array layout
 * and instruction translation both depend. BeginFunction drives a function: prologue,
 * instructions, render-target writes, then the mapping of destinations to fixed registers.
 * Discards, interpolator evaluations, barriers and render-target reads are handled by the stage,
 * and other opcodes go to the SIMD translator. The LoomA part computes interpolation coordinates
 * first, evaluates the input's planes into per-component registers, and copies the wanted ones to
 * the destination.
 */
#include "translate/stages/pixel/pixel_translator.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "il/instruction_list.h"
#include "il/opcode_properties.h"
#include "il/output_decl.h"
#include "ir/kinds/pixel/interpolator_message_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/initialized_object.h"
#include "translate/simd/simd_translator_factory.h"
#include "translate/stages/stage_layer.h"
#include "translate/stages/stage_translators.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

namespace TARN
{

namespace
{

/// An immediate offset of an interpolator message: signed sixteenths of a pixel in four bits, -8 to 7.
constexpr uint32_t g_cOffsetFieldMask = 0xF;
// The sign bit of the four-bit field. As a positive number it is also the one magnitude that the
// field cannot hold, which the choice of message for EVAL_AT_OFFSET has to test for.
constexpr int32_t g_cOffsetFieldSign = 8;

// Extends the sign without a branch: flipping bit 3 and subtracting 8 maps 0 to 7 onto themselves
// and 8 to 15 onto -8 to -1. For 0xF, 0xF ^ 8 is 7, and 7 - 8 gives -1. Bits above the field are
// dropped first.
int32_t OffsetOfField(uint32_t value)
{
    return static_cast<int32_t>((value & g_cOffsetFieldMask) ^ static_cast<uint32_t>(g_cOffsetFieldSign)) - g_cOffsetFieldSign;
}

/// The field of an immediate offset, taken the other way when `isTurned`.
uint32_t OffsetField(uint32_t value, bool isTurned)
{
    const int32_t offset = OffsetOfField(value);
    // Turning 3 gives -3, which is masked to 0xD. Turning -8 gives 8, whose field reads back as
    // -8, so a caller that turns an offset must keep -8 away from here.
    return static_cast<uint32_t>(isTurned ? -offset : offset) & g_cOffsetFieldMask;
}

} // namespace

// ---- Construction

CPixelShaderTranslator::CPixelShaderTranslator(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform,
                                               uint32_t simdWidth, CPixelShader& shader, const SPixelShaderInputState& inputState,
                                               CSimdRegisterMapPixel& registerMap)
    : CStageFlowTranslator(workarounds, platform, simdWidth, registerMap, 1), m_shader(&shader), m_inputState(&inputState),
      m_pixelMap(&registerMap)
{
}

// The base part is initialized first, and the SIMD translator is created after it with this object
// as its stage. Until this has succeeded m_simd cannot be used, and LayoutDeclaredArrays refuses
// to run without it.
ErrorCode CPixelShaderTranslator::Initialize()
{
    TARN_TRY(CInstructionTranslator::Initialize());
    return CreateSimdTranslator(m_simd, GetWorkarounds(), GetPlatform(), GetExecutionWidth(), SHADER_TYPE::PIXEL, *this,
                                *m_pixelMap);
}

// Sizes the input and output areas by counting registers one at a time in the register map, then
// publishes the totals in the memory layout. The order matters: the output base is the finished
// input count, and the declared arrays are laid out last because they start behind both areas.
ErrorCode CPixelShaderTranslator::LayoutDeclaredArrays()
{
    TARN_REQUIRE(m_simd);
    // The scratch memory opens with the inputs that are read by index from memory, then the outputs declared indexed, each
    // register four channels of every instance and row; the arrays kept in memory follow them.
    CSimdRegisterMapPixel& map = *m_pixelMap;
    // Memory registers taken by one shader register. With two instances of one row each this is 4
    // * 2 * 1 = 8.
    const uint32_t registerRows = g_cChannelCount * map.GetInstanceCount() * map.GetRowCount();
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    // Register numbers start at 0, so the area spans the highest number plus one, gaps included.
    // With a highest number of 3 and 4 registers apiece, 16 are counted. Inputs that stay readable
    // in registers take no room here.
    if (inputs && inputs->HasIndexing() && ReadsIndexedInputsFromMemory())
        for (uint32_t row = 0; row < (inputs->GetMaxNumber() + 1) * registerRows; ++row)
            map.CountInputAreaRegister();
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    if (outputs && outputs->HasIndexing())
        for (uint32_t row = 0; row < (outputs->GetMaxNumber() + 1) * registerRows; ++row)
            map.CountOutputAreaRegister();
    SMemoryLayout& layout = map.MemoryLayout();
    // Outputs start right where the inputs end. When no input is read from memory the count is 0
    // and the output area opens the scratch memory.
    layout.registerBase = map.GetInputAreaCount();
    layout.second = map.GetOutputAreaCount();
    map.SetOutputBaseOffset(layout.registerBase);
    m_simd->LayoutDeclaredArraysSimd();
    return ErrorCode::Ok();
}

// Hands out a mutable reference to the shader's own data although the method is const, so a write
// through it changes the shader and not a copy.
SPixelShaderData& CPixelShaderTranslator::PixelData() const
{
    return m_shader->GetPixelData();
}

// ---- What the optimizer reads

uint32_t CPixelShaderTranslator::GetPixelStateWord() const
{
    constexpr uint32_t g_cTargetMaskShift = 14;
    // Places the render-target mask from bit 14 upwards: a mask of 0x3 becomes 0xC000. The cast
    // comes before the shift so that the arithmetic is done on 32 unsigned bits.
    return m_inputState ? static_cast<uint32_t>(m_inputState->renderTargetMask) << g_cTargetMaskShift : 0;
}

uint32_t CPixelShaderTranslator::GetPixelModeWord(bool isOpenGL) const
{
    // Entry 0 holds the word for OpenGL and entry 1 the word for the other clients.
    return PixelData().modeWords[isOpenGL ? 0 : 1];
}

SClientPixelBlock CPixelShaderTranslator::GetClientPixelBlock() const
{
    return PixelData().clientBlock;
}

CShader* CPixelShaderTranslator::GetShader() const
{
    return m_shader;
}

// ---- Pipeline state

namespace
{

// A second bound on the index, applied together with the length of the table: even a longer table
// answers only for its first 32 entries.
constexpr uint32_t g_cStateBits = 32;

/// Entry `index` of a per-sampler table of the input state; false or 0 beyond the samplers.
template <class Value, size_t Count>
Value StateEntry(const Value (&table)[Count], uint32_t index)
{
    // The range test precedes the read, so callers can pass an unchecked index and get the zero
    // value of the entry's type.
    return index < Count && index < g_cStateBits ? table[index] : Value{};
}

} // namespace

bool CPixelShaderTranslator::SamplerNeedsReturnConversion(uint32_t sampler) const
{
    return StateEntry(m_inputState->convertsFromYuv, sampler) != 0;
}

uint32_t CPixelShaderTranslator::GetSamplerYuvStandard(uint32_t sampler) const
{
    // Two bits are kept, giving 0 to 3. A result of 0 stands both for standard 0 and for a sampler
    // without conversion, so a caller that has to tell them apart asks
    // SamplerNeedsReturnConversion as well.
    return SamplerNeedsReturnConversion(sampler) ? StateEntry(m_inputState->yuvStandards, sampler) & 3 : 0;
}

uint32_t CPixelShaderTranslator::GetSamplerReturnSwizzleMode(uint32_t sampler) const
{
    return SamplerNeedsReturnConversion(sampler) ? StateEntry(m_inputState->returnSwizzleModes, sampler) & 1 : 0;
}

bool CPixelShaderTranslator::UsesSamplerSecondResponse(uint32_t sampler) const
{
    return StateEntry(m_inputState->usesSecondResponse, sampler) != 0;
}

uint32_t CPixelShaderTranslator::GetSamplerSecondResponseMode(uint32_t sampler) const
{
    // As with the YUV standard, the mode counts only while its switch is set: a mode left in the
    // table for a sampler without a second response is reported as 0.
    return UsesSamplerSecondResponse(sampler) ? StateEntry(m_inputState->secondResponseModes, sampler) & 3 : 0;
}

bool CPixelShaderTranslator::IgnoresSamplerLevelOfDetail(uint32_t) const
{
    // No input state asks for the level of detail to be dropped.
    return false;
}

uint32_t CPixelShaderTranslator::GetPixelInputMode(uint32_t input) const
{
    // Only the low two bits of the kind are passed on, and an input beyond the table yields 0.
    return static_cast<uint32_t>(StateEntry(m_inputState->extraResourceKinds, input)) & 3;
}

void CPixelShaderTranslator::MapPixelInput(uint32_t input, uint32_t& first, uint32_t& second) const
{
    // The input state gives the planes of a resource no registers of their own: each stands for itself.
    first = second = input;
}

// ---- Declarations

const CShaderSamplerDecl* CPixelShaderTranslator::GetStageSamplerDeclarations() const
{
    return m_shader->GetSamplerDeclarations();
}

SHADER_RESOURCE_TYPE CPixelShaderTranslator::GetResourceDeclType(uint32_t resource) const
{
    // Resources and views go through the same lookup and differ only in the register type passed.
    // The same number can name one of each, so the wrong type would find another declaration.
    return GetDeclaredResourceType(m_shader, IL_REGISTER_TYPE::RESOURCE, resource);
}

SHADER_RESOURCE_TYPE CPixelShaderTranslator::GetViewResourceType(uint32_t view) const
{
    return GetDeclaredResourceType(m_shader, IL_REGISTER_TYPE::UAV, view);
}

SHADER_RESOURCE_RETURN_TYPE CPixelShaderTranslator::GetResourceDeclReturnType(uint32_t resource) const
{
    return GetDeclaredReturnType(m_shader, IL_REGISTER_TYPE::RESOURCE, resource);
}

SHADER_RESOURCE_RETURN_TYPE CPixelShaderTranslator::GetViewReturnType(uint32_t view) const
{
    return GetDeclaredReturnType(m_shader, IL_REGISTER_TYPE::UAV, view);
}

uint32_t CPixelShaderTranslator::GetResourceStride(uint32_t index, IL_REGISTER_TYPE file) const
{
    return GetDeclaredStride(m_shader, file, index);
}

bool CPixelShaderTranslator::MayDiscardPixels() const
{
    // Either source is enough: the flag recorded in the shader's pixel data, or a discard that the
    // translator itself reports as used.
    return PixelData().discardsPixels || IsDiscardUsed();
}

bool CPixelShaderTranslator::IsOutputIndexed(uint32_t output) const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs && outputs->IsIndexed(output);
}

bool CPixelShaderTranslator::TestInputElementFlag(uint32_t element) const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    // The element is compared with the size of the declaration before it is looked up; the order
    // of the conditions keeps a larger element from reaching IsIndexed.
    return inputs && element < inputs->GetInputDeclSize() && inputs->IsIndexed(element);
}

uint32_t CPixelShaderTranslator::GetMaxIndexedInputRegisterNum() const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    // Without input declarations the answer is 0, the same as when register 0 is the highest one
    // indexed. ReadsIndexedInputsFromMemory compares this with 16, and both cases fall on the same
    // side.
    return inputs ? inputs->GetMaxIndexedInputRegisterNum() : 0;
}

uint32_t CPixelShaderTranslator::GetNumIndexedInputRegisters() const
{
    const CShaderInputDecl* inputs = m_shader->GetInputDeclarations();
    return inputs ? inputs->GetNumIndexedInputRegisters() : 0;
}

uint32_t CPixelShaderTranslator::GetOutputCount() const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return CountDeclarations(outputs);
}

bool CPixelShaderTranslator::IsOutputDeclared(uint32_t output) const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs && outputs->IsDeclared(output);
}

uint32_t CPixelShaderTranslator::GetMaxOutputNumber() const
{
    const CShaderOutputDecl* outputs = m_shader->GetOutputDeclarations();
    return outputs ? outputs->GetMaxNumber() : 0;
}

// Decides whether indexed inputs need the scratch area. Registers suffice only for a width of 8
// with one instance and one row while the highest indexed register is below 16: with 15 the answer
// is false, with 16 it is true, and any wider layout gives true. LayoutDeclaredArrays reserves the
// input area by this answer, so a change here changes the memory layout too.
bool CPixelShaderTranslator::ReadsIndexedInputsFromMemory() const
{
    const bool isNarrow = m_pixelMap->GetRowCount() == 1 && m_pixelMap->GetInstanceCount() == 1 && GetExecutionWidth() == 8;
    return !(isNarrow && GetMaxIndexedInputRegisterNum() < 16);
}

bool CPixelShaderTranslator::UsesProgramOptionFlags() const
{
    const SShaderProgramData& program = m_shader->GetProgramData();
    return program.hasOptionOverride || program.isRefactoringForbidden || program.isCallDepthLimited;
}

// ---- Functions

bool CPixelShaderTranslator::IsMainFunction() const
{
    const CShaderFunction* first = m_shader->GetFirstFunction();
    // A shader without a function list counts as being in its main function as long as no current
    // function is set. Otherwise the current function must be the first one in the shader.
    return first ? first == m_function : m_function == nullptr;
}

// Id 0 is returned while no function has been begun.
uint32_t CPixelShaderTranslator::GetCurrentFunctionId() const
{
    return m_function ? m_function->GetId() : 0;
}

// True for phase functions. BeginFunction gives these the same prologue and render-target writes
// as the main function.
bool CPixelShaderTranslator::IsReturnLeftToStage() const
{
    return m_function && m_function->GetKind() == FUNCTION_KIND::PHASE;
}

// ---- Translation

ErrorCode CPixelShaderTranslator::BeginFunction(CShaderFunction& function, CIRInstructionList& block)
{
    CShaderInstructionList* list = function.GetInstructions();
    TARN_TRY_ALLOC(list);
    if (m_shader->GetProgramData().allowsPixelEarlyOut)
        TARN_TRY(PlanDiscardEarlyOut(*list));
    else
    {
        // The plan belongs to one function. Both members are reset so that a function without
        // early out does not take over the state of an earlier one.
        m_isEarlyOutAllowed = false;
        m_earlyOutBudget = 0;
    }
    m_function = &function;
    m_functionIndex = m_shader->GetPhaseIndex(&function);

    // Functions that are neither the main one nor a phase get just their own instructions: they
    // are given no prologue and write no render targets here.
    const bool isStageFunction = IsMainFunction() || IsReturnLeftToStage();
    if (isStageFunction)
        TARN_TRY(EmitProgramPrologue(block));
    for (uint32_t index = 0; index < list->GetCount(); ++index)
        TARN_TRY(TranslateInstruction(index, *list, block));
    if (isStageFunction)
        TARN_TRY(EmitRenderTargetWrites(block, false));
    // This runs after everything has been emitted, so that the prologue and the render-target
    // writes are covered along with the body. It walks the whole block, not just the instructions
    // added last.
    for (CIRInstruction& instruction : block)
        instruction.MapDestinationsToFixedRegisters(*m_pixelMap, m_pixelMap->FixedRegisters());
    return ErrorCode::Ok();
}

// Picks the translation of one IL instruction by its opcode. The block is given the instruction's
// profile index before anything is emitted for it.
ErrorCode CPixelShaderTranslator::TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                       CIRInstructionList& block)
{
    CShaderInstruction* il = nullptr;
    TARN_TRY(list.GetInstructionAt(index, il));
    block.SetId(il->GetProfileInstructionIndex());

    ErrorCode status = ErrorCode::Ok();
    switch (il->GetOpcode())
    {
    case IL_OPCODE::MOV: {
        // A move that writes a whole output needs no saturation of its own while no discard can end the thread early:
        // the shader records the saturated output, and its render-target write clamps the colour.
        SShaderDestinationRegisterToken& destination = il->GetDestinationRegister(0);
        const SShaderProgramData& program = m_shader->GetProgramData();
        // All four conditions must hold. A partial write such as xyz keeps its saturation, and so
        // does a full write once either early-out flag is set.
        if (!program.hasPixelEarlyOut && !program.allowsPixelEarlyOut && destination.type == IL_REGISTER_TYPE::OUTPUT &&
            destination.writeMask == SHADER_MASK::XYZW)
            destination.saturate = 0;
        status = m_simd->TranslateInstruction(index, list, block);
        break;
    }
    case IL_OPCODE::DISCARD_CMP_F32:
    case IL_OPCODE::DISCARD_CMP_I32:
    case IL_OPCODE::DISCARD_CMP_U32: status = TranslateDiscardOnCompare(*il, block); break;
    case IL_OPCODE::DISCARD_IF: status = TranslateDiscardOnTest(*il, block); break;
    case IL_OPCODE::DISCARD_CMP_ANY_F32: status = TranslateDiscardCompareChannels(*il, block); break;
    case IL_OPCODE::EVAL_AT_OFFSET:
    case IL_OPCODE::EVAL_AT_SAMPLE:
    case IL_OPCODE::EVAL_AT_CENTROID: status = TranslateInterpolatorMessage(*il, block); break;
    case IL_OPCODE::SYNC: status = TranslateBarrier(*il, 0, block); break;
    case IL_OPCODE::LOAD_RENDER_TARGET:
    case IL_OPCODE::LOAD_RENDER_TARGET_MS: status = TranslateRenderTargetRead(*il, block); break;
    default: status = m_simd->TranslateInstruction(index, list, block); break;
    }
    // Runs after a successful translation only; a failed one returns its status with the operand
    // registers left as they were.
    if (status.Succeeded())
        m_simd->InvalidateOperandRegisters(*il);
    return status;
}

ErrorCode CPixelShaderTranslator::TranslateRenderTargetRead(const CShaderInstruction&, CIRInstructionList&)
{
    // Before LoomD the machine has no read of the render targets: succeeding here would leave the destination unwritten.
    return TARN_FAIL("a render-target read before LoomD");
}

// ---- The LoomA class

bool CPixelShaderTranslatorLoomA::ReadsCoverageCentroid(IR_OPCODE message, bool isNonPerspective) const
{
    // The prologue's spin-wait loop already left the centroid coordinates that the coverage mask gives, but only of one
    // kind: those without perspective where the shader declares any, else those with it. An input of the other kind still
    // asks the interpolator, since the coordinates of its kind are neither repaired nor, perhaps, in the payload.
    const CLIENT client = GetPixelShader().GetClient();
    // False for offset and sample evaluations whatever the client. With no-perspective centroid
    // interpolation declared, an input with perspective compares false with true and still sends
    // its message; an input without perspective matches and reads the ready coordinates instead.
    return message == IR_OPCODE::EVAL_AT_CENTROID && (client == CLIENT::D3D10 || client == CLIENT::D3D12) &&
           GetWorkarounds().Has(WORKAROUND::CENTROID_FROM_COVERAGE) &&
           isNonPerspective == PixelData().hasNoPerspectiveCentroidInterpolation;
}

// Evaluates one component of an input for each instance with a PLANE instruction. The span must
// hold one coordinate register per instance, as FindInterpolatedCoordinates provides them.
ErrorCode CPixelShaderTranslatorLoomA::EmitPixelAluStep(CIRInstructionList& block, std::span<const uint32_t> coordinates,
                                                        uint32_t input, uint32_t component)
{
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    // Two components share a setup register: x and y use the first, z and w the second. Component
    // 3 thus takes register 3 / 2 = 1 and, being odd, element 4.
    const uint32_t attribute = map.GetAttributeRegister(input, component / 2);
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // InterpolateInput passes components below four and TranslateInterpolatorMessage admits at
        // most two instances, so on that path the register always comes from the map and not from
        // the 0 branch.
        const uint32_t result =
            component < g_cChannelCount && instance < 2 ? map.GetInterpolatedValueRegister(component, instance) : 0;
        const uint32_t at = coordinates[instance];
        // x and z are the first plane of the setup register, y and w the second.
        TARN_TRY(
            InstanceIr(block, instance)
                .Alu(IR_OPCODE::PLANE, IRRegister(result), IRElement(attribute, component % 2 == 0 ? 0 : 4), IRRegister(at)));
    }
    return ErrorCode::Ok();
}

// Works in two stages. The input is first evaluated at the requested place into the map's
// interpolated value registers, one per component and instance. Those are then written to the
// destination under its mask and the source swizzle, so the last loop is the same for flat and
// interpolated inputs.
ErrorCode CPixelShaderTranslatorLoomA::TranslateInterpolatorMessage(const CShaderInstruction& il, CIRInstructionList& block)
{
    // A predicated evaluation, or one of an input that a register indexes, has no form here.
    const SShaderSourceOperand place = il.GetSource(0);
    TARN_TRY(TARN_CHECK(!il.GetHeader().predicated && !place.token.hasIndirectRegister));
    CSimdTranslator& simd = GetSimdTranslator();
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    CEmitScope scope(map, simd, block, &il);
    const IL_OPCODE opcode = il.GetOpcode();
    // A centroid evaluation names no place, so it may have just the one source; the initial token
    // then stands in for the argument.
    const bool hasArgument = GetOpcodeSourceCount(il.GetHeader()) >= 2;
    const SShaderSourceRegisterToken argument = hasArgument ? il.GetSource(1).token : g_cInitShaderSourceRegisterToken;
    const bool isImmediate = argument.IsImmediate();
    // A constant offset is folded into the input number: number 2 with an offset of 3 reads input
    // 5.
    const uint32_t input = place.token.number + (place.token.hasIndirectOffset ? place.indirectOffset : 0);
    const CShaderInputDecl* inputs = GetPixelShader().GetInputDeclarations();
    // The number is checked against the highest declared one before IsDeclared is asked. An
    // undeclared input gets mode NONE and, below, a component mask of 0.
    const bool isDeclared = inputs && input <= inputs->GetMaxNumber() && inputs->IsDeclared(input);
    const SHADER_INTERPOLATION_MODE mode = isDeclared ? inputs->GetInterpolationMode(input) : SHADER_INTERPOLATION_MODE::NONE;
    const uint32_t instances = map.GetInstanceCount();
    // A pixel program runs as one or two instances.
    TARN_REQUIRE(instances <= 2);

    // A constant input has the same value at every place in the pixel, so its value is copied and
    // no message is sent.
    if (mode == SHADER_INTERPOLATION_MODE::CONSTANT)
        TARN_TRY(CopyFlatInput(block, input));
    else
    {
        IR_OPCODE message = IR_OPCODE::EVAL_AT_CENTROID;
        if (opcode == IL_OPCODE::EVAL_AT_OFFSET)
        {
            // Turned round where y is flipped, a y of -8 becomes 8, which the message's immediate field cannot hold; the
            // form that takes its offsets from registers can.
            const bool fitsField = !isImmediate || !IsYFlipped() ||
                                   OffsetOfField(il.GetSourceImmediateValue(1, SHADER_CHANNEL::Y)) != -g_cOffsetFieldSign;
            // Only y is tested because x is never turned. For a flipped y field of 8, which is -8,
            // OffsetField would return 8 again and move the point the wrong way. Offsets that are
            // not immediate take the lane form as well.
            message = isImmediate && fitsField ? IR_OPCODE::EVAL_AT_OFFSET : IR_OPCODE::EVAL_AT_LANE_OFFSET;
        }
        else if (opcode == IL_OPCODE::EVAL_AT_SAMPLE)
            message = IR_OPCODE::EVAL_AT_SAMPLE;
        else
            TARN_TRY(TARN_CHECK(opcode == IL_OPCODE::EVAL_AT_CENTROID));

        // The offsets of each lane, in sixteenths: y runs the other way where the pipeline's flip and the shader's differ.
        uint32_t offsets[2][2] = {};
        // The other messages do not read this array and leave it at zero.
        if (message == IR_OPCODE::EVAL_AT_LANE_OFFSET)
            TARN_TRY(LoadLaneOffsets(scope, block, offsets));
        // An input interpolated without the perspective correction takes the coordinates without it wherever it is asked
        // for.
        const bool isNonPerspective = mode == SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE ||
                                      mode == SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE_CENTROID ||
                                      mode == SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE_SAMPLE;
        const uint32_t mask = isDeclared ? static_cast<uint32_t>(inputs->GetMask(input)) : 0;
        // A sample index from a register can differ between lanes, while the message takes one
        // index for all of them, so that case needs a loop. An immediate index is the same
        // everywhere and needs a single pass.
        if (message == IR_OPCODE::EVAL_AT_SAMPLE && !isImmediate)
            TARN_TRY(InterpolateAtLaneSamples(il, scope, block, isNonPerspective, input, mask));
        else
            TARN_TRY(InterpolateInput(il, block, message, isNonPerspective, false, 0, offsets, input, mask));
    }

    // Each written channel takes the interpolated component that source 0's swizzle names.
    const SShaderDestinationRegisterToken destination = il.GetDestination(0).token;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        if (!destination.Writes(g_cChannels[channel]))
            continue;
        uint8_t flags = 0;
        // For a destination mask of xy and a source swizzle of zwxy, channel x takes component 2
        // and channel y component 3.
        const auto component = static_cast<uint32_t>(place.token.Select(g_cChannels[channel]));
        TARN_TRY(simd.WriteDestinationChannel(flags, il, 0, component, channel, block));
    }
    return scope.Status();
}

// Fills the same registers that an interpolation would, so the caller's channel loop needs no
// special case. All four components are copied, whatever the instruction uses, and
// GetOutputRegister supplies the registers read here.
ErrorCode CPixelShaderTranslatorLoomA::CopyFlatInput(CIRInstructionList& block, uint32_t input)
{
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    const uint32_t instances = map.GetInstanceCount();
    for (uint32_t component = 0; component < g_cChannelCount; ++component)
        for (uint32_t instance = 0; instance < instances; ++instance)
            TARN_TRY(InstanceIr(block, instance)
                         .Copy(IRRegister(map.GetInterpolatedValueRegister(component, instance)),
                               IRRegister(map.GetOutputRegister(input, component, instance, 0))));
    return ErrorCode::Ok();
}

// Loads x and y of source 1 and leaves them in registers indexed by instance, then channel. The
// registers come from the map and not from the scoped temporary because
// FindInterpolatedCoordinates reads them after this method has returned.
ErrorCode CPixelShaderTranslatorLoomA::LoadLaneOffsets(CEmitScope& scope, CIRInstructionList& block, uint32_t (&offsets)[2][2])
{
    CSimdTranslator& simd = GetSimdTranslator();
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    const uint32_t instances = map.GetInstanceCount();
    const bool isFlipped = IsYFlipped();
    for (uint32_t channel = 0; channel < 2; ++channel)
    {
        CTemporary loaded(scope, {.components = 1});
        TARN_TRY(simd.LoadSourceComponent(1, channel, loaded));
        for (uint32_t instance = 0; instance < instances; ++instance)
        {
            const SIRRegister value = IRRegister(loaded.GetRegister(instance, 0, 0)).Negated(channel == 1 && isFlipped);
            offsets[instance][channel] = map.NewRegister();
            // The maximum of a value with itself is the value, so this moves the offset, negated
            // for a flipped y, into its new register.
            TARN_TRY(InstanceIr(block, instance).Alu(IR_OPCODE::MAX_I8, IRRegister(offsets[instance][channel]), value, value));
        }
    }
    return ErrorCode::Ok();
}

// Opens a loop that handles one distinct key value per pass: a lane is picked, its key is read
// into `value`, and each lane compares its own key with it. The labels pushed here are still in
// use by the body and are popped by CloseLaneValueLoop, so the two calls must be paired.
ErrorCode CPixelShaderTranslatorLoomA::OpenLaneValueLoop(CEmitScope& scope, CTemporary& key, CTemporary& lane, CTemporary& value,
                                                         CTemporary& sameKey)
{
    CSimdTranslator& simd = GetSimdTranslator();
    TARN_TRY(PushLoopLabels());
    TARN_TRY(PushBranchLabel());
    TARN_TRY(simd.EmitLoopStart());
    // The head label follows the loop start, so the jump back at the end of the loop picks a new
    // lane and reads its key afresh.
    TARN_TRY(simd.EmitLabelInstruction(SOperandRecord::InitImmediateBits(GetLoopHeadLabel())));
    TARN_TRY(simd.EmitOp78(COperandRef(lane)));
    TARN_TRY(simd.EmitOp79AcrossInstances(COperandRef(value), SOperandRecord(key), SOperandRecord(lane)));
    // The lane read writes the value once; every lane compares its own with that one.
    const SOperandRecord broadcast = InitOperandRecord(&value, 0);
    if (simd.GetLaneCount() == 32)
    {
        // The two instances compare apart; their flags are joined into the one of the loop.
        CTemporary halves(scope, {.components = 1, .rows = 1});
        const SEmitModifiers upper{.flags = static_cast<uint8_t>(INSTRUCTION_FLAG::SECOND_HALF),
                                   .comparison = IL_COMPARISON::EQUAL};
        TARN_TRY(simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(halves), upper, SOperandRecord(key), broadcast));
        return simd.EmitCombineHalves48(COperandRef(sameKey), SOperandRecord(halves));
    }
    return simd.EmitCompare(IR_OPCODE::CMP_U32, COperandRef(sameKey), {.comparison = IL_COMPARISON::EQUAL}, SOperandRecord(key),
                            broadcast);
}

// Lanes whose key was handled break out to the exit label; the others jump back to the head for
// another pass. The comparison result must still be the one made when the loop was opened.
ErrorCode CPixelShaderTranslatorLoomA::CloseLaneValueLoop(CTemporary& sameKey)
{
    CSimdTranslator& simd = GetSimdTranslator();
    // Read while the loop's labels are still pushed. It is used for the break and for the label
    // after the loop, and the pops come only after the last use.
    const uint32_t exit = GetExitLabel();
    TARN_TRY(simd.EmitConditionalFlow(IR_OPCODE::BREAK_IF, nullptr, COperandRef(sameKey), SOperandRecord::InitImmediateBits(exit),
                                      SOperandRecord::InitImmediateBits(exit)));
    TARN_TRY(simd.EmitLabelInstruction(SOperandRecord::InitImmediateBits(GetBranchLabel())));
    TARN_TRY(simd.EmitLabelJump(IR_OPCODE::END_LOOP, SOperandRecord::InitImmediateBits(GetLoopHeadLabel())));
    TARN_TRY(simd.EmitLabelInstruction(SOperandRecord::InitImmediateBits(exit)));
    // The pops run in the reverse of the order in which OpenLaneValueLoop pushed: branch label
    // first, loop labels second.
    TARN_TRY(PopBranchLabel());
    return PopLoopLabels();
}

// Sends the sample message once for each distinct index among the lanes. Lanes asking for samples
// 2, 2, 5 and 2 take two passes. The comparison is not given to the body: lanes with another index
// also receive this pass's result, but they stay in the loop and overwrite it in their own pass,
// while matching lanes leave with theirs.
ErrorCode CPixelShaderTranslatorLoomA::InterpolateAtLaneSamples(const CShaderInstruction& il, CEmitScope& scope,
                                                                CIRInstructionList& block, bool isNonPerspective, uint32_t input,
                                                                uint32_t mask)
{
    CSimdTranslator& simd = GetSimdTranslator();
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    CTemporary index(scope, {.components = 1});
    TARN_TRY(simd.LoadSourceComponent(1, 0, index));
    CTemporary lane(scope, {.components = 1, .instances = 1, .rows = 1});
    // The index of the lane read is the same in every lane: both instances read one value.
    CTemporary named(scope, {.components = 1, .instances = 1});
    CTemporary sameSample(scope, {.components = 1, .rows = 1});
    // Both get their registers before the loop is opened; `named` is also read by register below,
    // outside the operand records.
    lane.AllocateRegisters();
    named.AllocateRegisters();

    TARN_TRY(OpenLaneValueLoop(scope, index, lane, named, sameSample));

    // The descriptor's field holds the sample in its high nibble.
    const uint32_t sampleIndex = map.GetMessageIndexRegister();
    // One lane wide and without the execution mask: the index has to be written even when the
    // first lane has already left the loop.
    const CIRBuilder single = InstanceIr(block, 0).Width(1).Rows(1).ChannelGroup(0).NoMask();
    // The mask keeps the index within 0 to 15 so that the shift cannot carry it out of the byte: 5
    // becomes 0x50, and 18 is cut to 2 and becomes 0x20.
    TARN_TRY(single.Alu(IR_OPCODE::AND, IRRegister(sampleIndex), IRRegister(named.GetRegister(0, 0, 0)), IRImmediate(0xFu)));
    TARN_TRY(single.Alu(IR_OPCODE::SHL, IRRegister(sampleIndex), IRRegister(sampleIndex), IRImmediate(4u)));
    const uint32_t noOffsets[2][2] = {};
    TARN_TRY(InterpolateInput(il, block, IR_OPCODE::EVAL_AT_SAMPLE, isNonPerspective, true, sampleIndex, noOffsets, input, mask));

    TARN_TRY(CloseLaneValueLoop(sameSample));
    return scope.Status();
}

// The coordinates are found once and shared by all components, since they depend on the place and
// not on the channel. A mask of 0101 in binary then evaluates x and z alone.
ErrorCode CPixelShaderTranslatorLoomA::InterpolateInput(const CShaderInstruction& il, CIRInstructionList& block,
                                                        IR_OPCODE message, bool isNonPerspective, bool hasSampleRegister,
                                                        uint32_t sampleIndex, const uint32_t (&offsets)[2][2], uint32_t input,
                                                        uint32_t mask)
{
    uint32_t coordinates[2] = {};
    TARN_TRY(
        FindInterpolatedCoordinates(il, block, message, isNonPerspective, hasSampleRegister, sampleIndex, offsets, coordinates));
    // The array has room for two instances; the span is cut to the number in use, so no unset
    // coordinate is passed on.
    const std::span<const uint32_t> perInstance(coordinates, GetPixelRegisterMap().GetInstanceCount());
    for (uint32_t component = 0; component < g_cChannelCount; ++component)
        if (mask >> component & 1)
            TARN_TRY(EmitPixelAluStep(block, perInstance, input, component));
    return ErrorCode::Ok();
}

// Gives each instance a register holding the coordinates of the requested place, either from the
// pixel table when the prologue has them ready or from one interpolator message per instance.
ErrorCode CPixelShaderTranslatorLoomA::FindInterpolatedCoordinates(const CShaderInstruction& il, CIRInstructionList& block,
                                                                   IR_OPCODE message, bool isNonPerspective,
                                                                   bool hasSampleRegister, uint32_t sampleIndex,
                                                                   const uint32_t (&offsets)[2][2], uint32_t (&coordinates)[2])
{
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();
    const bool readsCoverageCentroid = ReadsCoverageCentroid(message, isNonPerspective);
    if (readsCoverageCentroid)
    {
        // The table must match the kind of the input: BARYCENTRIC_E serves those without
        // perspective, BARYCENTRIC_B those with it.
        const PIXEL_TABLE repaired = isNonPerspective ? PIXEL_TABLE::BARYCENTRIC_E : PIXEL_TABLE::BARYCENTRIC_B;
        for (uint32_t instance = 0; instance < instances; ++instance)
            coordinates[instance] = GetPixelTableRegister(repaired, instance, 0);
    }
    // The second condition skips the loop altogether when the coordinates came from the table; a
    // message would replace them with new registers.
    for (uint32_t instance = 0; instance < instances && !readsCoverageCentroid; ++instance)
    {
        CRefPtr<CIRInterpolatorMessageInstruction> made;
        TARN_TRY(CreateInterpolatorMessageInstruction(made, block.Pool(), message, GetPlatform(), GetExecutionWidth(), rows,
                                                      hasSampleRegister, instance != 0));
        made->SetChannelGroup(InstanceChannelGroup(instance, GetExecutionWidth()));
        made->SetNonPerspective(isNonPerspective);
        coordinates[instance] = map.NewRegister();
        TARN_TRY(CIRDestination(IRRegister(coordinates[instance])).Fill(*made, 0));
        if (message == IR_OPCODE::EVAL_AT_LANE_OFFSET)
        {
            TARN_TRY(CIRDestination(IRRegister(map.NewRegister())).Fill(*made, 1));
            // This form carries its offsets as two sources, x first and then y, taken from the
            // registers that LoadLaneOffsets filled for the same instance.
            TARN_TRY(CIRSource(IRRegister(offsets[instance][0])).Fill(*made, 0));
            TARN_TRY(CIRSource(IRRegister(offsets[instance][1])).Fill(*made, 1));
        }
        else if (hasSampleRegister)
            TARN_TRY(CIRSource(IRRegister(sampleIndex)).Fill(*made, 0));
        else if (message == IR_OPCODE::EVAL_AT_SAMPLE)
            made->SetSampleIndex(il.GetSourceImmediateValue(1, SHADER_CHANNEL::X) & 0xF);
        else if (message == IR_OPCODE::EVAL_AT_OFFSET)
        {
            // y runs the other way where the pipeline's flip and the shader's differ, as for offsets in a register.
            made->SetOffsetX(OffsetField(il.GetSourceImmediateValue(1, SHADER_CHANNEL::X), false));
            // With the flip on, a y of 3 is stored as 0xD, which is -3. A y of -8 does not arrive
            // here flipped, since it was switched to the lane-offset message.
            made->SetOffsetY(OffsetField(il.GetSourceImmediateValue(1, SHADER_CHANNEL::Y), IsYFlipped()));
        }
        // Inserted last, once the operands and the message fields are complete. A centroid message
        // matches none of the branches above and goes in with its destination alone.
        TARN_TRY(CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Insert(made));
    }
    return ErrorCode::Ok();
}

// Emits a fence only if the shader declares views. The kinds of the declared views decide which
// caches the fence covers.
ErrorCode CPixelShaderTranslatorLoomA::TranslateBarrier(const CShaderInstruction& il, uint32_t, CIRInstructionList& block)
{
    const CShaderResourceDecl* views = GetPixelShader().GetViewDeclarations();
    if (!HasDeclarations(views))
        return ErrorCode::Ok();

    // Which kinds of view the fences must cover: those with a typed return, and the others.
    bool onlyTyped = true;
    bool noneTyped = true;
    // Numbers between the lowest and highest can be undeclared and are skipped. The scan stops as
    // soon as both flags are false, since further views cannot change a mixed result.
    for (uint32_t view = views->GetMinNumber(); view <= views->GetMaxNumber() && (onlyTyped || noneTyped); ++view)
    {
        if (!views->IsDeclared(view))
            continue;
        const uint32_t returnType = static_cast<uint32_t>(GetViewReturnType(view));
        const bool isTyped = returnType >= 1 && returnType <= 5;
        onlyTyped = onlyTyped && isTyped;
        noneTyped = noneTyped && !isTyped;
    }

    const uint32_t fence = il.GetHeader().control;
    CIRBuilder ir(block, GetPlatform(), &GetWorkarounds());
    CRefPtr<CIRBarrierInstructionLoomA> barrier;
    // The instruction is already placed in the block when it comes back through `barrier`; the
    // settings below complete it there.
    TARN_TRY(ir.Width(8)
                 .Rows(GetPixelRegisterMap().GetRowCount())
                 .Barrier(IR_OPCODE::SYNC, {IRRegister(GetPixelRegisterMap().GetHeaderRegister())}, &barrier));
    if (fence == g_cSyncGlobalViews || fence == g_cOrderedAccess)
    {
        // Typed views go through the render cache, the others through the data cache.
        const bool isMixed = !onlyTyped && !noneTyped;
        // Typed views alone set the render cache fence and not the data cache fence; untyped views
        // alone do the reverse. A mixture sets both and also the commit. With other control values
        // none of the three is touched.
        barrier->SetRenderCacheFence(!noneTyped || onlyTyped);
        barrier->SetDataCacheFence(!onlyTyped);
        barrier->SetFenceCommit(isMixed);
    }
    barrier->SetConditionalSend(fence == g_cOrderedAccess);
    return ErrorCode::Ok();
}

// ---- The factory

ErrorCode CreatePixelShaderTranslator(CRefPtr<CInstructionTranslator>& made, const SHardwareWorkarounds& workarounds,
                                      const PLATFORM_STR& platform, uint32_t simdWidth, CPixelShader& shader,
                                      const SPixelShaderInputState& inputState, CSimdRegisterMapPixel& registerMap)
{
    // Cleared first, so that an unknown family leaves the caller with null and not with an earlier
    // translator.
    made = nullptr;
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
        // Construction and initialization go together here, and the result reports a failure of
        // Initialize too.
        return MakeInitialized<CPixelShaderTranslatorLoomA>(made, workarounds, platform, simdWidth, shader, inputState,
                                                            registerMap);
    case RENDER_CORE_FAMILY::LOOM_B:
        return MakeInitialized<CPixelShaderTranslatorLoomB>(made, workarounds, platform, simdWidth, shader, inputState,
                                                            registerMap);
    case RENDER_CORE_FAMILY::LOOM_C:
    // NEWEST shares the LoomC translator, while LoomD has one of its own.
    case RENDER_CORE_FAMILY::NEWEST:
        return MakeInitialized<CPixelShaderTranslatorLoomC>(made, workarounds, platform, simdWidth, shader, inputState,
                                                            registerMap);
    case RENDER_CORE_FAMILY::LOOM_D:
        return MakeInitialized<CPixelShaderTranslatorLoomD>(made, workarounds, platform, simdWidth, shader, inputState,
                                                            registerMap);
    default: return TARN_FAIL("the pixel stage serves no such family");
    }
}

} // namespace TARN
