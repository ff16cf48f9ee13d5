// Reads and writes of registers that an index picks: pixel inputs, single lanes and register arrays.
#include "ir/kinds/data_movement/register_moves.h"

namespace TARN
{

using enum NATIVE_TYPE;

namespace
{

/// The largest offset that an indirect operand adds by itself.
constexpr uint32_t g_cMaxAddressOffset = 511;

// Registers are addressed as one run of bytes, and the subregister counts dwords. With 32-byte
// registers, dword 3 of register 5 is at 32 * 5 + 4 * 3 = 172.
uint32_t ByteAddressOf(const CLowering& lower, const SIROperand& operand)
{
    const CNativeOperand start = lower.Base(operand);
    return g_cNativeRegisterSize * start.Number() + 4 * start.Subregister();
}

// The address register holds words, so the sum must fit in 16 bits.
CNativeOperand AddressImm(const CLowering& lower, const SIROperand& array, uint32_t byteOffset = 0)
{
    return Imm(ByteAddressOf(lower, array) + byteOffset, UW);
}

/// The byte offsets in the low word of each lane of a source.
CNativeOperand LaneOffsets(const CLowering& piece, const SIROperand& source, SRegion region = {16, 8, 2})
{
    // The default region takes every second word, the low one of each dword lane. A scalar source
    // has one offset, which its region repeats for all lanes. The piece index moves on to the
    // register that holds the offsets of the second half.
    return piece.Plain(source, UW, piece.PieceIndex()).Region(source.IsScalar() ? g_cScalarRegion : region);
}

bool IsKnownSize(SArrayElement element)
{
    return IsAnyOf(element.size, 1u, 2u, 4u);
}

// Sizes other than 1 and 2 become a dword, so callers check IsKnownSize first.
NATIVE_TYPE TypeOf(SArrayElement element)
{
    const NATIVE_TYPE type = element.size == 1 ? UB : element.size == 2 ? UW : UD;
    return WithSignednessOf(type, element.isSigned ? IR_TYPE::I32 : IR_TYPE::U32);
}

/// The registers of one array element.
uint32_t GetElementRegisters(const CLowering& lower)
{
    // This is also the distance between neighbouring elements: at width 16, element 3 begins at
    // register 6 of the array.
    return lower.Width() == 16 ? 2 : 1;
}

/// Moves an element into the low bytes of each lane of `result`, and zeros into the others.
ErrorCode LoadElement(const CNativeEmitter& emit, const CNativeOperand& result, const CNativeOperand& value,
                      DEPENDENCY_CONTROL dependency = DEPENDENCY_CONTROL::NONE)
{
    // A byte or word covers only part of its dword lane, so the lane is cleared first; the narrow
    // move would leave the old upper bytes. This doesn't extend the sign: a signed byte of -1
    // gives 0xFF.
    const uint32_t stride = GetLaneStride(value.Type());
    if (stride != 1)
        TARN_TRY(emit.Mov(result, Imm(0u)));
    return emit.Dependency(dependency).Mov(result.As(value.Type()).Stride(stride), value);
}

/// An insert starts from the old array, unless it works in place.
ErrorCode CopyArray(const CLowering& lower, uint32_t registers)
{
    // The step below relies on these widths, as one move then fills exactly the registers of one
    // element.
    TARN_REQUIRE(IsAnyOf(lower.Width(), 8u, 16u));
    if (lower.Instruction().Destination(0).Register() == lower.Instruction().Source(0).Register())
        return ErrorCode::Ok();
    for (uint32_t offset = 0; offset < registers; offset += GetElementRegisters(lower))
        TARN_TRY(lower.Lanes().Mov(lower.DestinationBase(0, offset), lower.SourceBase(0, offset)));
    return ErrorCode::Ok();
}

} // namespace

// Builds the table that EmitIndexedInputRead looks up: a word for each input, holding the byte
// address of its register. All words first get the fallback, then single dwords are overwritten
// where an indexed input needs another address.
ErrorCode EmitAddressTable(const CLowering& lower)
{
    constexpr uint32_t dwordsPerRegister = g_cNativeRegisterSize / 4;
    const CIRInstruction& table = lower.Instruction();
    const CNativeKernel& kernel = lower.Kernel();
    TARN_REQUIRE(lower.Width() == 8 && table.GetSourceCount() != 0);

    // The table has a word for each input. Those that are not indexed point at the first source, so any index is safe.
    const uint32_t registers = table.Destination(0).RegisterCount();
    const uint32_t fallback = ByteAddressOf(lower, table.Source(0));
    const uint32_t fallbackPair = fallback | fallback << 16;
    for (uint32_t offset = 0; offset < registers; ++offset)
        TARN_TRY(lower.Emit().NoMask().Mov(lower.DestinationBase(0, offset), Imm(fallbackPair)));

    // The sources carry no input numbers. They are handed out to the used slots in ascending
    // order, so the table instruction must list them in that order.
    uint32_t nextSource = 0;
    for (uint32_t dword = 0; dword < registers * dwordsPerRegister; ++dword)
    {
        uint32_t pair = 0;
        for (uint32_t word = 0; word < 2; ++word)
        {
            const uint32_t input = 2 * dword + word;
            const bool isIndexed = input <= kernel.GetPixelSlotCount() && kernel.IsPixelSlotUsed(input);
            TARN_REQUIRE(!isIndexed || nextSource < table.GetSourceCount());
            // Even inputs go to the low word and odd ones to the high word: input 5 is the high
            // word of dword 2.
            pair |= (isIndexed ? ByteAddressOf(lower, table.Source(nextSource++)) : fallback) << (16 * word);
        }
        // The fill above has already written the pairs that equal the fallback. Of the others,
        // dword 10 is dword 2 of the table's second register, with eight dwords to a register.
        if (pair != fallbackPair)
            TARN_TRY(
                lower.Single().Mov(lower.DestinationBase(0, dword / dwordsPerRegister).UD(dword % dwordsPerRegister), Imm(pair)));
    }
    return ErrorCode::Ok();
}

// Goes through two indirections in one address register: first each lane's address points into the
// table, then the word found there becomes the address of the input. The index must already be a
// byte offset into the table, so input 5 is 10.
ErrorCode EmitIndexedInputRead(const CLowering& lower)
{
    constexpr SRegion lowWords = {8, 4, 2};
    const CIRInstruction& read = lower.Instruction();
    const CNativeEmitter emit = lower.Lanes();
    const CNativeOperand addresses = AddressRegister().UW();

    // The index finds the input's address in the table, and source 2 the component within the input.
    TARN_TRY(emit.Add(addresses, LaneOffsets(lower, read.Source(0), lowWords), AddressImm(lower, read.Source(1))));
    // Reads the table through the addresses and replaces them with the sums, so the final move
    // reads the input itself.
    TARN_TRY(emit.Add(addresses, Indirect().UW().AddressPerRow(), LaneOffsets(lower, read.Source(2), lowWords)));
    return emit.Mov(lower.DestinationBase(0), Indirect().AddressPerRow());
}

// Reads one lane, picked by the last source, into a scalar. Where all lanes hold the same value,
// the index is ignored and a direct move does. Otherwise the address register gets the index in
// bytes, and the start of the lanes is the offset of the indirect operand.
ErrorCode EmitLaneRead(const CLowering& lower)
{
    constexpr uint32_t addressSubregister = 2;
    const CIRInstruction& read = lower.Instruction();
    const SIROperand& lanes = read.Source(0);
    const CNativeEmitter single = lower.Single();
    const CNativeOperand result = lower.DestinationBase(0);
    if (lanes.IsScalar() || lanes.IsReplicated())
        return single.Mov(result,
                          lower.Register(lanes.Register(), lanes.Element() + (lanes.IsReplicated() ? lanes.SwizzleOf(0) : 0)));

    TARN_REQUIRE(read.LastSource().IsPresent());
    CNativeOperand first = lower.Base(lanes);
    // At width 32 the lanes come in two sources of two registers each, but one index can only step
    // through adjacent registers. Unless source 1 follows directly, both are gathered in
    // destination 1. The copy ignores the mask, since the index may pick a disabled lane.
    if (lower.Width() == 32 && read.Source(1).Register() != lanes.Register() + 2)
    {
        const CNativeEmitter half = lower.Emit().Width(16).NoMask();
        first = lower.DestinationBase(1);
        TARN_TRY(half.Mov(first, lower.SourceBase(0)));
        TARN_TRY(half.Quarter(2).Mov(lower.DestinationBase(1, 2), lower.SourceBase(1)));
    }

    uint32_t address = g_cNativeRegisterSize * first.Number() + 4 * lanes.SwizzleOf(0);
    CNativeOperand index = lower.Register(read.LastSource().Register(), read.LastSource().Element());
    // A start that is too large for the operand's offset is added to the index instead, in dwords.
    // For register 20 that is 640 / 4 = 160, so index 5 becomes 165 and the shift below gives byte
    // 660. The result register holds the sum, which saves a temporary.
    if (address > g_cMaxAddressOffset)
    {
        TARN_TRY(single.Add(result.D(), index.D(), Imm(address / 4, D)));
        index = result;
        address = 0;
    }
    TARN_TRY(single.Shl(AddressRegister(addressSubregister).UW(), index, Imm(2u)));
    return single.Mov(result, Indirect(addressSubregister, static_cast<int32_t>(address)));
}

ErrorCode EmitIndexedReadImmediate(const CLowering& lower, SArrayElement element)
{
    TARN_REQUIRE(IsKnownSize(element));
    // The immediate counts elements, unlike the byte offsets of EmitIndexedReadRegister. At width
    // 16, element 3 with a byte offset of 64 is register 2 * 3 + 2 = 8.
    const uint32_t offset =
        GetElementRegisters(lower) * lower.Instruction().Source(0).Immediate() + element.byteOffset / g_cNativeRegisterSize;
    const NATIVE_TYPE type = TypeOf(element);
    const CNativeOperand value = lower.SourceBase(1, offset).As(type).Stride(GetLaneStride(type));
    return LoadElement(lower.Lanes(), lower.DestinationBase(0), value);
}

ErrorCode EmitIndexedReadRegister(const CLowering& lower, SArrayElement element)
{
    TARN_REQUIRE(IsKnownSize(element) && lower.Width() >= 8);
    const CIRInstruction& read = lower.Instruction();
    const NATIVE_TYPE type = TypeOf(element);
    const bool needsFollowUp = lower.Has(WORKAROUND::INDIRECT_READ_FOLLOW_UP);

    // Each half loads the address register afresh, so its load must come before the next half's
    // addresses.
    for (const CLowering& half : lower.Halves())
    {
        const CNativeEmitter emit = half.Lanes();
        const CNativeOperand result = lower.DestinationBase(0, half.PieceIndex());
        TARN_TRY(emit.Add(AddressRegister().UW(), LaneOffsets(half, read.Source(0)),
                          AddressImm(lower, read.Source(1), element.byteOffset)));
        TARN_TRY(LoadElement(emit, result, Indirect().As(type).AddressPerRow(),
                             needsFollowUp ? DEPENDENCY_CONTROL::NO_CLEAR : DEPENDENCY_CONTROL::NONE));
        if (needsFollowUp)
        {
            // Moves no lane, but releases the result; any other register serves as its source.
            const CNativeOperand other = Grf(result.Number() == 0 ? 1 : 0).As(type);
            // Selector 0 matches no lane. The load left the dependency on the result set, and
            // NO_CHECK keeps this move from waiting for it before clearing it.
            TARN_TRY(emit.Width(1).Dependency(DEPENDENCY_CONTROL::NO_CHECK).SpecialMov(result.As(type), other, Imm(0u)));
        }
    }
    return ErrorCode::Ok();
}

// Writes into the array of source 0 in place, one lane at a time. Destination 0 isn't the new
// array but a place for the writes of lanes that are disabled or fail the predicate, so it must
// not hold a live value.
ErrorCode EmitIndexedWrite(const CLowering& lower, SArrayElement element)
{
    constexpr uint32_t lanes = 8;
    TARN_REQUIRE(IsKnownSize(element) && lower.Width() == lanes);
    const CIRInstruction& write = lower.Instruction();
    const SIROperand& value = write.Source(2);
    const NATIVE_TYPE type = TypeOf({.size = element.size});
    const CNativeEmitter unmasked = lower.Lanes().NoMask();
    const CNativeOperand addresses = AddressRegister().UW();

    // Every lane is written, the disabled ones into destination 0.
    TARN_TRY(unmasked.Mov(addresses, AddressImm(lower, write.Destination(0))));
    // Only the enabled lanes that pass the predicate get an address in the array. This must follow
    // the unmasked move, which would otherwise overwrite these addresses.
    TARN_TRY(lower.Predicated().NoMask(false).Add(addresses, LaneOffsets(lower, write.Source(1)),
                                                  AddressImm(lower, write.Source(0), element.byteOffset)));
    for (uint32_t lane = 0; lane < lanes; ++lane)
    {
        const uint32_t dword = value.IsScalar() ? value.Element() : lane;
        // The narrow value is the low part of its dword lane: for words, lane 3 is element 6.
        const CNativeOperand data =
            value.IsImmediate() ? ImmediateOf(value, type) : lower.Base(value).As(type, dword * GetLaneStride(type));
        // A move of width 1 would otherwise depend on the mask bit of a single lane, whichever
        // lane it carries.
        TARN_TRY(unmasked.Width(1).Mov(Indirect(lane).As(type), data));
    }
    return ErrorCode::Ok();
}

// The old array is copied before the index is checked, so a dropped write still yields a complete
// array. At width 16, 8 registers hold 4 elements, and index 4 is the first to be dropped.
ErrorCode EmitConstantIndexWrite(const CLowering& lower)
{
    const CIRInstruction& insert = lower.Instruction();
    TARN_REQUIRE(insert.Source(1).IsImmediate());
    TARN_TRY(CopyArray(lower, insert.Destination(0).RegisterCount()));
    // A write past the end of the array is dropped, as it would land on other values.
    if (insert.Source(1).Immediate() >= insert.Destination(0).RegisterCount() / GetElementRegisters(lower))
        return ErrorCode::Ok();
    const uint32_t offset = GetElementRegisters(lower) * insert.Source(1).Immediate();
    // Lanes that fail the predicate keep the value copied from the old array.
    return lower.Predicated().Mov(lower.DestinationBase(0, offset), lower.Plain(2));
}

// Each lane may pick another element, so each gets its own address and its own move. The mask
// stays on for these moves, which skips disabled lanes; the predicate acts through the addresses
// instead.
ErrorCode EmitPerLaneIndexWrite(const CLowering& lower, uint32_t arrayRegisters)
{
    const CIRInstruction& insert = lower.Instruction();
    const SIROperand& value = insert.Source(2);
    // The lane selector takes the place of the only immediate.
    TARN_REQUIRE(!value.IsImmediate());
    TARN_TRY(CopyArray(lower, arrayRegisters));

    const CNativeEmitter emit = lower.Lanes();
    const CNativeOperand addresses = AddressRegister().UW();
    TARN_TRY(emit.Add(addresses, LaneOffsets(lower, insert.Source(1)), AddressImm(lower, insert.Destination(0))));
    if (insert.IsPredicated())
    {
        // The lanes that fail the predicate write into destination 1.
        TARN_TRY(emit.Predicate(insert.FlagSource().Register(), !insert.IsPredicateInverted())
                     .Mov(addresses, AddressImm(lower, insert.Destination(1))));
    }
    for (uint32_t lane = 0; lane < lower.Width(); ++lane)
    {
        // Eight lanes fill a register, so lane 11 is dword 3 of the value's second register.
        const CNativeOperand data = value.IsScalar() ? lower.Plain(value) : lower.Register(value.Register() + lane / 8, lane % 8);
        // The selector has one bit for each of 32 channels, counted from the channel group on:
        // lane 3 of group 2 is bit 19.
        TARN_TRY(emit.SpecialMov(Indirect(lane), data.Scalar(), Imm(1u << (lane + 8 * insert.ChannelGroup()) % 32)));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
