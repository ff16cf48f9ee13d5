/*
 * Interprets IL instructions for a single shader invocation and records its outputs, effects and
 * errors. The constructor loads each instruction list, linking block openers with their closers
 * and noting the labels. Resume then drives a stack of frames: Step decides where flow goes next
 * and hands everything else to Execute, which reads sources through Read, Resolve and Fetch and
 * stores results through Write and Store. Resume also returns when the invocation has to wait for
 * others, so the caller calls it again until it reports FINISHED, and then calls Finish. Surfaces
 * and the step count live in the shared state, while registers, frames and tracked products belong
 * to the invocation. A failure is kept as text and ends the run at the next turn of the loop.
 */
#include "tests/support/il/evaluator.h"

#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "il/opcode_properties.h"
#include "il/output_decl.h"
#include "tests/support/il/evaluator_invocation.h"
#include "tests/support/il/evaluator_values.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_input_decl.h>

#include <algorithm>
#include <cmath>
#include <ostream>

namespace TARN
{
namespace
{

using enum IL_OPCODE;
using TYPE = IL_REGISTER_TYPE;

// The entry frame has depth 0, so a call made from a frame at depth 200 is the first to fail.
constexpr uint32_t g_cCallDepthLimit = 200;
// Has two uses: the link of an instruction that has none, and the position by which Step tells
// Resume to leave the frame.
constexpr uint32_t g_cNowhere = UINT32_MAX;
constexpr uint32_t g_cSignBit = 0x80000000;
/// In SILRegister::access of a temporary: an array, which is not the plain register of the same number.
constexpr uint32_t g_cArrayElement = 1;

// These start a piece of code that is called. JOIN is not among them: it marks the target of a
// jump and may stand inside a block.
constexpr bool IsLabel(IL_OPCODE opcode)
{
    return opcode == LABEL || opcode == LABEL_BODY || opcode == LABEL_ROUTINE;
}

// NONE means that the opcode opens no block. ELSE has a closer of its own because it ends one
// block and opens the next.
constexpr IL_OPCODE CloserOf(IL_OPCODE opener)
{
    switch (opener)
    {
    case LOOP: return END_LOOP;
    case WHILE: return END_WHILE;
    case DO: return UNTIL;
    case COUNTED_LOOP: return END_COUNTED_LOOP;
    case IL_OPCODE::SWITCH: return END_SWITCH;
    default: return IsIfOpcode(opener) || opener == ELSE ? END_IF : NONE;
    }
}

// A NaN fails the comparison and gives 0, as do negative values; 1.5 gives 1.
template <typename Real>
Real Saturated(Real value)
{
    return value > 0 ? std::min<Real>(value, 1) : 0;
}

} // namespace

// Labels and frames hold pointers to the elements of m_code, so that container must not move its
// elements as lists are added. The run starts at the first instruction of the first list.
CILInvocation::CILInvocation(const CShader* shader, const SILEnvironment& environment, SILShared& shared,
                             const std::vector<CShaderInstructionList*>& lists)
    : pixel(environment.pixel), m_shader(shader), m_environment(environment), m_shared(shared)
{
    for (CShaderInstructionList* list : lists)
        Load(*list);
    if (!m_code.empty())
        m_frames.push_back({&m_code.front(), 0, 0});
}

// Keeps the first reason only. It does not stop the caller, so code after a call must still cope
// with the bad state until Resume looks at the error.
void CILInvocation::Fail(const std::string& reason)
{
    if (m_result.error.empty())
        m_result.error = reason;
}

// Unlike Fail, this lets the run go on; only the first such read is reported.
void CILInvocation::NoteReadOutside(const std::string& what) const
{
    if (m_outsideRead.empty())
        m_outsideRead = what;
}

SILResult CILInvocation::Finish()
{
    m_result.outsideRead = m_outsideRead;
    // Sorts the stored registers by type: outputs go by number, temporaries and predicates are
    // dropped, and the rest keep their full name.
    for (const auto& [name, value] : m_registers)
    {
        if (name.type == TYPE::OUTPUT)
            m_result.outputs[name.number] = value;
        else if (name.type != TYPE::TEMPORARY && name.type != TYPE::PREDICATE)
            m_result.otherOutputs[name] = value;
    }
    // The surfaces are shared, so what other invocations of the run have written by now shows here
    // too.
    for (const SILBinding& binding : m_shared.written)
        m_result.surfaces[binding] = m_shared.surfaces.at(binding);
    KeepConservativeDepth();
    return m_result;
}

void CILInvocation::KeepConservativeDepth()
{
    const CShaderOutputDecl* outputs =
        m_shader && m_shader->GetStage() == SHADER_TYPE::PIXEL && pixel.depth ? m_shader->GetOutputDeclarations() : nullptr;
    for (auto& [number, value] : m_result.outputs)
    {
        // The number is compared with the highest declared one before the declaration is asked
        // about it, since a program may have stored to an output that has none.
        if (!outputs || outputs->GetCount() == 0 || number > outputs->GetMaxNumber() || !outputs->IsDeclared(number))
            continue;
        const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL::X);
        if (usage != SHADER_USAGE::DEPTH_GREATER_EQUAL && usage != SHADER_USAGE::DEPTH_LESS_EQUAL)
            continue;
        const std::optional<std::array<float, 2>> centre = InterpolationPoint(SHADER_INTERPOLATION_MODE::LINEAR);
        if (!centre)
            continue;
        // The depth is a plane: its value at the origin plus a slope for each axis. An origin of
        // 0.5 with slopes 0.1 and 0.2 gives 0.65 at the point (0.5, 0.5).
        const float own = pixel.depth->origin.Float(0) + (*centre)[0] * pixel.depth->ddx[0] + (*centre)[1] * pixel.depth->ddy[0];
        const float written = value.Float(0);
        // As the machine's maximum and minimum, a NaN loses to the number.
        const float kept = usage == SHADER_USAGE::DEPTH_GREATER_EQUAL ? std::fmax(written, own) : std::fmin(written, own);
        value.bits[0] = std::bit_cast<uint32_t>(kept);
    }
}

// ---- Structure

void CILInvocation::Load(CShaderInstructionList& list)
{
    // Loading goes on after a failed expansion, but the recorded error keeps Resume from running
    // anything.
    if (!list.Expand().Succeeded())
        Fail("a list cannot be expanded");
    // One link per instruction, all empty until Link fills those that belong to blocks, breaks and
    // continues.
    SILCode& code = m_code.emplace_back(SILCode{list.Instructions(), std::vector(list.Instructions().size(), g_cNowhere)});
    std::vector<uint32_t> open;
    for (uint32_t position = 0; position < code.instructions.size(); ++position)
    {
        const CShaderInstruction& instruction = *code.instructions[position];
        const IL_OPCODE opcode = instruction.GetOpcode();
        // The target lies one past the label, because running into a function label ends the
        // frame. The depth of 0 is only a filler: Resume sets the real one when it pushes a frame.
        // A later label of the same kind and number replaces the earlier one.
        if (IsLabel(opcode) || opcode == JOIN)
            m_labels[{opcode, instruction.GetLabel()}] = {&code, position + 1, 0};
        // A function label inside an open block would let a call enter the middle of that block,
        // so it counts as unbalanced.
        if ((IsLabel(opcode) && !open.empty()) || !Link(code, position, open))
            return Fail("unbalanced control flow at instruction " + std::to_string(position));
    }
    if (!open.empty())
        Fail("a block is never closed");
}

// Joins an instruction to its partner; `open` is the stack of openers not yet closed. For IF at 2,
// ELSE at 5 and END_IF at 8, the ELSE first sets links[2] = 5, then becomes an opener itself, and
// the END_IF sets links[5] = 8 and links[8] = 5. A false IF thus goes to 6, and a true branch that
// reaches the ELSE goes to 9.
bool CILInvocation::Link(SILCode& code, uint32_t position, std::vector<uint32_t>& open)
{
    const auto opcodeAt = [&](uint32_t place) { return code.instructions[place]->GetOpcode(); };
    const IL_OPCODE opcode = opcodeAt(position);
    const IL_OPCODE innermost = open.empty() ? NONE : opcodeAt(open.back());
    if (opcode == ELSE || opcode == END_IF || opcode == END_SWITCH || IsLoopEndOpcode(opcode))
    {
        // An ELSE needs an IF directly, so a second ELSE in the same block fails. With nothing
        // open, `innermost` is NONE and the test fails before open.back() is touched.
        if (opcode == ELSE ? !IsIfOpcode(innermost) : CloserOf(innermost) != opcode)
            return false;
        code.links[open.back()] = position;
        code.links[position] = open.back();
        open.pop_back();
    }
    if (CloserOf(opcode) != NONE)
        open.push_back(position);
    if (opcode == CASE || opcode == DEFAULT)
        return innermost == IL_OPCODE::SWITCH;
    // This test and the one against BREAK below rely on the enum order: the continues come first,
    // then the breaks, up to BREAK_CMP_F32.
    if (!IsBetween(opcode, CONTINUE, BREAK_CMP_F32))
        return true;

    // Searches from the innermost block outwards. A break stops at a loop or a switch, while a
    // continue passes over switches to the loop around them.
    const auto target = std::find_if(open.rbegin(), open.rend(), [&](uint32_t opener) {
        return IsLoopStartOpcode(opcodeAt(opener)) || (opcode >= BREAK && opcodeAt(opener) == IL_OPCODE::SWITCH);
    });
    // The link of a break or continue names the opener; Step follows the opener's own link to find
    // the end of the block.
    if (target != open.rend())
        code.links[position] = *target;
    return target != open.rend();
}

// A null result always comes with a recorded failure, so callers need not report one.
const CILInvocation::SFrame* CILInvocation::FindLabel(IL_OPCODE kind, uint32_t label)
{
    const auto found = m_labels.find({kind, label});
    if (found != m_labels.end())
        return &found->second;
    Fail("there is no label " + std::to_string(label));
    return nullptr;
}

// Finds the body in three steps: the called instance selects its bound table, the table is indexed
// by the call site's number, and the entry gives the label of the body.
const CILInvocation::SFrame* CILInvocation::FindBody(const CShaderInstruction& call)
{
    SShaderInterfaceDeclType declaration;
    SShaderFunctionTableDeclType table;
    if (!m_shader || !m_shader->GetInterfaceDeclarations()->GetElement(call.GetLabel(), declaration))
    {
        Fail("an interface call has no body");
        return nullptr;
    }
    // A call into an array of interfaces at a run-time index reads the slot of that instance, which follows the slot of
    // the instance that the call names.
    uint32_t instance = call.GetLabel();
    if (const SShaderSourceOperand& slot = call.GetSource(0); slot.token.hasIndirectRegister)
        instance += Index(true, slot.indirectRegister, slot.indirectRegisterOffset, false, 0);
    // The subtraction is unsigned, so an instance below the first wraps to a huge value and fails
    // the same test. With firstNumber 4 and arraySize 3, only 4 to 6 pass.
    if (instance - declaration.firstNumber >= declaration.arraySize)
    {
        Fail("an interface call at a run-time index, instance " + std::to_string(instance) + ", lies outside its declared array");
        return nullptr;
    }
    // An instance that the environment does not bind uses the first table of its declaration.
    const auto bound = m_environment.boundTables.find(instance);
    const uint32_t choice = bound == m_environment.boundTables.end() ? 0 : bound->second;
    const uint32_t site = Read(call, 1).bits[0];
    // The order matters: `choice` is checked before it indexes the tables, and `table` is filled
    // before its entry count is compared.
    if (choice >= declaration.tableCount ||
        !m_shader->GetFunctionTableDeclarations()->GetElement(declaration.tables[choice], table) || site >= table.entryCount)
    {
        Fail("an interface call has no body");
        return nullptr;
    }
    // Until the program is split, the copies of a body have no code of their own.
    uint32_t body = table.bodies[site];
    // `body` changes while the loop runs, so a copy of a copy is followed as well if its entry
    // comes later in the list.
    for (const SBodyCopy& copy : m_shader->GetProgramData().bodyCopies)
    {
        if (copy.copy == body && !m_labels.contains({LABEL_BODY, body}))
            body = copy.body;
    }
    return FindLabel(LABEL_BODY, body);
}

// ---- Control flow

IL_RUN_STATE CILInvocation::Resume(bool stepsOne)
{
    // Ends in one of three ways: the invocation waits at a rendezvous, it has made its single
    // step, or no frame is left. FINISHED also covers a failure, so the caller must look at the
    // error of the result.
    for (bool hasStepped = false; m_result.error.empty() && !m_frames.empty();)
    {
        SFrame& frame = m_frames.back();
        // Running off the end of a list returns to the caller's frame and costs no step.
        if (frame.position >= frame.code->instructions.size())
        {
            m_frames.pop_back();
            continue;
        }
        const CShaderInstruction& instruction = *frame.code->instructions[frame.position];
        // An invocation that waits runs the instruction once the others have come too.
        if (const IL_RUN_STATE rendezvous = RendezvousOf(instruction, m_shader, !quad.empty());
            rendezvous != IL_RUN_STATE::FINISHED && !m_isReleased)
        {
            // The flag makes the next call of Resume pass this point and run the instruction. It
            // is cleared as the instruction runs, so the next rendezvous waits again.
            m_waitingAt = &instruction;
            m_isReleased = true;
            return rendezvous;
        }
        // Tested after the rendezvous, so an invocation whose next instruction has to wait reports
        // the wait and not STEPPED.
        if (stepsOne && hasStepped)
            return IL_RUN_STATE::STEPPED;
        hasStepped = true;
        m_isReleased = false;
        m_waitingAt = nullptr;
        // The limit holds for the invocations of one run together, so that a group whose every thread loops for ever
        // stops as soon as one thread would.
        ++m_result.steps;
        if (++m_shared.steps > m_environment.stepLimit)
        {
            Fail("the program does not end");
            break;
        }
        // The callee is looked up before the frame moves on. It stays null when the condition of a
        // CALL_IF does not hold, and the call is then just passed over.
        const SFrame* callee = nullptr;
        const IL_OPCODE opcode = instruction.GetOpcode();
        if ((opcode == CALL || opcode == CALL_IF || opcode == CALL_ROUTINE) && Holds(instruction))
            callee = FindLabel(opcode == CALL_ROUTINE ? LABEL_ROUTINE : LABEL, instruction.GetLabel());
        else if (opcode == CALL_INTERFACE)
            callee = FindBody(instruction);
        // Copied now, because the pop and the push below can leave `frame` dangling.
        const uint32_t depth = frame.depth;
        // A call moves its own frame past itself first, so that popping the callee resumes right
        // after the call.
        frame.position = IsCallOpcode(opcode) ? frame.position + 1 : Step(*frame.code, frame.position);
        if (frame.position == g_cNowhere)
            m_frames.pop_back();
        if (callee && depth >= g_cCallDepthLimit)
            Fail("the calls nest without end");
        else if (callee)
            m_frames.push_back({callee->code, callee->position, depth + 1});
    }
    m_waitingAt = nullptr;
    return IL_RUN_STATE::FINISHED;
}

// Gives one number per frame, doubled to make room between instructions. A caller that made its
// call at 4 has position 5 and gives 9, between 8 and 10; a callee about to run its instruction 7
// adds 14.
std::vector<uint32_t> CILInvocation::ProgramPoint() const
{
    // A caller's frame already stands past its call: the call itself lies between the instruction before and that one.
    std::vector<uint32_t> point;
    for (size_t index = 0; index < m_frames.size(); ++index)
        point.push_back(2 * m_frames[index].position - (index + 1 < m_frames.size() ? 1 : 0));
    return point;
}

/// True for an instruction without a condition.
bool CILInvocation::Holds(const CShaderInstruction& instruction, uint32_t channel)
{
    const SShaderOpcodeToken header = instruction.GetHeader();
    if (instruction.GetSourceCount() == 0)
        return true;
    const SILValue left = Read(instruction, 0);
    // With one source the condition is a test against zero, with two a comparison. The opcode's
    // operand type decides whether the bits compare as floats, signed or unsigned, so 0xFFFFFFFF
    // is less than 0 only for I32.
    if (instruction.GetSourceCount() == 1)
        return TestHolds(header.zeroTest, left.bits[channel]);
    const SILValue right = Read(instruction, 1);
    switch (GetOpcodeOperandType(header.opcode, 0))
    {
    case IL_OPERAND_TYPE::F32: return ComparisonHolds(header.comparison, left.Float(channel), right.Float(channel));
    case IL_OPERAND_TYPE::I32: return ComparisonHolds(header.comparison, left.Int(channel), right.Int(channel));
    default: return ComparisonHolds(header.comparison, left.bits[channel], right.bits[channel]);
    }
}

/// Returns the position to go on from.
uint32_t CILInvocation::Step(const SILCode& code, uint32_t position)
{
    const CShaderInstruction& instruction = *code.instructions[position];
    const IL_OPCODE opcode = instruction.GetOpcode();
    const uint32_t next = position + 1;
    // For an opener this is its closer, or the ELSE of an IF; for a closer it is the opener; for a
    // break or continue it is the opener of the block it leaves or repeats.
    const uint32_t link = code.links[position];
    // The translators pay no heed to a predicate on flow control, which takes its condition as a source.
    if (!IsFlowControlOpcode(opcode) && instruction.GetDestinationCount() == 0 &&
        !HasChannel(EnabledChannels(instruction), SHADER_CHANNEL::X))
        return next;
    switch (opcode)
    {
    case IF_CMP_F32:
    case IF_CMP_I32:
    case IF_CMP_U32:
    case IF:
    case WHILE: return Holds(instruction) ? next : link + 1;
    // Reached only from the end of a true branch, since a false IF goes to the position after the
    // ELSE.
    case ELSE: return link + 1;
    case IL_OPCODE::SWITCH: return FindCase(code, position);
    // Two links are needed: the first gives the opener of the loop or switch, the second its
    // closer, and the run goes on after that.
    case BREAK:
    case BREAK_IF:
    case BREAK_CMP_F32: return Holds(instruction) ? code.links[link] + 1 : next;
    // Goes to the closer itself and not past it, so that an UNTIL still tests its condition and a
    // counted loop still advances its counter.
    case CONTINUE:
    case CONTINUE_IF: return Holds(instruction) ? code.links[link] : next;
    // Goes back to the opener, where a WHILE tests its condition again.
    case END_LOOP:
    case END_WHILE: return link;
    case UNTIL:
        if (Holds(instruction))
            return next;
        // A loop marked as single-pass promises that its condition holds the first time, so going
        // back breaks that promise.
        if (code.instructions[link]->GetIsSinglePassLoop())
            Fail("a single-pass loop repeats");
        return link;
    // The opener sets the counter to its start value. The closer therefore goes back to the
    // position after the opener, as the opener would start the count anew.
    case COUNTED_LOOP: return AdvanceCounter(instruction, true) ? next : link + 1;
    case END_COUNTED_LOOP: return AdvanceCounter(*code.instructions[link], false) ? link + 1 : next;
    case GOTO:
    case GOTO_IF:
        if (!Holds(instruction))
            return next;
        // The target already lies after its JOIN. A jump may not enter another list, because links
        // and positions count within one list only.
        if (const SFrame* target = FindLabel(JOIN, instruction.GetLabel()); target && target->code == &code)
            return target->position;
        Fail("a jump leaves its list");
        return g_cNowhere;
    // A label reached by falling into it is the start of the next function, so it ends the frame
    // just as a return does. Without a source, Holds is true and the return is unconditional.
    case RETURN:
    case RETURN_IF:
    case RETURN_BODY:
    case RETURN_BODY_IF:
    case RETURN_ROUTINE:
    case LABEL:
    case LABEL_BODY:
    case LABEL_ROUTINE:
    case END: return Holds(instruction) ? g_cNowhere : next;
    default: Execute(instruction); return next;
    }
}

// Gives the position of the matching CASE, which does nothing when run, so several cases in a row
// fall through to the same code.
uint32_t CILInvocation::FindCase(const SILCode& code, uint32_t opener)
{
    const uint32_t selector = Read(*code.instructions[opener], 0).bits[0];
    // Starts as the END_SWITCH, where a switch without a match or a default goes on.
    uint32_t fallback = code.links[opener];
    for (uint32_t position = opener + 1; position < code.links[opener]; ++position)
    {
        const CShaderInstruction& instruction = *code.instructions[position];
        // Jumps to the end of a nested switch, whose cases must not match this selector.
        if (instruction.GetOpcode() == IL_OPCODE::SWITCH)
            position = code.links[position];
        else if (instruction.GetOpcode() == DEFAULT)
            fallback = position;
        else if (instruction.GetOpcode() == CASE && Read(instruction, 0).bits[0] == selector)
            return position;
    }
    return fallback;
}

/// Whether the loop makes another pass.
bool CILInvocation::AdvanceCounter(const CShaderInstruction& loop, bool isFirstPass)
{
    // The sources are the start, the limit and the step. With 0, 3 and 1 the body runs for 0, 1
    // and 2; the counter is then stored as 3 and the loop ends. A start that is not below the
    // limit gives no pass at all.
    const SShaderDestinationOperand counter = loop.GetDestination(0);
    SILValue value = SILValue::Splat(Read(loop, 0).bits[0]);
    if (!isFirstPass)
    {
        value = Fetch(Resolve(counter));
        for (uint32_t& word : value.bits)
            word += Read(loop, 2).bits[0];
    }
    Store(Resolve(counter), value, counter.token.writeMask);
    // The comparison is signed and looks at the first channel of the write mask, so the mask must
    // not be empty.
    return value.Int(ChannelIndex(*ChannelsOf(counter.token.writeMask))) < Read(loop, 1).Int(0);
}

// ---- Other instructions

void CILInvocation::Execute(const CShaderInstruction& instruction)
{
    const IL_OPCODE opcode = instruction.GetOpcode();
    // Markers that only Link, FindCase or a jump make use of, and others that change nothing in
    // this model.
    constexpr IL_OPCODE inert[] = {NONE, END_IF, LOOP, DO, CASE, DEFAULT, END_SWITCH, JOIN, BEGIN_ORDERED_ACCESS};
    if (std::ranges::count(inert, opcode) != 0 || IsBetween(opcode, PROBE_STORE_TIME, PROBE_INCREMENT))
        return;
    // Only the form for any channel tests all of them. A discard is noted and the invocation runs
    // on, so its later instructions still execute.
    if (IsBetween(opcode, DISCARD_CMP_F32, DISCARD_CMP_ANY_F32))
    {
        for (uint32_t channel = 0; channel < (opcode == DISCARD_CMP_ANY_F32 ? g_cChannelCount : 1); ++channel)
            m_result.isDiscarded |= Holds(instruction, channel);
        return;
    }
    if (IsDerivative(opcode))
        return Derive(instruction);
    if (IsBetween(opcode, EVAL_AT_OFFSET, EVAL_AT_CENTROID))
        return EvaluateAt(instruction);
    if (opcode == LOAD_RAW && instruction.GetSourceRegister(1).type == TYPE::CONSTANT_BUFFER)
        return LoadConstants(instruction, Resolve(instruction.GetSource(1)));
    // The address of a constant has its byte offset in the low word and the number of its buffer in the high word.
    if (opcode == ADDRESS_OF && instruction.GetSourceRegister(0).type == TYPE::CONSTANT_BUFFER)
    {
        const uint32_t buffer = Resolve(instruction.GetSource(0)).number;
        return Write(instruction, {SArithmeticResult::INTEGERS, {SILValue::Bits(0, buffer, 0, buffer), {}}});
    }
    // The counterpart of ADDRESS_OF above: the high word of the address names the buffer, and
    // LoadConstants takes the byte offset from the low word.
    if (opcode == LOAD_PTR && instruction.GetSourceRegister(1).type == TYPE::CONSTANT_BUFFER)
        return LoadConstants(instruction, {TYPE::CONSTANT_BUFFER, Read(instruction, 0).bits[1]});
    // There is no return here: an emission that is also a query or an effect goes on to Access.
    if (IsEmission(opcode))
        Emit(instruction);
    if (IsQuery(opcode) || IsEffect(opcode))
        return Access(instruction);

    // All sources are read before anything is written, so an instruction may overwrite a register
    // that it reads.
    std::vector<SILValue> sources;
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
        sources.push_back(Read(instruction, index));
    std::optional<SArithmeticResult> result = EvaluateArithmetic(
        instruction.GetHeader(), sources, instruction.GetDestinationRegister(0).writeMask,
        {m_environment.flushesDenormals, m_environment.roundsMultiplyAddOnce, m_environment.dividesByReciprocal});
    if (!result)
        return Fail("unknown opcode " + OpcodeText(opcode));
    // An instruction marked precise takes its operands rounded, even where the environment allows
    // fusing.
    const bool fuses =
        m_environment.addsProductsUnrounded && !instruction.GetHeader().precise && result->format == SArithmeticResult::FLOATS;
    if (fuses && opcode == ADD_F32)
        FuseProducts(instruction, sources, *result);
    // Taken before the write, because Store drops the tracked products of the channels it
    // overwrites, and the move may read the register that it writes.
    const auto carried = CarriedProducts(instruction);
    Write(instruction, *result);
    if (carried)
        m_products[Resolve(instruction.GetDestination(0))] = *carried;
    // A saturated result is no longer the plain product of its factors, so nothing is kept for a
    // later add.
    if (!fuses || instruction.GetDestinationRegister(0).saturate)
        return;
    if (opcode == MUL_F32)
        KeepProducts(instruction, sources);
    // A quotient taken as a product with the reciprocal fuses as a product does.
    if (opcode == DIV_F32 && m_environment.dividesByReciprocal && sources.size() == 2)
    {
        // The reciprocal is itself rounded to a float: x / 3 is kept as the factors x and the
        // float nearest to 1/3.
        SILValue reciprocals = sources[1];
        for (uint32_t& bits : reciprocals.bits)
            bits = std::bit_cast<uint32_t>(1 / std::bit_cast<float>(bits));
        const SILValue factors[] = {sources[0], reciprocals};
        KeepProducts(instruction, factors);
    }
}

// Replaces channels of the rounded sum by one that rounds only once. With both factors 1 + 2^-12
// and the addend -(1 + 2^-11), the product rounds to 1 + 2^-11 and the plain sum is 0, while the
// fused sum is 2^-24.
void CILInvocation::FuseProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources,
                                 SArithmeticResult& result)
{
    // A product fuses only into an add that is its one reader. Where the channels are taken apart, each channel of the IL add
    // is an add of its own, and one that reads a product in two of its channels, or in both sources of one, leaves it
    // rounded; a channel that adds a value to its own negation reads nothing there, as a compile that ignores signed zeros
    // and takes x - x as 0 leaves it.
    const SHADER_MASK enabled = instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction);
    // Counts how often this add reads each channel of each register, after the swizzle; only a
    // count of 1 may fuse where the channels are taken apart.
    std::map<std::pair<SILRegister, uint32_t>, uint32_t> reads;
    const auto productRead = [&](uint32_t index, SHADER_CHANNEL channel) -> std::optional<std::pair<SILRegister, uint32_t>> {
        const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
        // Immediates and predicates never hold a product.
        if (token.IsImmediate() || token.type == TYPE::PREDICATE)
            return std::nullopt;
        return std::pair{Resolve(instruction.GetSource(index)), ChannelIndex(token.Swizzle().Select(channel))};
    };
    const auto cancels = [&](SHADER_CHANNEL channel) {
        const SShaderSourceRegisterToken first = instruction.GetSourceRegister(0);
        const SShaderSourceRegisterToken second = instruction.GetSourceRegister(1);
        const auto read = productRead(0, channel);
        return m_environment.fusesChannelsApart && read && read == productRead(1, channel) && first.negate != second.negate &&
               first.absolute == second.absolute;
    };
    for (const SHADER_CHANNEL channel : ChannelsOf(enabled))
    {
        for (uint32_t index = 0; index < 2 && !cancels(channel); ++index)
        {
            if (const auto read = productRead(index, channel))
                ++reads[*read];
        }
    }
    for (const SHADER_CHANNEL channel : ChannelsOf(enabled))
    {
        // Of two products the first source's is taken.
        for (uint32_t index = 0; index < 2 && !cancels(channel); ++index)
        {
            const auto read = productRead(index, channel);
            if (!read || (m_environment.fusesChannelsApart && reads[*read] != 1))
                continue;
            const auto found = m_products.find(read->first);
            if (found == m_products.end() || !found->second[read->second])
                continue;
            const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
            // Where the machine flushes denormals, it flushes the factors, the addend and the sum.
            const auto flushed = [&](float value) {
                return m_environment.flushesDenormals && std::fpclassify(value) == FP_SUBNORMAL ? std::copysign(0.0f, value)
                                                                                                : value;
            };
            // The modifiers act on the product, so they move into its factors: the absolute value
            // takes both, the negation only one. Taking the absolute value first gives -|a * b|
            // when both are set.
            auto [left, right] = *found->second[read->second];
            if (token.absolute)
                left = std::fabs(left), right = std::fabs(right);
            if (token.negate)
                left = -left;
            // The other source already has its swizzle and modifiers from Read, so it is indexed
            // by the channel of the result. The tracked product had to be indexed through the
            // swizzle instead.
            const float sum = std::fma(flushed(left), flushed(right), flushed(sources[1 - index].Float(ChannelIndex(channel))));
            result.values[0].bits[ChannelIndex(channel)] = std::bit_cast<uint32_t>(flushed(sum));
            break;
        }
    }
}

std::optional<CILInvocation::SProductChannels> CILInvocation::CarriedProducts(const CShaderInstruction& instruction)
{
    // A compile that folds a move into its reader fuses what the move passes on, its modifiers taken into the factors.
    const bool isMove = instruction.GetOpcode() == MOV || instruction.GetOpcode() == MOV_F32;
    if (!m_environment.addsProductsUnrounded || !isMove || instruction.GetHeader().precise ||
        instruction.GetDestinationRegister(0).saturate || instruction.GetSourceCount() != 1)
        return std::nullopt;
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(0);
    if (token.IsImmediate() || token.type == TYPE::PREDICATE)
        return std::nullopt;
    const auto found = m_products.find(Resolve(instruction.GetSource(0)));
    if (found == m_products.end())
        return std::nullopt;
    // Starts from what the destination already tracks, since the caller replaces the whole entry
    // and channels outside the write mask must keep their products.
    SProductChannels products = {};
    const SILRegister destination = Resolve(instruction.GetDestination(0));
    if (const auto kept = m_products.find(destination); kept != m_products.end())
        products = kept->second;
    const SHADER_MASK written = instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction);
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
    {
        std::optional<std::array<float, 2>> product = found->second[ChannelIndex(token.Swizzle().Select(channel))];
        if (product && token.absolute)
            *product = {std::fabs((*product)[0]), std::fabs((*product)[1])};
        if (product && token.negate)
            (*product)[0] = -(*product)[0];
        // An empty product is copied too: it clears what the destination channel held before.
        products[ChannelIndex(channel)] = product;
    }
    return products;
}

void CILInvocation::KeepProducts(const CShaderInstruction& instruction, std::span<const SILValue> sources)
{
    // Must run after the write, which clears the entries of the written channels. The factors are
    // kept with their modifiers already applied.
    auto& products = m_products[Resolve(instruction.GetDestination(0))];
    const SHADER_MASK written = instruction.GetDestinationRegister(0).writeMask & EnabledChannels(instruction);
    for (const SHADER_CHANNEL channel : ChannelsOf(written))
        products[ChannelIndex(channel)] =
            std::array{sources[0].Float(ChannelIndex(channel)), sources[1].Float(ChannelIndex(channel))};
}

void CILInvocation::LoadConstants(const CShaderInstruction& load, SILRegister name)
{
    SArithmeticResult result;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        // The source is a byte offset. At 24 the words are 6 to 9, which are the last two channels
        // of row 1 and the first two of row 2.
        const uint32_t word = Read(load, 0).bits[0] / 4 + channel;
        name.row = word / g_cChannelCount;
        result.values[0].bits[channel] = Fetch(name).bits[word % g_cChannelCount];
    }
    // The swizzle reorders the four loaded words; it does not change which words are loaded.
    result.values[0] = Swizzled(result.values[0], load.GetSourceRegister(1).Swizzle());
    Write(load, result);
}

// ---- Operands

uint32_t CILInvocation::Index(bool hasRegister, SShaderSourceRegisterToken token, int32_t registerOffset, bool hasOffset,
                              int32_t offset)
{
    // The sum is unsigned and wraps, so a negative offset works: 5 with an offset of -2 gives 3.
    const uint32_t variable = hasRegister ? Read({.token = token, .indirectOffset = registerOffset}).bits[0] : 0;
    return variable + (hasOffset ? static_cast<uint32_t>(offset) : 0);
}

template <typename Operand>
SILRegister CILInvocation::Resolve(const Operand& operand)
{
    const auto& token = operand.token;
    const uint32_t index = Index(token.hasIndirectRegister, operand.indirectRegister, operand.indirectRegisterOffset,
                                 token.hasIndirectOffset, operand.indirectOffset);
    // An array keeps its number and takes the index as its row. The access mark keeps element 0 of
    // array 1 apart from the plain temporary 1.
    if (token.type == TYPE::TEMPORARY)
        return {token.type, token.number, token.IsIndirect() ? g_cArrayElement : 0, index};
    if constexpr (std::is_same_v<Operand, SShaderSourceOperand>)
    {
        const uint32_t access = Index(token.hasAccessRegister, operand.accessRegister, operand.accessRegisterOffset,
                                      token.hasAccessOffset, operand.accessOffset);
        // Only a run-time index is checked here; a constant one is left alone.
        if (token.type == TYPE::INPUT && token.hasIndirectRegister)
            CheckIndexedInput(token.number + index);
        if (token.type != TYPE::CONSTANT_BUFFER)
            return {token.type, token.number + index, access};
        // In this version the number names a declared range, the second index the register within
        // its space, and the first index the row. The immediate constants are not in a range and
        // take the path below.
        if (IsVersion5(m_shader) && !IsImmediateBuffer(token.number))
            return {token.type, token.number, access, index};
        return {token.type, token.HasAccessIndex() && !IsImmediateBuffer(token.number) ? access : token.number, 0, index};
    }
    else
    {
        // Destinations have no second index, so an index simply moves the register number: o1 with
        // an index of 2 is stored as output 3.
        return {token.type, token.number + index};
    }
}

// The template is defined in this source file, so code elsewhere can link only to the operand
// types instantiated here.
template SILRegister CILInvocation::Resolve(const SShaderSourceOperand&);
template SILRegister CILInvocation::Resolve(const SShaderDestinationOperand&);

void CILInvocation::CheckIndexedInput(uint32_t number)
{
    // What a read past the declared inputs gives is not defined; tests of passes declare none, and the seed fills them.
    const CShaderInputDecl* inputs = m_shader ? m_shader->GetInputDeclarations() : nullptr;
    if (m_environment.seed == 0 && inputs && !inputs->IsDeclared(number))
        Fail("an input read at a run-time index, v" + std::to_string(number) + ", lies outside its declared inputs");
}

bool CILInvocation::IsImmediateBuffer(uint32_t buffer) const
{
    // The slot is compared only if there are immediate constants; without them its number could
    // match an ordinary buffer.
    return m_shader && m_shader->GetImmediateConstantCount() != 0 && buffer == m_shader->GetImmediateConstantBufferSlot();
}

SILValue CILInvocation::Fetch(const SILRegister& name) const
{
    // A written value comes before every other origin, whatever the register type.
    if (const auto written = m_registers.find(name); written != m_registers.end())
        return written->second;
    switch (name.type)
    {
    case TYPE::TEMPORARY:
        // A plain temporary that was never written reads as zero; an array element can take a
        // seeded value instead.
        if (name.access == g_cArrayElement && m_environment.seedsTemporaryArrays)
            return FetchOther(name);
        return {};
    case TYPE::PREDICATE:
    case TYPE::OUTPUT: return {};
    case TYPE::CONSTANT_REGISTER: return FetchConstantRegister(name);
    case TYPE::CONSTANT_BUFFER: return FetchConstantRow(name);
    case TYPE::INPUT:
        // A pixel's interpolated input comes first, then one given by number, then the common
        // fallback. The given inputs have no second index, so they serve only an access of 0.
        if (const std::optional<SILValue> interpolated = FetchPixelInput(name))
            return *interpolated;
        if (name.access == 0 && m_environment.inputs.contains(name.number))
            return m_environment.inputs.at(name.number);
        [[fallthrough]];
    default: return FetchOther(name);
    }
}

SILValue CILInvocation::FetchOther(const SILRegister& name) const
{
    // Tries the most specific origin first: a value given for this exact register, then that of
    // the lane, then one made from the seed and the register's name. Without a seed the value is
    // zero.
    if (const auto given = m_environment.otherRegisters.find(name); given != m_environment.otherRegisters.end())
        return given->second;
    if (const auto own = laneRegisters.find(name); own != laneRegisters.end())
        return own->second;
    return m_environment.seed ? SmallValues(Mix(m_environment.seed, name), m_environment.seedsFloats) : SILValue();
}

SILValue CILInvocation::FetchConstantRow(const SILRegister& name) const
{
    if (IsImmediateBuffer(name.number))
    {
        SILValue row;
        const CWordArray& words = m_shader->GetProgramData().immediateConstants;
        for (uint32_t channel = 0; channel < g_cChannelCount && name.row < words.Size(); ++channel)
            row.bits[channel] = words.GetAt(name.row * g_cChannelCount + channel);
        return row;
    }
    // A range of model 5.1 names its buffer by space and register, which the operand's second index gives.
    SILRegister plain = name;
    if (IsVersion5(m_shader))
    {
        // The space comes from the declared range, the register from the operand. Both are needed,
        // as two spaces may use the same register number.
        const CShaderResourceBaseDecl* ranges = m_shader->GetDeclarationsByRegisterType(TYPE::CONSTANT_BUFFER);
        const SILBinding binding = {TYPE::CONSTANT_BUFFER, ranges ? ranges->GetSpace(name.number) : 0, name.access};
        if (const auto given = m_environment.constantBufferRanges.find(binding);
            given != m_environment.constantBufferRanges.end())
        {
            // A row past the end of a given range reads as zero and is noted; it does not fall
            // back to a seeded value.
            if (name.row < given->second.size())
                return given->second[name.row];
            NoteReadOutside("a read of row " + std::to_string(name.row) + " of " + RegisterTypeText(name.type) +
                            std::to_string(name.number) + ", past its buffer");
            return SILValue();
        }
        // Without a given range, only space 0 may use the plainly numbered buffers. The number put
        // in for other spaces keeps them from reading the buffer of space 0 that has the same
        // register.
        plain = {TYPE::CONSTANT_BUFFER, binding.space == 0 ? name.access : UINT32_MAX, 0, name.row};
    }
    // Here a row past the end is noted too, but its value comes from FetchOther under the
    // operand's original name, as it does when no such buffer is given.
    const auto buffer = m_environment.constantBuffers.find(plain.number);
    if (buffer != m_environment.constantBuffers.end() && plain.row >= buffer->second.size())
        NoteReadOutside("a read of row " + std::to_string(plain.row) + " of " + RegisterTypeText(name.type) +
                        std::to_string(plain.number) + ", past its buffer");
    return buffer != m_environment.constantBuffers.end() && plain.row < buffer->second.size() ? buffer->second[plain.row]
                                                                                              : FetchOther(name);
}

SILValue CILInvocation::FetchConstantRegister(const SILRegister& name) const
{
    const auto given = m_environment.constantRegisters.find(name.number);
    // Whole registers are read first; the push table then replaces single channels by the constant
    // buffer words assigned to them, so one register can mix both origins.
    SILValue value = given != m_environment.constantRegisters.end() ? given->second : FetchOther(name);
    const CConstantPushTable* table = m_shader ? m_shader->GetConstantBufferLayouts() : nullptr;
    for (uint32_t channel = 0; table && name.number < table->Entries().size() && channel < g_cChannelCount; ++channel)
    {
        if (const SPushSlot& slot = table->Entries()[name.number].slots[channel]; slot.IsAssigned())
            value.bits[channel] =
                FetchConstantRow({TYPE::CONSTANT_BUFFER, slot.source.buffer, 0, slot.source.row}).bits[slot.channel];
    }
    return value;
}

/// Without the modifiers, whose meaning depends on the opcode.
SILValue CILInvocation::Read(const SShaderSourceOperand& source)
{
    // A count of 1 is a scalar that fills all channels; otherwise the four words are taken as they
    // are.
    if (source.token.IsImmediate())
        return source.token.number == 1 ? SILValue::Splat(source.immediate[0]) : std::bit_cast<SILValue>(source.immediate);
    // The failure is recorded and a value is still returned, so the current instruction runs to
    // its end.
    if (IsBinding(source.token.type) || source.token.type == TYPE::NONE || source.token.type == TYPE::POINTER)
        Fail("register type " + RegisterTypeText(source.token.type) + " is read as a value");
    return Swizzled(Fetch(Resolve(source)), source.token.Swizzle());
}

SILValue CILInvocation::Read(const CShaderInstruction& instruction, uint32_t index)
{
    const SShaderSourceRegisterToken token = instruction.GetSourceRegister(index);
    const IL_OPERAND_TYPE type = GetOpcodeOperandType(instruction.GetOpcode(), index);
    SILValue value = Read(instruction.GetSource(index));
    // The absolute value comes before the negation. For integers the word is negated when exactly
    // one of these holds: an absolute value is asked for and the word is negative, or a negation
    // is asked for. So -5 gives 5 with the absolute value alone, and stays -5 with both.
    for (uint32_t channel = 0; channel < g_cChannelCount && token.HasModifier(); ++channel)
    {
        // The other types work on the sign bit alone. A double takes two channels with its sign in
        // the second, so the even channels are left as they are. On a predicate any modifier
        // inverts the flag.
        uint32_t& word = value.bits[channel];
        if (token.type == TYPE::PREDICATE)
            word = word ? 0 : UINT32_MAX;
        else if (type == IL_OPERAND_TYPE::I32 || type == IL_OPERAND_TYPE::U32)
            word = (token.absolute && (word & g_cSignBit)) != (token.negate != 0) ? 0 - word : word;
        else if (type != IL_OPERAND_TYPE::F64 || channel % 2 == 1)
            word = (token.absolute ? word & ~g_cSignBit : word) ^ (token.negate ? g_cSignBit : 0);
    }
    return value;
}

SHADER_MASK CILInvocation::EnabledChannels(const CShaderInstruction& instruction)
{
    if (!instruction.IsPredicated())
        return SHADER_MASK::XYZW;
    const SShaderSourceRegisterToken predicate = instruction.GetPredicateRegister();
    // This overload of Read leaves out modifiers, so the negation is applied once only, in the
    // loop below.
    const SILValue flags = Read({.token = predicate});
    SHADER_MASK enabled = SHADER_MASK::NONE;
    for (const SHADER_CHANNEL channel : g_cChannels)
    {
        if ((flags.bits[ChannelIndex(channel)] != 0) != (predicate.negate != 0))
            enabled |= ChannelMask(channel);
    }
    return enabled;
}

void CILInvocation::Write(const CShaderInstruction& instruction, const SArithmeticResult& result)
{
    // Read before any store, so an instruction that overwrites its own predicate still uses the
    // old flags for both results.
    const SHADER_MASK enabled = EnabledChannels(instruction);
    // An index is read before either result is stored.
    const SILRegister names[] = {Resolve(instruction.GetDestination(0)),
                                 instruction.GetDestinationCount() > 1 ? Resolve(instruction.GetDestination(1)) : SILRegister()};
    for (uint32_t index = 0; index < instruction.GetDestinationCount() && index < std::size(names); ++index)
    {
        const SShaderDestinationRegisterToken token = instruction.GetDestinationRegister(index);
        SILValue value = result.values[index];
        // The value has to be read by its format: doubles saturate as two values of two channels
        // each, floats as four, and integers have no saturated form.
        if (token.saturate && result.format == SArithmeticResult::INTEGERS)
            Fail("an integer result is saturated");
        else if (token.saturate && result.format == SArithmeticResult::DOUBLES)
            value = SILValue::Doubles(Saturated(value.Double(0)), Saturated(value.Double(1)));
        else if (token.saturate)
            value = SILValue::Floats(Saturated(value.Float(0)), Saturated(value.Float(1)), Saturated(value.Float(2)),
                                     Saturated(value.Float(3)));
        // Rounding to halves comes after saturation, and so sees the value that is really stored.
        if (m_environment.roundsLowPrecisionToHalves && result.format == SArithmeticResult::FLOATS &&
            token.precision == IL_PRECISION::BITS_16)
            value = RoundedToHalves(value);
        if (result.format == SArithmeticResult::FLOATS)
        {
            // Only channels that are really written count; an infinity or NaN in a masked or
            // disabled channel goes unnoticed.
            for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
                m_result.madeSpecialFloat |=
                    HasChannel(token.writeMask & enabled, g_cChannels[channel]) && !std::isfinite(value.Float(channel));
        }
        Store(names[index], value, token.writeMask & enabled);
    }
}

void CILInvocation::Store(const SILRegister& name, const SILValue& value, SHADER_MASK mask)
{
    // A result without a register to hold it is dropped without an error.
    if (name.type == TYPE::NULL_REGISTER || IsBinding(name.type))
        return;
    // A write outside an array is never stored, whether or not it counts as a failure.
    if (m_shader && name.type == TYPE::TEMPORARY && name.access == g_cArrayElement &&
        name.row >= m_shader->GetIndexedTemporaryArrayDeclarations()->GetSize(name.number))
    {
        // Where a write past an array lands is not defined; tests of passes, whose seed fills what is not given, drop it.
        if (m_environment.seed == 0 && !m_environment.dropsWritesOutsideArrays)
            Fail("a write at a run-time index, x" + std::to_string(name.number) + "[" + std::to_string(name.row) +
                 "], lies past its declared array");
        return;
    }
    const auto products = m_products.find(name);
    // An entry comes into being with its first written channel, so an output whose writes were all
    // masked off does not appear in the result.
    for (const SHADER_CHANNEL channel : ChannelsOf(mask))
    {
        m_registers[name].bits[ChannelIndex(channel)] = value.bits[ChannelIndex(channel)];
        // The channel no longer holds the product tracked for it, and a later add must not fuse
        // with the old factors.
        if (products != m_products.end())
            products->second[ChannelIndex(channel)].reset();
    }
}

std::ostream& operator<<(std::ostream& stream, const SILValue& value)
{
    stream << '(' << std::hex;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        stream << (channel ? ", 0x" : "0x") << value.bits[channel];
    // The stream is set back to decimal, as the caller goes on to print numbers with it.
    return stream << std::dec << ')';
}

std::ostream& operator<<(std::ostream& stream, const SILResult& result)
{
    for (const auto& [number, value] : result.outputs)
        stream << 'o' << number << " = " << value << "; ";
    return stream << result.effects.size() << " effects" << (result.isDiscarded ? "; discarded " : " ") << result.error;
}

std::ostream& operator<<(std::ostream& stream, const SILBinding& binding)
{
    stream << RegisterTypeText(binding.type) << ' ' << binding.number;
    return binding.space ? stream << " in space " << binding.space : stream;
}

} // namespace TARN
