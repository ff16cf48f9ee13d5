// The LoomA vec4 samples with explicit derivatives, with and without a comparison reference. A cube's address and
// derivatives are projected onto the face that each lane's address selects, one conditional block per face, so that
// the message samples the face as a 2D array does. Where the hardware can't compare under derivatives, the comparison
// form samples at a level of detail computed from the derivatives and the resource's size instead.
#include "compiler/shader/shader.h"
#include "compiler/target/binding_descriptor.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "ir/kinds/vec4_compare/vec4_select_instruction.h"
#include "translate/cube_faces.h"
#include "translate/vec4/loom_a/sampler_frame_loom_a.h"

#include <algorithm>

namespace TARN
{

using enum IR_OPCODE;

namespace
{

/// The operands of a derivative sample.
enum SOURCE : uint32_t
{
    // The values serve both as IL source indices and as bank register indices, so an operand's
    // token and its loaded value are found by the same number.
    ADDRESS = 0,
    RESOURCE = 1,
    SAMPLER = 2,
    DERIVATIVE_X = 3,
    DERIVATIVE_Y = 4,
    REFERENCE = 5,
    /// Where the cube path leaves the face-space derivatives and coordinates.
    FACE_DERIVATIVE_X = 6,
    FACE_DERIVATIVE_Y = 7,
    // Slots 6 to 8 lie past the last IL operand, so the projection can write them without touching
    // a loaded source.
    FACE_COORDINATES = 8,
};

/// The first source register that a sampler header built for a derivative sample may take.
constexpr uint32_t g_cDerivativeHeaderSlot = 9;
// The bits of 0.5 as a single-precision float, since the immediate is given as an integer.
constexpr uint32_t g_cHalf = 0x3F000000;

/// The swizzle that reads channel `channel` of `swizzle` in every channel.
uint8_t ReplicateSelector(uint8_t swizzle, uint32_t channel)
{
    // A swizzle holds two bits per channel, x lowest, and multiplying by 0x55 repeats one selector
    // in all four fields. For 0xE4 and channel 2: 0xE4 >> 4 is 0x0E, its low two bits are 2, and 2
    // * 0x55 = 0xAA, which reads zzzz.
    return static_cast<uint8_t>(((swizzle >> (2 * channel)) & 3) * 0x55);
}

} // namespace

// Leaves the face number in x of the work register and the reciprocal of the major magnitude in
// its z, then swizzles and scales the address and both derivatives in place. For the address (0.5,
// -2, 1) the major axis is y, the face is 2 + 1 = 3, the reciprocal is 0.5 and the scaled address
// is (0.25, -1, 0.5).
ErrorCode CVec4TranslatorLoomA::PrepareCubeDerivatives(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform()).Width(GetExecutionWidth()).Rows(rows);
    const uint32_t address = map.GetBankRegister(0, ADDRESS);
    const uint8_t swizzle = static_cast<uint8_t>(il.GetSourceRegister(ADDRESS).swizzle);
    const uint32_t work = map.GetPairTableRegister(0, 0);
    const uint32_t flag = map.GetFlagRegister(0);
    const auto channel = [&](uint32_t at) { return IRRegister(address).Channels(ReplicateSelector(swizzle, at)); };
    const auto x = static_cast<uint8_t>(SHADER_MASK::X);
    const auto z = static_cast<uint8_t>(SHADER_MASK::Z);
    // Each comparison overwrites the same flag register, so the selects that depend on one must be
    // emitted before the next.
    const auto compare = [&](IL_COMPARISON condition, const CIRSource& a, const CIRSource& b) -> ErrorCode {
        CRefPtr<CIRVec4SelectInstruction> made;
        TARN_TRY(CreateVec4SelectInstruction(made, block.Pool(), VEC4_CMP_F32, GetPlatform(), GetExecutionWidth()));
        TARN_TRY(a.Fill(*made, 0));
        TARN_TRY(b.Fill(*made, 1));
        made->SetFlagDestinationRegister(flag);
        made->SetCondition(condition);
        return block.AppendInstruction(std::move(made));
    };
    const CIRBuilder select = ir.Predicate(IRFlag(flag));

    // The face: the axis of the largest magnitude, ties to the earlier axis, and one more for a negative one.
    TARN_TRY(ir.Rows(1).Vec4Alu(VEC4_MOV, IRRegister(work).Channels(x), {IRImmediate(4u)}));
    // The face number starts at 4, for z. Where |z| is not greater than |y|, the two selects below
    // switch to y and 2; a tie therefore goes to y.
    TARN_TRY(compare(IL_COMPARISON::GREATER, channel(2).Absolute(), channel(1).Absolute()));
    TARN_TRY(select.Vec4Alu(VEC4_SELECT, IRRegister(work).Channels(z).Typed(IR_TYPE::F32), {channel(2), channel(1)}));
    TARN_TRY(select.Vec4Alu(VEC4_SELECT, IRRegister(work).Channels(x).Typed(IR_TYPE::U32), {IRRegister(work), IRImmediate(2u)}));
    // The winner of z and y, held in z of the work register, now meets x. If it isn't greater, x
    // takes over with face 0, so x also wins ties.
    TARN_TRY(compare(IL_COMPARISON::GREATER, IRRegister(work).Channels(0xAA).Absolute(), channel(0).Absolute()));
    TARN_TRY(select.Vec4Alu(VEC4_SELECT, IRRegister(work).Channels(z), {IRRegister(work).Channels(0xAA), channel(0)}));
    TARN_TRY(select.Vec4Alu(VEC4_SELECT, IRRegister(work).Channels(x), {IRRegister(work), IRImmediate(0u)}));
    // The number of the negative face is prepared in y for every lane, so the sign test needs just
    // one select between y and x.
    TARN_TRY(ir.Vec4Alu(VEC4_ADD_I32, IRRegister(work).Channels(static_cast<uint8_t>(SHADER_MASK::Y)),
                        {IRRegister(work).Channels(0), IRImmediate(1u)}));
    // The sign must be tested while z still holds the signed major coordinate; the reciprocal of
    // its magnitude replaces it further down.
    TARN_TRY(compare(IL_COMPARISON::LESS, IRRegister(work).Channels(0xAA), IRImmediate(0u)));
    TARN_TRY(select.Vec4Alu(VEC4_SELECT, IRRegister(work).Channels(x).Typed(IR_TYPE::U32),
                            {IRRegister(work).Channels(0x55), IRRegister(work)}));

    // Everything is then scaled by the reciprocal of the major coordinate's magnitude.
    const CIRBuilder one = ir.Rows(1);
    // The register (0, 1) of the pair table takes part as the second row. The split after the
    // reciprocal names the same two registers in the same order, so each half returns to where it
    // came from.
    if (rows > 1)
        TARN_TRY(one.Combine(COMBINE, IRRegister(work), {IRRegister(work), IRRegister(map.GetPairTableRegister(0, 1))}, 1));
    const uint32_t magnitude = map.GetPairTableRegister(1, 0);
    TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(magnitude).Typed(IR_TYPE::F32), {IRRegister(work).Channels(0xAA).Absolute()}));
    // Written to z alone, because x holds the face number that ProjectOntoCubeFaces reads later.
    TARN_TRY(ir.Vec4Alu(VEC4_RCP_F32, IRRegister(work).Channels(z), {IRRegister(magnitude)}));
    if (rows > 1)
        TARN_TRY(one.Split(SPLIT_HALVES, {IRRegister(work), IRRegister(map.GetPairTableRegister(0, 1))}, IRRegister(work), 1));
    for (const uint32_t operand : {ADDRESS, DERIVATIVE_X, DERIVATIVE_Y})
    {
        const uint32_t value = map.GetBankRegister(0, operand);
        const auto operandSwizzle = static_cast<uint8_t>(il.GetSourceRegister(operand).swizzle);
        // The swizzle is applied to four channels before the scaling, which writes just xyz. This
        // puts the array index of a cube array into w and keeps it unscaled. From here on the
        // three registers are in plain order and must not be swizzled again.
        if (operandSwizzle != g_cIdentitySwizzle)
            TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(value).Typed(IR_TYPE::F32), {IRRegister(value).Channels(operandSwizzle)}));
        TARN_TRY(ir.Vec4Alu(VEC4_MUL_F32, IRRegister(value).Channels(static_cast<uint8_t>(SHADER_MASK::XYZ)),
                            {IRRegister(value), IRRegister(work).Channels(0xAA)}));
    }
    return ErrorCode::Ok();
}

// Computes log2 of the longer derivative in texels and leaves it in x of pair-table register (0,
// 0), where CreateDerivativeSampleMessage picks it up. For a 256x256 texture with derivatives
// (1/64, 0) and (0, 1/128), the texel lengths are 4 and 2, their squares 16 and 4, log2(16) is 4,
// and half of that gives level 2.
ErrorCode CVec4TranslatorLoomA::ComputeComparisonLod(const CShaderInstruction& il, uint32_t dimensions, bool isCube,
                                                     CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(rows);
    const uint32_t sizes = map.GetPairTableRegister(0, 0);
    const uint32_t lengths = map.GetPairTableRegister(1, 0);
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(RESOURCE);

    SRegisterReference reference;
    TARN_TRY(ResolveSourceOperand(il, RESOURCE, reference));
    // The size query reads these zeros as its operand, so it has to be appended before the
    // register is reused for the squared lengths.
    TARN_TRY(ir.Vec4Alu(VEC4_MOV, IRRegister(lengths), {IRImmediate(0u)}));
    CRefPtr<CIRVec4SamplerInstructionCommon> size;
    TARN_TRY(CreateVec4SamplerInstruction(size, block.Pool(), VEC4_RESOURCE_SIZE, GetPlatform(), 0, false, GetExecutionWidth(),
                                          rows, resource.hasIndirectRegister != 0, false));
    TARN_TRY(CIRDestination(IRRegister(sizes)).Fill(*size, 0));
    TARN_TRY(CIRSource(IRRegister(lengths)).Fill(*size, 0));
    // The index source exists just for a resource chosen by a register; otherwise the number set
    // below identifies it.
    if (size->HasDynamicResourceIndex())
        TARN_TRY(CIRSource(MessageIndex(map.GetBankRegister(0, RESOURCE))).Fill(*size, size->GetResourceSourceIndex()));
    TARN_TRY(CIRSource(IRRegister(map.GetCachedRegister1())).Fill(*size, size->GetHeaderSourceIndex()));
    size->SetResource(resource.number, reference.number);
    TARN_TRY(block.AppendInstruction(std::move(size)));
    // The query returns integers, while the products below are in floating point.
    TARN_TRY(ir.Vec4Alu(VEC4_U32_TO_F32, IRRegister(sizes), {IRRegister(sizes)}));

    // The derivatives, read through their swizzles, measured in texels; a cube's faces are square.
    const uint8_t sizeSwizzle = isCube ? 0 : g_cIdentitySwizzle;
    for (const uint32_t operand : {DERIVATIVE_X, DERIVATIVE_Y})
    {
        const uint32_t value = map.GetBankRegister(0, operand);
        const auto swizzle = static_cast<uint8_t>(il.GetSourceRegister(operand).swizzle);
        // Overwrites the loaded derivatives with their swizzled, scaled form. The message at a
        // level of detail does not read them, so nothing later needs the originals.
        TARN_TRY(ir.Vec4Alu(VEC4_MUL_F32, IRRegister(value),
                            {IRRegister(value).Channels(swizzle), IRRegister(sizes).Channels(sizeSwizzle)}));
    }
    // The squared length of each derivative, into x and y, and the larger of the two.
    for (uint32_t axis = 0; axis < 2; ++axis)
    {
        // The sizes have done their work by now, so their register becomes the accumulator: x for
        // the first derivative, y for the second.
        const uint32_t value = map.GetBankRegister(0, axis == 0 ? DERIVATIVE_X : DERIVATIVE_Y);
        const auto into = static_cast<uint8_t>(1u << axis);
        TARN_TRY(ir.Vec4Alu(VEC4_MUL_F32, IRRegister(sizes).Channels(into),
                            {IRRegister(value).Channels(0), IRRegister(value).Channels(0)}));
        // Channel 0 is covered by the multiplication above, so a one-dimensional resource adds
        // nothing here and a three-dimensional one adds y and z. Going past the dimensions would
        // let unrelated channels, such as an array index, into the length.
        for (uint32_t channel = 1; channel < dimensions; ++channel)
        {
            // Replicates the channel: 1 gives 0x55 (yyyy) and 2 gives 0xAA (zzzz). The axis is
            // turned into the accumulator's swizzle in the same way.
            const auto replicated = static_cast<uint8_t>(channel * 0x55);
            TARN_TRY(ir.Vec4Alu(VEC4_MAD_F32, IRRegister(sizes).Channels(into),
                                {IRRegister(value).Channels(replicated), IRRegister(value).Channels(replicated),
                                 IRRegister(sizes).Channels(static_cast<uint8_t>(axis * 0x55))}));
        }
        TARN_TRY(ir.Rows(1).Vec4Alu(VEC4_MOV, IRRegister(lengths).Channels(into).Typed(IR_TYPE::F32),
                                    {IRRegister(sizes).Channels(static_cast<uint8_t>(axis * 0x55))}));
    }
    // Squares of lengths keep their order, so the larger can be chosen without a square root.
    TARN_TRY(ir.Vec4Alu(VEC4_MAX_F32, IRRegister(lengths).Channels(static_cast<uint8_t>(SHADER_MASK::Z)),
                        {IRRegister(lengths).Channels(0), IRRegister(lengths).Channels(0x55)}));
    TARN_TRY(ir.Vec4Alu(VEC4_LOG2_F32, IRRegister(lengths).Channels(static_cast<uint8_t>(SHADER_MASK::W)),
                        {IRRegister(lengths).Channels(0xAA)}));
    // Half the logarithm of a squared length is the logarithm of the length.
    return ir.Rows(1).Vec4Alu(VEC4_MUL_F32, IRRegister(sizes).Channels(static_cast<uint8_t>(SHADER_MASK::X)),
                              {IRRegister(lengths).Channels(0xFF), IRImmediate(g_cHalf)});
}

// Checks the opcode, descriptor and resource type first, then loads the sources, brings the
// address into the form the message takes, builds the message and hands it to
// FinishSamplerMessage. The address has to be final before CreateDerivativeSampleMessage, except
// for a cube sampled at a level of detail, which is normalized there.
ErrorCode CVec4TranslatorLoomA::TranslateDerivativeSample(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::SAMPLE_GRAD && opcode != IL_OPCODE::SAMPLE_GRAD_CMP)
        return TARN_FAIL("no derivative sample of the opcode");
    const bool hasReference = opcode == IL_OPCODE::SAMPLE_GRAD_CMP;
    // The workaround concerns the comparison form alone; a plain SAMPLE_GRAD keeps its derivatives
    // even where it is set.
    const bool samplesAtLod = hasReference && GetWorkarounds().Has(WORKAROUND::SAMPLE_GRAD_CMP_AS_LOD);
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(rows);
    const CIRBuilder one = ir.Rows(1);
    const SShaderSourceRegisterToken& address = il.GetSourceRegister(ADDRESS);
    const SShaderSourceRegisterToken& resource = il.GetSourceRegister(RESOURCE);
    // A predicate or a partial mask leaves lanes or channels unwritten, so the old destination
    // value is needed as well.
    const bool isPartial = il.IsPredicated() || il.GetDestinationRegister(0).writeMask != SHADER_MASK::XYZW;
    const auto source = [&](uint32_t index) { return map.GetBankRegister(0, index); };
    const auto swizzled = [&](uint32_t index) {
        return IRRegister(source(index)).Channels(static_cast<uint8_t>(il.GetSourceRegister(index).swizzle));
    };

    SRegisterReference resourceReference;
    SRegisterReference samplerReference;
    TARN_TRY(ResolveSourceOperand(il, RESOURCE, resourceReference));
    TARN_TRY(
        RefusePayloadDescriptor(resourceReference, "a derivative sample of a resource whose descriptor lies in the payload"));
    TARN_TRY(ResolveSourceOperand(il, SAMPLER, samplerReference));
    const SHADER_RESOURCE_TYPE type = GetResourceOperandType(il, resource);
    // The shape supplies the coordinate count, the array flag and the channel to clear. A type
    // without an entry is refused, and so is a buffer.
    const auto shape = std::ranges::find(g_cSamplerShapes, type, &SSamplerShape::type);
    if (shape == std::end(g_cSamplerShapes) || type == SHADER_RESOURCE_TYPE::BUFFER)
        return TARN_FAIL("a derivative sample of a resource type without derivatives");
    const bool isCube = IsCubeResource(type);

    TARN_TRY(LoadDerivativeSampleSources(il, hasReference, isPartial, block));

    const uint32_t coordinates = source(ADDRESS);
    const uint32_t faceCoordinates = source(FACE_COORDINATES);
    const uint32_t work = map.GetPairTableRegister(0, 0);
    // Sampling at a level of detail needs no derivatives on a face, so that path keeps the cube
    // address as a direction.
    const bool projectsOntoFaces = isCube && !samplesAtLod;
    if (projectsOntoFaces)
        TARN_TRY(ProjectOntoCubeFaces(il, type, faceCoordinates, work, block));
    // A cube sampled at a level of detail has its address swizzled by its normalization below.
    if (!isCube)
    {
        // The swizzle goes first and the clearing second: the other way round, the swizzle could
        // move the zero elsewhere or bring a stray value into the cleared channel.
        if (address.swizzle != g_cIdentitySwizzle)
            TARN_TRY(one.Vec4Alu(VEC4_MOV, IRRegister(coordinates).Typed(IR_TYPE::F32), {swizzled(ADDRESS)}));
        TARN_TRY(ClearChannelAfterCoordinates(*shape, block));
    }

    // With one row there is no second result register, and 0 stands in its place.
    uint32_t results[2] = {map.GetGridRegister(1, 0), rows > 1 ? map.GetGridRegister(1, 1) : 0};
    if (rows > 1 && isPartial)
        TARN_TRY(one.Combine(COMBINE, IRRegister(results[0]), {IRRegister(results[0]), IRRegister(results[1])}, 1));

    const CShader* shader = GetShader();
    // Without a shader the range counts as not extended.
    const bool isExtended = shader && shader->UsesExtendedSamplerRange();
    CRefPtr<CIRVec4SamplerInstructionCommon> message;
    TARN_TRY(CreateDerivativeSampleMessage(il, *shape, samplesAtLod, projectsOntoFaces, isExtended, work, message, block));
    TARN_TRY(CIRDestination(IRRegister(results[0])).Fill(*message, 0));
    if (hasReference)
    {
        // The reference source is filled with its swizzle alone, so its negate and absolute
        // modifiers reach the message here.
        const SShaderSourceRegisterToken& reference = il.GetSourceRegister(REFERENCE);
        message->SetReferenceModifiers({reference.negate != 0, reference.absolute != 0});
    }
    if (message->HasDynamicResourceIndex())
        TARN_TRY(CIRSource(MessageIndex(source(RESOURCE))).Fill(*message, message->GetResourceSourceIndex()));

    // In the extended range every sampler takes two state entries.
    return FinishSamplerMessage(*this, il, *shape,
                                {.resource = RESOURCE,
                                 .sampler = SAMPLER,
                                 .headerSlot = g_cDerivativeHeaderSlot,
                                 .samplerReference = samplerReference,
                                 .resourceReference = resourceReference,
                                 .samplerEntries = isExtended ? 2u : 1u,
                                 .results = {results[0], results[1]}},
                                std::move(message), block);
}

// Brings the operands into the bank registers that carry their source indices, which the later
// steps read by the same numbers.
ErrorCode CVec4TranslatorLoomA::LoadDerivativeSampleSources(const CShaderInstruction& il, bool hasReference, bool isPartial,
                                                            CIRInstructionList& block)
{
    // A resource or sampler that is not relative is identified by its number and has no register
    // value to load.
    const bool isResourceRelative = il.GetSourceRegister(RESOURCE).hasIndirectRegister != 0;
    const bool isSamplerRelative = il.GetSourceRegister(SAMPLER).hasIndirectRegister != 0;
    const auto load = [&](uint32_t index) {
        // The full mask is used whatever the destination writes: a sample that returns just x
        // still needs its whole address and both derivatives.
        SHADER_MASK mask = SHADER_MASK::XYZW;
        return TranslateSourceOperand(0, il, index, &mask, block);
    };
    TARN_TRY(load(ADDRESS));
    if (isResourceRelative)
        TARN_TRY(load(RESOURCE));
    if (isSamplerRelative)
        TARN_TRY(load(SAMPLER));
    TARN_TRY(load(DERIVATIVE_X));
    TARN_TRY(load(DERIVATIVE_Y));
    if (hasReference)
        TARN_TRY(load(REFERENCE));
    if (isPartial)
        TARN_TRY(LoadDestinationOperand(0, il, 0, block));
    return ErrorCode::Ok();
}

// Zeroes the address channel that the shape names, or emits nothing if it names none. It writes
// the address in place and must therefore follow the swizzling or normalization of the address.
ErrorCode CVec4TranslatorLoomA::ClearChannelAfterCoordinates(const SSamplerShape& shape, CIRInstructionList& block)
{
    if (!shape.clearedChannel)
        return ErrorCode::Ok();
    const CIRBuilder one = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(1);
    const uint32_t coordinates = GetVec4RegisterMap().GetBankRegister(0, ADDRESS);
    return one.Vec4Alu(VEC4_MOV, IRRegister(coordinates).Channels(*shape.clearedChannel), {IRImmediate(0u)});
}

// Fills the three face slots from the address and derivatives. One conditional block is emitted
// for each face, and as a lane has a single face number, it runs just the block that matches.
ErrorCode CVec4TranslatorLoomA::ProjectOntoCubeFaces(const CShaderInstruction& il, SHADER_RESOURCE_TYPE type,
                                                     uint32_t faceCoordinates, uint32_t work, CIRInstructionList& block)
{
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const CIRBuilder ir = CIRBuilder(block, GetPlatform(), &GetWorkarounds()).Width(GetExecutionWidth()).Rows(rows);
    const CIRBuilder one = ir.Rows(1);
    const uint32_t coordinates = map.GetBankRegister(0, ADDRESS);
    // This must come first: it supplies the face number that the comparisons read and the scaled
    // values that the blocks work on.
    TARN_TRY(PrepareCubeDerivatives(il, block));
    for (uint32_t face = 0; face < std::size(g_cCubeFaces); ++face)
    {
        CRefPtr<CIRVec4SelectInstruction> isFace;
        TARN_TRY(CreateVec4SelectInstruction(isFace, block.Pool(), VEC4_CMP_U32, GetPlatform(), GetExecutionWidth()));
        // The face number is read again for every face and once more after the loop, so x of the
        // work register has to survive the blocks. Its replicated read gives the four channels the
        // same outcome.
        TARN_TRY(CIRSource(IRRegister(work).Channels(0)).Fill(*isFace, 0));
        TARN_TRY(CIRSource(IRImmediate(face)).Fill(*isFace, 1));
        // BeginConditionalBlock tests flag register 0, so the comparison must write that one and
        // come directly before the block.
        isFace->SetFlagDestinationRegister(map.GetFlagRegister(0));
        isFace->SetCondition(IL_COMPARISON::EQUAL);
        TARN_TRY(block.AppendInstruction(std::move(isFace)));
        TARN_TRY(BeginConditionalBlock(SShaderSwizzle(), false, block));
        TARN_TRY(EmitCubeFaceGradients(g_cCubeFaces[face], block));
        TARN_TRY(EndConditionalBlock(block));
    }
    // The face number and the array index follow the face's coordinates. The address went through its swizzle
    // when it was scaled, which left its w, the array index, as it was.
    TARN_TRY(ir.Vec4Alu(VEC4_I32_TO_F32, IRRegister(faceCoordinates).Channels(static_cast<uint8_t>(SHADER_MASK::Z)),
                        {IRRegister(work).Channels(0)}));
    // A plain cube has no array index and gets 0 in w; a cube array takes w from the address.
    const SIRRegister arrayChannel = IRRegister(faceCoordinates).Channels(static_cast<uint8_t>(SHADER_MASK::W));
    if (type == SHADER_RESOURCE_TYPE::TEXTURE_CUBE)
        TARN_TRY(one.Vec4Alu(VEC4_MOV, arrayChannel, {IRImmediate(0u)}));
    else
        TARN_TRY(one.Vec4Alu(VEC4_MOV, arrayChannel.Typed(IR_TYPE::F32), {IRRegister(coordinates)}));
    return ErrorCode::Ok();
}

// Creates the message and fills its operands, leaving the destination, the indices and the sampler
// state to the caller. The two forms differ in operand order: at a level of detail the reference
// is source 1 and the level source 2, while with derivatives the reference comes last, as source
// 3.
ErrorCode CVec4TranslatorLoomA::CreateDerivativeSampleMessage(const CShaderInstruction& il, const SSamplerShape& shape,
                                                              bool samplesAtLod, bool projectsOntoFaces, bool isExtended,
                                                              uint32_t work, CRefPtr<CIRVec4SamplerInstructionCommon>& message,
                                                              CIRInstructionList& block)
{
    const bool hasReference = il.GetOpcode() == IL_OPCODE::SAMPLE_GRAD_CMP;
    const bool isCube = IsCubeResource(shape.type);
    CVec4RegisterMap& map = GetVec4RegisterMap();
    const uint32_t rows = map.GetRowCount();
    const bool isResourceRelative = il.GetSourceRegister(RESOURCE).hasIndirectRegister != 0;
    const bool isSamplerRelative = il.GetSourceRegister(SAMPLER).hasIndirectRegister != 0;
    const auto source = [&](uint32_t index) { return map.GetBankRegister(0, index); };
    const auto swizzled = [&](uint32_t index) {
        return IRRegister(source(index)).Channels(static_cast<uint8_t>(il.GetSourceRegister(index).swizzle));
    };
    const uint32_t coordinates = source(ADDRESS);
    if (samplesAtLod)
    {
        // The array index is a coordinate but has no derivative, so it is taken off: an array
        // shape with three coordinates is measured in two dimensions.
        TARN_TRY(ComputeComparisonLod(il, shape.coordinates - (shape.isArray ? 1 : 0), isCube, block));
        if (isCube)
        {
            // Normalization also applies the address swizzle, which the caller skipped for cubes,
            // so the channel is cleared after it.
            TARN_TRY(NormalizeCubeCoordinates(il, false, block));
            TARN_TRY(ClearChannelAfterCoordinates(shape, block));
        }
        TARN_TRY(CreateVec4SamplerInstruction(message, block.Pool(), VEC4_SAMPLE_CMP_LOD, GetPlatform(), shape.coordinates,
                                              shape.isArray, GetExecutionWidth(), rows, isResourceRelative, isSamplerRelative));
        TARN_TRY(CIRSource(IRRegister(coordinates)).Fill(*message, 0));
        TARN_TRY(CIRSource(swizzled(REFERENCE)).Fill(*message, 1));
        // The level that ComputeComparisonLod left in x; the work register passed in has to be
        // pair-table register (0, 0).
        TARN_TRY(CIRSource(IRRegister(work).Channels(0)).Fill(*message, 2));
    }
    else
    {
        TARN_TRY(CreateVec4SamplerInstruction(message, block.Pool(), hasReference ? VEC4_SAMPLE_GRAD_CMP : VEC4_SAMPLE_GRAD,
                                              GetPlatform(), shape.coordinates, shape.isArray, GetExecutionWidth(), rows,
                                              isResourceRelative, isSamplerRelative && !isExtended));
        uint32_t next = 0;
        if (projectsOntoFaces)
        {
            // The order is that of the message, coordinates before derivatives, and not that of
            // the slot numbers. The projection already applied the swizzles, so the registers are
            // read as they are.
            for (const uint32_t operand : {FACE_COORDINATES, FACE_DERIVATIVE_X, FACE_DERIVATIVE_Y})
                TARN_TRY(CIRSource(IRRegister(source(operand))).Fill(*message, next++));
        }
        else
        {
            // The caller has already swizzled the address in place, whereas the derivatives are
            // still as loaded and take their swizzles here.
            TARN_TRY(CIRSource(IRRegister(coordinates)).Fill(*message, next++));
            TARN_TRY(CIRSource(swizzled(DERIVATIVE_X)).Fill(*message, next++));
            TARN_TRY(CIRSource(swizzled(DERIVATIVE_Y)).Fill(*message, next++));
        }
        if (hasReference)
            TARN_TRY(CIRSource(swizzled(REFERENCE)).Fill(*message, next++));
    }
    return ErrorCode::Ok();
}

} // namespace TARN
