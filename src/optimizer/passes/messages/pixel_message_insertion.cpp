/*
 * Adds a new entry block that reads a parameter block, computes offsets and loads lane bytes, and
 * further on sends one CMP_UPDATE_LANE_BYTES message, or a choice of two when the client's
 * messages differ. Run fills the members first (payload declarations, temporaries, width, binding
 * index), and the builders only read them. With two messages the blocks become front, head, two
 * arms, join, back. The arms are tied together through the translator's label stack, so
 * BuildBranchHead, BuildFirstMessageBlock and BuildJoin must run in that order, each popping what
 * an earlier one pushed.
 */
#include "optimizer/passes/messages/pixel_message_insertion.h"

#include "compiler/shader/shader.h"
#include "il/output_decl.h"
#include "ir/def_use.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/label_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "optimizer/analysis/flow_graph/flow_graph.h"
#include "regalloc/register_map.h"

#include <tarn/il_usage.h>
#include <tarn/shader_binding_decl.h>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

/// Bit 15 of the thread header tells which of the two messages a thread sends.
constexpr uint32_t g_cMessageChoiceBit = 0x8000;
/// The constant slot from which the entry sequence reads its block, and the element of the shared payload that the
/// predicated copy replaces.
constexpr uint32_t g_cParameterBlockSlot = 14;
constexpr uint32_t g_cPredicateElement = 14;
/// The elements of the first header register that the two messages read.
constexpr uint32_t g_cFirstMessageHeaderElement = 3;
constexpr uint32_t g_cSecondMessageHeaderElement = 4;

// Which registers of the sequence hold what.
constexpr uint32_t g_cGroupOffset = 8;
constexpr uint32_t g_cLaneBytes = 9;
// Each message writes three consecutive results: 10 to 12 for the first, and 13 to 15 for the
// second. That is why the choice comes at 16.
constexpr uint32_t g_cFirstResults = 10;
constexpr uint32_t g_cSecondResults = 13;
constexpr uint32_t g_cPredicateWord = 6;
constexpr uint32_t g_cPredicatedPayload = 7;
constexpr uint32_t g_cChoice = 16;

/// Keeps the slot's register count, which the kind laid out.
void SetRegister(SIROperand& slot, uint32_t number, std::optional<IR_TYPE> type = {})
{
    // Without a type argument the slot keeps the data type that it already has.
    slot.SetRegister(number);
    if (type)
        slot.SetDataType(*type);
}

} // namespace

ErrorCode CPixelMessageInsertionPass::Run(const SClientPixelBlock& client)
{
    TARN_TRY(FindPayload(m_header, m_shared));
    // A shader that lacks either declaration is left untouched, and no register numbers are used
    // up for it.
    if (!m_header || !m_shared)
        return ErrorCode::Ok();

    // Numbered first and all together, whatever follows.
    for (uint32_t& value : m_temporaries.values)
        value = RegisterMap().NewAddedRegister();
    // Flag 0 serves twice, first for the offsets in the entry block and later for the branch
    // compare. Flags 1 and 2 belong to the first and second message.
    for (uint32_t& flag : m_temporaries.flags)
        flag = RegisterMap().NewAddedRegister();
    for (uint32_t& header : m_temporaries.header)
        header = RegisterMap().NewAddedRegister();

    CFunctionRecord* function = Optimizer().GetFirstFunctionRecord();
    TARN_REQUIRE(function && function->GetFlowGraph());
    CFlowGraph& graph = *function->GetFlowGraph();
    m_width = Translator().GetExecutionWidth();
    // Worked out before the graph is changed, so a stage without a binding-table layout fails
    // while the blocks are still as they were.
    TARN_TRY(ComputeBindingIndex(m_bindingIndex));

    CBasicBlock* oldEntry = graph.FindBlockById(0);
    TARN_REQUIRE(oldEntry != nullptr);
    CBasicBlock* newEntry = nullptr;
    TARN_TRY(graph.InsertEntryBlock(*oldEntry, Chains(), &newEntry));
    // The entry block lies on the way to every later block, so the values loaded here reach both
    // messages wherever they are placed.
    TARN_TRY(BuildEntrySequence(*newEntry));

    // The place has to be chosen before BuildFirstMessageBlock runs: that method may add an
    // INSERT_ELEMENT on the shared payload, which is exactly what FindPayloadConsumer searches
    // for.
    const SInsertion insertion = ChooseInsertion(graph, *newEntry, *oldEntry);
    // Equal messages need no test of the header, so a single block with a single message is
    // enough.
    const bool hasBranch = !client.HasEqualMessages();
    CBasicBlock* front = insertion.front;
    CBasicBlock* back = insertion.back;
    if (hasBranch)
    {
        CBasicBlock* head = nullptr;
        TARN_TRY(graph.InsertBlockBetween(true, *front, *back, Chains(), &head, false, false));
        const CIRInstruction* last = front->GetLastInstruction();
        // When the front block ends in END_IF, the back block starts with the label that it jumps
        // to. That label must move to the head, or the jump would pass over the inserted blocks.
        if (last && last->Opcode() == END_IF)
            TARN_TRY(MoveFirstInstruction(*back, *head));
        TARN_TRY(BuildBranchHead(*head));
        // From here on the head plays the part of the front block, so the first arm goes between
        // the head and the back block.
        front = head;
    }

    CBasicBlock* first = nullptr;
    TARN_TRY(graph.InsertBlockBetween(true, *front, *back, Chains(), &first, false, false));
    // Written only when there is a branch; BuildJoin, its one reader, is called under the same
    // condition.
    uint32_t elseLabel = 0;
    TARN_TRY(BuildFirstMessageBlock(*first, *front, *back, insertion, hasBranch, client, elseLabel));
    if (hasBranch)
        TARN_TRY(BuildJoin(graph, *front, *first, *back, elseLabel, client));

    // The graph has new blocks; what is built on its orders has to follow.
    TARN_TRY(graph.ComputeDominators());
    TARN_TRY(graph.ComputePostDominators());
    return graph.RerunStructuralAnalysis();
}

// Returns the first shared payload and the nearest thread header before it. For header A, header
// B, shared C, header D the result is B and C. If no header precedes the shared payload, `header`
// is null and Run does nothing.
ErrorCode CPixelMessageInsertionPass::FindPayload(const CIRPayloadDeclarationInstruction*& header,
                                                  const CIRPayloadDeclarationInstruction*& shared) const
{
    header = shared = nullptr;
    // Kept apart from the output, so that a shader with headers but no shared payload gives back
    // two null pointers.
    const CIRPayloadDeclarationInstruction* lastHeader = nullptr;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : Optimizer().Declarations())
    {
        TARN_REQUIRE(declaration);
        const PAYLOAD_USAGE usage = declaration->Item().usage;
        if (usage == PAYLOAD_USAGE::THREAD_HEADER)
            lastHeader = declaration.Get();
        else if (usage == PAYLOAD_USAGE::SHARED_PAYLOAD)
        {
            header = lastHeader;
            shared = declaration.Get();
            return ErrorCode::Ok();
        }
    }
    return ErrorCode::Ok();
}

/// The entry after the views that the shader declares, or, without views, after the highest colour output.
ErrorCode CPixelMessageInsertionPass::ComputeBindingIndex(uint32_t& index) const
{
    const CShader* shader = Translator().GetShader();
    TARN_REQUIRE(shader != nullptr);
    const SStageBindingInfo& binding = shader->GetBindingInfo();
    if (!binding.HasStageLayout())
        return TARN_FAIL("the pixel message needs the stage's binding-table layout");
    const uint32_t base = binding.stageLayout.views.first;
    if (const CShaderResourceDecl* views = shader->GetViewDeclarations(); views && views->GetCount() != 0)
    {
        // Views take the indices from the base on, so the next one is free: a base of 8 and 3
        // views give 11.
        index = base + views->GetCount();
        return ErrorCode::Ok();
    }

    uint32_t output = 0;
    if (const CShaderOutputDecl* outputs = shader->GetOutputDeclarations())
    {
        // Only an element's first usage is looked at. The channel mask matters only when the
        // caller asks for it.
        const auto isColour = [&](uint32_t number, bool needsChannels) {
            const SShaderOutputDeclType& element = outputs->GetElement(number);
            return outputs->IsDeclared(number) && (!needsChannels || element.mask != SHADER_MASK::NONE) &&
                   static_cast<SHADER_USAGE>(element.usages[0]) == SHADER_USAGE::PRIMARY_COLOR;
        };
        const uint32_t count = outputs->GetCount();
        // The element numbered `count` is tried first, without asking for channels. Failing that,
        // the search runs from count - 1 down to 1 and takes the first colour output with a
        // nonempty mask. With a count of 4 it tries 4, then 3, 2 and 1; number 0 is not tried
        // unless the count is 0.
        if (isColour(count, false))
            output = count;
        else
            for (uint32_t number = count; number-- > 1;)
            {
                if (isColour(number, true))
                {
                    output = number;
                    break;
                }
            }
    }
    // With a base of 8, highest output 2 gives 8 + 1 + 2 = 11. Where no colour output is found,
    // `output` stays 0 and the result is 9.
    index = base + 1 + output;
    return ErrorCode::Ok();
}

/// Reads the header's parameter block, computes the pixel groups' offsets in the tiled surface, and reads their bytes.
ErrorCode CPixelMessageInsertionPass::BuildEntrySequence(CBasicBlock& entry) const
{
    const STemporaries& t = m_temporaries;
    // All three instructions are inserted before this one position, so they end up in the order in
    // which they are built. Each reads a register that the one before it wrote.
    const CIRPosition before = entry.FindFirstInsertionPoint(true);

    CIRDataMovementRef block;
    TARN_TRY(CreateDataMovementInstruction(block, Pool(), LOAD_CONSTANT_BLOCK, Platform(), 8, 1));
    // The block is read once for the whole thread, so the load must not depend on which lanes are
    // enabled.
    block->SetNoMask();
    // Besides feeding the offsets below, this register is read again by InsertUpdateMessage, which
    // takes element 3 or 4 of it.
    SetRegister(block->Destination(0), t.header[0], IR_TYPE::U32);
    SetRegister(block->Destination(1), t.header[1], IR_TYPE::U32);
    SetRegister(block->Source(0), m_header->Destination(0).Register());
    block->SetSourceImmediate(1, 0);
    block->SetResourceIndex(g_cParameterBlockSlot);
    block->SetResourceRangeIndex(g_cParameterBlockSlot);
    TARN_TRY(entry.InsertInstructionBefore(before, std::move(block)));

    CRefPtr<CIRAluInstruction> offsets;
    // The last argument scales with the width: 1 for 8 lanes, 2 for 16.
    TARN_TRY(CreateAluInstruction(offsets, Pool(), TILED_QUAD_OFFSETS, Platform(), m_width, m_width / 8));
    offsets->SetVariantFlag(Translator().GetWorkarounds().Has(WORKAROUND::ADAPTER_SWIZZLE_TILED_OFFSETS));
    SetRegister(offsets->Destination(0), t.values[g_cGroupOffset]);
    // Destination 0 has its own slot, so the others shift down by one: destination 1 goes to
    // values[0], destination 2 to values[1], and so on.
    for (uint32_t index = 1; index < offsets->GetDestinationCount(); ++index)
        SetRegister(offsets->Destination(index), t.values[index - 1]);
    SetRegister(offsets->FlagDestination(), t.flags[0]);
    SetRegister(offsets->Source(0), t.header[0]);
    SetRegister(offsets->Source(1), m_shared->Destination(0).Register());
    TARN_TRY(entry.InsertInstructionBefore(before, std::move(offsets)));

    CRefPtr<CIRMemoryAccessInstructionLoomA> read;
    TARN_TRY(CreateMemoryAccessInstruction(read, Pool(), LOAD_LANE_BYTES, Platform(), m_width, m_width / 8, false,
                                           SHADER_TYPE::PIXEL, false));
    SetRegister(read->Destination(0), t.values[g_cLaneBytes], IR_TYPE::U32);
    // The address is the group offset that the instruction before has just computed, and the
    // surface is the same one that the update messages write to later.
    SetRegister(read->Source(0), t.values[g_cGroupOffset]);
    TARN_REQUIRE(read->SetSurfaceIndex(m_bindingIndex) >= m_bindingIndex);
    return entry.InsertInstructionBefore(before, std::move(read));
}

// Finds the block with the highest id that inserts an element into the shared payload, or null if
// there is none.
CBasicBlock* CPixelMessageInsertionPass::FindPayloadConsumer(const CFlowGraph& graph) const
{
    // Overwritten by each later match: with matches in blocks 2 and 5, block 5 is returned.
    CBasicBlock* consumer = nullptr;
    for (uint32_t id = 0; id < graph.GetBlockCount(); ++id)
    {
        CBasicBlock* block = graph.FindBlockById(id);
        if (!block)
            continue;
        for (const CIRInstruction& instruction : block->Instructions())
        {
            if (instruction.Opcode() != INSERT_ELEMENT || instruction.GetSourceCount() == 0)
                continue;
            // Copies may form a cycle outside SSA form; no chain is longer than the registers that there are.
            const CIRInstruction* definition = Chains().GetDefinition(instruction.Source(0).Register());
            // Follows copies back to the real definition. If r30 is a copy of r20 and r20 a copy
            // of the payload register, two steps arrive at the declaration.
            for (uint32_t step = 0; definition && definition->Opcode() == COPY && step < Chains().GetRegisterCount(); ++step)
                definition = Chains().GetDefinition(definition->Source(0).Register());
            // A block without successors is passed over, because the new code goes on an edge that
            // leaves the chosen block.
            if (definition == m_shared && block->GetSuccessorCount() != 0)
                consumer = block;
        }
    }
    return consumer;
}

CPixelMessageInsertionPass::SInsertion CPixelMessageInsertionPass::ChooseInsertion(const CFlowGraph& graph, CBasicBlock& newEntry,
                                                                                   CBasicBlock& oldEntry) const
{
    // The default place is the edge from the new entry to the old one, directly behind the entry
    // sequence.
    SInsertion insertion = {&newEntry, &oldEntry};
    CBasicBlock* consumer = FindPayloadConsumer(graph);
    if (!consumer)
        return insertion;

    // Only the first predecessor is searched for the predicate. Later instructions override
    // earlier ones, so the last match in the block counts.
    if (const CBasicBlock* predecessor = consumer->GetPredecessor(0))
    {
        for (const CIRInstruction& instruction : predecessor->Instructions())
        {
            if (instruction.Opcode() == LANES_TO_FLAG)
                insertion.predicate = &instruction;
            else if (instruction.Opcode() == IF && instruction.GetFlagSourceCount() != 0)
            {
                // Only a predicate reached through the flag of an IF sets `copiesPredicate`, the
                // condition under which BuildFirstMessageBlock reads the predicate. If the chains
                // know no definition, nothing is set.
                if (const CIRInstruction* flag = Chains().GetDefinition(instruction.FlagSource().Register()))
                {
                    insertion.predicate = flag;
                    insertion.copiesPredicate = true;
                }
            }
        }
    }

    // Past the joins that follow; a walk round a loop of joins stops after visiting every block once.
    CBasicBlock* block = consumer;
    // For example, if consumer 3 leads to block 6, which block 5 also enters, and 6 leads to block
    // 7 with one predecessor, the walk stops at 6 and the messages go between 6 and 7.
    for (uint32_t step = 0;
         block->GetSuccessorCount() != 0 && block->GetSuccessor(0)->GetPredecessorCount() >= 2 && step < graph.GetBlockCount();
         ++step)
        block = block->GetSuccessor(0);
    // Only a block with exactly one successor offers a single edge on which all its paths meet.
    // Otherwise the default edge at the entry stays.
    if (block->GetSuccessorCount() == 1)
        insertion = {block, block->GetSuccessor(0), insertion.predicate, insertion.copiesPredicate};
    return insertion;
}

/// Tests bit 15 of the thread header and branches on it: to the second arm, with the join as the branch's second label.
ErrorCode CPixelMessageInsertionPass::BuildBranchHead(CBasicBlock& head)
{
    const STemporaries& t = m_temporaries;
    CRefPtr<CIRAluInstruction> choice;
    TARN_TRY(CreateAluInstruction(choice, Pool(), AND, Platform(), m_width, m_width / 8));
    SetRegister(choice->Destination(0), t.values[g_cChoice]);
    choice->SetSourceRegister(0, m_header->Destination(0).Register(), 0);
    // The result is either 0 or the mask itself: 0x8123 gives 0x8000, and 0x0123 gives 0.
    choice->SetSourceImmediate(1, g_cMessageChoiceBit);
    TARN_TRY(head.AppendInstruction(std::move(choice)));

    CRefPtr<CIRCompareInstruction> compare;
    TARN_TRY(CreateCompareInstruction(compare, Pool(), CMP_I32, Platform(), m_width, m_width / 8));
    SetRegister(compare->FlagDestination(), t.flags[0]);
    SetRegister(compare->Source(0), t.values[g_cChoice]);
    // Since only those two values can occur, comparing with the mask is enough to tell the two
    // messages apart.
    compare->SetSourceImmediate(1, g_cMessageChoiceBit);
    TARN_TRY(head.AppendInstruction(std::move(compare)));

    uint32_t joinLabel = 0;
    uint32_t secondArmLabel = 0;
    // The order of the pushes matters. The join label goes in first, so that the second arm's
    // label lies on top, where BuildFirstMessageBlock pops it.
    TARN_TRY(Translator().PushNewLabel(joinLabel));
    TARN_TRY(Translator().PushNewLabel(secondArmLabel));
    return InsertBranch(head, head.end(), IF, {secondArmLabel, joinLabel}, t.flags[0]);
}

ErrorCode CPixelMessageInsertionPass::BuildFirstMessageBlock(CBasicBlock& block, CBasicBlock& front, CBasicBlock& back,
                                                             const SInsertion& insertion, bool hasBranch,
                                                             const SClientPixelBlock& client, uint32_t& elseLabel)
{
    const STemporaries& t = m_temporaries;
    const uint32_t depth = hasBranch ? 1 : 0;
    // An arm lies one level inside the new IF. Without a branch the block stands outside any
    // conditional and gets depth 0.
    block.Depths().nestingWithinLoop = depth;
    block.Depths().conditional = depth;

    // The conditional that ended in front now ends here, so the label that it jumps to comes along.
    const CIRInstruction* last = front.GetLastInstruction();
    // With a branch this is skipped, because Run has already moved the label into the head.
    if (!hasBranch && last && last->Opcode() == END_IF)
    {
        // A new label with the same id is made here, and the old one, the first instruction of the
        // back block, is then removed, so the id is still defined only once.
        TARN_TRY(InsertLabel(block, block.begin(), last->Source(0).Immediate()));
        back.RemoveInstruction(back.begin());
    }

    // Looked up after the label went in, so that the message lands behind it.
    const CIRPosition before = block.FindFirstInsertionPoint(true);
    uint32_t sharedValue = m_shared->Destination(0).Register();
    // The message reads its predicate from an element of the shared payload. The flag is therefore
    // turned into a word and put into a copy of the payload, while the original register keeps its
    // value for the other arm.
    if (insertion.copiesPredicate)
    {
        CIRDataMovementRef word;
        TARN_TRY(CreateDataMovementInstruction(word, Pool(), FLAG_TO_WORD, Platform(), 8, 1));
        word->SetNoMask();
        SetRegister(word->Destination(0), t.values[g_cPredicateWord], IR_TYPE::U16);
        // The predicate's definition has to write a flag, since the next line reads that slot.
        TARN_REQUIRE(insertion.predicate->GetFlagDestinationCount() != 0);
        SetRegister(word->FlagSource(), insertion.predicate->FlagDestination().Register());
        TARN_TRY(block.InsertInstructionBefore(before, std::move(word)));

        CRefPtr<CIRAluInstruction> insert;
        TARN_TRY(CreateAluInstruction(insert, Pool(), INSERT_ELEMENT, Platform(), 8, 1));
        // The copy is a single payload for the whole thread, so both steps that build it ignore
        // the lane mask.
        insert->SetNoMask();
        insert->SetAccessMarkFlag(false);
        SetRegister(insert->Destination(0), t.values[g_cPredicatedPayload], IR_TYPE::U16);
        SetRegister(insert->Source(0), m_shared->Destination(0).Register());
        insert->SetSourceImmediate(1, g_cPredicateElement);
        SetRegister(insert->Source(2), t.values[g_cPredicateWord]);
        TARN_TRY(block.InsertInstructionBefore(before, std::move(insert)));
        // Only the first message gets the copy; BuildJoin passes the original payload register.
        sharedValue = t.values[g_cPredicatedPayload];
    }

    const SUpdateMessage message = {{t.values[g_cFirstResults], t.values[g_cFirstResults + 1], t.values[g_cFirstResults + 2]},
                                    t.flags[1],
                                    g_cFirstMessageHeaderElement,
                                    client.firstComparison,
                                    client.firstInversion};
    TARN_TRY(InsertUpdateMessage(block, before, message, sharedValue));
    if (!hasBranch)
        return ErrorCode::Ok();

    // The branch's target is the second arm; this one ends by jumping over it.
    TARN_TRY(PopTopLabel(elseLabel));
    uint32_t joinLabel = 0;
    // The ELSE gets a label of its own, so the stack now holds the IF's join label with this one
    // on top. Both are placed in the join block later.
    TARN_TRY(Translator().PushNewLabel(joinLabel));
    // Inserted before the same position as the message, the ELSE comes after it and ends the arm.
    return InsertBranch(block, before, ELSE, {joinLabel}, {});
}

/// The second arm, and the block where both arms meet again and jump on to where the program goes on.
ErrorCode CPixelMessageInsertionPass::BuildJoin(CFlowGraph& graph, CBasicBlock& head, CBasicBlock& first, CBasicBlock& back,
                                                uint32_t elseLabel, const SClientPixelBlock& client)
{
    const STemporaries& t = m_temporaries;
    CBasicBlock* second = nullptr;
    TARN_TRY(graph.InsertBlockBetween(true, head, back, Chains(), &second, false, true));
    // The label goes in first, and the position for the message is looked up anew afterwards;
    // otherwise the branch could land behind the message and skip it.
    TARN_TRY(InsertLabel(*second, second->FindFirstInsertionPoint(false), elseLabel));
    const SUpdateMessage message = {{t.values[g_cSecondResults], t.values[g_cSecondResults + 1], t.values[g_cSecondResults + 2]},
                                    t.flags[2],
                                    g_cSecondMessageHeaderElement,
                                    client.secondComparison,
                                    client.secondInversion};
    TARN_TRY(InsertUpdateMessage(*second, second->FindFirstInsertionPoint(true), message, m_shared->Destination(0).Register()));

    CBasicBlock* join = nullptr;
    TARN_TRY(graph.InsertBlockBetween(true, first, back, Chains(), &join, false, false));
    // The join lies outside the conditional again, so its depths return to 0.
    join->Depths().nestingWithinLoop = 0;
    join->Depths().conditional = 0;
    // The join was put only on the first arm's edge. These three calls move the second arm's edge
    // over to it, and all are needed to keep successor and predecessor lists in agreement:
    // afterwards both arms lead to the join, and only the join leads to the back block.
    TARN_TRY(second->ReplaceSuccessor(back, *join));
    TARN_TRY(join->AddPredecessor(*second));
    TARN_TRY(back.RemovePredecessor(*second));

    uint32_t label = 0;
    // The first pop yields the ELSE's target and the second the IF's join label. Both branches
    // meet here, so this block carries both labels.
    TARN_TRY(PopTopLabel(label));
    TARN_TRY(InsertLabel(*join, join->FindFirstInsertionPoint(false), label));
    TARN_TRY(PopTopLabel(label));
    // Looked up again because a label has just been added; the END_IF below does the same, so that
    // it follows both labels.
    const CIRPosition afterLabels = join->FindFirstInsertionPoint(false);
    TARN_TRY(InsertLabel(*join, afterLabels, label));
    uint32_t continuation = 0;
    TARN_TRY(Translator().PushNewLabel(continuation));
    TARN_TRY(InsertBranch(*join, join->FindFirstInsertionPoint(false), END_IF, {continuation}, {}));

    // This pop takes the END_IF's own target. Across the three builders four labels are pushed and
    // four popped, so the stack ends as deep as it was before the branch.
    TARN_TRY(PopTopLabel(label));
    return InsertLabel(back, back.FindFirstInsertionPoint(false), label);
}

// Builds one message from the lane bytes of the entry block, one element of the parameter block
// and the shared payload, and puts it before the given position. It works for either arm, since
// all that differs comes in through `message` and `sharedValue`.
ErrorCode CPixelMessageInsertionPass::InsertUpdateMessage(CBasicBlock& block, CIRPosition before, const SUpdateMessage& message,
                                                          uint32_t sharedValue) const
{
    // The parameters come from the client's pipeline state.
    if (message.comparison > static_cast<uint32_t>(LANE_BYTE_COMPARISON::GREATER_EQUAL))
        return TARN_FAIL("a lane-byte comparison that the message does not have");
    CRefPtr<CIRMemoryAccessInstructionLoomA> update;
    TARN_TRY(CreateMemoryAccessInstruction(update, Pool(), CMP_UPDATE_LANE_BYTES, Platform(), m_width, m_width / 8, false,
                                           SHADER_TYPE::PIXEL, false));
    for (uint32_t index = 0; index < message.results.size(); ++index)
        SetRegister(update->Destination(index), message.results[index], IR_TYPE::U32);
    SetRegister(update->FlagDestination(), message.flag);
    SetRegister(update->Source(0), m_temporaries.values[g_cLaneBytes]);
    // Both messages read the same header register and differ only in the element: 3 for the first,
    // 4 for the second.
    update->SetSourceRegister(1, m_temporaries.header[0], message.headerElement);
    SetRegister(update->Source(2), sharedValue);
    // Every lane reads the one shared payload word.
    update->Source(2).SetScalar();
    TARN_REQUIRE(update->SetSurfaceIndex(m_bindingIndex) >= m_bindingIndex);
    update->SetComparison(static_cast<LANE_BYTE_COMPARISON>(message.comparison));
    // Any nonzero client value counts as inverted.
    update->SetComparisonInverted(message.inverted != 0);
    return block.InsertInstructionBefore(before, std::move(update));
}

ErrorCode CPixelMessageInsertionPass::InsertLabel(CBasicBlock& block, CIRPosition before, uint32_t id) const
{
    CRefPtr<CIRLabelInstruction> label;
    TARN_TRY(CreateLabelInstruction(label, Pool(), Platform()));
    label->SetLabelId(id);
    return block.InsertInstructionBefore(before, std::move(label));
}

// Labels fill the source slots in the order given, so the IF's list {secondArmLabel, joinLabel}
// puts the second arm in slot 0 and the join in slot 1.
ErrorCode CPixelMessageInsertionPass::InsertBranch(CBasicBlock& block, CIRPosition before, IR_OPCODE opcode,
                                                   std::initializer_list<uint32_t> labels, std::optional<uint32_t> flag) const
{
    CRefPtr<CIRLoopInstruction> branch;
    TARN_TRY(CreateLoopInstruction(branch, Pool(), opcode, Platform(), m_width));
    uint32_t slot = 0;
    for (const uint32_t label : labels)
        branch->SetSourceImmediate(slot++, label);
    // ELSE and END_IF pass no flag and leave the slot alone. A caller that does pass one must use
    // an opcode that has a flag source.
    if (flag)
    {
        TARN_REQUIRE(branch->GetFlagSourceCount() != 0);
        SetRegister(branch->FlagSource(), *flag);
    }
    return block.InsertInstructionBefore(before, std::move(branch));
}

ErrorCode CPixelMessageInsertionPass::PopTopLabel(uint32_t& id)
{
    // The id has to be read before the pop, which returns only a status.
    TARN_TRY(Translator().GetTopLabel(id));
    return Translator().PopLabel();
}

ErrorCode CPixelMessageInsertionPass::MoveFirstInstruction(CBasicBlock& from, CBasicBlock& to)
{
    TARN_REQUIRE(from.begin() != from.end());
    // This reference keeps the instruction alive while it belongs to neither block; without it,
    // the removal could release it before the insertion.
    const CIRInstructionRef moved(&*from.begin());
    from.RemoveInstruction(from.begin());
    return to.InsertInstructionBefore(to.begin(), moved);
}

} // namespace TARN
