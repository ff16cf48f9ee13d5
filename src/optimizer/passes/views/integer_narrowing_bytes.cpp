// The byte step: 32-bit integer values known to be below 256 are kept in whole registers, so that the masks and conversions
// to bytes that they no longer need go, and their readers read them whole; readers that want another form get a copy.
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/passes/views/integer_narrowing.h"
#include "optimizer/peephole/peephole_pass.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// Readers that take a byte value as it stands: the conversions from bytes and the byte-typed operations.
bool IsByteConsumer(IR_OPCODE opcode)
{
    // AcceptsByteValue lets such a reader use a candidate register with no copy in front of it,
    // and ReconcileByteViews gives it a copy only where the register was written through a byte
    // selector.
    return IsAnyOf(opcode, EXTRACT_BYTE0, PACK_U8, I8_TO_F32, U8_TO_F32, I8_TO_U8, U8_TO_I8, I8_TO_U32, U8_TO_I32, I8_TO_I32,
                   U8_TO_U32, I8_TO_I16, U8_TO_I16, I8_TO_U16, U8_TO_U16, CMP_I8, CMP_U8, ADD_I8, ADD_U8, MUL_I8, MUL_U8, MAD_I8,
                   MAD_U8, MAX_I8, MAX_U8, MIN_I8, MIN_U8, I8_TO_F64, U8_TO_F64, I8_TO_I64, U8_TO_I64, I8_TO_U64, U8_TO_U64);
}

// For a source known to be below 256 these conversions change nothing, which is why
// RewriteByteCandidate may hand the source on in place of the result. The conversions from signed
// bytes are not in the list: 200 read as a signed byte is -56.
bool IsByteConversion(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, U32_TO_I32, U8_TO_I32, U8_TO_U32);
}

// Each opcode listed here has a row in g_cByteForms. One added here without a row would pass
// through GetByteForm unchanged and stay a 32-bit operation.
bool IsByteArithmetic(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, ADD_I32, ADD_U32, MAX_I32, MAX_U32, MIN_I32, MIN_U32);
}

/// The 8-bit forms of the byte arithmetic: with source 0 read through a byte view, each keeps its signedness, since the
/// view reads a signed byte for a signed operation; on whole registers holding values below 256, the unsigned form.
struct SByteForm
{
    IR_OPCODE wide;
    IR_OPCODE ofViews;
    IR_OPCODE ofWholeRegisters;
};

// The signedness matters as soon as bit 7 is set. For whole registers holding 200 and 100, MAX_U8
// gives 200, while MAX_I8 would take 200 as -56 and give 100.
constexpr SByteForm g_cByteForms[] = {
    {ADD_I32, ADD_I8, ADD_U8}, {ADD_U32, ADD_U8, ADD_U8}, {MAX_I32, MAX_I8, MAX_U8},
    {MAX_U32, MAX_U8, MAX_U8}, {MIN_I32, MIN_I8, MIN_U8}, {MIN_U32, MIN_U8, MIN_U8},
};

IR_OPCODE GetByteForm(IR_OPCODE opcode, bool readsByteView)
{
    for (const SByteForm& form : g_cByteForms)
    {
        if (form.wide == opcode)
            return readsByteView ? form.ofViews : form.ofWholeRegisters;
    }
    // An opcode without a row comes back as it was, so the caller can set the result without
    // testing it.
    return opcode;
}

// Goes by the opcode alone. The callers test for an access size of 1 themselves, since the same
// opcodes also store wider values.
bool IsByteStore(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, COMPUTE_STORE, COMPUTE_STORE_ELEMENT_ADDR32, COMPUTE_STORE_ELEMENT_ADDR64);
}

// The mask is recognised only as an immediate in source 1. Source 0 is then the value being
// masked, which the other methods rely on when they look at Source(0) alone.
bool IsByteMask(const CIRInstruction& instruction)
{
    return instruction.Opcode() == AND && instruction.GetSourceCount() > 1 && instruction.Source(1).IsImmediate() &&
           instruction.Source(1).Immediate() == g_cByteMask;
}

/// A read of the whole register as it stands.
bool IsPlainWholeRead(const SIROperand& source)
{
    // An immediate fails the first test, so a definition that passes has a register that can stand
    // in for its result.
    return source.IsPresent() && !source.IsScalar() && !source.IsReplicated() && !source.HasModifier() && source.Element() == 0 &&
           !source.HasNarrowView() && !source.HasSelector() && !source.IsPacked();
}

// Looks at every slot that reads the register, so a single read through a view is enough even if
// another slot reads it whole.
bool ReadsThroughView(const CIRInstruction& user, uint32_t number)
{
    for (const SIROperand& source : user.SourceSlots())
    {
        if (source.IsRegister(number) && (source.HasSelector() || source.HasNarrowView() || source.IsPacked()))
            return true;
    }
    return false;
}

/// The data source of a store of single bytes.
uint32_t GetStoredByteSource(const CIRInstruction& store)
{
    // The conditional covers the whole "or": either a message header or a split payload puts the
    // data in source 3, and without both it is in source 2.
    return store.HasMessageHeader() || store.UsesSplitPayload() ? 3 : 2;
}

} // namespace

// Decides from the instruction and the register facts alone, without looking at its readers.
// Forwarding opcodes rest on the fact of their destination; the others must also have sources
// known to fit a byte. The answer can change once operands are rewritten, so it is asked before
// RewriteByteCandidate runs.
bool CIntegerNarrowingPass::IsByteCandidate(const CIRInstruction& instruction) const
{
    const IR_OPCODE opcode = instruction.Opcode();
    const bool isForwarded = IsAnyOf(opcode, COPY, BITCAST, PHI);
    const bool checksSources =
        IsByteConversion(opcode) || IsAnyOf(opcode, MOV) || IsByteMask(instruction) || IsByteArithmetic(opcode);
    // The rewrite changes one result and its sources in place or drops the instruction, so
    // anything with tied, extra or packed operands, or with more than one ordinary destination, is
    // left out.
    if ((!isForwarded && !checksSources) || instruction.IsRemoved() || instruction.HasTiedOperands() ||
        HasExtraOperands(instruction) || instruction.UsesPackedOperands() || instruction.CountOrdinaryDestinations() != 1)
        return false;
    const SIROperand& destination = instruction.Destination(0);
    if (!destination.IsPresent() || destination.IsPacked() || (destination.IsSaturated() && destination.HasSelector()) ||
        WritesWideLanes(instruction) || !HasRegisterFact(destination.Register(), REGISTER_FACT::LOW_BYTE))
        return false;
    // For a mask only source 0 needs a fact, because source 1 is the mask constant. The loop still
    // runs over all sources, as a packed one rules out the instruction wherever it stands.
    const uint32_t sources = IsByteMask(instruction) ? 1 : instruction.GetSourceCount();
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        const SIROperand& source = instruction.Source(index);
        if (source.IsPacked())
            return false;
        if (isForwarded || index >= sources)
            continue;
        if (source.IsPresent())
        {
            // A modifier would change the value the fact speaks of, and a narrow view at another
            // element reads bits other than the low ones.
            if (source.HasModifier() || (source.HasNarrowView() && source.Element() != 0) ||
                !HasRegisterFact(source.Register(), REGISTER_FACT::LOW_BYTE))
                return false;
        }
        else if (source.Immediate() > g_cByteMask && !HasByteSelector(source))
        {
            // A constant too large for a byte is accepted only if a byte selector limits what is
            // read of it.
            return false;
        }
        // Two sources read in different views would be read alike once the views go.
        if (IsByteArithmetic(opcode) && index > 0 && source.IsPresent() && source.Selector() != instruction.Source(0).Selector())
            return false;
    }
    return true;
}

// Returns true if the user can live with a register of which only the low byte counts. The flag
// readsByteView tells the caller which way: when set, the user reads through a byte view and gets
// a copy written through such a view; when clear, it reads the register directly.
bool CIntegerNarrowingPass::AcceptsByteValue(const CIRInstruction& user, uint32_t number, bool& readsByteView) const
{
    const IR_OPCODE opcode = user.Opcode();
    bool isCompatible = IsByteConsumer(opcode);
    if (opcode == BITCAST)
    {
        const bool readsUnsignedByte = HasByteSelector(user.Source(0)) && !user.Source(0).IsPacked();
        const bool writesUnsignedByte = HasByteSelector(user.Destination(0)) && !user.Destination(0).IsPacked();
        isCompatible = readsUnsignedByte || writesUnsignedByte;
    }
    else if (opcode == AND)
    {
        // A mask no wider than a byte drops whatever stands above the low byte. With a constant of
        // 15, for example, only bits 0 to 3 reach the result.
        const SIROperand& first = user.Source(0);
        isCompatible = !first.HasModifier() && !first.IsPacked() && user.GetSourceCount() > 1 && user.Source(1).IsImmediate() &&
                       user.Source(1).Immediate() <= g_cByteMask;
    }
    else if (IsByteStore(opcode))
    {
        // A store of one byte accepts the value only as its data. The first source that reads the
        // register decides, so a store that uses it as an address in an earlier slot is not
        // compatible.
        isCompatible = false;
        if (user.GetAccessSize() == 1)
        {
            for (uint32_t index = 0; index < user.GetSourceCount(); ++index)
            {
                if (user.Source(index).IsRegister(number))
                {
                    isCompatible = index == GetStoredByteSource(user);
                    break;
                }
            }
        }
    }
    // Here too the first slot that reads the register decides. A narrow view counts only at
    // element 0, where the low byte lies; without one, the read needs a byte selector and must be
    // neither packed nor scalar.
    readsByteView = false;
    for (const SIROperand& source : user.SourceSlots())
    {
        if (!source.IsRegister(number))
            continue;
        readsByteView =
            source.HasNarrowView() ? source.Element() == 0 : HasByteSelector(source) && !source.IsPacked() && !source.IsScalar();
        break;
    }
    return isCompatible || readsByteView;
}

// Gathers the candidates of one graph and sorts their other readers by the copy they will need.
// Nothing in the program is changed yet. The lists may still name readers of candidates that are
// withdrawn at the end, so NarrowByteOperations tests each source again before it inserts a copy.
ErrorCode CIntegerNarrowingPass::CollectByteCandidates(const CFlowGraph& graph, CSparseIndexSet& candidates, CBitVector& rejected,
                                                       SByteUsers& users)
{
    bool changed = false;
    // The callback cannot return an error. A failed allocation is kept in this flag, which turns
    // the rest of the walk into a no-op and is reported after it.
    bool isAllocated = true;
    ForEachInstruction(graph, [&](CIRInstruction& instruction) {
        if (!isAllocated || !IsByteCandidate(instruction))
            return;
        isAllocated = candidates.Insert(instruction.Destination(0).Register());
        for (const SIROperand& destination : instruction.Destinations())
        {
            if (!destination.IsPresent() || !isAllocated)
                continue;
            for (CIRInstruction& user : Chains().BeginUses(destination.Register()))
            {
                // A reader that is itself a candidate needs no copy, since its own rewrite drops
                // the view it reads through.
                if (IsByteCandidate(user))
                    continue;
                bool readsByteView = false;
                CArray<CIRInstruction*>* list = nullptr;
                if (!AcceptsByteValue(user, destination.Register(), readsByteView))
                {
                    // These readers cannot be given a converted copy: one in front of a phi would
                    // come too late, as a phi takes its values on the incoming edges, and one in
                    // another graph is beyond this walk. The candidate is then given up, and its
                    // remaining readers need no look.
                    if (IsPhiOpcode(user.Opcode()) || !IsInGraph(user, graph) ||
                        !user.SupportsNarrowSources(Platform().productFamily))
                    {
                        rejected.Assign(instruction.PassScratch(0), true);
                        changed = true;
                        break;
                    }
                    // The new form is the value in a whole register: a reader of the whole register takes it as it is.
                    if (ReadsThroughView(user, destination.Register()))
                        list = &users.converting;
                }
                else if (readsByteView)
                {
                    list = &users.byteViews;
                }
                // One entry per reader is enough even if it reads several candidates, because all
                // its sources are gone through when the copies are inserted.
                if (list && !list->Contains(&user))
                    isAllocated = isAllocated && list->Append(&user);
            }
        }
    });
    TARN_TRY_ALLOC(isAllocated);
    // A rejected candidate keeps its form, so neither what feeds it nor what it feeds may change theirs.
    while (changed)
    {
        // Repeated until a round withdraws nothing, because each withdrawal can take away the
        // ground for its neighbours.
        changed = false;
        WithdrawRejected(graph, candidates, rejected, changed, [](const CIRInstruction&) { return true; });
    }
    return ErrorCode::Ok();
}

// Adds to the converting list the readers that would see stale upper bytes. If a register holds
// 0x12345678 and a byte addition writes 5 to it, the register then holds 0x12345605; a whole read
// would see all of that, while a U8_TO_U32 copy delivers 5.
ErrorCode CIntegerNarrowingPass::ListWholeReadersOfByteResults(const CSparseIndexSet& candidates, SByteUsers& users)
{
    // A byte form writes the low byte of each lane and leaves the rest of the register as it was, and the candidates that
    // copy or forward such a result hand on those stale bytes too.
    CSparseIndexSet byteResults;
    TARN_TRY_ALLOC(byteResults.Resize(GetRegisterCount()));
    for (const uint32_t number : candidates)
    {
        const CIRInstruction* definition = Chains().GetDefinition(number);
        if (definition && IsByteArithmetic(definition->Opcode()))
            TARN_TRY_ALLOC(byteResults.Insert(number));
    }
    // The candidates do not come in the order of the data flow, and phis can feed one another
    // around a loop, so one pass may miss some. Each further round needs at least one newly added
    // register, which bounds the loop by the number of candidates.
    for (bool grew = !byteResults.IsEmpty(); grew;)
    {
        grew = false;
        for (const uint32_t number : candidates)
        {
            const CIRInstruction* definition = Chains().GetDefinition(number);
            if (!definition || byteResults.Contains(number))
                continue;
            for (const SIROperand& source : definition->Sources())
            {
                // One such source is enough, whatever the opcode: a phi with one byte result among
                // its inputs may deliver stale bytes.
                if (source.IsPresent() && byteResults.Contains(source.Register()))
                {
                    TARN_TRY_ALLOC(byteResults.Insert(number));
                    grew = true;
                    break;
                }
            }
        }
    }
    for (const uint32_t number : byteResults)
    {
        for (CIRInstruction& user : Chains().BeginUses(number))
        {
            // Being in the set is tested as well as the form. A reader that has the right form but
            // was withdrawn keeps its 32-bit operation, so it still needs clean upper bytes unless
            // it accepts a byte.
            const bool isCandidate = user.GetDestinationCount() != 0 && user.Destination(0).IsPresent() &&
                                     candidates.Contains(user.Destination(0).Register()) && IsByteCandidate(user);
            bool readsByteView = false;
            if (isCandidate || AcceptsByteValue(user, number, readsByteView) || users.converting.Contains(&user))
                continue;
            TARN_TRY_ALLOC(users.converting.Append(&user));
        }
    }
    return ErrorCode::Ok();
}

// Puts a copy of one source of the user into a fresh register and points that source at it; other
// reads of the old register stay. For BITCAST, a given view is the selector the copy writes
// through, for a user that reads through the same one. Without a view the copy reads the low byte
// and writes the whole register. With "after" set, the copy goes right behind that instruction,
// otherwise in front of the user.
ErrorCode CIntegerNarrowingPass::InsertByteCopy(CIRInstruction& user, uint32_t source, IR_OPCODE opcode,
                                                std::optional<OPERAND_SELECTOR> view, CIRInstruction* after)
{
    SIROperand read = user.Source(source);
    const uint32_t fresh = RegisterMap().NewAddedRegister();
    CBasicBlock& block = after ? *after->Block() : *user.Block();
    const CIRInstruction& model = after ? *after : user;
    if (opcode == BITCAST)
    {
        CIRDataMovementRef copy;
        TARN_TRY(CreateDataMovementInstruction(copy, Pool(), BITCAST, Platform(), user.Width(), read.RegisterCount()));
        copy->Destination(0).SetDataType(IR_TYPE::I32);
        copy->Destination(0).SetSelector(view.value_or(OPERAND_SELECTOR::FULL));
        copy->Destination(0).SetNarrowed();
        // A new operand is built from the register alone, so selector and modifiers of the user's
        // read do not reach the copy.
        copy->Source(0) = SIROperand::MakeSource(read.Register(), read.RegisterCount());
        if (!view)
            copy->Source(0).SetSelector(OPERAND_SELECTOR::BITS8);
        CPeepholePass::CopyInstructionHeader(*copy, model);
        copy->SetDestinationRegister(0, fresh);
        const CIRPosition position = FindInstructionPosition(block, model);
        // Insertion works only in front of a position, so placing the copy behind an instruction
        // means inserting before the next one.
        TARN_TRY(block.InsertInstructionBefore(after ? position.Next() : position, std::move(copy)));
    }
    else
    {
        CRefPtr<CIRAluInstruction> copy;
        TARN_TRY(CreateAluInstruction(copy, Pool(), opcode, Platform(), user.Width(), read.RegisterCount()));
        CPeepholePass::CopyInstructionHeader(*copy, model);
        copy->SetDestinationRegister(0, fresh);
        copy->Destination(0).SetDataType(IR_TYPE::U32);
        SIROperand& whole = copy->Source(0);
        whole = read;
        // The user's source keeps its own modifiers, as only its register is changed below. Left
        // on the copy too, they would act twice: a user reading the negated value would get it
        // negated two times, which is the plain value.
        whole.SetAbsolute(false);
        whole.SetNegated(false);
        whole.SetPacked(false);
        whole.SetSelector(OPERAND_SELECTOR::FULL);
        // A conversion goes in front of the user. The caller that asks for one passes no "after".
        TARN_TRY(block.InsertInstructionBefore(FindInstructionPosition(block, user), std::move(copy)));
    }
    // The old use is taken off while the source still names the old register; only then is the
    // source redirected and the new use entered. This changes the chain of the old register, so a
    // caller must not be iterating over that chain.
    user.RemoveSourceUse(source, Chains());
    user.Source(source).SetRegister(fresh);
    return Chains().AddUse(fresh, user);
}

// Ends in one of three ways: the definition is dropped and its source takes its place, it is
// replaced by a plain move, or it stays with its operands turned into whole-register reads and
// writes. The copies for readers that want another form must already be in place.
ErrorCode CIntegerNarrowingPass::RewriteByteCandidate(CIRInstruction& definition, uint32_t number)
{
    CountChange();
    const IR_OPCODE opcode = definition.Opcode();
    const SIROperand& first = definition.Source(0);
    // Phis and arithmetic are missing here, as no single source of theirs stands for the result.
    const bool isForwardable = IsAnyOf(opcode, COPY, BITCAST, MOV) || IsByteMask(definition) || IsByteConversion(opcode);
    if (isForwardable && IsPlainWholeRead(first) && !definition.Destination(0).IsSaturated())
    {
        // The register already holds the value whole.
        TARN_TRY(ReplaceAllUses(number, first.Register()));
        // The readers have been moved to the source register by now, so the definition can leave
        // the chains. It is only marked as removed and stays in its block, hence the IsRemoved
        // test in NarrowByteOperations.
        TARN_TRY(definition.RemoveFromDefUse(Chains()));
        definition.MarkRemoved();
        return ErrorCode::Ok();
    }
    if ((IsByteMask(definition) || IsByteConversion(opcode)) && (!first.IsPresent() || first.IsScalar()))
    {
        // A constant or a value that every lane reads alike: a plain move of it.
        SIROperand value = first;
        // The mask and the conversions from a byte take only the low byte of a constant, and this
        // is worked out here since the move no longer does it. U32_TO_I32 reads the constant
        // whole, so it stays as it is.
        if (!first.IsPresent() && opcode != U32_TO_I32)
            value.SetImmediate(first.Immediate() & g_cByteMask);
        value.SetSelector(OPERAND_SELECTOR::FULL);
        value.SetPacked(false);
        CRefPtr<CIRAluInstruction> move;
        TARN_TRY(
            CreateAluInstruction(move, Pool(), MOV, Platform(), definition.Width(), definition.Destination(0).RegisterCount()));
        CPeepholePass::CopyInstructionHeader(*move, definition);
        move->SetDestinationRegister(0, number);
        move->Destination(0).SetDataType(IR_TYPE::U32);
        move->Source(0) = value;
        CBasicBlock& block = *definition.Block();
        const CIRPosition position = FindInstructionPosition(block, definition);
        // The move writes the same register number as the old definition, so the readers need no
        // change.
        TARN_TRY(block.InsertInstructionBefore(position, std::move(move)));
        block.RemoveInstruction(position);
        return ErrorCode::Ok();
    }
    // Arithmetic takes its byte form, which reads and writes the low byte of each lane. Every reader of the result takes only
    // that byte: the other candidates, and byte views and conversions in front of the rest.
    if (IsByteArithmetic(opcode))
        definition.SetOpcode(GetByteForm(opcode, HasByteSelector(first)));
    // The operands lose their views: the values are below 256 in whole registers.
    for (SIROperand& source : definition.Sources())
    {
        source.SetSelector(OPERAND_SELECTOR::FULL);
        source.SetPacked(false);
    }
    SIROperand& destination = definition.Destination(0);
    destination.SetSelector(OPERAND_SELECTOR::FULL);
    destination.SetPacked(false);
    // Asked for after the opcode has been settled, so that the type is that of the byte form where
    // there is one.
    destination.SetDataType(definition.GetDefaultDestinationType(0));
    return ErrorCode::Ok();
}

// Runs in a fixed order: facts, candidates of all graphs, readers of stale bytes, copies, and the
// rewrite last. The copies are placed by looking for sources that read a candidate register. Had
// the rewrite come first, forwarded results would already have been replaced in those sources and
// the readers would be missed.
ErrorCode CIntegerNarrowingPass::NarrowByteOperations(bool& changed)
{
    const uint32_t before = GetChangeCount();
    CSparseIndexSet candidates;
    TARN_TRY_ALLOC(candidates.Resize(GetRegisterCount()));
    // The facts are worked out again: the 64-bit step may have left a register holding the high half of what its facts say.
    TARN_TRY(AnalyzeProgram());
    CBitVector rejected;
    // One bit per instruction, indexed by the number that CollectByteCandidates reads from
    // PassScratch(0).
    TARN_TRY_ALLOC(rejected.Resize(m_instructionCount));
    SByteUsers users;
    TARN_TRY(
        ForEachGraphBackward([&](const CFlowGraph& graph) { return CollectByteCandidates(graph, candidates, rejected, users); }));
    TARN_TRY(ListWholeReadersOfByteResults(candidates, users));
    // Filters out sources whose candidate was withdrawn. It also keeps a user that is in both
    // lists from getting two copies for one source: after the first copy the source names a fresh
    // register, which is not a candidate.
    const auto readsCandidate = [&](const SIROperand& source) {
        const CIRInstruction* definition = source.IsPresent() ? Chains().GetDefinition(source.Register()) : nullptr;
        return definition && candidates.Contains(source.Register());
    };
    for (CIRInstruction* user : users.byteViews)
    {
        for (uint32_t index = 0; index < user->GetSourceCount(); ++index)
        {
            if (readsCandidate(user->Source(index)))
                TARN_TRY(InsertByteCopy(*user, index, BITCAST, OPERAND_SELECTOR::BITS8, nullptr));
        }
    }
    for (CIRInstruction* user : users.converting)
    {
        for (uint32_t index = 0; index < user->GetSourceCount(); ++index)
        {
            if (!readsCandidate(user->Source(index)))
                continue;
            // A source with a byte selector keeps it and reads a copy written through the same
            // selector. A source without one gets a conversion that clears everything above the
            // low byte.
            if (HasByteSelector(user->Source(index)))
                TARN_TRY(InsertByteCopy(*user, index, BITCAST, OPERAND_SELECTOR::BITS8, nullptr));
            else
                TARN_TRY(InsertByteCopy(*user, index, U8_TO_U32, {}, nullptr));
        }
    }
    for (const uint32_t number : candidates)
    {
        CIRInstruction* definition = Chains().GetDefinition(number);
        // An earlier rewrite may have left a definition marked as removed, and such a one is
        // passed over.
        if (definition && !definition->IsRemoved())
            TARN_TRY(RewriteByteCandidate(*definition, number));
    }
    // RewriteByteCandidate counts each definition it handles, so a higher count means that the
    // program was changed.
    changed = GetChangeCount() > before;
    return ErrorCode::Ok();
}

// Handles a byte result written to a register without a selector and read through one: each such
// read gets a copy written through the selector it uses. Writer and reader then agree on the view.
ErrorCode CIntegerNarrowingPass::CopyViewsOfWholeRegister(const CIRInstruction& writer)
{
    const IR_OPCODE opcode = writer.Opcode();
    // Shorter than the list in IsByteConsumer: PACK_U8 and the conversions to floating-point and
    // 64-bit types are left out.
    const bool writesByteResult = IsAnyOf(opcode, EXTRACT_BYTE0, I8_TO_U8, U8_TO_I8, I8_TO_U32, U8_TO_I32, I8_TO_I32, U8_TO_U32,
                                          I8_TO_I16, U8_TO_I16, I8_TO_U16, U8_TO_U16, CMP_I8, CMP_U8, ADD_I8, ADD_U8, MUL_I8,
                                          MUL_U8, MAD_I8, MAD_U8, MAX_I8, MAX_U8, MIN_I8, MIN_U8);
    if (!writesByteResult || writer.GetDestinationCount() == 0 || !writer.Destination(0).IsPresent() ||
        writer.Destination(0).HasSelector())
        return ErrorCode::Ok();
    const uint32_t number = writer.Destination(0).Register();
    // The copies move readers to other chains: the readers are taken first.
    CArray<CIRInstruction*> readers;
    for (CIRInstruction& reader : Chains().BeginUses(number))
        TARN_TRY_ALLOC(readers.Append(&reader));
    for (CIRInstruction* reader : readers)
    {
        // A copied source names a fresh register from then on, so meeting the same reader again
        // makes no second copy.
        for (uint32_t source = 0; source < reader->GetSourceCount(); ++source)
        {
            const SIROperand& read = reader->Source(source);
            if (read.IsRegister(number) && read.HasSelector() && read.Selector() != OPERAND_SELECTOR::ANY)
                TARN_TRY(InsertByteCopy(*reader, source, BITCAST, read.Selector(), nullptr));
        }
    }
    return ErrorCode::Ok();
}

// Brings writers and readers to the same view in both directions: results written whole but read
// through a selector, by way of CopyViewsOfWholeRegister, and results written through a byte
// selector but read whole, in the loop over the sources.
ErrorCode CIntegerNarrowingPass::ReconcileByteViews()
{
    for (const CFlowGraph& graph : CFlowGraphsBackward(Optimizer().FunctionRecords()))
    {
        // The instructions are listed before any is handled, since the copies are inserted into
        // the same blocks. The new copies are not visited themselves.
        CArray<CIRInstruction*> readers;
        bool isAllocated = true;
        ForEachInstruction(graph,
                           [&](CIRInstruction& instruction) { isAllocated = isAllocated && readers.Append(&instruction); });
        TARN_TRY_ALLOC(isAllocated);
        for (CIRInstruction* reader : readers)
        {
            const IR_OPCODE opcode = reader->Opcode();
            // The sources from first up to, but not including, end are those that take a byte. The
            // range stays empty for other instructions, which then only have their results
            // checked.
            uint32_t first = 0;
            uint32_t end = 0;
            if (IsByteConsumer(opcode))
            {
                end = reader->GetSourceCount();
            }
            else if (opcode == AND && reader->GetSourceCount() > 1 && !reader->Source(0).HasModifier() &&
                     !reader->Source(0).IsPacked() && reader->Source(1).IsImmediate() &&
                     reader->Source(1).Immediate() <= g_cByteMask)
            {
                end = 1;
            }
            else if (IsByteStore(opcode) && reader->GetAccessSize() == 1)
            {
                first = GetStoredByteSource(*reader);
                // If the store has no such source, end is not above first and the loop below does
                // not run.
                end = std::min(first + 1, reader->GetSourceCount());
            }
            else if (opcode == PHI && reader->GetDestinationCount())
            {
                // A phi has no type that tells a byte from a whole value, so its readers decide:
                // its sources count as bytes only if no more than the low byte of the result is
                // used. The scratch set is shared with other methods, hence cleared before and
                // after.
                m_scratch.Clear();
                if (reader->UsesReadOnlyLowByte(0, Chains(), m_scratch))
                    end = reader->GetSourceCount();
                m_scratch.Clear();
            }
            TARN_TRY(CopyViewsOfWholeRegister(*reader));
            // A whole-register read of a value written through a byte view takes a copy of that byte.
            for (uint32_t source = first; source < end; ++source)
            {
                const SIROperand& read = reader->Source(source);
                if (!read.IsPresent() || HasByteSelector(read))
                    continue;
                CIRInstruction* definition = Chains().GetDefinition(read.Register());
                if (!definition)
                    continue;
                // The definition may write several registers, and only the destination that writes
                // the one being read matters.
                for (const SIROperand& written : definition->Destinations())
                {
                    if (written.IsRegister(read.Register()) && HasByteSelector(written))
                    {
                        // For a phi the copy goes right behind the definition of the value,
                        // because the value must be ready on the incoming edge. Other readers get
                        // it directly in front of them.
                        TARN_TRY(InsertByteCopy(*reader, source, BITCAST, {}, opcode == PHI ? definition : nullptr));
                        break;
                    }
                }
            }
        }
    }
    return ErrorCode::Ok();
}

} // namespace TARN
