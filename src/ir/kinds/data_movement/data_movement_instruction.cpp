// The operands of the opcodes that all generations share, and which routine lowers each.
#include "ir/kinds/data_movement/movement_message.h"
#include "ir/kinds/data_movement/register_moves.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

ErrorCode SetRegisterCounts(std::span<SIROperand> slots, std::initializer_list<uint32_t> counts)
{
    for (uint32_t index = 0; index < std::min(slots.size(), counts.size()); ++index)
    {
        TARN_REQUIRE(counts.begin()[index] <= UINT8_MAX);
        slots[index].SetRegisterCount(counts.begin()[index]);
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CIRDataMovementInstruction::LayOut(SOperandCounts counts, RegisterCounts sources, RegisterCounts destinations)
{
    TARN_TRY(AllocateOperands(counts));
    TARN_TRY(SetRegisterCounts(Sources(), sources));
    return SetRegisterCounts(Destinations(), destinations);
}

ErrorCode CIRDataMovementInstruction::ReservePayload(uint32_t length)
{
    length = RoundUp(length, GetHeaderRegisterCount());
    TARN_REQUIRE(length <= UINT8_MAX);
    SetMessageLength(length);
    LastDestination().SetRegisterCount(length);
    return ErrorCode::Ok();
}

ErrorCode CIRDataMovementInstruction::LayOutWrite(RegisterCounts sources, uint32_t registerCount, uint32_t payloadLength)
{
    m_dataRegisterCount = registerCount;
    m_dataCount = Width() == 4 ? 0 : registerCount;
    TARN_TRY(LayOut({.sources = 1 + static_cast<uint32_t>(sources.size()), .destinations = 1}, {GetHeaderRegisterCount()}, {}));
    TARN_TRY(SetRegisterCounts(Sources().subspan(1), sources));
    return ReservePayload(payloadLength);
}

ErrorCode CIRDataMovementInstruction::InitializeIndexedWrite(uint32_t registerCount)
{
    const uint32_t header = GetHeaderRegisterCount();
    if (Opcode() == STORE_STATELESS_BLOCK_INDEXED)
        return LayOutWrite({registerCount, registerCount, 0}, registerCount, header + registerCount);
    if (Width() == 4)
        return LayOutWrite({1, 1, 0}, 1, 3 * header);
    return LayOutWrite({registerCount, registerCount, 0}, registerCount, header + 2 * registerCount);
}

ErrorCode CIRDataMovementInstruction::Initialize(uint32_t registerCount, uint32_t arraySize, uint32_t tableSize,
                                                 bool hasHeaderSource)
{
    m_hasHeaderSource = hasHeaderSource;
    // Four registers are 32 lanes: two operands and two flags.
    const uint32_t flags = registerCount == 4 ? 2 : 1;

    switch (Opcode())
    {
    case STORE_STATELESS_PER_LANE:
    case STORE_STATELESS_DUAL_INDEXED:
    case STORE_STATELESS_BLOCK_INDEXED: return InitializeIndexedWrite(registerCount);

    case COPY:
    case BITCAST:
    case EXTRACT_BYTE0:
    case EXTRACT_BYTE1:
    case EXTRACT_BYTE2:
    case EXTRACT_BYTE3:
    case EXTRACT_WORD0:
    case EXTRACT_WORD1: return AllocateOperands({.sources = 1, .destinations = 1}, registerCount);
    case PACK_U8: return AllocateOperands({.sources = 8, .destinations = 1}, registerCount);
    case PACK_U16: return AllocateOperands({.sources = 4, .destinations = 1}, registerCount);
    case KEEP_ALIVE: return AllocateOperands({.sources = 1}, registerCount);
    case LANE_ID: return AllocateOperands({.destinations = 1}, registerCount);
    case BROADCAST:
    case BROADCAST_ALT:
    case BROADCAST_QUAD:
        TARN_TRY(LayOut({.sources = 1, .destinations = 1}, {1}, {registerCount}));
        Source(0).SetScalar(Opcode() != BROADCAST_QUAD);
        Source(0).SetReplicated(Opcode() == BROADCAST_QUAD);
        return ErrorCode::Ok();

    case COPY_FLAG: return AllocateOperands({.flagSources = 1, .flagDestinations = 1});
    case COPY_FLAG_VIA_REGISTER:
        return AllocateOperands({.flagSources = 1, .destinations = 1, .flagDestinations = 1}, registerCount);
    case FLAG_TO_LANES:
        TARN_TRY(AllocateOperands({.flagSources = 1, .destinations = flags}, registerCount / flags));
        FlagSource().SetRegisterCount(flags);
        return ErrorCode::Ok();
    case FLAG_TO_WORD: return AllocateOperands({.flagSources = 1, .destinations = 1}, registerCount);
    case FLAG_AND_IMM_TO_WORD: return AllocateOperands({.sources = 1, .flagSources = 1, .destinations = 1}, registerCount);
    case LANES_TO_FLAG:
        TARN_TRY(AllocateOperands({.sources = flags, .destinations = 1, .flagDestinations = 1}, registerCount / flags));
        Destination(0).SetRegisterCount(0);
        FlagDestination().SetRegisterCount(flags);
        return ErrorCode::Ok();
    case WORD_TO_FLAG:
    case MASK_TO_FLAG: return AllocateOperands({.sources = 1, .flagDestinations = 1}, 1);
    case AND_WORDS_TO_FLAG: return AllocateOperands({.sources = 2, .flagDestinations = 1}, 1);
    case EXECUTION_MASK_TO_FLAG: return AllocateOperands({.flagDestinations = 1});
    case SELECT_ENABLED_HALF: return AllocateOperands({.sources = 1, .destinations = 1, .flagDestinations = 1}, registerCount);

    case READ_INPUT_INDEXED:
        // The inputs follow the index, the table and the component offsets, to keep them alive.
        TARN_TRY(AllocateOperands({.sources = 3 + arraySize, .destinations = 1}, 1));
        return SetRegisterCounts(Sources(), {1, registerCount * tableSize, registerCount});
    case BUILD_ADDRESS_TABLE:
        TARN_TRY(AllocateOperands({.sources = arraySize, .destinations = 1}, 1));
        return SetRegisterCounts(Destinations(), {registerCount * tableSize});
    default: return TARN_FAIL("no case for this opcode");
    }
}

void CIRDataMovementInstruction::ConvertToScalarForm()
{
    const uint32_t valueRegisters = IsSixtyFourBit() ? 2 : 1;
    for (SIROperand& destination : DestinationSlots())
        destination.SetRegisterCount(std::min(destination.RegisterCount(), valueRegisters));
    for (uint32_t index = 0; index < GetCountedSourceCount(); ++index)
    {
        SIROperand& source = Source(index);
        if (source.IsPresent() && AcceptsScalarSources())
            SetSourceRegister(index, source.Register(), source.Element());
        else if (source.IsPresent())
            source.SetRegisterCount(valueRegisters);
    }
    for (SIROperand& flag : FlagSources())
        flag.SetRegisterCount(flag.IsPresent());
    MarkNarrowedToSimd8();
}

ErrorCode CIRDataMovementInstruction::EmitNative(CNativeKernel& kernel) const
{
    CMovementMessage lower(*this, kernel);
    switch (Opcode())
    {
    case LOAD_CONSTANT_UNIFORM: return EmitConstantRead(lower);
    case LOAD_CONSTANT_PER_LANE: return EmitOffsetRead(lower);
    case LOAD_CONSTANT_DUAL: return EmitDualOffsetRead(lower);
    case LOAD_CONSTANT_DUAL_INDEXED: return EmitVectorDualOffsetRead(lower);
    case LOAD_CONSTANT_BLOCK:
    case LOAD_CONSTANT_BLOCK_UNCLAMPED: return EmitBlockRead(lower);
    case LOAD_CONSTANT_BLOCK_INDEXED: return EmitBlockReadIndexed(lower);
    case LOAD_CONSTANT_VIA_SAMPLER:
        return Destination(0).RegisterCount() == 4 ? EmitSamplerLoadFourRegisters(lower) : EmitSamplerLoadByOffsets(lower);
    case LOAD_CONSTANT_VIA_SAMPLER_PER_LANE: return EmitSamplerLoad(lower);

    case LOAD_STATELESS_PER_LANE: return EmitStatelessOffsetRead(lower);
    case LOAD_STATELESS_DUAL: return EmitStatelessDualOffsetRead(lower);
    case LOAD_STATELESS_DUAL_INDEXED: return EmitStatelessDualOffsetReadIndexed(lower);
    case STORE_STATELESS_PER_LANE: return EmitStatelessOffsetWrite(lower);
    case STORE_STATELESS_DUAL: return EmitStatelessDualOffsetWrite(lower);
    case STORE_STATELESS_DUAL_INDEXED: return EmitStatelessDualOffsetWriteIndexed(lower);
    case STORE_STATELESS_BLOCK:
    case STORE_STATELESS_BLOCK_INDEXED: return EmitStatelessBlockWrite(lower);

    case COPY:
    case BITCAST: return EmitRegisterCopy(lower);
    case BROADCAST:
    case BROADCAST_ALT: return EmitBroadcast(lower);
    case BROADCAST_QUAD: return EmitQuadBroadcast(lower);
    case LANE_ID: return EmitLaneIds(lower);
    case EXTRACT_BYTE0: return EmitExtract(lower, NATIVE_TYPE::UB, 0);
    case EXTRACT_BYTE1: return EmitExtract(lower, NATIVE_TYPE::UB, 1);
    case EXTRACT_BYTE2: return EmitExtract(lower, NATIVE_TYPE::UB, 2);
    case EXTRACT_BYTE3: return EmitExtract(lower, NATIVE_TYPE::UB, 3);
    case EXTRACT_WORD0: return EmitExtract(lower, NATIVE_TYPE::UW, 0);
    case EXTRACT_WORD1: return EmitExtract(lower, NATIVE_TYPE::UW, 1);
    case PACK_U8: return EmitPack(lower, NATIVE_TYPE::UB);
    case PACK_U16: return EmitPack(lower, NATIVE_TYPE::UW);
    case READ_INPUT_INDEXED: return EmitIndexedInputRead(lower);
    case BUILD_ADDRESS_TABLE: return EmitAddressTable(lower);
    case KEEP_ALIVE: return ErrorCode::Ok();

    case COPY_FLAG: return EmitFlagCopy(lower);
    case COPY_FLAG_VIA_REGISTER: return EmitFlagCopyViaRegister(lower);
    case FLAG_TO_LANES: return EmitFlagToLanes(lower);
    case FLAG_TO_WORD: return EmitFlagToWord(lower);
    case FLAG_AND_IMM_TO_WORD: return EmitMaskedFlagToWord(lower);
    case LANES_TO_FLAG: return EmitLanesToFlag(lower);
    case WORD_TO_FLAG:
    case MASK_TO_FLAG:
    case AND_WORDS_TO_FLAG: return EmitWordsToFlag(lower);
    case EXECUTION_MASK_TO_FLAG: return EmitExecutionMaskToFlag(lower);
    case SELECT_ENABLED_HALF: return EmitSelectEnabledHalf(lower);
    default: return TARN_FAIL("no case for this opcode");
    }
}

} // namespace TARN
