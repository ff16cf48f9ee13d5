/*
 * Turns the records collected in an `s_shader` into a shader object of the matching stage. Each
 * build function creates the object, declares its registers, resources and stage properties, and
 * appends the instructions last, since the rewriting of interface calls looks up slots in the
 * shader's own declarations. Helpers shared by the stages walk the sparse arrays of the builder
 * and skip empty slots. Errors end a build at once, and as the output reference is set at the very
 * start, it may then hold a partly built shader. Pixel shaders can also carry shading phases,
 * which are built the same way and attached afterwards.
 */
#include "frontends/opengl/shader_building.h"

#include "compiler/shader/declarations/builder_bindings.h"
#include "frontends/opengl/channel_select_editor.h"
#include "il/builders/shader_record.h"
#include "il/instruction_builder.h"
#include "il/linkage_decl.h"

#include <algorithm>

namespace TARN
{
namespace
{

/// Where an OpenGL driver binds the call buffer of a shader with interfaces.
constexpr uint32_t g_cCallBufferSlot = 15;
/// The declaration of function bodies grows with their highest number, which a program binary can choose freely.
constexpr uint32_t g_cFunctionBodyLimit = 65536;

/// Calls `visit` with the number and the content of each slot that holds anything.
template <class Slot>
void ForEachDeclared(const CSparseArray<Slot>& array, auto visit)
{
    // The number advances for empty slots too, so it stays the slot's index: with only slots 0 and
    // 3 filled, `visit` gets 0 and 3.
    for (uint32_t number = 0; const Slot& slot : array.Slots())
    {
        // An integer slot counts as empty when it is 0, so an indexed temporary array of size 0 is
        // never declared.
        if (slot)
        {
            if constexpr (std::is_integral_v<Slot>)
                visit(number, slot);
            else
                visit(number, *slot);
        }
        ++number;
    }
}

// A member that declares one register. Arrays with different declaring functions can share one
// loop by passing such a pointer.
template <class Shader>
using DeclareRegisterMember = void (Shader::*)(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);

/// A register has the usage of its highest channel.
template <class Shader>
void DeclareRegisters(const CRegisterArray& registers, std::type_identity_t<Shader>& shader,
                      DeclareRegisterMember<Shader> declare,
                      void (Shader::*declareIndexed)(uint32_t first, uint32_t last) = nullptr)
{
    // `Shader` is deduced from the member pointers alone, as `type_identity_t` keeps the `shader`
    // argument out of it. An object of a derived class can therefore be passed with a member of
    // its base.
    ForEachDeclared(registers, [&](uint32_t number, const SRegisterRecord& record) {
        (shader.*declare)(number, record.HighestChannel().usage, record.Mask());
        // Each indexed register becomes a range of its own, with the same first and last number.
        // Signatures pass no `declareIndexed`, and for them the flag is ignored.
        if (record.indexed && declareIndexed)
            (shader.*declareIndexed)(number, number);
    });
}

void DeclareInputs(const s_shader& builder, CShader& shader)
{
    DeclareRegisters(builder.inputs, shader, &CShader::DeclareInput, &CShader::DeclareIndexedInput);
}

void DeclareOutputs(const s_shader& builder, CShader& shader)
{
    ForEachDeclared(builder.outputs, [&](uint32_t number, const SRegisterRecord& output) {
        // The usage and its index come from the highest channel, but the mask covers all channels
        // of the register.
        shader.DeclareOutput(number, output.HighestChannel().usage, output.HighestChannel().usageIndex, output.Mask());
        if (output.invariant)
            shader.SetOutputInvariant(number);
        if (output.indexed)
            shader.DeclareIndexedOutput(number, number);
    });
}

/// With `stopsAtSecondTypedView`, a typed view in any slot but 0 ends the list.
void DeclareViews(const s_shader& builder, CShader& shader, bool stopsAtSecondTypedView)
{
    // The walk cannot be broken off, so this flag outlives the single visits and turns the
    // remaining ones into no-ops.
    bool hasStopped = false;
    ForEachDeclared(builder.views, [&](uint32_t slot, const SResourceRecord& view) {
        const bool isRaw = view.type == SHADER_RESOURCE_TYPE::BUFFER;
        // Once set, the flag also drops raw views. With typed views in slots 0 and 2 and raw ones
        // in 1 and 3, slots 0 and 1 are declared, 2 and 3 are not.
        hasStopped |= stopsAtSecondTypedView && !isRaw && slot != 0;
        if (hasStopped)
            return;
        if (isRaw)
            shader.DeclareUAVRaw(slot, {.isCoherent = view.coherent});
        else
            shader.DeclareUAVTyped(slot, {view.type, view.format, view.accessMode, view.returnType},
                                   {.isCoherent = view.coherent});
    });
}

/// Bodies, tables and interfaces are taken from 0 up to the number of their declarations.
ErrorCode DeclareShaderFunctions(const s_shader& builder, CShader& shader)
{
    // Without any of the three, the call buffer stays undeclared as well.
    if (builder.functionBodies.Count() == 0 && builder.functionTables.Count() == 0 && builder.interfaces.Count() == 0)
        return ErrorCode::Ok();
    // `RewriteInterfaceCall` later turns interface calls into reads of this buffer, so it is
    // declared along with the functions.
    shader.DeclareConstantBufferUsed(g_cCallBufferSlot);
    for (uint32_t body = 0; body < builder.functionBodies.Count(); ++body)
    {
        shader.DeclareFunctionBody(body);
        // The declaring call reports nothing that is checked here, so a look at the result tells
        // whether the body was really recorded.
        TARN_TRY_ALLOC(shader.GetFunctionBodyDeclarations()->IsDeclared(body));
    }
    for (uint32_t table = 0; table < builder.functionTables.Count(); ++table)
    {
        const std::span<const uint32_t> bodies = builder.functionTables.Find(table)->bodies.Span();
        // Body numbers up to 65535 pass. A single one of 65536 or more is refused before the table
        // is declared.
        TARN_REQUIRE(std::ranges::all_of(bodies, [](uint32_t body) { return body < g_cFunctionBodyLimit; }));
        TARN_TRY(shader.DeclareFunctionTable(table, bodies));
    }
    for (uint32_t first = 0; first < builder.interfaces.Count();)
    {
        const SInterfaceRecord& array = *builder.interfaces.Find(first);
        // The loop advances by this size, so a size of 0 would keep it at the same interface
        // forever.
        TARN_REQUIRE(array.arraySize != 0);
        TARN_TRY(shader.DeclareInterface(first, array.arraySize, array.callSiteCount, array.tables.Span()));
        // An array takes up as many interface numbers as it has elements: one of size 3 at number
        // 0 is followed by the record at number 3.
        first += array.arraySize;
    }
    return ErrorCode::Ok();
}

/// All that every stage declares alike, behind its inputs and outputs.
ErrorCode DeclareCommon(const s_shader& builder, CShader& shader, bool stopsAtSecondTypedView = false)
{
    // The content of the slot only marks the register as used, so it is not passed on. The same
    // goes for the constant registers and constant buffers below.
    ForEachDeclared(builder.temporaries, [&](uint32_t number, uint8_t) { shader.DeclareTemporaryRegister(number); });
    ForEachDeclared(builder.indexedTemporaryArrays,
                    [&](uint32_t array, uint16_t size) { shader.DeclareIndexedTemporaryArray(array, size); });
    ForEachDeclared(builder.resources, [&](uint32_t slot, const SResourceRecord& resource) {
        shader.DeclareResource(slot, resource.type, resource.returnType);
    });
    DeclareViews(builder, shader, stopsAtSecondTypedView);
    ForEachDeclared(builder.samplers, [&](uint32_t slot, SHADER_SAMPLER_TYPE type) { shader.DeclareSampler(slot, type); });
    ForEachDeclared(builder.constantRegisters, [&](uint32_t number, uint8_t) { shader.DeclareConstantRegister(number); });
    ForEachDeclared(builder.constantBuffers, [&](uint32_t slot, uint8_t) { shader.DeclareConstantBufferUsed(slot); });
    DeclareRegisters(builder.inputSignature, shader, &CShader::DeclareInputSignature);
    DeclareRegisters(builder.outputSignature, shader, &CShader::DeclareOutputSignature);
    TARN_TRY(DeclareShaderFunctions(builder, shader));
    // Comes after all the declarations above, so that each of them gets its binding, the call
    // buffer included.
    BindEachAtItsNumber(shader);
    return ErrorCode::Ok();
}

/// Only vertex and pixel shaders have them.
ErrorCode DeclareImmediateConstants(const s_shader& builder, CShader& shader)
{
    if (builder.immediateConstants.IsEmpty())
        return ErrorCode::Ok();
    // This declaration comes after the binding step in `DeclareCommon`, which is why the bindings
    // are set once more below.
    TARN_TRY_ALLOC(shader.DeclareImmediateConstantBuffer(builder.immediateConstants.Span()));
    BindEachAtItsNumber(shader);
    return ErrorCode::Ok();
}

void DeclareDenormModes(const s_shader& builder, CShader& shader)
{
    // The builder's array is indexed by the numeric value of the precision, so its order has to
    // match the enumeration.
    for (uint32_t precision = 0; precision < g_cFloatPrecisionCount; ++precision)
        shader.SetFloatDenormMode(static_cast<TARN_FLOAT_PRECISION>(precision), builder.denormModes[precision]);
}

/// Turns the choice of an array element into a read of its slot of the call buffer.
void RewriteInterfaceCall(const CShader& shader, CShaderInstruction& call)
{
    uint32_t slot = 0;
    // The label and the immediate number in source 1 select the slot of the array's first element.
    // Slot 0 is used when the lookup fails.
    if (!shader.GetInterfaceSlot(call.GetLabel(), call.GetSourceImmediateValue(1, SHADER_CHANNEL::X), slot))
        slot = 0;
    const SShaderSourceOperand element = call.GetSource(0);
    // A constant index is folded into the slot: first slot 4 and element 2 give row 6 of the call
    // buffer. Any other index stays in its register and is added to row 4 when the shader runs.
    if (element.token.IsImmediate())
        slot += element.immediate[0];
    CILOperand row = IL::ConstantBuffer(g_cCallBufferSlot, static_cast<int32_t>(slot));
    // From model 5 on, a read of a buffer names its register as well.
    if (shader.GetVersion() >= SHADER_VERSION_TYPE::VERSION_5)
        row = row.AccessOffset(static_cast<int32_t>(g_cCallBufferSlot));
    IL::SetSource(call, 0, element.token.IsImmediate() ? row : row.Indexed(element));
}

// Needs the interfaces declared beforehand, because the rewriting of calls asks the shader for
// their slots.
ErrorCode AppendProgram(const s_shader& builder, CShader& shader)
{
    TARN_TRY(builder.ForEachInstruction([&](CShaderInstruction& instruction) {
        if (instruction.GetOpcode() == IL_OPCODE::CALL_INTERFACE)
            RewriteInterfaceCall(shader, instruction);
        // An instruction that is already marked precise stays so; the builder's flag can only add
        // the mark.
        instruction.GetHeader().precise |= builder.needsPrecise;
        return shader.AppendInstruction(instruction);
    }));
    if (builder.needsPrecise)
        shader.SetRefactoringForbidden(true);
    shader.SetHash(builder.hash);
    return ErrorCode::Ok();
}

template <class Shader>
ErrorCode CreateShader(const s_shader& builder, CTarget& target, SHADER_TYPE stage, CRefPtr<Shader>& shader)
{
    // A declaration that the builder could not keep is noticed only here, before the shader is
    // created. It is reported as a failed allocation.
    TARN_TRY_ALLOC(!builder.hasLostDeclaration);
    shader = Shader::Create(&target, GetStageBindingLayout(&target, stage, nullptr), builder.version);
    return ErrorCode::Allocated(shader != nullptr);
}

SHADER_INTERPOLATION_MODE AtSample(SHADER_INTERPOLATION_MODE mode)
{
    using enum SHADER_INTERPOLATION_MODE;
    // Only the two linear modes have a counterpart here; every other mode passes through
    // unchanged.
    return mode == LINEAR ? LINEAR_SAMPLE : mode == LINEAR_NO_PERSPECTIVE ? LINEAR_NO_PERSPECTIVE_SAMPLE : mode;
}

void DeclarePixelInputs(const s_shader& builder, CPixelShader& shader, bool isPerSample)
{
    ForEachDeclared(builder.inputs, [&](uint32_t number, const SRegisterRecord& input) {
        const SChannelRecord& channel = input.HighestChannel();
        // A coverage mask is not declared as an interpolated input.
        if (channel.usage != SHADER_USAGE::OUTPUT_COVERAGE_MASK)
        {
            shader.DeclareInput(number, channel.usage, channel.usageIndex, input.Mask(),
                                isPerSample ? AtSample(channel.interpolationMode) : channel.interpolationMode);
        }
        if (input.indexed)
            shader.DeclareIndexedInput(number, number);
    });
}

/// Lists the outputs, and adds a colour output for each later render target, to which the pipeline state may send a colour.
void ListPixelOutputs(const s_shader& builder, CPixelShader& shader)
{
    // The lists are dense while register numbers may have gaps: outputs in registers 0 and 2 take
    // list places 0 and 1.
    uint32_t outputCount = 0;
    uint32_t colorCount = 0;
    uint32_t lastColor = 0;
    ForEachDeclared(builder.outputs, [&](uint32_t number, const SRegisterRecord& output) {
        shader.SetOutputRegister(outputCount++, number);
        const SHADER_USAGE usage = output.HighestChannel().usage;
        // Other outputs, such as depth, stay in the list of outputs but do not count as colours.
        // The return ends only this one visit.
        if (usage != SHADER_USAGE::PRIMARY_COLOR && usage != SHADER_USAGE::BACK_PRIMARY_COLOR)
            return;
        shader.SetColourOutput(colorCount++, number);
        lastColor = number;
    });

    uint32_t addedCount = 0;
    // Starts behind the last colour, so gaps before it stay open: with colours in 0 and 2, target
    // 1 is left alone and additions begin at 3. Without any colour, `lastColor` is still 0 and
    // they begin at 1.
    for (uint32_t target = lastColor + 1; target < g_cRenderTargetCount; ++target)
    {
        // A register that the shader already uses for some output keeps its declaration.
        if (builder.outputs.Get(target))
            continue;
        shader.SetAddedColourOutput(addedCount++, target);
        shader.DeclareOutput(target, SHADER_USAGE::PRIMARY_COLOR, target, SHADER_MASK::XYZW);
    }
    // Added colours enter neither of the first two counts; they have a list and a count of their
    // own.
    shader.SetOutputRegisterCount(outputCount);
    shader.SetColourOutputCount(colorCount);
    shader.SetAddedColourOutputCount(addedCount);
}

ErrorCode BuildPixelShader(const s_shader& builder, CTarget& target, const SCompilerInputStatePixelShaderOpenGL* state,
                           CRefPtr<CPixelShader>& shader)
{
    TARN_TRY(CreateShader(builder, target, SHADER_TYPE::PIXEL, shader));
    SPixelShaderData& data = shader->GetPixelData();
    // In the forced mode the colour goes through a view, at the pixel's position and after the depth test.
    const bool isForced = state && state->PixelIsForcedMode && builder.outputs.Count() != 0;
    // The chain sets all four flags and leaves them untouched in the normal mode.
    if (isForced)
        data.declaresPosition = data.writesViews = data.isEarlyDepthStencilForced = shader->GetProgramData().writesView = true;
    data.shadingRate = builder.pixel.shadingRate;

    DeclarePixelInputs(builder, *shader, state && state->PerSampleInterpolation);
    DeclareOutputs(builder, *shader);
    ListPixelOutputs(builder, *shader);
    // Each filled slot declares the next number in sequence, so registers are counted rather than
    // kept at their slots.
    ForEachDeclared(builder.pixelToSampleRegisters,
                    [&](uint32_t, uint8_t) { data.pixelToSampleRegisters->Declare(data.pixelToSampleRegisters->GetCount()); });
    // In the forced mode, typed views beyond slot 0 are left out, along with everything after the
    // first of them.
    TARN_TRY(DeclareCommon(builder, *shader, isForced));
    TARN_TRY(DeclareImmediateConstants(builder, *shader));
    DeclareDenormModes(builder, *shader);
    // A mode above `EARLY` is not passed on, which leaves the shader's own setting in place.
    if (builder.earlyDepthStencilTestMode <= TARN_EARLY_DEPTH_STENCIL_TEST_MODE::EARLY)
        shader->DeclareEarlyDepthStencilTestMode(builder.earlyDepthStencilTestMode);

    data.isYPositionInverted = builder.pixel.isYPositionInverted;
    data.isPositionAtPixelCentre = builder.pixel.isPositionCenter;
    data.clearShaderType = builder.pixel.clearShaderType;
    // Merged rather than assigned, so a flag that an earlier declaration has set is not lost.
    data.writesStencil |= builder.pixel.writesStencil;
    return AppendProgram(builder, *shader);
}

} // namespace

ErrorCode BuildVertexShader(const s_shader& builder, CTarget& target, CRefPtr<CVertexShader>& shader)
{
    TARN_TRY(CreateShader(builder, target, SHADER_TYPE::VERTEX, shader));
    ForEachDeclared(builder.inputs, [&](uint32_t number, const SRegisterRecord& input) {
        shader->DeclareInput(number, input.HighestChannel().usage, input.HighestChannel().usageIndex, input.Mask());
        if (input.indexed)
            shader->DeclareIndexedInput(number, number);
    });
    DeclareOutputs(builder, *shader);
    TARN_TRY(DeclareCommon(builder, *shader));
    TARN_TRY(DeclareImmediateConstants(builder, *shader));
    DeclareDenormModes(builder, *shader);
    return AppendProgram(builder, *shader);
}

ErrorCode BuildHullShader(const s_shader& builder, CTarget& target, CRefPtr<CHullShader>& shader)
{
    TARN_TRY(CreateShader(builder, target, SHADER_TYPE::HULL, shader));
    // An OpenGL hull shader is one phase, which also writes the patch constants.
    TARN_TRY(shader->BeginControlPointPhase());
    DeclareInputs(builder, *shader);
    DeclareRegisters(builder.patchConstantInputs, *shader, &CHullShader::DeclarePatchConstantInput,
                     &CHullShader::DeclareIndexedPatchConstantInput);
    DeclareRegisters(builder.outputControlPointInputs, *shader, &CHullShader::DeclareOutputControlPointInput,
                     &CHullShader::DeclareIndexedOutputControlPointInput);
    DeclareOutputs(builder, *shader);
    // Channels of one patch constant register may differ in usage, so each is declared by itself.
    // A register with mask XYW takes three calls, each with a mask of one channel.
    ForEachDeclared(builder.patchConstants, [&](uint32_t number, const SRegisterRecord& constant) {
        for (const SHADER_CHANNEL channel : ChannelsOf(constant.Mask()))
            shader->DeclarePatchConstantOutput(number, constant.channels[ChannelIndex(channel)].usage, ChannelMask(channel));
    });
    TARN_TRY(DeclareCommon(builder, *shader));
    DeclareRegisters(builder.patchConstantSignature, *shader, &CHullShader::DeclarePatchConstantSignature);
    DeclareDenormModes(builder, *shader);

    if (builder.hull.usesOutputControlPointId)
        shader->DeclareOutputControlPointID();
    if (builder.hull.usesPrimitiveId)
        shader->DeclarePrimitiveID();
    shader->DeclareInputControlPointCount(builder.hull.inputControlPointCount);
    shader->DeclareOutputControlPointCount(builder.hull.outputControlPointCount);
    shader->DeclareTessellatorPartitioning(builder.hull.partitioning);
    // `AppendProgram` forbids refactoring on the shader only, so the phase begun above has to be
    // told separately.
    if (builder.needsPrecise)
        shader->GetControlPointPhase()->SetRefactoringForbidden(true);
    return AppendProgram(builder, *shader);
}

ErrorCode BuildDomainShader(const s_shader& builder, CTarget& target, CRefPtr<CDomainShader>& shader)
{
    TARN_TRY(CreateShader(builder, target, SHADER_TYPE::DOMAIN_SHADER, shader));
    DeclareInputs(builder, *shader);
    DeclareRegisters(builder.patchConstantInputs, *shader, &CDomainShader::DeclarePatchConstantInput,
                     &CDomainShader::DeclareIndexedPatchConstantInput);
    DeclareOutputs(builder, *shader);
    TARN_TRY(DeclareCommon(builder, *shader));
    DeclareRegisters(builder.patchConstantInputSignature, *shader, &CDomainShader::DeclarePatchConstantSignature);
    DeclareDenormModes(builder, *shader);

    shader->DeclareTessellatorDomain(builder.domain.domain);
    shader->DeclareTessellatorPartitioning(builder.domain.partitioning);
    shader->DeclareTessellatorOutputPrimitive(builder.domain.outputPrimitive);
    shader->DeclareInputControlPointCount(builder.domain.inputControlPointCount);
    shader->DeclareDomain(builder.domain.domainMask);
    if (builder.domain.usesPrimitiveId)
        shader->DeclarePrimitiveID();
    return AppendProgram(builder, *shader);
}

ErrorCode BuildGeometryShader(const s_shader& builder, CTarget& target, CRefPtr<CGeometryShader>& shader)
{
    TARN_TRY(CreateShader(builder, target, SHADER_TYPE::GEOMETRY, shader));
    DeclareInputs(builder, *shader);
    DeclareOutputs(builder, *shader);
    TARN_TRY(DeclareCommon(builder, *shader));
    DeclareDenormModes(builder, *shader);

    shader->DeclareInputPrimitive(builder.geometry.inputPrimitive);
    shader->DeclareOutputTopology(builder.geometry.outputTopology);
    shader->DeclareMaxOutputVertexCount(builder.geometry.maxOutputVertexCount);
    // A count of 0, as when the builder holds none, becomes a single invocation; a count of 4
    // stays 4.
    shader->DeclareInvocationCount(std::max(builder.geometry.invocationCount, 1u));
    if (builder.geometry.usesPrimitiveId)
        shader->DeclarePrimitiveID();
    if (builder.geometry.usesInvocationId)
        shader->DeclareInvocationID();
    return AppendProgram(builder, *shader);
}

ErrorCode BuildComputeShader(const s_shader& builder, CTarget& target, CRefPtr<CComputeShader>& shader)
{
    TARN_TRY(CreateShader(builder, target, SHADER_TYPE::COMPUTE, shader));
    DeclareInputs(builder, *shader);
    DeclareOutputs(builder, *shader);
    TARN_TRY(DeclareCommon(builder, *shader));
    // Each block is declared as raw memory with its size in bytes and its alignment, under its
    // slot number.
    ForEachDeclared(builder.sharedMemory, [&](uint32_t slot, const SSharedMemoryRecord& block) {
        shader->DeclareTGSMRaw(slot, block.byteCount, block.alignment);
    });
    const auto& [x, y, z] = builder.compute.threadGroupSize;
    shader->DeclareThreadGroupSize(x, y, z);
    return AppendProgram(builder, *shader);
}

ErrorCode BuildPixelShaderWithPhases(const s_shader& builder, CTarget& target, const SCompilerInputStatePixelShaderOpenGL* state,
                                     CRefPtr<CPixelShader>& shader)
{
    TARN_TRY(BuildPixelShader(builder, target, state, shader));
    // Phases are built from the same state as the main shader, so forced mode and sample
    // interpolation apply to them too. Phases nested within a phase's builder are not visited.
    for (const COwnedPtr<s_shader>& phaseBuilder : builder.pixel.shadingPhases)
    {
        CRefPtr<CPixelShader> phase;
        TARN_TRY(BuildPixelShader(*phaseBuilder, target, state, phase));
        // Once attached, its instructions are out of the editor's reach.
        if (state)
            TARN_TRY(EmulateTextureChannelSelect(*phase, *state));
        TARN_TRY(shader->AddShadingPhase(*phase));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
