// What the LoomA vec4 sampler messages share: the coordinates that each resource type gives a message, the index
// operands of a message, and the write-back of its result through the resource's swizzle.
#pragma once

#include "ir/builder.h"
#include "ir/kinds/sampler/vec4_sampler_instruction.h"
#include "ir/kinds/vec4_alu/vec4_alu_instruction.h"
#include "translate/translator_support.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_instruction.h>

#include <optional>

namespace TARN
{

/// What a resource type gives a sampler message: its coordinates with the array index, the texel offsets it reads, and the
/// coordinate channel that the message reads beyond them.
struct SSamplerShape
{
    SHADER_RESOURCE_TYPE type;
    uint32_t coordinates;
    bool isArray;
    uint32_t offsets;
    std::optional<uint8_t> clearedChannel;
};

constexpr SSamplerShape g_cSamplerShapes[] = {
    {SHADER_RESOURCE_TYPE::BUFFER, 1, false, 0, {}},
    {SHADER_RESOURCE_TYPE::TEXTURE_1D, 1, false, 1, static_cast<uint8_t>(SHADER_MASK::Y)},
    {SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY, 2, true, 1, {}},
    {SHADER_RESOURCE_TYPE::TEXTURE_2D, 2, false, 2, static_cast<uint8_t>(SHADER_MASK::Z)},
    {SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, 3, true, 2, {}},
    {SHADER_RESOURCE_TYPE::TEXTURE_3D, 3, false, 3, {}},
    {SHADER_RESOURCE_TYPE::TEXTURE_CUBE, 3, false, 0, static_cast<uint8_t>(SHADER_MASK::W)},
    {SHADER_RESOURCE_TYPE::TEXTURE_CUBE_ARRAY, 4, true, 0, {}},
};

/// One index for every lane of a message: element 0 of `number`, replicated.
inline SIROperand MessageIndex(uint32_t number)
{
    SIROperand index = SIROperand::MakeSource(number);
    index.SetReplicated();
    index.SetElement(0);
    return index;
}

/// The sampler and resource of a LoomA vec4 message, and where its result goes.
struct SSamplerMessageOperands
{
    uint32_t resource; ///< the IL sources of the resource and the sampler
    uint32_t sampler;
    uint32_t headerSlot; ///< the first source register that a sampler header may take
    SRegisterReference samplerReference;
    SRegisterReference resourceReference;
    /// The state entries that each sampler of a message without a header takes.
    uint32_t samplerEntries = 1;
    uint32_t results[2];
};

/// What a LoomA vec4 sampler message ends with: its sampler, through a header where the sampler lies beyond the first
/// group of 16; the texel offsets that the resource type reads, the address modifiers and the resource; then the message
/// appended, its rows split again, and the result written back through the resource's swizzle.
[[nodiscard]] ErrorCode FinishSamplerMessage(CVec4TranslatorLoomA& translator, const CShaderInstruction& il,
                                             const SSamplerShape& shape, const SSamplerMessageOperands& operands,
                                             CRefPtr<CIRVec4SamplerInstructionCommon> message, CIRInstructionList& block);

/// The result in `result` into the destination temporary and the IL destination: a copy where the write is whole,
/// unsaturated, unpredicated and the resource unswizzled, else a move through the resource's swizzle under the IL
/// predicate (when `takesPredicate`), read through the predicate's swizzle.
inline ErrorCode WriteBackSampledResult(CVec4TranslatorLoomA& translator, const CShaderInstruction& il, uint32_t result,
                                        SShaderSwizzle resourceSwizzle, bool takesPredicate, CIRInstructionList& block)
{
    CVec4RegisterMap& map = translator.GetVec4RegisterMap();
    const CIRBuilder one =
        CIRBuilder(block, translator.GetPlatform(), &translator.GetWorkarounds()).Width(translator.GetExecutionWidth()).Rows(1);
    const SShaderDestinationRegisterToken& destination = il.GetDestinationRegister(0);
    const bool isPredicated = takesPredicate && il.IsPredicated();
    const uint32_t temporary = map.GetGridRegister(0, 0);
    if (destination.saturate == 0 && destination.writeMask == SHADER_MASK::XYZW && !isPredicated &&
        resourceSwizzle.value == g_cIdentitySwizzle)
    {
        TARN_TRY(one.Copy(IRRegister(temporary), IRRegister(result)));
    }
    else
    {
        CIRBuilder move = one.Saturate(destination.saturate != 0);
        if (isPredicated)
        {
            TARN_TRY(translator.LoadPredicate(0, il, 0, block));
            move = move.Predicate(IRFlag(map.GetFlagRegister(0)), il.GetPredicateRegister().negate != 0);
        }
        CRefPtr<CIRVec4AluInstruction> made;
        TARN_TRY(move.Vec4Alu(IR_OPCODE::VEC4_MOV,
                              IRRegister(temporary).Channels(static_cast<uint8_t>(destination.writeMask)).Typed(IR_TYPE::F32),
                              {IRRegister(result).Channels(resourceSwizzle.value)}, &made));
        if (isPredicated)
            made->FlagSource().SetSwizzle(static_cast<uint8_t>(il.GetPredicateRegister().swizzle));
    }
    return translator.TranslateDestinationOperand(0, il, 0, block, SHADER_MASK::XYZW);
}

} // namespace TARN
