/*
 * Gives each shader stage the handling of decoded instructions that is its own. The
 * TranslateInstruction overrides pick out the opcodes that concern their stage, pass most of those
 * declarations to the shader object and leave other opcodes to CD3D10Translator. Registers that a
 * program may declare in pieces are gathered in collectors first, and FlushDeclarations later
 * hands them over in groups of equal usage. The hull stage also follows its phases, since each has
 * temporaries of its own while a subroutine can be called from several.
 */
#include "frontends/d3d10/translator/stage_translators.h"

#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "frontends/d3d10/translator/value_maps.h"

#include <algorithm>

namespace TARN
{

namespace
{

using enum D3D10_OPCODE;
using enum D3D10_OPERAND_TYPE;

/// Each instance of a hull phase writes patch constants of its own, and becomes a copy of the phase's code.
constexpr uint32_t g_cMaxPhaseInstances = g_cPatchRegisterCount * g_cChannelCount;

} // namespace

// ---- Vertex

CD3D10VertexTranslator::CD3D10VertexTranslator(CVertexShader& shader) : CD3D10Translator(shader) {}

// `dcl_input_siv` succeeds without declaring anything; the other opcodes take the common path.
ErrorCode CD3D10VertexTranslator::TranslateInstruction(const SD3D10DecodedInstruction& decoded)
{
    // No stage comes before this one that could have given a value a meaning.
    return decoded.Opcode() == DCL_INPUT_SIV ? ErrorCode::Ok() : CD3D10Translator::TranslateInstruction(decoded);
}

// ---- Geometry

CD3D10GeometryTranslator::CD3D10GeometryTranslator(CGeometryShader& shader) : CD3D10Translator(shader), m_geometry(shader) {}

ErrorCode CD3D10GeometryTranslator::TranslateInstruction(const SD3D10DecodedInstruction& decoded)
{
    switch (decoded.Opcode())
    {
    case DCL_OUTPUT_TOPOLOGY: m_geometry.DeclareOutputTopology(D3D10::MapTopology(decoded.token.Topology())); break;
    case DCL_INPUT_PRIMITIVE: m_geometry.DeclareInputPrimitive(D3D10::MapInputPrimitive(decoded.token.Primitive())); break;
    case DCL_MAX_OUTPUT_VERTEX_COUNT: m_geometry.DeclareMaxOutputVertexCount(decoded.Count()); break;
    case DCL_STREAM: m_geometry.DeclareStream(decoded.Stream()); break;
    case DCL_GS_INSTANCE_COUNT: m_geometry.DeclareInvocationCount(decoded.Count()); break;
    case DCL_OUTPUT_SGV: return Collect(m_outputs, decoded, GetDeclaredUsage(decoded));
    case DCL_INPUT:
    case DCL_INPUT_SGV:
        // Primitive and instance IDs have operand types of their own instead of an input register,
        // so both declaration opcodes are sorted by operand.
        if (decoded.operands[0].Type() == PRIMITIVE_ID)
            m_geometry.DeclarePrimitiveID();
        else if (decoded.operands[0].Type() == GS_INSTANCE_ID)
            m_geometry.DeclareInvocationID();
        else
            return CD3D10Translator::TranslateInstruction(decoded);
        break;
    default: return CD3D10Translator::TranslateInstruction(decoded);
    }
    return ErrorCode::Ok();
}

// ---- Hull

CD3D10HullTranslator::CD3D10HullTranslator(CHullShader& shader) : CD3D10Translator(shader), m_hull(shader) {}

ErrorCode CD3D10HullTranslator::TranslateInstruction(const SD3D10DecodedInstruction& decoded)
{
    const SD3D10OpcodeToken token = decoded.token;
    switch (decoded.Opcode())
    {
    case DCL_INPUT:
    case DCL_INPUT_SIV: return DeclareInput(decoded);
    case HS_DECLS: break;
    // ResetTemporaries has to run before the phase's own `dcl_temps`, so that its count starts
    // empty and the previous phase's count has gone into the peak.
    case HS_CONTROL_POINT_PHASE: ResetTemporaries(); return m_hull.BeginControlPointPhase();
    case HS_FORK_PHASE: ResetTemporaries(); return m_hull.BeginForkPhase();
    case HS_JOIN_PHASE: ResetTemporaries(); return m_hull.BeginJoinPhase();
    case DCL_INPUT_CONTROL_POINT_COUNT: m_hull.DeclareInputControlPointCount(token.ControlPointCount()); break;
    case DCL_OUTPUT_CONTROL_POINT_COUNT: m_hull.DeclareOutputControlPointCount(token.ControlPointCount()); break;
    case DCL_TESS_DOMAIN: m_hull.DeclareTessellatorDomain(D3D10::MapTessellatorDomain(token.TessellatorDomain())); break;
    case DCL_TESS_PARTITIONING:
        m_hull.DeclareTessellatorPartitioning(D3D10::MapTessellatorPartitioning(token.TessellatorSetting()));
        break;
    case DCL_TESS_OUTPUT_PRIMITIVE:
        m_hull.DeclareTessellatorOutputPrimitive(D3D10::MapTessellatorOutputPrimitive(token.TessellatorSetting()));
        break;
    case DCL_MAX_TESS_FACTOR: m_hull.DeclareMaxTessellationFactor(decoded.MaxTessellationFactor()); break;
    case DCL_FORK_INSTANCE_COUNT:
        // The count is a full word of the stream, up to 2^32 - 1, so it is checked before the
        // shader object gets it.
        TARN_REQUIRE(decoded.Count() <= g_cMaxPhaseInstances);
        m_hull.DeclareForkPhaseInstanceCount(decoded.Count());
        break;
    case DCL_JOIN_INSTANCE_COUNT:
        TARN_REQUIRE(decoded.Count() <= g_cMaxPhaseInstances);
        m_hull.DeclareJoinPhaseInstanceCount(decoded.Count());
        break;
    default: return CD3D10Translator::TranslateInstruction(decoded);
    }
    return ErrorCode::Ok();
}

ErrorCode CD3D10HullTranslator::DeclareInput(const SD3D10DecodedInstruction& decoded)
{
    const SD3D10Operand& input = decoded.operands[0];
    switch (input.Type())
    {
    // `v[32][0]` has two indices, the control points and the register, and is collected with the
    // control point inputs. With another number of indices the operand is left to the common
    // translator.
    case INPUT: return input.indexCount == 2 ? Collect(m_inputs, decoded) : CD3D10Translator::TranslateInstruction(decoded);
    case INPUT_CONTROL_POINT: return Collect(m_inputs, decoded);
    // Kept apart from m_inputs because register numbers repeat between files: register 0 of the
    // inputs and register 0 of the output control points would otherwise merge into one entry.
    case OUTPUT_CONTROL_POINT: return Collect(m_outputControlPointInputs, decoded);
    case INPUT_PATCH_CONSTANT: return Collect(m_patchConstantInputs, decoded);
    // These values have no register to be put together from pieces, so they are declared at once
    // instead of waiting for FlushDeclarations.
    case PRIMITIVE_ID: m_hull.DeclarePrimitiveID(); break;
    case OUTPUT_CONTROL_POINT_ID: m_hull.DeclareOutputControlPointID(); break;
    case FORK_INSTANCE_ID: m_hull.DeclareForkInstanceID(); break;
    case JOIN_INSTANCE_ID: m_hull.DeclareJoinInstanceID(); break;
    default: return CD3D10Translator::TranslateInstruction(decoded);
    }
    return ErrorCode::Ok();
}

// Register numbers mean something only within their file, so `type` decides which declaration of
// the shader object gets the range.
void CD3D10HullTranslator::DeclareIndexRange(D3D10_OPERAND_TYPE type, uint32_t first, uint32_t last)
{
    if (type == OUTPUT_CONTROL_POINT)
        m_hull.DeclareIndexedOutputControlPointInput(first, last);
    else if (type == INPUT_PATCH_CONSTANT)
        m_hull.DeclareIndexedPatchConstantInput(first, last);
    else
        CD3D10Translator::DeclareIndexRange(type, first, last);
}

// Flush empties a collector, so a second call without new declarations in between hands over
// nothing. What this stage puts into m_inputs is left to the base class.
void CD3D10HullTranslator::FlushDeclarations()
{
    m_patchConstantInputs.Flush(
        [&](const SGroup& input) { m_hull.DeclarePatchConstantInput(input.number, input.usage, input.mask); });
    m_outputControlPointInputs.Flush(
        [&](const SGroup& input) { m_hull.DeclareOutputControlPointInput(input.number, input.usage, input.mask); });
    CD3D10Translator::FlushDeclarations();
}

void CD3D10HullTranslator::ResetTemporaries()
{
    // With phases of 4, 0 and 7 temporaries the peak goes 4, 4, 7. A phase's count enters it only
    // when the next phase begins.
    m_peakTemporaryCount = std::max(m_peakTemporaryCount, m_temporaryCount.value_or(0));
    m_temporaryCount.reset();
}

uint32_t CD3D10HullTranslator::GetScratchRegister()
{
    // Any phase may call a subroutine, so its scratch register lies beyond the temporaries of all of them.
    const uint32_t ofPhase = CD3D10Translator::GetScratchRegister();
    // The running phase is not yet in the peak, hence the maximum of both. If an earlier phase had
    // 6 temporaries and the base class gives 3, a subroutine gets 6, while the main section keeps
    // 3.
    return m_section == SECTION::MAIN ? ofPhase : std::max(m_peakTemporaryCount, ofPhase);
}

// ---- Domain

CD3D10DomainTranslator::CD3D10DomainTranslator(CDomainShader& shader) : CD3D10Translator(shader), m_domain(shader) {}

ErrorCode CD3D10DomainTranslator::TranslateInstruction(const SD3D10DecodedInstruction& decoded)
{
    switch (decoded.Opcode())
    {
    case DCL_INPUT:
    case DCL_INPUT_SIV: return DeclareInput(decoded);
    case DCL_INPUT_CONTROL_POINT_COUNT: m_domain.DeclareInputControlPointCount(decoded.token.ControlPointCount()); break;
    case DCL_TESS_DOMAIN:
        m_domain.DeclareTessellatorDomain(D3D10::MapTessellatorDomain(decoded.token.TessellatorDomain()));
        break;
    default: return CD3D10Translator::TranslateInstruction(decoded);
    }
    return ErrorCode::Ok();
}

ErrorCode CD3D10DomainTranslator::DeclareInput(const SD3D10DecodedInstruction& decoded)
{
    switch (decoded.operands[0].Type())
    {
    case INPUT_CONTROL_POINT: return Collect(m_inputs, decoded);
    case INPUT_PATCH_CONSTANT: return Collect(m_patchConstantInputs, decoded);
    case PRIMITIVE_ID: m_domain.DeclarePrimitiveID(); break;
    case DOMAIN_POINT: m_domain.DeclareDomain(GetOperandMask(decoded.operands[0])); break;
    default: return CD3D10Translator::TranslateInstruction(decoded);
    }
    return ErrorCode::Ok();
}

void CD3D10DomainTranslator::DeclareIndexRange(D3D10_OPERAND_TYPE type, uint32_t first, uint32_t last)
{
    // Only patch constants need a route of their own here; ranges over control points go to the
    // base class.
    if (type == INPUT_PATCH_CONSTANT)
        m_domain.DeclareIndexedPatchConstantInput(first, last);
    else
        CD3D10Translator::DeclareIndexRange(type, first, last);
}

void CD3D10DomainTranslator::FlushDeclarations()
{
    m_patchConstantInputs.Flush(
        [&](const SGroup& input) { m_domain.DeclarePatchConstantInput(input.number, input.usage, input.mask); });
    CD3D10Translator::FlushDeclarations();
}

// ---- Pixel

CD3D10PixelTranslator::CD3D10PixelTranslator(CPixelShader& shader) : CD3D10Translator(shader), m_pixel(shader) {}

ErrorCode CD3D10PixelTranslator::TranslateInstruction(const SD3D10DecodedInstruction& decoded)
{
    const SD3D10OpcodeToken token = decoded.token;
    switch (decoded.Opcode())
    {
    case DCL_INPUT:
        // The coverage mask needs no declaration.
        if (decoded.operands[0].Type() == CYCLE_COUNTER)
            m_pixel.SetUsesCycleCounter();
        return ErrorCode::Ok();
    // Accepted without effect: a pixel shader's register inputs come through the `dcl_input_ps`
    // family below.
    case DCL_INPUT_SGV:
    case DCL_INPUT_SIV:
    case DCL_OUTPUT_SIV: return ErrorCode::Ok();
    case DCL_INPUT_PS:
        return Collect(m_inputs, decoded, SHADER_USAGE::NONE, D3D10::MapInterpolationMode(token.InterpolationMode()));
    case DCL_INPUT_PS_SGV:
    case DCL_INPUT_PS_SIV:
        return Collect(m_inputs, decoded, GetDeclaredUsage(decoded), D3D10::MapInterpolationMode(token.InterpolationMode()));
    case DCL_OUTPUT: return DeclareOutput(decoded);
    case DCL_GLOBAL_FLAGS:
        m_pixel.DeclareEarlyDepthStencilTestMode(token.ForcesEarlyDepthStencil() ? TARN_EARLY_DEPTH_STENCIL_TEST_MODE::EARLY
                                                                                 : TARN_EARLY_DEPTH_STENCIL_TEST_MODE::NORMAL);
        // The same token carries flags that are not the pixel stage's own, such as the one that
        // allows refactoring, so the common translator has to see it too.
        [[fallthrough]];
    default: return CD3D10Translator::TranslateInstruction(decoded);
    }
}

ErrorCode CD3D10PixelTranslator::DeclareOutput(const SD3D10DecodedInstruction& decoded)
{
    // Depth and coverage operands are given fixed registers instead of a number from the operand,
    // with only the x channel. The collector refuses numbers from 32 up, which the two constants
    // have to respect.
    const auto declareScalar = [&](uint32_t number, SHADER_USAGE usage) {
        return m_outputs.DeclareChannels(number, usage, SHADER_MASK::X);
    };
    switch (decoded.operands[0].Type())
    {
    // The three depth outputs share one register and channel, so if a program declared two of them
    // before a flush, the later usage would replace the earlier.
    case OUTPUT_DEPTH: return declareScalar(g_cDepthRegister, SHADER_USAGE::DEPTH);
    case OUTPUT_DEPTH_GREATER_EQUAL: return declareScalar(g_cDepthRegister, SHADER_USAGE::DEPTH_GREATER_EQUAL);
    case OUTPUT_DEPTH_LESS_EQUAL: return declareScalar(g_cDepthRegister, SHADER_USAGE::DEPTH_LESS_EQUAL);
    case OUTPUT_COVERAGE_MASK: return declareScalar(g_cCoverageMaskRegister, SHADER_USAGE::OUTPUT_COVERAGE_MASK);
    default: return Collect(m_outputs, decoded, SHADER_USAGE::PRIMARY_COLOR);
    }
}

// Does the whole flush without the base class, because pixel inputs also pass on their
// interpolation mode and outputs their render target.
void CD3D10PixelTranslator::FlushDeclarations()
{
    m_inputs.Flush(
        [&](const SGroup& input) { m_pixel.DeclareInput(input.number, input.usage, 0, input.mask, input.interpolation); });
    m_outputs.Flush([&](const SGroup& output) {
        // Color output 3 goes to render target 3; depth and coverage have no target and pass 0.
        const uint32_t renderTarget = output.usage == SHADER_USAGE::PRIMARY_COLOR ? output.number : 0;
        m_pixel.DeclareOutput(output.number, output.usage, renderTarget, output.mask);
    });
}

// ---- Compute

CD3D10ComputeTranslator::CD3D10ComputeTranslator(CComputeShader& shader) : CD3D10Translator(shader), m_compute(shader) {}

ErrorCode CD3D10ComputeTranslator::TranslateInstruction(const SD3D10DecodedInstruction& decoded)
{
    switch (decoded.Opcode())
    {
    // The compute inputs handled here are system values with nothing to gather, so they bypass the
    // collectors.
    case DCL_INPUT: return DeclareInput(decoded.operands[0]);
    case DCL_THREAD_GROUP:
        m_compute.DeclareThreadGroupSize(decoded.ThreadGroupSize(0), decoded.ThreadGroupSize(1), decoded.ThreadGroupSize(2));
        break;
    case DCL_TGSM_RAW:
        m_compute.DeclareTGSMRaw(decoded.operands[0].Number(), decoded.GroupSharedBytes(), sizeof(uint32_t));
        break;
    case DCL_TGSM_STRUCTURED:
        m_compute.DeclareTGSMStructuredSlot(decoded.operands[0].Number(), decoded.ElementSize(),
                                            decoded.GroupSharedElementCount());
        break;
    case SYNC: return EmitSync(decoded.token.SyncFlags());
    default: return CD3D10Translator::TranslateInstruction(decoded);
    }
    return ErrorCode::Ok();
}

ErrorCode CD3D10ComputeTranslator::DeclareInput(const SD3D10Operand& input)
{
    const SHADER_MASK mask = GetOperandMask(input);
    switch (input.Type())
    {
    // The system values get the fixed registers 0 to 3, one each, so that none shares a register
    // with another.
    case THREAD_ID: m_compute.DeclareInput(0, SHADER_USAGE::THREAD_ID, mask); break;
    case THREAD_GROUP_ID: m_compute.DeclareInput(1, SHADER_USAGE::THREAD_GROUP_ID, mask); break;
    case THREAD_ID_IN_GROUP: m_compute.DeclareInput(2, SHADER_USAGE::THREAD_ID_IN_GROUP, mask); break;
    // A flat index is a single number, so x is declared whatever mask the operand has.
    case THREAD_ID_IN_GROUP_FLAT: m_compute.DeclareInput(3, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X); break;
    case CYCLE_COUNTER: m_compute.SetUsesCycleCounter(); break;
    // Unlike the input declarations of the hull and domain stages, this does not fall back on the
    // common translator: an unexpected operand ends in an error.
    default: return TARN_FAIL("an input that a compute shader does not have");
    }
    return ErrorCode::Ok();
}

} // namespace TARN
