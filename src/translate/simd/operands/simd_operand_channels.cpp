// The generic channel operations of the SIMD path: a source channel into its source-channel registers, the current value of
// a destination channel into its destination-channel registers, and a computed channel back into the IL destination. Each
// makes one instruction for each instance; the generations serve the other register files themselves.
#include "compiler/shader/shader.h"
#include "il/indexed_temporary_decl.h"
#include "il/opcode_properties.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/markers/timestamp_instruction.h"
#include "translate/simd/simd_translator.h"
#include "translate/translator_support.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

namespace
{

// An immediate offset counts as indexing even with no index register: the token's number then
// names an array, not a register, so the access has to go through the array paths.
bool IsIndexed(const SShaderSourceRegisterToken& token)
{
    return token.hasIndirectRegister || token.hasIndirectOffset;
}

/// The element of an indexed temporary array that destination `destination`, of token `token`, names: the immediate
/// offset, and the index register with its own offset where the token has one.
struct SDestinationElement
{
    // Zero when the token has no immediate offset.
    uint32_t offset;
    // Null when no index register takes part. Otherwise it points at a token obtained from the
    // instruction and isn't owned here, so use it while the instruction is alive.
    const SShaderSourceRegisterToken* index;
    // Belongs to the index register, not to the array; zero when there is no index register or it
    // has no offset of its own.
    int32_t indexOffset;
};

// Gathers what the pooled and register array accesses need to find an element, so that reads and
// writes of a destination derive it in the same way. A token with immediate offset 3 and no index
// register gives {3, null, 0}.
SDestinationElement DestinationElement(const CShaderInstruction& il, const SShaderDestinationRegisterToken& token,
                                       uint32_t destination)
{
    const uint32_t offset = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetDestinationIndirectOffset(destination)) : 0;
    const SShaderSourceRegisterToken* index =
        token.hasIndirectRegister ? &il.GetDestinationIndirectRegister(destination) : nullptr;
    // The null test comes first because the flag is read through `index`; the offset is fetched
    // only when the index token says that it has one.
    const int32_t indexOffset = index && index->hasIndirectOffset ? il.GetDestinationIndirectRegisterOffset(destination) : 0;
    return {offset, index, indexOffset};
}

} // namespace

// Makes one copy for each instance, on that instance's lanes. `to` and `from` map an instance to a
// register and its selector. They run once per instance, `to` first, and may have side effects on
// the register map: the input and output callers use them to number the remaining rows before the
// copy is made. An error ends the loop, so earlier instances may already have their copies.
template <class To, class From>
ErrorCode CSimdTranslator::CopyPerInstance(uint8_t flags, CIRInstructionList& block, To to, From from)
{
    for (uint32_t instance = 0; instance < m_simdRegisterMap->GetInstanceCount(); ++instance)
    {
        const auto [destination, destinationSelector] = to(instance);
        const auto [source, sourceSelector] = from(instance);
        CRefPtr<CIRDataMovementInstructionLoomA> made;
        TARN_TRY(Ir(block).At(InstanceLanes(instance)).Copy(IRRegister(destination), IRRegister(source), &made));
        // The copy is built from bare registers, so the selectors that the callables chose are put
        // on both operands afterwards, before the instruction is finished.
        made->Destination(0).SetSelector(destinationSelector);
        made->Source(0).SetSelector(sourceSelector);
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

// Brings one channel of a source into its source-channel registers, choosing the way by register
// file. The temporary, input and immediate loaders take `flags` by value, so they leave the
// caller's copy as it was. A file with no case is an error rather than a silent skip.
ErrorCode CSimdTranslator::LoadSourceChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                             CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    switch (token.type)
    {
    case IL_REGISTER_TYPE::TEMPORARY: return LoadTemporarySourceChannel(flags, il, source, channel, block);
    case IL_REGISTER_TYPE::INPUT: return LoadInputSourceChannel(flags, il, source, channel, block);
    case IL_REGISTER_TYPE::IMMEDIATE: return LoadImmediateSourceChannel(flags, il, source, channel, block);
    case IL_REGISTER_TYPE::CONSTANT_BUFFER: return LoadConstantBufferSourceChannel(flags, il, source, channel, block);
    case IL_REGISTER_TYPE::CONSTANT_REGISTER: {
        // One 32-bit element of the constant's register, in every lane; a register holds two constants.
        const auto selector = static_cast<OPERAND_SELECTOR>(token.precision);
        // The bound is tested before the lookup. A constant number at or past the count isn't
        // passed to the map, and the broadcasts then name REGISTER_UNASSIGNED as their source.
        const uint32_t number =
            token.number < g_cFile7RegisterCount ? m_simdRegisterMap->GetFile7Register(token.number) : REGISTER_UNASSIGNED;
        // Odd constants take the upper four elements of the register. Component 1 of constant 2 is
        // element 1, while component 1 of constant 3 is element 1 + 4 = 5.
        const uint32_t element = SwizzledComponent(token, channel) + (token.number % 2 ? 4 : 0);
        // The source element is the same for each instance; what changes is the destination
        // register and the lanes.
        for (uint32_t instance = 0; instance < m_simdRegisterMap->GetInstanceCount(); ++instance)
        {
            CRefPtr<CIRDataMovementInstructionLoomA> made;
            TARN_TRY(Ir(block)
                         .At(InstanceLanes(instance))
                         .Move(IR_OPCODE::BROADCAST,
                               {IRRegister(m_simdRegisterMap->GetSourceChannelRegister(source, channel, instance))},
                               {IRElement(number, element)}, &made));
            made->Destination(0).SetSelector(selector);
            made->Source(0).SetSelector(selector);
            Finish(made.Get(), {.flags = flags});
        }
        return ErrorCode::Ok();
    }
    case IL_REGISTER_TYPE::CYCLE_COUNTER: {
        // The whole counter arrives in source 0's x register, one component to an element.
        CRefPtr<CIRTimestampInstruction> made;
        // One instruction covers the full SIMD width, unlike the per-instance loops of the other
        // cases. `source` and `channel` don't affect it, so a call for a second channel would make
        // the same instruction again.
        TARN_TRY(CreateTimestampInstruction(made, block.Pool(), GetSimdWidth(), 1));
        made->SetDestinationRegister(0, m_simdRegisterMap->GetSourceChannelRegister(0, 0, 0));
        // The swizzle goes on the instruction as a whole instead of picking one component here. At
        // two bits for each of four channels it fits in the eight bits.
        made->SetSwizzle(static_cast<uint8_t>(token.swizzle));
        return block.AppendInstruction(made);
    }
    // These succeed without making an instruction, so nothing is written to the source-channel
    // registers here.
    case IL_REGISTER_TYPE::RASTERIZER:
    case IL_REGISTER_TYPE::PIXEL_PHASE_VALUE: return ErrorCode::Ok();
    default: return TARN_FAIL("a source file that the SIMD path does not read");
    }
}

// A temporary is read in one of three ways: from a pooled array, from an array held in registers,
// or by a plain copy. All three leave the value in the registers of `source` and `channel`.
ErrorCode CSimdTranslator::LoadTemporarySourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                      uint32_t channel, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    const auto selector = static_cast<OPERAND_SELECTOR>(token.precision);
    const uint32_t component = SwizzledComponent(token, channel);
    if (IsIndexed(token))
    {
        // The register number without the offset names the array.
        const uint32_t offset = token.hasIndirectOffset ? static_cast<uint32_t>(il.GetSourceIndirectOffset(source)) : 0;
        // Stays null for an array reached with a constant offset alone; the array reads below take
        // that case as well.
        const SShaderSourceRegisterToken* index = token.hasIndirectRegister ? &il.GetSourceIndirectRegister(source) : nullptr;
        const int32_t indexOffset = index && index->hasIndirectOffset ? il.GetSourceIndirectRegisterOffset(source) : 0;
        // Residency is asked for the component after the swizzle, since that is the part of the
        // array being read. The answer is per component, so two channels of one source may take
        // different paths.
        if (!IsRegisterResident(token.number, component))
            return ReadPooledArrayElement(flags, CHANNEL_REGISTER::SOURCE, source, channel, token.number, offset, component,
                                          index, indexOffset, false, block);
        return ReadRegisterArrayElement(flags, CHANNEL_REGISTER::SOURCE, source, channel, token.number, offset, component, index,
                                        indexOffset, block);
    }
    CSimdRegisterMap& map = *m_simdRegisterMap;
    // The two sides use different channel numbers: the destination goes by `channel`, the
    // temporary by the swizzled `component`. With a swizzle of yyyy, channel 0 copies component 1
    // into the source's channel 0 register, so later code must not apply the swizzle again.
    return CopyPerInstance(
        flags, block,
        [&](uint32_t instance) { return std::pair(map.GetSourceChannelRegister(source, channel, instance), selector); },
        [&](uint32_t instance) { return std::pair(map.GetFile1ElementRegister(token.number, component, instance), selector); });
}

// Only an index register sends an input down the indexed path. A constant offset is folded into
// the register number, where a temporary with the same kind of token would be treated as an array.
ErrorCode CSimdTranslator::LoadInputSourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source, uint32_t channel,
                                                  CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    if (token.hasIndirectRegister)
        return LoadIndexedInputSourceChannel(flags, il, source, channel, block);
    // Input 2 with a constant offset of 1 reads input 3. The index register case has already
    // returned, so the sum is the complete register number.
    const uint32_t element = token.number + (token.hasIndirectOffset ? il.GetSourceIndirectOffset(source) : 0);
    const auto selector = static_cast<OPERAND_SELECTOR>(token.precision);
    const uint32_t component = SwizzledComponent(token, channel);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    return CopyPerInstance(
        flags, block,
        [&](uint32_t instance) {
            // Every row of both registers is numbered now, so that the allocator sees them as one value.
            for (uint32_t row = 1; row < map.GetRowCount(); ++row)
                (void)map.GetSourceChannelRegister(source, channel, instance, row);
            // The copy names the register of row 0; the rows above it were numbered just before.
            return std::pair(map.GetSourceChannelRegister(source, channel, instance), selector);
        },
        [&](uint32_t instance) {
            // Inputs are looked up through GetOutputRegister, as they also are when indexed inputs
            // are gathered into blocks. The output cases below use GetThirdTableElementRegister
            // instead, so the two lookups must not be swapped.
            for (uint32_t row = 1; row < map.GetRowCount(); ++row)
                (void)map.GetOutputRegister(element, component, instance, row);
            return std::pair(map.GetOutputRegister(element, component, instance, 0), selector);
        });
}

// Puts a constant into the source-channel registers with one typed move for each instance; all of
// them carry the same value.
ErrorCode CSimdTranslator::LoadImmediateSourceChannel(uint8_t flags, const CShaderInstruction& il, uint32_t source,
                                                      uint32_t channel, CIRInstructionList& block)
{
    const SShaderSourceRegisterToken& token = GetSourceToken(il, source);
    // The token's number acts here as the count of values the immediate holds. With 1, the x value
    // serves each channel and the swizzle is ignored. With 4, the swizzle picks the value: for
    // channel 2 swizzled to w, the w value is used. With another count the value stays zero.
    uint32_t value = 0;
    if (token.number == 1)
        value = il.GetSourceImmediateValue(source, SHADER_CHANNEL::X);
    else if (token.number == 4)
        value = il.GetSourceImmediateValue(source, g_cChannels[SwizzledComponent(token, channel)]);
    // The immediate is fetched without a type, so the move takes its type from what the opcode
    // expects of this operand.
    const IR_TYPE type = GetMoveDataType(GetOpcodeOperandType(il.GetOpcode(), source));
    CSimdRegisterMap& map = *m_simdRegisterMap;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        // Rows above the first get their numbers here, as for inputs, though the move names row 0
        // alone.
        for (uint32_t row = 1; row < map.GetRowCount(); ++row)
            (void)map.GetSourceChannelRegister(source, channel, instance, row);
        CRefPtr<CIRAluInstruction> made;
        TARN_TRY(
            Ir(block)
                .At(InstanceLanes(instance))
                .Mov(IRRegister(map.GetSourceChannelRegister(source, channel, instance)).Typed(type), IRImmediate(value), &made));
        made->Source(0).SetSelector(static_cast<OPERAND_SELECTOR>(token.precision));
        Finish(made.Get(), {.flags = flags});
    }
    return ErrorCode::Ok();
}

// Fetches what a destination channel holds at present into its destination-channel registers,
// where WriteDestinationChannel later looks for the value to store. Destinations have no swizzle,
// so `channel` is also the component read. Temporaries and outputs can be read this way; other
// files fail, including the predicate and null files that the write accepts.
ErrorCode CSimdTranslator::LoadDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                  uint32_t channel, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    const auto selector = static_cast<OPERAND_SELECTOR>(token.precision);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    // The target of both plain copies below. The array and memory reads get the destination and
    // channel instead and find the registers themselves.
    auto channelRegister = [&](uint32_t instance) {
        return std::pair(map.GetDestinationChannelRegister(destination, channel, instance), selector);
    };
    switch (token.type)
    {
    case IL_REGISTER_TYPE::TEMPORARY:
        if (token.IsIndirect())
        {
            const auto [offset, index, indexOffset] = DestinationElement(il, token, destination);
            if (!IsRegisterResident(token.number, channel))
                return ReadPooledArrayElement(flags, CHANNEL_REGISTER::DESTINATION, destination, channel, token.number, offset,
                                              channel, index, indexOffset, false, block);
            return ReadRegisterArrayElement(flags, CHANNEL_REGISTER::DESTINATION, destination, channel, token.number, offset,
                                            channel, index, indexOffset, block);
        }
        return CopyPerInstance(flags, block, channelRegister, [&](uint32_t instance) {
            return std::pair(map.GetFile1ElementRegister(token.number, channel, instance), selector);
        });
    case IL_REGISTER_TYPE::OUTPUT: {
        // Used by the copy below. The memory path works out its own register number from the
        // token.
        const uint32_t element = token.number + (token.hasIndirectOffset ? il.GetDestinationIndirectOffset(destination) : 0);
        // An output can be in memory without an index register on this token, because
        // IsOutputInMemory also asks whether its number is among the indexed outputs. The channel
        // is passed twice since a read places the value in the register of the channel that it
        // reads.
        if (IsOutputInMemory(il, destination))
            return AccessIndexedOutputChannel(flags, il, destination, channel, channel, false, block);
        return CopyPerInstance(flags, block, channelRegister, [&](uint32_t instance) {
            for (uint32_t row = 1; row < map.GetRowCount(); ++row)
                (void)map.GetThirdTableElementRegister(element, channel, instance, row);
            return std::pair(map.GetThirdTableElementRegister(element, channel, instance, 0), selector);
        });
    }
    default: return TARN_FAIL("an indexed source file that the SIMD path does not read");
    }
}

// Stores a computed channel. `valueChannel` says which destination-channel register holds the
// value and `channel` says which component of the IL destination receives it; the two may differ,
// so they must not be exchanged.
ErrorCode CSimdTranslator::WriteDestinationChannel(uint8_t& flags, const CShaderInstruction& il, uint32_t destination,
                                                   uint32_t valueChannel, uint32_t channel, CIRInstructionList& block)
{
    switch (GetDestinationToken(il, destination).type)
    {
    case IL_REGISTER_TYPE::TEMPORARY:
        return WriteTemporaryDestinationChannel(flags, il, destination, valueChannel, channel, block);
    case IL_REGISTER_TYPE::OUTPUT: return WriteOutputDestinationChannel(flags, il, destination, valueChannel, channel, block);
    case IL_REGISTER_TYPE::PREDICATE:
        return WritePredicateDestinationChannel(flags, il, destination, valueChannel, channel, block);
    // A result sent to the null register is dropped without an instruction.
    case IL_REGISTER_TYPE::NULL_REGISTER: return ErrorCode::Ok();
    default: return TARN_FAIL("a destination file that the SIMD path does not write");
    }
}

// Ends in one of four ways: a dropped write, a store to an array, a change to the register map, or
// a copy for each instance.
ErrorCode CSimdTranslator::WriteTemporaryDestinationChannel(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                            uint32_t valueChannel, uint32_t channel, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    if (token.IsIndirect())
    {
        const CShaderIndexedTemporaryArrayDecl* arrays = GetArrayDeclarations();
        // A write to a channel that the array's declaration doesn't include is dropped and counts
        // as success, as is one with no declarations at all. The range test must stay ahead of the
        // mask test, which uses `channel` to index g_cChannels.
        if (!arrays || channel >= g_cChannelCount || !HasChannel(arrays->GetMask(token.number), g_cChannels[channel]))
            return ErrorCode::Ok();
        // The same residency test as in the loads, so a channel is written to the place it is read
        // from.
        if (!IsRegisterResident(token.number, channel))
        {
            // The value is in the registers of its own channel; the array's channel only places it.
            const auto [offset, index, indexOffset] = DestinationElement(il, token, destination);
            return WritePooledArrayElement(flags, destination, valueChannel, token.number, offset, channel, index, indexOffset,
                                           false, block);
        }
        return WriteRegisterArrayElement(flags, il, destination, valueChannel, channel, block);
    }
    const auto selector = static_cast<OPERAND_SELECTOR>(token.precision);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    // After this, a lookup of the temporary's channel gives the register that holds the value, so
    // the order of translation matters: loads translated earlier used the previous register.
    // Neither `flags` nor the token's selector plays a part here.
    if (UsesOperandChannelRegisters())
    {
        // The IL temporary is re-pointed at the value; no instruction.
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
            map.SetFile1ElementRegister(token.number, channel, instance,
                                        map.GetDestinationChannelRegister(destination, valueChannel, instance));
        return ErrorCode::Ok();
    }
    // The reverse of the plain copy in LoadDestinationChannel: the temporary is now the target and
    // the destination-channel register the source.
    return CopyPerInstance(
        flags, block,
        [&](uint32_t instance) { return std::pair(map.GetFile1ElementRegister(token.number, channel, instance), selector); },
        [&](uint32_t instance) {
            return std::pair(map.GetDestinationChannelRegister(destination, valueChannel, instance), selector);
        });
}

// Handles the output's three homes: memory, a register that the map can re-point, and a fixed
// register that needs a copy.
ErrorCode CSimdTranslator::WriteOutputDestinationChannel(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                         uint32_t valueChannel, uint32_t channel, CIRInstructionList& block)
{
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    // Tested before the map is changed or a copy is made: an output that is reached by index must
    // be stored where indexed reads will look for it, even when this token names it by a plain
    // number.
    if (IsOutputInMemory(il, destination))
        return AccessIndexedOutputChannel(flags, il, destination, valueChannel, channel, true, block);
    // Output 1 with a constant offset of 2 is element 3. An index register can't be present here,
    // as such tokens took the memory path.
    const uint32_t element = token.number + (token.hasIndirectOffset ? il.GetDestinationIndirectOffset(destination) : 0);
    const auto selector = static_cast<OPERAND_SELECTOR>(token.precision);
    CSimdRegisterMap& map = *m_simdRegisterMap;
    if (UsesOperandChannelRegisters())
    {
        // Re-points the output's channel at the value for each instance, as is done for
        // temporaries, without making an instruction.
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
            map.SetOutputElementRegister(element, channel, instance,
                                         map.GetDestinationChannelRegister(destination, valueChannel, instance));
        return ErrorCode::Ok();
    }
    return CopyPerInstance(
        flags, block,
        [&](uint32_t instance) { return std::pair(map.GetThirdTableElementRegister(element, channel, instance, 0), selector); },
        [&](uint32_t instance) {
            return std::pair(map.GetDestinationChannelRegister(destination, valueChannel, instance), selector);
        });
}

ErrorCode CSimdTranslator::WritePredicateDestinationChannel(uint8_t flags, const CShaderInstruction& il, uint32_t destination,
                                                            uint32_t valueChannel, uint32_t channel, CIRInstructionList& block)
{
    // The predicate's channels are registers, written as a temporary's are; a predicate other than p0 has none.
    const SShaderDestinationRegisterToken& token = GetDestinationToken(il, destination);
    // GetFile8Register takes a channel and an instance but no predicate number, so without this
    // test a write to another predicate would land in p0. Such writes make no instruction and
    // count as success.
    if (token.number != 0)
        return ErrorCode::Ok();
    CSimdRegisterMap& map = *m_simdRegisterMap;
    // Both sides take the default selector; the token's precision isn't applied to predicates.
    return CopyPerInstance(
        flags, block, [&](uint32_t instance) { return std::pair(map.GetFile8Register(channel, instance), OPERAND_SELECTOR{}); },
        [&](uint32_t instance) {
            return std::pair(map.GetDestinationChannelRegister(destination, valueChannel, instance), OPERAND_SELECTOR{});
        });
}

} // namespace TARN
