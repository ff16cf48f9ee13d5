/*
 * Emits the messages and waits behind memory fences and thread barriers. For SYNC, flags on the
 * instruction choose the fences and the gateway barrier: LoomA sends all the messages and then
 * waits, while LoomC deals with its data cache fence before it signals the barrier. SYNC_HULL and
 * SYNC_VOTE build a barrier header in their last destination, send it to the gateway and wait on
 * the notification register. In LoomC the registers reserved by Initialize and the fence sequence
 * depend on the same workaround, so they must change together.
 */
#include "ir/kinds/sync/barrier_instruction.h"

#include "ir/factory.h"
#include "ir/lowering/lowering.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

constexpr uint32_t g_cGatewayBarrier = 4;
// Added to a fence's control bits only when a response register is given.
constexpr uint32_t g_cFenceCommitControl = 0x20;
constexpr CNativeOperand g_cNotification = Arf(ARCHITECTURE_REGISTER::NOTIFICATION);

/// The dword of a barrier's header that names the barrier, and its fields.
constexpr uint32_t g_cBarrierDword = 2;
constexpr SBitField g_cBarrierId = DwordBits(g_cBarrierDword, 24, 27);
// Six bits wide, so the field can express at most 63 threads.
constexpr SBitField g_cThreadCount = DwordBits(g_cBarrierDword, 9, 14);
constexpr SBitField g_cThreadCountValid = DwordBit(g_cBarrierDword, 15);
constexpr SBitField g_cHeaderRegister = DwordBits(g_cBarrierDword, 16, 23);
constexpr SBitField g_cVotes = DwordBit(g_cBarrierDword, 30);
constexpr uint32_t g_cVoteDword = 3;

/// The gateway answers through the notification register.
SMessageDescriptor BarrierDescriptor(const CLowering& lower)
{
    return lower.Kernel().Descriptors().PackGatewayDescriptor({.length = 1}, 1, false, g_cGatewayBarrier);
}

// Belongs after the barrier message: the wait ends when the gateway signals the notification
// register, and it is that message which asks for the signal.
ErrorCode EmitBarrierWait(const CLowering& lower)
{
    return lower.Single().Wait(g_cNotification, g_cNotification);
}

/// Reading a message's response holds the thread until it has arrived.
ErrorCode EmitStall(const CLowering& lower, const CNativeOperand& response)
{
    return lower.Emit().NoMask().Mov(response, response);
}

} // namespace

ErrorCode CreateBarrierInstruction(CRefPtr<CIRBarrierInstructionLoomA>& made, const SHardwareWorkarounds& workarounds,
                                   CObjectPool& pool, const PLATFORM_STR& platform, IR_OPCODE opcode, uint32_t width)
{
    using LoomA = CIRBarrierInstructionLoomA;
    using SClasses = SGenerationClasses<LoomA, LoomA, LoomA, CIRBarrierInstructionLoomC, CIRBarrierInstructionLoomD>;
    // The first three generation slots share the LoomA class; LoomC and LoomD have their own.
    // Initialized passes the workarounds on because they decide how many response registers a SYNC
    // needs.
    return Initialized(made, SClasses::New(pool, platform, opcode, width), workarounds);
}

// Takes the response size in whole registers. At width 4 a whole register counts as two, so 3
// response registers become a count of 6, and at other widths they stay 3. With 0 the instruction
// gets no destination at all.
ErrorCode CIRBarrierInstructionLoomA::AllocateSyncOperands(uint32_t responseRegisters)
{
    const uint32_t wholeRegister = Width() == 4 ? 2 : 1;
    TARN_TRY(AllocateOperands({.sources = 1, .destinations = responseRegisters != 0}, wholeRegister));
    if (responseRegisters != 0)
        Destination(0).SetRegisterCount(responseRegisters * wholeRegister);
    return ErrorCode::Ok();
}

ErrorCode CIRBarrierInstructionLoomA::Initialize(const SHardwareWorkarounds& workarounds)
{
    if (Opcode() == SYNC)
        return AllocateSyncOperands(workarounds.Has(WORKAROUND::FENCE_WAITS_ON_RESPONSE) ? 2 : 0);

    TARN_REQUIRE(Opcode() == SYNC_HULL);
    TARN_TRY(AllocateOperands({.sources = 2, .destinations = 1}, Width() == 8 ? 1 : 2));
    // Source 1 is the thread count, which EmitHeaderBarrier reads as an immediate, so it occupies
    // no registers.
    Source(1).SetRegisterCount(0);
    return ErrorCode::Ok();
}

void CIRBarrierInstructionLoomA::SetFenceMode(bool isScopeA, bool isScopeB, bool isScopeC, bool isScopeD)
{
    using enum FENCE_MODE;
    // Exactly one mode is kept, and the first scope set in the order A, B, C, D wins: B and D
    // together give SCOPE_B.
    m_fenceMode = isScopeA ? SCOPE_A : isScopeB ? SCOPE_B : isScopeC ? SCOPE_C : isScopeD ? SCOPE_D : FENCE_MODE::NONE;
}

uint32_t CIRBarrierInstructionLoomA::GetPayloadPartRegister(uint32_t part) const
{
    // A SYNC without response registers has no destination, hence no register to report. Part 1
    // also needs the last destination to be present, and higher parts don't exist.
    const bool exists = GetDestinationCount() != 0 && (part == 0 || (part == 1 && LastDestination().IsPresent()));
    return exists ? LastDestination().Register() : g_cNoPayloadRegister;
}

DATA_PORT CIRBarrierInstructionLoomA::GetFenceVariant() const
{
    // Goes into the fence's descriptor, apart from the port that the message is sent to. LoomD
    // gives a different answer.
    return DATA_PORT::NONE;
}

ErrorCode CIRBarrierInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    switch (Opcode())
    {
    case SYNC: return EmitFence(CLowering(*this, kernel));
    case SYNC_HULL: return EmitHeaderBarrier(CLowering(*this, kernel));
    default: return TARN_FAIL("no case for this opcode");
    }
}

// The response operand alone decides whether the fence commits. Response length, commit bit and
// destination all follow from it and have to agree: with a response they are 1, 0x20 and that
// register, without one 0, no bit and the null register.
ErrorCode CIRBarrierInstructionLoomA::EmitFenceMessage(const CLowering& lower, DATA_PORT port, const CNativeOperand& response,
                                                       FENCE_MODE mode) const
{
    const bool commits = response.IsPresent();
    const SMessageDescriptor descriptor = lower.Kernel().Descriptors().PackDataPortWriteDescriptor(
        {.length = 1, .responseLength = commits, .header = true}, GetFenceVariant(), DATA_PORT_WRITE::FENCE,
        (commits ? g_cFenceCommitControl : 0) | static_cast<uint32_t>(mode), 0);
    return lower.Emit()
        .NoMask()
        .Conditional(m_isConditionalSend)
        .Send(port, commits ? response : Null(), lower.SourceBase(0), descriptor);
}

ErrorCode CIRBarrierInstructionLoomA::EmitBarrierMessage(const CLowering& lower) const
{
    return lower.Emit().NoMask().Send(SHARED_FUNCTION::GATEWAY, Null().F(), lower.SourceBase(0), BarrierDescriptor(lower));
}

ErrorCode CIRBarrierInstructionLoomA::EmitFence(const CLowering& lower) const
{
    const struct
    {
        bool isWanted;
        DATA_PORT port;
        CNativeOperand response;
    } fences[] = {{m_hasDataCacheFence, DATA_PORT::MEMORY, Grf(1)}, {m_hasRenderCacheFence, DATA_PORT::RENDER, Grf(2)}};

    // All messages go out before the first wait.
    if (m_hasGatewayBarrier)
        TARN_TRY(EmitBarrierMessage(lower));
    for (const auto& fence : fences)
    {
        if (fence.isWanted)
            TARN_TRY(EmitFenceMessage(lower, fence.port, m_commitsFence ? fence.response : CNativeOperand(), FENCE_MODE::NONE));
    }
    if (m_hasGatewayBarrier)
        TARN_TRY(EmitBarrierWait(lower));
    for (const auto& fence : fences)
    {
        // A fence that didn't commit sends no response, so there is nothing to read back for it.
        if (fence.isWanted && m_commitsFence)
            TARN_TRY(EmitStall(lower, fence.response));
    }
    return ErrorCode::Ok();
}

// Builds the barrier's dword in three steps and sends the header. The shift brings the id to bits
// 24 to 27: from bits 12 to 15 by 12 on LoomA, from bits 13 to 16 by 11 elsewhere.
ErrorCode CIRBarrierInstructionLoomA::EmitHeaderBarrier(const CLowering& lower) const
{
    // The barrier's id lies one bit lower in LoomA's thread header.
    const uint32_t idShift = lower.Kernel().GetRenderCoreFamily() == RENDER_CORE_FAMILY::LOOM_A ? 12 : 11;
    const CNativeOperand header = lower.Base(LastDestination());
    const CNativeOperand barrierWord = header.Mask(1u << g_cBarrierDword);
    // For 3 threads and a header in register 5 this is 0x600 | 0x8000 | 0x50000 = 0x58600.
    const uint32_t threads =
        g_cThreadCount.Place(Source(1).Immediate()) | g_cThreadCountValid.Place(1) | g_cHeaderRegister.Place(header.Number());

    const CNativeEmitter vector = lower.Emit().Align16().NoMask().Width(4);
    TARN_TRY(vector.Shl(barrierWord, lower.SourceBase(0), Imm(idShift)));
    // The shift carries neighbouring bits of the thread header along. They must be cleared before
    // the Or, or they would mix with the thread count and the register number.
    TARN_TRY(vector.And(barrierWord, header, Imm(g_cBarrierId.Place(~0u))));
    TARN_TRY(vector.Or(barrierWord, header, Imm(threads)));
    TARN_TRY(vector.Width(8).Send(SHARED_FUNCTION::GATEWAY, Null(), header, BarrierDescriptor(lower)));
    return EmitBarrierWait(lower);
}

ErrorCode CIRBarrierInstructionLoomC::Initialize(const SHardwareWorkarounds& workarounds)
{
    if (Opcode() != SYNC)
        return CIRBarrierInstructionLoomA::Initialize(workarounds);
    // With the workaround, one register holds the query's payload and two its response, which
    // makes 3. Otherwise a single register takes the fence's own commit.
    return AllocateSyncOperands(workarounds.Has(WORKAROUND::FENCE_WAITS_ON_RESPONSE) ? 3 : 1);
}

ErrorCode CIRBarrierInstructionLoomC::EmitDataCacheFence(const CLowering& lower) const
{
    const CNativeOperand response = lower.DestinationBase(0);
    // Without a commit the fence is sent and the thread goes on at once, with or without the
    // workaround.
    if (!m_commitsFence)
        return EmitFenceMessage(lower, DATA_PORT::MEMORY, {}, m_fenceMode);
    if (!lower.Has(WORKAROUND::FENCE_WAITS_ON_RESPONSE))
    {
        TARN_TRY(EmitFenceMessage(lower, DATA_PORT::MEMORY, response, m_fenceMode));
        return EmitStall(lower, response);
    }

    // The fence's own commit can't be trusted, so the thread waits for a query that queues up behind it.
    const SMessageDescriptor query = lower.Kernel().Descriptors().PackDataPortReadDescriptor(
        {.length = 1, .responseLength = 2}, DATA_PORT::SAMPLER, DATA_PORT_READ::SURFACE_INFO, 0, 0);
    TARN_TRY(EmitFenceMessage(lower, DATA_PORT::MEMORY, {}, m_fenceMode));
    // The first response register doubles as the query's payload, so it is cleared before the
    // send, and the answer goes to the two registers after it.
    TARN_TRY(lower.Emit().NoMask().Mov(response, Imm(0u)));
    TARN_TRY(lower.Emit().Width(Width()).Send(SHARED_FUNCTION::SAMPLER_PORT, response + 1, response, query));
    // Has to read the query's answer; the payload register before it has no pending response and
    // wouldn't hold the thread.
    return EmitStall(lower, response + 1);
}

ErrorCode CIRBarrierInstructionLoomC::EmitFence(const CLowering& lower) const
{
    // The fence comes first, including its stall if it commits, so that a committed fence is
    // complete before this thread reports to the barrier.
    if (m_hasDataCacheFence)
        TARN_TRY(EmitDataCacheFence(lower));
    if (!m_hasGatewayBarrier)
        return ErrorCode::Ok();
    TARN_TRY(EmitBarrierMessage(lower));
    return EmitBarrierWait(lower);
}

ErrorCode CIRBarrierInstructionLoomD::Initialize(const SHardwareWorkarounds& workarounds)
{
    if (Opcode() != SYNC_VOTE)
        return CIRBarrierInstructionLoomC::Initialize(workarounds);
    TARN_REQUIRE(IsAnyOf(Width(), 8u, 16u, 32u));
    TARN_TRY(AllocateOperands({.sources = 1, .flagSources = 1, .destinations = 2}, 1));
    // A flag register holds 16 lanes, so 32 votes take two.
    FlagSource().SetRegisterCount(Width() == 32 ? 2 : 1);
    return ErrorCode::Ok();
}

DATA_PORT CIRBarrierInstructionLoomD::GetFenceVariant() const
{
    return DATA_PORT::MEMORY;
}

// Destination 0 receives the gateway's response and the last destination holds the header. Source
// 0 supplies the barrier dword, to which bit 30 is added to announce votes; the votes themselves
// follow in dword 3.
ErrorCode CIRBarrierInstructionLoomD::EmitNative(CNativeKernel& kernel) const
{
    if (Opcode() != SYNC_VOTE)
        return CIRBarrierInstructionLoomC::EmitNative(kernel);

    const CLowering lower(*this, kernel);
    const CNativeOperand header = lower.Base(LastDestination());
    const CNativeOperand flag = lower.FlagSource();
    const SMessageDescriptor descriptor =
        kernel.Descriptors().PackGatewayDescriptor({.length = 1, .responseLength = 1}, 0, false, g_cGatewayBarrier);

    TARN_TRY(lower.Single().Mov(header.UD(g_cBarrierDword), lower.SourceBase(0)));
    TARN_TRY(lower.Single().Or(header.UD(g_cBarrierDword), header.UD(g_cBarrierDword), Imm(g_cVotes.Place(1))));
    // Only the lower half of a flag register starts a dword.
    TARN_TRY(lower.Single().Mov(header.UD(g_cVoteDword), flag.Subregister() == 0 ? flag.UD() : flag));
    TARN_TRY(lower.Emit().NoMask().Width(Width()).Send(SHARED_FUNCTION::GATEWAY, lower.DestinationBase(0), header, descriptor));
    return EmitBarrierWait(lower);
}

} // namespace TARN
