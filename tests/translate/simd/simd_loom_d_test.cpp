/*
 * Runs single methods and whole IL instructions through LoomD's SIMD translator and compares what
 * lands in the block, printed as text, with an expected listing. The tests of single methods build
 * a CEmitScope and temporaries on a bench and call the method directly; those of resource
 * instructions tell the stage layer what is bound and then translate assembled IL. Register
 * numbers in the listings follow the order in which temporaries get their registers, so a change
 * of that order alters the text even where the result is equivalent. Where listings are compared,
 * each case has its own bench, as the block and the register numbers carry over from one call to
 * the next.
 */
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/loom_a/loom_a_bench.h"
#include "tests/translate/simd/simd_loom_bench.h"

#include "compiler/shader/stages/pixel_shader.h"
#include "ir/temporaries/emit_scope.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

using TARN::Test::CCommonChannels;
using TARN::Test::SLoomBench;

using CLoomDBench = SLoomBench<CCommonChannels<CSimdTranslatorLoomD>>;

// Fixes the family to LoomD, so that the target's workarounds and platform belong to the
// translator class under test. The bench lives on the heap and stays where it is built, as its
// translator holds on to its neighbours, such as the stage whose address it was given.
std::unique_ptr<CLoomDBench> MakeBench(uint32_t width, SHADER_TYPE stage = SHADER_TYPE::PIXEL)
{
    return std::make_unique<CLoomDBench>(width, RENDER_CORE_FAMILY::LOOM_D, stage);
}

// Both calls write into one block, so each listing shows the float modes first and the barrier
// header after them.
TEST(SimdLoomDSetUp, TheFloatModesOfEveryPrecisionAndTheBarrierHeader)
{
    // Two precisions flush and one retains, which accounts for two bits in the mask that is
    // cleared (0x5) and one in the mask that is set (0x2). At 32 lanes each mode instruction
    // appears once per half of sixteen lanes, the second marked g2, while the header is still a
    // single move of eight lanes without a mask.
    const std::pair<uint32_t, const char*> cases[] = {
        {8, "CLEAR_DENORM_MODE (8) = #0x5\nSET_DENORM_MODE (8) = #0x2\n"
            "AND (8) nomask r0 = r1.2 #0x8f000000\n"},
        {16, "CLEAR_DENORM_MODE (16) = #0x5\nSET_DENORM_MODE (16) = #0x2\n"
             "AND (8) nomask r0 = r1.2 #0x8f000000\n"},
        {32, "CLEAR_DENORM_MODE (16) = #0x5\nCLEAR_DENORM_MODE (16) g2 = #0x5\n"
             "SET_DENORM_MODE (16) = #0x2\nSET_DENORM_MODE (16) g2 = #0x2\n"
             "AND (8) nomask r0 = r1.2 #0x8f000000\n"},
    };
    for (const auto& [width, ir] : cases)
    {
        SCOPED_TRACE(width);
        std::unique_ptr<CLoomDBench> bench = MakeBench(width);
        CRefPtr<CPixelShader> shader = MakeTestShader<CPixelShader>(bench->target);
        // Single precision gets a mode different from the other two, so a translator that applied
        // one mode to all of them would fail the comparison.
        shader->SetFloatDenormMode(TARN_FLOAT_PRECISION::HALF, TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO);
        shader->SetFloatDenormMode(TARN_FLOAT_PRECISION::SINGLE, TARN_FLOAT_DENORM_MODE::RETAIN);
        shader->SetFloatDenormMode(TARN_FLOAT_PRECISION::DOUBLE, TARN_FLOAT_DENORM_MODE::FLUSH_TO_ZERO);
        EXPECT_TRUE(bench->simd.EmitProgramSetupStatus(*shader, bench->block).Succeeded());
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("SYNC");
        ASSERT_TRUE(bench->simd.LoadBarrierId(*list->GetAt(0), bench->block, 3).Succeeded());
        EXPECT_EQ(PrintInstructions(bench->block), ir);
    }
}

// SelectLevelZeroSample reports its choice in three ways that have to agree: the returned flag,
// the opcode changed in place, and the level temporary, which loses its constant.
TEST(SimdLoomDSampling, TheLevelZeroFormsDropTheirLevel)
{
    // The columns are the opcode, the constant level, whether the caller forces the form, the
    // expected answer and the expected opcode. The last row shows that force has no effect on
    // SAMPLE, for which no level-zero form is chosen: the answer is false and the opcode stays.
    const std::tuple<IR_OPCODE, uint32_t, bool, bool, IR_OPCODE> cases[] = {
        {IR_OPCODE::LOAD_TEXEL, 0, false, true, IR_OPCODE::LOAD_TEXEL_LOD_ZERO},
        {IR_OPCODE::SAMPLE_LOD, 0, false, true, IR_OPCODE::SAMPLE_LOD_ZERO},
        {IR_OPCODE::SAMPLE_CMP_LOD, 0, false, true, IR_OPCODE::SAMPLE_CMP_LOD_ZERO},
        // A level that is not the constant 0 keeps its operand, unless the caller forces the form.
        {IR_OPCODE::SAMPLE_LOD, 1, false, false, IR_OPCODE::SAMPLE_LOD},
        {IR_OPCODE::SAMPLE_LOD, 1, true, true, IR_OPCODE::SAMPLE_LOD_ZERO},
        {IR_OPCODE::SAMPLE, 0, true, false, IR_OPCODE::SAMPLE},
    };
    // One bench serves all the rows, because nothing here compares the block; the scope and its
    // temporary are new for each row.
    std::unique_ptr<CLoomDBench> bench = MakeBench(16);
    for (const auto& [opcode, level, isForced, isChosen, chosen] : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(opcode));
        CEmitScope scope(bench->map, bench->simd, bench->block, nullptr);
        CTemporary lod(scope, {.components = 1});
        lod.SetImmediate(0, level);
        // The method rewrites the opcode through a reference, and the row itself is const, so it
        // works on a copy.
        IR_OPCODE changed = opcode;
        EXPECT_EQ(bench->simd.SelectLevelZeroSample(lod, changed, isForced), isChosen);
        EXPECT_EQ(changed, chosen);
        // A level that was dropped must no longer be an immediate, and a level that stays must
        // still be there for the message to send.
        EXPECT_EQ(lod.IsImmediate(), !isChosen);
    }
}

// ComputeStructuredAddress either folds the constant into the message, which costs no instruction,
// or computes a byte address. The opcode tells the two results apart.
TEST(SimdLoomDAddressing, AConstantSharedOffsetGoesIntoTheMessage)
{
    // The first two rows reach a sum of 65534 (65530 + 4 and 65534 + 0) and still fold; 65535 does
    // not. A stride of 63 and a raw load keep their opcode even with the small offset 16. The
    // computed address is index x stride + offset, as in r0 x 4 + 0xffff.
    const std::tuple<IR_OPCODE, uint32_t, uint32_t, uint32_t, IR_OPCODE, const char*> cases[] = {
        {IR_OPCODE::LOAD_SHARED, 65530, 4, 4, IR_OPCODE::LOAD_SHARED_STRUCTURED, ""},
        {IR_OPCODE::STORE_SHARED, 65534, 4, 0, IR_OPCODE::STORE_SHARED_STRUCTURED, ""},
        {IR_OPCODE::LOAD_SHARED, 65535, 4, 0, IR_OPCODE::LOAD_SHARED, "MAD_I32_BY_I16 (16) r2:x2 = r0:x2 #0x4 #0xffff\n"},
        {IR_OPCODE::LOAD_SHARED, 16, 63, 0, IR_OPCODE::LOAD_SHARED, "MAD_I32_BY_I16 (16) r2:x2 = r0:x2 #0x3f #0x10\n"},
        {IR_OPCODE::LOAD_RAW, 16, 4, 0, IR_OPCODE::LOAD_RAW, "MAD_I32_BY_I16 (16) r2:x2 = r0:x2 #0x4 #0x10\n"},
    };
    for (const auto& [opcode, offset, stride, extra, chosen, ir] : cases)
    {
        SCOPED_TRACE(testing::Message() << offset << " " << stride);
        std::unique_ptr<CLoomDBench> bench = MakeBench(16, SHADER_TYPE::COMPUTE);
        CEmitScope scope(bench->map, bench->simd, bench->block, nullptr);
        // Construction takes no registers. The index gets r0 and r1 at sixteen lanes by the call
        // below, the base is a constant without a register, and the address gets r2 only when the
        // method has to compute it.
        CTemporary index(scope, {.components = 1}), base(scope, {.components = 1}), address(scope, {.components = 1});
        index.AllocateRegisters();
        base.SetImmediate(0, offset);
        bool isAddressFinal = false;
        IR_OPCODE changed = opcode;
        CTemporary& result =
            bench->simd.ComputeStructuredAddress(index, 0, base, 0, stride, extra, address, isAddressFinal, changed);
        EXPECT_TRUE(scope.IsOk());
        EXPECT_EQ(changed, chosen);
        // The address is final when it is already in bytes. In the structured form the message
        // still has to scale the index by the stride, so the flag stays false.
        EXPECT_EQ(isAddressFinal, chosen == opcode);
        // In the structured form the index itself comes back by reference, and the base has taken
        // in the extra offset: 65530 becomes 65534.
        if (chosen != opcode)
        {
            EXPECT_EQ(&result, &index);
            EXPECT_EQ(base.GetImmediate(0), offset + extra);
        }
        EXPECT_EQ(PrintInstructions(bench->block), ir);
    }
}

TEST(SimdLoomDAddressing, AStructuredSharedBlockTakesItsBaseInTheMessageOffset)
{
    // The second shared block starts at byte 256. The message scales its address by the stride, so the base belongs in
    // the constant offset; where the sum does not fit, the address is computed and the base added to it.
    const struct
    {
        // With the block's base of 256 added, 65278 becomes 65534 and still fits, while 65279
        // becomes 65535 and does not.
        uint32_t offset;
        IR_OPCODE chosen;
        // The computed form multiplies by the stride (0x14 is 20), adds the offset 65279 (0xfeff)
        // and then adds the base 256 (0x100) in an instruction of its own.
        const char* ir;
    } cases[] = {
        {16, IR_OPCODE::LOAD_SHARED_STRUCTURED, ""},
        {65278, IR_OPCODE::LOAD_SHARED_STRUCTURED, ""},
        {65279, IR_OPCODE::LOAD_SHARED, "MAD_I32_BY_I16 (16) r2:x2 = r0:x2 #0x14 #0xfeff\nADD_I32 (16) r2:x2 = r2:x2 #0x100\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.offset);
        // The parts are put together here because this test needs a stage layer that knows strides
        // and the bases of shared blocks, which CLabelStage does not. The map's arguments are
        // those that SLoomBench uses for sixteen lanes.
        CTestTarget target{RENDER_CORE_FAMILY::LOOM_D};
        CSimdRegisterMap map{1, 2, 8, 8, 8, 4};
        ASSERT_TRUE(map.Initialize().Succeeded());
        TARN::Test::CLabelledTestStage stage{target.GetWorkarounds(), target.GetPlatform(), 16, map};
        // Stride and base are both filed under register number 1, the number passed to
        // FormBufferAddress below; under another number the method would not find them.
        stage.strides[{IL_REGISTER_TYPE::SHARED_MEMORY, 1}] = 20;
        stage.sharedOffsets[1] = 256;
        CSimdTranslatorLoomD simd{target.GetWorkarounds(), target.GetPlatform(), 16, SHADER_TYPE::COMPUTE, &stage, map};
        CObjectPool pool;
        ASSERT_TRUE(pool.Initialize());
        CIRInstructionList block{pool};
        CEmitScope scope(map, simd, block, nullptr);
        CTemporary index(scope, {.components = 1}), offset(scope, {.components = 1}), address(scope, {.components = 1});
        index.AllocateRegisters();
        offset.SetImmediate(0, c.offset);
        bool isAddressFinal = false;
        IR_OPCODE opcode = IR_OPCODE::LOAD_SHARED;
        const CTemporary& formed = simd.FormBufferAddress(IL_REGISTER_TYPE::SHARED_MEMORY, 1, true, false, index, offset, address,
                                                          isAddressFinal, opcode);
        EXPECT_TRUE(scope.IsOk());
        EXPECT_EQ(opcode, c.chosen);
        EXPECT_EQ(PrintInstructions(block), c.ir);
        if (c.chosen == IR_OPCODE::LOAD_SHARED_STRUCTURED)
        {
            // The element index is the address, and the offset carries the block's base.
            EXPECT_EQ(&formed, &index);
            // The message still multiplies the index by 20, so the address must not be marked as
            // final.
            EXPECT_FALSE(isAddressFinal);
            EXPECT_EQ(offset.GetImmediate(0), c.offset + 256);
        }
        else
        {
            // The result is the temporary passed in for the address. It holds bytes with the base
            // included, so it must not be scaled again.
            EXPECT_EQ(&formed, &address);
            EXPECT_TRUE(isAddressFinal);
        }
    }
}

// Each packed format goes through the same steps: take the fields apart, convert the integers to
// float, scale, and for signed formats clamp. Channels that the format lacks are filled with 0,
// and the fourth with 1.
TEST(SimdLoomDTypedLoads, PackedFormatsAreUnpackedScaledAndClampedAtEachWidth)
{
    // The factors are the floats nearest to 1/32767 (0x38000100), 1/127 (0x3c010204), 1/255
    // (0x3b808081) and 1/65535 (0x37800080). Signed fields need the clamp to -1 (0xbf800000),
    // because the lowest value overshoots: -128 / 127 is about -1.008. Unsigned ones stop at 1 by
    // themselves. The 32-bit float format has nothing to unpack and emits nothing.
    const std::tuple<uint32_t, SURFACE_FORMAT, const char*> cases[] = {
        {8, SURFACE_FORMAT::R16G16B16A16_SNORM,
         "AND (8) r4 = r0 #0xffff\nSHR (8) r5 = r0 #0x10\n"
         "AND (8) r6 = r1 #0xffff\nSHR (8) r7 = r1 #0x10\n"
         "I16_TO_F32 (8) r4 = r4\nI16_TO_F32 (8) r5 = r5\n"
         "I16_TO_F32 (8) r6 = r6\nI16_TO_F32 (8) r7 = r7\n"
         "MUL_F32 (8) r4 = r4 #0x38000100\nMUL_F32 (8) r5 = r5 #0x38000100\n"
         "MUL_F32 (8) r6 = r6 #0x38000100\nMUL_F32 (8) r7 = r7 #0x38000100\n"
         "CMP_F32 (8) f8 = r4 #0xbf800000\nSELECT (8) r0 = r4 #0xbf800000 f8\n"
         "CMP_F32 (8) f8 = r5 #0xbf800000\nSELECT (8) r1 = r5 #0xbf800000 f8\n"
         "CMP_F32 (8) f8 = r6 #0xbf800000\nSELECT (8) r2 = r6 #0xbf800000 f8\n"
         "CMP_F32 (8) f8 = r7 #0xbf800000\nSELECT (8) r3 = r7 #0xbf800000 f8\n"},
        {8, SURFACE_FORMAT::R8G8_SNORM,
         "AND (8) r4 = r0 #0xff\nBITFIELD_EXTRACT_U32 (8) r5 = #0x8 #0x8 r0\n"
         "I8_TO_F32 (8) r4 = r4\nI8_TO_F32 (8) r5 = r5\n"
         "MUL_F32 (8) r4 = r4 #0x3c010204\nMUL_F32 (8) r5 = r5 #0x3c010204\n"
         "CMP_F32 (8) f8 = r4 #0xbf800000\nSELECT (8) r0 = r4 #0xbf800000 f8\n"
         "CMP_F32 (8) f8 = r5 #0xbf800000\nSELECT (8) r1 = r5 #0xbf800000 f8\n"
         "MOV (8) r2 = #0\nMOV (8) r3 = #0x3f800000\n"},
        {8, SURFACE_FORMAT::R8G8B8A8_UNORM,
         "AND (8) r4 = r0 #0xff\nBITFIELD_EXTRACT_U32 (8) r5 = #0x8 #0x8 r0\n"
         "BITFIELD_EXTRACT_U32 (8) r6 = #0x8 #0x10 r0\nBITFIELD_EXTRACT_U32 (8) r7 = #0x8 #0x18 r0\n"
         "U8_TO_F32 (8) r4 = r4\nU8_TO_F32 (8) r5 = r5\n"
         "U8_TO_F32 (8) r6 = r6\nU8_TO_F32 (8) r7 = r7\n"
         "MUL_F32 (8) r0 = r4 #0x3b808081\nMUL_F32 (8) r1 = r5 #0x3b808081\n"
         "MUL_F32 (8) r2 = r6 #0x3b808081\nMUL_F32 (8) r3 = r7 #0x3b808081\n"},
        {16, SURFACE_FORMAT::R16G16_UNORM,
         "AND (16) r8:x2 = r0:x2 #0xffff\nSHR (16) r9:x2 = r0:x2 #0x10\n"
         "U16_TO_F32 (16) r8:x2 = r8:x2\nU16_TO_F32 (16) r9:x2 = r9:x2\n"
         "MUL_F32 (16) r0:x2 = r8:x2 #0x37800080\nMUL_F32 (16) r2:x2 = r9:x2 #0x37800080\n"
         "MOV (16) r4:x2 = #0\nMOV (16) r6:x2 = #0x3f800000\n"},
        {32, SURFACE_FORMAT::R8G8_UNORM,
         "AND (16) r16:x2 = r0:x2 #0xff\nAND (16) g2 r20:x2 = r2:x2 #0xff\n"
         "BITFIELD_EXTRACT_U32 (16) r17:x2 = #0x8 #0x8 r0:x2\nBITFIELD_EXTRACT_U32 (16) g2 r21:x2 = #0x8 #0x8 r2:x2\n"
         "U8_TO_F32 (16) r16:x2 = r16:x2\nU8_TO_F32 (16) r17:x2 = r17:x2\n"
         "U8_TO_F32 (16) g2 r20:x2 = r20:x2\nU8_TO_F32 (16) g2 r21:x2 = r21:x2\n"
         "MUL_F32 (16) r0:x2 = r16:x2 #0x3b808081\nMUL_F32 (16) r4:x2 = r17:x2 #0x3b808081\n"
         "MUL_F32 (16) g2 r2:x2 = r20:x2 #0x3b808081\nMUL_F32 (16) g2 r6:x2 = r21:x2 #0x3b808081\n"
         "MOV (16) r8:x2 = #0\nMOV (16) r12:x2 = #0x3f800000\n"
         "MOV (16) g2 r10:x2 = #0\nMOV (16) g2 r14:x2 = #0x3f800000\n"},
        {16, SURFACE_FORMAT::R32G32_FLOAT, ""},
    };
    for (const auto& [width, format, ir] : cases)
    {
        SCOPED_TRACE(testing::Message() << width << " " << static_cast<uint32_t>(format));
        std::unique_ptr<CLoomDBench> bench = MakeBench(width);
        CEmitScope scope(bench->map, bench->simd, bench->block, nullptr);
        CTemporary data(scope);
        data.AllocateRegisters();
        // Source and destination are the same temporary. The fields therefore go into registers of
        // their own first (r4 to r7 at eight lanes), since writing the first channel back into r0
        // would destroy the bits that the second is taken from.
        EXPECT_TRUE(bench->simd.ConvertTypedLoadData(format, data, data).Succeeded());
        EXPECT_EQ(PrintInstructions(bench->block), ir);
    }
    std::unique_ptr<CLoomDBench> bench = MakeBench(16);
    CEmitScope scope(bench->map, bench->simd, bench->block, nullptr);
    CTemporary data(scope);
    // An unknown format is an error, unlike a format without unpacking, which succeeds and leaves
    // the block empty.
    EXPECT_FALSE(bench->simd.ConvertTypedLoadData(SURFACE_FORMAT::UNKNOWN, data, data).Succeeded());
    // No format takes the raw path.
    for (const SURFACE_FORMAT format : {SURFACE_FORMAT::RESERVED_9, SURFACE_FORMAT::RESERVED_10, SURFACE_FORMAT::RESERVED_11})
        EXPECT_FALSE(bench->simd.IsSpecialSurfaceFormat(format));
}

// Takes one IL move through the same sequence as a handler: load the source, prepare the
// destination, move, store. Each step leaves one copy per instance, so there are three copies at 8
// and 16 lanes and six at 32.
TEST(SimdLoomDOutputs, TheStencilGoesStraightIntoItsRegisterAtEachWidth)
{
    for (const auto& [width, ir] : {std::pair<uint32_t, const char*>{8, "COPY (8) r0 = r1\nCOPY (8) r2 = r0\nCOPY (8) r6 = r2\n"},
                                    {16, "COPY (16) r0:x2 = r1:x2\nCOPY (16) r2:x2 = r0:x2\nCOPY (16) r6:x2 = r2:x2\n"},
                                    {32, "COPY (16) r0:x2 = r1:x2\nCOPY (16) g2 r2:x2 = r3:x2\nCOPY (16) r4:x2 = r0:x2\nCOPY "
                                         "(16) g2 r5:x2 = r2:x2\nCOPY (16) r12:x2 = r4:x2\nCOPY (16) g2 r13:x2 = r5:x2\n"}})
    {
        SCOPED_TRACE(width);
        std::unique_ptr<CLoomDBench> bench = MakeBench(width);
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("MOV output_stencil0.x, r1.y");
        // A reference into the list, which the scope also points to; the list has to outlive both.
        const CShaderInstruction& il = *list->GetAt(0);
        CEmitScope scope(bench->map, bench->simd, bench->block, &il);
        CTemporary value(scope), result(scope);
        ASSERT_TRUE(bench->simd.LoadSource(0, value).Succeeded());
        ASSERT_TRUE(bench->simd.PrepareDestination(0, result, nullptr).Succeeded());
        ASSERT_TRUE(
            bench->simd.EmitMov(CSimdTranslator::DestinationOf(il, 0, result), {}, CSimdTranslator::SourceOf(il, 0, value))
                .Succeeded());
        // The store comes last because the result temporary holds the value only after the move.
        ASSERT_TRUE(bench->simd.StoreDestination(result).Succeeded());
        // The last copies write the stencil register of each instance.
        EXPECT_EQ(PrintInstructions(bench->block), ir);
        // Ties the register number in the listing to the one the map gives for the stencil, so
        // that a change in the map's layout is noticed here. At eight lanes the value fills one
        // register and the text reads "r6 ="; at the wider widths it carries the suffix for two.
        EXPECT_NE(std::string(ir).find("r" + std::to_string(bench->map.GetFile38Register(0, 0)) + (width == 8 ? " =" : ":x2 =")),
                  std::string::npos);
    }
}

/// LoomD's translator with the stage layer that answers the declarations of resources.
struct SLoomDResourceBench
{
    // Differs from SLoomBench in that it owns a shader and initialises the translator, which whole
    // instructions go through. The map and the pool are set up before the translator. The stage
    // gets a plain pointer to the shader, which the bench's own reference keeps alive.
    explicit SLoomDResourceBench(uint32_t programWidth)
        : target(RENDER_CORE_FAMILY::LOOM_D), shader(MakeTestShader<CPixelShader>(target)),
          map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          stage(target.GetWorkarounds(), target.GetPlatform(), TARN::Test::SSimdBench::SimdWidth(programWidth), map),
          simd(target.GetWorkarounds(), target.GetPlatform(), TARN::Test::SSimdBench::SimdWidth(programWidth), SHADER_TYPE::PIXEL,
               &stage, map)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        EXPECT_TRUE(simd.Initialize().Succeeded());
        stage.shader = shader.Get();
    }

    // The list goes into a member, so the instructions live on after the call. Forgetting earlier
    // failed checks first means that ExpectListing reports one from this translation and not from
    // a previous case.
    ErrorCode Translate(std::string_view il)
    {
        list = TARN::Test::Assemble(il);
        ClearFailedCheck();
        return simd.TranslateInstruction(0, *list, block);
    }

    /// Reports the first check that failed on the way and, where `status` succeeded, compares the listing with `ir`.
    void ExpectListing(const ErrorCode& status, std::string_view ir) const
    {
        // Comes before the assertion on the status, because that one leaves the method and the
        // place of the failed check would go unreported.
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        // Returns from this method only; the calling test carries on with its next case.
        ASSERT_TRUE(status.Succeeded());
        EXPECT_EQ(PrintInstructions(block), ir);
    }

    CTestTarget target;
    CRefPtr<CPixelShader> shader;
    CSimdRegisterMap map;
    TARN::Test::CLabelledTestStage stage;
    CSimdTranslatorLoomD simd;
    CObjectPool pool;
    CIRInstructionList block{pool};
    // Null until Translate or a test assembles something into it.
    CRefPtr<CShaderInstructionList> list;
};

/// An IL instruction on a resource of `type`, and its listing.
struct SResourceCase
{
    // A test enters it in the stage's table for resources or for views, at slot 0, before it
    // translates.
    SHADER_RESOURCE_TYPE type;
    const char* il;
    const char* ir;
};

TEST(SimdLoomDMultisampleLoads, TheTwoControlWordsThenTheSampleAfterThem)
{
    // In the last row the fifth returned register holds the status. Four channels of eight lanes
    // at 4 bytes take 4 x 32 = 128 bytes, which is the offset 0x80 in the copy that fetches it.
    const SResourceCase cases[] = {
        // The control words' message writes two channels; the load sends the coordinates, the sample number (w of r2),
        // both control words and the header, straight into the destination's registers.
        {SHADER_RESOURCE_TYPE::TEXTURE_2D, "LOAD_TEXEL_MS r0, r1, t0, r2.w",
         "LOAD_MS_CONTROL (8) r10:x4 r0:x4 = r1 r2 r0\nSPLIT (8) r14 r15 r16 r17 = r10:x4\n"
         "LOAD_TEXEL_MS_WIDE (8) r18:x4 r0:x6 = r1 r2 r5 r14 r15 r0\nSPLIT (8) r6 r7 r8 r9 = r18:x4\n"},
        // An array sends its third coordinate; the level goes to both messages, after the control words in the load.
        {SHADER_RESOURCE_TYPE::TEXTURE_2D_ARRAY, "LOAD_TEXEL_MS_LOD r0, r1, t0, r2.w, r3.x",
         "LOAD_MS_CONTROL_LOD (8) r11:x4 r0:x5 = r1 r2 r3 r6 r0\nSPLIT (8) r15 r16 r17 r18 = r11:x4\n"
         "LOAD_TEXEL_MS_WIDE_LOD (8) r19:x4 r0:x8 = r1 r2 r3 r5 r15 r16 r6 r0\nSPLIT (8) r7 r8 r9 r10 = r19:x4\n"},
        // The mapping status follows the four returned channels, into the highest channel of destination 1.
        {SHADER_RESOURCE_TYPE::TEXTURE_2D, "LOAD_TEXEL_MS.status r0, r4.y, r1, t0, r2.w",
         "LOAD_MS_CONTROL (8) r11:x4 r0:x4 = r1 r2 r0\nSPLIT (8) r15 r16 r17 r18 = r11:x4\n"
         "LOAD_TEXEL_MS_WIDE (8) r19:x5 r0:x6 = r1 r2 r5 r15 r16 r0\nCOPY_BLOCK (8) nomask r10 = #0x80 r19:x5\n"
         "COPY_BLOCK (8) r19:x4 = #0 r19:x5\nSPLIT (8) r6 r7 r8 r9 = r19:x4\n"},
    };
    for (const SResourceCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SLoomDResourceBench bench(8);
        // The stage has to know the type before the translation, as the number of coordinates in
        // the messages depends on it: two for a 2D resource, three for an array.
        bench.stage.resourceTypes[0] = entry.type;
        const ErrorCode status = bench.Translate(entry.il);
        bench.ExpectListing(status, entry.ir);
    }

    // Only 2D resources and 2D arrays are multisampled.
    SLoomDResourceBench bench(8);
    // The status alone is checked here, since a refused instruction has no listing to compare.
    bench.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE::TEXTURE_3D;
    EXPECT_FALSE(bench.Translate("LOAD_TEXEL_MS r0, r1, t0, r2.w").Succeeded());
}

TEST(SimdLoomDMultisampleLoads, APartialWriteTakesTheSampleThroughTheResultAndAMoveOfEachWrittenChannel)
{
    // The response fills four channels; x and y of the destination are moved from it.
    SLoomDResourceBench bench(8);
    bench.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    ASSERT_TRUE(bench.Translate("LOAD_TEXEL_MS r0.xy, r1, t0, r2.w").Succeeded());
    uint32_t copies = 0;
    for (const CIRInstruction& instruction : bench.block)
        copies += instruction.Opcode() == IR_OPCODE::COPY ? 1 : 0;
    // Full writes, as in the test above, split the response straight into the destination and need
    // no plain copy, so two copies stand for x and y and nothing else. The listing is printed when
    // the count is off.
    EXPECT_EQ(copies, 2u) << PrintInstructions(bench.block);
}

TEST(SimdLoomDMultisampleLoads, EachInstanceSendsBothMessagesAtEachWidth)
{
    for (const uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(width);
        SLoomDResourceBench bench(width);
        bench.stage.resourceTypes[0] = SHADER_RESOURCE_TYPE::TEXTURE_2D;
        ASSERT_TRUE(bench.Translate("LOAD_TEXEL_MS r0.xy, r1, t0.yxzw, r2.w").Succeeded());
        uint32_t control = 0;
        uint32_t load = 0;
        for (const CIRInstruction& instruction : bench.block)
        {
            control += instruction.Opcode() == IR_OPCODE::LOAD_MS_CONTROL ? 1 : 0;
            load += instruction.Opcode() == IR_OPCODE::LOAD_TEXEL_MS_WIDE ? 1 : 0;
        }
        // At 32 lanes the program runs as two instances of sixteen, and each sends its own pair of
        // messages; at 8 and 16 lanes there is one instance and one pair.
        EXPECT_EQ(control, width == 32 ? 2u : 1u);
        // A load takes the control words fetched for its own lanes, so there must be as many loads
        // as control messages.
        EXPECT_EQ(load, control);
        // The swizzled resource ends in a move of each written channel.
        EXPECT_NE(PrintInstructions(bench.block).find("COPY"), std::string::npos);
    }
}

TEST(SimdLoomDAccessStatus, ALoadAsksTheSamplerForItsStatus)
{
    // The raw and structured rows ask twice: at the address and 3 bytes further on, the last byte
    // of a 32-bit word, as the word may cross from one page into the next. At address 4094 the
    // second request reads byte 4097.
    const SResourceCase cases[] = {
        // A 2D view: its two coordinates and level 0, the status after the four returned channels.
        {SHADER_RESOURCE_TYPE::TEXTURE_2D, "LOAD_TYPED.status r0, r5.w, r1, u0",
         "MOV (8) r6 = #0\nLOAD_TEXEL (8) r7:x5 r0:x4 = r1 r2 r6 r0\nCOPY_BLOCK (8) nomask r5 = #0x80 r7:x5\n"
         "COPY_BLOCK (8) r7:x4 = #0 r7:x5\nSPLIT (8) r8 r9 r10 r11 = r7:x4\n"},
        // Raw: the address, then its last byte, the two statuses joined.
        {SHADER_RESOURCE_TYPE::BUFFER, "LOAD_RAW.status r0, r5.x, r1.x, u0",
         "LOAD_TEXEL_BUFFER (8) r3:x5 r0:x2 = r1 r0\nCOPY_BLOCK (8) nomask r2 = #0x80 r3:x5\n"
         "COPY_BLOCK (8) r3:x4 = #0 r3:x5\nSPLIT (8) r4 r5 r6 r7 = r3:x4\nADD_U32 (8) r8 = r1 #0x3\n"
         "LOAD_TEXEL_BUFFER (8) r12:x5 r0:x2 = r8 r0\nCOPY_BLOCK (8) nomask r13 = #0x80 r12:x5\n"
         "COPY_BLOCK (8) r12:x4 = #0 r12:x5\nSPLIT (8) r14 r15 r16 r17 = r12:x4\nOR (8) r2 = r2 r13\n"},
        // Structured: at the element's address, index x 16 + offset.
        {SHADER_RESOURCE_TYPE::BUFFER, "LOAD_STRUCTURED.status r0, r5.x, r1.x, r1.y, u0",
         "MAD_I32_BY_I16 (8) r4 = r1 #0x10 r3\nLOAD_TEXEL_BUFFER (8) r5:x5 r0:x2 = r4 r0\n"
         "COPY_BLOCK (8) nomask r2 = #0x80 r5:x5\nCOPY_BLOCK (8) r5:x4 = #0 r5:x5\nSPLIT (8) r6 r7 r8 r9 = r5:x4\n"
         "ADD_U32 (8) r10 = r4 #0x3\nLOAD_TEXEL_BUFFER (8) r14:x5 r0:x2 = r10 r0\n"
         "COPY_BLOCK (8) nomask r15 = #0x80 r14:x5\nCOPY_BLOCK (8) r14:x4 = #0 r14:x5\n"
         "SPLIT (8) r16 r17 r18 r19 = r14:x4\nOR (8) r2 = r2 r15\n"},
    };
    for (const SResourceCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SLoomDResourceBench bench(8);
        bench.stage.viewTypes[0] = entry.type;
        // Only the structured row uses the stride; it shows up as 0x10 in that row's address
        // calculation.
        bench.stage.strides[{IL_REGISTER_TYPE::UAV, 0}] = 16;
        // This test calls the status handler directly instead of going through Translate, so it
        // has to keep the list and clear the failed checks itself.
        bench.list = TARN::Test::Assemble(entry.il);
        ClearFailedCheck();
        const ErrorCode status = bench.simd.TranslateLoadStatus(*bench.list->GetAt(0), bench.block);
        bench.ExpectListing(status, entry.ir);
    }

    // The whole load through the dispatcher: the status first, then the data.
    SLoomDResourceBench bench(16);
    bench.stage.viewTypes[0] = SHADER_RESOURCE_TYPE::BUFFER;
    bench.stage.viewReturnTypes[0] = SHADER_RESOURCE_RETURN_TYPE::UINT;
    ASSERT_TRUE(bench.Translate("LOAD_RAW.status r0.x, r5.x, r1.x, u0").Succeeded());
    const std::string text = PrintInstructions(bench.block);
    // The first buffer message in the text has to be one of sixteen lanes, the width of the bench.
    EXPECT_EQ(text.find("LOAD_TEXEL_BUFFER"), text.find("LOAD_TEXEL_BUFFER (16)")) << text;
    EXPECT_NE(text.find("OR (16)"), std::string::npos) << text;
}

// The zero is written to all lanes before the move under the flag, because that move touches only
// the lanes whose bit is set and the others would keep their old contents. Channel y is not in the
// write mask, so at eight lanes r1 does not appear in the listing.
TEST(SimdLoomDAccessStatus, TheMappedCheckSelectsAllOnesWhereTheStatusHasTheLanesBit)
{
    // The flag of each instance from its own status register (r4 holds r4.y, r8 and r9 its instances at 32 lanes); the
    // written channels x and z are cleared, then all ones under the flag.
    for (const auto& [width, ir] : {
             std::pair<uint32_t, const char*>{8, "MASK_TO_FLAG (8) nomask f5 = r4\nMOV (8) r0 = #0\nMOV (8) r2 = #0\n"
                                                 "MOV (8) r0 = #0xffffffff f5\nMOV (8) r2 = #0xffffffff f5\n"},
             {16, "MASK_TO_FLAG (16) nomask f5 = r4\nMOV (16) r0:x2 = #0\nMOV (16) r2:x2 = #0\n"
                  "MOV (16) r0:x2 = #0xffffffff f5\nMOV (16) r2:x2 = #0xffffffff f5\n"},
             {32, "MASK_TO_FLAG (16) nomask f10 = r8\nMASK_TO_FLAG (16) g2 nomask f11 = r9\nMOV (16) r0:x2 = #0\n"
                  "MOV (16) r4:x2 = #0\nMOV (16) g2 r1:x2 = #0\nMOV (16) g2 r5:x2 = #0\nMOV (16) r0:x2 = #0xffffffff f10\n"
                  "MOV (16) r4:x2 = #0xffffffff f10\nMOV (16) g2 r1:x2 = #0xffffffff f11\nMOV (16) g2 r5:x2 = #0xffffffff f11\n"},
         })
    {
        SCOPED_TRACE(width);
        SLoomDResourceBench bench(width);
        // Goes through the dispatcher, so the route to the handler is tested together with its
        // output.
        const ErrorCode status = bench.Translate("CHECK_ACCESS_MAPPED r0.xz, r4.y");
        bench.ExpectListing(status, ir);
    }
}

} // namespace
} // namespace TARN
