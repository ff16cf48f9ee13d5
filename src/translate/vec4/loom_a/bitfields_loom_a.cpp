// The LoomA vec4 handlers of the conditional swap and of bit-field extraction and insertion. The bit-field opcodes are
// one instruction each, but an OpenGL field of 32 bits or more takes a fix-up: such an extract gives the value shifted
// right by the offset, such an insert a field that reaches the top bit.
#include "compiler/shader/shader.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"
#include "translate/vec4/vec4_handler_scope.h"

#include <array>
#include <span>

namespace TARN
{
namespace
{

/// A field as wide as a register or wider takes the fix-up on OpenGL.
constexpr uint32_t g_cRegisterBits = 32;

bool IsOpenGL(const CInstructionTranslator& translator)
{
    const CShader* shader = translator.GetShader();
    return shader && shader->GetClient() == CLIENT::OPENGL;
}

/// IL source `source` as the handler reads it, in the register `number`.
SShaderSourceRegisterToken SourceIn(const CShaderInstruction& il, uint32_t source, uint32_t number)
{
    SShaderSourceRegisterToken token = il.GetSourceRegister(source);
    token.number = number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    return token;
}

/// The register `number` read whole.
SShaderSourceRegisterToken Whole(uint32_t number)
{
    SShaderSourceRegisterToken token = g_cInitShaderSourceRegisterToken;
    token.number = number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    return token;
}

SShaderDestinationRegisterToken WholeDestination(uint32_t number)
{
    SShaderDestinationRegisterToken token = g_cInitShaderDestinationRegisterToken;
    token.number = number;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    return token;
}

/// The machine's extract reads its sources as they are: a negated or absolute source becomes, in its own source register, a
/// signed move of what the IL reads, in the channels of the destination. The sources as the extract then reads them.
ErrorCode ApplySourceModifiers(CVec4HandlerScope& scope, std::span<CIRSource, 3> sources)
{
    for (uint32_t source = 0; source < sources.size(); ++source)
    {
        sources[source] = scope.ILSource(source);
        if (!scope.HasModifiers(source))
            continue;
        const SIRRegister plain = scope.Masked(scope.Source(source)).Typed(IR_TYPE::I32);
        TARN_TRY(scope.Operation({.opcode = IR_OPCODE::VEC4_MOV, .copiesOpcodeFlags = false}, {plain}, {sources[source]}));
        sources[source] = IRRegister(scope.Source(source));
    }
    return ErrorCode::Ok();
}

} // namespace

ErrorCode CVec4TranslatorLoomA::TranslateSwap(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    // One mask for the three loads, as the first load leaves it. It starts with the channels of both destinations:
    // destination 1 takes the sources in channels that destination 0 may leave alone.
    SHADER_MASK mask = scope.Mask() | il.GetDestinationRegister(1).writeMask;
    for (uint32_t source = 0; source < 3; ++source)
        TARN_TRY(TranslateSourceOperand(0, il, source, &mask, block));
    for (uint32_t destination = 0; destination < 2; ++destination)
        TARN_TRY(scope.LoadOldValue(destination));

    TARN_TRY(scope.Compare({.opcode = IR_OPCODE::VEC4_CMP_I32, .flag = scope.Flag(0), .condition = IL_COMPARISON::NOT_EQUAL},
                           std::nullopt, IRRegister(scope.Source(0)).Channels(scope.Swizzle(0)), IRImmediate(0u)));
    const auto read = [&](uint32_t source) { return IRRegister(scope.Source(source)).Channels(scope.Swizzle(source)); };
    const SVec4Step select{.opcode = IR_OPCODE::VEC4_SELECT, .flag = scope.Flag(0), .copiesOpcodeFlags = false};
    // Destination 0 is staged so that the second select still reads the sources as they were, should the first
    // destination also be a source. A predicated swap stages destination 1 too and moves both under the predicate.
    const uint32_t first = GetVec4RegisterMap().GetPairTableRegister(0, 0);
    const uint32_t second = scope.IsPredicated() ? GetVec4RegisterMap().GetPairTableRegister(0, 1) : scope.Second();
    TARN_TRY(scope.Operation(select, {scope.Masked(first, 0).Typed(IR_TYPE::F32)}, {read(2), read(1)}));
    TARN_TRY(scope.Operation(select, {scope.Masked(second, 1).Typed(IR_TYPE::F32)}, {read(1), read(2)}));
    TARN_TRY(scope.LoadPredicate());
    const SVec4Step move{.opcode = IR_OPCODE::VEC4_MOV, .isPredicated = scope.IsPredicated(), .copiesOpcodeFlags = false};
    TARN_TRY(scope.Operation(move, {scope.Result().Typed(IR_TYPE::F32)}, {IRRegister(first)}));
    if (scope.IsPredicated())
        TARN_TRY(scope.Operation(move, {scope.Masked(scope.Second(), 1).Typed(IR_TYPE::F32)}, {IRRegister(second)}));
    TARN_TRY(scope.Store(0));
    return scope.Store(1);
}

ErrorCode CVec4TranslatorLoomA::TranslateBitfieldExtract(const CShaderInstruction& il, CIRInstructionList& block)
{
    const IL_OPCODE opcode = il.GetOpcode();
    if (opcode != IL_OPCODE::BITFIELD_EXTRACT_U32 && opcode != IL_OPCODE::BITFIELD_EXTRACT_I32)
        return TARN_FAIL("not a bit-field extract");
    const bool isSigned = opcode == IL_OPCODE::BITFIELD_EXTRACT_I32;
    const IR_OPCODE extract = isSigned ? IR_OPCODE::VEC4_BITFIELD_EXTRACT_I32 : IR_OPCODE::VEC4_BITFIELD_EXTRACT_U32;
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(3));
    std::array<CIRSource, 3> sources = {IRImmediate(0u), IRImmediate(0u), IRImmediate(0u)};
    TARN_TRY(ApplySourceModifiers(scope, sources));
    TARN_TRY(scope.LoadOldValue());
    if (!IsOpenGL(*this))
    {
        TARN_TRY(scope.LoadPredicate());
        const SIRRegister result = scope.Result();
        TARN_TRY(scope.Operation(
            {.opcode = extract, .isPredicated = scope.IsPredicated(), .copiesOpcodeFlags = false, .saturates = scope.Saturates()},
            std::span(&result, 1), sources));
        return scope.Store();
    }

    // Flag 0 marks the channels whose width is below 32: they extract, the others shift the value by the offset.
    TARN_TRY(scope.Compare({.opcode = IR_OPCODE::VEC4_CMP_U32, .flag = scope.Flag(0), .condition = IL_COMPARISON::LESS},
                           std::nullopt, sources[0], IRImmediate(g_cRegisterBits)));
    const uint32_t result = scope.IsPredicated() ? GetVec4RegisterMap().GetPairTableRegister(0, 0) : scope.Temporary();
    const SIRRegister target = scope.Masked(result);
    const SVec4Step narrow{.opcode = extract, .flag = scope.Flag(0), .copiesOpcodeFlags = false, .saturates = scope.Saturates()};
    TARN_TRY(scope.Operation(narrow, std::span(&target, 1), sources));
    const SVec4Step wide{.opcode = isSigned ? IR_OPCODE::VEC4_ASR : IR_OPCODE::VEC4_SHR,
                         .flag = scope.Flag(0),
                         .isFlagInverted = true,
                         .copiesOpcodeFlags = false,
                         .saturates = scope.Saturates()};
    TARN_TRY(scope.Operation(wide, {target}, {sources[2], sources[1]}));
    if (scope.IsPredicated())
    {
        TARN_TRY(scope.LoadPredicate());
        TARN_TRY(scope.Operation({.opcode = IR_OPCODE::VEC4_MOV, .isPredicated = true, .copiesOpcodeFlags = false},
                                 {scope.Result()}, {IRRegister(result)}));
    }
    return scope.Store();
}

ErrorCode CVec4TranslatorLoomA::TranslateBitfieldInsert(const CShaderInstruction& il, CIRInstructionList& block)
{
    CVec4HandlerScope scope(*this, il, block);
    TARN_TRY(scope.LoadSources(4));
    TARN_TRY(scope.LoadOldValue());
    if (!IsOpenGL(*this))
    {
        TARN_TRY(scope.LoadPredicate());
        const SIRRegister result = scope.Result();
        TARN_TRY(scope.Operation({.opcode = IR_OPCODE::VEC4_BITFIELD_INSERT,
                                  .isPredicated = scope.IsPredicated(),
                                  .copiesOpcodeFlags = false,
                                  .saturates = scope.Saturates()},
                                 std::span(&result, 1), scope.ILSources(4)));
        return scope.Store();
    }

    // The field mask in the work register: all ones below the width where the width is below 32, all ones otherwise,
    // shifted to the offset.
    const uint32_t work = GetVec4RegisterMap().GetPairTableRegister(0, 0);
    const SShaderDestinationRegisterToken mask = WholeDestination(work);
    TARN_TRY(EmitCompare(block, IR_OPCODE::VEC4_CMP_U32, IL_COMPARISON::LESS, mask, SourceIn(il, 0, scope.Source(0)),
                         g_cRegisterBits));
    TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_SHL, mask, Whole(work), SourceIn(il, 0, scope.Source(0)), 0));
    TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_NOT, mask, Whole(work), g_cInitShaderSourceRegisterToken, 0));
    TARN_TRY(EmitAlu(block, IR_OPCODE::VEC4_SHL, mask, Whole(work), SourceIn(il, 1, scope.Source(1)), 0));
    TARN_TRY(scope.LoadPredicate());
    TARN_TRY(scope.Operation({.opcode = IR_OPCODE::VEC4_BITFIELD_MERGE,
                              .isPredicated = scope.IsPredicated(),
                              .copiesOpcodeFlags = false,
                              .saturates = scope.Saturates()},
                             {scope.Result()}, {IRRegister(work), scope.ILSource(2), scope.ILSource(3)}));
    return scope.Store();
}

} // namespace TARN
