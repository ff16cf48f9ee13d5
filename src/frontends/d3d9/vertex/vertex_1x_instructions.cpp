// The instructions of vertex shaders 1.x, most of which the later versions share.
#include "frontends/d3d9/tokens/il_conversion.h"
#include "frontends/d3d9/vertex/vertex_1x_translator.h"
#include "il/opcode_properties.h"

#include <algorithm>
#include <limits>

namespace TARN
{
namespace
{

using enum IL_OPCODE;

/// The largest specular power, which is that of an 8.8 fixed-point number.
constexpr float g_cMaxSpecularPower = 127.9961f;

IL_PRECISION PrecisionOf(const CILOperand& operand)
{
    return operand.AsSource().token.precision;
}

/// Whether supplying `channel` makes `source` read a channel of the temporary `destination` that lies before it.
bool ReadsEarlierChannel(const CILOperand& source, const CILOperand& destination, SHADER_CHANNEL channel)
{
    const SShaderSourceRegisterToken& token = source.AsSource().token;
    const SHADER_CHANNEL read = token.Select(channel);
    return token.Is(destination.Type(), destination.Number()) && read < channel && HasChannel(destination.Mask(), read) &&
           HasChannel(destination.Mask(), channel);
}

} // namespace

class CD3D9VertexShader1xTranslator::CExpansion
{
public:
    /// Precision is reduced only where both operands allow it.
    CExpansion(const CILOperand& first, const CILOperand& second) : m_precision(std::min(PrecisionOf(first), PrecisionOf(second)))
    {
    }

    /// A scratch temporary that the expansion has not used yet.
    CILOperand TakeScratch() { return IL::Temp(m_nextScratch++).WithPrecision(m_precision); }

    template <class... Values>
    CILOperand Constant(Values... values) const
    {
        return IL::Imm(values...).WithPrecision(m_precision);
    }

private:
    IL_PRECISION m_precision;
    uint32_t m_nextScratch = g_cFirstScratchTemporary;
};

IL_OPCODE CD3D9VertexShader1xTranslator::GetILOpcode(D3D9_OPCODE opcode) const
{
    return opcode == D3DSIO_SLT || opcode == D3DSIO_SGE ? SELECT_CMP_F32 : ConvertD3D9BasicOpcode(opcode);
}

void CD3D9VertexShader1xTranslator::TranslateInstruction(const SInstruction& instruction)
{
    switch (instruction.opcode)
    {
    case D3DSIO_MOV: return TranslateMov(instruction);
    case D3DSIO_SUB: return TranslateSub(instruction);
    case D3DSIO_SLT: return TranslateSetOnComparison(instruction, IL_COMPARISON::LESS);
    case D3DSIO_SGE: return TranslateSetOnComparison(instruction, IL_COMPARISON::GREATER_EQUAL);
    case D3DSIO_DST: return TranslateDst(instruction);
    case D3DSIO_LIT: return TranslateLit(instruction);
    case D3DSIO_EXPP: return TranslateExpp(instruction);
    case D3DSIO_LOGP: return TranslateLogp(instruction);
    case D3DSIO_DCL: return TranslateDcl(instruction);
    case D3DSIO_DEF: return TranslateDef(instruction);
    case D3DSIO_M4x4:
    case D3DSIO_M4x3:
    case D3DSIO_M3x4:
    case D3DSIO_M3x3:
    case D3DSIO_M3x2: return TranslateMatrix(instruction);
    case D3DSIO_ADD:
    case D3DSIO_MAD:
    case D3DSIO_MUL:
    case D3DSIO_RCP:
    case D3DSIO_RSQ:
    case D3DSIO_DP3:
    case D3DSIO_DP4:
    case D3DSIO_MIN:
    case D3DSIO_MAX:
    case D3DSIO_EXP:
    case D3DSIO_LOG:
    case D3DSIO_FRC:
    // These five have an IL opcode from version 2.0 on, and are refused before it.
    case D3DSIO_LRP:
    case D3DSIO_POW:
    case D3DSIO_CRS:
    case D3DSIO_SGN:
    case D3DSIO_NRM: return TranslateGeneric(instruction);
    // Comments, and the opcodes that mean nothing to the version.
    default: return;
    }
}

void CD3D9VertexShader1xTranslator::TranslateGeneric(const SInstruction& instruction)
{
    const IL_OPCODE opcode = GetILOpcode(instruction.opcode);
    // Direct3D 9 takes the magnitude of the source of rsq and log in every version, and of pow's base; so do the pixel
    // translators.
    const bool takesAbsolute = opcode == LOG2_F32 || opcode == RSQ_F32;
    const bool baseTakesAbsolute = opcode == POW_F32;

    CILOperand operands[1 + SInstruction::g_cMaxSources];
    uint32_t count = 0;
    if (instruction.hasDestination)
        operands[count++] = BuildDestinationOperand(instruction.destination);
    // Sources beyond those of the IL instruction are scratch registers or coefficients that the hardware has no use for.
    const uint32_t sourceCount = std::min(instruction.sourceCount, GetOpcodeSourceCount(opcode));
    for (uint32_t index = 0; index < sourceCount; ++index)
    {
        SD3D9Source source = instruction.sources[index];
        if (takesAbsolute || (baseTakesAbsolute && index == 0))
            source.modifier = D3D9_SOURCE_MODIFIER::ABS;
        operands[count++] = BuildSourceOperand(source);
    }
    m_emit.Emit(BuildOpcodeToken(instruction), std::span(operands, count));
}

void CD3D9VertexShader1xTranslator::TranslateMov(const SInstruction& instruction)
{
    const CILOperation operation = BuildOpcodeToken(instruction);
    const CILOperand destination = BuildDestinationOperand(instruction.destination);
    const CILOperand source = BuildSourceOperand(instruction.sources[0]);
    if (destination.AsSource().token.Is(IL_REGISTER_TYPE::TEMPORARY, g_cAddressTemporary))
        LoadAddressRegister(operation, destination, source);
    else
        m_emit(operation, destination, source);
}

void CD3D9VertexShader1xTranslator::LoadAddressRegister(const CILOperation& operation, const CILOperand& address,
                                                        const CILOperand& source)
{
    const CILOperand rounded = CExpansion(address, source).TakeScratch();
    m_emit(operation.WithOpcode(m_version < D3D9_VERSION::VS_2_0 ? FLOOR_F32 : ROUND_EVEN_F32), rounded, source);
    m_emit(operation.WithOpcode(F32_TO_I32), address, rounded);
}

void CD3D9VertexShader1xTranslator::TranslateSub(const SInstruction& instruction)
{
    m_emit(BuildOpcodeToken(instruction), BuildDestinationOperand(instruction.destination),
           BuildSourceOperand(instruction.sources[0]), BuildSourceOperand(instruction.sources[1]).Negated());
}

void CD3D9VertexShader1xTranslator::TranslateSetOnComparison(const SInstruction& instruction, IL_COMPARISON comparison)
{
    const CILOperand left = BuildSourceOperand(instruction.sources[0]);
    const CILOperand right = BuildSourceOperand(instruction.sources[1]);
    const CExpansion expansion(left, right);
    m_emit(BuildOpcodeToken(instruction).Compare(comparison), BuildDestinationOperand(instruction.destination), left, right,
           expansion.Constant(1.0f, 1.0f, 1.0f, 1.0f), expansion.Constant(0.0f, 0.0f, 0.0f, 0.0f));
}

/// The distance vector (1, d, d * d, 1 / d), from (-, d * d, d * d, -) and (-, 1 / d, -, 1 / d).
void CD3D9VertexShader1xTranslator::TranslateDst(const SInstruction& instruction)
{
    using enum SHADER_CHANNEL;
    const CILOperation move = BuildOpcodeToken(instruction).WithOpcode(MOV);
    const CILOperand destination = BuildDestinationOperand(instruction.destination);
    const CILOperand squared = BuildSourceOperand(instruction.sources[0]);
    const CILOperand reciprocal = BuildSourceOperand(instruction.sources[1]);

    // The channels are written one by one, and a swizzled source may be the destination itself.
    const bool overwritesSource = ReadsEarlierChannel(squared, destination, Y) || ReadsEarlierChannel(squared, destination, Z) ||
                                  ReadsEarlierChannel(reciprocal, destination, Y) ||
                                  ReadsEarlierChannel(reciprocal, destination, W);
    const CILOperand result = overwritesSource ? CExpansion(destination, squared).TakeScratch() : destination;

    if (HasChannel(destination.Mask(), X))
        m_emit(move, result.X(), IL::Imm(1.0f).WithPrecision(PrecisionOf(result)));
    if (HasChannel(destination.Mask(), Y))
        m_emit(move.WithOpcode(MUL_F32), result.Y(), squared, reciprocal);
    if (HasChannel(destination.Mask(), Z))
        m_emit(move, result.Z(), squared);
    if (HasChannel(destination.Mask(), W))
        m_emit(move, result.W(), reciprocal);
    if (overwritesSource)
        m_emit(move, destination, result);
}

/// A dot product for each row, whatever the write mask says.
void CD3D9VertexShader1xTranslator::TranslateMatrix(const SInstruction& instruction)
{
    const CILOperation dotProduct = BuildOpcodeToken(instruction);
    const CILOperand destination = BuildDestinationOperand(instruction.destination);
    const CILOperand vector = BuildSourceOperand(instruction.sources[0]);

    const uint32_t rowCount = GetD3D9MatrixRowCount(instruction.opcode);
    const uint32_t firstRow = instruction.opcode == D3DSIO_M4x4 ? ChannelIndex(SHADER_CHANNEL::W) : 0;
    for (uint32_t step = 0; step < rowCount; ++step)
    {
        const uint32_t row = (firstRow + step) % rowCount;
        m_emit(dotProduct, destination.Channel(g_cChannels[row]), vector, BuildSourceOperand(instruction.sources[1].Row(row)));
    }
}

/// The lighting coefficients (1, diffuse, specular, 1), from (n . l, n . h, -, power).
void CD3D9VertexShader1xTranslator::TranslateLit(const SInstruction& instruction)
{
    const CILOperand destination = BuildDestinationOperand(instruction.destination);
    const CILOperand source = BuildSourceOperand(instruction.sources[0]);
    CExpansion expansion(destination, source);
    const CILOperand input = expansion.TakeScratch();
    const CILOperand specular = expansion.TakeScratch().Y();
    const CILOperand result = expansion.TakeScratch();
    const CILOperand zero = expansion.Constant(0.0f);
    // Only a positive value passes: a NaN gives 0, as does every value that is not above 0.
    const auto selectIfPositive = [&](const CILOperand& target, const CILOperand& tested, const CILOperand& value) {
        m_emit(IL::Op(SELECT_CMP_F32).Compare(IL_COMPARISON::GREATER), target, tested, zero, value, zero);
    };

    // Values cross from channel to channel, so only the last move may be predicated.
    m_emit.Mov(result, expansion.Constant(1.0f, 0.0f, 0.0f, 1.0f));
    m_emit.Mov(input, source);
    if (destination.Mask() != SHADER_MASK::Y)
    {
        m_emit(IL::Op(LOG2_F32).PartialPrecision(), specular, input.Y());
        m_emit(MAX_F32, input.W(), input.W(), expansion.Constant(-g_cMaxSpecularPower));
        m_emit(MIN_F32, input.W(), input.W(), expansion.Constant(g_cMaxSpecularPower));
        m_emit(MUL_F32, specular, specular, input.W());
        m_emit(IL::Op(EXP2_F32).PartialPrecision(), specular, specular);
        selectIfPositive(specular, input.Y(), specular);
        selectIfPositive(result.Z(), input.X(), specular);
    }
    selectIfPositive(result.Y(), input.X(), input.X());
    m_emit(BuildOpcodeToken(instruction).WithOpcode(MOV), destination, result);
}

/// (2 ^ floor(x), x - floor(x), 2 ^ x, 1)
void CD3D9VertexShader1xTranslator::TranslateExpp(const SInstruction& instruction)
{
    const CILOperand destination = BuildDestinationOperand(instruction.destination);
    const CILOperand source = BuildSourceOperand(instruction.sources[0]);
    CExpansion expansion(destination, source);
    const CILOperand floor = expansion.TakeScratch();
    const CILOperand result = expansion.TakeScratch();

    m_emit(FLOOR_F32, floor, source);
    m_emit(EXP2_F32, result.X(), floor.WithSwizzle(source.AsSource().token.Swizzle()));
    m_emit(ADD_F32, result.Y(), source, floor.X().Negated());
    m_emit(EXP2_F32, result.Z(), source);
    m_emit.Mov(result.W(), expansion.Constant(1.0f));
    m_emit(BuildOpcodeToken(instruction).WithOpcode(MOV), destination, result);
}

/// (exponent, mantissa, logarithm, 1) of the magnitude.
void CD3D9VertexShader1xTranslator::TranslateLogp(const SInstruction& instruction)
{
    constexpr float lowest = std::numeric_limits<float>::lowest();
    const CILOperand destination = BuildDestinationOperand(instruction.destination);
    const CILOperand source = BuildSourceOperand(instruction.sources[0]);
    CExpansion expansion(destination, source);
    const CILOperand resultForZero = expansion.TakeScratch();
    const CILOperand magnitude = expansion.TakeScratch();
    const CILOperand logarithm = expansion.TakeScratch();
    const CILOperand exponent = expansion.TakeScratch();
    const CILOperand power = expansion.TakeScratch();
    const CILOperand result = expansion.TakeScratch();

    m_emit.Mov(resultForZero, expansion.Constant(lowest, 1.0f, lowest, 1.0f));
    SD3D9Source absolute = instruction.sources[0];
    absolute.modifier = D3D9_SOURCE_MODIFIER::ABS;
    m_emit.Mov(magnitude, BuildSourceOperand(absolute));
    m_emit(LOG2_F32, logarithm, magnitude);
    m_emit(FLOOR_F32, exponent, logarithm);
    m_emit(EXP2_F32, power, exponent);
    m_emit.Mov(result.X(), exponent);
    m_emit(DIV_F32, result.Y(), magnitude, power);
    m_emit.Mov(result.Z(), logarithm);
    m_emit.Mov(result.W(), expansion.Constant(1.0f));
    m_emit(BuildOpcodeToken(instruction).WithOpcode(SELECT_CMP_F32).Compare(IL_COMPARISON::EQUAL), destination, magnitude,
           expansion.Constant(0.0f), resultForZero, result);
}

void CD3D9VertexShader1xTranslator::TranslateDcl(const SInstruction& instruction)
{
    const SD3D9Declaration& declaration = instruction.declaration;
    if (instruction.destination.type == D3D9_REGISTER_TYPE::INPUT)
        RecordDeclaration(m_inputs, instruction, MapD3D9DeclarationUsage(declaration.usage, declaration.usageIndex));
}

void CD3D9VertexShader1xTranslator::TranslateDef(const SInstruction& instruction)
{
    m_constants->SetFloatConstant(instruction.destination.number, instruction.values);
    if (m_context.apiLevel < D3D9_API_LEVEL::DIRECT3D_9)
        m_context.clampedConstants->SetFloatConstant(instruction.destination.number, instruction.values);
}

} // namespace TARN
