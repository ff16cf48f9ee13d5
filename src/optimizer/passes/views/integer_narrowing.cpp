/*
 * Works out what is known of the two 32-bit halves of each register's value, whether they are zero
 * or fit in a byte, and runs the narrowing steps in order. Facts start out fully set and are
 * withdrawn in sweeps over a function until none changes, so they hold only once the sweeps are
 * done. Initialize sizes the tables and must come first; AnalyzeProgram then numbers the
 * instructions and takes the functions in turn. Each instruction is judged by a rule for its
 * opcode or by a general one, and a register that loses a fact puts its readers back on the
 * worklist.
 */
#include "optimizer/passes/views/integer_narrowing.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Room for the registers that the steps of one run add.
constexpr uint32_t g_cAddedRegisterRoom = 300;

constexpr uint8_t Bit(REGISTER_FACT fact)
{
    return static_cast<uint8_t>(fact);
}

/// No modifier and no packed view.
bool IsPlainSource(const SIROperand& source)
{
    return !source.HasModifier() && !source.IsPacked();
}

/// A byte or word view of an element other than the first: the value read is not the register's low part.
bool ReadsInnerElement(const SIROperand& source)
{
    return source.HasNarrowView() && source.Element() != 0;
}

bool HasModifiedSource(const CIRInstruction& instruction)
{
    for (const SIROperand& source : instruction.Sources())
    {
        if (source.HasModifier())
            return true;
    }
    return false;
}

/// The ending of the 32-bit rules: the high half of the value is zero.
SHalfFacts NarrowEnding(SHalfFacts facts)
{
    facts.highZero = facts.highByte = true;
    return facts;
}

/// The ending of the 64-bit rules: the facts are set when a half is zero and nothing modifies or saturates the value.
bool IsWideSet(const CIRInstruction& instruction, const SHalfFacts& facts)
{
    return !HasModifiedSource(instruction) && !instruction.Destination(0).IsSaturated() && (facts.lowZero || facts.highZero);
}

} // namespace

/// Writes the facts of one instruction's destinations, and notes whether they changed any register's.
struct CIntegerNarrowingPass::SFactWriter
{
    // Bundles what a rule needs to record its outcome. `changed` is only ever set through it; the
    // sweep in AnalyzeFunction clears it.
    CIntegerNarrowingPass& pass;
    const CIRInstruction& instruction;
    CBitVector& worklist;
    bool& changed;

    /// Destination 0, where present.
    void operator()(bool isSet, const SHalfFacts& facts) const
    {
        const SIROperand& destination = instruction.Destination(0);
        if (destination.IsPresent() && pass.UpdateRegisterFacts(destination.Register(), isSet, facts, worklist))
            changed = true;
    }
    /// Every present destination, or only the ordinary ones.
    void All(bool isSet, const SHalfFacts& facts, bool ordinaryOnly) const
    {
        const uint32_t count = ordinaryOnly ? instruction.CountOrdinaryDestinations() : instruction.GetDestinationCount();
        for (uint32_t index = 0; index < count; ++index)
        {
            const SIROperand& destination = instruction.Destination(index);
            if (destination.IsPresent() && pass.UpdateRegisterFacts(destination.Register(), isSet, facts, worklist))
                changed = true;
        }
    }
};

// Compares the destination's extent, at 32 bytes a register, with eight bytes for each channel. At
// width 8 two registers give 64 >= 64 and count as wide; one register gives 32 and does not.
bool WritesWideLanes(const CIRInstruction& instruction)
{
    return instruction.GetDestinationCount() != 0 && instruction.Destination(0).RegisterCount() * 32 >= 8 * instruction.Width();
}

// Looks at the slots past the counted destinations and sources. The rules for bit operations,
// minima and maxima, shifts and 64-bit additions reason from the counted operands alone, and
// withdraw their facts when one of these slots is filled.
bool HasExtraOperands(const CIRInstruction& instruction)
{
    for (uint32_t index = instruction.GetDestinationCount(); index < instruction.GetDestinationSlotCount(); ++index)
    {
        if (instruction.Destination(index).IsPresent())
            return true;
    }
    for (uint32_t index = instruction.GetSourceCount(); index < instruction.GetSourceSlotCount(); ++index)
    {
        if (instruction.Source(index).IsPresent())
            return true;
    }
    return false;
}

// Source 1 must be an immediate. A 32-bit shift uses the low five bits of its count and a 64-bit
// one the low six: a count of 40 shifts SHL by 8 but SHL_I64 by 40.
uint32_t GetShiftCount(const CIRInstruction& instruction)
{
    const uint32_t count = instruction.Source(1).Immediate();
    return IsAnyOf(instruction.Opcode(), SHL, SHR) ? count & 31 : count & 63;
}

namespace
{

struct SShiftFacts
{
    SHalfFacts facts;
    // Set where nothing at all may be kept. Empty facts without it still let a 32-bit shift record
    // that its high half is zero.
    bool isCleared = false;
};

/// The facts of a shift of `value` by source 1.
SShiftFacts EvaluateShift(const CIRInstruction& instruction, const SHalfFacts& value, bool isPlainValue)
{
    const IR_OPCODE opcode = instruction.Opcode();
    const bool isLeft = IsAnyOf(opcode, SHL, SHL_I64);
    const bool isWide = IsAnyOf(opcode, SHL_I64, SHR_I64);
    const bool hasImmediateCount = instruction.Source(1).IsImmediate();
    // A 64-bit shift by an unknown count can move bits from one half into the other, so neither
    // half can be judged.
    if (isWide && !hasImmediateCount)
        return {{}, true};
    if (!value.lowZero && !value.highZero)
        return {};
    SHalfFacts result;
    if (isLeft)
    {
        // A left shift brings in zeros from below, so a zero low half stays zero for any count.
        // The high half stays zero only where the whole value was.
        if (value.lowZero)
            return {{.lowZero = true, .highZero = value.highZero, .lowByte = true, .highByte = value.highZero}};
        if (!hasImmediateCount)
            return {};
        const uint32_t count = GetShiftCount(instruction);
        // The low half becomes the high half: 0x7F shifted left by 32 has 0x7F above and zero
        // below.
        if (count == 32 && isPlainValue)
            return {{.lowZero = true, .lowByte = true, .highByte = value.lowByte}};
        if (count >= 32)
            return {{.lowZero = true, .lowByte = true}};
        // From here the high half is zero and the count is below 32. A byte moved by 0, 8, 16 or
        // 24 stays within the low half: 0xFF shifted by 24 is 0xFF000000. Other counts are not
        // followed.
        if (!value.lowByte || !isPlainValue || count % 8 != 0)
            return {};
        // The low half is not reported as a byte, since the byte may have moved up within it.
        result.highZero = result.highByte = value.highZero;
        return {result};
    }
    // With a zero high half there is nothing to come down, and the high half stays zero. The low
    // half is called a byte only where it is zero; EvaluateShiftFacts tries a trace for the other
    // cases of SHR.
    if (value.highZero)
        return {{.lowZero = value.lowZero, .highZero = true, .lowByte = value.lowZero, .highByte = true}};
    // From here the low half is zero.
    if (!hasImmediateCount)
        return {{.lowZero = true, .highZero = true, .lowByte = true, .highByte = true}};
    const uint32_t count = GetShiftCount(instruction);
    // The high half becomes the low half, so what was known of the upper byte is now known of the
    // lower one.
    if (count == 32 && isPlainValue)
        return {{.highZero = true, .lowByte = value.highByte, .highByte = true}};
    if (count > 31)
        return {{.highZero = true, .highByte = true}};
    // A byte in the high half moves wholly into the low half: 0x12 above a zero half, shifted
    // right by 8, gives 0x12000000. The high half is then zero, but the low half is no byte.
    if (IsAnyOf(count, 8u, 16u, 24u) && value.highByte && isPlainValue)
        return {{.highZero = true, .highByte = true}};
    return {};
}

} // namespace

// The known-zero and pair steps are held back on the first run, the half-use step is not, and the
// byte step has a switch of its own. Initialize can still turn off all but the byte step by
// option.
CIntegerNarrowingPass::CIntegerNarrowingPass(COptimizer& optimizer, bool enablesMain, bool isFirstRun, bool enablesByteStep)
    : CPass(optimizer), m_runsKnownZeroStep(enablesMain && !isFirstRun), m_runsByteStep(enablesByteStep),
      m_runsHalfUseStep(enablesMain), m_runsPairStep(enablesMain && !isFirstRun)
{
}

// The register numbers come from several counts, and the tables are indexed by number, so the
// largest end is taken.
uint32_t CIntegerNarrowingPass::GetRegisterCount() const
{
    const CRegisterMap& map = RegisterMap();
    return std::max({map.GetBase() + map.GetAddedRegisterCount(), map.GetTranslatedRegisterEnd(), Chains().GetRegisterCount()});
}

ErrorCode CIntegerNarrowingPass::Initialize()
{
    const uint32_t registers = GetRegisterCount();
    // These two tables get spare room for registers added during the run. The facts cover only the
    // registers that exist now, and UpdateRegisterFacts passes over any number beyond them.
    TARN_TRY_ALLOC(m_sharedRegisters.Resize(registers + g_cAddedRegisterRoom));
    TARN_TRY_ALLOC(m_scratch.Resize(registers + g_cAddedRegisterRoom));
    TARN_TRY_ALLOC(m_facts.Resize(registers));
    // The start must be optimistic. A phi in a loop reads a value that depends on its own result;
    // starting from nothing known, that circle could never be found narrow.
    for (uint8_t& facts : m_facts)
        facts = g_cAllRegisterFacts;
    // Payload arrives from outside: nothing is known of it.
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        const SIROperand& destination = declaration->Destination(0);
        // A declaration may cover several registers in a row, and each loses its facts. A count of
        // zero is treated as one register.
        for (uint32_t offset = 0; offset < std::max(destination.RegisterCount(), 1u); ++offset)
        {
            if (destination.Register() + offset < m_facts.Size())
                m_facts[destination.Register() + offset] = 0;
        }
    }
    const SOptionTable& options = Optimizer().Options();
    // An option can only turn off a step that the constructor left on; it never turns one on.
    m_runsKnownZeroStep = m_runsKnownZeroStep && options.IsOn(OPTION::NARROW_ZERO_HIGH_HALF);
    m_runsHalfUseStep = m_runsHalfUseStep && options.IsOn(OPTION::NARROW_BY_HALF_USE);
    m_runsPairStep = m_runsPairStep && options.IsOn(OPTION::SPLIT_REGISTER_PAIRS);
    return ErrorCode::Ok();
}

bool CIntegerNarrowingPass::Is64BitInstruction(const CIRInstruction& instruction)
{
    // For copies and phis the size follows from how many channels share a register: width 16 over
    // four registers gives 4, which is 64-bit, while width 8 over one register gives 8, which is
    // not. A count of zero is ruled out before the division.
    if (IsAnyOf(instruction.Opcode(), COPY, COPY_FLAG, PHI, PHI_FLAG))
    {
        const uint32_t registers = instruction.GetDestinationCount() ? instruction.Destination(0).RegisterCount() : 0;
        return registers != 0 && instruction.Width() / registers == 4;
    }
    return instruction.IsSixtyFourBit();
}

// Compares the owner of the instruction's block with the graph. An instruction in no block, such
// as a declaration, belongs to no graph.
bool CIntegerNarrowingPass::IsInGraph(const CIRInstruction& instruction, const CFlowGraph& graph) const
{
    const CBasicBlock* block = instruction.Block();
    return block && &block->Owner() == static_cast<const CBlockOwner*>(&graph);
}

// Gives every instruction a position that is unique in the whole program, which serves as its bit
// in the worklist and in the rejected set. Inserted instructions have no position from this
// numbering, so it has to be done again before another analysis.
void CIntegerNarrowingPass::NumberInstructions()
{
    uint32_t next = 0;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
        declaration->PassScratch(0) = next++;
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
        ForEachInstruction(graph, [&](CIRInstruction& instruction) { instruction.PassScratch(0) = next++; });
    m_instructionCount = next;
}

SHalfFacts CIntegerNarrowingPass::GetSourceFacts(const CIRInstruction& instruction, uint32_t source) const
{
    const SIROperand& operand = instruction.Source(source);
    if (!operand.IsPresent())
    {
        // A literal is judged as a 32-bit value with a zero high half. 0 has both low facts, 200
        // is a byte but not zero, and 256 is neither.
        const uint32_t value = operand.Immediate();
        return {.lowZero = value == 0, .highZero = true, .lowByte = value < 256, .highByte = true};
    }
    const uint32_t number = operand.Register();
    return {.lowZero = HasRegisterFact(number, REGISTER_FACT::LOW_ZERO),
            .highZero = HasRegisterFact(number, REGISTER_FACT::HIGH_ZERO),
            .lowByte = HasRegisterFact(number, REGISTER_FACT::LOW_BYTE),
            .highByte = HasRegisterFact(number, REGISTER_FACT::HIGH_BYTE)};
}

// Tells whether a byte operand may be sign-extended by an instruction whose destination is not
// itself a byte: 0xFF would then be read as -1, which fills the upper bits. Only an unsigned type
// rules this out; a raw one does not.
bool CIntegerNarrowingPass::IsSignedByteSource(const CIRInstruction& instruction, uint32_t source) const
{
    if (instruction.GetDestinationCount() == 0 || HasByteSelector(instruction.Destination(0)) ||
        source >= instruction.GetSourceCount())
        return false;
    const SIROperand& operand = instruction.Source(source);
    return operand.IsPresent() && HasByteSelector(operand) &&
           GetDataTypeKind(instruction.GetSourceDataType(source)) != IR_TYPE_KIND::UNSIGNED;
}

SSourcePairFacts CIntegerNarrowingPass::GetSourcePairFacts(const CIRInstruction& instruction) const
{
    SSourcePairFacts pair;
    for (uint32_t index = 0; index < 2 && index < instruction.GetSourceCount(); ++index)
    {
        const SIROperand& source = instruction.Source(index);
        SHalfFacts& facts = pair.halves[index];
        facts = GetSourceFacts(instruction, index);
        if (source.IsPresent())
        {
            // A modifier can change the size of the value: negating 1 gives 0xFFFFFFFF. The
            // register's byte facts therefore do not carry over to a modified or packed operand.
            const bool isUnmodified = !source.HasModifier() && !source.IsPacked();
            facts.lowByte = facts.lowByte && isUnmodified;
            facts.highByte = facts.highByte && isUnmodified;
        }
        // Comes after the masking above, because a byte view limits the operand whatever the
        // register holds.
        facts.lowByte = facts.lowByte || HasByteSelector(source);
        if (IsAnyOf(instruction.Opcode(), ADD_I32, ADD_I64))
            pair.isSignedByte[index] = IsSignedByteSource(instruction, index);
    }
    return pair;
}

// Narrows a register's facts to those that the latest evaluation still supports, and tells whether
// any was lost. A number outside the table is ignored.
bool CIntegerNarrowingPass::UpdateRegisterFacts(uint32_t number, bool isSet, const SHalfFacts& facts, CBitVector& worklist)
{
    if (number >= m_facts.Size())
        return false;
    uint8_t computed = 0;
    // Without `isSet` the computed set stays empty, so the register loses every fact, NARROW
    // included.
    if (isSet)
    {
        computed = Bit(REGISTER_FACT::NARROW) | (facts.lowByte ? Bit(REGISTER_FACT::LOW_BYTE) : 0) |
                   (facts.highByte ? Bit(REGISTER_FACT::HIGH_BYTE) : 0) | (facts.lowZero ? Bit(REGISTER_FACT::LOW_ZERO) : 0) |
                   (facts.highZero ? Bit(REGISTER_FACT::HIGH_ZERO) : 0);
    }
    // Facts are only ever withdrawn, which bounds the sweeps.
    const uint8_t updated = m_facts[number] & computed;
    if (updated == m_facts[number])
        return false;
    m_facts[number] = updated;
    // The readers were judged by facts that no longer hold, so they go back on the worklist. There
    // are five facts to lose, so a register can cause this at most five times.
    for (CIRInstruction& user : Chains().BeginUses(number))
    {
        const uint32_t position = user.PassScratch(0);
        if (position < worklist.Size())
            worklist.Assign(position, true);
    }
    return true;
}

bool CIntegerNarrowingPass::TraceLowByte(const CIRInstruction& instruction)
{
    return instruction.GetDestinationCount() != 0 && instruction.StartValueFitsInByte(0, true, Chains(), m_scratch);
}

// Accepts a pair whose low halves cannot carry into the high ones. Either each operand fills a
// different half, as 0x500000000 + 7 does, or all four halves are bytes, where even 0xFF + 0xFF is
// only 0x1FE.
bool CIntegerNarrowingPass::KeepsHalfCheck(const SSourcePairFacts& pair)
{
    const SHalfFacts& a = pair.halves[0];
    const SHalfFacts& b = pair.halves[1];
    const bool splitsHalves = (a.lowZero && b.highZero) || (b.lowZero && a.highZero);
    const bool isAllBytes = a.lowByte && b.lowByte && a.highByte && b.highByte;
    return splitsHalves || isAllBytes;
}

// Withdraws all facts of the destinations when a source comes from elsewhere; otherwise tries the
// opcode's own rule and then the general one. The result tells whether the sources passed that
// test, not whether any fact was kept.
bool CIntegerNarrowingPass::EvaluateInstruction(const CIRInstruction& instruction, const CFlowGraph& graph, CBitVector& worklist,
                                                bool& changed, bool& isAllocated)
{
    const SFactWriter write{*this, instruction, worklist, changed};
    if (!AreSourcesInGraph(instruction, graph))
    {
        write.All(false, {}, false);
        return false;
    }
    if (instruction.GetDestinationCount() == 0)
        return true;
    if (!EvaluateListedRule(instruction, write, isAllocated))
        EvaluateOtherRule(instruction, write);
    return true;
}

// All source slots are checked, the extra ones included. A register defined in another function,
// or with no definition, makes the test fail, because the sweep over this graph does not settle
// its facts.
bool CIntegerNarrowingPass::AreSourcesInGraph(const CIRInstruction& instruction, const CFlowGraph& graph) const
{
    for (const SIROperand& source : instruction.SourceSlots())
    {
        if (!source.IsPresent())
            continue;
        // Declarations stand in no block; their registers carry no facts of their own.
        const CIRInstruction* definition = Chains().GetDefinition(source.Register());
        if (!definition || (definition->Block() && !IsInGraph(*definition, graph)))
            return false;
    }
    return true;
}

bool CIntegerNarrowingPass::EvaluateListedRule(const CIRInstruction& instruction, const SFactWriter& write, bool& isAllocated)
{
    // Without a destination 0 the rules that write only it have nothing to write, but the other destinations still need
    // facts of their own: the optimistic start would otherwise stand for them.
    const SIROperand& destination = instruction.Destination(0);
    const IR_OPCODE opcode = instruction.Opcode();
    const SIROperand* first = instruction.GetSourceCount() ? &instruction.Source(0) : nullptr;
    const SHalfFacts source0 = first ? GetSourceFacts(instruction, 0) : SHalfFacts{};

    // A case that returns true has written its facts. One that breaks out leaves the instruction
    // to EvaluateOtherRule.
    switch (opcode)
    {
    // Each source supplies one 32-bit half, so only the low facts of the two matter. Joining an
    // unknown value with a literal 0 gives a zero high half; if neither half is zero, everything
    // is withdrawn.
    case PAIR_JOIN: {
        const SHalfFacts low = GetSourceFacts(instruction, 0);
        const SHalfFacts high = GetSourceFacts(instruction, 1);
        const SHalfFacts facts{
            .lowZero = low.lowZero, .highZero = high.lowZero, .lowByte = low.lowByte, .highByte = high.lowByte};
        write(facts.lowZero || facts.highZero, facts);
        return true;
    }
    // Destination 0 takes over what was known of the low half and destination 1 what was known of
    // the high half. Both results are 32-bit values, so their own high halves are zero.
    case PAIR_SPLIT: {
        write(true, {.lowZero = source0.lowZero, .highZero = true, .lowByte = source0.lowByte, .highByte = true});
        if (instruction.GetDestinationCount() > 1 && instruction.Destination(1).IsPresent() &&
            UpdateRegisterFacts(instruction.Destination(1).Register(), true,
                                {.lowZero = source0.highZero, .highZero = true, .lowByte = source0.highByte, .highByte = true},
                                write.worklist))
            write.changed = true;
        return true;
    }
    // The halves are read off the literals: 5 and 0 give a low byte and a zero high half, which is
    // kept. 5 and 7 are both bytes, but with no zero half nothing is kept.
    case MOV_IMM_PAIR: {
        const uint32_t low = instruction.Source(0).Immediate();
        const uint32_t high = instruction.Source(1).Immediate();
        const SHalfFacts facts{.lowZero = low == 0, .highZero = high == 0, .lowByte = low < 256, .highByte = high < 256};
        write(facts.lowZero || facts.highZero, facts);
        return true;
    }
    case COPY:
    case MOV_I64:
    case MOV: EvaluateMove(instruction, write); return true;
    case EXTRACT_BYTE0:
    case EXTRACT_BYTE1:
    case EXTRACT_BYTE2:
    case EXTRACT_BYTE3:
        write(true, {.lowZero = source0.lowZero, .highZero = true, .lowByte = !first->IsPacked(), .highByte = true});
        return true;
    case BITCAST: {
        // A result with 64-bit lanes goes to the general rule, which withdraws its facts.
        if (WritesWideLanes(instruction))
            break;
        const bool isByte = HasByteSelector(destination) && !destination.IsPacked();
        write(true, {.lowZero = first->IsPresent() && source0.lowZero,
                     .highZero = true,
                     .lowByte = isByte || (first->IsPresent() && source0.lowByte),
                     .highByte = true});
        return true;
    }
    case U32_TO_I32:
    case U8_TO_I32:
    case U8_TO_U32:
    case I32_TO_I64:
    case U32_TO_I64: EvaluateWidening(instruction, write); return true;
    case AND:
    case AND_I64: EvaluateAnd(instruction, write); return true;
    case OR:
    case XOR:
    case MAX_I32:
    case MAX_U32:
    case MIN_I32:
    case MIN_U32:
    case OR_I64:
    case XOR_I64:
    case MAX_I64:
    case MIN_I64:
    case MAX_U64:
    case MIN_U64:
    case MAX_I8:
    case MAX_U8:
    case MIN_I8:
    case MIN_U8: EvaluateOrMinMax(instruction, write); return true;
    case ADD_I32:
    case ADD_U32:
    case SUB_U32:
    case ADD_I64:
    case ADD_U64:
    case SUB_U64:
    case ADD_I8:
    case ADD_U8:
    case SUB_U8: EvaluateAddition(instruction, write, isAllocated); return true;
    case SHL:
    case SHR:
    case SHL_I64:
    case SHR_I64: EvaluateShiftFacts(instruction, write); return true;
    case COMPUTE_LOAD:
    case COMPUTE_LOAD_ELEMENT_ADDR32:
    case COMPUTE_LOAD_ADDR64:
    case COMPUTE_LOAD_ELEMENT_ADDR64: {
        // A one-byte load gives a byte and a four-byte load a 32-bit value. For any other size the
        // facts are withdrawn. Only the ordinary destinations are written.
        const uint32_t size = instruction.GetAccessSize();
        write.All(IsAnyOf(size, 1u, 4u), {.highZero = true, .lowByte = size == 1, .highByte = true}, true);
        return true;
    }
    case PHI: EvaluatePhi(instruction, write); return true;
    default: break;
    }
    return false;
}

void CIntegerNarrowingPass::EvaluateOtherRule(const CIRInstruction& instruction, const SFactWriter& write)
{
    const SIROperand& destination = instruction.Destination(0);
    const IR_OPCODE opcode = instruction.Opcode();
    // Any other 32-bit value of a move, an ALU operation or a comparison has a zero high half.
    const bool isNarrowKind = IsAnyOf(instruction.Kind(), IR_KIND::DATA_MOVEMENT, IR_KIND::ALU, IR_KIND::COMPARE);
    // Phis are left out because their result is no better than what flows in. PHI has its own
    // rule, so any other phi opcode that arrives here loses its facts.
    if (!Is64BitInstruction(instruction) && !WritesWideLanes(instruction) && isNarrowKind && !IsPhiOpcode(opcode))
    {
        // The trace answers for destination 0 alone, while the facts below go to every
        // destination, so it is used only where there is a single ordinary one.
        const bool tracesByte =
            instruction.CountOrdinaryDestinations() == 1 && destination.IsPresent() && TraceLowByte(instruction);
        write.All(true, {.highZero = true, .lowByte = tracesByte, .highByte = true}, false);
    }
    else
    {
        write.All(false, {}, false);
    }
}

void CIntegerNarrowingPass::EvaluateMove(const CIRInstruction& instruction, const SFactWriter& write)
{
    const SIROperand& destination = instruction.Destination(0);
    const IR_OPCODE opcode = instruction.Opcode();
    const SIROperand* first = instruction.GetSourceCount() ? &instruction.Source(0) : nullptr;
    const SHalfFacts source0 = first ? GetSourceFacts(instruction, 0) : SHalfFacts{};
    // Through a register the byte fact counts only for a plain operand; a literal is compared
    // directly.
    const bool isCandidate = first->IsPresent() ? IsPlainSource(*first) && source0.lowByte : first->Immediate() < 256;
    SHalfFacts facts{.lowZero = source0.lowZero, .highZero = source0.highZero};
    // A byte view on either side makes the result a byte unless the source may be sign-extended. A
    // zero stays a byte in any case, so it is added outside that condition.
    facts.lowByte =
        ((isCandidate || HasByteSelector(destination) || HasByteSelector(*first)) && !IsSignedByteSource(instruction, 0)) ||
        facts.lowZero;
    facts.highByte = source0.highByte || facts.highZero;
    // A 32-bit move always has a zero high half, so its facts are kept even when neither half was
    // known before. The other moves need an unmodified source and a zero half.
    if (opcode == MOV)
        write(true, NarrowEnding(facts));
    else
        write(!HasModifiedSource(instruction) && (facts.lowZero || facts.highZero), facts);
}

// Handles the conversions to a wider or differently signed integer. What counts is whether the new
// upper bits are zeros or copies of the sign.
void CIntegerNarrowingPass::EvaluateWidening(const CIRInstruction& instruction, const SFactWriter& write)
{
    const IR_OPCODE opcode = instruction.Opcode();
    const SIROperand* first = instruction.GetSourceCount() ? &instruction.Source(0) : nullptr;
    const SHalfFacts source0 = first ? GetSourceFacts(instruction, 0) : SHalfFacts{};
    bool isCandidate = false;
    SHalfFacts facts;
    if (first->IsPresent())
    {
        isCandidate = !first->IsPacked() && !ReadsInnerElement(*first) && !HasModifiedSource(instruction) && source0.lowByte;
        facts.lowZero = source0.lowZero;
    }
    else
    {
        isCandidate = first->Immediate() < 256;
        facts.lowZero = first->Immediate() == 0;
    }
    bool viewsByte = HasByteSelector(*first);
    // A signed byte widened to 64 bits may be negative, so neither the register's byte fact nor
    // the byte view may stand for the result.
    if (opcode == I32_TO_I64 && IsSignedByteSource(instruction, 0))
        isCandidate = viewsByte = false;
    facts.lowByte = isCandidate || viewsByte || facts.lowZero;
    // Sign extension copies the top bit into the high half. For a register that half is known to
    // be zero only when the low half is zero; a literal must be below 128, so 127 passes and 200
    // does not.
    if (opcode == I32_TO_I64)
        facts.highZero = facts.highByte = first->IsPresent() ? source0.lowZero : first->Immediate() < 128;
    else
        facts.highZero = facts.highByte = true;
    // The 64-bit results need a zero half and no modifier. The conversions to 32 bits go on below
    // and always record a zero high half.
    if (IsAnyOf(opcode, I32_TO_I64, U32_TO_I64))
    {
        write(!HasModifiedSource(instruction) && (facts.lowZero || facts.highZero), facts);
        return;
    }
    facts = NarrowEnding(facts);
    facts.lowByte = facts.lowByte || TraceLowByte(instruction);
    write(true, facts);
}

// One source is enough for each fact, because an AND can only clear bits. An unknown register
// masked with the literal 200 is a byte with a zero high half.
void CIntegerNarrowingPass::EvaluateAnd(const CIRInstruction& instruction, const SFactWriter& write)
{
    const IR_OPCODE opcode = instruction.Opcode();
    const bool hasExtraOperands = HasExtraOperands(instruction);
    SHalfFacts facts;
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SIROperand& source = instruction.Source(index);
        const SHalfFacts of = GetSourceFacts(instruction, index);
        facts.lowZero = facts.lowZero || of.lowZero;
        facts.highZero = facts.highZero || of.highZero;
        facts.lowByte =
            facts.lowByte || (source.IsPresent() ? IsPlainSource(source) && of.lowByte : of.lowByte) || HasByteSelector(source);
        facts.highByte = facts.highByte || of.highByte;
    }
    // Zero also fits in a byte, and the byte facts have to say so for the readers that test only
    // those.
    facts.lowByte = facts.lowByte || facts.lowZero;
    facts.highByte = facts.highByte || facts.highZero;
    if (opcode == AND)
    {
        facts = NarrowEnding(facts);
        facts.lowByte = facts.lowByte || TraceLowByte(instruction);
        write(!hasExtraOperands, facts);
    }
    else
    {
        write(IsWideSet(instruction, facts) && !hasExtraOperands, facts);
    }
}

void CIntegerNarrowingPass::EvaluateOrMinMax(const CIRInstruction& instruction, const SFactWriter& write)
{
    const IR_OPCODE opcode = instruction.Opcode();
    const bool hasExtraOperands = HasExtraOperands(instruction);
    // Unlike AND, these operations need the agreement of every source, so the facts start out set
    // and each source may withdraw some. 0x10 | 0x80 is 0x90, still a byte, but one unknown source
    // could set any bit.
    SHalfFacts facts{.lowZero = true, .highZero = true, .lowByte = true, .highByte = true};
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SIROperand& source = instruction.Source(index);
        const SHalfFacts of = GetSourceFacts(instruction, index);
        // A byte read as signed may be negative, whatever the operation.
        const bool isSignedByte = IsSignedByteSource(instruction, index);
        facts.lowByte = facts.lowByte &&
                        ((source.IsPresent() ? IsPlainSource(source) && of.lowByte : of.lowByte) || HasByteSelector(source)) &&
                        !isSignedByte;
        facts.lowZero = facts.lowZero && of.lowZero;
        facts.highByte = facts.highByte && of.highByte && !isSignedByte;
        facts.highZero = facts.highZero && of.highZero;
    }
    facts.lowByte = facts.lowByte || facts.lowZero;
    facts.highByte = facts.highByte || facts.highZero;
    // The 8-bit forms give a byte whatever their sources hold. The 64-bit forms must pass
    // IsWideSet, and the 32-bit ones get their zero high half from NarrowEnding.
    if (IsAnyOf(opcode, MAX_I8, MAX_U8, MIN_I8, MIN_U8))
        write(!hasExtraOperands, {.lowZero = facts.lowZero, .highZero = true, .lowByte = true, .highByte = true});
    else if (Is64BitInstruction(instruction))
        write(IsWideSet(instruction, facts) && !hasExtraOperands, facts);
    else
        write(!hasExtraOperands, NarrowEnding(facts));
}

void CIntegerNarrowingPass::EvaluateAddition(const CIRInstruction& instruction, const SFactWriter& write, bool& isAllocated)
{
    const SIROperand& destination = instruction.Destination(0);
    const IR_OPCODE opcode = instruction.Opcode();
    const bool isSaturated = instruction.Destination(0).IsSaturated();
    const bool hasExtraOperands = HasExtraOperands(instruction);
    const SSourcePairFacts pair = GetSourcePairFacts(instruction);
    const SHalfFacts& a = pair.halves[0];
    const SHalfFacts& b = pair.halves[1];
    // A sum of a byte and a zero is the byte; a difference only when the zero is subtracted, since 0 - b wraps round.
    const bool isSubtraction = IsAnyOf(opcode, SUB_U32, SUB_U64, SUB_U8);
    SHalfFacts facts;
    // One operand has to be zero, as two bytes do not make a byte: 200 + 100 is 300.
    facts.lowByte =
        (!isSubtraction && b.lowByte && a.lowZero && !pair.isSignedByte[1]) || (a.lowByte && b.lowZero && !pair.isSignedByte[0]);
    facts.highByte = (!isSubtraction && b.highByte && a.highZero && !pair.isSignedByte[1]) ||
                     (a.highByte && b.highZero && !pair.isSignedByte[0]);
    facts.lowZero = a.lowZero && b.lowZero;
    facts.highZero = a.highZero && b.highZero;
    // An 8-bit result is a byte even when it wraps round, so only the zero fact depends on the
    // operands.
    if (IsAnyOf(opcode, ADD_I8, ADD_U8, SUB_U8))
    {
        write(true, {.lowZero = facts.lowZero, .highZero = true, .lowByte = true, .highByte = true});
        return;
    }
    if (!Is64BitInstruction(instruction))
    {
        write(true, NarrowEnding(facts));
        return;
    }
    // Without a carry or borrow out of the low halves the high half is the sum of the high halves.
    const bool isSet = !HasModifiedSource(instruction) && !isSaturated && facts.highZero && facts.lowByte && !hasExtraOperands;
    // For 64-bit results everything is withdrawn unless the low half stays a byte and both high
    // halves are zero. Without the first condition the low halves could carry: 0xFFFFFFFF + 1 sets
    // bit 32.
    write(isSet, facts);
    // The mark rests on facts that later evaluations may still withdraw. AnalyzeFunction remembers
    // the instruction and tests the pair again once the facts are final. Setting the mark may fail
    // for want of memory, which `isAllocated` passes on.
    if (IsAnyOf(opcode, ADD_I64, ADD_U64) && !m_sharedRegisters.Test(destination.Register()) && KeepsHalfCheck(pair))
        isAllocated = isAllocated && m_sharedRegisters.Set(destination.Register());
}

void CIntegerNarrowingPass::EvaluateShiftFacts(const CIRInstruction& instruction, const SFactWriter& write)
{
    const IR_OPCODE opcode = instruction.Opcode();
    const bool hasExtraOperands = HasExtraOperands(instruction);
    const SIROperand* first = instruction.GetSourceCount() ? &instruction.Source(0) : nullptr;
    const SHalfFacts source0 = first ? GetSourceFacts(instruction, 0) : SHalfFacts{};
    const SShiftFacts shift = EvaluateShift(instruction, source0, IsPlainSource(*first));
    // Reached for a 64-bit shift whose count is not a literal.
    if (shift.isCleared)
    {
        write(false, {});
        return;
    }
    // A 32-bit shift keeps its zero high half even when EvaluateShift found nothing. Only SHR
    // tries the byte trace, since a left shift can move a byte out of the lowest position.
    if (IsAnyOf(opcode, SHL, SHR))
    {
        SHalfFacts facts = NarrowEnding(shift.facts);
        if (opcode == SHR)
            facts.lowByte = facts.lowByte || TraceLowByte(instruction);
        write(!hasExtraOperands, facts);
    }
    else
    {
        write(IsWideSet(instruction, shift.facts) && !hasExtraOperands, shift.facts);
    }
}

// Keeps a fact only where every incoming value has it. Two byte halves are not enough on their
// own: one half must be zero in all sources, or everything is withdrawn. Sources from a back edge
// are read with their facts so far, and a later loss brings the phi back through the worklist.
void CIntegerNarrowingPass::EvaluatePhi(const CIRInstruction& instruction, const SFactWriter& write)
{
    SHalfFacts facts{.lowZero = true, .highZero = true, .lowByte = true, .highByte = true};
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SHalfFacts of = GetSourceFacts(instruction, index);
        facts = {facts.lowZero && of.lowZero, facts.highZero && of.highZero, facts.lowByte && of.lowByte,
                 facts.highByte && of.highByte};
    }
    write(facts.lowZero || facts.highZero, facts);
}

// Accepts null, so that the result of a definition lookup can be passed straight in. Only
// destination 0 is considered.
bool CIntegerNarrowingPass::DefinesCandidate(const CIRInstruction* instruction, const CSparseIndexSet& candidates)
{
    return instruction && instruction->GetDestinationCount() && instruction->Destination(0).IsPresent() &&
           candidates.Contains(instruction->Destination(0).Register());
}

void CIntegerNarrowingPass::Reject(CIRInstruction& instruction, CBitVector& rejected, bool& changed) const
{
    const uint32_t position = instruction.PassScratch(0);
    // `changed` is set only for a new rejection. Marking the same instruction again must not count
    // as progress, or a caller that repeats until nothing changes would not stop.
    if (position < m_instructionCount && !rejected.Test(position))
    {
        rejected.Assign(position, true);
        changed = true;
    }
}

// Makes one sweep that takes the rejected instructions' registers out of the candidates and
// spreads the rejection to the candidates they are tied to: the producers of their sources, and
// the readers that `isReaderBound` accepts. An instruction rejected behind the point of the walk
// is dealt with only in a further sweep, which `changed` calls for.
void CIntegerNarrowingPass::WithdrawRejected(const CFlowGraph& graph, CSparseIndexSet& candidates, CBitVector& rejected,
                                             bool& changed, bool (*isReaderBound)(const CIRInstruction& reader))
{
    ForEachInstruction(graph, [&](CIRInstruction& instruction) {
        const uint32_t position = instruction.PassScratch(0);
        if (position >= m_instructionCount || !rejected.Test(position) || !DefinesCandidate(&instruction, candidates))
            return;
        const uint32_t number = instruction.Destination(0).Register();
        // Removed before the neighbours are visited. An instruction that reads its own result then
        // no longer counts as a candidate, and later sweeps pass it over although its rejected bit
        // stays set.
        candidates.Remove(number);
        changed = true;
        for (const SIROperand& source : instruction.Sources())
        {
            CIRInstruction* producer = source.IsPresent() ? Chains().GetDefinition(source.Register()) : nullptr;
            if (DefinesCandidate(producer, candidates))
                Reject(*producer, rejected, changed);
        }
        for (CIRInstruction& user : Chains().BeginUses(number))
        {
            if (isReaderBound(user) && DefinesCandidate(&user, candidates))
                Reject(user, rejected, changed);
        }
    });
}

ErrorCode CIntegerNarrowingPass::AnalyzeFunction(const CFlowGraph& graph)
{
    CBitVector worklist;
    TARN_TRY_ALLOC(worklist.Resize(m_instructionCount));
    // Every instruction must be evaluated at least once, since the optimistic start has to be
    // confirmed for each destination. Bits of other functions' instructions stay set without
    // effect, as only this graph is walked.
    worklist.SetAll();
    CArray<CIRInstruction*> halfChecks;
    bool isAllocated = true;
    for (bool changed = true; changed && isAllocated;)
    {
        changed = false;
        ForEachInstruction(graph, [&](CIRInstruction& instruction) {
            const uint32_t position = instruction.PassScratch(0);
            if (!isAllocated || position >= m_instructionCount || !worklist.Test(position))
                return;
            // Cleared before the evaluation: an instruction that reads its own result may put
            // itself back, and clearing afterwards would lose that request.
            worklist.Assign(position, false);
            // Comparing the mark before and after picks out the additions that have just set it,
            // so each is listed once although it may be evaluated many times.
            const bool wasShared =
                instruction.GetDestinationCount() && m_sharedRegisters.Test(instruction.Destination(0).Register());
            EvaluateInstruction(instruction, graph, worklist, changed, isAllocated);
            if (!wasShared && instruction.GetDestinationCount() && m_sharedRegisters.Test(instruction.Destination(0).Register()))
                isAllocated = isAllocated && halfChecks.Append(&instruction);
        });
    }
    TARN_TRY_ALLOC(isAllocated);
    // The additions keep their mark only where the final facts still split the halves or keep all of them bytes.
    for (CIRInstruction* instruction : halfChecks)
    {
        if (!KeepsHalfCheck(GetSourcePairFacts(*instruction)))
            m_sharedRegisters.Assign(instruction->Destination(0).Register(), false);
    }
    return ErrorCode::Ok();
}

// The numbering covers the whole program before the first function is analyzed, because each
// worklist is sized by the total count. The facts are not reset here, so whatever was withdrawn
// earlier stays withdrawn.
ErrorCode CIntegerNarrowingPass::AnalyzeProgram()
{
    NumberInstructions();
    return ForEachGraphBackward([this](const CFlowGraph& graph) { return AnalyzeFunction(graph); });
}

// With both narrowing options off nothing runs, whatever the single steps are set to. Otherwise
// the steps go from known zero halves to bytes, to half-used values, and last to register pairs;
// the first that fails ends the run.
ErrorCode CIntegerNarrowingPass::Run()
{
    const SOptionTable& options = Optimizer().Options();
    if (!options.IsOn(OPTION::NARROW_I64_OPERATIONS) && !options.IsOn(OPTION::NARROW_TO_BYTES))
        return ErrorCode::Ok();
    if (m_runsKnownZeroStep)
        TARN_TRY(NarrowKnownZeroHalves());
    bool changedBytes = false;
    if (m_runsByteStep)
        TARN_TRY(NarrowByteOperations(changedBytes));
    if (m_runsHalfUseStep)
        TARN_TRY(NarrowHalfUsedValues());
    if (m_runsPairStep)
        TARN_TRY(SplitIntoRegisterPairs());
    // Dead code goes after all the steps, in one clean-up, and only if one of them counted a
    // change. The byte views are reconciled on what is left.
    if (HasChanged())
        TARN_TRY(RemoveDeadCodeAndDeclarations());
    // The copies that make writers and readers of bytes agree on the form count no change.
    return changedBytes ? ReconcileByteViews() : ErrorCode::Ok();
}

} // namespace TARN
