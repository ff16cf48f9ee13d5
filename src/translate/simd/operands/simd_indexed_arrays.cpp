// Indexed IL temporary arrays on the SIMD path. A channel of an array that the declarations promote to registers is a block
// of consecutive registers, read and written by register-indexed moves; the address register holds the index scaled to a
// register offset. Each step makes one instruction for each instance before the next step begins.
#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "translate/simd/simd_translator.h"
#include "translate/translator_support.h"

#include <tarn/shader_instruction.h>

#include <algorithm>

namespace TARN
{

namespace
{

/// The registers that one element of a register channel takes apart from the next: a row, or a row of each instance.
constexpr uint32_t g_cRegisterBytes = 32;

} // namespace

// Returns null both when there is no shader and when the shader declares no arrays, so callers
// test one pointer for the two cases.
const CShaderIndexedTemporaryArrayDecl* CSimdTranslator::GetArrayDeclarations() const
{
    const CShader* shader = GetShader();
    return shader ? shader->GetIndexedTemporaryArrayDeclarations() : nullptr;
}

// An array number can have no declaration behind it, for which GetElement gives null;
// LayoutDeclaredArraysSimd passes over such gaps.
bool CSimdTranslator::IsArrayDeclared(uint32_t array) const
{
    const CShaderIndexedTemporaryArrayDecl* arrays = GetArrayDeclarations();
    return arrays && arrays->GetElement(array) != nullptr;
}

// The mark is looked up for the current SIMD mode, so the answer for one channel can differ
// between modes. The bound on the channel is tested before g_cChannels is indexed with it. Without
// declarations the answer is false.
bool CSimdTranslator::IsRegisterResident(uint32_t array, uint32_t channel) const
{
    const CShaderIndexedTemporaryArrayDecl* arrays = GetArrayDeclarations();
    return arrays && channel < g_cChannelCount &&
           arrays->IsChannelMarked(array, static_cast<uint32_t>(m_simdRegisterMap->GetSimdMode()), g_cChannels[channel]);
}

// Counted for one channel: 1 row, 2 instances and 8 elements give 16 registers. It doesn't look at
// where the channels live, so an array held in memory also has a size here; ask the channel mask
// for residency.
uint32_t CSimdTranslator::GetResidentSize(uint32_t array) const
{
    const CSimdRegisterMap& map = *m_simdRegisterMap;
    return map.GetRowCount() * map.GetInstanceCount() * map.GetArrayElementCount(array);
}

// Gives each declared channel its place, registers or memory. It has to run before array accesses
// are translated, because those read the element counts, base registers and channel masks that it
// stores in the register map.
void CSimdTranslator::LayoutDeclaredArraysSimd()
{
    const CShaderIndexedTemporaryArrayDecl* arrays = GetArrayDeclarations();
    if (!arrays)
        return;
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();
    // The register map's own array count bounds the walk as well, since the setters below index
    // its tables.
    for (uint32_t array = 0; array < arrays->GetElementCount() && array < map.GetArrayCount(); ++array)
    {
        const CShaderIndexedTemporaryArrayDecl::SElement* declaration = arrays->GetElement(array);
        if (!declaration)
            continue;
        // Stored for arrays in memory too; GetResidentSize and GetWritableRange depend on it.
        map.SetArrayElementCount(array, declaration->size);
        uint8_t residentMask = 0;
        bool needsMemory = false;
        for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
        {
            if (!(declaration->mask >> channel & 1))
                continue;
            // One channel outside the registers is enough to give the array a memory slot, while
            // its other channels can still be resident.
            if (!IsRegisterResident(array, channel))
            {
                needsMemory = true;
                continue;
            }
            residentMask |= static_cast<uint8_t>(1u << channel);
            // Each instance's block holds every element of the channel, in the rows of the program.
            const uint32_t blockSize = rows * instances * declaration->size;
            for (uint32_t instance = 0; instance < instances; ++instance)
            {
                // The base is the end of the registers handed out so far, and the loop then claims
                // the block from there. A register allocated between the two steps would break the
                // run of consecutive numbers that indexed moves rely on.
                map.SetArrayBaseRegister(array, channel, instance, map.GetTranslatedRegisterEnd());
                for (uint32_t number = 0; number < blockSize; ++number)
                    (void)map.NewRegister();
            }
        }
        map.SetArrayChannelMask(array, residentMask);
        if (needsMemory)
        {
            // The slot is the layout's total before this array is added, so it marks where the
            // array begins; growing the area first would move it. Space is reserved for four
            // channels even if only one needs memory: 2 instances, 1 row and 10 elements add 80.
            map.SetArrayMemorySlot(array, map.MemoryLayout().Total());
            map.MemoryLayout().arrayArea += instances * rows * 4 * declaration->size;
        }
    }
}

// Puts the plain, unscaled index of each instance into address register `entry`;
// ScaleIndexToRegisters must follow before a register-indexed move uses it. `channel` is the
// channel being accessed, and the index token's swizzle turns it into the component to read.
// `indexOffset` matters only when the index is itself an array element.
ErrorCode CSimdTranslator::LoadIndexRegister(uint8_t flags, uint32_t entry, const SShaderSourceRegisterToken& index,
                                             int32_t indexOffset, uint32_t channel, CIRInstructionList& block)
{
    using enum IL_REGISTER_TYPE;
    // The final branch of the loop below takes whatever is left to be INPUT, so a type added to
    // this list needs a branch of its own.
    TARN_REQUIRE(index.type == TEMPORARY || index.type == INPUT || index.type == CONSTANT_REGISTER ||
                 index.type == OUTPUT_CONTROL_POINT_ID);
    const uint32_t component = SwizzledComponent(index, channel);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    // An index that is itself an array element, in registers or in memory.
    if (index.hasIndirectOffset && !IsRegisterResident(index.number, component))
        return ReadPooledArrayElement(flags, CHANNEL_REGISTER::ADDRESS, entry, component, index.number,
                                      static_cast<uint32_t>(indexOffset), component, nullptr, 0, false, block);
    // The null index makes this a read at a constant offset, which doesn't call back into
    // LoadIndexRegister, so the nesting ends after one level. The ADDRESS kind sends the result
    // straight to the address register of `entry`.
    if (index.hasIndirectOffset)
        return ReadRegisterArrayElement(flags, CHANNEL_REGISTER::ADDRESS, entry, component, index.number,
                                        static_cast<uint32_t>(indexOffset), component, nullptr, 0, block);
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
        const SIRRegister address = IRRegister(map.GetAddressRegister(entry, instance));
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        if (index.type == CONSTANT_REGISTER)
        {
            const uint32_t number =
                index.number < g_cFile7RegisterCount ? map.GetFile7Register(index.number) : REGISTER_UNASSIGNED;
            // The value is the same for all lanes, so one element is broadcast. An odd register
            // number selects the upper four dwords: register 3, component 2 reads element 6, while
            // register 2, component 2 reads element 2.
            TARN_TRY(
                ir.Move(IR_OPCODE::BROADCAST, {address}, {IRElement(number, component + (index.number % 2 ? 4 : 0))}, &made));
        }
        else if (index.type == OUTPUT_CONTROL_POINT_ID)
        {
            // A hull thread's control point ids, one a lane, in the register that its prologue fills.
            TARN_TRY(ir.Copy(address, IRRegister(map.GetFile15Special()), &made));
        }
        else
        {
            const uint32_t number = index.type == TEMPORARY ? map.GetFile1ElementRegister(index.number, component, instance)
                                                            : map.GetOutputRegister(index.number, component, instance, 0);
            TARN_TRY(ir.Copy(address, IRRegister(number), &made));
        }
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

// For ADDRESS the operand is the address register entry and the channel is ignored. The zero after
// the switch is reached only by a value outside the three kinds.
uint32_t CSimdTranslator::GetChannelRegister(CHANNEL_REGISTER kind, uint32_t operand, uint32_t channel, uint32_t instance)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    switch (kind)
    {
    case CHANNEL_REGISTER::SOURCE: return map.GetSourceChannelRegister(operand, channel, instance);
    case CHANNEL_REGISTER::DESTINATION: return map.GetDestinationChannelRegister(operand, channel, instance);
    case CHANNEL_REGISTER::ADDRESS: return map.GetAddressRegister(operand, instance);
    }
    return 0;
}

// Turns the index in `entry` into a byte offset, in place, so it must run once for each loaded
// index. The order is fixed: offset and clamp work in elements, the scale and the lane offsets in
// bytes. Index 3 with offset 2 becomes element 5, then byte 160.
ErrorCode CSimdTranslator::ScaleIndexToRegisters(uint8_t flags, uint32_t entry, int32_t offset, std::optional<SIndexRange> range,
                                                 bool addsLaneOffsets, CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const uint32_t instances = map.GetInstanceCount();
    // With one instance the second slot is 0, and no address register is requested for an instance
    // that doesn't exist.
    const std::array<uint32_t, 2> addresses = {map.GetAddressRegister(entry, 0),
                                               instances > 1 ? map.GetAddressRegister(entry, 1) : 0};
    if (offset != 0)
        TARN_TRY(EmitIndexStep(flags, IR_OPCODE::ADD_I32, addresses, static_cast<uint32_t>(offset), block));
    // The clamp follows the addition, so the range must describe the sum of index and offset, not
    // the index alone.
    if (range)
        TARN_TRY(ClampIndex(flags, entry, *range, block));
    TARN_TRY(EmitIndexStep(flags, IR_OPCODE::SCALE_INDEX, addresses, g_cRegisterBytes, block));
    // Array reads ask for the lane offsets; array writes leave the address at the start of the
    // element.
    if (!addsLaneOffsets)
        return ErrorCode::Ok();
    for (uint32_t instance = 0; instance < instances; ++instance)
        TARN_TRY(AddLaneOffset(flags, entry, instance, block));
    return ErrorCode::Ok();
}

// Both bounds are inclusive and the comparisons are signed, so a negative index goes to the lowest
// element and not to the highest. For the range 0 to 7, index -1 becomes 0 and index 12 becomes 7.
ErrorCode CSimdTranslator::ClampIndex(uint8_t flags, uint32_t entry, SIndexRange range, CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const std::array<uint32_t, 2> addresses = {map.GetAddressRegister(entry, 0),
                                               map.GetInstanceCount() > 1 ? map.GetAddressRegister(entry, 1) : 0};
    TARN_TRY(EmitIndexStep(flags, IR_OPCODE::MAX_I32, addresses, static_cast<uint32_t>(range.lowest), block));
    return EmitIndexStep(flags, IR_OPCODE::MIN_I32, addresses, static_cast<uint32_t>(range.highest), block);
}

// The range is for the run-time index before `offset` is added: 8 elements with offset 2 give -2
// to 5. A caller that has already added the offset passes 0.
CSimdTranslator::SIndexRange CSimdTranslator::GetWritableRange(uint32_t array, uint32_t offset, uint32_t component,
                                                               bool isByteIndexed) const
{
    // Below the first element or past the last, a write would land on the registers or memory of other values.
    constexpr int32_t elementBytes = 16;
    constexpr int32_t componentBytes = 4;
    // A count of zero is treated as one element; otherwise the highest bound would fall below the
    // lowest.
    const auto elements = static_cast<int32_t>(std::max(m_simdRegisterMap->GetArrayElementCount(array), 1u));
    const auto first = static_cast<int32_t>(offset);
    if (!isByteIndexed)
        return {-first, elements - 1 - first};
    // With 8 elements, offset 2 and component 1, firstByte is 36 and the range is -36 to 88. The
    // sum then stays between byte 0 and byte 124, the array's last dword.
    const int32_t firstByte = first * elementBytes + static_cast<int32_t>(component) * componentBytes;
    return {-firstByte, elements * elementBytes - componentBytes - firstByte};
}

ErrorCode CSimdTranslator::AddLaneOffset(uint8_t flags, uint32_t entry, uint32_t instance, CIRInstructionList& block)
{
    // A read takes each lane's own dword of the element that its index picks: the lane's byte offset, four times its lane
    // number, joins the index.
    CSimdRegisterMap& map = *m_simdRegisterMap;
    const CIRBuilder ir = Ir(block).At(InstanceLanes(instance));
    const SIRRegister address = IRRegister(map.GetAddressRegister(entry, instance));
    const SIRRegister laneOffset = IRRegister(map.NewRegister());
    CRefPtr<CIRDataMovementInstructionLoomA> lanes;
    // Lane 5 gets 5, which the shift makes 20; for element 3, at byte 96, the address becomes 116.
    // The work is done in a fresh register, so the address changes only in the final addition.
    TARN_TRY(ir.Move(IR_OPCODE::LANE_ID, {laneOffset}, {}, &lanes));
    Finish(lanes.Get(), {.flags = flags});
    CRefPtr<CIRAluInstruction> made;
    TARN_TRY(ir.Alu(IR_OPCODE::SHL, laneOffset, laneOffset, IRImmediate(2u), &made));
    Finish(made.Get(), {.flags = flags});
    TARN_TRY(ir.Alu(IR_OPCODE::ADD_U32, address, address, laneOffset, &made));
    Finish(made.Get(), {.flags = flags});
    return ErrorCode::Ok();
}

// The caller must know that `component` of the array is resident, as LoadIndexRegister checks;
// nothing here tests it. A null `index` means the constant element `offset`. With an index, the
// offset is already part of the address when the read is made.
ErrorCode CSimdTranslator::ReadRegisterArrayElement(uint8_t flags, CHANNEL_REGISTER kind, uint32_t operand, uint32_t channel,
                                                    uint32_t array, uint32_t offset, uint32_t component,
                                                    const SShaderSourceRegisterToken* index, int32_t indexOffset,
                                                    CIRInstructionList& block)
{
    CSimdRegisterMap& map = *m_simdRegisterMap;
    // A read into an address register uses that same entry for its index, which leaves the other
    // entries untouched.
    const uint32_t entry = kind == CHANNEL_REGISTER::ADDRESS ? operand : 0;
    if (index)
    {
        TARN_TRY(LoadIndexRegister(flags, entry, *index, indexOffset, channel, block));
        TARN_TRY(ScaleIndexToRegisters(flags, entry, static_cast<int32_t>(offset), {}, true, block));
    }
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        CIRDataMovementRef made;
        TARN_TRY(CreateDataMovementInstructionWithArray(made, block.Pool(), IR_OPCODE::ARRAY_READ, GetPlatform(), GetSimdWidth(),
                                                        map.GetRowCount(), false, GetResidentSize(array), 0));
        made->SetDestinationRegister(0, GetChannelRegister(kind, operand, channel, instance));
        if (index)
            made->Source(0).SetRegister(map.GetAddressRegister(entry, instance));
        else
            made->SetSourceImmediate(0, offset);
        // The block belongs to the array's component, while the destination above follows the
        // operand's channel; a swizzle can make the two differ.
        made->Source(1).SetRegister(map.GetArrayBaseRegister(array, component, instance));
        Finish(made.Get(), {.flags = flags});
        // The reference is passed on without a move because the channel group is still to be set
        // through it.
        TARN_TRY(Ir(block).At(InstanceLanes(instance)).Insert(made));
        made->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
    }
    return ErrorCode::Ok();
}

// `valueChannel` names the register that holds the value and `arrayChannel` the array channel that
// receives it. The value is taken from the destination's channel register, so the instructions
// that compute it must come earlier in the block.
ErrorCode CSimdTranslator::WriteRegisterArrayElement(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                     uint32_t valueChannel, uint32_t arrayChannel, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    const CShaderIndexedTemporaryArrayDecl* arrays = GetArrayDeclarations();
    const uint32_t array = token.number;
    // A write to a channel that the array doesn't declare succeeds without emitting code, not even
    // for its index.
    if (!arrays || arrayChannel >= g_cChannelCount || !HasChannel(arrays->GetMask(array), g_cChannels[arrayChannel]))
        return ErrorCode::Ok();

    CSimdRegisterMap& map = *m_simdRegisterMap;
    const int32_t offset = token.hasIndirectOffset ? il.GetDestinationIndirectOffset(destination) : 0;
    const uint32_t residentSize = GetResidentSize(array);
    if (token.hasIndirectRegister)
    {
        // The index is clamped to the array's elements, so that a write never reaches the registers of other values.
        const SShaderSourceRegisterToken& index = il.GetDestinationIndirectRegister(destination);
        const int32_t indexOffset = index.hasIndirectOffset ? il.GetDestinationIndirectRegisterOffset(destination) : 0;
        TARN_TRY(LoadIndexRegister(flags, 0, index, indexOffset, valueChannel, block));
        // The offset is added before the clamp, so the range is asked for with offset 0. For 8
        // elements, index 9 with offset 2 gives 11, is clamped to 7 and ends at byte 224.
        TARN_TRY(ScaleIndexToRegisters(flags, 0, offset, GetWritableRange(array, 0, 0, false), false, block));
    }
    // The resident size alone can be non-zero for an array in memory, so the channel mask decides
    // whether there is a base register to look up.
    const bool isResident = residentSize != 0 && (map.GetArrayChannelMask(array) >> arrayChannel & 1) && map.GetRowCount() > 0;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        CIRDataMovementRef made;
        TARN_TRY(CreateArrayInsertInstruction(made, block.Pool(), IR_OPCODE::ARRAY_INSERT, GetPlatform(), GetSimdWidth(),
                                              map.GetRowCount(), residentSize, il.IsPredicated()));
        const uint32_t elements = isResident && instance < 2 ? map.GetArrayBaseRegister(array, arrayChannel, instance) : 0;
        // The block is both destination and first source, because the insert changes one element
        // and must carry the others over.
        made->SetDestinationRegister(0, elements);
        made->Source(0).SetRegister(elements);
        if (token.hasIndirectRegister)
            made->Source(1).SetRegister(map.GetAddressRegister(0, instance));
        else
            made->SetSourceImmediate(1, static_cast<uint32_t>(offset));
        made->Source(2).SetRegister(map.GetDestinationChannelRegister(destination, valueChannel, instance));
        if (il.IsPredicated())
        {
            // The channel is written under the predicate's channel that the swizzle gives its position, tested here.
            const SShaderSourceRegisterToken& predicate = il.GetPredicateRegister();
            const uint32_t flag = map.NewRegister();
            // The swizzle holds two bits a channel: 0x1B gives channel 0 predicate channel 3. The
            // test enters the block before the insert that reads its flag, and each instance gets
            // its own flag register. Negation is set on the insert, not applied to the flag.
            TARN_TRY(TestPredicateChannel(flags, predicate.swizzle >> 2 * arrayChannel & 3, instance, flag, block));
            made->SetPredicateInverted(predicate.negate);
            made->SetExtraSourceRegister(0, flag);
        }
        Finish(made.Get(), {.flags = flags});
        TARN_TRY(Ir(block).At(InstanceLanes(instance)).Insert(made));
        made->SetChannelGroup(InstanceLanes(instance).ChannelGroup());
    }
    return ErrorCode::Ok();
}

} // namespace TARN
