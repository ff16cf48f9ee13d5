// What LoomA and LoomB add: the operands of the reads, register arrays, the control register and the pixel interpolator.
#include "ir/kinds/data_movement/data_movement_generations.h"
#include "ir/kinds/data_movement/register_moves.h"
#include "ir/lowering/message_lowering.h"
#include "ir/opcode_table.h"
#include "native/encoding/data_port_fields.h"

namespace TARN
{

using enum IR_OPCODE;

namespace
{

// Every control-mode opcode here reads and writes this one register, which holds the rounding
// field and the denormal bits together, so each change has to leave the other fields as they were.
constexpr CNativeOperand g_cControlRegister = Arf(ARCHITECTURE_REGISTER::CONTROL);

// Replaces the rounding field by a read, modify and write of the control register: the AND clears
// the field and an OR then places the new mode in it.
ErrorCode EmitControlFieldWrite(const CLowering& lower, ROUNDING_MODE mode)
{
    // The field must be cleared first because an OR can only add bits. Going from one mode to
    // another without it would leave a mixture of both codes.
    TARN_TRY(lower.Single().And(g_cControlRegister, g_cControlRegister, Imm(~CONTROL_FIELD::ROUNDING_MODE.Place(~0u))));
    // For this mode the cleared field is already the final value, so one instruction is enough.
    if (mode == ROUNDING_MODE::NEAREST_EVEN)
        return ErrorCode::Ok();
    return lower.Single().Or(g_cControlRegister, g_cControlRegister,
                             Imm(CONTROL_FIELD::ROUNDING_MODE.Place(static_cast<uint32_t>(mode))));
}

// Sets or clears the denormal bits that source 0 selects and leaves the bits of unselected types
// alone. The source must be an immediate, since the mask is computed while lowering.
ErrorCode EmitControlBitsUpdate(const CLowering& lower, bool keepsDenormals)
{
    // Source 0 has a bit for each of halves, singles and doubles.
    constexpr SWordField controlBits[] = {CONTROL_FIELD::HALF_DENORMALS, CONTROL_FIELD::SINGLE_DENORMALS,
                                          CONTROL_FIELD::DOUBLE_DENORMALS};
    uint32_t mask = 0;
    // With an immediate of 5, types 0 and 2 match, so the mask holds the half and double bits.
    // SET_DENORM_MODE ORs that mask in, and CLEAR_DENORM_MODE ANDs with its complement. An
    // immediate of 0 gives an empty mask, and either form then leaves the register unchanged.
    for (uint32_t type = 0; type < std::size(controlBits); ++type)
        mask |= controlBits[type].Place((lower.Instruction().Source(0).Immediate() >> type & 1) != 0);
    return keepsDenormals ? lower.Single().Or(g_cControlRegister, g_cControlRegister, Imm(mask))
                          : lower.Single().And(g_cControlRegister, g_cControlRegister, Imm(~mask));
}

ErrorCode EmitArchRegisterCopy(const CLowering& lower)
{
    // The move carries a thread switch and copies just one word, word 1 of register 0 into word 2
    // of the state register.
    return lower.Single().ThreadSwitch().Mov(Arf(ARCHITECTURE_REGISTER::STATE).UW(2), Grf(0).UW(1));
}

/// Source 0 holds the sample number in the position that it has in the descriptor.
ErrorCode EmitPixelInterpolatorRequest(const CLowering& lower)
{
    constexpr uint32_t atSamplePosition = 1;
    const CIRInstruction& request = lower.Instruction();
    const SIROperand& sample = request.Source(0);
    // Other widths are refused because the register counts below and the simd16 flag cover just
    // these two.
    TARN_REQUIRE(IsAnyOf(lower.Width(), 8u, 16u) && sample.IsPresent());

    // One coordinate takes 1 register at 8 lanes and 2 at 16, so the second coordinate begins at
    // register 1 or 2 of the destination.
    const uint32_t coordinateRegisters = lower.Width() / 8;
    const CNativeEmitter emit = lower.Lanes().Quarter(0);
    // The predicated send leaves the lanes that are switched off unwritten, and they must show the
    // tied value. It is therefore copied in before the send, both coordinates of it, unless the
    // tied source already has the destination's register.
    if (request.IsPredicated() && request.GetTiedSourceCount() != 0 &&
        request.TiedSource(0).Register() != request.Destination(0).Register())
    {
        for (const uint32_t offset : {0u, coordinateRegisters})
            TARN_TRY(emit.NoMask().Mov(lower.DestinationBase(0, offset).D(),
                                       lower.Plain(request.TiedSource(0), NATIVE_TYPE::D, offset)));
    }

    // Channel groups count quarters of eight lanes, so groups 2 and 3 are the upper sixteen lanes.
    const SInterpolatorMessage message = {.secondSlotGroup = request.ChannelGroup() >= 2,
                                          .simd16 = lower.Width() == 16,
                                          .mode = atSamplePosition,
                                          .linear = request.Opcode() == EVAL_AT_SAMPLE_NOPERSPECTIVE};
    // The sample number is merged by a plain OR without a shift, which is why source 0 must hold
    // it in its descriptor position and with no other bits set. The response is 2 registers at 8
    // lanes and 4 at 16, the same as the two coordinates take.
    TARN_TRY(lower.Single().Or(AddressRegister(), lower.Register(sample.Register(), sample.Element()),
                               emit.Descriptors().PackInterpolatorDescriptor({1, 2 * coordinateRegisters}, message)));
    // The send is predicated here, unlike the copy above, which has to reach every lane.
    return lower.Predicated(emit).Send(SHARED_FUNCTION::PIXEL_INTERPOLATOR, lower.DestinationBase(0).UW(), lower.Base(sample),
                                       AddressRegister().Scalar());
}

} // namespace

// ---- Operands

ErrorCode CIRDataMovementInstructionLoomA::Initialize(uint32_t registerCount, uint32_t arraySize, uint32_t tableSize,
                                                      bool hasHeaderSource)
{
    // This must be stored before any layout is made: HasMessageHeader consults it for opcodes with
    // an optional header, and LayOutRead counts a source for it.
    m_hasHeaderSource = hasHeaderSource;
    if (IsDataPortMessage() || IsStatelessRead())
        return InitializeRead(registerCount);

    // Used as a number below: a predicated array operation gets one flag source, and ARRAY_INSERT
    // also gets one more destination.
    const uint32_t predicate = IsPredicated();
    switch (Opcode())
    {
    case STORE_STATELESS_DUAL:
        // The payload has room for two headers, then the data. With a header of 1 register and 2
        // registers of data that makes 4.
        return LayOutWrite({registerCount, 0}, registerCount, 2 * GetHeaderRegisterCount() + registerCount);
    case STORE_STATELESS_BLOCK: return LayOutWrite({registerCount, 0}, registerCount, GetHeaderRegisterCount() + registerCount);

    case FIRST_ENABLED_LANE: SetNoMask(); return AllocateOperands({.destinations = 1});
    // The lane is named by a source and not by the execution mask, so the read has to work even
    // where the current lanes are switched off.
    case READ_LANE:
        SetNoMask();
        // The two halves of 32 lanes may have to be gathered in destination 1.
        if (Width() == 32)
            return LayOut({.sources = 3, .destinations = 2}, {registerCount, registerCount, 1}, {1, 4});
        return LayOut({.sources = 2, .destinations = 1}, {registerCount, 1}, {1});

    case SET_ROUNDING_RTZ:
    case SET_ROUNDING_RTP:
    case SET_ROUNDING_RTN:
    case SET_ROUNDING_RTE:
    case COPY_HEADER_TO_STATE_REGISTER: return ErrorCode::Ok();
    case CLEAR_DENORM_MODE:
    case SET_DENORM_MODE: return AllocateOperands({.sources = 1}, 1);

    // Source 0 is the index and source 1 is the whole array. The list form below gives each array
    // register its own source instead.
    case ARRAY_READ: return LayOut({.sources = 2, .destinations = 1}, {registerCount, arraySize}, {registerCount});
    case ARRAY_READ_LIST:
        // The list needs at least one element. An array of 3 gives 4 sources, the index first.
        TARN_REQUIRE(arraySize != 0);
        return AllocateOperands({.sources = 1 + arraySize, .destinations = 1}, registerCount);
    case ARRAY_WRITE:
        // The single-register destination is a dedicated one, while the array itself is source 0
        // and is updated in place.
        return LayOut({.sources = 3, .flagSources = predicate, .destinations = 1}, {arraySize, registerCount, registerCount},
                      {1});
    case ARRAY_INSERT:
        // Destination 0 is the updated array, tied to source 0 register by register. The second
        // destination exists just for the predicated form and is the one that
        // IsDedicatedDestination reports.
        return LayOut({.sources = 3, .flagSources = predicate, .destinations = 1 + predicate},
                      {arraySize, registerCount, registerCount}, {arraySize, registerCount});

    case EVAL_AT_SAMPLE_NOPERSPECTIVE:
    case EVAL_AT_SAMPLE_PERSPECTIVE:
        // The result is two coordinates, so it takes twice the registers of one value.
        return LayOut({.sources = 1, .flagSources = predicate, .destinations = 1}, {1}, {2 * registerCount});
    default: return CIRDataMovementInstruction::Initialize(registerCount, arraySize, tableSize, hasHeaderSource);
    }
}

// Chooses source sizes, data count and payload length for each read. The payload becomes the last
// destination, which GetPayloadBaseRegister later relies on.
ErrorCode CIRDataMovementInstructionLoomA::InitializeRead(uint32_t registerCount)
{
    // This is 0 or 1 and serves both as a register count and as a factor, so the header drops out
    // of the sums when there is none.
    const uint32_t header = HasMessageHeader();
    const uint32_t wholeRegister = GetHeaderRegisterCount();
    // The offsets start in a native register of their own, also where the header is two half registers.
    const uint32_t offsetsStart = header * wholeRegister;
    // At a width of 4 the count is stored as 0, whatever a case below passes in.
    const auto setDataCount = [&](uint32_t count) { m_dataCount = Width() == 4 ? 0 : count; };
    setDataCount(registerCount);

    switch (Opcode())
    {
    case LOAD_CONSTANT_VIA_SAMPLER_PER_LANE:
        // Results of 8 registers need 2 registers of offsets and a data count of 2; results of 4
        // need 1 and keep a count of 4. Other sizes fall through to the layout with one offset
        // register for each result register.
        if (IsAnyOf(registerCount, 4u, 8u))
        {
            // Four components come back for each register of offsets.
            const uint32_t offsets = registerCount / 4;
            setDataCount(registerCount == 8 ? 2 : registerCount);
            TARN_TRY(LayOutRead(header, {offsets, 0}, registerCount, header + offsets));
            // LayOutRead gives the trailing sources one register each, so the binding index is
            // widened after that call; done earlier, the size would be overwritten.
            if (m_hasDynamicBindingIndex)
                LastSource().SetRegisterCount(offsets);
            return ErrorCode::Ok();
        }
        [[fallthrough]];
    case LOAD_CONSTANT_PER_LANE:
    case LOAD_STATELESS_PER_LANE: return LayOutRead(header, {registerCount, 0}, registerCount, header + registerCount);
    case LOAD_CONSTANT_BLOCK_INDEXED:
    case LOAD_CONSTANT_BLOCK_INDEXED_ADDR64: return LayOutRead(header, {registerCount, 0}, registerCount, registerCount);

    case LOAD_CONSTANT_DUAL:
    case LOAD_CONSTANT_DUAL_ADDR64: return LayOutRead(offsetsStart, {0, 0}, registerCount, header + registerCount);
    case LOAD_STATELESS_DUAL: return LayOutRead(wholeRegister, {0}, registerCount, offsetsStart + registerCount);
    case LOAD_STATELESS_DUAL_INDEXED:
        setDataCount(1);
        // The fourth count applies just when there is a dynamic binding index. The second
        // destination gets its size from ReservePayload.
        TARN_TRY(
            LayOut({.sources = 3u + m_hasDynamicBindingIndex, .destinations = 2}, {wholeRegister, 1, 0, 1}, {registerCount}));
        return ReservePayload(2 * wholeRegister);

    case LOAD_CONSTANT_DUAL_INDEXED: return LayOutRead(header, {1, 0, 0}, registerCount, offsetsStart + 1);
    case LOAD_CONSTANT_DUAL_INDEXED_ADDR64: return LayOutRead(header, {1, 0, 0}, registerCount, header + 1);
    case LOAD_CONSTANT_VIA_SAMPLER:
        // Without a header, a result of 4 registers reserves 4 payload registers, while a result
        // of 3 reserves 1.
        return LayOutRead(header, {1, 0, 0}, registerCount, offsetsStart + (IsAnyOf(registerCount, 2u, 4u) ? registerCount : 1));

    // The count of 0 has to be set before falling through, because the shared case leaves the data
    // count alone.
    case LOAD_CONSTANT_BLOCK_UNCLAMPED: setDataCount(0); [[fallthrough]];
    case LOAD_CONSTANT_BLOCK:
    case LOAD_CONSTANT_BLOCK_ADDR64: return LayOutRead(wholeRegister, {0}, registerCount, wholeRegister);
    // The 64-bit addresses take two registers for each result register. This source is itself sent
    // as the payload, so no payload destination is reserved.
    case LOAD_CONSTANT_PER_LANE_ADDR64: return LayOut({.sources = 1, .destinations = 1}, {2 * registerCount}, {registerCount});
    default: return TARN_FAIL("no case for this opcode");
    }
}

/// With no `headerRegisters` there is no header.
ErrorCode CIRDataMovementInstructionLoomA::LayOutRead(uint32_t headerRegisters, RegisterCounts offsets, uint32_t resultRegisters,
                                                      uint32_t payloadLength)
{
    // Also the position of the first offset source: 1 behind a header, 0 without one.
    uint32_t source = headerRegisters != 0;
    // The order is header, offsets, header source, binding index. A header, two offsets and both
    // optional sources make 5. The emitters find their operands by these positions, and LastSource
    // must remain the binding index.
    const uint32_t sources = source + static_cast<uint32_t>(offsets.size()) + m_hasHeaderSource + m_hasDynamicBindingIndex;
    TARN_TRY(LayOut({.sources = sources, .destinations = 2}, {headerRegisters}, {resultRegisters}));
    // A count of 0 is for an offset that takes no register, such as an immediate. With no header,
    // the first pass also replaces the 0 that LayOut was given for source 0.
    for (const uint32_t registers : offsets)
        Source(source++).SetRegisterCount(registers);
    // What remains after the offsets is the header source and the binding index, as far as they
    // are present.
    for (SIROperand& scalar : Sources().subspan(source))
        scalar.SetRegisterCount(1);
    return ReservePayload(payloadLength);
}

ErrorCode CIRDataMovementInstructionLoomA::InitializeWithPayloadLayout(uint32_t registerCount, uint32_t payloadLayout,
                                                                       bool hasHeaderSource)
{
    TARN_REQUIRE(Opcode() == STORE_STATELESS_BLOCK);
    m_hasHeaderSource = hasHeaderSource;
    m_payloadLayout = payloadLayout;
    // Layouts 1 and 2 have two header registers whatever the usual count is, so 4 registers of
    // data make a payload of 6.
    const uint32_t header = IsAnyOf(payloadLayout, 1u, 2u) ? 2 : GetHeaderRegisterCount();
    TARN_TRY(LayOutWrite({registerCount, 0}, registerCount, header + registerCount));
    m_dataCount = 0;
    return ErrorCode::Ok();
}

// ---- Queries

bool CIRDataMovementInstructionLoomA::SetsRoundingMode() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::SETS_ROUNDING_MODE);
}

bool CIRDataMovementInstructionLoomA::IsOrdered() const
{
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::WRITES_THREAD_STATE);
}

bool CIRDataMovementInstructionLoomA::IsPlainInstruction() const
{
    return IsHoistableLoad() || IsPerLaneOffsetRead() || Opcode() == FIRST_ENABLED_LANE || CIRInstruction::IsPlainInstruction();
}

// FIRST_ENABLED_LANE gets a different answer here than from IsPlainInstruction, which accepts it.
// Neither lane read depends on the flag argument.
bool CIRDataMovementInstructionLoomA::IsPlainInstructionFor(bool allowsFlagDestination) const
{
    // The two lane reads, of which only the read of a given lane is a plain instruction.
    if (IsAnyOf(Opcode(), FIRST_ENABLED_LANE, READ_LANE))
        return Opcode() == READ_LANE;
    return CIRInstruction::IsPlainInstructionFor(allowsFlagDestination);
}

bool CIRDataMovementInstructionLoomA::HasSameAttributes(const CIRInstruction& instruction) const
{
    // The cast is unchecked, so callers must pass an instruction of this class. A new field that
    // changes the emitted code belongs in this comparison, or two different instructions would
    // count as equal.
    const auto& other = static_cast<const CIRDataMovementInstructionLoomA&>(instruction);
    return m_element == other.m_element && m_arrayRegisterCount == other.m_arrayRegisterCount &&
           m_payloadLayout == other.m_payloadLayout && m_hasDynamicBindingIndex == other.m_hasDynamicBindingIndex &&
           CIRDataMovementInstruction::HasSameAttributes(other);
}

IR_TYPE CIRDataMovementInstructionLoomA::GetSourceDataType(uint32_t source) const
{
    return Opcode() == ARRAY_READ && source == 1 ? IR_TYPE::U32 : CIRDataMovementInstruction::GetSourceDataType(source);
}

// For example, a lane read of 32 lanes has two destinations and reports number 1, while a narrower
// one has just number 0 and reports none unless it is a message.
bool CIRDataMovementInstructionLoomA::IsDedicatedDestination(uint32_t destination) const
{
    // The first destination of these is a dedicated one.
    if (IsAnyOf(Opcode(), COPY_FLAG_VIA_REGISTER, LANES_TO_FLAG, ARRAY_WRITE))
        return destination == 0;
    if (destination + 1 != GetDestinationCount())
        return false;
    // So is the last one of a message, and that of a lane read or an array insert.
    return MessageLength() != 0 || (destination != 0 && IsAnyOf(Opcode(), READ_LANE, ARRAY_INSERT));
}

LANE_GROUP CIRDataMovementInstructionLoomA::GetExecutionGroupCode(uint32_t destination, uint32_t part) const
{
    // This comes first because a dedicated destination or an unmasked instruction is written
    // regardless of which lanes run, whatever the opcode rules below say.
    if (IsNoMask() || IsDedicatedDestination(destination))
        return LANE_GROUP::ALL;
    // The array read and insert follow the lanes of the instruction, not the data-movement rule.
    if (IsAnyOf(Opcode(), ARRAY_READ, ARRAY_INSERT))
        return CIRInstruction::GetExecutionGroupCode(destination, part);
    return Opcode() == ARRAY_READ_LIST ? QuarterLanes(0) : CIRDataMovementInstruction::GetExecutionGroupCode(destination, part);
}

// True when the offsets already have the exact form of the one-register payload: no header before
// them, starting at element 0, neither scalar nor replicated, and in their original component
// order. Any other form has to be moved into place first.
bool CIRDataMovementInstructionLoomA::OffsetsCanBePayload() const
{
    if (Opcode() != LOAD_CONSTANT_DUAL_INDEXED || IsDualOffset() || HasMessageHeader() || !QueryDestination(1))
        return false;
    const SIROperand& offsets = Source(0);
    return Destination(1).RegisterCount() == 1 && offsets.RegisterCount() == 1 && offsets.Element() == 0 && !offsets.IsScalar() &&
           !offsets.IsReplicated() && offsets.Swizzle() == g_cIdentitySwizzle;
}

bool CIRDataMovementInstructionLoomA::HasTiedOperands() const
{
    // The array write and insert update their array in place.
    return IsAnyOf(Opcode(), ARRAY_WRITE, ARRAY_INSERT) || OffsetsCanBePayload() || CIRDataMovementInstruction::HasTiedOperands();
}

SOperandTie CIRDataMovementInstructionLoomA::ClassifyOperandAccess(uint32_t destination, uint32_t offset) const
{
    // Each register of the new array is tied to the same register of source 0, so register 3 of
    // the result goes with register 3 of the source.
    if (Opcode() == ARRAY_INSERT && destination == 0)
        return {OPERAND_TIE::COPIED, 0, offset};
    // Sharing also needs a zero immediate offset and no second offset. With an offset of 1,
    // HasTiedOperands still answers yes, but this pair is left to the base class.
    if (destination == 1 && OffsetsCanBePayload() && Source(1).IsImmediate() && Source(1).Immediate() == 0 &&
        !Source(2).IsPresent())
        return {OPERAND_TIE::COPIED_CHANGED, 0, 0};
    return CIRDataMovementInstruction::ClassifyOperandAccess(destination, offset);
}

// ---- Messages

bool CIRDataMovementInstructionLoomA::HasMessageHeader() const
{
    // For opcodes with an optional header, the caller's choice at initialization decides; for the
    // others the base class does.
    return HasOpcodeTrait(Opcode(), SIROpcodeRow::OPTIONAL_HEADER) ? m_hasHeaderSource
                                                                   : CIRDataMovementInstruction::HasMessageHeader();
}

uint32_t CIRDataMovementInstructionLoomA::GetPayloadPartRegister(uint32_t part) const
{
    return part == 0 ? GetPayloadBaseRegister() : g_cNoPayloadRegister;
}

uint32_t CIRDataMovementInstructionLoomA::GetPayloadBaseRegister() const
{
    // Instructions without destinations have no payload to name and return the marker value.
    return GetDestinationCount() != 0 ? LastDestination().Register() : g_cNoPayloadRegister;
}

void CIRDataMovementInstructionLoomA::AddBindingRegister(SReadAddress& address) const
{
    if (!m_hasDynamicBindingIndex)
        return;
    // The binding index is the last source in each layout that has one, so the flag is enough to
    // find it.
    address.hasBindingRegister = true;
    address.bindingRegister = LastSource().Register();
    address.bindingElement = LastSource().Element();
}

uint32_t CIRDataMovementInstructionLoomA::DescribeBlockAddress(SReadAddress& address) const
{
    const uint32_t offset = CIRDataMovementInstruction::DescribeBlockAddress(address);
    AddBindingRegister(address);
    return offset;
}

uint32_t CIRDataMovementInstructionLoomA::DescribeMessageAddress(SReadAddress& address) const
{
    const uint32_t offset = CIRDataMovementInstruction::DescribeMessageAddress(address);
    AddBindingRegister(address);
    return offset;
}

DATA_PORT CIRDataMovementInstructionLoomA::GetDataPortMessageClass(const CNativeKernel& kernel) const
{
    if (!HasOpcodeTrait(Opcode(), SIROpcodeRow::BOUND_CONSTANT_READ))
        return HasOpcodeTrait(Opcode(), SIROpcodeRow::SURFACE_CONSTANT_READ) ? DATA_PORT::SURFACE : DATA_PORT::MEMORY;
    // The workaround is tested before the header source, so on such kernels it also redirects
    // bound reads that carry one.
    if (kernel.Has(WORKAROUND::CONSTANT_READS_ALTERNATE_PORT))
        return DATA_PORT::SAMPLER;
    return m_hasHeaderSource ? DATA_PORT::MEMORY : DATA_PORT::CONSTANT;
}

SHARED_FUNCTION CIRDataMovementInstructionLoomA::GetSharedFunctionId() const
{
    return SHARED_FUNCTION::MEMORY_PORT;
}

// ---- Lowering

ErrorCode CIRDataMovementInstructionLoomA::EmitDescriptorAddressSetup(CNativeKernel& kernel, uint32_t descriptor,
                                                                      uint32_t bound) const
{
    const CLowering lower(*this, kernel);
    const SIROperand& index = LastSource();
    // An immediate index, and every other opcode, takes the general path with its bound. Just the
    // unclamped read with an index in a register goes on to the single add below.
    if (Opcode() != LOAD_CONSTANT_BLOCK_UNCLAMPED || index.IsImmediate())
        return EmitIndirectDescriptor(lower, descriptor, {.surface = &index, .bound = bound});
    // The binding field of the descriptor is emptied before the add, so the index supplies that
    // field alone instead of being summed with an old value. The bound is not applied on this
    // path.
    return lower.Single().Add(AddressRegister(), lower.Register(index.Register(), index.Element()),
                              Imm(descriptor & ~DATA_PORT_FIELD::BINDING_INDEX.Place(~0u)));
}

ErrorCode CIRDataMovementInstructionLoomA::EmitNative(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    switch (Opcode())
    {
    case FIRST_ENABLED_LANE: return EmitFirstEnabledLane(lower);
    case READ_LANE: return EmitLaneRead(lower);
    case SET_ROUNDING_RTZ: return EmitControlFieldWrite(lower, ROUNDING_MODE::TO_ZERO);
    case SET_ROUNDING_RTP: return EmitControlFieldWrite(lower, ROUNDING_MODE::UP);
    case SET_ROUNDING_RTN: return EmitControlFieldWrite(lower, ROUNDING_MODE::DOWN);
    case SET_ROUNDING_RTE: return EmitControlFieldWrite(lower, ROUNDING_MODE::NEAREST_EVEN);
    case COPY_HEADER_TO_STATE_REGISTER: return EmitArchRegisterCopy(lower);
    case CLEAR_DENORM_MODE: return EmitControlBitsUpdate(lower, false);
    case SET_DENORM_MODE: return EmitControlBitsUpdate(lower, true);
    case ARRAY_READ:
    case ARRAY_READ_LIST:
        // An immediate index picks the array element while lowering, and an index in a register
        // needs the indirect form. This holds for the list form too, as both keep the index in
        // source 0.
        return Source(0).IsImmediate() ? EmitIndexedReadImmediate(lower, m_element) : EmitIndexedReadRegister(lower, m_element);
    case ARRAY_WRITE: return EmitIndexedWrite(lower, m_element);
    case ARRAY_INSERT: return EmitConstantIndexWrite(lower);
    case EVAL_AT_SAMPLE_NOPERSPECTIVE:
    case EVAL_AT_SAMPLE_PERSPECTIVE: return EmitPixelInterpolatorRequest(lower);
    default: return CIRDataMovementInstruction::EmitNative(kernel);
    }
}

// Finds the lowest enabled lane by scanning the channel-enable register for its lowest set bit.
ErrorCode CIRDataMovementInstructionLoomB::EmitMaskRegisterScan(CNativeKernel& kernel) const
{
    const CLowering lower(*this, kernel);
    const CNativeOperand result = lower.DestinationBase(0).UD(0);
    CNativeOperand enabled = Arf(ARCHITECTURE_REGISTER::CHANNEL_ENABLE);
    // For the upper sixteen lanes the enable bits start at bit 16. With 0x00040000 the shift
    // leaves 4 and the scan gives 2, counted from the first lane of this instruction; unshifted it
    // would give 18. Element 1 of the destination serves as scratch, so the destination needs room
    // for two dwords.
    if (Width() == 16 && ChannelGroup() == 2)
    {
        TARN_TRY(lower.Single().Shr(result.UD(1), enabled, Imm(16u)));
        enabled = result.UD(1);
    }
    return lower.Single().FirstLow(result, enabled);
}

} // namespace TARN
