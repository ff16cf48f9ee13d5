/*
 * Runs one invocation of an IL program, instruction by instruction. Loading pairs every block
 * opener with its closer, records labels and marks straight stretches of code, so that control
 * flow later follows stored positions and no search for a block's end is needed. A stack of
 * frames, each a list and a position in it, then drives execution: the resume loop takes the top
 * frame, a step gives the next position, and calls push frames. The loop hands control back where
 * invocations must meet, and errors are recorded and end it. Finishing must come last, as it
 * collects registers and shared memory into the result.
 */
#include "tests/support/il/evaluator/evaluator.h"

#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/instruction_list.h"
#include "il/linkage_decl.h"
#include "il/opcode_properties.h"
#include "il/output_decl.h"
#include "tests/support/il/evaluator/evaluator_invocation.h"
#include "tests/support/il/evaluator/evaluator_values.h"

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

// Counted in frames below the main list, which has depth 0: a frame at depth 200 may still run but
// no longer call, so endless recursion ends in an error before the step limit is reached.
constexpr uint32_t g_cCallDepthLimit = 200;
// Serves both as the link of an instruction that has none and as the position that tells `Resume`
// to drop the current frame.
constexpr uint32_t g_cNowhere = UINT32_MAX;

// NONE means that the opcode opens no block, which `Link` and `MarkStretches` use as their test
// for an opener. ELSE counts as an opener too, because it closes the first half of an if and opens
// the second.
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

} // namespace

CILInvocation::CILInvocation(const CShader* shader, const SILEnvironment& environment, SILShared& shared,
                             const std::vector<CShaderInstructionList*>& lists)
    : pixel(environment.pixel), m_shader(shader), m_environment(environment), m_shared(shared)
{
    // `m_labels` and `m_frames` keep pointers to the elements of `m_code`, so those must stay
    // where they are while further lists are loaded.
    for (CShaderInstructionList* list : lists)
        Load(*list);
    // Execution starts in the first list; the others are entered through their labels. Without any
    // list there is no frame, and `Resume` finishes at once.
    if (!m_code.empty())
        m_frames.push_back({&m_code.front(), 0, 0});
    // A hull shader's phases find the patch constants' starts where the run of the patch keeps them.
    if (!shader || shader->GetStage() != SHADER_TYPE::HULL)
    {
        for (const auto& [number, start] : environment.outputStarts)
            m_registers[{TYPE::OUTPUT, number}] = start;
    }
}

// Keeps the first reason, since later ones tend to follow from it. It does not leave the caller:
// each caller must return a harmless value itself, and `Resume` stops before the next instruction.
void CILInvocation::Fail(const std::string& reason)
{
    if (m_result.error.empty())
        m_result.error = reason;
}

void CILInvocation::NoteReadOutside(const std::string& what) const
{
    if (m_outsideRead.empty())
        m_outsideRead = what;
}

// Everything that is left in `m_registers` and is neither a temporary nor a predicate counts as an
// output, whether the program wrote it or it was there from the start.
SILResult CILInvocation::Finish()
{
    m_result.outsideRead = m_outsideRead;
    m_result.openResult = m_openResult;
    m_result.accessBetweenWords = m_accessBetweenWords;
    for (const auto& [name, value] : m_registers)
    {
        if (name.type == TYPE::OUTPUT)
            m_result.outputs[name.number] = value;
        else if (name.type != TYPE::TEMPORARY && name.type != TYPE::PREDICATE)
            m_result.otherOutputs[name] = value;
        else
            continue;
        // The note for an output is filed under a name with only type and number, to match the key
        // of `outputs`, so that a lookup needs no access or row index.
        if (const SHADER_MASK rounded = RoundedChannels(name); rounded != SHADER_MASK::NONE)
            m_result.roundedChannels[name.type == TYPE::OUTPUT ? SILRegister{TYPE::OUTPUT, name.number} : name] = rounded;
    }
    // The surfaces are shared by the whole group. With `keepsMemoryInFirstResult` only lane 0
    // copies them, which saves a copy per invocation in a large group.
    if (!m_environment.group.keepsMemoryInFirstResult || groupLane == 0)
    {
        // Each binding in `written` must have its surface in `surfaces`, or `at` throws.
        for (const SILBinding& binding : m_shared.written)
            m_result.surfaces[binding] = m_shared.surfaces.at(binding);
        m_result.convertedHalfNaNWords = m_shared.convertedHalfNaNWords;
        m_result.widenedNaNWords = m_shared.widenedNaNWords;
        m_result.specialFloatWords = m_shared.specialFloatWords;
    }
    // Must follow the loop above, because it adjusts the depth in `m_result.outputs`, not in the
    // registers.
    KeepConservativeDepth();
    return m_result;
}

// Clamps a conservative depth output against the primitive's own depth at the pixel. With an
// origin of 0.5, a ddx of 0.01, a ddy of 0 and the point (2.5, 1.5), the own depth is 0.525: a
// written 0.4 becomes 0.525 under DEPTH_GREATER_EQUAL and stays 0.4 under DEPTH_LESS_EQUAL.
void CILInvocation::KeepConservativeDepth()
{
    // Null for any stage but the pixel shader and where the environment gives no depth plane; the
    // loop then leaves every output as it was written.
    const CShaderOutputDecl* outputs =
        m_shader && m_shader->GetStage() == SHADER_TYPE::PIXEL && pixel.depth ? m_shader->GetOutputDeclarations() : nullptr;
    for (auto& [number, value] : m_result.outputs)
    {
        // The range is tested before `IsDeclared` and `GetUsage` are asked about the number, since
        // an output may carry a number beyond the declared ones.
        if (!outputs || outputs->GetCount() == 0 || number > outputs->GetMaxNumber() || !outputs->IsDeclared(number))
            continue;
        const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL::X);
        if (usage != SHADER_USAGE::DEPTH_GREATER_EQUAL && usage != SHADER_USAGE::DEPTH_LESS_EQUAL)
            continue;
        const std::optional<std::array<float, 2>> centre = InterpolationPoint(SHADER_INTERPOLATION_MODE::LINEAR);
        if (!centre)
            continue;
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
    if (!list.Expand().Succeeded())
        Fail("a list cannot be expanded");
    // Every link starts as `g_cNowhere`; `Link` fills in those of block openers, closers, breaks
    // and continues.
    SILCode& code =
        m_code.emplace_back(SILCode{list.Instructions(), std::vector(list.Instructions().size(), g_cNowhere), {}, {}, {}});
    std::vector<uint32_t> open;
    for (uint32_t position = 0; position < code.instructions.size(); ++position)
    {
        const CShaderInstruction& instruction = *code.instructions[position];
        const IL_OPCODE opcode = instruction.GetOpcode();
        // The stored position lies past the label, because a label that is reached by running into
        // it ends the frame, as `Step` has it. The opcode is part of the key, so a JOIN and a
        // LABEL of the same number do not collide; of two equal keys the later one wins.
        if (IsLabel(opcode) || opcode == JOIN)
            m_labels[{opcode, instruction.GetLabel()}] = {&code, position + 1, 0};
        // A label starts a body of its own and may not stand inside an open block. A JOIN may, as
        // it is only the target of a jump.
        if ((IsLabel(opcode) && !open.empty()) || !Link(code, position, open))
            return Fail("unbalanced control flow at instruction " + std::to_string(position));
    }
    if (!open.empty())
        return Fail("a block is never closed");
    // Runs only on balanced code: it pops its stacks at each closer without testing whether they
    // are empty.
    MarkStretches(code);
}

// Links openers and closers to each other, with `open` as the stack of blocks not yet closed. For
// an IF at 3, an ELSE at 6 and an END_IF at 9, position 3 links to 6, 6 to 9 (in place of its
// first link to 3) and 9 to 6. `Step` then sends a false IF to 7 and an ELSE that is reached from
// above to 10. Returns false where the blocks do not match.
bool CILInvocation::Link(SILCode& code, uint32_t position, std::vector<uint32_t>& open)
{
    const auto opcodeAt = [&](uint32_t place) { return code.instructions[place]->GetOpcode(); };
    const IL_OPCODE opcode = opcodeAt(position);
    const IL_OPCODE innermost = open.empty() ? NONE : opcodeAt(open.back());
    if (opcode == ELSE || opcode == END_IF || opcode == END_SWITCH || IsLoopEndOpcode(opcode))
    {
        // With nothing open, `innermost` is NONE, which matches no closer, so `open.back()` below
        // is not reached on an empty stack.
        if (opcode == ELSE ? !IsIfOpcode(innermost) : CloserOf(innermost) != opcode)
            return false;
        code.links[open.back()] = position;
        code.links[position] = open.back();
        open.pop_back();
    }
    if (CloserOf(opcode) != NONE)
        open.push_back(position);
    // A case must lie directly in its switch, not in a block nested within it.
    if (opcode == CASE || opcode == DEFAULT)
        return innermost == IL_OPCODE::SWITCH;
    // This and the test against BREAK below rely on the order of the enumeration: the continues
    // come first, then the breaks, up to BREAK_CMP_F32.
    if (!IsBetween(opcode, CONTINUE, BREAK_CMP_F32))
        return true;

    // A continue looks past switches to the nearest loop, while a break stops at whichever of the
    // two is nearer.
    const auto target = std::find_if(open.rbegin(), open.rend(), [&](uint32_t opener) {
        return IsLoopStartOpcode(opcodeAt(opener)) || (opcode >= BREAK && opcodeAt(opener) == IL_OPCODE::SWITCH);
    });
    // The link names the opener, as the closer's position is not known yet. `Step` goes from the
    // opener's own link to the end of the block.
    if (target != open.rend())
        code.links[position] = *target;
    return target != open.rend();
}

// Finds for each instruction where its stretch ends: at the close of its block, or earlier at a
// label, a JOIN or, directly in a switch, the next case, where flow may arrive from elsewhere. An
// outer stretch goes on across a nested block. With an IF at 2, a move at 3, an END_IF at 4 and 6
// instructions in all, the move's stretch ends at 4 and the others' at 6, which is also the preset
// for those that nothing ends.
void CILInvocation::MarkStretches(SILCode& code)
{
    const uint32_t count = static_cast<uint32_t>(code.instructions.size());
    code.stretchEnds.assign(count, count);
    code.enclosingLoops.assign(count, g_cNoLoop);
    // The instructions of each open stretch, innermost last, that wait for its end; and the open loops.
    std::vector<std::vector<uint32_t>> waiting(1);
    std::vector<uint32_t> loops;
    const auto end = [&](std::vector<uint32_t>& stretch, uint32_t at) {
        for (const uint32_t position : stretch)
            code.stretchEnds[position] = at;
        stretch.clear();
    };
    for (uint32_t position = 0; position < count; ++position)
    {
        const CShaderInstruction& instruction = *code.instructions[position];
        const IL_OPCODE opcode = instruction.GetOpcode();
        // Flow may enter here from any place, so the stretches of all open blocks end, not just
        // the innermost.
        if (IsLabel(opcode) || opcode == JOIN)
            std::ranges::for_each(waiting, [&](std::vector<uint32_t>& stretch) { end(stretch, position); });
        if (opcode == CASE || opcode == DEFAULT)
            end(waiting.back(), position);
        if (opcode == ELSE || opcode == END_IF || opcode == END_SWITCH || IsLoopEndOpcode(opcode))
        {
            end(waiting.back(), position);
            waiting.pop_back();
        }
        // Popped before the closer is recorded, and pushed after the opener is, so both ends of a
        // loop count as lying outside it, in the loop around it if there is one.
        if (IsLoopEndOpcode(opcode))
            loops.pop_back();
        waiting.back().push_back(position);
        code.enclosingLoops[position] = loops.empty() ? g_cNoLoop : loops.back();
        if (CloserOf(opcode) != NONE)
            waiting.emplace_back();
        if (IsLoopStartOpcode(opcode))
            loops.push_back(position);
        // Comes after the push above, so the counter that a loop's opener writes counts among that
        // loop's own writes. A write in an inner loop is noted for every loop around it too: with
        // loops at 1 and 4, a write of x at 5 is added to both.
        for (uint32_t index = 0; index < instruction.GetDestinationCount(); ++index)
        {
            const SShaderDestinationRegisterToken destination = instruction.GetDestinationRegister(index);
            if (destination.type != TYPE::TEMPORARY)
                continue;
            for (const uint32_t loop : loops)
                code.loopWrites[loop][destination.number] |= destination.writeMask;
        }
    }
}

// Returns null after recording an error, so callers must test the pointer before they use it.
const CILInvocation::SFrame* CILInvocation::FindLabel(IL_OPCODE kind, uint32_t label)
{
    const auto found = m_labels.find({kind, label});
    if (found != m_labels.end())
        return &found->second;
    Fail("there is no label " + std::to_string(label));
    return nullptr;
}

// Resolves an interface call in three steps: the instance from the call-buffer slot, that
// instance's bound function table, and the body which the table holds for the call site. For an
// array that starts at instance 4 with its first slot at 10, an index that comes to 12 gives
// instance 4 + 12 - 10 = 6.
const CILInvocation::SFrame* CILInvocation::FindBody(const CShaderInstruction& call)
{
    SShaderInterfaceDeclType declaration;
    SShaderFunctionTableDeclType table;
    if (!m_shader || !m_shader->GetInterfaceDeclarations()->GetElement(call.GetLabel(), declaration))
    {
        Fail("an interface call has no body");
        return nullptr;
    }
    // A call into an array of interfaces names the array's first instance and reads the call-buffer slot of the instance
    // it calls, which lies as far past the first instance's slot as that instance is past the first: at a constant index,
    // a row further on, and at a run-time index, a register's value further still.
    const uint32_t site = Read(call, 1).bits[0];
    uint32_t instance = call.GetLabel();
    const SShaderSourceOperand& slot = call.GetSource(0);
    uint32_t firstSlot = 0;
    if (slot.token.type == TYPE::CONSTANT_BUFFER && m_shader->GetInterfaceSlot(instance, site, firstSlot))
        instance += Index(slot.token.hasIndirectRegister, slot.indirectRegister, slot.indirectRegisterOffset,
                          slot.token.hasIndirectOffset, slot.indirectOffset) -
                    firstSlot;
    else if (slot.token.hasIndirectRegister)
        instance += Index(true, slot.indirectRegister, slot.indirectRegisterOffset, false, 0);
    // The subtraction is unsigned, so an instance below the first one wraps to a huge number and
    // this one comparison rejects both sides. For an array of 3 from instance 4, instance 6 gives
    // 2 and passes, while 3 wraps and fails.
    if (instance - declaration.firstNumber >= declaration.arraySize)
    {
        Fail("an interface call at a run-time index, instance " + std::to_string(instance) + ", lies outside its declared array");
        return nullptr;
    }
    const auto bound = m_environment.boundTables.find(instance);
    const uint32_t choice = bound == m_environment.boundTables.end() ? 0 : bound->second;
    // The order matters: `choice` must be within the list before it indexes `tables`, and `table`
    // is filled in before its entry count is compared.
    if (choice >= declaration.tableCount ||
        !m_shader->GetFunctionTableDeclarations()->GetElement(declaration.tables[choice], table) || site >= table.entryCount)
    {
        Fail("an interface call has no body");
        return nullptr;
    }
    // Until the program is split, the copies of a body have no code of their own.
    uint32_t body = table.bodies[site];
    for (const SBodyCopy& copy : m_shader->GetProgramData().bodyCopies)
    {
        // The original is taken only while no label exists for the copy. If the table names body
        // 9, listed as a copy of 3, and there is no LABEL_BODY 9, the call runs body 3.
        if (copy.copy == body && !m_labels.contains({LABEL_BODY, body}))
            body = copy.body;
    }
    return FindLabel(LABEL_BODY, body);
}

// ---- Control flow

IL_RUN_STATE CILInvocation::Resume(bool stepsOne)
{
    // Runs until the frames are used up, an error is recorded, an instruction must wait for other
    // invocations, or, with `stepsOne`, one instruction has run. All state lives in members, so
    // the next call goes on where this one left off.
    for (bool hasStepped = false; m_result.error.empty() && !m_frames.empty();)
    {
        SFrame& frame = m_frames.back();
        // Running off the end of a list acts as a return to the caller.
        if (frame.position >= frame.code->instructions.size())
        {
            m_frames.pop_back();
            continue;
        }
        const CShaderInstruction& instruction = *frame.code->instructions[frame.position];
        // An invocation that waits runs the instruction once the others have come too.
        if (const IL_RUN_STATE rendezvous = RendezvousOf(instruction, m_shader, !quad.empty(), !threadLanes.empty());
            rendezvous != IL_RUN_STATE::FINISHED && !m_isReleased)
        {
            m_waitingAt = &instruction;
            // Set before returning, so that the next `Resume` passes this test and runs the
            // instruction instead of waiting at it again. It is cleared once the instruction runs,
            // so the next meeting place stops the invocation anew.
            m_isReleased = true;
            return rendezvous;
        }
        // Tested only when the next instruction is at hand, after the test for a meeting place: an
        // invocation that has stepped up to one reports that it waits there, not STEPPED.
        if (stepsOne && hasStepped)
            return IL_RUN_STATE::STEPPED;
        hasStepped = true;
        m_isReleased = false;
        m_waitingAt = nullptr;
        // The limit holds for the invocations of one run together, so that a group whose every thread loops for ever
        // stops as soon as one thread would.
        ++m_result.steps;
        // Exactly `stepLimit` instructions may run; the one after them fails.
        if (++m_shared.steps > m_environment.stepLimit)
        {
            Fail("the program does not end");
            break;
        }
        const SFrame* callee = nullptr;
        const IL_OPCODE opcode = instruction.GetOpcode();
        // A CALL_IF whose condition fails leaves `callee` null and simply goes on to the next
        // instruction.
        if ((opcode == CALL || opcode == CALL_IF || opcode == CALL_ROUTINE) && Holds(instruction))
            callee = FindLabel(opcode == CALL_ROUTINE ? LABEL_ROUTINE : LABEL, instruction.GetLabel());
        else if (opcode == CALL_INTERFACE)
            callee = FindBody(instruction);
        // Taken before the stack changes: popping or pushing a frame may invalidate `frame`,
        // whereas the code that it points to stays valid.
        const uint32_t depth = frame.depth;
        const SILCode& code = *frame.code;
        const uint32_t position = frame.position;
        // A call moves its own frame past itself before the callee is pushed, so a later return
        // needs no address beyond the frame below.
        frame.position = IsCallOpcode(opcode) ? frame.position + 1 : Step(*frame.code, frame.position);
        if (frame.position == g_cNowhere)
        {
            m_frames.pop_back();
            // The caller already stands past its call, so its position minus 1 is the call
            // instruction, from which the carried knowledge goes on.
            if (!m_frames.empty() && IsInlinedReturn(code, position, m_frames.back()))
                CarryKnownWrites(code, position, *m_frames.back().code, m_frames.back().position - 1);
        }
        if (callee && depth >= g_cCallDepthLimit)
            Fail("the calls nest without end");
        else if (callee)
        {
            // A plain call is inlined: what is known before it is known in the body, from its label on.
            if (opcode == CALL)
                CarryKnownWrites(code, position, *callee->code, callee->position - 1);
            m_frames.push_back({callee->code, callee->position, depth + 1});
        }
    }
    m_waitingAt = nullptr;
    return IL_RUN_STATE::FINISHED;
}

// Tells whether what is known at the end of a body may be carried back to its caller. That needs a
// plain CALL and a single way out of the body; a conditional call or return does not qualify.
bool CILInvocation::IsInlinedReturn(const SILCode& code, uint32_t position, const SFrame& caller)
{
    // A body ends at its return, or where it runs into the next label or the end of the list.
    const IL_OPCODE end = code.instructions[position]->GetOpcode();
    if ((end != RETURN && end != END && !IsLabel(end)) || caller.position == 0 ||
        caller.code->instructions[caller.position - 1]->GetOpcode() != CALL)
        return false;
    // The body must end at its outer level, with no return before: where another return leaves it early, or this one lies
    // in a block, the compile merges what the paths out of the body leave.
    uint32_t label = position;
    // Walks back from the end to the body's label. For a label at 10 and a return at 14 it looks
    // at 13, 12, 11 and 10; an earlier return, or the start of the list without a label, rules the
    // body out.
    do
    {
        if (label == 0 || IsReturn(code.instructions[--label]->GetOpcode()))
            return false;
    } while (!IsLabel(code.instructions[label]->GetOpcode()));
    // A label that ends the body also ends the stretch before it, so the stretch must stop right
    // there. A return lies within the stretch and so shares its end with the label; one inside an
    // if has the end of that if.
    return IsLabel(end) ? code.stretchEnds[label] == position : code.stretchEnds[label] == code.stretchEnds[position];
}

std::vector<uint32_t> CILInvocation::ProgramPoint() const
{
    // A caller's frame already stands past its call: the call itself lies between the instruction before and that one.
    std::vector<uint32_t> point;
    // Doubling the positions leaves odd numbers for calls under way. A caller whose call is at 4
    // stands at 5 and gives 9, between 8 for the call and 10 for the instruction after it; with
    // the callee at 12 the point is {9, 24}.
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
    if (instruction.GetSourceCount() == 1)
        return TestHolds(header.zeroTest, left.bits[channel]);
    const SILValue right = Read(instruction, 1);
    // The type of the first operand decides how the same bits compare: 0xFFFFFFFF is less than 1
    // as I32, where it is -1, but not as an unsigned word, which is the default.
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
    const uint32_t link = code.links[position];
    // Set before anything is read or executed, so that it names the instruction now being run.
    m_step = {&code, position, 0};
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
    // A false IF goes past its ELSE or END_IF, whichever it links to, and a false WHILE past its
    // END_WHILE.
    case WHILE: return Holds(instruction) ? next : link + 1;
    case ELSE: return link + 1;
    case IL_OPCODE::SWITCH: return FindCase(code, position);
    case BREAK:
    case BREAK_IF:
    // Two links: from the break to the block's opener, and from there to its closer, past which
    // the program goes on.
    case BREAK_CMP_F32: return Holds(instruction) ? code.links[link] + 1 : next;
    case CONTINUE:
    // Goes to the loop's closer, not its opener, so that an UNTIL still tests its condition and a
    // counted loop still advances its counter.
    case CONTINUE_IF: return Holds(instruction) ? code.links[link] : next;
    case END_LOOP:
    case END_WHILE: return link;
    case UNTIL:
        if (Holds(instruction))
            return next;
        if (code.instructions[link]->GetIsSinglePassLoop())
            Fail("a single-pass loop repeats");
        return link;
    case COUNTED_LOOP: return AdvanceCounter(instruction, true) ? next : link + 1;
    // Another pass starts after the opener. Going to the opener itself would set the counter back
    // to its start.
    case END_COUNTED_LOOP: return AdvanceCounter(*code.instructions[link], false) ? link + 1 : next;
    case GOTO:
    case GOTO_IF:
        if (!Holds(instruction))
            return next;
        // The stored position already lies past the JOIN. If the label does not exist, `FindLabel`
        // has recorded that, and the message below does not replace it.
        if (const SFrame* target = FindLabel(JOIN, instruction.GetLabel()); target && target->code == &code)
            return target->position;
        Fail("a jump leaves its list");
        return g_cNowhere;
    // Labels and END take part here because running into the next body ends the current one.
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

// Returns the position of the CASE itself. A DEFAULT is only remembered, so a match after it still
// wins: for selector 7 with a DEFAULT at 8 and CASE 7 at 11, the result is 11. With neither, the
// switch goes to its END_SWITCH.
uint32_t CILInvocation::FindCase(const SILCode& code, uint32_t opener)
{
    const uint32_t selector = Read(*code.instructions[opener], 0).bits[0];
    uint32_t fallback = code.links[opener];
    for (uint32_t position = opener + 1; position < code.links[opener]; ++position)
    {
        const CShaderInstruction& instruction = *code.instructions[position];
        // Jumps to the nested switch's end, so that its cases are not taken for those of this one.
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
    // Source 0 is the start, 1 the limit and 2 the step. A start of 0, a limit of 5 and a step of
    // 2 give passes at 0, 2 and 4; then 6 fails the test and stays in the counter. The limit and
    // the step are read anew at each pass, so the body may change them.
    const SShaderDestinationOperand counter = loop.GetDestination(0);
    SILValue value = SILValue::Splat(Read(loop, 0).bits[0]);
    if (!isFirstPass)
    {
        value = Fetch(Resolve(counter));
        // Added as unsigned words, so an overflow wraps, while the test below compares as signed.
        for (uint32_t& word : value.bits)
            word += Read(loop, 2).bits[0];
    }
    // Stored before the test, so the counter holds its start value even where the loop makes no
    // pass.
    Store(Resolve(counter), value, counter.token.writeMask);
    return value.Int(ChannelIndex(*ChannelsOf(counter.token.writeMask))) < Read(loop, 1).Int(0);
}

// Prints raw words, so that values which look alike as floats, such as two NaNs, stay distinct:
// 1.0 appears as 0x3f800000. The stream is left in decimal, whatever base it had before.
std::ostream& operator<<(std::ostream& stream, const SILValue& value)
{
    stream << '(' << std::hex;
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        stream << (channel ? ", 0x" : "0x") << value.bits[channel];
    return stream << std::dec << ')';
}

std::ostream& operator<<(std::ostream& stream, const SILResult& result)
{
    for (const auto& [number, value] : result.outputs)
        stream << 'o' << number << " = " << value << "; ";
    // Gives just the number of effects; their contents must be looked up in the result.
    return stream << result.effects.size() << " effects" << (result.isDiscarded ? "; discarded " : " ") << result.error;
}

std::ostream& operator<<(std::ostream& stream, const SILBinding& binding)
{
    stream << RegisterTypeText(binding.type) << ' ' << binding.number;
    // Space 0 is left out of the text, so a binding by plain register and one in space 0 print
    // alike.
    return binding.space ? stream << " in space " << binding.space : stream;
}

} // namespace TARN
