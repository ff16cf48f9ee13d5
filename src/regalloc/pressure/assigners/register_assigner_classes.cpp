/*
 * Builds the assigner for a register class and supplies what the main and flag classes do in their
 * own way. The factory makes an object, runs its initialisation and hands it out once that has
 * succeeded. During the walk, the main class reads its position from the cursor in the shared
 * services: eviction makes room before that instruction, and the tests that the window routine
 * calls back look at its block. Spill and reload copies come from the emit context; the main class
 * then records them in the chains and with the client, so those steps must follow the emission.
 */
#include "regalloc/pressure/assigners/register_assigner_classes.h"

#include "regalloc/pressure/allocation_emitters.h"
#include "regalloc/pressure/intervals/pressure_interval_client.h"

namespace TARN
{

ErrorCode CreateRegisterAssigner(INTERVAL_CLASS registerClass, const SAssignerServices& services,
                                 const CRegisterAssigner::SSetup& setup, bool createHistory, CRefPtr<CRegisterAssigner>& assigner)
{
    // Cleared first and filled just before a successful return, so a failure leaves the caller
    // with an empty reference, not with a half-initialised assigner.
    assigner.Reset();
    switch (registerClass)
    {
    case INTERVAL_CLASS::MEMORY: {
        CRefPtr<CSpillSlotAssigner> slots;
        TARN_TRY(CSpillSlotAssigner::Create(services, slots));
        assigner = std::move(slots);
        return ErrorCode::Ok();
    }
    case INTERVAL_CLASS::MAIN: {
        CRefPtr<CMainRegisterAssigner> made = MakeRef<CMainRegisterAssigner>(services, setup);
        TARN_TRY_ALLOC(made);
        TARN_TRY(made->InitializeMain(createHistory));
        assigner = std::move(made);
        return ErrorCode::Ok();
    }
    case INTERVAL_CLASS::SECOND: {
        CRefPtr<CSecondRegisterAssigner> made = MakeRef<CSecondRegisterAssigner>(services, setup);
        TARN_TRY_ALLOC(made);
        TARN_TRY(made->Initialize(false));
        assigner = std::move(made);
        return ErrorCode::Ok();
    }
    case INTERVAL_CLASS::UNDEFINED: break;
    }
    return TARN_FAIL("an assigner for a class without registers");
}

// The class is set to MAIN here whatever `setup.registerClass` holds; the other four values are
// passed on.
CMainRegisterAssigner::CMainRegisterAssigner(const SAssignerServices& services, const SSetup& setup)
    : CRegisterAssigner(services, {.registerClass = INTERVAL_CLASS::MAIN,
                                   .registerCount = setup.registerCount,
                                   .next = setup.next,
                                   .roundRobin = setup.roundRobin,
                                   .halfSelection = setup.halfSelection})
{
}

// Without a flow graph the table starts empty; lookups then give NO_REGISTER until SetBlockWord
// grows it.
ErrorCode CMainRegisterAssigner::InitializeMain(bool createHistory)
{
    TARN_TRY(Initialize(createHistory));
    const uint32_t blocks = m_services.graph ? m_services.graph->GetBlockCount() : 0;
    TARN_TRY_ALLOC(m_blockWords.Assign(blocks, CLiveInterval::NO_REGISTER));
    return ErrorCode::Ok();
}

int32_t CMainRegisterAssigner::GetBlockWord(uint32_t blockId) const
{
    return blockId < m_blockWords.Size() ? m_blockWords[blockId] : CLiveInterval::NO_REGISTER;
}

// Grows one word at a time: with 4 words and block 6, words 4 to 6 are appended, and 4 and 5 stay
// NO_REGISTER. UINT32_MAX is refused as a failed allocation, because a 32-bit size can never
// exceed it and the loop would not end.
ErrorCode CMainRegisterAssigner::SetBlockWord(uint32_t blockId, int32_t number)
{
    // A block put on an edge during the walk lies beyond the words made for the flow graph.
    while (m_blockWords.Size() <= blockId)
        TARN_TRY_ALLOC(blockId != UINT32_MAX && m_blockWords.Append(CLiveInterval::NO_REGISTER));
    m_blockWords[blockId] = number;
    return ErrorCode::Ok();
}

// Null when there is no cursor, when the cursor stands at no instruction, or when the instruction
// belongs to no block.
const CBasicBlock* CMainRegisterAssigner::CurrentBlock() const
{
    const SWalkCursor* cursor = m_services.cursor;
    if (!cursor || cursor->currentNode == CIRPosition{})
        return nullptr;
    return cursor->currentNode->Block();
}

// With no current block the answer is false, so a missing position does not count against the
// active interval.
bool CMainRegisterAssigner::LivesIntoForeignBlock(const CLiveInterval& active) const
{
    const CBasicBlock* block = CurrentBlock();
    return block && LivesIntoForeignBlock(active, *block);
}

bool CMainRegisterAssigner::WindowTypeConflict(uint32_t start, const CLiveInterval& interval, const CLiveInterval& active) const
{
    const CBasicBlock* block = CurrentBlock();
    return block && WindowTypeConflict(start, &interval, active, *block);
}

// `status` goes in and out: an earlier failure is kept and nothing is attempted. A missing cursor,
// instruction or block is no error, just no register.
int32_t CMainRegisterAssigner::EvictForInterval(CLiveInterval& interval, ErrorCode& status)
{
    const SWalkCursor* cursor = m_services.cursor;
    if (!status.Succeeded() || !cursor || cursor->currentNode == CIRPosition{})
        return CLiveInterval::NO_REGISTER;
    CIRInstruction& current = *cursor->currentNode;
    CBasicBlock* block = current.Block();
    if (!block)
        return CLiveInterval::NO_REGISTER;
    // The same object serves as the assigner and as the movability tests, so the routine's
    // questions come back to the two overrides above.
    const SWindowRequest request = {.assigner = *this,
                                    .movability = *this,
                                    .intervals = m_services.intervals,
                                    .map = m_services.map,
                                    .chains = m_services.chains,
                                    .rewriter = m_services.rewriter,
                                    .affinity = m_services.affinity,
                                    .current = current,
                                    .block = *block,
                                    .before = cursor->currentNode,
                                    .entry = m_services.entry};
    int32_t found = CLiveInterval::NO_REGISTER;
    status = MakeRoomForInterval(request, interval, cursor->Current(), m_eviction, found);
    // `found` may already be set when the routine fails midway, so it counts only together with a
    // good status.
    return status.Succeeded() ? found : CLiveInterval::NO_REGISTER;
}

// The destination must have a range, since its first start is the position given to the client. If
// recording fails after the emission, `copy` is already filled, so callers must go by the status.
ErrorCode CMainRegisterAssigner::CreateSpillCopy(const CLiveInterval& source, const CLiveInterval& destination, CObjectPool& pool,
                                                 CIRInstructionRef& copy)
{
    TARN_REQUIRE(m_services.emitContext && m_services.client && destination.HasRange());
    TARN_TRY(m_services.emitContext->CreateSpillStore(source, destination, pool, copy));
    // The store is where the slot's value comes from.
    TARN_TRY(m_services.chains.SetDefinition(destination.virtualRegister, copy.Get()));
    return m_services.client->NoteDestinationless(*copy, destination.firstRange->start);
}

ErrorCode CMainRegisterAssigner::CreateReloadCopy(const CLiveInterval& source, const CLiveInterval& destination,
                                                  const CIRInstruction& user, CObjectPool& pool, CIRInstructionRef& copy)
{
    TARN_REQUIRE(m_services.emitContext && m_services.client && destination.HasRange());
    TARN_TRY(m_services.emitContext->CreateSpillLoad(source, destination, user, pool, copy));
    // The reload reads the slot, so it is added as a use of the source's virtual register, where
    // the spill store was set as a definition.
    TARN_TRY(m_services.chains.AddUse(source.virtualRegister, *copy));
    return m_services.client->NoteDestinationless(*copy, destination.firstRange->start);
}

CSecondRegisterAssigner::CSecondRegisterAssigner(const SAssignerServices& services, const SSetup& setup)
    : CRegisterAssigner(services,
                        {.registerClass = INTERVAL_CLASS::SECOND, .registerCount = setup.registerCount, .next = setup.next})
{
}

// Unlike the main class, this needs the emit context alone and records nothing in the chains or
// with the client.
ErrorCode CSecondRegisterAssigner::CreateSpillCopy(const CLiveInterval& source, const CLiveInterval& destination,
                                                   CObjectPool& pool, CIRInstructionRef& copy)
{
    TARN_REQUIRE(m_services.emitContext);
    return m_services.emitContext->CreateTransferIn(source, destination, pool, copy);
}

ErrorCode CSecondRegisterAssigner::CreateReloadCopy(const CLiveInterval& source, const CLiveInterval& destination,
                                                    const CIRInstruction& user, CObjectPool& pool, CIRInstructionRef& copy)
{
    TARN_REQUIRE(m_services.emitContext);
    return m_services.emitContext->CreateTransferOut(source, destination, user, pool, copy);
}

} // namespace TARN
