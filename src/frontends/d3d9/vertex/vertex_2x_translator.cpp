/*
 * Adds flow control, predicates, and integer and boolean constants to the base translator by
 * overriding its opcode lookup, register maps and instruction dispatch, each of which falls back
 * to the base for what it doesn't know. Loops and repeats become counted IL loops whose counters
 * live in channels of temporaries, one channel for each level of nesting. The opening handler
 * stores the step and, where needed, the outer aL, and the closing handler takes them back, so the
 * two must change the depth in step. A label starts a new routine with temporaries of its own.
 */
#include "frontends/d3d9/vertex/vertex_2x_translator.h"

#include "frontends/d3d9/tokens/il_conversion.h"
#include "support/status.h"

namespace TARN
{
namespace
{

using enum IL_OPCODE;

// The channels of the integer constant that controls a loop.
constexpr SHADER_CHANNEL g_cIterationCount = SHADER_CHANNEL::X;
constexpr SHADER_CHANNEL g_cCounterStart = SHADER_CHANNEL::Y;
constexpr SHADER_CHANNEL g_cCounterStep = SHADER_CHANNEL::Z;

} // namespace

IL_OPCODE CD3D9VertexShader2xTranslator::GetILOpcode(D3D9_OPCODE opcode) const
{
    // These two tables go first, so an opcode that they know never reaches the switch or the base
    // class.
    for (const IL_OPCODE shared : {ConvertD3D9ExtendedOpcode(opcode), ConvertD3D9FlowOpcode(opcode)})
    {
        if (shared != NONE)
            return shared;
    }
    switch (opcode)
    {
    // From 2.0 on this and LOGP are one IL instruction each, which is why TranslateInstruction()
    // sends them to the generic handler and not to the base.
    case D3DSIO_EXPP: return EXP2_F32;
    case D3DSIO_LOGP: return LOG2_F32;
    case D3DSIO_TEXLDL: return SAMPLE_LOD;
    case D3DSIO_LOOP: return COUNTED_LOOP;
    case D3DSIO_ENDLOOP: return END_COUNTED_LOOP;
    default: return CD3D9VertexShader1xTranslator::GetILOpcode(opcode);
    }
}

CILOperand CD3D9VertexShader2xTranslator::MapSourceRegister(const SD3D9Source& source)
{
    switch (source.type)
    {
    // The base refuses a0 as a plain source and knows it only as an index or a destination.
    case D3D9_REGISTER_TYPE::ADDRESS: return ApplyD3D9SourceFields(IL::Temp(g_cAddressTemporary), source);
    case D3D9_REGISTER_TYPE::LOOP_COUNTER: return ApplyD3D9SourceFields(IL::Temp(g_cLoopCounterTemporary), source);
    case D3D9_REGISTER_TYPE::LABEL: return ApplyD3D9SourceFields(IL::Temp(source.number), source);
    case D3D9_REGISTER_TYPE::PREDICATE: return ApplyD3D9SourceFields(IL::Predicate(source.number), source);
    case D3D9_REGISTER_TYPE::INT_CONSTANT:
    case D3D9_REGISTER_TYPE::BOOL_CONSTANT: return m_usageMap->TranslateSource(source);
    default: return CD3D9VertexShader1xTranslator::MapSourceRegister(source);
    }
}

CILOperand CD3D9VertexShader2xTranslator::MapDestinationRegister(const SD3D9Destination& destination)
{
    switch (destination.type)
    {
    case D3D9_REGISTER_TYPE::LOOP_COUNTER: return IL::Temp(g_cLoopCounterTemporary);
    case D3D9_REGISTER_TYPE::LABEL: return IL::Temp(destination.number);
    case D3D9_REGISTER_TYPE::PREDICATE: return IL::Predicate(destination.number);
    default: return CD3D9VertexShader1xTranslator::MapDestinationRegister(destination);
    }
}

void CD3D9VertexShader2xTranslator::TranslateInstruction(const SInstruction& instruction)
{
    const auto& sources = instruction.sources;
    switch (instruction.opcode)
    {
    case D3DSIO_SINCOS:
    case D3DSIO_EXPP:
    case D3DSIO_LOGP:
    case D3DSIO_SETP:
    case D3DSIO_RET:
    case D3DSIO_IFC:
    case D3DSIO_ELSE:
    case D3DSIO_ENDIF:
    case D3DSIO_BREAK:
    case D3DSIO_BREAKC: return TranslateGeneric(instruction);
    case D3DSIO_IF:
    case D3DSIO_BREAKP: return TranslateTest(BuildOpcodeToken(instruction), sources[0]);
    // The label is a bare number in the opcode token, so no operand is built for it. CALLNZ does
    // the same and has its condition in the second source.
    case D3DSIO_CALL: return m_emit(BuildOpcodeToken(instruction).Label(sources[0].number));
    case D3DSIO_CALLNZ: return TranslateTest(BuildOpcodeToken(instruction).Label(sources[0].number), sources[1]);
    case D3DSIO_LABEL: return TranslateLabel(instruction);
    case D3DSIO_LOOP: return TranslateLoop(instruction);
    case D3DSIO_ENDLOOP: return TranslateEndLoop(instruction);
    case D3DSIO_REP: return TranslateRep(instruction);
    case D3DSIO_ENDREP: return TranslateEndRep(instruction);
    case D3DSIO_ABS: return TranslateAbs(instruction);
    case D3DSIO_MOVA:
        return LoadAddressRegister(BuildOpcodeToken(instruction), BuildDestinationOperand(instruction.destination),
                                   BuildSourceOperand(sources[0]));
    // Definitions emit no instruction. They only store the value for the constant's number, a
    // single one for a boolean and the whole set for an integer.
    case D3DSIO_DEFB: return m_constants->SetBoolConstant(instruction.destination.number, instruction.values.front());
    case D3DSIO_DEFI: return m_constants->SetIntConstant(instruction.destination.number, instruction.values);
    default: return CD3D9VertexShader1xTranslator::TranslateInstruction(instruction);
    }
}

/// Flow control on a boolean constant or on a channel of the predicate.
void CD3D9VertexShader2xTranslator::TranslateTest(const CILOperation& operation, SD3D9Source condition)
{
    CILOperand operand = BuildSourceOperand(condition);
    // Booleans are packed one to a channel, so the number picks the channel: with four channels,
    // b6 is read from channel 6 % 4 = 2, which is z.
    if (operand.Type() == IL_REGISTER_TYPE::CONSTANT_BUFFER)
        operand = operand.WithSwizzle(SShaderSwizzle::Replicate(g_cChannels[condition.number % g_cChannelCount]));
    // A negated condition means "not", which arithmetic negation wouldn't give, since -1 is as
    // non-zero as 1. The sign is taken off and the test is turned around instead.
    const bool isInverted = operand.AsSource().token.negate;
    m_emit(operation.Test(isInverted ? IL_ZERO_TEST::ZERO : IL_ZERO_TEST::NON_ZERO), operand.Negated(isInverted));
}

void CD3D9VertexShader2xTranslator::TranslateAbs(const SInstruction& instruction)
{
    const CILOperand source = BuildSourceOperand(instruction.sources[0]);
    // The result is the larger of x and -x, so the source's own sign has to go first; it makes no
    // difference to the absolute value. For 3 the operands are 3 and -3.
    const CILOperand unnegated = source.Negated(source.AsSource().token.negate);
    m_emit(BuildOpcodeToken(instruction), BuildDestinationOperand(instruction.destination), unnegated, unnegated.Negated());
}

void CD3D9VertexShader2xTranslator::TranslateLabel(const SInstruction& instruction)
{
    m_emit(BuildOpcodeToken(instruction).Label(instruction.sources[0].number));
    // From here on returns no longer write clip distances, and even an outermost loop saves aL, as
    // the caller may be inside a loop.
    m_isInMainProgram = false;
    m_routine = SRoutineTemporaries();
}

CILOperand CD3D9VertexShader2xTranslator::ChannelForDepth(std::optional<uint32_t>& temporary, uint32_t depth)
{
    // The temporary is taken on first use and then shared by all depths of the routine: depth 2
    // gets its z channel. Callers have to keep the depth below g_cMaxNesting.
    if (!temporary)
        temporary = TakeTemporary();
    return IL::Temp(*temporary).Channel(g_cChannels[depth]);
}

CILOperand CD3D9VertexShader2xTranslator::BuildLoopParameter(const SD3D9Source& parameters, SHADER_CHANNEL channel)
{
    return BuildSourceOperand(parameters.WithSwizzle(SShaderSwizzle::Replicate(channel)));
}

/// The IL loop counts iterations from 0, and aL is stepped beside it.
void CD3D9VertexShader2xTranslator::TranslateLoop(const SInstruction& instruction)
{
    // The end token is consumed as well, so TranslateEndLoop() never sees an end whose loop wasn't
    // opened.
    if (SkipEmptyLoop(D3DSIO_ENDLOOP))
        return;
    // The limit also bounds m_loopSteps and the channels that ChannelForDepth() hands out.
    if (m_loopDepth == g_cMaxNesting)
        return m_emit.Check(TARN_FAIL("loops nested too deep"));

    const CILOperand loopCounter = IL::Temp(g_cLoopCounterTemporary).X();
    // Must come before aL gets its start value below, which would destroy the outer loop's
    // counter.
    if (NeedsLoopCounterSaved())
    {
        const CILOperand saved = ChannelForDepth(m_routine.savedLoopCounters, m_loopDepth);
        m_emit.Mov(saved, loopCounter);
        m_emit.Check(ErrorCode::Allocated(m_savedLoopCounters.Push(saved)));
    }

    // The first source is aL itself and the second the integer constant. With (3, 10, 2) the body
    // runs three times and sees aL as 10, 12 and 14.
    const SD3D9Source& parameters = instruction.sources[1];
    m_emit.Mov(loopCounter, BuildLoopParameter(parameters, g_cCounterStart));
    m_emit(BuildOpcodeToken(instruction), ChannelForDepth(m_routine.loopIterations, m_loopDepth), IL::Imm(0),
           BuildLoopParameter(parameters, g_cIterationCount), IL::Imm(1));
    m_loopSteps[m_loopDepth++] = BuildLoopParameter(parameters, g_cCounterStep);
}

void CD3D9VertexShader2xTranslator::TranslateEndLoop(const SInstruction& instruction)
{
    if (m_loopDepth == 0)
        return m_emit.Check(TARN_FAIL("an end of loop without its loop"));

    const CILOperand loopCounter = IL::Temp(g_cLoopCounterTemporary).X();
    // The step stands inside the loop, just before its end, so it runs once per iteration. The
    // depth falls here so that NeedsLoopCounterSaved() below gives the same answer as when the
    // loop was opened.
    m_emit(ADD_I32, loopCounter, loopCounter, m_loopSteps[--m_loopDepth]);
    m_emit(BuildOpcodeToken(instruction));
    // Nothing was saved if a label stands between the loop and its end.
    if (NeedsLoopCounterSaved())
        m_emit.Mov(loopCounter, m_savedLoopCounters.IsEmpty() ? Refuse() : m_savedLoopCounters.Pop());
}

void CD3D9VertexShader2xTranslator::TranslateRep(const SInstruction& instruction)
{
    if (SkipEmptyLoop(D3DSIO_ENDREP))
        return;
    if (m_repeatDepth == g_cMaxNesting)
        return m_emit.Check(TARN_FAIL("repeats nested too deep"));
    // Repeats have their own depth and temporary, so one nested in a loop can't overwrite the
    // loop's iteration count. aL isn't touched, and nothing has to be saved.
    m_emit(BuildOpcodeToken(instruction), ChannelForDepth(m_routine.repeatIterations, m_repeatDepth++), IL::Imm(0),
           BuildLoopParameter(instruction.sources[0], g_cIterationCount), IL::Imm(1));
}

void CD3D9VertexShader2xTranslator::TranslateEndRep(const SInstruction& instruction)
{
    if (m_repeatDepth == 0)
        return m_emit.Check(TARN_FAIL("an end of repeat without its repeat"));
    --m_repeatDepth;
    m_emit(BuildOpcodeToken(instruction));
}

} // namespace TARN
