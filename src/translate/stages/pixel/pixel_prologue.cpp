// The prologue of a pixel program: every declared input component gets its value from the thread payload, by its usage,
// before the first instruction of the entry function.
#include "compiler/shader/stages/pixel_shader.h"
#include "ir/kinds/alu/alu_instruction.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/kinds/pixel/interpolation_instruction.h"
#include "ir/lowering/native_codes.h"
#include "translate/stages/pixel/pixel_translator.h"

#include <tarn/shader_input_decl.h>

namespace TARN
{

namespace
{

using HALF_TABLE = CSimdRegisterMapPixel::HALF_TABLE;

/// The face value of a front-facing and of a back-facing pixel.
struct SFaceValues
{
    // Both values are kept as raw bits, for a float too, so that EmitFaceValue can pass either
    // kind as the same sort of immediate. isFloat then decides how the destination is typed.
    uint32_t front;
    uint32_t back;
    bool isFloat;
};

/// Direct3D 10 and later give the face as a boolean, all bits or none. The other clients give a float whose sign tells the
/// side: a Direct3D 9 face register is compared as a float, where all bits set would read as a NaN.
SFaceValues GetFaceValues(CLIENT client)
{
    if (IsD3D10OrLater(client))
        return {0xFFFFFFFF, 0, false};
    // The bits are 0x3F800000 for the front and 0xBF800000 for the back, which differ in the sign
    // bit alone.
    return {std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(-1.0f), true};
}

/// A pixel flag that asks for the live-pixel mask of the payload; nothing sets it.
bool ReadsLivePixelsFromPayload()
{
    return false;
}

// The low four bits hold the mode, so 0x12 gives mode 2. Bits above them would spoil the
// comparisons in BindInputOperand and its use of the mode as a table index.
SHADER_INTERPOLATION_MODE ModeField(uint32_t bits)
{
    return static_cast<SHADER_INTERPOLATION_MODE>(bits & 0xF);
}

} // namespace

// Binds one component of the position for every instance. x and y are computed by
// EmitWindowPosition, while z and w are copied from the payload registers that
// DeclareInstancePayloads declares when the options ask for depth and w.
ErrorCode CPixelShaderTranslator::BindPayloadSystemValue(CIRInstructionList& block, uint32_t input, uint32_t component)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const bool isOpenGl = m_shader->GetClient() == CLIENT::OPENGL;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t half = GetPayloadHalf(instance);
        const CIRBuilder ir = InstanceIr(block, instance);
        const uint32_t number = map.GetOutputRegister(input, component, instance, 0);
        const SIRRegister value = IRRegister(number);
        if (component >= 2)
        {
            // z is the interpolated depth; w the driver's 1/w, which OpenGL wants inverted.
            uint32_t source = map.GetHalfRegister(component == 2 ? HALF_TABLE::PIXEL_DEPTH : HALF_TABLE::POSITION_W, half);
            if (component == 3 && isOpenGl)
            {
                // The inverse goes into a register of its own and is copied from there, so the
                // payload's 1/w stays as it arrived. A payload value of 0.25 gives a w of 4.
                const uint32_t w = map.GetHalfRegister(HALF_TABLE::W_VALUE, half);
                TARN_TRY(ir.Math(IR_OPCODE::RCP_F32, IRRegister(w).Typed(IR_TYPE::F32), IRRegister(source)));
                source = w;
            }
            TARN_TRY(ir.Copy(value, IRRegister(source)));
            continue;
        }

        TARN_TRY(EmitWindowPosition(block, instance, component, number, true));
    }
    return ErrorCode::Ok();
}

bool CPixelShaderTranslator::IsYFlipped() const
{
    // The two flips cancel out: y is turned when exactly one of them is set. The test against 0
    // makes a plain boolean of invertsY first, so that any nonzero value compares equal to a set
    // shader flag.
    return (m_inputState->invertsY != 0) != PixelData().isYPositionInverted;
}

// Works in place on one register: the pixel coordinate is written to it, y is flipped if needed,
// and the offset within the pixel is added last. The flip must come before the offset, or the
// offset would be subtracted. With 599 in the client input and y at 10, the flip gives 589 and the
// pixel centre 589.5.
ErrorCode CPixelShaderTranslator::EmitWindowPosition(CIRInstructionList& block, uint32_t instance, uint32_t component,
                                                     uint32_t number, bool usesPayloadOffset)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const uint32_t half = GetPayloadHalf(instance);
    const CIRBuilder ir = InstanceIr(block, instance);
    // Sources carry modifiers where destinations carry their type, so only the destination is typed.
    const SIRRegister result = IRRegister(number).Typed(IR_TYPE::F32);
    const SIRRegister value = IRRegister(number);
    const bool isY = component == 1;
    TARN_TRY(EmitPixelCoordinate(block, instance, isY ? IR_OPCODE::PIXEL_Y : IR_OPCODE::PIXEL_X, number,
                                 map.GetHalfRegister(HALF_TABLE::PAYLOAD, half)));
    // y runs the other way when the pipeline's flip and the shader's own disagree.
    if (isY && IsYFlipped())
        TARN_TRY(ir.Alu(IR_OPCODE::ADD_F32, result, IRElement(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_CLIENT_INPUT), 0),
                        value.Negated()));
    // Without pixel centres the position stays the coordinate that EmitPixelCoordinate delivered,
    // after the flip, with no fraction added.
    if (!PixelData().isPositionAtPixelCentre)
        return ErrorCode::Ok();
    // In these modes the offset from the payload replaces the half-pixel step and isn't added on
    // top of it. A caller that passes false for usesPayloadOffset gets the pixel centre whatever
    // the mode.
    if (usesPayloadOffset && (m_payloadOptions.offsetMode == 1 || m_payloadOptions.offsetMode == 2))
    {
        // The offset needs a register of its own because the result register still holds the
        // coordinate it is added to.
        const uint32_t offset = map.NewRegister();
        TARN_TRY(EmitPixelCoordinate(block, instance, isY ? IR_OPCODE::SAMPLE_OFFSET_Y : IR_OPCODE::SAMPLE_OFFSET_X, offset,
                                     map.GetHalfRegister(HALF_TABLE::POSITION_OFFSET, half)));
        return ir.Alu(IR_OPCODE::ADD_F32, result, value, IRRegister(offset));
    }
    return ir.Alu(IR_OPCODE::ADD_F32, result, value, IRImmediate(0.5f));
}

// Serves the pixel coordinates and the sample offsets alike, which differ in the opcode and in the
// payload register they read. The target is overwritten, so it must not hold a value that is still
// needed.
ErrorCode CPixelShaderTranslator::EmitPixelCoordinate(CIRInstructionList& block, uint32_t instance, IR_OPCODE opcode,
                                                      uint32_t target, uint32_t source)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    CRefPtr<CIRInterpolationInstruction> coordinate;
    TARN_TRY(
        CreateInterpolationInstruction(coordinate, block.Pool(), opcode, GetPlatform(), GetExecutionWidth(), map.GetRowCount()));
    // The channel group ties the instruction to the lanes of this instance. Without it a later
    // instance would work on the lanes of the first.
    coordinate->SetChannelGroup(InstanceChannelGroup(instance, GetExecutionWidth()));
    TARN_TRY(CIRDestination(IRRegister(target)).Fill(*coordinate, 0));
    // The instruction has a second destination that nothing here reads. A fresh register keeps it
    // from overwriting a live value.
    TARN_TRY(CIRDestination(IRRegister(map.NewRegister())).Fill(*coordinate, 1));
    TARN_TRY(CIRSource(IRRegister(source)).Fill(*coordinate, 0));
    return InstanceIr(block, instance).Insert(coordinate);
}

// One reason is enough: a sample-rate input, an input interpolated at the sample, a read of the
// render targets, or a pipeline state that shades per sample. EmitSpecialOutputValue uses the
// answer to decide whether coverage is cut to one sample.
bool CPixelShaderTranslator::RunsPerSample() const
{
    const SPixelShaderData& pixel = PixelData();
    return pixel.declaresSampleRateInput || pixel.hasSampleInterpolation || pixel.readsRenderTargets ||
           m_inputState->shadesPerSample;
}

// Leaves the index of the sample being shaded in the given register, as an integer. It reads the
// sample positions payload as well as the header, so a program that gets here needs
// PIXEL_SAMPLE_POSITIONS declared by DeclareSingleValues.
ErrorCode CPixelShaderTranslator::EmitSampleIndex(CIRInstructionList& block, uint32_t instance, uint32_t number)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    CRefPtr<CIRInterpolationInstruction> index;
    TARN_TRY(CreateInterpolationInstruction(index, block.Pool(), IR_OPCODE::SAMPLE_INDEX_FROM_HEADER, GetPlatform(),
                                            GetExecutionWidth(), map.GetRowCount()));
    index->SetChannelGroup(InstanceChannelGroup(instance, GetExecutionWidth()));
    TARN_TRY(CIRDestination(IRRegister(number)).Fill(*index, 0));
    TARN_TRY(CIRSource(IRRegister(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS))).Fill(*index, 0));
    TARN_TRY(CIRSource(IRRegister(map.GetHeaderRegister())).Fill(*index, 1));
    return InstanceIr(block, instance).Insert(index);
}

// The index goes straight into the input's own register, with no conversion, so the shader reads
// it as an integer.
ErrorCode CPixelShaderTranslator::EmitPairedPayloadValue(CIRInstructionList& block, uint32_t input, uint32_t component)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(EmitSampleIndex(block, instance, map.GetOutputRegister(input, component, instance, 0)));
    return ErrorCode::Ok();
}

// One register carries the whole chain for an instance: the sample index, the shift count, the
// four bits, and at last the float. Each step reads what the one before it left, so their order
// can't change.
ErrorCode CPixelShaderTranslator::EmitPairedPayloadExpression(CIRInstructionList& block, uint32_t input, uint32_t component)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const uint32_t positions = map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_SAMPLE_POSITIONS);
    // The sample's position is a pair of four-bit sixteenths in the payload's table of positions, x in its element 2
    // and y in element 3, found by the sample index.
    const bool isFlipped = component == 1 && IsYFlipped();
    const float sixteenth = isFlipped ? -0.0625f : 0.0625f;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t number = map.GetOutputRegister(input, component, instance, 0);
        const SIRRegister value = IRRegister(number);
        const CIRBuilder ir = InstanceIr(block, instance);
        TARN_TRY(EmitSampleIndex(block, instance, number));
        // A sample takes four bits, so the shift count is four times its index: sample 3 is found
        // 12 bits up.
        TARN_TRY(ir.Alu(IR_OPCODE::SHL, value, value, IRImmediate(2u)));
        TARN_TRY(ir.Alu(IR_OPCODE::SHR, value, IRElement(positions, component == 0 ? 2 : 3), value));
        // The shift leaves the bits of the higher samples above those wanted, and the mask drops
        // them before the conversion.
        TARN_TRY(ir.Alu(IR_OPCODE::AND, value, value, IRImmediate(0xFu)));
        TARN_TRY(ir.Alu(IR_OPCODE::U32_TO_F32, value.Typed(IR_TYPE::F32), value));
        // The four bits count sixteenths of a pixel: 12 becomes 0.75 when y isn't flipped.
        TARN_TRY(ir.Alu(IR_OPCODE::MUL_F32, value.Typed(IR_TYPE::F32), value, IRImmediate(sixteenth)));
    }
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslator::ReadIndexedPayloadValue(CIRInstructionList& block, uint32_t input, uint32_t component)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    // A lane is a helper where the payload's pixel mask leaves it out: 1 there, 0 elsewhere.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t number = map.GetOutputRegister(input, component, instance, 0);
        // Each instance gets a flag register of its own to hold its helper lanes until they are
        // spread into the input's register.
        const uint32_t helpers = map.NewRegister();
        const uint32_t payload = map.GetHalfRegister(HALF_TABLE::PAYLOAD, GetPayloadHalf(instance));
        // The payload mask marks the pixels that take part, so it is negated to make the flag pick
        // the lanes that are left out.
        SIROperand outside = IRElement(payload, g_cPixelMaskWord);
        outside.SetNegated();
        const CIRBuilder ir = InstanceIr(block, instance);
        TARN_TRY(ir.Mov(IRRegister(number), IRImmediate(0u)));
        // The mask is one word for all lanes, so it is moved as a single element. Only the next
        // move works at the instance's full width and turns its bits into lane values.
        TARN_TRY(ir.Width(1).Rows(1).Move(IR_OPCODE::MASK_TO_FLAG, {IRFlag(helpers)}, {outside}));
        TARN_TRY(ir.Move(IR_OPCODE::FLAG_TO_LANES, {IRRegister(number)}, {IRFlag(helpers)}));
    }
    return ErrorCode::Ok();
}

// Saves the shared payload of each instance and builds its flag of live pixels. The prologue calls
// it for programs that discard pixels, use a second response or prepare their outputs.
ErrorCode CPixelShaderTranslator::ReadPayloadValue(CIRInstructionList& block)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    // The live pixels are the word of the shared payload that holds the pixel mask.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t half = GetPayloadHalf(instance);
        const uint32_t payload = map.GetHalfRegister(HALF_TABLE::PAYLOAD, half);
        TARN_TRY(InstanceIr(block, instance)
                     .Copy(IRRegister(map.GetHalfRegister(HALF_TABLE::PAYLOAD_COPY, half)), IRRegister(payload)));
    }
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t payload = map.GetHalfRegister(HALF_TABLE::PAYLOAD, GetPayloadHalf(instance));
        // The flag is indexed by instance while the payload is indexed by half, so the two lookups
        // take different arguments. Mixing them up would pair a flag with another instance's mask.
        const uint32_t live = map.GetHalfRegister(HALF_TABLE::LIVE_PIXELS, instance);
        const CIRBuilder ir = InstanceIr(block, instance).Width(1).Rows(1);
        TARN_TRY(ir.Move(IR_OPCODE::MASK_TO_FLAG, {IRFlag(live)}, {IRElement(payload, g_cPixelMaskWord)}));
        // Spread over the lanes, through a register of its own.
        CRefPtr<CIRDataMovementInstructionLoomA> spread;
        // The register between is scratch: the flag is read, passed through the register and
        // written back to the same flag.
        TARN_TRY(InstanceIr(block, instance)
                     .Move(IR_OPCODE::COPY_FLAG_VIA_REGISTER, {IRRegister(map.NewRegister())}, {IRFlag(live)}, &spread));
        // The flag isn't among the destinations given to Move, so it is set on the instruction
        // that Move hands back. It has to be the flag just read, because later code finds the live
        // pixels under LIVE_PIXELS.
        spread->SetFlagDestinationRegister(live);
    }
    return ErrorCode::Ok();
}

// Writes the coverage value to the file 37 register of each instance. On LoomA the value depends
// on a test of two payload words, on the other families it starts as 1, and an OpenGL program that
// runs per sample has it combined with the bit of its sample.
ErrorCode CPixelShaderTranslator::EmitSpecialOutputValue(CIRInstructionList& block)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const bool isFirstGeneration = GetPlatform().renderCoreFamily == RENDER_CORE_FAMILY::LOOM_A;
    const bool narrowsToSample = m_shader->GetClient() == CLIENT::OPENGL && RunsPerSample();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t half = GetPayloadHalf(instance);
        const uint32_t coverage = map.GetFile37Register(instance, 0);
        // CONDITION is scratch that EmitFaceValue and EmitInputInterpolation write too. The flag
        // must be used up before another of them runs, as it is by the predicated move below.
        const uint32_t condition = map.GetHalfRegister(HALF_TABLE::CONDITION, instance);
        const CIRBuilder ir = InstanceIr(block, instance);
        if (isFirstGeneration)
        {
            // Covered where the payload's coverage word meets the coverage value of the payload.
            TARN_TRY(ir.Rows(1).Move(IR_OPCODE::AND_WORDS_TO_FLAG, {IRFlag(condition)},
                                     {IRElement(map.GetHalfRegister(HALF_TABLE::PAYLOAD, half), g_cPixelMaskWord),
                                      IRElement(map.GetSingleValueRegister(PAYLOAD_USAGE::PIXEL_COVERAGE_WORD), 0)}));
            TARN_TRY(ir.Predicate(IRFlag(condition)).Mov(IRRegister(coverage).Typed(IR_TYPE::U32), IRImmediate(1u)));
        }
        else
            TARN_TRY(ir.Mov(IRRegister(coverage).Typed(IR_TYPE::U32), IRImmediate(1u)));
        if (!narrowsToSample)
            continue;
        // The sample index borrows the interpolated value register of component 0. The prologue
        // emits coverage after the inputs are bound, when EmitFaceValue has already copied its
        // result out of that table.
        const uint32_t sample = map.GetInterpolatedValueRegister(0, instance);
        const uint32_t bit = map.GetHalfRegister(HALF_TABLE::SAMPLE_BIT, instance);
        TARN_TRY(EmitSampleIndex(block, instance, sample));
        TARN_TRY(ir.Mov(IRRegister(bit).Typed(IR_TYPE::U32), IRImmediate(1u)));
        // Turns the index into a bit: 1 shifted left by sample 2 gives 4.
        TARN_TRY(ir.Alu(IR_OPCODE::SHL, IRRegister(sample), IRRegister(bit), IRRegister(sample)));
        TARN_TRY(ir.Alu(IR_OPCODE::AND, IRRegister(coverage), IRRegister(sample), IRRegister(coverage)));
    }
    return ErrorCode::Ok();
}

// Has to run before the inputs are bound, because the PLANE instructions of BindInputOperand read
// the centroid registers that are rewritten here. For each instance it requests the coordinates
// under a first condition, splits them into pieces, replaces pieces under a second condition, and
// joins them again.
ErrorCode CPixelShaderTranslator::EmitInputInterpolation(CIRInstructionList& block, bool isNonPerspective)
{
    // The centroid coordinates are asked for again, and in the lanes that the condition picks they take the coordinates
    // at the pixel instead: the perspective pair, or the non-perspective one.
    const PIXEL_TABLE centroid = isNonPerspective ? PIXEL_TABLE::BARYCENTRIC_E : PIXEL_TABLE::BARYCENTRIC_B;
    const PIXEL_TABLE pixelTable = isNonPerspective ? PIXEL_TABLE::BARYCENTRIC_D : PIXEL_TABLE::BARYCENTRIC_A;
    const IR_OPCODE request = isNonPerspective ? IR_OPCODE::EVAL_AT_SAMPLE_NOPERSPECTIVE : IR_OPCODE::EVAL_AT_SAMPLE_PERSPECTIVE;
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const uint32_t width = GetExecutionWidth();
    // Two coordinates in pieces of eight lanes make four pieces at a width of 16 and two at a
    // width of 8.
    const uint32_t parts = width == 16 ? 4 : 2;
    // One flag serves all instances and both conditions, since it is written again before each
    // use.
    const uint32_t condition = map.GetHalfRegister(HALF_TABLE::CONDITION, 0);
    const uint32_t reference = map.GetInterpolationReferenceRegister();
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t payload = map.GetHalfRegister(HALF_TABLE::PAYLOAD, GetPayloadHalf(instance));
        // The execution mask is ignored, so the predicates alone decide which lanes change.
        const CIRBuilder ir = InstanceIr(block, instance).NoMask();
        // Joins the payload's pixel mask with a word of the reference register into the flag.
        // Element 0 guards the new request at the full width, and element 1 guards the moves of
        // eight lanes.
        const auto emitCondition = [&](uint32_t conditionWidth, uint32_t element) -> ErrorCode {
            CRefPtr<CIRInterpolationInstruction> joined;
            TARN_TRY(CreateInterpolationInstruction(joined, block.Pool(), IR_OPCODE::PIXEL_MASK_OR_WORD_TO_FLAG, GetPlatform(),
                                                    conditionWidth, 1));
            // This instruction is created apart from the builder's own calls, so its channel group
            // and mask setting are given here by hand.
            joined->SetChannelGroup(InstanceChannelGroup(instance, width));
            joined->SetNoMask();
            joined->SetFlagDestinationRegister(condition);
            TARN_TRY(CIRSource(IRRegister(payload)).Fill(*joined, 0));
            TARN_TRY(CIRSource(IRElement(reference, element)).Fill(*joined, 1));
            return ir.Insert(joined);
        };
        TARN_TRY(emitCondition(width, 0));

        const uint32_t centroidCoordinates = GetPixelTableRegister(centroid, instance, 0);
        // The calls matter for their effect, since the map numbers a register on first use. The
        // remaining parts are numbered right after the first, because the request names just the
        // first register of the block.
        for (uint32_t part = 1; part < parts; ++part)
            (void)GetPixelTableRegister(centroid, instance, part);
        TARN_TRY(ir.Predicate(IRFlag(condition)).Move(request, {IRRegister(centroidCoordinates)}, {IRElement(reference, 2)}));

        // Both pairs in registers of eight lanes each, so that the pixel's pieces replace the centroid's where picked.
        uint32_t centroidPieces[4] = {};
        uint32_t pixelPieces[4] = {};
        const auto split = [&](uint32_t whole, uint32_t(&pieces)[4]) -> ErrorCode {
            for (uint32_t part = 0; part < parts; ++part)
                pieces[part] = map.NewRegister();
            // With two pieces, entries 2 and 3 are still 0 and make meaningless operands. They are
            // built but not passed on, as the two-piece call below names p[0] and p[1] alone.
            const SIRRegister p[4] = {IRRegister(pieces[0]), IRRegister(pieces[1]), IRRegister(pieces[2]), IRRegister(pieces[3])};
            if (parts == 4)
                return ir.Split(IR_OPCODE::SPLIT, {p[0], p[1], p[2], p[3]}, IRRegister(whole), 1);
            return ir.Split(IR_OPCODE::SPLIT, {p[0], p[1]}, IRRegister(whole), 1);
        };
        TARN_TRY(split(centroidCoordinates, centroidPieces));
        TARN_TRY(split(GetPixelTableRegister(pixelTable, instance, 0), pixelPieces));
        // Overwrites the flag of the first condition, so it must stay after the predicated request
        // that reads it.
        TARN_TRY(emitCondition(8, 1));
        // A piece covers eight lanes: the upper two of sixteen start a group of eight further on.
        const uint32_t firstGroup = InstanceChannelGroup(instance, width);
        // Pieces 0 and 1 are the two coordinates of the lower eight lanes, and pieces 2 and 3
        // those of the upper eight. Lanes that the condition doesn't pick keep the centroid's
        // coordinates.
        for (uint32_t part = 0; part < parts; ++part)
        {
            const bool isUpperHalf = part >= 2;
            CRefPtr<CIRAluInstruction> picked;
            TARN_TRY(ir.Width(8)
                         .Rows(1)
                         .ChannelGroup(isUpperHalf ? firstGroup + 1 : firstGroup)
                         .Predicate(IRFlag(condition))
                         .Mov(IRRegister(centroidPieces[part]).Typed(IR_TYPE::I32), IRRegister(pixelPieces[part]), &picked));
            // Pieces 2 and 3 need this mark as well as the later channel group, so that they
            // follow the condition of lanes 8 to 15.
            picked->SetFlag(INSTRUCTION_FLAG::SECOND_HALF, isUpperHalf);
        }
        const SIRRegister c[4] = {IRRegister(centroidPieces[0]), IRRegister(centroidPieces[1]), IRRegister(centroidPieces[2]),
                                  IRRegister(centroidPieces[3])};
        // The pieces go back into the registers they were split from. The table entry stays the
        // same, and BindInputOperand picks up the corrected coordinates without knowing of the
        // change.
        if (parts == 4)
            TARN_TRY(ir.Combine(IR_OPCODE::COMBINE, IRRegister(centroidCoordinates), {c[0], c[1], c[2], c[3]}, 1));
        else
            TARN_TRY(ir.Combine(IR_OPCODE::COMBINE, IRRegister(centroidCoordinates), {c[0], c[1]}, 1));
    }
    return ErrorCode::Ok();
}

ErrorCode CPixelShaderTranslator::PixelStageHookD(CIRInstructionList&, bool)
{
    return TARN_FAIL("centroid coordinates from the coverage mask on the first generation");
}

// Settles the interpolation mode first and then emits one instruction per instance: a copy of the
// constant for a flat input, or a plane evaluation at the coordinates of the mode.
ErrorCode CPixelShaderTranslator::BindInputOperand(CIRInstructionList& block, uint32_t input, uint32_t component,
                                                   SHADER_USAGE usage, SHADER_INTERPOLATION_MODE mode)
{
    const SPixelShaderInputState& state = *m_inputState;
    // DEFAULT means that the declaration leaves the mode open, so the pipeline state supplies it
    // by usage. A mode that the declaration does give is used as it is.
    if (mode == SHADER_INTERPOLATION_MODE::DEFAULT)
    {
        switch (usage)
        {
        case SHADER_USAGE::TEXTURE_COORDINATE: mode = state.textureInterpolation; break;
        case SHADER_USAGE::PRIMARY_COLOR: mode = state.colorInterpolation; break;
        // The w of the secondary color carries the fog, so it follows the fog's mode and not the
        // color's.
        case SHADER_USAGE::SECONDARY_COLOR: mode = component == 3 ? state.fogInterpolation : state.colorInterpolation; break;
        case SHADER_USAGE::FOG_FACTOR: mode = state.fogInterpolation; break;
        default: mode = SHADER_INTERPOLATION_MODE::CONSTANT; break;
        }
        mode = ModeField(static_cast<uint32_t>(mode));
    }
    // A mode that neither the declaration nor the pipeline state gives is linear, as for the fog input.
    if (mode == SHADER_INTERPOLATION_MODE::NONE)
        mode = SHADER_INTERPOLATION_MODE::LINEAR;

    CSimdRegisterMapPixel& map = *m_pixelMap;
    // A setup register holds two components, so x and y are in the register of pair 0, z and w in
    // that of pair 1.
    const uint32_t attribute = map.GetAttributeRegister(input, component / 2);
    // DEFAULT can still appear here when the pipeline state itself gives it, and it then counts as
    // flat.
    const bool isFlat = mode == SHADER_INTERPOLATION_MODE::CONSTANT || mode == SHADER_INTERPOLATION_MODE::DEFAULT;
    const bool isFog = usage == SHADER_USAGE::FOG_COORDINATE || usage == SHADER_USAGE::FOG_FACTOR;
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t half = GetPayloadHalf(instance);
        const CIRBuilder ir = InstanceIr(block, instance);
        if (isFlat)
        {
            // The constant of a flat attribute is the last element of its half of the setup register.
            const uint32_t element = component % 2 == 0 ? 3 : 7;
            const SIRRegister value = IRRegister(map.GetOutputRegister(input, component, instance, 0));
            // The shift halves the id and drops the remainder, so ids 6 and 7 both read as 3. It
            // needs a flat mode, since the interpolated path below doesn't look at this usage.
            if (usage == SHADER_USAGE::PRIMITIVE_ID && state.halvesPrimitiveId && m_shader->GetClient() == CLIENT::OPENGL)
                TARN_TRY(ir.Alu(IR_OPCODE::SHR, value, IRElement(attribute, element), IRImmediate(1u)));
            else
                TARN_TRY(ir.Move(IR_OPCODE::BROADCAST, {value}, {IRElement(attribute, element)}));
            continue;
        }
        // With the fog enabled, a fog input goes to the fog value register of its half and not to
        // the input's own register.
        const uint32_t destination =
            isFog && state.fog.isEnabled ? map.GetFogValueRegister(half) : map.GetOutputRegister(input, component, instance, 0);
        // The mode's number is used directly as the table's number, so the two enumerations must
        // keep the same order. The check below rejects modes past the last table before any
        // register is looked up.
        const PIXEL_TABLE table = static_cast<PIXEL_TABLE>(static_cast<uint32_t>(mode));
        TARN_REQUIRE(mode <= SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE_SAMPLE);
        const uint32_t coordinates = GetPixelTableRegister(table, instance, 0);
        // x and z are the first plane of the setup register, y and w the second.
        TARN_TRY(ir.Alu(IR_OPCODE::PLANE, IRRegister(destination), IRElement(attribute, component % 2 == 0 ? 0 : 4),
                        IRRegister(coordinates)));
    }
    return ErrorCode::Ok();
}

// Handles the secondary color. It is interpolated like other attributes, except for the w of an
// OpenGL program with fog enabled.
ErrorCode CPixelShaderTranslator::BindSystemValueInput(CIRInstructionList& block, uint32_t input, uint32_t component,
                                                       SHADER_INTERPOLATION_MODE mode)
{
    if (m_shader->GetClient() != CLIENT::OPENGL || component != 3 || !m_inputState->fog.isEnabled)
        return BindInputOperand(block, input, component, SHADER_USAGE::SECONDARY_COLOR, mode);
    // With the fog computed, the w that carries the fog reads 0: the interpolated value, and from it the input's own
    // register.
    CSimdRegisterMapPixel& map = *m_pixelMap;
    // A zero has the same bits as an integer and as a float, so the untyped immediate suits the
    // float destination. The values of all instances are written before the first is copied.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(InstanceIr(block, instance)
                     .Mov(IRRegister(map.GetInterpolatedValueRegister(3, instance)).Typed(IR_TYPE::F32), IRImmediate(0u)));
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(InstanceIr(block, instance)
                     .Copy(IRRegister(map.GetOutputRegister(input, component, instance, 0)),
                           IRRegister(map.GetInterpolatedValueRegister(3, instance))));
    return ErrorCode::Ok();
}

// The header's facing bit becomes a flag, and the flag chooses between the two face values. The
// result is built in the interpolated value registers and copied to the input in a second loop.
ErrorCode CPixelShaderTranslator::EmitFaceValue(CIRInstructionList& block, uint32_t input, uint32_t component)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const SFaceValues values = GetFaceValues(m_shader->GetClient());
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
    {
        const uint32_t condition = map.GetHalfRegister(HALF_TABLE::CONDITION, instance);
        const CIRBuilder ir = InstanceIr(block, instance);
        CRefPtr<CIRInterpolationInstruction> facing;
        TARN_TRY(CreateInterpolationInstruction(facing, block.Pool(), IR_OPCODE::FRONT_FACE_TO_FLAG, GetPlatform(),
                                                GetExecutionWidth(), map.GetRowCount()));
        facing->SetChannelGroup(InstanceChannelGroup(instance, GetExecutionWidth()));
        // The facing instruction fills no register destination, and this flag is its whole result.
        facing->SetFlagDestinationRegister(condition);
        TARN_TRY(CIRSource(IRRegister(map.GetHeaderRegister())).Fill(*facing, 0));
        TARN_TRY(ir.Insert(facing));
        const SIRRegister value = IRRegister(map.GetInterpolatedValueRegister(component, instance));
        const SIRRegister result = values.isFloat ? value.Typed(IR_TYPE::F32) : value;
        TARN_TRY(ir.Mov(result, IRImmediate(values.front)));
        // Lanes with the flag set keep the front value written just before, and the others take
        // the back value. For OpenGL a back-facing lane changes from 1.0 to -1.0.
        TARN_TRY(ir.Predicate(IRFlag(condition)).Sel(result, value, IRImmediate(values.back)));
    }
    // The interpolated value of the component goes into the input's own registers.
    for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        TARN_TRY(InstanceIr(block, instance)
                     .Copy(IRRegister(map.GetOutputRegister(input, component, instance, 0)),
                           IRRegister(map.GetInterpolatedValueRegister(component, instance))));
    return ErrorCode::Ok();
}

// Stores a bound component in memory, where an index can reach it. It reads the input's registers,
// so the prologue calls it once all components of the input have their values.
ErrorCode CPixelShaderTranslator::EmitInputPayloadWrite(CIRInstructionList& block, uint32_t input, uint32_t component)
{
    CSimdRegisterMapPixel& map = *m_pixelMap;
    const uint32_t instances = map.GetInstanceCount();
    const uint32_t rows = map.GetRowCount();
    for (uint32_t instance = 0; instance < instances; ++instance)
    {
        // The store names the register of row 0 alone, so the other rows are looked up first to
        // have their numbers in place.
        for (uint32_t row = 1; row < rows; ++row)
            (void)map.GetOutputRegister(input, component, instance, row);
        // Values lie by input, then component, then instance, with one slot per row. For input 2,
        // component 1, one instance and 2 rows the offset is (1 + 8) * 2 = 18, and the next
        // component starts at 20. Code that loads these values must use the same formula.
        const uint32_t offset = ((component + 4 * input) * instances + instance) * rows;
        TARN_TRY(InstanceIr(block, instance)
                     .Move(IR_OPCODE::STORE_STATELESS_BLOCK, {},
                           {IRRegister(map.GetHeaderRegister()), IRRegister(map.GetOutputRegister(input, component, instance, 0)),
                            IRImmediate(offset)}));
    }
    return ErrorCode::Ok();
}

// Emits the prologue in a fixed order: the function's register set, the corrected centroid
// coordinates, the declared inputs, the coverage, the live pixels, the fog input, and the call
// stack at the end. The inputs depend on the coordinates being final.
ErrorCode CPixelShaderTranslatorLoomA::EmitProgramPrologue(CIRInstructionList& block)
{
    CPixelShader& shader = GetPixelShader();
    const SPixelShaderData& pixel = PixelData();
    const SPixelShaderInputState& state = GetInputState();
    CSimdRegisterMapPixel& map = GetPixelRegisterMap();
    CEmitScope scope(map, GetSimdTranslator(), block, nullptr);
    TARN_TRY(EmitProbeBegin(shader, PROBE_PATH::SIMD, 0, block));

    // With phases, the register set must be chosen before the first lookup below, so that the
    // numbers belong to the function being translated.
    if (shader.GetFunctionCount(FUNCTION_LIST::PHASES) != 0)
        TARN_TRY(IsMainFunction() ? map.SwitchRegisterSet(GetCurrentFunctionIndex()) : BeginPhaseFunction(block));
    TARN_TRY(GetSimdTranslator().EmitProgramSetupStatus(shader, block));

    const CLIENT client = shader.GetClient();
    const bool hasCentroidModes = pixel.hasCentroidInterpolation || pixel.hasNoPerspectiveCentroidInterpolation;
    if (client == CLIENT::D3D10 || client == CLIENT::D3D12)
    {
        if (GetWorkarounds().Has(WORKAROUND::CENTROID_UNLIT_PIXEL_FIXUP) && pixel.hasSampleInterpolation && hasCentroidModes)
            TARN_TRY(EmitInputInterpolation(block, pixel.hasNoPerspectiveCentroidInterpolation));
        if (GetWorkarounds().Has(WORKAROUND::CENTROID_FROM_COVERAGE) && hasCentroidModes)
            TARN_TRY(PixelStageHookD(block, pixel.hasNoPerspectiveCentroidInterpolation));
    }

    const CShaderInputDecl* inputs = shader.GetInputDeclarations();
    // The highest number is itself an input, so the bound is inclusive. A null list skips the
    // loop, and the steps after it still run.
    for (uint32_t input = 0; inputs && input <= inputs->GetMaxNumber(); ++input)
    {
        if (!inputs->IsDeclared(input))
            continue;
        const uint32_t mask = static_cast<uint32_t>(inputs->GetMask(input));
        const SHADER_INTERPOLATION_MODE mode = inputs->GetInterpolationMode(input);
        for (uint32_t component = 0; component < g_cChannelCount; ++component)
        {
            if (!(mask >> component & 1))
                continue;
            // The usage is asked for by component because one input can carry several. The
            // interpolation mode is shared by the whole input.
            const SHADER_USAGE usage = inputs->GetUsage(input, static_cast<SHADER_CHANNEL>(component));
            switch (usage)
            {
            case SHADER_USAGE::POSITION: TARN_TRY(BindPayloadSystemValue(block, input, component)); break;
            case SHADER_USAGE::SECONDARY_COLOR: TARN_TRY(BindSystemValueInput(block, input, component, mode)); break;
            case SHADER_USAGE::FRONT_FACE: TARN_TRY(EmitFaceValue(block, input, component)); break;
            case SHADER_USAGE::SAMPLE_INDEX: TARN_TRY(EmitPairedPayloadValue(block, input, component)); break;
            case SHADER_USAGE::SAMPLE_POSITION: TARN_TRY(EmitPairedPayloadExpression(block, input, component)); break;
            case SHADER_USAGE::HELPER_INVOCATION: TARN_TRY(ReadIndexedPayloadValue(block, input, component)); break;
            default: TARN_TRY(BindInputOperand(block, input, component, usage, mode)); break;
            }
        }
        if (ReadsIndexedInputsFromMemory() && inputs->IsIndexed(input))
            for (uint32_t component = 0; component < g_cChannelCount; ++component)
                if (mask >> component & 1)
                    TARN_TRY(EmitInputPayloadWrite(block, input, component));
    }

    if (pixel.readsCoverageMask)
        TARN_TRY(EmitSpecialOutputValue(block));
    bool hasSecondResponse = false;
    // One nonzero entry is enough to call for the live pixels.
    for (const uint8_t uses : state.usesSecondResponse)
        hasSecondResponse = hasSecondResponse || uses;
    if (pixel.discardsPixels || ReadsLivePixelsFromPayload() || hasSecondResponse || state.preparesOutputs)
        TARN_TRY(ReadPayloadValue(block));

    // The fog input that the state names, when the fog computation is on.
    const SPixelFogState& fog = state.fog;
    const bool isFogFromInput = fog.formula == FOG_FORMULA::FROM_INPUT;
    if (fog.isEnabled && (isFogFromInput || fog.source == FOG_SOURCE::INPUT_REGISTER))
    {
        // The mask keeps the input between 0 and 31, whatever other bits the state's field holds.
        const uint32_t input = fog.inputRegister & 0x1F;
        SHADER_INTERPOLATION_MODE mode =
            inputs && inputs->IsDeclared(input) ? inputs->GetInterpolationMode(input) : state.fogInterpolation;
        if (mode == SHADER_INTERPOLATION_MODE::NONE)
            mode = SHADER_INTERPOLATION_MODE::LINEAR;
        // Both usages count as fog in BindInputOperand, so the value ends in the fog value
        // register. This also holds for an input that was bound above, whose own registers keep
        // their value.
        TARN_TRY(BindInputOperand(block, input, fog.inputChannel & 3,
                                  isFogFromInput ? SHADER_USAGE::FOG_FACTOR : SHADER_USAGE::FOG_COORDINATE, mode));
    }
    // The scope's status is checked before the call stack setup, so an error collected while
    // emitting isn't lost behind a later success.
    TARN_TRY(scope.Status());
    return EmitCallStackSetup(block);
}

} // namespace TARN
