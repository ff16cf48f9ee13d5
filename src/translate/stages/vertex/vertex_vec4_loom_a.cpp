// The vertex stage on the vec4 path of LoomA and LoomB, and of LoomC and later where the vec4 path serves the vertex
// stage: the payload, the prologue with its OpenGL attribute conversions and index selectors, and the output write.
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/workarounds.h"
#include "il/output_decl.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/flow/call_instruction.h"
#include "ir/kinds/stage/header_instructions.h"
#include "ir/kinds/urb/urb_instruction.h"
#include "support/float_formats.h"
#include "translate/initialized_object.h"

#include <tarn/shader_input_decl.h>

#include <bit>

namespace TARN
{
namespace
{

// Emits the IR that surrounds a vertex program's main code in this register layout, and declares
// the payload registers that this IR reads. The register map and the shader key are the shared
// state: the key's flags decide both which payload registers are declared and which prologue steps
// read them. The prologue first converts raw inputs in place, then offsets the vertex id and
// transforms the position, so that later steps see converted values. The finished vertex leaves in
// one or more URB writes, the last of which ends the thread. A factory picks the class by render
// core family.
constexpr uint32_t g_cPlanesPerRegister = 2;
/// Inputs whose mask codes share one input-mask register.
constexpr uint32_t g_cInputsPerMaskRegister = 32;
/// The codes of the input-mask payload: an input that arrives as a signed, or unsigned, integer and is read as a float.
constexpr uint32_t g_cSignedInputCode = 0x44;
constexpr uint32_t g_cUnsignedInputCode = 0x88;

/// Bits of an attribute's conversion word.
enum ATTRIBUTE_FORMAT : uint32_t
{
    // Selects the signed integer-to-float conversion over the unsigned one, and brings in the
    // arithmetic shift that keeps a field's sign.
    FORMAT_SIGNED = 0x1,
    // A packed 10/10/10/2 value is scaled by the emitted code itself. In EmitAttributeConversion
    // the value counts as scaled already, and apart from the swap just a signed alpha is changed.
    FORMAT_NORMALIZED = 0x2,
    /// With FORMAT_NORMALIZED: the value is already a float.
    FORMAT_KEEPS_FLOAT = 0x4,
    // EmitAttributeConversion reads this bit; the packed conversion ignores it.
    FORMAT_SWAPS_X_AND_Z = 0x8,
    /// Packed: fields of 10, 10, 10 and 2 bits. Not packed: any conversion at all.
    FORMAT_CONVERTS = 0x10,
    // EmitAttributeConversions picks the method by this bit, and FORMAT_CONVERTS changes its
    // meaning with it: packed without FORMAT_CONVERTS is 16.16 fixed point.
    FORMAT_PACKED = 0x20,
    // The channel mask of a fixed-point attribute starts at bit 6. The word 0x1E0 is FORMAT_PACKED
    // (0x20) plus 0x7 << 6, so x, y and z are converted.
    FORMAT_FIXED_POINT_MASK_SHIFT = 6,
};

/// A source that every instance reads from the four elements at `element`.
SIROperand Broadcast(uint32_t number, uint8_t swizzle, uint32_t element = 0)
{
    // The element chooses the half of the register, 0 for the lower and 4 for the upper; the
    // swizzle then selects within those four values.
    SIROperand source = SIROperand::MakeSource(number);
    source.SetSwizzle(swizzle);
    source.SetReplicated();
    source.SetElement(element);
    return source;
}

uint32_t FloatBits(float value)
{
    // Immediates are passed as raw bits, so -1.0F goes in as 0xBF800000 and not as an integer
    // converted from the float.
    return std::bit_cast<uint32_t>(value);
}

} // namespace

CVertexShaderVec4TranslatorLoomA::CVertexShaderVec4TranslatorLoomA(const SHardwareWorkarounds& workarounds,
                                                                   const PLATFORM_STR& platform, CVertexShader& shader,
                                                                   const SHardwareCapabilities& capabilities,
                                                                   const SVertexShaderKey& key,
                                                                   CVec4RegisterMapVertex& registerMap)
    : CVertexShaderVec4Translator(workarounds, platform, shader, capabilities, key, registerMap)
{
}

// ---- The payload

ErrorCode CVertexShaderVec4TranslatorLoomA::BuildPayloadDeclarations()
{
    // The map supplies the register numbers; this method ties each one to a usage, a row count and
    // an index within that usage. The conditions here mirror those under which the prologue and
    // the epilogue read the registers, so a change to one side needs the same change on the other.
    CVec4RegisterMapVertex& map = VertexMap();
    const SVertexShaderKey& key = Key();
    const SShaderProgramData& program = Shader().GetProgramData();
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    const uint32_t inputCount = CountDeclarations(inputs);
    const uint32_t rows = map.GetRowCount();

    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::THREAD_HEADER, 1, map.GetPayloadHeaderRegister(), 0, 0));
    if (GetWorkarounds().Has(WORKAROUND::CONVERT_VERTEX_INPUTS) && key.masksInputs)
    {
        // One register holds the codes of 32 inputs, so 33 declared inputs need a second one.
        const uint32_t maskRegisters = inputCount > g_cInputsPerMaskRegister ? 2 : 1;
        for (uint32_t index = 0; index < maskRegisters; ++index)
            TARN_TRY(
                map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_INPUT_MASK, rows, map.GetInputMaskRegister(index), index, 0));
    }
    // Half the number of planes, rounded up: three enabled planes take (3 + 1) / 2 = 2 registers,
    // and an empty mask gives 1 / 2 = 0, which declares nothing. ComputeUserClipDistances relies
    // on the same packing when it looks a plane up by rank.
    const uint32_t planeRegisters = static_cast<uint32_t>(std::popcount(key.clipPlaneMask) + 1) / g_cPlanesPerRegister;
    for (uint32_t index = 0; index < planeRegisters; ++index)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_USER_CLIP_PLANES, rows, map.GetClipPlaneRegister(index),
                                               index, 0));
    // The prologue adds this register to the vertex id under the same condition. It has one row,
    // since the same base applies to every instance.
    if (key.offsetsVertexId && program.vertexIdInput.isDeclared)
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_SPECIAL_INPUT, 1, map.GetSpecialInputRegister(), 0, 0));
    if (DeclaresTransformPayload())
    {
        // The key flag sits in the loop condition, so a clear flag means no iteration at all. Each
        // register holds two matrix rows, which EmitPositionTransform reads as its lower and upper
        // half.
        for (uint32_t index = 0; key.transformsPosition && index < CVec4RegisterMapVertex::MATRIX_REGISTERS; ++index)
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_TRANSFORM_MATRIX, rows,
                                                   map.GetPositionMatrixRegister(index), index, 0));
        for (uint32_t index = 0; key.transformsClipVertex && index < CVec4RegisterMapVertex::MATRIX_REGISTERS; ++index)
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_CLIP_VERTEX_MATRIX, rows,
                                                   map.GetClipMatrixRegister(index), index, 0));
        // ComputeWindowPosition reads this register whenever addsTextureCoordinate is set, and the
        // depth register below when hasExtraPayload is set as well.
        if (key.addsTextureCoordinate)
            TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_VIEWPORT, rows, map.GetViewportRegister(), 0, 0));
        if (key.hasExtraPayload)
            TARN_TRY(
                map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_VIEWPORT_DEPTH, rows, map.GetViewportDepthRegister(), 0, 0));
    }

    // Constant registers come in pairs: both of a pair are declared when either is.
    if (const CShaderFiniteDecl* constants = Shader().GetConstantRegisterDeclarations(); HasDeclarations(constants))
    {
        // Steps over even numbers, so a pair is (number, number + 1). With a highest constant of 4
        // the last pair is 4 and 5, although 5 lies beyond the maximum.
        for (uint32_t number = 0; number <= constants->GetMaxNumber(); number += 2)
        {
            if (!IsPairDeclared(*constants, number))
                continue;
            for (const uint32_t member : {number, number + 1})
            {
                // The second member of a pair can lie past the end of the map's table; it is then
                // declared with value 0 instead of being looked up.
                const uint32_t value = member < g_cFile7RegisterCount ? map.GetFile7Register(member) : 0;
                TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_CONSTANT, 1, value, member, 0));
            }
        }
    }
    TARN_TRY(DeclareLayoutPayloadRegisters(nullptr));

    uint32_t declared = 0;
    uint32_t first = 0;
    // With no declared input the condition fails before `inputs` is dereferenced, which matters
    // when the program has no input declarations.
    for (uint32_t number = 0; inputCount != 0 && number <= inputs->GetMaxNumber(); ++number)
    {
        if (!inputs->IsDeclared(number))
            continue;
        // Every input gets a one-row declaration under its own number here; the block declaration
        // after the loop describes them once more as a whole.
        TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_INPUT, 1, map.GetFile2Register(number), number, 0));
        if (declared++ == 0)
            first = number;
    }
    // Without inputs there is no block to describe, and the map's block count is left alone.
    if (declared == 0)
        return ErrorCode::Ok();
    // The block starts with the lowest declared number and has as many rows as there are declared
    // inputs. Inputs 1, 2 and 5 give first = 1 and three rows: gaps in the numbering take no row.
    TARN_TRY(map.CreateRegisterDeclaration(PAYLOAD_USAGE::VERTEX_INPUT, declared, map.GetInputBlockRegister(), first, 0));
    map.SetInputBlockCount(declared);
    return ErrorCode::Ok();
}

// Copies an input or output register into slot `slot` of bank 0. The copy is built with register 0
// as a placeholder source, which is then replaced by the register that the map's table for this
// file holds under `number`. Slot 0 doubles as scratch for the header code, while the epilogue
// uses the output's number as the slot.
ErrorCode CVertexShaderVec4TranslatorLoomA::FetchRegisterToBank(CIRInstructionList& block, IL_REGISTER_TYPE file, uint32_t number,
                                                                uint32_t slot)
{
    CVec4RegisterMapVertex& map = VertexMap();
    CIRDataMovementRef move;
    TARN_TRY(Ir(block).Move(IR_OPCODE::COPY, {IRRegister(map.GetBankRegister(0, slot))}, {IRRegister(0)}, &move));
    if (file == IL_REGISTER_TYPE::INPUT)
        move->Source(0).SetRegister(map.GetFile2Register(number));
    else if (file == IL_REGISTER_TYPE::OUTPUT)
        move->Source(0).SetRegister(map.GetThirdTableRegister(number));
    return ErrorCode::Ok();
}

// ---- The prologue

ErrorCode CVertexShaderVec4TranslatorLoomA::EmitVertexPrologue(CIRInstructionList& block)
{
    // The order of the steps matters: inputs are converted before the vertex id and the position
    // transform read them, and the outputs are initialized before the main code can write them.
    CVec4RegisterMapVertex& map = VertexMap();
    CShader& shader = Shader();
    const SVertexShaderKey& key = Key();
    const SShaderProgramData& program = shader.GetProgramData();
    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    const CShaderOutputDecl* outputs = Outputs();
    const bool isOpenGL = shader.GetClient() == CLIENT::OPENGL;

    TARN_TRY(GetVec4Translator().EmitDenormModeSetup(shader, block));
    // Both conversion steps rewrite the input registers in place, so they have to stand before any
    // step that uses an input's value.
    if (isOpenGL && GetWorkarounds().Has(WORKAROUND::CONVERT_VERTEX_INPUTS) && key.masksInputs)
        TARN_TRY(EmitInputMaskTests(block));
    if (isOpenGL)
        TARN_TRY(EmitAttributeConversions(block));

    // The pipeline's base is added to the special input, in its first declared channel.
    if (key.offsetsVertexId && program.vertexIdInput.isDeclared)
    {
        const uint32_t input = map.GetFile2Register(program.vertexIdInput.registerNumber);
        const uint32_t lowMask = program.vertexIdInput.mask & g_cAllChannels;
        // The lowest set bit of the mask: 0x4 gives channel 2. An empty mask falls back to channel
        // 0, because countr_zero(0) is 32 and would make the shift below undefined.
        const uint32_t channel = lowMask != 0 ? static_cast<uint32_t>(std::countr_zero(lowMask)) : 0;
        // The write mask covers the one channel, so the other channels of that input keep their
        // values. The base is read with swizzle 0x00 from the start of its register and is
        // therefore the same for every instance.
        TARN_TRY(
            Ir(block).Vec4Alu(IR_OPCODE::VEC4_ADD_I32, IRRegister(input).Channels(static_cast<uint8_t>(1u << channel)),
                              {Broadcast(map.GetSpecialInputRegister(), 0x00), IRRegister(input).Channels(Replicated(channel))}));
    }
    // This already writes the position output. The initialization further down leaves that
    // register alone, since it picks outputs by the usages clip distance and texture coordinate.
    if (key.transformsPosition)
        TARN_TRY(EmitPositionTransform(block));
    TARN_TRY(EmitProbeBegin(shader, PROBE_PATH::VEC4, 0, block));

    // The vector (0, 0, 0, 1) has to fit a packed immediate; if it does not, translation stops
    // here.
    uint32_t initial = 0;
    TARN_REQUIRE(PackVectorFloatImmediate(initial, {0.0F, 0.0F, 0.0F, 1.0F}));
    // The output write and the epilogue take the position register from this scan, so it has to
    // run before them.
    TARN_TRY(ScanVertexOutputs());
    const bool hasOutputs = HasDeclarations(outputs);
    for (uint32_t number = 0; hasOutputs && number <= outputs->GetMaxNumber(); ++number)
    {
        if (!outputs->IsDeclared(number))
            continue;
        const SHADER_USAGE usage = outputs->GetUsage(number, SHADER_CHANNEL::X);
        const bool isFullCoordinate = usage == SHADER_USAGE::TEXTURE_COORDINATE && outputs->GetMask(number) == SHADER_MASK::XYZW;
        // Texture coordinates qualify when all four channels are declared; a coordinate with mask
        // 0x3 is not initialized. Clip distances qualify with any mask.
        if (usage == SHADER_USAGE::CLIP_DISTANCE || isFullCoordinate)
            TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_MOV_PACKED_IMM_F32, IRRegister(map.GetThirdTableRegister(number)),
                                       {IRImmediate(initial)}));
    }
    TARN_TRY(EmitCallStackSetup(block));

    // The two selector registers are passed as a callable, so this line does not itself ask the
    // map for them.
    TARN_TRY(EmitInputCompactionTable(block, inputs, [&] {
        return std::array{map.GetInputIndexSelectorRegister(0), map.GetInputIndexSelectorRegister(1)};
    }));
    return EmitOutputCompactionTable(block, outputs, [&] {
        return std::array{map.GetOutputIndexSelectorRegister(0), map.GetOutputIndexSelectorRegister(1)};
    });
}

// Converts, at run time, inputs that arrive as integers but are read as floats. For each declared
// input the byte code is moved to a scratch register and compared with both known codes, and the
// matching conversion runs under the resulting flag. Code and flag need separate registers,
// because the code must survive the first compare to serve the second.
ErrorCode CVertexShaderVec4TranslatorLoomA::EmitInputMaskTests(CIRInstructionList& block)
{
    CVec4RegisterMapVertex& map = VertexMap();
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    const uint32_t code = map.GetAttributeScratchRegister(0);
    const uint32_t flag = map.GetAttributeScratchRegister(1);
    uint32_t ordinal = 0;
    for (uint32_t number = 0; HasDeclarations(inputs) && number <= inputs->GetMaxNumber(); ++number)
    {
        if (!inputs->IsDeclared(number))
            continue;
        const uint32_t input = map.GetFile2Register(number);
        SIROperand mask = SIROperand::MakeSource(map.GetInputMaskRegister(number / g_cInputsPerMaskRegister));
        mask.SetSwizzle(Replicated(number % 4));
        mask.SetElement(ordinal++ % 16);
        // The move writes a single element and ignores the execution mask. The compares below read
        // that element for every instance, so it has to be written even when the first instance is
        // inactive.
        TARN_TRY(Ir(block).Width(1).NoMask().Vec4Alu(IR_OPCODE::VEC4_MOV_SCALAR_BYTE, IRRegister(code), {mask}));
        for (const auto& [value, conversion] : {std::pair{g_cSignedInputCode, IR_OPCODE::VEC4_I32_TO_F32},
                                                std::pair{g_cUnsignedInputCode, IR_OPCODE::VEC4_U32_TO_F32}})
        {
            // The test is against the saved code, not the input, so a conversion in the first
            // round cannot influence the second. A code equals at most one of the two values, so
            // an input is converted once or not at all.
            TARN_TRY(EmitFlagCompare(block, IR_OPCODE::VEC4_CMP_U32, IL_COMPARISON::EQUAL, flag, Broadcast(code, 0x00),
                                     IRImmediate(value)));
            // Where the flag is clear the input keeps its bits, which is how inputs with another
            // code pass through unchanged.
            TARN_TRY(Ir(block)
                         .Predicate(IRRegister(flag))
                         .Vec4Alu(conversion, IRRegister(input).Channels(g_cAllChannels), {IRRegister(input)}));
        }
    }
    return ErrorCode::Ok();
}

// Multiplies the position input by the matrix in the payload, one dot product per output channel,
// and stores the result directly in the position output's register.
ErrorCode CVertexShaderVec4TranslatorLoomA::EmitPositionTransform(CIRInstructionList& block)
{
    CVec4RegisterMapVertex& map = VertexMap();
    uint32_t input = 0;
    uint32_t output = 0;
    // The transform needs both ends: a program without a position input or a position output fails
    // here.
    TARN_REQUIRE(FindFirstInput(SHADER_USAGE::POSITION, input) && FindFirstOutput(SHADER_USAGE::POSITION, output));
    for (uint32_t row = 0; row < g_cChannelCount; ++row)
    {
        // Two rows share a register. Row 3 is read from matrix register 3 / 2 = 1 at element 4 and
        // written through mask 0x8, that is to w.
        TARN_TRY(Ir(block).Vec4Alu(IR_OPCODE::VEC4_DOT4_F32,
                                   IRRegister(map.GetThirdTableRegister(output)).Channels(static_cast<uint8_t>(1u << row)),
                                   {Broadcast(map.GetPositionMatrixRegister(row / 2), g_cIdentitySwizzle, row % 2 != 0 ? 4 : 0),
                                    IRRegister(map.GetFile2Register(input))}));
    }
    return ErrorCode::Ok();
}

// ---- OpenGL attribute conversions

ErrorCode CVertexShaderVec4TranslatorLoomA::EmitAttributeConversions(CIRInstructionList& block)
{
    // An attribute's index is also its input number, so the key entry and the declaration are
    // looked up with the same value.
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    const SVertexShaderKey& key = Key();
    for (uint32_t attribute = 0; inputs && attribute < g_cVertexAttributeCount; ++attribute)
    {
        const SVertexAttributeKey& entry = key.attributes[attribute];
        // Bit 0 of isConverted enables the entry. Undeclared attributes are skipped whatever the
        // key says.
        if (!inputs->IsDeclared(attribute) || (entry.isConverted & 1) == 0)
            continue;
        TARN_TRY((entry.conversion & FORMAT_PACKED) != 0 ? EmitPackedAttributeConversion(attribute, entry.conversion, block)
                                                         : EmitAttributeConversion(attribute, entry.conversion, block));
    }
    return ErrorCode::Ok();
}

// Handles two layouts: 16.16 fixed point when FORMAT_CONVERTS is clear, otherwise one 32-bit word
// in x that is split into four fields. The result replaces the input register.
ErrorCode CVertexShaderVec4TranslatorLoomA::EmitPackedAttributeConversion(uint32_t attribute, uint32_t format,
                                                                          CIRInstructionList& block)
{
    CVec4RegisterMapVertex& map = VertexMap();
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    const uint32_t declared = inputs && inputs->IsDeclared(attribute) ? MaskBits(inputs->GetMask(attribute)) : 0;
    const uint32_t input = map.GetFile2Register(attribute);
    const CIRBuilder ir = Ir(block);
    if ((format & FORMAT_CONVERTS) == 0)
    {
        // 16.16 fixed point.
        const auto mask = static_cast<uint8_t>((format >> FORMAT_FIXED_POINT_MASK_SHIFT) & declared & g_cAllChannels);
        // The mask combines the channels named in the format word with those the program declares,
        // so the remaining channels keep their raw bits.
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_I32_TO_F32, IRRegister(input).Channels(mask), {IRRegister(input)}));
        // 0x37800000 is the float 1/65536. A raw value of 0x00018000 becomes 98304.0 and then 1.5.
        return ir.Vec4Alu(IR_OPCODE::VEC4_MUL_F32, IRRegister(input).Channels(mask),
                          {IRRegister(input), IRImmediate(0x37800000u)});
    }

    // Fields of 10, 10, 10 and 2 bits: each is shifted to the top of its channel and back down.
    const uint32_t shifts = map.GetAttributeScratchRegister(0);
    const uint32_t shifted = map.GetAttributeScratchRegister(2);
    const bool isSigned = (format & FORMAT_SIGNED) != 0;
    uint32_t offsets = 0;
    // The immediate form carries four floats, so the shift counts are loaded as floats and turned
    // into integers by the conversion that follows.
    TARN_REQUIRE(PackVectorFloatImmediate(offsets, {0.0F, 10.0F, 20.0F, 30.0F}));
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV_PACKED_IMM_F32, IRRegister(shifts), {IRImmediate(offsets)}));
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_F32_TO_U32, IRRegister(shifts), {IRRegister(shifts)}));
    // Swizzle 0x00 feeds the same word to all four channels, and the counts 0, 10, 20 and 30 bring
    // a different field to the top of each. The result goes to its own register, because the
    // counts are still needed.
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_SHL, IRRegister(shifted), {IRRegister(input).Channels(0x00), IRRegister(shifts)}));
    // The three 10-bit fields come back down by 32 - 10 = 22. The mask leaves out w, whose count
    // of 30 already equals 32 - 2.
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(shifts).Channels(0x7), {IRImmediate(22u)}));
    // The word 0x01400003 gives x = 5, y = 0 and z = 0. Its w is 3 with the logical shift and -1
    // with the arithmetic one, which copies the sign bit down.
    TARN_TRY(ir.Vec4Alu(isSigned ? IR_OPCODE::VEC4_ASR : IR_OPCODE::VEC4_SHR, IRRegister(input),
                        {IRRegister(shifted), IRRegister(shifts)}));
    TARN_TRY(
        ir.Vec4Alu(isSigned ? IR_OPCODE::VEC4_I32_TO_F32 : IR_OPCODE::VEC4_U32_TO_F32, IRRegister(input), {IRRegister(input)}));
    // Fields that are not normalized end as whole numbers in float form, such as 5.0.
    if ((format & FORMAT_NORMALIZED) == 0)
        return ErrorCode::Ok();
    if (!isSigned)
    {
        // 0x3A802008 is 1/1023, the largest 10-bit value mapped to 1. The two-bit w needs its own
        // factor, 1/3, so that 3 maps to 1.
        TARN_TRY(
            ir.Vec4Alu(IR_OPCODE::VEC4_MUL_F32, IRRegister(input).Channels(0x7), {IRRegister(input), IRImmediate(0x3A802008u)}));
        return ir.Vec4Alu(IR_OPCODE::VEC4_MUL_F32, IRRegister(input).Channels(0x8),
                          {IRRegister(input), IRImmediate(0x3EAAAAABu)});
    }
    // Signed fields: scaled by 1/511 and held at -1 from below.
    const uint32_t flag = map.GetAttributeScratchRegister(1);
    // The mask leaves out w: a signed two-bit field ranges from -2 to 1, so it needs no scaling,
    // just the clamp below.
    TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MUL_F32, IRRegister(input).Channels(0x7), {IRRegister(input), IRImmediate(0x3B004020u)}));
    // The most negative field overshoots: -512 / 511 is about -1.002, and w can be -2. The flag
    // marks channels above -1, which the select keeps; the others take -1.
    TARN_TRY(EmitFlagCompare(block, IR_OPCODE::VEC4_CMP_F32, IL_COMPARISON::GREATER, flag, IRRegister(input),
                             IRImmediate(FloatBits(-1.0F))));
    return ir.Predicate(IRRegister(flag))
        .Vec4Alu(IR_OPCODE::VEC4_SELECT, IRRegister(input).Channels(g_cAllChannels).Typed(IR_TYPE::F32),
                 {IRRegister(input), IRImmediate(FloatBits(-1.0F))});
}

// Finishes an attribute whose fields already sit in separate channels. In order: swap x and z,
// remap a signed normalized alpha or sign-extend the integer fields, then convert to float where
// the format asks for it.
ErrorCode CVertexShaderVec4TranslatorLoomA::EmitAttributeConversion(uint32_t attribute, uint32_t format,
                                                                    CIRInstructionList& block)
{
    if ((format & FORMAT_CONVERTS) == 0)
        return ErrorCode::Ok();
    CVec4RegisterMapVertex& map = VertexMap();
    const CShaderInputDecl* inputs = Shader().GetInputDeclarations();
    // An undeclared attribute gives an empty mask, so the masked writes below touch no channel.
    const auto declared =
        static_cast<uint8_t>(inputs && inputs->IsDeclared(attribute) ? MaskBits(inputs->GetMask(attribute)) : 0);
    const uint32_t input = map.GetFile2Register(attribute);
    const uint32_t scratch = map.GetAttributeScratchRegister(0);
    const uint32_t flag = map.GetAttributeScratchRegister(1);
    const CIRBuilder ir = Ir(block);
    constexpr uint8_t g_cW = 0x8;
    const bool isSigned = (format & FORMAT_SIGNED) != 0;
    const bool isNormalized = (format & FORMAT_NORMALIZED) != 0;

    // Swizzle 0xC6 reads z, y, x, w. The move is typed as an integer so that the bits pass through
    // whatever they represent.
    if ((format & FORMAT_SWAPS_X_AND_Z) != 0)
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(input).Channels(declared).Typed(IR_TYPE::I32),
                            {IRRegister(input).Channels(0xC6)}));
    // A two-bit alpha: 0, 1/3, 2/3 and 1 arrive as 0, 1, 2 and 3 thirds of the range; read back as 0 or 1.
    if ((declared & g_cW) != 0 && isNormalized && isSigned)
    {
        // The scratch register starts as the magnitude 0 and is raised to 1 under the flag of the
        // next compare.
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(scratch), {IRImmediate(FloatBits(0.0F))}));
        // 0x3E99999A is 0.3, which separates 0 from 1/3. Swizzle 0xFF puts alpha into every
        // channel of the compare.
        TARN_TRY(EmitFlagCompare(block, IR_OPCODE::VEC4_CMP_F32, IL_COMPARISON::GREATER, flag, IRRegister(input).Channels(0xFF),
                                 IRImmediate(0x3E99999Au)));
        TARN_TRY(
            ir.Predicate(IRRegister(flag)).Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(scratch), {IRImmediate(FloatBits(1.0F))}));
        TARN_TRY(EmitFlagCompare(block, IR_OPCODE::VEC4_CMP_F32, IL_COMPARISON::GREATER, flag, IRRegister(input).Channels(0xFF),
                                 IRImmediate(FloatBits(0.5F))));
        // Above 0.5 the magnitude is taken negated. An alpha of 1/3 becomes 1, while 2/3 and 1
        // both become -1; this matches the two-bit codes 1, -2 and -1 with -2 held at -1.
        TARN_TRY(ir.Predicate(IRRegister(flag))
                     .Vec4Alu(IR_OPCODE::VEC4_SELECT, IRRegister(input).Channels(g_cW).Typed(IR_TYPE::F32),
                              {IRRegister(scratch).Channels(0x00).Negated(), IRRegister(scratch).Channels(0x00)}));
    }
    // Sign extension: each field is shifted to the top and back.
    if (isSigned && !isNormalized)
    {
        // The scratch register is free for the shift counts: the alpha step above needs a
        // normalized format, this one excludes it.
        TARN_TRY(
            ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(scratch).Channels(declared & ~g_cW & g_cAllChannels), {IRImmediate(22u)}));
        if ((declared & g_cW) != 0)
            TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_MOV, IRRegister(scratch).Channels(g_cW), {IRImmediate(30u)}));
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_SHL, IRRegister(input).Channels(declared), {IRRegister(input), IRRegister(scratch)}));
        // A 10-bit 0x3FF is shifted left to 0xFFC00000 and back to -1, and a two-bit 2 becomes -2.
        // A logical shift would return the unsigned field instead.
        TARN_TRY(ir.Vec4Alu(IR_OPCODE::VEC4_ASR, IRRegister(input).Channels(declared), {IRRegister(input), IRRegister(scratch)}));
    }
    // Either flag alone skips the final conversion, which would otherwise treat the register's
    // bits as an integer.
    if (isNormalized || (format & FORMAT_KEEPS_FLOAT) != 0)
        return ErrorCode::Ok();
    return ir.Vec4Alu(isSigned ? IR_OPCODE::VEC4_I32_TO_F32 : IR_OPCODE::VEC4_U32_TO_F32, IRRegister(input).Channels(declared),
                      {IRRegister(input)});
}

// ---- The output write

ErrorCode CVertexShaderVec4TranslatorLoomA::EmitOutputWriteMarkers(uint32_t slotCount, CIRInstructionList& block)
{
    // Splits the vertex over as many URB writes as its slots need. `slotCount` comes from the
    // epilogue and includes the header registers, so the outputs skipped here must be the same
    // ones that were left out of that count.
    CVec4RegisterMapVertex& map = VertexMap();
    CShader& shader = Shader();
    const CShaderOutputDecl* outputs = Outputs();
    const bool hasOutputs = HasDeclarations(outputs);
    const uint32_t last = hasOutputs ? outputs->GetMaxNumber() : 0;
    const uint32_t header = map.GetPayloadHeaderRegister();

    // The header's vertex count field, in both halves.
    const SHeaderField count = {.value = 255, .dword = 5, .firstBit = 8, .bitCount = 8, .dispatch = VEC4_DISPATCH::DUAL_OBJECT};
    // Set once ahead of the loop, because all the messages below pass the same header register as
    // their first source.
    TARN_TRY(SetHeaderField(header, count, nullptr, block));

    // The position already travels in the vertex header, so its own output slot can be dropped
    // when the scan allows it.
    const bool dropsPosition = IsExcludablePositionRegister(last);
    const uint32_t headerSlots = WritesClipDistances() ? CVec4RegisterMapVertex::HEADER_REGISTERS : 2;
    uint32_t offset = 0;
    uint32_t resume = 0;
    bool isFirst = true;
    while (slotCount > 0)
    {
        const uint32_t slots = std::min(slotCount, g_cMaxSlotsPerMessage);
        const bool isLast = slots == slotCount;
        // The last write ends the thread, so the probe's closing code has to be emitted before it.
        if (isLast)
            TARN_TRY(EmitProbeEnd(shader, PROBE_PATH::VEC4, block));
        CRefPtr<CIRUrbInstruction> write;
        // One source more than there are slots, for the header in source 0.
        TARN_TRY(CreateUrbInstruction(write, block.Pool(), IR_OPCODE::VEC4_URB_WRITE, GetPlatform(), GetExecutionWidth(),
                                      slots + 1, 0,
                                      {.offset = offset, .endsThread = isLast, .dispatch = VEC4_DISPATCH::DUAL_OBJECT}));
        slotCount -= slots;
        // The message's payload block, which lowering assembles from the sources.
        write->SetLastDestinationRegister(map.NewRegisters(write->LastDestination().RegisterCount()));
        write->Source(0) = SIROperand::MakeSource(header);
        uint32_t source = 1;
        // The vertex header registers go into the first message alone; later ones continue with
        // outputs.
        for (uint32_t index = 0; isFirst && index < headerSlots; ++index)
            write->Source(source++) = SIROperand::MakeSource(map.GetVertexHeaderRegister(index));
        uint32_t clipIndex = 0;
        // `resume` keeps its place between messages, and the loop stops as soon as the message is
        // full. The next write therefore starts at the first output that has not been sent.
        for (; hasOutputs && resume <= last && source < slots + 1; ++resume)
        {
            if (!outputs->IsDeclared(resume) || (dropsPosition && resume == GetOutputScan().positionRegister))
                continue;
            // The mark goes by source index, so it has to be set before `source` moves on.
            if (outputs->IsInvariant(resume))
                write->MarkInvariantSource(source);
            write->Source(source++) = SIROperand::MakeSource(GetOutputSlotRegister(resume, clipIndex));
        }
        // The offset counts pairs of slots: after a message of 6 slots the next one starts 3
        // further on.
        if (slotCount > 0)
            offset += slots / 2;
        isFirst = false;
        TARN_TRY(block.AppendInstruction(std::move(write)));
    }
    return ErrorCode::Ok();
}

// ---- LoomC and later

ErrorCode CVertexShaderVec4TranslatorLoomC::EmitVertexPrologue(CIRInstructionList& block)
{
    // The payload of these generations has no position matrix.
    TARN_REQUIRE(!Key().transformsPosition);
    // The rest is shared with the older generations. With the key flag ruled out above, their
    // transform step emits nothing.
    return CVertexShaderVec4TranslatorLoomA::EmitVertexPrologue(block);
}

// ---- The factory

ErrorCode CreateVertexShaderVec4Translator(CRefPtr<CVertexShaderVec4Translator>& made, const SHardwareWorkarounds& workarounds,
                                           const PLATFORM_STR& platform, CVertexShader& shader,
                                           const SHardwareCapabilities& capabilities, const SVertexShaderKey& key,
                                           CVec4RegisterMapVertex& registerMap)
{
    // Cleared first, so a family without this path leaves the caller with a null reference along
    // with the error.
    made = nullptr;
    switch (platform.renderCoreFamily)
    {
    case RENDER_CORE_FAMILY::LOOM_A:
    case RENDER_CORE_FAMILY::LOOM_B:
        return MakeInitialized<CVertexShaderVec4TranslatorLoomA>(made, workarounds, platform, shader, capabilities, key,
                                                                 registerMap);
    // These families get the derived class, which differs in the prologue's refusal of a position
    // transform.
    case RENDER_CORE_FAMILY::LOOM_C:
    case RENDER_CORE_FAMILY::LOOM_D:
    case RENDER_CORE_FAMILY::NEWEST:
        return MakeInitialized<CVertexShaderVec4TranslatorLoomC>(made, workarounds, platform, shader, capabilities, key,
                                                                 registerMap);
    default: return TARN_FAIL("the family has no vertex stage on the vec4 path");
    }
}

} // namespace TARN
