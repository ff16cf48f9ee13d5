#include "optimizer/passes/views/view_folding.h"

#include "ir/basic_block.h"
#include "ir/def_use.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/opcode_groups.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "optimizer/analysis/flow_graph/function_record.h"
#include "optimizer/analysis/flow_graph/program_walk.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// What a conversion becomes when it reads a byte or a word view in place of a whole register. "Narrow" applies where the
/// conversion's 32-bit source is read through a selector of the part's size: the part is then read in the source's sign.
struct SFoldRow
{
    IR_OPCODE opcode;
    IR_OPCODE byteNarrow;
    IR_OPCODE byte;
    IR_OPCODE wordNarrow;
    IR_OPCODE word;
};

constexpr SFoldRow g_cFoldRows[] = {
    {I32_TO_F32, I8_TO_F32, U8_TO_F32, I16_TO_F32, U16_TO_F32}, {U32_TO_F32, U8_TO_F32, U8_TO_F32, U16_TO_F32, U16_TO_F32},
    {I16_TO_F32, NONE, NONE, I16_TO_F32, I16_TO_F32},           {I8_TO_F32, I8_TO_F32, I8_TO_F32, NONE, NONE},
    {U16_TO_F32, NONE, NONE, U16_TO_F32, U16_TO_F32},           {U8_TO_F32, U8_TO_F32, U8_TO_F32, NONE, NONE},
    {U32_TO_I32, U8_TO_I32, U8_TO_I32, U16_TO_I32, U16_TO_I32}, {I32_TO_U32, I8_TO_U32, U8_TO_U32, I16_TO_U32, U16_TO_U32},
    {I16_TO_U32, NONE, NONE, I16_TO_U32, I16_TO_U32},           {I8_TO_U32, I8_TO_U32, I8_TO_U32, NONE, NONE},
    {U16_TO_I32, NONE, NONE, U16_TO_I32, U16_TO_I32},           {U8_TO_I32, U8_TO_I32, U8_TO_I32, NONE, NONE},
    {I16_TO_I32, NONE, NONE, I16_TO_I32, I16_TO_I32},           {I8_TO_I32, I8_TO_I32, I8_TO_I32, NONE, NONE},
    {U16_TO_U32, NONE, NONE, U16_TO_U32, U16_TO_U32},           {U8_TO_U32, U8_TO_U32, U8_TO_U32, NONE, NONE},
};

const SFoldRow* FindFoldRow(IR_OPCODE opcode)
{
    for (const SFoldRow& row : g_cFoldRows)
    {
        if (row.opcode == opcode)
            return &row;
    }
    return nullptr;
}

/// The instructions whose result may be a view that the rewrite folds: the extractions, the narrowing conversions, the AND
/// and the phi.
bool IsViewProducer(IR_OPCODE opcode)
{
    return IsAnyOf(opcode, EXTRACT_BYTE0, EXTRACT_BYTE1, EXTRACT_BYTE2, EXTRACT_BYTE3, EXTRACT_WORD0, EXTRACT_WORD1, U32_TO_I32,
                   U16_TO_I32, U8_TO_I32, U16_TO_U32, U8_TO_U32, AND, PHI);
}

bool IsByteCode(uint32_t code)
{
    return code >= VIEW_CODE::BYTE && code < VIEW_CODE::WORD;
}

/// A read of the register as it is, one element a lane, into which a view can go.
bool IsFoldableRead(const SIROperand& source, uint32_t number, uint32_t registerCount)
{
    return source.IsRegister(number) && !source.IsScalar() && !source.IsReplicated() && !source.HasModifier() &&
           !source.IsPacked() && !source.HasNarrowView() && source.Element() == 0 && !source.IsSignExtended() &&
           !source.IsZeroExtended() && source.RegisterCount() == registerCount;
}

bool RunOnSameLanes(const CIRInstruction& one, const CIRInstruction& other)
{
    return one.Width() == other.Width() && one.ChannelGroup() == other.ChannelGroup();
}

} // namespace

CViewFoldingPass::CViewFoldingPass(COptimizer& optimizer) : CPass(optimizer) {}

ErrorCode CViewFoldingPass::Initialize()
{
    m_registerCount = RegisterMap().GetBase() + RegisterMap().GetAddedRegisterCount();
    TARN_TRY_ALLOC(m_representatives.Assign(m_registerCount, 0));
    TARN_TRY_ALLOC(m_viewCodes.Assign(m_registerCount, VIEW_CODE::UNKNOWN));
    TARN_TRY_ALLOC(m_markerFloors.Assign(m_registerCount, VIEW_CODE::UNKNOWN));
    TARN_TRY_ALLOC(m_visited.Resize(std::max(m_registerCount, Chains().GetRegisterCount())));
    return ErrorCode::Ok();
}

ErrorCode CViewFoldingPass::CollectBlocks(const CFlowGraph& graph, CArray<CBasicBlock*>& blocks) const
{
    return graph.ForEachBlockInReverseDominatorOrder(
        [&](CBasicBlock& block) { return ErrorCode::Allocated(blocks.Append(&block)); }, CFlowGraph::MISSING_BLOCK::FAILS);
}

ErrorCode CViewFoldingPass::CountDefinitions()
{
    CBitVector defined;
    TARN_TRY_ALLOC(defined.Resize(m_registerCount) && m_multiplyDefined.Resize(m_registerCount));
    bool isCounted = true;
    ForEachProgramInstruction(Optimizer(), [&](const CIRInstruction& instruction) {
        for (const SIROperand& destination : instruction.Destinations())
        {
            const uint32_t number = destination.Register();
            if (instruction.IsRemoved() || !destination.IsPresent() || number >= m_registerCount)
                continue;
            isCounted = isCounted && (defined.Test(number) ? m_multiplyDefined.Set(number) : defined.Set(number));
        }
    });
    TARN_TRY_ALLOC(isCounted);
    return ErrorCode::Ok();
}

ErrorCode CViewFoldingPass::Run()
{
    TARN_TRY(CountDefinitions());
    return ForEachFunctionBackward([&](CFunctionRecord& function) -> ErrorCode {
        CFlowGraph* graph = function.GetFlowGraph();
        if (!graph || graph->Blocks().empty())
            return ErrorCode::Ok();
        TARN_TRY(AnalyzeViews(*graph));
        return RewriteViews(*graph);
    });
}

// ---- Tests of the rewrite

bool CViewFoldingPass::HasView(const CIRInstruction& instruction) const
{
    return IsViewProducer(instruction.Opcode()) && instruction.GetDestinationCount() > 0 &&
           instruction.Destination(0).IsPresent() && IsView(GetViewCode(instruction.Destination(0).Register()));
}

bool CViewFoldingPass::IsStable(const CIRInstruction& definition) const
{
    if (definition.Opcode() == PHI)
        return true;
    const uint32_t representative = GetRepresentative(definition.Destination(0).Register());
    if (representative == definition.Destination(0).Register() || IsView(GetViewCode(representative)))
        return false;
    // A copy of a view may be folded away, and its register left without a definition.
    const CIRInstruction* producer = Chains().GetDefinition(representative);
    return !producer || producer->Opcode() != BITCAST || producer->GetSourceCount() == 0 ||
           !IsView(GetViewCode(producer->Source(0).Register()));
}

bool CViewFoldingPass::AllUsersAccept(const CIRInstruction& definition) const
{
    if (definition.GetDestinationCount() == 0 || !definition.Destination(0).IsPresent())
        return false;
    if (definition.Opcode() == PHI)
        return true;
    bool hasTaker = false;
    for (CIRInstruction& user : Chains().BeginUses(definition.Destination(0).Register()))
    {
        if (user.IsRemoved())
            continue;
        if (IsPhiOpcode(user.Opcode()))
        {
            if (!HasView(user))
                return false;
            hasTaker = true;
        }
        else
        {
            hasTaker = hasTaker || MatchByteViewUser(definition, &user) || MatchWordViewUser(definition, &user);
        }
    }
    return hasTaker;
}

std::optional<CViewFoldingPass::SViewReader> CViewFoldingPass::MatchViewUser(const CIRInstruction& definition,
                                                                             CIRInstruction* user, bool isByte) const
{
    const uint32_t view = definition.Destination(0).Register();
    const uint32_t count = definition.Destination(0).RegisterCount();
    if (!user || user->GetSourceCount() == 0 || !IsFoldableRead(user->Source(0), view, count) ||
        !RunOnSameLanes(*user, definition))
        return {};
    SViewReader reader{user, nullptr};
    // A raw copy whose one reader converts it: the conversion takes the copy's place.
    if (user->Opcode() == BITCAST && user->GetDestinationCount() == 1 && Chains().HasUseCount(user->Destination(0).Register(), 1))
    {
        const SIROperand& copy = user->Destination(0);
        CIRInstruction* conversion = Chains().GetUse(copy.Register(), 0);
        if (!conversion || conversion->GetSourceCount() == 0 || user->IsPredicated() || user->HasPartialDestinationWrite() ||
            copy.HasSelector() || copy.IsPacked() || copy.IsSaturated() || copy.RegisterCount() != count ||
            !IsFoldableRead(conversion->Source(0), copy.Register(), count) || !RunOnSameLanes(*conversion, definition))
            return {};
        reader = {conversion, user};
    }
    const SFoldRow* row = FindFoldRow(reader.conversion->Opcode());
    const uint32_t code = GetViewCode(view);
    if (!row || reader.conversion->Kind() != IR_KIND::ALU || reader.conversion->GetSourceCount() != 1 ||
        isByte != IsByteCode(code) || (isByte ? row->byte : row->word) == NONE)
        return {};
    // A word taken in through a byte selector would be more than its reader read.
    if (!isByte && reader.conversion->Source(0).Selector() > OPERAND_SELECTOR::BITS16)
        return {};
    return reader;
}

std::optional<CViewFoldingPass::SViewReader> CViewFoldingPass::MatchByteViewUser(const CIRInstruction& definition,
                                                                                 CIRInstruction* user) const
{
    return MatchViewUser(definition, user, true);
}

std::optional<CViewFoldingPass::SViewReader> CViewFoldingPass::MatchWordViewUser(const CIRInstruction& definition,
                                                                                 CIRInstruction* user) const
{
    return MatchViewUser(definition, user, false);
}

bool CViewFoldingPass::IsRedundant(const CIRInstruction& instruction, const CBitVector& kept, const CBitVector& folded) const
{
    if (instruction.IsRemoved() || instruction.CountOrdinaryDestinations() != 1 || !instruction.Destination(0).IsPresent())
        return false;
    const uint32_t number = instruction.Destination(0).Register();
    if (kept.Test(number) || !IsViewProducer(instruction.Opcode()) || !IsView(GetViewCode(number)))
        return false;
    if (instruction.Opcode() != PHI)
        return folded.Test(number);
    // A phi gives way only to one with the very same sources, which holds what it holds.
    const uint32_t representative = GetRepresentative(number);
    const CIRInstruction* other = representative != number ? Chains().GetDefinition(representative) : nullptr;
    if (!other || other->Opcode() != PHI || other->IsRemoved() || other->Block() != instruction.Block() ||
        other->GetSourceCount() != instruction.GetSourceCount())
        return false;
    for (uint32_t index = 0; index < instruction.GetSourceCount(); ++index)
    {
        if (other->Source(index) != instruction.Source(index))
            return false;
    }
    return true;
}

// ---- The rewrite

ErrorCode CViewFoldingPass::Fold(const CIRInstruction& definition, const SViewReader& reader, CBitVector& kept)
{
    CIRInstruction& conversion = *reader.conversion;
    const uint32_t code = GetViewCode(definition.Destination(0).Register());
    const bool isByte = IsByteCode(code);
    const SFoldRow& row = *FindFoldRow(conversion.Opcode());
    SIROperand read = conversion.Source(0);
    const bool isNarrow = isByte ? read.Selector() >= OPERAND_SELECTOR::BITS8 : read.Selector() == OPERAND_SELECTOR::BITS16;
    TARN_TRY(conversion.RemoveFromDefUse(Chains()));
    conversion.SetOpcode(isByte ? (isNarrow ? row.byteNarrow : row.byte) : (isNarrow ? row.wordNarrow : row.word));
    if (reader.move)
        read.SetRegister(definition.Destination(0).Register());
    read.SetSelector(OPERAND_SELECTOR::FULL);
    read.SetByteView(isByte);
    read.SetWordView(!isByte);
    read.SetElement(code - (isByte ? VIEW_CODE::BYTE : VIEW_CODE::WORD));
    conversion.Source(0) = read;
    TARN_TRY(conversion.RecordDefsAndUses(Chains()));
    for (const CIRInstruction* changed : {reader.move, reader.conversion})
    {
        if (changed)
            TARN_TRY_ALLOC(kept.Set(changed->Destination(0).Register()));
    }
    if (reader.move)
    {
        reader.move->MarkRemoved();
        TARN_TRY(reader.move->RemoveFromDefUse(Chains()));
    }
    CountChange();
    return ErrorCode::Ok();
}

ErrorCode CViewFoldingPass::Recreate(CBasicBlock& block, CIRPosition definitionPosition, CIRInstruction& user, CBitVector& kept)
{
    const CIRInstruction& definition = *definitionPosition;
    const uint32_t view = definition.Destination(0).Register();
    // A phi's view is of its own register, whatever phi it gives way to.
    const uint32_t code = GetViewCode(view);
    const uint32_t representative = definition.Opcode() == PHI ? view : GetRepresentative(view);
    if (code < VIEW_CODE::BYTE || code >= VIEW_CODE::END)
        return TARN_FAIL("a view that no extraction makes");
    const uint32_t count = definition.Destination(0).RegisterCount();
    CIRDataMovementRef copy;
    const IR_OPCODE opcode = static_cast<IR_OPCODE>(static_cast<uint32_t>(EXTRACT_BYTE0) + code - VIEW_CODE::BYTE);
    TARN_TRY(CreateDataMovementInstruction(copy, Pool(), opcode, Platform(), definition.Width(), count));
    copy->SetOrigin(definition.Origin());
    copy->CopyFlagsFrom(definition);
    copy->SetChannelGroup(definition.ChannelGroup());
    copy->Source(0) = SIROperand::MakeSource(representative, count);
    const uint32_t fresh = RegisterMap().NewAddedRegister();
    copy->SetDestinationOperand(0, SIROperand::MakeDestination(fresh, count));
    TARN_TRY_ALLOC(kept.Set(fresh));
    // Next to the reader, unless it reads lanes that its block does not run: those hold what the definition computed.
    CBasicBlock* userBlock = user.Block();
    const bool isNearDefinition = userBlock == &block || !userBlock || (user.IsNoMask() && !definition.IsNoMask());
    if (isNearDefinition)
    {
        TARN_TRY(block.InsertInstructionAfter(definitionPosition, copy));
    }
    else
    {
        TARN_TRY(userBlock->InsertInstructionBefore(FindInstructionPosition(*userBlock, user), copy));
        CountChange();
    }
    TARN_TRY(user.RemoveFromDefUse(Chains()));
    for (SIROperand& source : user.CountedSources())
    {
        if (source.IsRegister(view))
            source.SetRegister(fresh);
    }
    return user.RecordDefsAndUses(Chains());
}

void CViewFoldingPass::RaiseViewMarkers(CBasicBlock& block)
{
    CIRInstructionList raised(Pool());
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        const CIRPosition next = position.Next();
        const uint32_t result = position->GetDestinationCount() > 0 ? position->Destination(0).Register() : 0;
        if (position->Opcode() == PHI && !position->IsRemoved() && IsView(GetViewCode(result)) &&
            GetRepresentative(result) == result)
            raised.Splice(raised.end(), block.Instructions(), position, next);
        position = next;
    }
    block.Instructions().Splice(block.FindFirstInsertionPoint(false), raised, raised.begin(), raised.end());
}

ErrorCode CViewFoldingPass::FoldBlock(CBasicBlock& block, CBitVector& kept, CBitVector& folded)
{
    CArray<CIRInstruction*> users;
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        const CIRPosition next = position.Next();
        CIRInstruction& definition = *position;
        const uint32_t view = definition.GetDestinationCount() > 0 ? definition.Destination(0).Register() : 0;
        if (definition.IsRemoved() || !HasView(definition) || kept.Test(view) || !IsStable(definition))
        {
            position = next;
            continue;
        }
        if (!AllUsersAccept(definition))
        {
            TARN_TRY_ALLOC(kept.Set(view));
            position = next;
            continue;
        }
        // The chain changes as readers move to other registers.
        users.Clear();
        for (CIRInstruction& user : Chains().BeginUses(view))
            TARN_TRY_ALLOC(users.Append(&user));
        for (CIRInstruction* user : users)
        {
            if (user->IsRemoved() || IsPhiOpcode(user->Opcode()))
                continue;
            std::optional<SViewReader> reader = MatchByteViewUser(definition, user);
            reader = reader ? reader : MatchWordViewUser(definition, user);
            if (reader)
                TARN_TRY(Fold(definition, *reader, kept));
            else
                TARN_TRY(Recreate(block, position, *user, kept));
        }
        TARN_TRY_ALLOC(folded.Set(view));
        position = next;
    }
    return ErrorCode::Ok();
}

void CViewFoldingPass::ReseatMarkers(CBasicBlock& block)
{
    CIRInstructionList markers(Pool());
    for (CIRPosition position = block.begin(); position != block.end();)
    {
        const CIRPosition next = position.Next();
        if (IsPhiOpcode(position->Opcode()))
            markers.Splice(markers.end(), block.Instructions(), position, next);
        position = next;
    }
    const CIRPosition first = block.FindFirstInsertionPoint(false);
    for (CIRInstruction* marker : block.Markers())
    {
        for (CIRPosition position = markers.begin(); position != markers.end(); position = position.Next())
        {
            if (&*position == marker)
            {
                block.Instructions().Splice(first, markers, position, position.Next());
                break;
            }
        }
    }
    // Phis that the list does not name keep their place among the others.
    block.Instructions().Splice(first, markers, markers.begin(), markers.end());
}

ErrorCode CViewFoldingPass::DeleteRedundant(CBasicBlock& block, const CBitVector& kept, const CBitVector& folded, bool isPhiPass)
{
    for (CIRInstruction& instruction : block.Instructions())
    {
        if ((instruction.Opcode() == PHI) != isPhiPass || !IsRedundant(instruction, kept, folded))
            continue;
        const uint32_t number = instruction.Destination(0).Register();
        TARN_TRY(ReplaceAllUses(number, GetRepresentative(number)));
        instruction.MarkRemoved();
        TARN_TRY(instruction.RemoveFromDefUse(Chains()));
        CountChange();
    }
    return ErrorCode::Ok();
}

ErrorCode CViewFoldingPass::RewriteViews(CFlowGraph& graph)
{
    CArray<CBasicBlock*> blocks;
    TARN_TRY(CollectBlocks(graph, blocks));
    CBitVector kept;
    CBitVector folded;
    TARN_TRY_ALLOC(kept.Resize(m_registerCount) && folded.Resize(m_registerCount));
    for (CBasicBlock* block : blocks)
        RaiseViewMarkers(*block);
    for (CBasicBlock* block : blocks)
        TARN_TRY(FoldBlock(*block, kept, folded));
    for (CBasicBlock* block : blocks)
        ReseatMarkers(*block);
    // Views first, so that a phi compares the sources that it has kept.
    for (const bool isPhiPass : {false, true})
    {
        for (CBasicBlock* block : blocks)
            TARN_TRY(DeleteRedundant(*block, kept, folded, isPhiPass));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
