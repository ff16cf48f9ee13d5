/*
 * Checks three ways in which the vec4 generation classes choose IR: the opcode for an IL atomic
 * and its form of access, the instructions that turn a loaded surface format into channel values,
 * and the bit field operations on an OpenGL target. The atomic tests only call the opcode getters,
 * where NONE means that the combination has no opcode. The format tests emit into a block and
 * compare its printed text and write masks, clearing it between formats. The bit field test sends
 * assembled IL through TranslateInstruction and then looks at single instructions of the result.
 */
#include "tests/translate/vec4/vec4_generations_bench.h"

namespace TARN
{

namespace
{

/// The atomic opcode maps, on a LoomC translator of the RIQ product: only an address-bound raw access takes the 64-bit
/// address forms there; everything else is LoomB's map.
class Vec4AtomicOpcodes : public testing::Test
{
protected:
    Vec4AtomicOpcodes() { EXPECT_TRUE(map.Initialize().Succeeded()); }

    // The platform comes in by value, so the change reaches the translator that is built from the
    // result while the target keeps its own product family.
    static PLATFORM_STR Riq(PLATFORM_STR platform)
    {
        platform.productFamily = PRODUCT_FAMILY::RIQ;
        return platform;
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CVec4TranslatorLoomC riq{target.GetWorkarounds(), Riq(target.GetPlatform()), 8, SHADER_TYPE::VERTEX, stage, map};
    CTestTarget targetD{RENDER_CORE_FAMILY::LOOM_D};
    // It gets the RIQ product as well, so a difference between riq and loomD stems from the
    // generation and not from the product. It also shares the stage that was built for the LoomC
    // target.
    CVec4TranslatorLoomD loomD{targetD.GetWorkarounds(), Riq(targetD.GetPlatform()), 8, SHADER_TYPE::VERTEX, stage, map};
};

// These are the values of the getters' access argument. One row below passes 4, which lies outside
// them and must give no opcode.
constexpr uint32_t g_cRaw = 1, g_cStructured = 2, g_cTyped = 3;

TEST_F(Vec4AtomicOpcodes, EachFormOfAccessHasItsOwnOpcode)
{
    using IL = IL_OPCODE;
    using IR = IR_OPCODE;
    // The coordinate count matters for typed access, where 1, 2 and 3 choose the 1D, 2D and 3D
    // forms and 4 has none; the raw and structured rows pass 0. An atomic that returns a value,
    // such as ATOMIC_ADD_RETURN, is unknown to this getter.
    const struct
    {
        IL il;
        uint32_t access;
        uint32_t coordinates;
        IR atomic;
    } cases[] = {
        {IL::ATOMIC_AND, g_cRaw, 0, IR::VEC4_ATOMIC_AND_RAW},
        {IL::ATOMIC_ADD, g_cStructured, 0, IR::VEC4_ATOMIC_ADD_STRUCTURED},
        {IL::ATOMIC_MIN_U32, g_cTyped, 1, IR::VEC4_ATOMIC_MIN_TYPED_1D_U32},
        {IL::ATOMIC_CMP_STORE, g_cTyped, 3, IR::VEC4_ATOMIC_CMP_STORE_TYPED_3D},
        {IL::ATOMIC_MAX_I32, g_cTyped, 2, IR::VEC4_ATOMIC_MAX_TYPED_2D_I32},
        {IL::ATOMIC_XOR, g_cTyped, 4, IR::NONE},
        {IL::ATOMIC_XOR, 4, 0, IR::NONE},
        {IL::ATOMIC_ADD_RETURN, g_cRaw, 0, IR::NONE},
    };
    for (const auto& row : cases)
    {
        // The last argument is the flag for an address-bound resource. It is true in each row, yet
        // LoomD has to answer with its ordinary raw opcodes.
        EXPECT_EQ(loomD.GetAtomicOpcode(row.il, row.access, row.coordinates, true), row.atomic) << static_cast<uint32_t>(row.il);
    }

    // The counterpart for atomics that return a value, so here plain ATOMIC_AND is the one that
    // gives NONE. ATOMIC_DEC_RETURN has a raw form but no structured one.
    const struct
    {
        IL il;
        uint32_t access;
        uint32_t coordinates;
        IR atomic;
    } withResult[] = {
        {IL::ATOMIC_ADD_RETURN, g_cRaw, 0, IR::VEC4_ATOMIC_ADD_RETURN_RAW},
        {IL::ATOMIC_DEC_RETURN, g_cRaw, 0, IR::VEC4_ATOMIC_DEC_RETURN_RAW},
        {IL::ATOMIC_DEC_RETURN, g_cStructured, 0, IR::NONE},
        {IL::ATOMIC_EXCHANGE_RETURN, g_cTyped, 2, IR::VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_2D},
        {IL::ATOMIC_CMP_EXCHANGE_RETURN, g_cStructured, 0, IR::VEC4_ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED},
        {IL::ATOMIC_MIN_RETURN_I32, g_cTyped, 1, IR::VEC4_ATOMIC_MIN_RETURN_TYPED_1D_I32},
        // The multisample forms exist for three coordinates alone, and a compare-exchange not at all.
        {IL::ATOMIC_AND_RETURN_MS, g_cTyped, 3, IR::VEC4_ATOMIC_AND_RETURN_TYPED_3D},
        {IL::ATOMIC_AND_RETURN_MS, g_cTyped, 2, IR::NONE},
        {IL::ATOMIC_EXCHANGE_RETURN_MS, g_cTyped, 3, IR::VEC4_ATOMIC_EXCHANGE_RETURN_TYPED_3D},
        {IL::ATOMIC_CMP_EXCHANGE_RETURN_MS, g_cTyped, 3, IR::NONE},
        {IL::ATOMIC_AND, g_cRaw, 0, IR::NONE},
    };
    for (const auto& row : withResult)
    {
        EXPECT_EQ(loomD.GetAtomicWithResultOpcode(row.il, row.access, row.coordinates, true), row.atomic)
            << static_cast<uint32_t>(row.il);
    }
}

// The 64-bit forms need the LoomC class on this product, raw access and the flag, all at once. The
// last three checks take away one condition each: the flag, the raw access and the generation.
TEST_F(Vec4AtomicOpcodes, TheRiqProductAddressesBoundResourcesWithSixtyFourBits)
{
    using IL = IL_OPCODE;
    using IR = IR_OPCODE;
    // The wide forms are not in IL order.
    EXPECT_EQ(riq.GetAtomicOpcode(IL::ATOMIC_ADD, g_cRaw, 0, true), IR::VEC4_ATOMIC_ADD_ADDR64);
    EXPECT_EQ(riq.GetAtomicOpcode(IL::ATOMIC_AND, g_cRaw, 0, true), IR::VEC4_ATOMIC_AND_ADDR64);
    EXPECT_EQ(riq.GetAtomicWithResultOpcode(IL::ATOMIC_AND_RETURN, g_cRaw, 0, true), IR::VEC4_ATOMIC_AND_RETURN_ADDR64);
    EXPECT_EQ(riq.GetAtomicWithResultOpcode(IL::ATOMIC_EXCHANGE_RETURN, g_cRaw, 0, true), IR::VEC4_ATOMIC_EXCHANGE_RETURN_ADDR64);
    // Outside the operation's own opcodes there is none.
    EXPECT_EQ(riq.GetAtomicOpcode(IL::COUNTER_INCREMENT, g_cRaw, 0, true), IR::NONE);
    // The multisample variant of an operation that does have a wide form is still refused when the
    // access is raw.
    EXPECT_EQ(riq.GetAtomicWithResultOpcode(IL::ATOMIC_AND_RETURN_MS, g_cRaw, 0, true), IR::NONE);
    // Without the flag, or not raw, or on LoomD: LoomB's map.
    EXPECT_EQ(riq.GetAtomicOpcode(IL::ATOMIC_ADD, g_cRaw, 0, false), IR::VEC4_ATOMIC_ADD_RAW);
    EXPECT_EQ(riq.GetAtomicOpcode(IL::ATOMIC_ADD, g_cStructured, 0, true), IR::VEC4_ATOMIC_ADD_STRUCTURED);
    EXPECT_EQ(loomD.GetAtomicOpcode(IL::ATOMIC_ADD, g_cRaw, 0, true), IR::VEC4_ATOMIC_ADD_RAW);
}

class Vec4FormatConversion : public testing::Test
{
protected:
    Vec4FormatConversion()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        // The conversions create real instructions in block, so its pool has to be ready before
        // the first Convert.
        EXPECT_TRUE(pool.Initialize());
    }

    // Returns the printed instructions and also leaves them in block, where Masks and the direct
    // checks read them. Those reads must come before the next conversion, which clears the block.
    std::string Convert(SURFACE_FORMAT format)
    {
        block.Clear();
        EXPECT_SUCCEEDS(loomB.ConvertLoadedFormat(format, block)) << static_cast<uint32_t>(format);
        return PrintInstructions(block);
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CVec4TranslatorLoomB loomB{target.GetWorkarounds(), target.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
};

// Collects the write mask of each instruction's first destination, in order of emission. The bits
// are 1 for x, 2 for y, 4 for z and 8 for w, so 0x6 writes y and z. The printed text shows no
// masks, which is why they are compared separately.
std::vector<uint8_t> Masks(const CIRInstructionList& block)
{
    std::vector<uint8_t> masks;
    for (const CIRInstruction& instruction : block)
        masks.push_back(instruction.Destination(0).WriteMask());
    return masks;
}

// The R8_SNORM factor 0x3c010204 is the float nearest to 1/127, so the lowest input, -128, scales
// to about -1.008; the compare and select then bring it to -1.0. Channels that the format lacks
// are filled last, and w gets 1.0 for float results but the integer 1 for integer ones.
TEST_F(Vec4FormatConversion, EachFormatBecomesItsValuesInPlace)
{
    using enum SURFACE_FORMAT;
    // The R11G11B10_FLOAT row moves each field to where a 16-bit float has its exponent and
    // mantissa. The first field is masked with 0x7ff and shifted left by 4. The second starts at
    // bit 11, and a right shift by 7 leaves it at bit 4, hence the mask 0x7ff0. The third starts
    // at bit 22, and shifts of 7 and 10 leave it at bit 5, hence 0x7fe0.
    const struct
    {
        SURFACE_FORMAT format;
        // A null text means that only the masks are compared. Names in braces are replaced by
        // registers of the map before the comparison.
        const char* ir;
        // One mask per expected instruction, so the list also fixes their number; the empty list
        // of R8G8_UINT says that this format needs no conversion.
        std::vector<uint8_t> masks;
    } cases[] = {
        // Scaled by the nearest float to 1/65535, then 0 in z and 1.0 in w.
        {R16G16_UNORM,
         "VEC4_U16_TO_F32 (8) {t} = {t}\nVEC4_MUL_F32 (8) {t} = {t} #0x37800080\nVEC4_MOV (8) {t} = #0\n"
         "VEC4_MOV (8) {t} = #0x3f800000\n",
         {0xF, 0xF, 0x4, 0x8}},
        // A signed one keeps what is at least -1.0 and takes -1.0 elsewhere.
        {R8_SNORM,
         "VEC4_I8_TO_F32 (8) {t} = {t}\nVEC4_MUL_F32 (8) {t} = {t} #0x3c010204\nVEC4_CMP_F32 (8) {f} = {t} #0xbf800000\n"
         "VEC4_SELECT (8) {t} = {t} #0xbf800000 {f}\nVEC4_MOV (8) {t} = #0\nVEC4_MOV (8) {t} = #0x3f800000\n",
         {0xF, 0xF, 0xF, 0xF, 0x6, 0x8}},
        {R16_SINT, "VEC4_I16_TO_I32 (8) {t} = {t}\nVEC4_MOV (8) {t} = #0\nVEC4_MOV (8) {t} = #0x1\n", {0xF, 0x6, 0x8}},
        // Two 32-bit channels from four 16-bit parts.
        {R32G32_SINT,
         "VEC4_MAD_I32 (8) {t} = {t} #0x10000 {t}\nVEC4_MAD_I32 (8) {t} = {t} #0x10000 {t}\nVEC4_MOV (8) {t} = {t}\n"
         "VEC4_MOV (8) {t} = #0\nVEC4_MOV (8) {t} = #0x1\n",
         {0x1, 0x2, 0xF, 0x4, 0x8}},
        {R11G11B10_FLOAT,
         "VEC4_AND (8) {x0} = {t} #0x7ff\nVEC4_SHL (8) {x0} = {x0} #0x4\nVEC4_SHR (8) {x1} = {t} #0x7\n"
         "VEC4_AND (8) {x0} = {x1} #0x7ff0\nVEC4_SHR (8) {x1} = {x1} #0xa\nVEC4_AND (8) {x0} = {x1} #0x7fe0\n"
         "VEC4_F16_TO_F32 (8) {t} = {x0}\nVEC4_MOV (8) {t} = #0x3f800000\n",
         {0x1, 0x1, 0x1, 0x2, 0x1, 0x4, 0x7, 0x8}},
        // The unsigned 10-10-10-2 fields: the last one has two bits.
        {R10G10B10A2_UINT,
         "VEC4_AND (8) {x0} = {t} #0x3ff\nVEC4_SHR (8) {x1} = {t} #0xa\nVEC4_AND (8) {x0} = {x1} #0x3ff\n"
         "VEC4_SHR (8) {x1} = {x1} #0xa\nVEC4_AND (8) {x0} = {x1} #0x3ff\nVEC4_SHR (8) {x1} = {x1} #0xa\n"
         "VEC4_AND (8) {x0} = {x1} #0x3\nVEC4_MOV (8) {t} = {x0}\n",
         {0x1, 0x1, 0x2, 0x1, 0x4, 0x1, 0x8, 0xF}},
        {R10G10B10A2_UNORM, nullptr, {0x1, 0x1, 0x2, 0x1, 0x4, 0x1, 0x8, 0xF, 0x7, 0x8}},
        {R8G8_UINT, "", {}},
    };
    for (const auto& row : cases)
    {
        const std::string text = Convert(row.format);
        if (row.ir)
        {
            EXPECT_EQ(text, TARN::Test::ExpandVec4Registers(row.ir, map, 8, 0)) << static_cast<uint32_t>(row.format);
        }
        EXPECT_EQ(Masks(block), row.masks) << static_cast<uint32_t>(row.format);
        // The unorm fields become floats: x, y and z by 1/1023, w by 1/3.
        if (row.format == R10G10B10A2_UNORM)
        {
            // The masks end in 0x7 and 0x8, so the last instruction is the one that scales w
            // alone. The largest two-bit value, 3, thus becomes 1.0. The immediate holds the
            // float's bits, hence the bit_cast.
            EXPECT_EQ(block.Last()->Source(1).Immediate(), std::bit_cast<uint32_t>(1.0f / 3.0f));
        }
    }
}

TEST_F(Vec4FormatConversion, LoomDUnpacksTheNormalizedFormatsThatItsPortReturnsRaw)
{
    using enum SURFACE_FORMAT;
    CTestTarget targetD{RENDER_CORE_FAMILY::LOOM_D};
    CVec4TranslatorLoomD loomD{targetD.GetWorkarounds(), targetD.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    // Works like the fixture's Convert but on the LoomD translator, and leaves its instructions in
    // the same block for the checks that follow each call.
    const auto convert = [&](SURFACE_FORMAT format) {
        block.Clear();
        EXPECT_SUCCEEDS(loomD.ConvertLoadedFormat(format, block)) << static_cast<uint32_t>(format);
        return TARN::Test::ExpandVec4Registers(PrintInstructions(block), map, 8, 0);
    };
    // Four 16-bit fields from x and y: the low halves into x and z, the high ones into y and w.
    EXPECT_EQ(convert(R16G16B16A16_UNORM),
              TARN::Test::ExpandVec4Registers("VEC4_AND (8) {x0} = {t} #0xffff\nVEC4_SHR (8) {x0} = {t} #0x10\n"
                                              "VEC4_U16_TO_F32 (8) {t} = {x0}\nVEC4_MUL_F32 (8) {t} = {t} #0x37800080\n",
                                              map, 8, 0));
    // If x holds 0xBBBBAAAA, the AND with 0xffff puts 0xAAAA into x and the shift by 16 puts
    // 0xBBBB into y; the other source channel fills z and w in the same way.
    EXPECT_EQ(Masks(block), (std::vector<uint8_t>{0x5, 0xA, 0xF, 0xF}));
    // Read from the bottom with two bits per channel, 0x50 is x, x, y, y. With the mask 0x5 the
    // AND therefore takes x from x and z from y.
    EXPECT_EQ(block.First()->Source(0).Swizzle(), 0x50);
    // Two signed 8-bit fields: scaled, clamped, and the missing channels filled.
    convert(R8G8_SNORM);
    // The text is not compared here, only the order of operations: the fields are separated before
    // the conversion, and the bound is applied after the scaling because it is a bound on the
    // scaled value.
    std::vector<IR_OPCODE> opcodes;
    for (const CIRInstruction& instruction : block)
        opcodes.push_back(instruction.Opcode());
    EXPECT_EQ(opcodes, (std::vector<IR_OPCODE>{IR_OPCODE::VEC4_AND, IR_OPCODE::VEC4_SHR, IR_OPCODE::VEC4_I8_TO_F32,
                                               IR_OPCODE::VEC4_MUL_F32, IR_OPCODE::VEC4_CMP_F32, IR_OPCODE::VEC4_SELECT,
                                               IR_OPCODE::VEC4_MOV, IR_OPCODE::VEC4_MOV}));
    // Four 8-bit fields: four masks and three shifts.
    convert(R8G8B8A8_UNORM);
    // The results go to x, y, z and w in turn, with the three shifts writing 0x1 in between. The
    // two closing steps with 0xF work on all four channels at once.
    EXPECT_EQ(Masks(block), (std::vector<uint8_t>{0x1, 0x1, 0x2, 0x1, 0x4, 0x1, 0x8, 0xF, 0xF}));
    // The port returns these as values; these others are converted as on LoomB.
    EXPECT_EQ(convert(R16G16B16A16_FLOAT), "");
    // LoomB needs five instructions for this format, as the table of the test above shows; here
    // there must be none.
    EXPECT_EQ(convert(R32G32_SINT), "");
    // Both calls clear and refill the same block, but each returns a string of its own, so the
    // order in which they are evaluated does not matter.
    EXPECT_EQ(convert(R16_UNORM), Convert(R16_UNORM));
    EXPECT_FALSE(loomD.IsSplitReadFormat(RESERVED_9));
    EXPECT_EQ(loomD.ConvertLoadedFormat(UNKNOWN, block).word, ErrorCode::ERROR_FLAG);
}

TEST_F(Vec4FormatConversion, AFormatWithoutARecipeIsRefused)
{
    EXPECT_EQ(loomB.ConvertLoadedFormat(SURFACE_FORMAT::UNKNOWN, block).word, ErrorCode::ERROR_FLAG);
    EXPECT_EQ(loomB.ConvertLoadedFormat(SURFACE_FORMAT::RESERVED_9, block).word, ErrorCode::ERROR_FLAG);
    // Nothing else was emitted in this test, so an empty block proves that the refusal comes
    // before the first instruction.
    EXPECT_TRUE(block.IsEmpty());
}

TEST(Vec4OpenGLBitFields, WidthsFrom32OnTakeTheWholeShiftedValue)
{
    using IR = IR_OPCODE;
    // The OpenGL client is what this case depends on: it has to be set in the target before
    // shader, stage and translator are made from it.
    CTestTarget target{RENDER_CORE_FAMILY::LOOM_A, CLIENT::OPENGL};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    ASSERT_TRUE(map.Initialize().Succeeded());
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CLoomAOnFirstLevelOperands vec4{target.GetWorkarounds(), target.GetPlatform(), 8, stage, map};
    CObjectPool pool;
    ASSERT_TRUE(pool.Initialize());
    CIRInstructionList block{pool};

    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("BITFIELD_EXTRACT_I32 r0, r1, r2, r3");
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block));
    // Below 32 the extract; elsewhere the value shifted right arithmetically by the offset.
    EXPECT_EQ(OpcodesOf(block), (std::vector<IR>{IR::COPY, IR::COPY, IR::COPY, IR::VEC4_CMP_U32, IR::VEC4_BITFIELD_EXTRACT_I32,
                                                 IR::VEC4_ASR, IR::COPY}));
    // Finds an instruction by walking the list while counting its own copy of index down to 0. An
    // index past the end yields the last instruction, so the opcode comparison above must hold for
    // the positions below to mean anything.
    const auto at = [&](uint32_t index) -> const CIRInstruction& {
        for (const CIRInstruction& instruction : block)
        {
            if (index-- == 0)
                return instruction;
        }
        return *block.Last();
    };
    // The compare splits the widths at 32. The extract follows its result and the shift follows
    // the inverse, so a channel takes one of the two values. With width 32 and offset 4, a value
    // of 0x80000000 becomes 0xF8000000.
    EXPECT_EQ(at(3).Source(1).Immediate(), 32u);
    EXPECT_FALSE(at(4).IsPredicateInverted());
    EXPECT_TRUE(at(5).IsPredicateInverted());
    // The shift reads the value from bank register 2 and the offset from bank register 1, where
    // the copies at the start have put the operands.
    EXPECT_EQ(at(5).Source(0).Register(), map.GetBankRegister(0, 2));
    EXPECT_EQ(at(5).Source(1).Register(), map.GetBankRegister(0, 1));

    // The next comparison covers the whole block, so the extract's instructions have to go first.
    block.Clear();
    list = TARN::Test::Assemble("BITFIELD_INSERT r0, r1, r2, r3, r4");
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *list, block));
    // The field's mask from a compare and three steps, then the merge.
    EXPECT_EQ(OpcodesOf(block), (std::vector<IR>{IR::COPY, IR::COPY, IR::COPY, IR::COPY, IR::VEC4_CMP_U32, IR::VEC4_SHL,
                                                 IR::VEC4_NOT, IR::VEC4_SHL, IR::VEC4_BITFIELD_MERGE, IR::COPY}));
    // The compare writes a register because its result is the start of the mask. For width 8 and
    // offset 4 the steps give all ones, 0xFFFFFF00, 0xFF and 0xFF0. From width 32 on the compare
    // gives 0, which the NOT turns into a full mask before the shift by the offset.
    EXPECT_EQ(at(4).Destination(0).Register(), map.GetPairTableRegister(0, 0));
}

} // namespace
} // namespace TARN
