// The LoomB vec4 loads from typed views: one data-port read of the element at each lane's coordinates, converted from the
// bits that the port returns into the values of the view's format. Elements of four 32-bit channels are read as two halves,
// and a multisampled view takes its sample index into the third coordinate.
#include "compiler/shader/shader.h"
#include "ir/builder.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"
#include "translate/translator_support.h"
#include "translate/vec4/loom_a/register_tokens.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <tarn/shader_binding_decl.h>
#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using namespace Vec4Tokens;

/// The destination row that receives the element.
constexpr uint32_t g_cLoadedRow = 1;

/// The IL sources of a typed load, each loaded into the scratch register of its number: coordinates, the view (whose
/// run-time index lands there), the sample index.
constexpr uint32_t g_cAddressSource = 0;
constexpr uint32_t g_cViewSource = 1;
constexpr uint32_t g_cSampleSource = 2;

/// A split element's halves are 16-bit parts: the high part of each channel is scaled by this and added to the low part.
constexpr uint32_t g_cHighPartScale = 0x10000;

} // namespace

ErrorCode CVec4TranslatorLoomB::TranslateTypedLoad(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::LOAD_TYPED && opcode != IL_OPCODE::LOAD_TYPED_MS)
        return TARN_FAIL("not a typed load");
    const bool isMultisample = opcode == IL_OPCODE::LOAD_TYPED_MS;
    const SShaderSourceRegisterToken& view = il.GetSourceRegister(g_cViewSource);
    const SURFACE_FORMAT format = GetViewSurfaceFormat(GetShader(), view.number);
    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, g_cViewSource, reference));
    TARN_TRY(RefusePayloadDescriptor(reference, "a typed load from a view bound by a root address"));
    if (view.type != IL_REGISTER_TYPE::UAV)
        return TARN_FAIL("a typed load from a file other than the views");
    const SHADER_RESOURCE_RETURN_TYPE returnType = GetViewReturnType(view.number);
    if (!IsTypedReturnType(returnType))
        return TARN_FAIL("a typed load from a view without a typed format");
    const SHADER_RESOURCE_TYPE shape = GetViewResourceType(view.number);
    const std::optional<SVec4TypedAddress> form = ClassifyTypedAddress(shape, isMultisample);
    if (!form)
        return TARN_FAIL("a typed load from a view of a shape without one");
    const auto load = static_cast<IR_OPCODE>(static_cast<uint32_t>(VEC4_LOAD_TYPED_1D) + form->coordinates - 1);
    const bool isDynamic = view.hasIndirectRegister != 0;
    const SHADER_MASK writeMask = il.GetDestinationRegister(0).writeMask;

    SHADER_MASK coordinates = form->addressMask;
    TARN_TRY(TranslateSourceOperand(0, il, 0, &coordinates, block));
    // The view's run-time index lands in the scratch register after the coordinates.
    if (isDynamic)
    {
        SHADER_MASK all = SHADER_MASK::XYZW;
        TARN_TRY(TranslateSourceOperand(0, il, g_cViewSource, &all, block));
    }
    if (writeMask != SHADER_MASK::XYZW)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));

    CVec4RegisterMap& map = GetVec4RegisterMap();
    const auto scratch = [&](uint32_t entry) { return map.GetBankRegister(0, entry); };
    auto addressSwizzle = static_cast<uint8_t>(il.GetSourceRegister(0).swizzle);
    if (isMultisample)
    {
        SHADER_MASK all = SHADER_MASK::XYZW;
        TARN_TRY(TranslateSourceOperand(0, il, g_cSampleSource, &all, block));
        if (shape == SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY)
        {
            TARN_TRY(BuildMultisampleAddress(il, view.number, reference.number, isDynamic, false, g_cViewSource, g_cSampleSource,
                                             block));
        }
        else
        {
            // A two-dimensional view's sample index is its third coordinate. The address then reads z itself, whatever
            // the IL swizzle's third selector names.
            const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(1);
            TARN_TRY(ir.Vec4Alu(
                VEC4_MOV,
                IRRegister(scratch(g_cAddressSource)).Typed(IR_TYPE::I32).Channels(static_cast<uint8_t>(SHADER_MASK::Z)),
                {IRRegister(scratch(g_cSampleSource))
                     .Channels(static_cast<uint8_t>(il.GetSourceRegister(g_cSampleSource).swizzle))}));
            addressSwizzle = WithSampleInZ(addressSwizzle);
        }
    }

    const uint32_t indexSwizzle = isDynamic ? il.GetSourceIndirectRegister(g_cViewSource).swizzle : SShaderSwizzle().value;
    SVec4MemoryAccess access{.opcode = load,
                             .isOneDimensionalArray = form->isSliceInZ,
                             .returnType = returnType,
                             .destinationRow = g_cLoadedRow,
                             .address = Source(scratch(g_cAddressSource), {addressSwizzle}),
                             .view = view.number,
                             .binding = &reference,
                             .viewFile = view.type,
                             .isDynamicView = isDynamic,
                             .viewIndex = Source(scratch(g_cViewSource), {static_cast<uint8_t>(indexSwizzle)})};
    if (IsSplitReadFormat(format))
    {
        TARN_TRY(ReadSplitFormatElement(access, il, block));
    }
    else
    {
        TARN_TRY(EmitMemoryAccess(access, il, block));
        if (format != SURFACE_FORMAT::UNKNOWN)
            TARN_TRY(ConvertLoadedFormat(format, block));
    }

    // The view's swizzle picks from what was read.
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(1);
    const uint32_t loaded = map.GetGridRegister(g_cLoadedRow, 0);
    const uint32_t result = map.GetGridRegister(0, 0);
    if (writeMask == SHADER_MASK::XYZW && view.swizzle == SShaderSwizzle().value)
        TARN_TRY(ir.Copy(IRRegister(result), IRRegister(loaded)));
    else
        TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(result).Typed(IR_TYPE::F32).Channels(static_cast<uint8_t>(writeMask)),
                            {IRRegister(loaded).Channels(static_cast<uint8_t>(view.swizzle))}));
    return TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

ErrorCode CVec4TranslatorLoomB::ReadSplitFormatElement(SVec4MemoryAccess access, const CShaderInstruction& il,
                                                       CIRInstructionList& block)
{
    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, 1, reference));
    CVec4RegisterMap& map = GetVec4RegisterMap();
    // Each element is two of four 16-bit parts: the first coordinate doubled, the others kept.
    const uint32_t address = map.GetPairTableRegister(1, 0);
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(1);
    const SIRRegister coordinates = IRRegister(access.address.number).Channels(static_cast<uint8_t>(access.address.swizzle));
    TARN_TRY(ir.Vec4Alu(VEC4_MUL_IMM_U32, IRRegister(address), {coordinates, IRImmediate(2u)}));
    TARN_TRY(ir.Vec4Alu(VEC4_MUL_IMM_U32, IRRegister(address).Channels(static_cast<uint8_t>(SHADER_MASK::YZW)),
                        {coordinates, IRImmediate(1u)}));
    access.address = Source(address, SShaderSwizzle());
    access.destinationRow = g_cLoadedRow;

    // Each channel is its high part × 65536 + its low part; the first read gives x and y, the second z and w.
    const uint32_t read = map.GetGridRegister(g_cLoadedRow, 0);
    const uint32_t joined = map.GetPairTableRegister(0, 0);
    const auto join = [&](SHADER_MASK channels, SHADER_MASK later) -> ErrorCode {
        TARN_TRY(EmitAluTwoSources(block, VEC4_MAD_I32, Destination(joined, channels), Source(read, Replicate(SHADER_CHANNEL::Y)),
                                   g_cHighPartScale, Source(read, Replicate(SHADER_CHANNEL::X))));
        return EmitAluTwoSources(block, VEC4_MAD_I32, Destination(joined, later), Source(read, Replicate(SHADER_CHANNEL::W)),
                                 g_cHighPartScale, Source(read, Replicate(SHADER_CHANNEL::Z)));
    };
    TARN_TRY(EmitMemoryAccess(access, il, block));
    TARN_TRY(join(SHADER_MASK::XYZW, SHADER_MASK::Y));
    TARN_TRY(EmitAluWithImmediate(block, VEC4_ADD_IMM_U32, Destination(address, SHADER_MASK::X), Source(address), 1));
    TARN_TRY(EmitMemoryAccess(access, il, block));
    TARN_TRY(join(SHADER_MASK::Z, SHADER_MASK::W));
    return ir.Copy(IRRegister(read), IRRegister(joined));
}

ErrorCode CVec4TranslatorLoomB::BuildMultisampleAddress(const CShaderInstruction& il, uint32_t view, uint32_t bindingWord,
                                                        bool isDynamicView, bool isIndexInGrid, uint32_t dynamicIndexEntry,
                                                        uint32_t sampleIndexEntry, CIRInstructionList& block)
{
    // The view's information gives in w the logarithm of its sample count, plus one: the array slice is shifted left by it
    // and the sample index added below it.
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const uint32_t information = map.GetPairTableRegister(0, 0);
    CRefPtr<CIRVec4SamplerInstructionCommon> query;
    TARN_TRY(CreateVec4SamplerInstruction(query, block.Pool(), VEC4_SAMPLE_COUNT, GetPlatform(), 0, false, GetExecutionWidth(),
                                          rows, isDynamicView, false));
    TARN_TRY(CIRDestination(IRRegister(information)).Fill(*query, 0));
    // The payload that the message builds takes registers of its own.
    query->SetDestinationRegister(1, map.NewRegisters(query->Destination(1).RegisterCount()));
    if (isDynamicView)
    {
        const uint32_t index =
            isIndexInGrid ? map.GetGridRegister(dynamicIndexEntry, 0) : map.GetBankRegister(0, dynamicIndexEntry);
        SIROperand indexOperand = SIROperand::MakeSource(index);
        indexOperand.SetReplicated();
        TARN_TRY(CIRSource(indexOperand).Fill(*query, query->GetResourceSourceIndex()));
    }
    TARN_TRY(CIRSource(IRRegister(map.GetCachedRegister1())).Fill(*query, query->GetHeaderSourceIndex()));
    query->SetResource(view, bindingWord);
    query->SetUsesViewBinding(true);
    CopyOpcodeFlags(il, *query);
    TARN_TRY(block.AppendInstruction(std::move(query)));

    // The slice and the sample index are the channels that the IL operands' swizzles name, as the message reads them: the
    // address's third selector and the sample index's first. Scratch entry n holds IL source n.
    const uint32_t address = map.GetBankRegister(0, g_cAddressSource);
    const SHADER_CHANNEL slice = il.GetSourceRegister(g_cAddressSource).Select(SHADER_CHANNEL::Z);
    const SHADER_CHANNEL sample = il.GetSourceRegister(sampleIndexEntry).Select(SHADER_CHANNEL::X);
    const SHADER_MASK sliceMask = ChannelMask(slice);
    const SShaderSourceRegisterToken shift = Source(information, Replicate(SHADER_CHANNEL::W));
    TARN_TRY(
        EmitAluWithImmediate(block, VEC4_ADD_I32, Destination(information, SHADER_MASK::W), shift, static_cast<uint32_t>(-1)));
    TARN_TRY(EmitAlu(block, VEC4_SHL, Destination(address, sliceMask), Source(address, Replicate(slice)), shift, 0));
    return EmitAlu(block, VEC4_ADD_I32, Destination(address, sliceMask), Source(address, Replicate(slice)),
                   Source(map.GetBankRegister(0, sampleIndexEntry), Replicate(sample)), 0);
}

} // namespace TARN
