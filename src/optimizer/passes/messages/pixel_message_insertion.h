// Puts the lane-byte messages that the pixel stage parameters ask for into a pixel shader. A new entry block computes each
// pixel group's offset in the tiled surface from two payload registers and reads its byte; then, on the edge after the block
// that consumes the shared payload, a compare-and-update message writes it back. When the two parameter pairs differ, a
// branch on bit 15 of the thread header chooses between two such messages, one for each pair. Only the first function is
// changed.
#pragma once

#include "optimizer/pass.h"

#include <array>
#include <initializer_list>
#include <optional>

namespace TARN
{

class CFlowGraph;
class CIRPayloadDeclarationInstruction;

class CPixelMessageInsertionPass final : public CPass
{
public:
    using CPass::CPass;

    /// The messages take their comparisons from the client's block. Without the thread header and the shared payload
    /// declared, nothing is done.
    [[nodiscard]] ErrorCode Run(const SClientPixelBlock& client);

private:
    /// The registers of the sequence, numbered together before anything is inserted.
    struct STemporaries
    {
        std::array<uint32_t, 17> values;
        std::array<uint32_t, 4> flags;
        std::array<uint32_t, 2> header;
    };
    /// One compare-and-update message: its results, flag, the header element it reads and its two parameters.
    struct SUpdateMessage
    {
        std::array<uint32_t, 3> results;
        uint32_t flag;
        uint32_t headerElement;
        uint32_t comparison;
        uint32_t inverted;
    };
    /// Where the message goes: after `front`, before `back`; and the flag that predicates the lanes, if the block in front of
    /// the consumer copies one.
    struct SInsertion
    {
        CBasicBlock* front = nullptr;
        CBasicBlock* back = nullptr;
        const CIRInstruction* predicate = nullptr;
        bool copiesPredicate = false;
    };

    ErrorCode FindPayload(const CIRPayloadDeclarationInstruction*& header, const CIRPayloadDeclarationInstruction*& shared) const;
    ErrorCode ComputeBindingIndex(uint32_t& index) const;
    ErrorCode BuildEntrySequence(CBasicBlock& entry) const;
    /// The last block with a successor in which an INSERT_ELEMENT reads the shared payload, through copies or directly.
    CBasicBlock* FindPayloadConsumer(const CFlowGraph& graph) const;
    SInsertion ChooseInsertion(const CFlowGraph& graph, CBasicBlock& newEntry, CBasicBlock& oldEntry) const;
    ErrorCode BuildBranchHead(CBasicBlock& head);
    ErrorCode BuildFirstMessageBlock(CBasicBlock& block, CBasicBlock& front, CBasicBlock& back, const SInsertion& insertion,
                                     bool hasBranch, const SClientPixelBlock& client, uint32_t& elseLabel);
    ErrorCode BuildJoin(CFlowGraph& graph, CBasicBlock& head, CBasicBlock& first, CBasicBlock& back, uint32_t elseLabel,
                        const SClientPixelBlock& client);

    ErrorCode InsertUpdateMessage(CBasicBlock& block, CIRPosition before, const SUpdateMessage& message,
                                  uint32_t sharedValue) const;
    ErrorCode InsertLabel(CBasicBlock& block, CIRPosition before, uint32_t id) const;
    ErrorCode InsertBranch(CBasicBlock& block, CIRPosition before, IR_OPCODE opcode, std::initializer_list<uint32_t> labels,
                           std::optional<uint32_t> flag) const;
    /// Takes the top label id off the translator's stack.
    ErrorCode PopTopLabel(uint32_t& id);
    /// Moves the first instruction of `from` to the front of `to`.
    static ErrorCode MoveFirstInstruction(CBasicBlock& from, CBasicBlock& to);

    const CIRPayloadDeclarationInstruction* m_header = nullptr;
    const CIRPayloadDeclarationInstruction* m_shared = nullptr;
    STemporaries m_temporaries = {};
    uint32_t m_bindingIndex = 0;
    uint32_t m_width = 8;
};

} // namespace TARN
