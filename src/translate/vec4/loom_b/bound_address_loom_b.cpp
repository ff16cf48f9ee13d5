// The addresses of the LoomB memory messages: a structured element's byte address, and the two message operands of a
// resource bound by a root address: the low bits of the address added to the access's byte offset, and the address with
// those bits cleared, which the message carries as its header.
#include "compiler/shader/shader.h"
#include "ir/builder.h"
#include "ir/kinds/stage/header_instructions.h"
#include "translate/vec4/loom_a/register_tokens.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <tarn/shader_instruction.h>

namespace TARN
{

using namespace Vec4Tokens;
using enum IR_OPCODE;

namespace
{

/// The header takes the root address in aligned blocks of this many bytes; the rest is added to the offset.
constexpr uint32_t g_cRootAddressLowBits = 0x3FF;
constexpr uint32_t g_cRootAddressHighBits = ~g_cRootAddressLowBits;
/// A register number that nothing has assigned yet: the header's second register where the map has one row.
constexpr uint32_t g_cUnassignedRegister = 0xFEFEFEFE;
/// The address operand of the LoomC product RIQ: a 64-bit address in channels x and y.
constexpr uint8_t g_cWideAddressSwizzle = 0x44;
/// A component selector of four or more names the second register of a pair: its upper vector at width 8.
constexpr uint32_t g_cSecondRegisterSelector = 4;
constexpr uint32_t g_cUpperHalfElement = 4;

SHADER_CHANNEL RootAddressChannel(const SOperandDescriptor& root)
{
    return static_cast<SHADER_CHANNEL>(root.valueComponent & 3);
}

} // namespace

SIROperand CVec4TranslatorLoomB::RootAddressHalf(const SOperandDescriptor& root)
{
    SIROperand half = SIROperand::MakeSource(root.valueRegister);
    half.SetElement(root.valueComponent >= g_cSecondRegisterSelector ? g_cUpperHalfElement : 0);
    return half;
}

ErrorCode CVec4TranslatorLoomB::PlaceRootAddress(uint32_t destination, const SOperandDescriptor& root, uint32_t& address,
                                                 CIRInstructionList& block)
{
    // At width 8 a register holds two vectors: the address's half is first repeated over both.
    address = root.valueRegister;
    if (GetExecutionWidth() != 8)
        return ErrorCode::Ok();
    TARN_TRY(CIRBuilder(block, GetPlatform())
                 .Width(8)
                 .Rows(1)
                 .Move(BROADCAST_QUAD, {IRRegister(destination)}, {RootAddressHalf(root)}));
    address = destination;
    return ErrorCode::Ok();
}

ErrorCode CVec4TranslatorLoomB::EmitBoundAddress(uint32_t destination, SHADER_MASK writeMask, uint32_t offsetRegister,
                                                 SHADER_CHANNEL channel, const SOperandDescriptor& root, uint32_t,
                                                 CIRInstructionList& block)
{
    uint32_t address = 0;
    TARN_TRY(PlaceRootAddress(destination, root, address, block));
    TARN_TRY(EmitAluWithImmediate(block, VEC4_AND, Destination(destination), Source(address, Replicate(RootAddressChannel(root))),
                                  g_cRootAddressLowBits));
    return EmitAlu(block, VEC4_ADD_I32, Destination(destination, writeMask), Source(destination),
                   Source(offsetRegister, Replicate(channel)), 0);
}

ErrorCode CVec4TranslatorLoomB::EmitBoundAccessHeader(uint32_t first, uint32_t second, const SOperandDescriptor& root,
                                                      CIRInstructionList& block)
{
    const uint32_t rows = GetVec4RegisterMap().GetRowCount();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth());
    const bool isPair = rows == 2;
    uint32_t address = root.valueRegister;
    if (!isPair)
    {
        TARN_TRY(ir.Rows(1).Move(BROADCAST_QUAD, {IRRegister(first)}, {RootAddressHalf(root)}));
        address = first;
    }
    const uint32_t masked = isPair ? second : first;
    TARN_TRY(EmitAluWithImmediate(block, VEC4_AND, Destination(masked), Source(address, Replicate(RootAddressChannel(root))),
                                  g_cRootAddressHighBits));
    block.Last()->SetFlag(INSTRUCTION_FLAG::NO_MASK);
    if (!isPair)
        return ErrorCode::Ok();

    // Two rows: the header is one register pair, whose first element receives the aligned address.
    TARN_TRY(ir.Rows(2).Undefined(UNDEF, IRRegister(first)));
    const SHeaderField field = {.dword = 0, .firstBit = 0, .bitCount = 32, .dispatch = VEC4_DISPATCH::SINGLE};
    CRefPtr<CIRHeaderFieldInstruction> copy;
    TARN_TRY(
        CreateHeaderFieldInstruction(copy, block.Pool(), VEC4_HEADER_FIELD_COPY, GetPlatform(), GetExecutionWidth(), 2, field));
    TARN_TRY(CIRDestination(IRRegister(first)).Fill(*copy, 0));
    TARN_TRY(CIRSource(IRRegister(first)).Fill(*copy, 0));
    TARN_TRY(CIRSource(IRRegister(masked).Channels(Replicate(SHADER_CHANNEL::Y).value)).Fill(*copy, 1));
    copy->SetFlag(INSTRUCTION_FLAG::NO_MASK);
    return block.AppendInstruction(std::move(copy));
}

ErrorCode CVec4TranslatorLoomB::ComputeStructuredAddress(uint32_t& address, uint32_t indexRegister, uint32_t offsetRegister,
                                                         uint32_t result, SHADER_CHANNEL indexChannel, uint32_t offsetSource,
                                                         SHADER_CHANNEL offsetChannel, uint32_t stride,
                                                         const CShaderInstruction& il, CIRInstructionList& block)
{
    address = indexRegister;
    const auto isImmediate = [&](uint32_t source) { return il.GetSourceRegister(source).IsImmediate(); };
    const SShaderSourceRegisterToken offset = Source(offsetRegister, Replicate(offsetChannel));
    // An immediate index of 0 or 1 leaves the offset, or the offset plus one stride.
    if (isImmediate(0))
    {
        const uint32_t index = il.GetSourceImmediateValue(0, indexChannel);
        if (index == 0 || index == 1)
        {
            const uint32_t step = index * stride;
            address = result;
            if (isImmediate(offsetSource))
                return EmitAluImmediateOnly(block, VEC4_MOV, Destination(result),
                                            il.GetSourceImmediateValue(offsetSource, offsetChannel) + step);
            if (index == 0)
                return EmitAlu(block, VEC4_MOV, Destination(result), offset, g_cInitShaderSourceRegisterToken, 0);
            return EmitAluWithImmediate(block, VEC4_ADD_I32, Destination(result), offset, step);
        }
    }
    address = result;
    return EmitAluTwoSources(block, VEC4_MAD_I32, Destination(result), Source(indexRegister, Replicate(indexChannel)), stride,
                             offset);
}

ErrorCode CVec4TranslatorLoomB::ResolveRootAddress(const SRegisterReference& binding, SOperandDescriptor& root, bool& isBound)
{
    root = g_cFixedOperandDescriptor;
    isBound = false;
    const CShader* shader = GetShader();
    if (!shader || shader->GetClient() != CLIENT::D3D12)
        return ErrorCode::Ok();
    TARN_TRY(ResolveOperandRegister(binding, root));
    isBound = root.IsInPayload();
    return ErrorCode::Ok();
}

ErrorCode CVec4TranslatorLoomB::EmitBoundAddressOperand(uint32_t base, uint8_t addressSwizzle, const SOperandDescriptor& root,
                                                        uint32_t& nextFree, SIROperand& address, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t first = map.GetBankRegister(0, nextFree++);
    const uint32_t second = map.GetBankRegister(0, nextFree++);
    // RIQ's messages take a 64-bit address.
    const bool isWide = IsRiqLoomCFlag(true);
    const SHADER_MASK mask = isWide ? SHADER_MASK::XY : SHADER_MASK::XYZW;
    const uint8_t swizzle = isWide ? g_cWideAddressSwizzle : addressSwizzle;
    const SHADER_CHANNEL channel = SShaderSwizzle{swizzle}.Select(SHADER_CHANNEL::X);
    // The other LoomC products keep this generation's 32-bit address.
    if (IsLoomCOtherProduct())
        TARN_TRY(CVec4TranslatorLoomB::EmitBoundAddress(first, mask, base, channel, root, second, block));
    else
        TARN_TRY(EmitBoundAddress(first, mask, base, channel, root, second, block));
    address = SwizzledSource(first, swizzle);
    return ErrorCode::Ok();
}

ErrorCode CVec4TranslatorLoomB::EmitBoundBufferAddress(const CShaderInstruction& il, uint32_t buffer, IL_REGISTER_TYPE file,
                                                       bool isStructured, const SOperandDescriptor& root, uint32_t& nextFree,
                                                       SIROperand& address, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const auto scratch = [&](uint32_t entry) { return map.GetBankRegister(0, entry); };
    // One byte address: a structured element's is index × stride + offset.
    uint32_t base = scratch(0);
    if (isStructured)
    {
        const uint32_t stride = GetResourceStride(buffer, file);
        TARN_TRY(ComputeStructuredAddress(base, scratch(0), scratch(1), scratch(nextFree++),
                                          il.GetSourceRegister(0).Select(SHADER_CHANNEL::X), 1,
                                          il.GetSourceRegister(1).Select(SHADER_CHANNEL::X), stride, il, block));
    }
    return EmitBoundAddressOperand(base, static_cast<uint8_t>(il.GetSourceRegister(0).swizzle), root, nextFree, address, block);
}

ErrorCode CVec4TranslatorLoomB::AddBoundHeaderSource(const SOperandDescriptor& root, uint32_t& nextFree, CIRInstruction& made,
                                                     uint32_t& source, CIRInstructionList& block)
{
    // A 64-bit address needs no header.
    if (IsRiqLoomCFlag(true))
        return ErrorCode::Ok();
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t first = map.GetBankRegister(0, nextFree++);
    const uint32_t second = map.GetRowCount() == 2 ? map.GetPairTableRegister(0, 0) : g_cUnassignedRegister;
    TARN_TRY(EmitBoundAccessHeader(first, second, root, block));
    return CIRSource(SIROperand::MakeSource(first)).Fill(made, source++);
}

} // namespace TARN
