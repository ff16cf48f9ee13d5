/*
 * Prepares a geometry shader for code generation: it sizes the declarations, checks the inputs and
 * works out how the program emits vertices. ValidateProgram replaces the body of a shader without
 * emits or outputs by one that emits a single vertex. FinalizeDeclarations later derives the
 * output facts and runs AnalyzeEmits over the functions. The results go to the stage record, and
 * some flags to the program data, so Initialize must have created the record before any of these
 * methods runs.
 */
#include "compiler/shader/stages/geometry_shader.h"

#include "compiler/shader/stages/stage_declarations.h"
#include "compiler/shader/streams/shader_stream.h"
#include "il/instruction_builder.h"
#include "il/instruction_list.h"
#include "il/opcode_properties.h"
#include "support/status.h"

namespace TARN
{
namespace
{

// Both limits are exclusive: ValidateProgram requires the highest input number to be below them,
// so 107 is the last one accepted under the legacy limit.
constexpr uint32_t g_cLegacyInputLimit = 108;
constexpr uint32_t g_cInputLimit = 204;
constexpr uint32_t g_cOutputCapacity = 32;

constexpr bool IsEmitOpcode(IL_OPCODE opcode)
{
    // The range test relies on the order of the enumeration: every opcode placed between these two
    // counts as an emit.
    return opcode >= IL_OPCODE::EMIT && opcode <= IL_OPCODE::EMIT_THEN_CUT_STREAM;
}

constexpr bool IsEmitOrCutOpcode(IL_OPCODE opcode)
{
    return IsEmitOpcode(opcode) || opcode == IL_OPCODE::CUT || opcode == IL_OPCODE::CUT_STREAM;
}

/// The flow control that surrounds an instruction, followed through all functions in one pass.
class CEmitContext
{
public:
    // Must see every opcode of the functions analyzed, in order, and before the questions below
    // are asked about that instruction.
    void Step(IL_OPCODE opcode)
    {
        UpdateIlNestingDepth(opcode, m_depth);
        switch (opcode)
        {
        case IL_OPCODE::ELSE: ++m_openElseCount; break;
        case IL_OPCODE::END_IF:
        // The comparison yields 0 or 1, so the unsigned count stays at zero where no else is open.
        case IL_OPCODE::END_SWITCH: m_openElseCount -= m_openElseCount > 0; break;
        case IL_OPCODE::CALL:
        case IL_OPCODE::CALL_IF:
        // A label counts like a call: from either one up to the next return, instructions are
        // taken to depend on a call.
        case IL_OPCODE::LABEL: m_involvesCall = true; break;
        case IL_OPCODE::RETURN:
        case IL_OPCODE::RETURN_IF: m_involvesCall = false; break;
        default: break;
        }
    }

    bool IsInLoopOrSwitch() const { return m_depth.loops != 0 || m_depth.switches != 0; }
    /// Whether anything but then-parts decides if the instruction runs.
    bool IsComplex() const { return IsInLoopOrSwitch() || m_openElseCount != 0 || m_involvesCall; }
    bool IsUnderFlowControl() const { return IsComplex() || m_depth.conditionals != 0; }

private:
    SILNestingDepth m_depth;
    uint32_t m_openElseCount = 0;
    bool m_involvesCall = false;
};

/// A function body that no interface call reaches yields no code. Functions on a recursion cycle are not followed either.
bool IsLeftOutOfEmitAnalysis(const CShaderFunction& function)
{
    if (function.CallGraph().isInCycle)
        return true;
    // Only functions of kind BODY can be dropped here; any other kind outside a cycle is analyzed,
    // visited or not.
    return function.GetKind() == FUNCTION_KIND::BODY && !function.CallGraph().isVisited && !function.InterfaceWalk().isReached;
}

} // namespace

ErrorCode CGeometryShader::Initialize()
{
    TARN_TRY(CShader::Initialize());
    // The input limit depends on the shader version, and the same value is passed for the first
    // and the third capacity.
    TARN_TRY(CreateStageDeclarations({GetInputLimit(), g_cOutputCapacity, GetInputLimit(), g_cOutputCapacity}));
    if (!m_data)
        TARN_TRY_ALLOC(m_data = MakeRef<SGeometryShaderData>());
    return ErrorCode::Ok();
}

uint32_t CGeometryShader::GetInputLimit() const
{
    return GetVersion() < SHADER_VERSION_TYPE::VERSION_2 ? g_cLegacyInputLimit : g_cInputLimit;
}

void CGeometryShader::DeclareStream(uint32_t stream)
{
    GetProgramData().declaresStream = true;
    // Only the last declared index is kept, while declaresStream stays set from the first
    // declaration on.
    m_data->streamIndex = stream;
}

void CGeometryShader::SetStreamOutput(CStreamOutput* streamOutput)
{
    if (OwnsProgramData())
        m_data->streamOutput = streamOutput;
}

// Translates the primitive type into a vertex count and two shape flags. Patches are computed from
// their distance to PATCH_1, so PATCH_3 gives 2 + 1 = 3 vertices. A type that matches no case
// keeps the defaults: one vertex, neither a plain list nor a patch.
SInputPrimitiveInfo CGeometryShader::GetInputPrimitiveInfo()
{
    using PRIMITIVE = GSHADER_INPUT_PRIMITIVE_TYPE;
    const PRIMITIVE primitive = m_data->inputPrimitive;
    SInputPrimitiveInfo info;
    switch (primitive)
    {
    case PRIMITIVE::LINE: info = {.vertexCount = 2, .isPlainList = true}; break;
    case PRIMITIVE::TRIANGLE:
    case PRIMITIVE::RESERVED_6: info = {.vertexCount = 3, .isPlainList = true}; break;
    case PRIMITIVE::RESERVED_5: info = {.vertexCount = 4, .isPlainList = true}; break;
    // Only the count is set for adjacency primitives, so isPlainList stays false although they
    // have several vertices.
    case PRIMITIVE::LINE_ADJACENCY: info.vertexCount = 4; break;
    case PRIMITIVE::TRIANGLE_ADJACENCY: info.vertexCount = 6; break;
    default:
        if (primitive >= PRIMITIVE::PATCH_1 && primitive <= PRIMITIVE::PATCH_32)
            info = {.vertexCount = static_cast<uint32_t>(primitive) - static_cast<uint32_t>(PRIMITIVE::PATCH_1) + 1,
                    .isPatch = true};
        break;
    }
    m_data->verticesPerPrimitive = info.vertexCount;
    return info;
}

bool CGeometryShader::IsPrimitiveIDForced() const
{
    if (GetClient() != CLIENT::OPENGL)
        return false;
    const bool rotatesTriangles = Has(WORKAROUND::ROTATE_TRIANGLE_VERTICES);
    // Triangles with adjacency are covered by either workaround, plain triangles only by the
    // first; other primitives never force the id.
    if (m_data->inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE_ADJACENCY)
        return rotatesTriangles || Has(WORKAROUND::ROTATE_ADJACENCY_TRIANGLE_VERTICES);
    return rotatesTriangles && m_data->inputPrimitive == GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE;
}

// Accepts the inputs if they can be pushed whole or if there are few enough vertices to read
// through handles. With four channels, a 13-vertex patch with one input needs 4 * 2 * 13 = 104,
// which is over 96. It still passes with 13 handles, but fails once the primitive id is declared
// as well.
bool CGeometryShader::CheckInputPayload()
{
    constexpr uint32_t maxPushedSize = 96;
    constexpr uint32_t maxVertexHandles = 13; // the primitive id takes the place of one

    // Without the workaround doesPayloadFit is not updated, so the return value alone gives the
    // answer then.
    if (!Has(WORKAROUND::LIMIT_GEOMETRY_INPUT_PAYLOAD))
        return true;
    const uint32_t vertexCount = GetInputPrimitiveInfo().vertexCount;
    // The input count is rounded up to an even number: a triangle with 7 inputs counts as 8 and
    // takes 4 * 8 * 3 = 96, which just fits.
    uint32_t vertexSize = g_cChannelCount * RoundUp(GetInputDeclarations()->GetCount(), 2);
    if (m_data->invocationCount > 1)
        vertexSize /= 8;
    m_data->doesPayloadFit = vertexSize * vertexCount <= maxPushedSize;
    return m_data->doesPayloadFit || vertexCount + GetProgramData().declaresPrimitiveId <= maxVertexHandles;
}

ErrorCode CGeometryShader::AnalyzeInstruction(const CShaderInstruction& instruction)
{
    m_data->selectsInputByRegister |= SelectsInputByRegister(instruction);
    return CShader::AnalyzeInstruction(instruction);
}

ErrorCode CGeometryShader::ValidateProgram()
{
    // The list has to be expanded before its instructions can be walked, here and in
    // BuildEmptyOutputProgram.
    TARN_TRY(GetMainList().Expand());
    bool emits = false;
    for (const CShaderInstruction* instruction : GetMainList().Instructions())
    {
        TARN_REQUIRE(instruction);
        emits |= IsEmitOpcode(instruction->GetOpcode());
    }
    // Both conditions are needed: a program that emits without outputs, or declares outputs
    // without emitting, is kept as it is.
    if (!emits && GetOutputDeclarations()->GetCount() == 0)
        TARN_TRY(BuildEmptyOutputProgram());
    TARN_REQUIRE(GetInputDeclarations()->GetMaxNumber() < GetInputLimit());
    return CShader::ValidateProgram();
}

/// A thread has to write an output entry, so a shader that has nothing to say emits one vertex of zeros.
ErrorCode CGeometryShader::BuildEmptyOutputProgram()
{
    CRefPtr<CShaderInstructionList> program = CShaderInstructionList::Create(GetVersion());
    TARN_TRY_ALLOC(program);
    CILEmitter emit(*program);
    for (const CShaderInstruction* instruction : GetMainList().Instructions())
    {
        // The old END is left out because the emit and the cut have to come before the new one.
        if (instruction->GetOpcode() != IL_OPCODE::END)
            emit.Copy(*instruction);
    }

    // The outputs mirror the inputs. `inputs` is a reference, so the position declared for an
    // empty declaration is seen by the loop below.
    const CShaderInputDecl& inputs = *GetInputDeclarations();
    if (inputs.GetCount() == 0)
        DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
    for (const uint32_t number : DeclaredNumbers(&inputs))
    {
        const SHADER_MASK mask = inputs.GetMask(number);
        // The usage and its index are taken from the first channel in the mask and then declared
        // for the whole mask.
        const SHADER_CHANNEL first = *ChannelsOf(mask);
        DeclareOutput(number, inputs.GetUsage(number, first), inputs.GetUsageIndex(number, first), mask);
        emit.Mov(IL::Output(number).Masked(mask), IL::Imm(0u));
    }
    emit(IL_OPCODE::EMIT);
    emit(IL_OPCODE::CUT);
    emit(IL_OPCODE::END);
    // The emitter is asked once for all instructions above, and the main list is replaced only if
    // none of them failed.
    TARN_TRY(emit.Status());
    SetMainList(*program);
    return ErrorCode::Ok();
}

// Classifies the emits and cuts by the flow control around them. A lone emit in a then-part clears
// hasStaticEmits and raises conditionalEmitCount to 1; an emit in a loop clears hasStaticEmits and
// sets emitsInLoop, but is not counted.
ErrorCode CGeometryShader::AnalyzeEmits()
{
    TARN_TRY(GetMainList().Expand());
    SGeometryShaderData& data = *m_data;
    bool& emitsUnderFlowControl = GetProgramData().emitsUnderFlowControl;
    data.hasStaticEmits = true;
    data.conditionalEmitCount = 0;
    emitsUnderFlowControl = false;

    // One context serves all functions, so its state carries over from the end of one function to
    // the start of the next.
    CEmitContext context;
    for (const CShaderFunction& function : Functions())
    {
        // A skipped function does not step the context either, so its branches cannot affect the
        // functions behind it.
        if (IsLeftOutOfEmitAnalysis(function))
            continue;
        TARN_TRY(function.GetInstructionList().Expand());
        for (const CShaderInstruction* instruction : function.GetInstructionList().Instructions())
        {
            TARN_REQUIRE(instruction);
            const IL_OPCODE opcode = instruction->GetOpcode();
            context.Step(opcode);
            data.hasConditionalCalls |= opcode == IL_OPCODE::CALL_IF || opcode == IL_OPCODE::RETURN_IF;
            if (!IsEmitOrCutOpcode(opcode))
                continue;

            // This flag is sticky across the whole pass. A cut in a then-part sets it without
            // clearing hasStaticEmits, but the next emit clears it, even one at the top level.
            emitsUnderFlowControl |= context.IsUnderFlowControl();
            if (context.IsComplex() || (IsEmitOpcode(opcode) && emitsUnderFlowControl))
                data.hasStaticEmits = false;
            if (IsEmitOpcode(opcode))
            {
                // The product of both tests adds 0 or 1: loops, switches, else-parts and calls are
                // excluded, which leaves the emits that only then-parts guard.
                data.conditionalEmitCount += context.IsUnderFlowControl() && !context.IsComplex();
                data.emitsInLoop |= context.IsInLoopOrSwitch();
            }
        }
    }
    return ErrorCode::Ok();
}

ErrorCode CGeometryShader::FinalizeDeclarations()
{
    const CShaderOutputDecl& outputs = *GetOutputDeclarations();
    // True as soon as one channel of any declared output carries the usage.
    const auto writes = [&](SHADER_USAGE usage) {
        for (const uint32_t number : DeclaredNumbers(&outputs))
        {
            if (ChannelsWithUsage(outputs, number, usage) != SHADER_MASK::NONE)
                return true;
        }
        return false;
    };
    const bool emitsStrips = m_data->outputTopology == PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP ||
                             m_data->outputTopology == PRIMITIVE_TOPOLOGY_TYPE::RESERVED_14;
    m_data->writesPosition = writes(SHADER_USAGE::POSITION);
    m_data->emitsStripsWithViewport = emitsStrips && writes(SHADER_USAGE::VIEWPORT_INDEX);
    TARN_TRY(AnalyzeEmits());
    return CShader::FinalizeDeclarations();
}

// Copies the declarations and the declared properties into a shader that is not yet final. The
// findings of AnalyzeEmits are not copied; FinalizeDeclarations works them out from the program.
ErrorCode CGeometryShader::CopyFrom(const CGeometryShader& source, bool withInstructions)
{
    TARN_REQUIRE(!IsFinal());
    CopyInputDeclarations(source, *this);
    CopyOutputDeclarations(source, *this);
    m_data->inputPrimitive = source.m_data->inputPrimitive;
    m_data->outputTopology = source.m_data->outputTopology;
    m_data->maxOutputVertexCount = source.m_data->maxOutputVertexCount;
    m_data->invocationCount = source.m_data->invocationCount;
    GetProgramData().declaresPrimitiveId = source.GetProgramData().declaresPrimitiveId;
    GetProgramData().declaresInvocationId = source.GetProgramData().declaresInvocationId;
    return CopyProgramFrom(source, withInstructions);
}

// The order of the transfers fixes the layout of the record in the stream, so moving a field
// changes how existing data is understood. The reserved flags fill up the two groups of four
// flags. doesPayloadFit is not carried; CheckInputPayload sets it.
void CGeometryShader::TransferStageRecord(CShaderStream& stream)
{
    SGeometryShaderData& data = *m_data;
    stream.Transfer(data.inputPrimitive, data.outputTopology);
    stream.Transfer(data.selectsInputByRegister, data.emitsStripsWithViewport, data.reservedFlags[0], data.writesPosition);
    stream.Transfer(data.hasStaticEmits, data.hasConditionalCalls, data.emitsInLoop, data.reservedFlags[1]);
    stream.Transfer(data.maxOutputVertexCount, data.invocationCount, data.streamIndex, data.conditionalEmitCount,
                    data.verticesPerPrimitive);
}

} // namespace TARN
