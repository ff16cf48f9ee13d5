/*
 * Checks the translator base class that the stage layers build on: calls and returns, rounding
 * modes, scratch accesses, operand resolution, platform queries and instrumentation probes. The
 * tests assemble a line of IL, hand it to a test stage layer and compare either the printed IR or
 * the resolved reference. One register map serves the whole fixture, and expected registers are
 * asked from that map instead of being written as numbers. A second fixture adds an OpenCL kernel
 * and patterns for registers that the probes allocate themselves.
 */
#include "translate/translator.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "ir/kinds/instrumentation/instrumentation_instruction.h"
#include "ir/kinds/scratch/scratch_instruction.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"

#include <tarn/shader_instruction.h>

#include <regex>

namespace TARN
{
namespace
{

using TARN::Test::CTestStageLayer;

// The order of the members matters, because C++ initializes them in declaration order: the layer
// is built from the target, the map and the shader, and the block from the pool. Moving one above
// what it is built from would use an object before its construction.
class RootTranslator : public testing::Test
{
protected:
    RootTranslator()
    {
        // EXPECT is used because GoogleTest's ASSERT macros return from the function and can't be
        // used in a constructor.
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        // So that the registers under test don't get number 0, which an unset operand has too.
        map.GetCachedRegister1();
    }

    // The reference points into `list`, which keeps the instruction alive. The next call replaces
    // the list, so an earlier reference must not be used after it.
    const CShaderInstruction& Instruction(std::string_view text)
    {
        list = TARN::Test::Assemble(text);
        return *list->GetAt(0);
    }
    std::string Text() const { return PrintInstructions(block); }
    static std::string R(uint32_t number) { return "r" + std::to_string(number); }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    // The width of 8 is what most expected texts print as "(8)". The shader pointer must be valid
    // for the tests that declare buffers or views.
    CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

TEST_F(RootTranslator, CallsGoToTheCalleesLabelAndKeepTheReturnAddressInTheSecondCachedRegister)
{
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("CALL label(3)"), block));
    // Function 3 starts at label 103 (0x67); the save slot and the size of the return address are the kind's.
    EXPECT_EQ(Text(), "CALL (8) = #0x67 none " + R(map.GetCachedRegister2()) + ":x9\n");
}

TEST_F(RootTranslator, FunctionEntriesAndReturnsEmitNothingInTheMainFunction)
{
    // In the main function both opcodes succeed and leave no instruction, so a caller needn't
    // filter them out first.
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("LABEL label(2)"), block));
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("RETURN"), block));
    EXPECT_TRUE(block.IsEmpty());

    // The same two lines now produce code. Function 2 has label 102, printed as 0x66, and the
    // return names the same register and length, x9, that a call uses for the return address.
    stage.isMainFunction = false;
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("LABEL label(2)"), block));
    ASSERT_SUCCEEDS(stage.TranslateFlowControl(Instruction("RETURN"), block));
    EXPECT_EQ(Text(), "LABEL (0) = #0x66\nSUBROUTINE_ENTRY (8) =\nRETURN (8) = none " + R(map.GetCachedRegister2()) + ":x9\n");
}

TEST_F(RootTranslator, FlowControlRefusesOtherOpcodes)
{
    // An opcode that isn't flow control is an error, not something silently skipped, and nothing
    // may have been emitted by then.
    EXPECT_EQ(stage.TranslateFlowControl(Instruction("MOV r0, r1"), block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST_F(RootTranslator, ConversionsWithExplicitRoundingSetTheirModeAndResetItAfter)
{
    struct SCase
    {
        const char* il;
        const char* setting;
    };
    // The suffix of the opcode alone chooses the mode: the three source formats of one suffix
    // share one setting.
    const SCase cases[] = {
        {"F32_TO_F16_RTZ r0, r1", "SET_ROUNDING_RTZ"}, {"I32_TO_F32_RTZ r0, r1", "SET_ROUNDING_RTZ"},
        {"U32_TO_F32_RTZ r0, r1", "SET_ROUNDING_RTZ"}, {"F32_TO_F16_RTP r0, r1", "SET_ROUNDING_RTP"},
        {"I32_TO_F32_RTP r0, r1", "SET_ROUNDING_RTP"}, {"U32_TO_F32_RTP r0, r1", "SET_ROUNDING_RTP"},
        {"F32_TO_F16_RTN r0, r1", "SET_ROUNDING_RTN"}, {"I32_TO_F32_RTN r0, r1", "SET_ROUNDING_RTN"},
        {"U32_TO_F32_RTN r0, r1", "SET_ROUNDING_RTN"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        block.Clear();
        ASSERT_SUCCEEDS(stage.EmitRoundingModeSetup(Instruction(test.il), block));
        // The reset takes no instruction and returns to SET_ROUNDING_RTE whichever mode was set
        // before. It has to follow the conversion, or later instructions would run with the
        // changed rounding.
        ASSERT_SUCCEEDS(stage.EmitRoundingModeReset(block));
        EXPECT_EQ(Text(), std::string(test.setting) + " (8) =\nSET_ROUNDING_RTE (8) =\n");
    }
    block.Clear();
    // A conversion without a rounding suffix is refused, so callers must ask for a setup just for
    // the explicit forms.
    EXPECT_EQ(stage.EmitRoundingModeSetup(Instruction("F32_TO_F16 r0, r1"), block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

TEST_F(RootTranslator, ScratchAccessesAddressThroughThePayloadHeaderAndAreCounted)
{
    CRefPtr<CIRScratchInstructionLoomA> write;
    // The instruction is made from the pool and handed back; the caller still has to place it in a
    // list.
    ASSERT_SUCCEEDS(stage.CreateScratchWrite(
        pool, {.width = 16, .valueRegister = 40, .registerCount = 2, .slot = 5, .isSecondHalf = true}, write));
    CRefPtr<CIRScratchInstructionLoomA> read;
    ASSERT_SUCCEEDS(stage.CreateScratchRead(pool, {.width = 16, .valueRegister = 41, .registerCount = 2, .slot = 5}, read));
    EXPECT_EQ(stage.scratchAccesses, 2u);

    const std::string header = R(map.GetFirstPayloadRegisterOrAlias());
    // Compares the first 19 characters, which cover the opcode and the width "(16) ", and leaves
    // the operands to the checks below.
    EXPECT_EQ(PrintInstruction(*write).substr(0, 19), "STORE_SCRATCH (16) ");
    EXPECT_EQ(write->Source(0).Register(), map.GetFirstPayloadRegisterOrAlias());
    EXPECT_EQ(write->Source(1).Register(), 40u);
    // A write has the header, the value and the slot as sources 0, 1 and 2. A read delivers its
    // value through the destination, so its slot moves up to source 1.
    EXPECT_EQ(write->Source(2).Immediate(), 5u);
    EXPECT_TRUE(write->IsSecondHalf());
    EXPECT_EQ(read->Source(0).Register(), map.GetFirstPayloadRegisterOrAlias());
    EXPECT_EQ(read->Destination(0).Register(), 41u);
    EXPECT_EQ(read->Source(1).Immediate(), 5u);
    // A fill reaches every lane.
    EXPECT_TRUE(read->IsNoMask());
}

TEST_F(RootTranslator, AScratchAccessThatCannotBeMadeIsCountedAllTheSame)
{
    PLATFORM_STR unknown = target.GetPlatform();
    // UNKNOWN makes the creation fail, since no instruction class can be chosen for that family.
    unknown.renderCoreFamily = RENDER_CORE_FAMILY::UNKNOWN;
    CTestStageLayer stranger{target.GetWorkarounds(), unknown, 8, map};
    CRefPtr<CIRScratchInstructionLoomA> read;
    EXPECT_FALSE(stranger.CreateScratchRead(pool, {}, read).Succeeded());
    EXPECT_FALSE(read);
    // The access is counted even when no instruction results, so the count may exceed the number
    // of instructions made.
    EXPECT_EQ(stranger.scratchAccesses, 1u);
}

TEST_F(RootTranslator, LabelsCarryTheirNumberAsSource)
{
    ASSERT_SUCCEEDS(stage.EmitLabel(7, block));
    EXPECT_EQ(Text(), "LABEL (0) = #0x7\n");
}

TEST_F(RootTranslator, SourcesOfUnboundFilesResolveToThemselves)
{
    SRegisterReference reference;
    // Source indices start at 0 and leave out the destination: r1 is source 0 and v7 is source 1.
    ASSERT_SUCCEEDS(stage.ResolveSourceOperand(Instruction("ADD r0, r1, v7"), 1, reference));
    EXPECT_EQ(reference, SRegisterReference::Of(IL_REGISTER_TYPE::INPUT, 7));
    // Beyond the sources, the first inline slot stands in.
    ASSERT_SUCCEEDS(stage.ResolveSourceOperand(*list->GetAt(0), 9, reference));
    EXPECT_EQ(reference, SRegisterReference::Of(IL_REGISTER_TYPE::TEMPORARY, 1));
}

TEST_F(RootTranslator, AConstantOffsetMustLieInsideTheDeclaredBuffer)
{
    // Declares buffer 2 with a size of 4, so constant offsets 0 to 3 are inside. The cases take
    // the last valid offset, the first one past the end and a negative one.
    shader->DeclareConstantBufferRange(2, {.lower = 2, .upper = 2}, 4);
    struct SCase
    {
        const char* il;
        bool isInside;
    };
    const SCase cases[] = {
        {"MOV r0, cb2[3]", true},
        {"MOV r0, cb2[4]", false},
        {"MOV r0, cb2[-1]", false},
        // An offset through a register is the hardware's to bound.
        {"MOV r0, cb2[r1.x + 7]", true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SRegisterReference reference;
        EXPECT_EQ(stage.ResolveSourceOperand(Instruction(test.il), 0, reference).Succeeded(), test.isInside);
        // The reference names the buffer even where the offset is refused. A caller therefore has
        // to look at the error code and can't tell a failure from the reference.
        EXPECT_EQ(reference.type, IL_REGISTER_TYPE::CONSTANT_BUFFER);
        EXPECT_EQ(reference.number, 2u);
    }
}

TEST_F(RootTranslator, TheRasterizerAndSharedMemoryNeedNoBinding)
{
    for (const IL_REGISTER_TYPE file : {IL_REGISTER_TYPE::RASTERIZER, IL_REGISTER_TYPE::SHARED_MEMORY})
    {
        SOperandDescriptor descriptor;
        ASSERT_SUCCEEDS(stage.ResolveOperandRegister(SRegisterReference::Of(file, 0), descriptor));
        // No binding table entry is looked up for these two files. The descriptor gets the FIXED
        // kind with constant words in place of an index and a count, and the words are checked
        // exactly.
        EXPECT_EQ(descriptor.binding.kind, BINDING_KIND::FIXED);
        EXPECT_EQ(descriptor.binding.tableIndex, 0xBAADF00Du);
        EXPECT_EQ(descriptor.binding.count, 0xDEADBEEFu);
    }
    SOperandDescriptor untouched;
    // A value other than the default, to show that a refused file leaves the caller's descriptor
    // as it was.
    untouched.valueRegister = 9;
    EXPECT_EQ(stage.ResolveOperandRegister(SRegisterReference::Of(IL_REGISTER_TYPE::TEMPORARY, 0), untouched).word,
              ErrorCode::ERROR_FLAG);
    EXPECT_EQ(untouched.valueRegister, 9u);
}

TEST_F(RootTranslator, ViewAndSharedMemoryDestinationsResolveAndOthersAreRefused)
{
    // View u1 is declared before it is resolved, whereas shared memory g3 below resolves with no
    // declaration in this test.
    shader->DeclareUAVRaw(1, {});
    SRegisterReference reference;
    ASSERT_SUCCEEDS(stage.ResolveResourceOperand(Instruction("STORE_RAW u1, r0.x, r1"), 0, reference));
    EXPECT_EQ(reference.type, IL_REGISTER_TYPE::UAV);
    EXPECT_EQ(reference.number, 1u);
    ASSERT_SUCCEEDS(stage.ResolveResourceOperand(Instruction("STORE_RAW g3, r0.x, r1"), 0, reference));
    EXPECT_EQ(reference, SRegisterReference::Of(IL_REGISTER_TYPE::SHARED_MEMORY, 3));
    EXPECT_EQ(stage.ResolveResourceOperand(Instruction("MOV r2, r1"), 0, reference).word, ErrorCode::ERROR_FLAG);
    // After the refusal the reference still holds g3 from the call before, so the failing call
    // wrote nothing to it.
    EXPECT_EQ(reference, SRegisterReference::Of(IL_REGISTER_TYPE::SHARED_MEMORY, 3));
}

TEST_F(RootTranslator, AccessModesHaveUnitsOnlyOnTheVec4Generations)
{
    // The unit count falls with the mode number, 16, 4 and 1 for modes 0 to 2, and a mode beyond
    // these has 0 units.
    EXPECT_EQ(stage.GetModeUnitCount(0), 16u);
    EXPECT_EQ(stage.GetModeUnitCount(1), 4u);
    EXPECT_EQ(stage.GetModeUnitCount(2), 1u);
    EXPECT_EQ(stage.GetModeUnitCount(3), 0u);
    PLATFORM_STR unknown = target.GetPlatform();
    unknown.renderCoreFamily = RENDER_CORE_FAMILY::RESERVED_13;
    // The family is decisive here: mode 0, which has 16 units on LOOM_C, has none on RESERVED_13.
    EXPECT_EQ(CTestStageLayer(target.GetWorkarounds(), unknown, 8, map).GetModeUnitCount(0), 0u);
}

TEST_F(RootTranslator, ProductQueriesOfLoomC)
{
    PLATFORM_STR platform = target.GetPlatform();
    // Captures by reference and builds a new layer at each call, so every query sees the product
    // and family last assigned to `platform`.
    const auto layer = [&] { return CTestStageLayer(target.GetWorkarounds(), platform, 8, map); };
    platform.productFamily = PRODUCT_FAMILY::RIQ;
    EXPECT_FALSE(layer().IsLoomCOtherProduct());
    // On RIQ the answer is the flag that was passed in; on ZUL it is false even for a true flag.
    EXPECT_TRUE(layer().IsRiqLoomCFlag(true));
    EXPECT_FALSE(layer().IsRiqLoomCFlag(false));
    platform.productFamily = PRODUCT_FAMILY::ZUL;
    EXPECT_TRUE(layer().IsLoomCOtherProduct());
    EXPECT_FALSE(layer().IsRiqLoomCFlag(true));
    // The product is still ZUL, so this shows that the family must be LOOM_C as well.
    platform.renderCoreFamily = RENDER_CORE_FAMILY::LOOM_D;
    EXPECT_FALSE(layer().IsLoomCOtherProduct());
}

/// The probes of a shader that the instrumentation mode measures: each that the test gives to `stage` is read back as IR
/// text, in which {r0} to {r2} are the map's record registers, {f} its probe flag, {h} the first payload register and
/// {new} a register that the probe takes for itself.
class RootTranslatorProbes : public RootTranslator
{
protected:
    // The mode must be set on the shader before the probes are emitted, because it decides which
    // instructions open and close the record. Begin and end go into one block, and that block
    // stays filled after the call, so that failure messages can print it.
    std::string Probes(CShader& measured, INSTRUMENTATION_MODE mode, CTestStageLayer& layer)
    {
        block.Clear();
        measured.SetInstrumentationMode(mode);
        EXPECT_TRUE(layer.EmitProbeBegin(measured, PROBE_PATH::VEC4, 0, block).Succeeded());
        EXPECT_TRUE(layer.EmitProbeEnd(measured, PROBE_PATH::VEC4, block).Succeeded());
        return Text();
    }
    /// `pattern` as a regular expression over the IR text.
    std::regex Pattern(const std::string& pattern)
    {
        // Escapes characters of the printed IR so that they are matched literally: "(8)" would
        // otherwise be a group that matches just "8". In the replacement, "$&" stands for the
        // matched character, which gets a backslash in front.
        std::string text = std::regex_replace(pattern, std::regex(R"([().#])"), R"(\$&)");
        for (uint32_t record = 0; record < g_cProbeRegisterCount; ++record)
            text = std::regex_replace(text, std::regex("\\{r" + std::to_string(record) + "\\}"), R(map.GetProbeRegister(record)));
        // The probe flag is flag register 1 of the map, while the record registers come from
        // GetProbeRegister with their index.
        text = std::regex_replace(text, std::regex(R"(\{f\})"), "f" + std::to_string(map.GetFlagRegister(1)));
        text = std::regex_replace(text, std::regex(R"(\{h\})"), R(map.GetCachedRegister1()));
        // Accepts any register number for {new}, as the probe allocates it and its number depends
        // on what the map gave out before. Two {new} in one pattern may match different registers,
        // so their being equal isn't checked.
        return std::regex(std::regex_replace(text, std::regex(R"(\{new\})"), R"(r\d+)"));
    }

    // Same family as the fixture's first target and a different client, so differences between the
    // two layers come from the client and the width.
    CTestTarget openCL{RENDER_CORE_FAMILY::LOOM_C, CLIENT::OPENCL};
    CRefPtr<CVertexShader> kernel = MakeTestShader<CVertexShader>(openCL);
    // Shares `map` with `stage`, so the record registers in a pattern are the same for both
    // layers, but its width is 16.
    CTestStageLayer kernelStage{openCL.GetWorkarounds(), openCL.GetPlatform(), 16, map, kernel.Get()};
};

TEST_F(RootTranslatorProbes, EachModeOpensAndClosesItsRecord)
{
    using enum INSTRUMENTATION_MODE;
    const std::string one = "PROBE_BEGIN_ONE (8) nomask {r0} {new} {f} =\nPROBE_END_ONE (8) nomask {new}:x3 {f} = {r0}\n";
    // The record's SIMD width is the translator's, between its second and third register.
    const std::string two = "PROBE_BEGIN_TWO (8) nomask {r0} {r1} {r2} {new} {f} =\n"
                            "PROBE_END_TWO (8) nomask {new}:x9 {new} {f} = {r0} {r1} #0x8 {r2}\n";
    // Differs from the text for two registers in the opcode names; operands and lengths are the
    // same. The #0x8 is the width of `stage`, and a 16-wide layer would have another value there.
    const std::string three = "PROBE_BEGIN_THREE (8) nomask {r0} {r1} {r2} {new} {f} =\n"
                              "PROBE_END_THREE (8) nomask {new}:x9 {new} {f} = {r0} {r1} #0x8 {r2}\n";
    const struct
    {
        INSTRUMENTATION_MODE mode;
        std::string ir;
    } cases[] = {
        {OFF, ""},
        {ONE_REGISTER, one},
        {TWO_REGISTERS, two},
        {TWO_REGISTERS_PATCHED, two},
        {THREE_REGISTERS, three},
        {THREE_REGISTERS_PATCHED, three},
        // Only OpenCL kernels keep this record.
        {RESERVED_8, ""},
        {INSTRUMENTATION_MODE{6}, ""},
    };
    for (const auto& test : cases)
    {
        const std::string text = Probes(*shader, test.mode, stage);
        // regex_match has to cover the whole text, so an empty pattern passes just when no probe
        // was emitted.
        EXPECT_TRUE(std::regex_match(text, Pattern(test.ir))) << static_cast<uint32_t>(test.mode) << ":\n" << text;
    }
    // The probes that open a record give the rest of the program the origin of the prologue.
    EXPECT_EQ(block.Id(), g_cOriginPrologue);
}

TEST_F(RootTranslatorProbes, AnOpenCLKernelKeepsItsOwnRecordAndStoresItsGroupIds)
{
    using enum INSTRUMENTATION_MODE;
    // The kernel record opens from the payload header and closes at the kernel's SIMD width; its last source stays unset.
    EXPECT_TRUE(std::regex_match(Probes(*kernel, RESERVED_8, kernelStage),
                                 Pattern("PROBE_KERNEL_BEGIN (8) nomask {r0} {r1} {r2} {f} = {h}\n"
                                         "PROBE_KERNEL_END (16) nomask {new}:x9 {new} {f} = {r0} {r1} {r2} r0\n")))
        << Text();

    SInstrumentationBlock settings;
    // Replaces the mode that the check above had set, which is why the record now opens with
    // PROBE_BEGIN_TWO.
    settings.mode = TWO_REGISTERS;
    settings.pointKinds[1] = INSTRUMENTATION_POINT_KIND::TIME;
    settings.pointKinds[3] = INSTRUMENTATION_POINT_KIND::RESERVED_32;
    settings.pointKinds[7] = INSTRUMENTATION_POINT_KIND::RESERVED_16;
    kernel->SetInstrumentationBlock(settings);
    block.Clear();
    // Begins the record without closing it, so the text ends with the group id stores. They are
    // printed with width 8 although the layer is 16 wide.
    ASSERT_SUCCEEDS(kernelStage.EmitProbeBegin(*kernel, PROBE_PATH::SIMD, 0, block));
    const std::string groupIds = "PROBE_STORE_GROUP_ID_Y (8) nomask = {h} {r0} {r1} {r2}\n"
                                 "PROBE_STORE_GROUP_ID_X (8) nomask = {h} {r0} {r1} {r2}\n";
    EXPECT_TRUE(std::regex_match(Text(), Pattern("PROBE_BEGIN_TWO (8) nomask {r0} {r1} {r2} {new} {f} =\n" + groupIds)))
        << Text();
    // Three entries were filled and two stores came out. The last one has slot index 7, the
    // position of its entry in pointKinds, so slots follow the array position and not the order of
    // emission.
    EXPECT_EQ(static_cast<const CIRInstrumentationInstructionLoomA&>(*block.Last()).GetSlotIndex(), 7u);
    // The same record of another client's shader stores none.
    shader->SetInstrumentationBlock(settings);
    block.Clear();
    ASSERT_SUCCEEDS(stage.EmitProbeBegin(*shader, PROBE_PATH::VEC4, 0, block));
    // The settings are the same, but this shader's client isn't OpenCL: the opening probe is the
    // single instruction.
    EXPECT_EQ(block.Size(), 1u);
}

TEST_F(RootTranslatorProbes, MarkersFillTheirSlotInTheModesThatHaveThem)
{
    using enum INSTRUMENTATION_MODE;
    const struct
    {
        const char* marker;
        INSTRUMENTATION_MODE mode;
        std::string ir;
    } cases[] = {
        {"PROBE_STORE_TIME", TWO_REGISTERS, "PROBE_STORE_TIME (8) nomask = {r0} {r1} {r2}\n"},
        {"PROBE_ACCUMULATE_TIME", THREE_REGISTERS, "PROBE_ACCUMULATE_TIME (8) nomask = {r0} {r1} {r2}\n"},
        // The second clock is stored in narrow slots and summed in wide ones.
        {"PROBE_AUX_TIME", TWO_REGISTERS, "PROBE_STORE_AUX_TIME (8) nomask = {r0} {r1} {r2}\n"},
        {"PROBE_AUX_TIME", THREE_REGISTERS, "PROBE_ACCUMULATE_AUX_TIME (8) nomask = {r0} {r1} {r2}\n"},
        {"PROBE_STORE_LANE_MASK", TWO_REGISTERS, "PROBE_STORE_LANE_MASK (8) nomask {new} = {r0} {r1} {r2}\n"},
        {"PROBE_INCREMENT", THREE_REGISTERS, "PROBE_INCREMENT (8) nomask = {r0} {r1} {r2}\n"},
        // The patched modes and the one-register record have no slots for markers.
        {"PROBE_STORE_TIME", TWO_REGISTERS_PATCHED, ""},
        {"PROBE_STORE_TIME", THREE_REGISTERS_PATCHED, ""},
        {"PROBE_STORE_TIME", ONE_REGISTER, ""},
    };
    for (const auto& test : cases)
    {
        block.Clear();
        shader->SetInstrumentationMode(test.mode);
        // The 5 is the slot that the marker is to fill, and it is read back from the instruction
        // below.
        ASSERT_SUCCEEDS(stage.TranslateProbeInstruction(Instruction(test.marker), 0, 0, 5, block));
        EXPECT_TRUE(std::regex_match(Text(), Pattern(test.ir))) << test.marker << ":\n" << Text();
        // Modes without marker slots succeed and emit nothing, so there may be no last instruction
        // to look at.
        if (!block.IsEmpty())
        {
            EXPECT_EQ(static_cast<const CIRInstrumentationInstructionLoomA&>(*block.Last()).GetSlotIndex(), 5u);
        }
    }
    // Selects a mode that does have marker slots, so the error below comes from the opcode and not
    // from the mode.
    shader->SetInstrumentationMode(TWO_REGISTERS);
    EXPECT_EQ(stage.TranslateProbeInstruction(Instruction("MOV r0, r1"), 0, 0, 5, block).word, ErrorCode::ERROR_FLAG);
}

} // namespace
} // namespace TARN
