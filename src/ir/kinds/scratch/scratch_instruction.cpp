// The operands of spills and fills, and what allocation learns about them.
#include "ir/kinds/scratch/scratch_instruction.h"

#include "ir/def_use.h"
#include "ir/factory.h"
#include "ir/opcode_table.h"
#include "native/encoding/field_codes.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Sets up the operands of spills and fills and answers what allocation and lowering ask about
// them. CreateScratchInstruction picks a class by platform and runs Initialize, which checks the
// shape and lets a helper for the opcode allocate and size the operands. The later queries read
// that layout back, so they depend on Initialize having succeeded. Whether a destination exists
// matters as much as its size: it tells a buffered fill from a direct one, and a store with a
// payload from one that borrows a register.
constexpr SOperandView g_cPackedWords = {OPERAND_SELECTOR::BITS16, true};

} // namespace

ErrorCode CreateScratchInstruction(CRefPtr<CIRScratchInstructionLoomA>& made, CObjectPool& pool, IR_OPCODE opcode,
                                   const PLATFORM_STR& platform, uint32_t width, uint32_t headerWidth, uint32_t registerCount,
                                   IR_TYPE_SIZE dataSize, bool hasNoPayload)
{
    using LoomA = CIRScratchInstructionLoomA;
    using SClasses = SGenerationClasses<LoomA, LoomA, LoomA, LoomA, CIRScratchInstructionLoomD>;
    // Initialize takes headerWidth last, while this function takes it before registerCount. Both
    // are plain integers, so a mix-up would still compile.
    return Initialized(made, SClasses::New(pool, platform, opcode, width, dataSize), registerCount, hasNoPayload, headerWidth);
}

ErrorCode CIRScratchInstructionLoomA::Initialize(uint32_t registerCount, bool hasNoPayload, uint32_t headerWidth)
{
    const bool isDwords = m_dataSize == IR_TYPE_SIZE::BITS32;
    // The bound leaves room for a header: registerCount + 1 still fits in eight bits.
    TARN_REQUIRE((isDwords || IsSixteenBit() || IsSixtyFourBit()) && registerCount < UINT8_MAX);
    TARN_REQUIRE(Width() != 4 || isDwords);
    // Eight 64-bit lanes fill two registers; a count of one stands for four values, and the
    // lowering rearranges only that many lanes.
    TARN_REQUIRE(!IsSixtyFourBit() || Width() > 8 || (Width() == 8 && IsAnyOf(registerCount, 1u, 2u)));
    // Sixteen dword lanes are written two registers at a time. A count of 3 would make the second
    // write take registers 2 and 3, one past the value.
    TARN_REQUIRE(!isDwords || Width() != 16 || registerCount % 2 == 0);
    // The scratch accesses that build their header from a source.
    if (IsAnyOf(Opcode(), LOAD_SCRATCH_WITH_HEADER, STORE_SCRATCH_WITH_HEADER))
        TARN_REQUIRE(Width() != 4 && (!IsSixtyFourBit() || Width() == 8));

    switch (Opcode())
    {
    case LOAD_SCRATCH: TARN_TRY(InitializeLoad(registerCount)); break;
    case LOAD_SCRATCH_WITH_HEADER: TARN_TRY(InitializeLoadWithHeader(registerCount)); break;
    case STORE_SCRATCH:
    case STORE_SCRATCH_WITH_HEADER: TARN_TRY(InitializeStore(registerCount, hasNoPayload)); break;
    default: return TARN_FAIL("no case for this opcode");
    }
    // This has to follow the switch, whose helpers allocate the operands. A four-lane instruction
    // in a wider program still has its header in one register.
    Source(0).SetRegisterCount(Width() == 4 && headerWidth == 4 ? 2 : 1);
    if (IsScratchRead() && IsSixteenBit())
        SetDestinationSelector(0, g_cPackedWords);
    return ErrorCode::Ok();
}

ErrorCode CIRScratchInstructionLoomA::InitializeLoad(uint32_t registerCount)
{
    // A buffer takes the response where that is larger than the result or has another order.
    const bool hasBuffer = Width() == 4 || IsSixtyFourBit() || (IsSixteenBit() && Width() == 16);
    TARN_TRY(AllocateOperands({.sources = 2, .destinations = 1u + hasBuffer}));
    Destination(0).SetRegisterCount(registerCount);
    // Even a single register of 64-bit values needs two here, for a slot of low halves and one of
    // high halves. At width 4 the two are half registers, which the lowering reads as a single
    // block.
    if (hasBuffer)
        Destination(1).SetRegisterCount(IsSixtyFourBit() ? std::max(registerCount, 2u) : 2);
    return ErrorCode::Ok();
}

ErrorCode CIRScratchInstructionLoomA::InitializeLoadWithHeader(uint32_t registerCount)
{
    TARN_TRY(AllocateOperands({.sources = 3, .destinations = 2u + IsSixtyFourBit()}));
    // Sixteen-bit values are packed where they arrive.
    Destination(0).SetRegisterCount(!IsSixteenBit() ? registerCount : Width() == 16 ? 2 : 1);
    // Initialize admits only eight 64-bit lanes here, so one register of low halves and one of
    // high halves are enough.
    if (IsSixtyFourBit())
        Destination(2).SetRegisterCount(2);
    Source(1).SetRegisterCount(1);
    // A read sends nothing but its header.
    SetMessageLength(1);
    return ErrorCode::Ok();
}

void CIRScratchInstructionLoomA::SpreadPayloadOverHalfRegisters()
{
    // An eight-lane dword store goes from 2 registers to 4. The count is doubled in place, so a
    // second call would double it again.
    if (Opcode() == IR_OPCODE::STORE_SCRATCH && Width() != 4 && GetDestinationCount() != 0)
        Destination(0).SetRegisterCount(2 * Destination(0).RegisterCount());
}

ErrorCode CIRScratchInstructionLoomA::InitializeStore(uint32_t registerCount, bool hasNoPayload)
{
    const bool hasBase = Opcode() == STORE_SCRATCH_WITH_HEADER;
    // Sixteen words spread over dwords outgrow their register, and the halves of 64-bit values have to be gathered.
    const bool fitsInPlace = !IsSixtyFourBit() && !(IsSixteenBit() && Width() == 16);
    // The request for no payload is a wish: it is granted only to a STORE_SCRATCH whose data can
    // be sent from where it lies.
    const bool hasPayload = hasBase || !fitsInPlace || !hasNoPayload;
    TARN_TRY(AllocateOperands({.sources = 3u + hasBase, .destinations = hasPayload}));
    // Four lanes count two half registers of header and two of data. Otherwise it is the header
    // plus the slots of one write: 2 registers at width 8 and 3 at width 16, but 2 for sixteen
    // 64-bit lanes, which go out eight at a time.
    if (hasPayload)
        Destination(0).SetRegisterCount(Width() == 4 ? 4 : 1 + GetSlotsPerWrite());
    Source(1).SetRegisterCount(registerCount);
    if (hasBase)
    {
        Source(2).SetRegisterCount(1);
        // The length covers the header and the registers of the value; the base is added into the
        // header and takes no register of its own.
        SetMessageLength(registerCount + 1);
    }
    else if (IsSixteenBit())
    {
        SetSourceSelector(1, g_cPackedWords);
    }
    return ErrorCode::Ok();
}

// Drops the use that a fill holds of the spilled register through its slot operand, then the uses
// of the ordinary operands. The opcode matters because source 1 of LOAD_SCRATCH_WITH_HEADER is the
// base, not the slot.
ErrorCode CIRScratchInstructionLoomA::RemoveFromDefUse(CDefUseChains& chains)
{
    // While allocation runs, the slot is the number of the register that was spilled.
    if (Opcode() == LOAD_SCRATCH && chains.IsTracking())
        chains.RemoveUse(Source(1).Register(), *this);
    return CIRInstruction::RemoveFromDefUse(chains);
}

bool CIRScratchInstructionLoomA::IsScratchWrite() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::SCRATCH_WRITE);
}

bool CIRScratchInstructionLoomA::IsScratchRead() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::SCRATCH_READ);
}

IR_TYPE CIRScratchInstructionLoomA::GetSourceDataType(uint32_t source) const
{
    // Source 1 is the value in both stores; the header, base and slot have no data type.
    return IsScratchWrite() && source == 1 ? MakeDataType(m_dataSize, IR_TYPE_KIND::RAW) : IR_TYPE::UNTYPED;
}

IR_TYPE CIRScratchInstructionLoomA::GetDefaultDestinationType(uint32_t destination) const
{
    return IsScratchRead() && destination == 0 ? MakeDataType(m_dataSize, IR_TYPE_KIND::RAW) : IR_TYPE::UNTYPED;
}

bool CIRScratchInstructionLoomA::IsDedicatedDestination(uint32_t destination) const
{
    // What a store writes is only its payload. A fill's first destination is the result, and those
    // after it serve the message.
    return IsScratchWrite() || (IsScratchRead() && destination != 0);
}

bool CIRScratchInstructionLoomA::NeedsSeparateOperands(const PLATFORM_STR&) const
{
    // A fill through a buffer may send several reads, each with the header and each answered into the buffer: laid over the
    // header, the buffer would hand the next read the answer of the last as its header.
    return (IsScratchWrite() && GetDestinationCount() != 0) || Opcode() == LOAD_SCRATCH_WITH_HEADER ||
           (IsScratchRead() && GetDestinationCount() > 1 && Destination(1).IsPresent());
}

LANE_GROUP CIRScratchInstructionLoomA::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // Header and payload moves ignore the lane mask, so their registers belong to all lanes rather
    // than to a group.
    if (IsDedicatedDestination(destination) || (IsSixteenBit() && Width() == 8))
        return LANE_GROUP::ALL;
    return CIRInstruction::GetExecutionGroupCode(destination, part);
}

SOperandTie CIRScratchInstructionLoomA::ClassifyOperandAccess(uint32_t, uint32_t offset) const
{
    // A payload is the header followed by the value. With a header of one register, offset 0 is
    // source 0 and offset 2 is the second register of source 1.
    const uint32_t headerRegisters = Source(0).RegisterCount();
    if (offset < headerRegisters)
        return {OPERAND_TIE::GATHERED, 0, offset};
    return {OPERAND_TIE::GATHERED, 1, offset - headerRegisters};
}

uint32_t CIRScratchInstructionLoomA::GetPayloadPartRegister(uint32_t part) const
{
    // At width 4 the buffer also serves as the header, so every part gives the same register.
    if (Opcode() == LOAD_SCRATCH && Width() == 4)
        return GetPayloadBaseRegister();
    // Only the first two destinations count as parts; the third one, the buffer of a 64-bit fill
    // with a base, is not reported.
    const bool exists = part < std::min(GetDestinationCount(), 2u) && (part == 0 || Destination(1).IsPresent());
    return exists ? Destination(part).Register() : g_cNoPayloadRegister;
}

uint32_t CIRScratchInstructionLoomA::GetPayloadBaseRegister() const
{
    // This fill sends its header source directly, without a copy, so the base is a source and not
    // a destination.
    if (Opcode() == LOAD_SCRATCH && Width() != 4)
        return Source(0).Register();
    const uint32_t payload = IsScratchRead() ? 1 : 0;
    // A store without a payload gets 0. EmitStoreInPlace does not use it, as it works out its
    // header from the register in front of the value.
    return payload < GetDestinationCount() ? Destination(payload).Register() : 0;
}

DATA_PORT CIRScratchInstructionLoomA::GetWriteMessageVariant() const
{
    return DATA_PORT::NONE;
}

DATA_PORT CIRScratchInstructionLoomD::GetWriteMessageVariant() const
{
    // Consulted by the store that builds its header from a base; STORE_SCRATCH packs a scratch
    // descriptor that takes no port.
    return DATA_PORT::MEMORY;
}

} // namespace TARN
