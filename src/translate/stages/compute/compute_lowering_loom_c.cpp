// What the LoomC and LoomD compute layers do to their loads and stores once the program is translated. Each access of up
// to four channels becomes the messages that carry them: one message of all channels where the access is typed with a
// stride of four bytes, otherwise one message a channel at the address plus channel x stride:
//
//     COMPUTE_STORE_ADDR64 = header, #255, address, x, z          (mask x z, stride 4, not typed)
//  becomes
//     COMPUTE_STORE_ELEMENT_ADDR64 = #255, address, x
//     ADD_I64 next = address, #8
//     COMPUTE_STORE_ELEMENT_ADDR64 = #255, next, z
//
// A 32-bit access without a binding-table entry (binding index 255) is rebuilt with 64-bit addresses where the platform
// asks for it, and otherwise sends the thread's header first where the platform needs that. A shader that asks for the base
// address lowering keeps the LoomA rules.
//
// LoomD splits its own indexed forms, base + index x stride + offset, and the 64-bit forms of programs of sixteen lanes
// through binding index 255, in the same two ways; every other access takes the LoomC rules.
#include "compiler/shader/stages/compute_shader.h"
#include "compiler/target/workarounds.h"
#include "ir/basic_block.h"
#include "ir/builder.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/alu64/alu64_instruction.h"
#include "ir/kinds/compute/compute_resource_instruction.h"
#include "ir/kinds/grouping/split_instruction.h"
#include "ir/register_numbering.h"
#include "translate/stages/compute/compute_translator_loom_d.h"

#include <bit>

namespace TARN
{

namespace
{

using enum IR_OPCODE;

/// The messages that serve a load or store of several channels: of all channels at once, and of one.
struct SSplitForms
{
    IR_OPCODE vector;
    IR_OPCODE element;
};

SSplitForms FormsOf(IR_OPCODE opcode)
{
    switch (opcode)
    {
    case COMPUTE_LOAD: return {COMPUTE_LOAD_CHANNELS_ADDR32, COMPUTE_LOAD_ELEMENT_ADDR32};
    case COMPUTE_STORE: return {COMPUTE_STORE_CHANNELS_ADDR32, COMPUTE_STORE_ELEMENT_ADDR32};
    case COMPUTE_LOAD_ADDR64: return {COMPUTE_LOAD_CHANNELS_ADDR64, COMPUTE_LOAD_ELEMENT_ADDR64};
    case COMPUTE_STORE_ADDR64: return {COMPUTE_STORE_CHANNELS_ADDR64, COMPUTE_STORE_ELEMENT_ADDR64};
    case COMPUTE_LOAD_INDEXED_ADDR32: return {COMPUTE_LOAD_CHANNELS_INDEXED_ADDR32, COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32};
    case COMPUTE_STORE_INDEXED_ADDR32: return {COMPUTE_STORE_CHANNELS_INDEXED_ADDR32, COMPUTE_STORE_ELEMENT_INDEXED_ADDR32};
    case COMPUTE_LOAD_INDEXED_ADDR64: return {COMPUTE_LOAD_CHANNELS_INDEXED_ADDR64, COMPUTE_LOAD_ELEMENT_INDEXED_ADDR64};
    case COMPUTE_STORE_INDEXED_ADDR64: return {COMPUTE_STORE_CHANNELS_INDEXED_ADDR64, COMPUTE_STORE_ELEMENT_INDEXED_ADDR64};
    default: return {NONE, NONE};
    }
}

/// The work of splitting one access: it puts the new instructions in front of it.
class CAccessSplit
{
public:
    CAccessSplit(CIRComputeResourceInstruction& wide, CIRPosition position, CRegisterNumbering& registers, CBasicBlock& block)
        : m_wide(wide), m_position(position), m_registers(registers), m_block(block)
    {
    }

    const CIRComputeResourceInstruction& Wide() const { return m_wide; }
    bool IsStore() const { return m_wide.Operation().access == RESOURCE_ACCESS::STORE; }
    uint32_t Mask() const { return m_wide.GetChannelMask(); }
    uint32_t Stride() const { return m_wide.GetElementStride(); }
    uint32_t Rows() const { return m_wide.GetRegisterCount(); }
    uint32_t FreshRegister() { return m_registers.NewAddedRegister(); }

    /// A builder in front of the access, at its width and lanes, with its origin.
    CIRBuilder Ir(uint32_t rows) const
    {
        return CIRBuilder(m_block)
            .Before(m_position)
            .Width(m_wide.Width())
            .Rows(rows)
            .ChannelGroup(m_wide.ChannelGroup())
            .Origin(m_wide.Origin());
    }

    /// `address` plus `offset` bytes into a fresh register, or an immediate where the address is one.
    ErrorCode Offset(const SIROperand& address, uint32_t offset, bool isWide, SIROperand& moved)
    {
        if (offset == 0)
        {
            moved = address;
            return ErrorCode::Ok();
        }
        if (address.IsImmediate())
        {
            moved = SIROperand::MakeImmediate(address.Immediate() + offset);
            return ErrorCode::Ok();
        }
        const uint32_t number = FreshRegister();
        CIRInstructionRef made;
        if (isWide)
        {
            CRefPtr<CIRAlu64InstructionLoomA> add;
            TARN_TRY(Ir(2 * Rows()).Alu64(ADD_I64, {IRRegister(number)}, {address, IRImmediate(offset)}, &add));
            Finish(*add);
            moved = SIROperand::MakeSource(number, add->Destination(0).RegisterCount());
            return ErrorCode::Ok();
        }
        CRefPtr<CIRAluInstruction> add;
        TARN_TRY(Ir(Rows()).Alu(ADD_I32, IRRegister(number), address, IRImmediate(offset), &add));
        Finish(*add);
        moved = SIROperand::MakeSource(number, add->Destination(0).RegisterCount());
        return ErrorCode::Ok();
    }

    /// One access of `opcode` in front of the original, with its controls; `destinations` of a load are copied from the
    /// original's destinations of those indices.
    ErrorCode Access(IR_OPCODE opcode, const SComputeResourceForm& form, std::span<const CIRSource> sources,
                     std::span<const CIRDestination> destinations, CRefPtr<CIRComputeResourceInstruction>& made)
    {
        TARN_TRY(Ir(Rows()).AccessResourceFrom(opcode, form, destinations, sources, &made));
        if (!destinations.empty())
            CarryDestinationForm(m_wide, made->Destination(0));
        made->SetAccessSize(m_wide.GetAccessSize());
        made->SetOffsetAligned(m_wide.IsOffsetAligned());
        made->SetTypedAccess(m_wide.IsTypedAccess());
        made->SetFixedRegisterVersion(m_wide.GetFixedRegisterVersion());
        Finish(*made);
        if (made->MessageLength() != 0)
            made->SetLastDestinationRegister(FreshRegister());
        return ErrorCode::Ok();
    }

    /// Several channels of a load arrive in one block, which a split hands to the original's destinations.
    ErrorCode SplitBlock(uint32_t block, uint32_t channels)
    {
        const uint32_t rows = Rows();
        CIRDestination parts[g_cChannelCount] = {IRRegister(0), IRRegister(0), IRRegister(0), IRRegister(0)};
        for (uint32_t channel = 0; channel < channels; ++channel)
            parts[channel] = m_wide.Destination(channel);
        const SIRRegister whole = IRRegister(block);
        const CIRBuilder ir = Ir(rows);
        CRefPtr<CIRSplitInstruction> split;
        switch (channels)
        {
        case 2: TARN_TRY(ir.Split(SPLIT, {parts[0], parts[1]}, whole, rows, &split)); break;
        case 3: TARN_TRY(ir.Split(SPLIT, {parts[0], parts[1], parts[2]}, whole, rows, &split)); break;
        default: TARN_TRY(ir.Split(SPLIT, {parts[0], parts[1], parts[2], parts[3]}, whole, rows, &split)); break;
        }
        Finish(*split);
        return ErrorCode::Ok();
    }

    void RemoveWide(CIRPosition& position) { position = m_block.RemoveInstruction(m_position); }

    /// One access of `opcode` from `sources` in place of the original, for all of its channels; those of a load arrive in
    /// one block where they are more than one.
    ErrorCode ReplaceByVector(IR_OPCODE opcode, const SComputeResourceForm& form, std::span<const CIRSource> sources,
                              CIRPosition& position)
    {
        const bool isStore = IsStore();
        const uint32_t channels = static_cast<uint32_t>(std::popcount(Mask()));
        const uint32_t values = channels > 1 ? FreshRegister() : 0;
        const CIRDestination result =
            channels > 1 || isStore ? CIRDestination(IRRegister(values)) : CIRDestination(m_wide.Destination(0));
        CRefPtr<CIRComputeResourceInstruction> made;
        TARN_TRY(Access(opcode, form, sources, isStore ? std::span<const CIRDestination>() : std::span(&result, 1), made));
        if (!isStore)
        {
            if (channels > 1)
                made->SetDestinationRegisterCount(0, channels * Rows());
            made->MergeStateBits(m_wide.LaneState());
            if (channels > 1)
                TARN_TRY(SplitBlock(values, channels));
        }
        RemoveWide(position);
        return ErrorCode::Ok();
    }

private:
    void Finish(CIRInstruction& made) const { made.CopyFlagsFrom(m_wide); }

    CIRComputeResourceInstruction& m_wide;
    CIRPosition m_position;
    CRegisterNumbering& m_registers;
    CBasicBlock& m_block;
};

/// Where the sources of a load or store of the LoomC forms lie.
enum LOOM_C_SOURCE : uint32_t
{
    HEADER_SOURCE = 0,
    BINDING_INDEX_SOURCE = 1,
    ADDRESS_SOURCE = 2,
    FIRST_DATA_SOURCE = 3,
};

} // namespace

ErrorCode CComputeShaderTranslatorLoomC::SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering& registers,
                                                             CBasicBlock& block, bool& flowChanged)
{
    if (UsesBaseAddressLowering())
        return CComputeShaderTranslatorLoomA::SplitLoadPerChannel(position, registers, block, flowChanged);
    return SplitAddressAccess(position, registers, block);
}

ErrorCode CComputeShaderTranslatorLoomC::SplitStorePerChannel(CIRPosition& position, CRegisterNumbering& registers,
                                                              CBasicBlock& block, bool& flowChanged)
{
    if (UsesBaseAddressLowering())
        return CComputeShaderTranslatorLoomA::SplitStorePerChannel(position, registers, block, flowChanged);
    return SplitAddressAccess(position, registers, block);
}

ErrorCode CComputeShaderTranslatorLoomC::LowerComputeOpcodes(CIRPosition& position, CDefUseChains& chains,
                                                             CRegisterNumbering& registers, uint32_t functionId,
                                                             CBasicBlock& block, bool& flowChanged, bool& needsRetry)
{
    // The splits leave no load or store of LoomC's own forms; a generic access that reaches the expansion, which takes
    // it out afterwards, gets its message from the LoomA rules rather than being lost.
    return CComputeShaderTranslatorLoomA::LowerComputeOpcodes(position, chains, registers, functionId, block, flowChanged,
                                                              needsRetry);
}

ErrorCode CComputeShaderTranslatorLoomC::SplitAddressAccess(CIRPosition& position, CRegisterNumbering& registers,
                                                            CBasicBlock& block)
{
    CIRComputeResourceInstruction* found = AsComputeResource(*position);
    TARN_REQUIRE(found);
    const SSplitForms forms = FormsOf(found->Opcode());
    const SResourceOperation operation = found->Operation();
    TARN_REQUIRE(forms.vector != IR_OPCODE::NONE && !operation.IsIndexed());
    CAccessSplit split(*found, position, registers, block);
    const CIRComputeResourceInstruction& wide = split.Wide();
    const bool isStore = split.IsStore();
    TARN_REQUIRE(wide.Source(BINDING_INDEX_SOURCE).IsImmediate());
    TARN_REQUIRE(isStore || wide.GetDestinationCount() != 0);
    const uint32_t bindingIndex = wide.Source(BINDING_INDEX_SOURCE).Immediate();
    const bool isWide = operation.addressing == RESOURCE_ADDRESSING::ADDRESS64;
    const bool isStateless = bindingIndex == GetStatelessBindingIndex();
    // The 32-bit messages of memory reached without a binding-table entry send the header first where the platform asks.
    const bool hasHeader = !isWide && isStateless && GetWorkarounds().Has(WORKAROUND::STATELESS_NEEDS_HEADER);
    const uint32_t mask = split.Mask();
    const uint32_t stride = split.Stride();
    const SIROperand& address = wide.Source(ADDRESS_SOURCE);

    if (wide.IsTypedAccess() && stride == 4)
    {
        // One message of all channels.
        const SComputeResourceForm form = {.hasHeader = hasHeader,
                                           .isPredicated = wide.IsPredicated(),
                                           .resourceFile = wide.GetResourceFile(),
                                           .channelMask = mask};
        CIRSource sources[2 + FIRST_DATA_SOURCE + g_cChannelCount] = {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u),
                                                                      IRImmediate(0u), IRImmediate(0u), IRImmediate(0u),
                                                                      IRImmediate(0u), IRImmediate(0u), IRImmediate(0u)};
        uint32_t count = 0;
        if (hasHeader)
            sources[count++] = wide.Source(HEADER_SOURCE);
        sources[count++] = IRImmediate(bindingIndex);
        for (uint32_t source = ADDRESS_SOURCE; source < wide.GetSourceCount() && count < std::size(sources); ++source)
            sources[count++] = wide.Source(source);
        return split.ReplaceByVector(forms.vector, form, std::span(sources, count), position);
    }

    if (!isWide && isStateless && GetWorkarounds().Has(WORKAROUND::WIDEN_STATELESS_ADDRESSES))
    {
        TARN_TRY(isStore ? LowerStatelessStore(position, registers, block) : LowerStatelessLoad(position, registers, block));
        split.RemoveWide(position);
        return ErrorCode::Ok();
    }

    // One message a channel, at the address plus the channel's offset.
    const SComputeResourceForm form = {
        .hasHeader = hasHeader, .isPredicated = wide.IsPredicated(), .resourceFile = wide.GetResourceFile(), .channelMask = 1};
    for (uint32_t channel = 0, done = 0; channel < g_cChannelCount; ++channel)
    {
        if (!(mask >> channel & 1))
            continue;
        SIROperand moved;
        TARN_TRY(split.Offset(address, channel * stride, isWide, moved));
        CIRSource sources[] = {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u)};
        uint32_t count = 0;
        if (hasHeader)
            sources[count++] = wide.Source(HEADER_SOURCE);
        sources[count++] = IRImmediate(bindingIndex);
        sources[count++] = moved;
        if (isStore)
            sources[count++] = wide.Source(FIRST_DATA_SOURCE + done);
        const CIRDestination result = isStore ? CIRDestination(IRRegister(0)) : CIRDestination(wide.Destination(done));
        CRefPtr<CIRComputeResourceInstruction> made;
        TARN_TRY(split.Access(forms.element, form, std::span(sources, count),
                              isStore ? std::span<const CIRDestination>() : std::span(&result, 1), made));
        ++done;
    }
    split.RemoveWide(position);
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomC::LowerStatelessStore(CIRPosition& position, CRegisterNumbering& registers,
                                                             CBasicBlock& block)
{
    return LowerStatelessAccess(true, position, registers, block);
}

ErrorCode CComputeShaderTranslatorLoomC::LowerStatelessLoad(CIRPosition& position, CRegisterNumbering& registers,
                                                            CBasicBlock& block)
{
    return LowerStatelessAccess(false, position, registers, block);
}

ErrorCode CComputeShaderTranslatorLoomC::LowerStatelessAccess(bool isStore, CIRPosition& position, CRegisterNumbering& registers,
                                                              CBasicBlock& block)
{
    // Each channel's 32-bit address widened to 64 bits, and one 64-bit message a channel; the caller takes the access out.
    CIRComputeResourceInstruction* found = AsComputeResource(*position);
    TARN_REQUIRE(found && IsAnyOf(found->Opcode(), COMPUTE_LOAD, COMPUTE_STORE));
    CAccessSplit split(*found, position, registers, block);
    const CIRComputeResourceInstruction& wide = split.Wide();
    const SIROperand& address = wide.Source(ADDRESS_SOURCE);
    const SComputeResourceForm form = {
        .isPredicated = wide.IsPredicated(), .resourceFile = wide.GetResourceFile(), .channelMask = 1};
    for (uint32_t channel = 0, done = 0; channel < g_cChannelCount; ++channel)
    {
        if (!(split.Mask() >> channel & 1))
            continue;
        SIROperand moved;
        TARN_TRY(split.Offset(address, channel * split.Stride(), false, moved));
        const uint32_t widened = split.FreshRegister();
        CRefPtr<CIRAlu64InstructionLoomA> convert;
        TARN_TRY(split.Ir(2 * split.Rows()).Alu64(U32_TO_I64, {IRRegister(widened)}, {moved}, &convert));
        convert->CopyFlagsFrom(wide);
        const SIROperand wideAddress = SIROperand::MakeSource(widened, convert->Destination(0).RegisterCount());
        CIRSource sources[] = {IRImmediate(GetStatelessBindingIndex()), wideAddress, IRImmediate(0u)};
        const uint32_t count = isStore ? 3 : 2;
        if (isStore)
            sources[2] = wide.Source(FIRST_DATA_SOURCE + done);
        const CIRDestination result = isStore ? CIRDestination(IRRegister(0)) : CIRDestination(wide.Destination(done));
        CRefPtr<CIRComputeResourceInstruction> made;
        TARN_TRY(split.Access(isStore ? COMPUTE_STORE_ELEMENT_ADDR64 : COMPUTE_LOAD_ELEMENT_ADDR64, form,
                              std::span(sources, count), isStore ? std::span<const CIRDestination>() : std::span(&result, 1),
                              made));
        ++done;
    }
    return ErrorCode::Ok();
}

ErrorCode CComputeShaderTranslatorLoomD::SplitLoadPerChannel(CIRPosition& position, CRegisterNumbering& registers,
                                                             CBasicBlock& block, bool& flowChanged)
{
    if (DescribeResourceOpcode(position->Opcode()).IsIndexed())
        return SplitIndexedAccess(position, registers, block);
    return CComputeShaderTranslatorLoomC::SplitLoadPerChannel(position, registers, block, flowChanged);
}

ErrorCode CComputeShaderTranslatorLoomD::SplitStorePerChannel(CIRPosition& position, CRegisterNumbering& registers,
                                                              CBasicBlock& block, bool& flowChanged)
{
    if (DescribeResourceOpcode(position->Opcode()).IsIndexed())
        return SplitIndexedAccess(position, registers, block);
    return CComputeShaderTranslatorLoomC::SplitStorePerChannel(position, registers, block, flowChanged);
}

ErrorCode CComputeShaderTranslatorLoomD::SplitIndexedAccess(CIRPosition& position, CRegisterNumbering& registers,
                                                            CBasicBlock& block)
{
    // The sources: [header,] binding index, base, index, stride, constant offset, then the data of a store.
    CIRComputeResourceInstruction* found = AsComputeResource(*position);
    TARN_REQUIRE(found);
    const SSplitForms forms = FormsOf(found->Opcode());
    TARN_REQUIRE(forms.vector != IR_OPCODE::NONE);
    CAccessSplit split(*found, position, registers, block);
    const CIRComputeResourceInstruction& wide = split.Wide();
    const bool isStore = split.IsStore();
    const uint32_t header = wide.HasMessageHeader() ? 1 : 0;
    const SResourceSources where = wide.LocateSources();
    TARN_REQUIRE(wide.Source(where.bindingIndex).IsImmediate());
    TARN_REQUIRE(isStore || wide.GetDestinationCount() != 0);
    const bool isWide = wide.Operation().addressing == RESOURCE_ADDRESSING::INDEXED64;
    const SIROperand& base = wide.Source(where.Base());
    const SIROperand& index = wide.Source(where.address);
    const SIROperand& step = wide.Source(where.Stride());
    // Without a header a base in a register is folded into the index: index x stride + base, at a stride of 1.
    const bool foldsBase = header == 0 && !base.IsImmediate();
    const auto foldBase = [&](SIROperand& folded) -> ErrorCode {
        const uint32_t high = split.FreshRegister();
        const uint32_t low = split.FreshRegister();
        CRefPtr<CIRAluInstruction> multiply;
        TARN_TRY(split.Ir(split.Rows()).Alu(MUL_WIDE_I32, IRRegister(high), index, step, &multiply));
        TARN_REQUIRE(multiply->GetDestinationCount() > 1);
        multiply->SetDestinationRegister(1, low);
        const uint32_t sum = split.FreshRegister();
        CRefPtr<CIRAluInstruction> add;
        TARN_TRY(split.Ir(split.Rows()).Alu(ADD_I32, IRRegister(sum), IRRegister(low), base, &add));
        folded = SIROperand::MakeSource(sum, add->Destination(0).RegisterCount());
        return ErrorCode::Ok();
    };
    const SComputeResourceForm form = {.hasHeader = header != 0,
                                       .isPredicated = wide.IsPredicated(),
                                       .resourceFile = wide.GetResourceFile(),
                                       .channelMask = split.Mask()};
    const uint32_t firstData = where.firstData;
    CIRSource sources[6 + g_cChannelCount] = {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u),
                                              IRImmediate(0u), IRImmediate(0u), IRImmediate(0u), IRImmediate(0u),
                                              IRImmediate(0u), IRImmediate(0u)};
    const auto addressSources = [&](const SIROperand& messageBase, const SIROperand* folded) {
        uint32_t count = 0;
        if (header != 0)
            sources[count++] = wide.Source(0);
        sources[count++] = wide.Source(where.bindingIndex);
        sources[count++] = messageBase;
        sources[count++] = folded ? CIRSource(*folded) : CIRSource(index);
        sources[count++] = folded ? CIRSource(IRImmediate(1u)) : CIRSource(step);
        sources[count++] = wide.Source(where.ConstantOffset());
        return count;
    };

    if (wide.IsTypedAccess() && split.Stride() == 4)
    {
        SIROperand folded;
        if (foldsBase)
            TARN_TRY(foldBase(folded));
        uint32_t count = addressSources(foldsBase ? SIROperand::MakeImmediate(0) : base, foldsBase ? &folded : nullptr);
        for (uint32_t source = firstData; isStore && source < wide.GetSourceCount() && count < std::size(sources); ++source)
            sources[count++] = wide.Source(source);
        return split.ReplaceByVector(forms.vector, form, std::span(sources, count), position);
    }

    // One message a channel: the base moves on by the channel's offset.
    SComputeResourceForm single = form;
    single.channelMask = 1;
    for (uint32_t channel = 0, done = 0; channel < g_cChannelCount; ++channel)
    {
        if (!(split.Mask() >> channel & 1))
            continue;
        const uint32_t offset = channel * split.Stride();
        SIROperand messageBase = base;
        SIROperand folded;
        if (foldsBase)
        {
            TARN_TRY(foldBase(folded));
            messageBase = SIROperand::MakeImmediate(offset);
        }
        else if (header == 0 || base.IsImmediate())
        {
            messageBase = base.IsImmediate() ? SIROperand::MakeImmediate(base.Immediate() + offset) : base;
        }
        else if (offset != 0 && isWide)
        {
            const uint32_t pair = split.FreshRegister();
            TARN_TRY(split.Ir(2 * split.Rows()).Alu64(MOV_IMM_PAIR, {IRRegister(pair)}, {IRImmediate(offset), IRImmediate(0u)}));
            const uint32_t moved = split.FreshRegister();
            CRefPtr<CIRAlu64InstructionLoomA> add;
            TARN_TRY(split.Ir(2 * split.Rows()).Alu64(ADD_I64, {IRRegister(moved)}, {base, IRRegister(pair)}, &add));
            messageBase = SIROperand::MakeSource(moved, add->Destination(0).RegisterCount());
        }
        else
        {
            TARN_TRY(split.Offset(base, offset, false, messageBase));
        }
        uint32_t count = addressSources(messageBase, foldsBase ? &folded : nullptr);
        if (isStore)
            sources[count++] = wide.Source(firstData + done);
        const CIRDestination result = isStore ? CIRDestination(IRRegister(0)) : CIRDestination(wide.Destination(done));
        CRefPtr<CIRComputeResourceInstruction> made;
        TARN_TRY(split.Access(forms.element, single, std::span(sources, count),
                              isStore ? std::span<const CIRDestination>() : std::span(&result, 1), made));
        ++done;
    }
    split.RemoveWide(position);
    return ErrorCode::Ok();
}

} // namespace TARN
