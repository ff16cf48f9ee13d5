#include "il/indexed_temporary_decl.h"
#include "il/opcode_properties.h"
#include "regalloc/vec4_maps/vec4_vertex_register_map.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/failed_check.h"
#include "tests/support/il/text/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/test_translators.h"
#include "tests/translate/vec4/vec4_register_names.h"

#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/client.h"
#include "compiler/target/register_layout.h"
#include "compiler/target/stage_binding_info.h"
#include "ir/kinds/data_movement/data_movement_instruction.h"

#include <tarn/shader_instruction.h>

namespace TARN
{
namespace
{

/// A vertex shader whose sources are loaded at width 4 or 8. Expected IR names registers by what they are in the map.
class Vec4SourceLoaders : public testing::TestWithParam<uint32_t>
{
protected:
    Vec4SourceLoaders()
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    uint32_t Width() const { return GetParam(); }
    /// The IR of source `source` of the first instruction of `text`, and the status of its loader.
    ErrorCode Load(std::string_view text, uint32_t source = 0, SHADER_MASK mask = SHADER_MASK::XYZW)
    {
        list = TARN::Test::Assemble(text);
        il = list->GetAt(0);
        return vec4.TranslateSourceOperand(0, *il, source, &mask, block);
    }
    std::string Text() const { return PrintInstructions(block); }
    std::string Expand(const std::string& pattern)
    {
        return TARN::Test::ExpandVec4Registers(pattern, map, Width(), GetOpcodeSourceCount(il->GetOpcode()));
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_B};
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), Width(), map, shader.Get()};
    TARN::Test::CTestVec4Translator vec4{target.GetWorkarounds(), target.GetPlatform(), Width(), stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
    const CShaderInstruction* il = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Widths, Vec4SourceLoaders, testing::Values(4u, 8u));

struct SLoadCase
{
    const char* il;
    /// The expected IR at width 4 and at width 8.
    const char* atWidth4;
    const char* atWidth8;
};

const SLoadCase g_cLoadCases[] = {
    {"MOV r0, r3", "COPY ({w}) {s0} = {r3}\n", "COPY ({w}) {s0} = {r3}\n"},
    // A relative element of an array in memory: the index scaled to a slot, read through the header, split at width 4.
    // Slot 1 is the constant part; the array has no memory base here.
    {"MOV r0, r2[r4.y + 1]",
     "COPY ({w}) {x0} = {r4}\nVEC4_SHL ({w}) {s0} = {x0} #0\nLOAD_STATELESS_DUAL_INDEXED ({w}) {spare}:x2 {s0}:x4 = {h}:x2 {s0} "
     "#0x1\n"
     "SPLIT_HALVES ({w}) {s0} = {spare}\n",
     "COPY ({w}) {x0} = {r4}\nVEC4_SHL ({w}) {s0} = {x0} #0x1\nLOAD_STATELESS_DUAL_INDEXED ({w}) {s0} {s0}:x2 = {h} {s0} #0x1\n"},
    {"MOV r0, v2", "COPY ({w}) {s0} = {v2}\n", "COPY ({w}) {s0} = {v2}\n"},
    // Two-dimensional inputs: vertex × inputs per vertex (here 1) + element; the element may itself be relative.
    {"MOV r0, v[1]{2}", "COPY ({w}) {s0} = {v3}\n", "COPY ({w}) {s0} = {v3}\n"},
    {"MOV r0, v[3]{r1.z}",
     "COPY ({w}) {x0} = {r1}\nVEC4_MUL_WIDE_I32 ({w}) {x1} {s0} {s0}:x2 = {x0} #0x1\n"
     "LOAD_STATELESS_DUAL_INDEXED ({w}) {spare}:x2 {s0}:x4 = {h}:x2 {s0} #0x3\nSPLIT_HALVES ({w}) {s0} = {spare}\n",
     "COPY ({w}) {x0} = {r1}\nVEC4_MUL_WIDE_I32 ({w}) {x1} {s0} = {x0} #0x2\n"
     "LOAD_STATELESS_DUAL_INDEXED ({w}) {s0} {s0}:x2 = {h} {s0} #0x3\n"},
    {"MOV r0, v[r2.w]{r1.z}",
     "COPY ({w}) {x0} = {r2}\nVEC4_SHL ({w}) {s0} = {x0} #0\nCOPY ({w}) {x0} = {r1}\nVEC4_MAD_I32 ({w}) {s0} = {x0} #0x1 {s0}\n"
     "LOAD_STATELESS_DUAL_INDEXED ({w}) {spare}:x2 {s0}:x4 = {h}:x2 {s0} #0\nSPLIT_HALVES ({w}) {s0} = {spare}\n",
     "COPY ({w}) {x0} = {r2}\nVEC4_SHL ({w}) {s0} = {x0} #0x1\nCOPY ({w}) {x0} = {r1}\nVEC4_MAD_I32 ({w}) {s0} = {x0} #0x2 {s0}\n"
     "LOAD_STATELESS_DUAL_INDEXED ({w}) {s0} {s0}:x2 = {h} {s0} #0\n"},
    // An output that is not indexed is a register, its constant offset added to the number.
    {"MOV r0, o2[1]", "COPY ({w}) {s0} = {o3}\n", "COPY ({w}) {s0} = {o3}\n"},
    // Constant buffers: a block read outside conditionals, copied onto itself at width 8 and split at width 4.
    {"MOV r0, cb1[3]", "LOAD_CONSTANT_BLOCK ({w}) {s0}:x2 {s0}:x2 = {h}:x2 #0x3\nSPLIT ({w}) {s0} = {s0}\n",
     "LOAD_CONSTANT_BLOCK ({w}) {s0} {s0} = {h} #0x3\nBROADCAST_QUAD ({w}) {s0} = {s0}\n"},
    // A relative one reads by the index register as it is: a constant buffer counts whole registers.
    {"MOV r0, cb1[r2.y + 1]",
     "COPY ({w}) {x0} = {r2}\nLOAD_CONSTANT_DUAL_INDEXED ({w}) {spare}:x2 {s0}:x2 = {x0} #0x1 none\nSPLIT_HALVES ({w}) {s0} = "
     "{spare}\n",
     "COPY ({w}) {x0} = {r2}\nLOAD_CONSTANT_DUAL_INDEXED ({w}) {s0} {s0} = {x0} #0x1 none\n"},
    {"MOV r0, c5", "COPY ({w}) {s0} = {c5}\n", "BROADCAST_QUAD ({w}) {s0} = {c5}\n"},
    // Immediates: packed where every channel has a vector-float form, channel 0 in the low byte.
    {"MOV r0, l(1.0, 1.0, 0.5, 1.0)", "VEC4_MOV_PACKED_IMM_F32 ({w}) {s0} = #0x30203030\n",
     "VEC4_MOV_PACKED_IMM_F32 ({w}) {s0} = #0x30203030\n"},
    {"MOV r0, l(-0.0, 1.0, 1.0, 1.0)", "VEC4_MOV_PACKED_IMM_F32 ({w}) {s0} = #0x30303080\n",
     "VEC4_MOV_PACKED_IMM_F32 ({w}) {s0} = #0x30303080\n"},
    // 0.125 would take the code of 0.0, so it is moved as it is.
    {"MOV r0, l(0.125, 0.125, 0.125, 0.125)", "VEC4_MOV_PACKED_IMM_F32 ({w}) {s0} = #0\nVEC4_MOV ({w}) {s0} = #0x3e000000\n",
     "VEC4_MOV_PACKED_IMM_F32 ({w}) {s0} = #0\nVEC4_MOV ({w}) {s0} = #0x3e000000\n"},
    {"MOV r0, l(1.0, 3.3, 1.0, 3.3)",
     "VEC4_MOV_PACKED_IMM_F32 ({w}) {s0} = #0\nVEC4_MOV ({w}) {s0} = #0x3f800000\nVEC4_MOV ({w}) {s0} = #0x40533333\n",
     "VEC4_MOV_PACKED_IMM_F32 ({w}) {s0} = #0\nVEC4_MOV ({w}) {s0} = #0x3f800000\nVEC4_MOV ({w}) {s0} = #0x40533333\n"},
    {"MOV r0, l(7)", "VEC4_MOV ({w}) {s0} = #0x7\n", "VEC4_MOV ({w}) {s0} = #0x7\n"},
    {"MOV r0, primitive_id", "VEC4_MOV ({w}) {s0} = {prim}\n", "VEC4_MOV ({w}) {s0} = {prim}\n"},
};

TEST_P(Vec4SourceLoaders, EachFileLoadsItsWholeValueIntoTheSourceRegister)
{
    for (const SLoadCase& row : g_cLoadCases)
    {
        block.Clear();
        ASSERT_SUCCEEDS(Load(row.il)) << row.il;
        EXPECT_EQ(Text(), Expand(Width() == 4 ? row.atWidth4 : row.atWidth8)) << row.il;
    }
}

TEST_P(Vec4SourceLoaders, TheSecondSourceLoadsIntoItsOwnRegister)
{
    ASSERT_SUCCEEDS(Load("ADD r0, r1, v[r2.x]", 1));
    EXPECT_EQ(block.Last()->Destination(0).Register(), map.GetBankRegister(0, 1));
    // The spare register is the first bank entry that no source of the opcode uses.
    if (Width() == 4)
    {
        EXPECT_EQ((*++ ++block.begin()).Destination(0).Register(), map.GetBankRegister(0, 2));
    }
}

TEST_P(Vec4SourceLoaders, AnOddConstantIsTheUpperHalfOfItsRegisterAtWidth8)
{
    for (const uint32_t number : {4u, 5u})
    {
        block.Clear();
        ASSERT_SUCCEEDS(Load("MOV r0, c" + std::to_string(number)));
        EXPECT_EQ(block.Last()->Source(0).Element(), Width() == 8 && number % 2 != 0 ? 4u : 0u);
    }
    // Beyond the table the constant reads register 0.
    block.Clear();
    ASSERT_SUCCEEDS(Load("MOV r0, c96"));
    EXPECT_EQ(block.Last()->Source(0).Register(), 0u);
}

TEST_P(Vec4SourceLoaders, ImmediatesFillOnlyTheRequestedChannelsOfEachValue)
{
    ASSERT_SUCCEEDS(Load("MOV r0, l(1.0, 3.3, 1.0, 3.3)"));
    std::vector<uint8_t> masks;
    for (const CIRInstruction& instruction : block)
        masks.push_back(instruction.Destination(0).WriteMask());
    EXPECT_EQ(masks, (std::vector<uint8_t>{0xF, 0x5, 0xA}));

    block.Clear();
    ASSERT_SUCCEEDS(Load("MOV r0.xy, l(1.0, 3.3, 1.0, 3.3)", 0, SHADER_MASK::XY));
    masks.clear();
    for (const CIRInstruction& instruction : block)
        masks.push_back(instruction.Destination(0).WriteMask());
    EXPECT_EQ(masks, (std::vector<uint8_t>{0xF, 0x1, 0x2}));

    // A conversion to 64 bits takes x and y for the results in xy and zw: z of the mask becomes y, and a value in z
    // alone emits nothing.
    block.Clear();
    ASSERT_SUCCEEDS(Load("I32_TO_I64 r0.zw, l(1, 2, 3, 4)", 0, SHADER_MASK::Z));
    ASSERT_EQ(block.Size(), 2u);
    EXPECT_EQ(block.Last()->Destination(0).WriteMask(), 0x2);
    EXPECT_EQ(block.Last()->Source(0).Immediate(), 2u);
}

TEST_P(Vec4SourceLoaders, IndexedOutputsAndRelativeReadsCarryTheirFilesAccessCount)
{
    stage.indexedOutputs = 1u << 2;
    stage.outputWrites = 5;
    stage.temporaryWrites = 7;
    map.MemoryLayout().registerBase = 10;
    ASSERT_SUCCEEDS(Load("MOV r0, o2[1]"));
    const std::string place = Width() == 4 ? "{h}:x2 #0xd" : "{h} #0xd";
    EXPECT_EQ(Text(), Expand(Width() == 4 ? "COMBINE ({w}) {s0} = {s0}\nLOAD_STATELESS_DUAL ({w}) {s0}:x2 {s0}:x4 = " + place +
                                                "\nSPLIT_HALVES ({w}) {s0} = {s0}\n"
                                          : "LOAD_STATELESS_DUAL ({w}) {s0} {s0}:x2 = " + place + "\n"));
    for (CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == IR_OPCODE::LOAD_STATELESS_DUAL)
        {
            EXPECT_EQ(static_cast<CIRDataMovementInstruction&>(instruction).AccessCounters(), (SAccessCounters{0, 5, 0}));
        }
    }

    block.Clear();
    ASSERT_SUCCEEDS(Load("MOV r0, r2[r4.y + 1]"));
    for (CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == IR_OPCODE::LOAD_STATELESS_DUAL_INDEXED)
        {
            EXPECT_EQ(static_cast<CIRDataMovementInstruction&>(instruction).AccessCounters(), (SAccessCounters{7, 0, 0}));
        }
    }
}

TEST_P(Vec4SourceLoaders, AConstantBufferReadInAConditionalTakesOnlyTheEnabledLanes)
{
    ASSERT_SUCCEEDS(vec4.TranslateInstruction(0, *TARN::Test::Assemble("IF.nz r0.x"), block));
    block.Clear();
    ASSERT_SUCCEEDS(Load("MOV r0, cb1[3]"));
    EXPECT_EQ(Text(), Expand(Width() == 4 ? "COMBINE ({w}) {s0} = {s0}\nLOAD_CONSTANT_BLOCK ({w}) {s0}:x2 {s0}:x2 = {h}:x2 #0x3\n"
                                            "SPLIT_HALVES ({w}) {s0} = {s0}\n"
                                          : "LOAD_CONSTANT_DUAL ({w}) {s0} {s0} = #0x3 none\n"));
    for (const CIRInstruction& instruction : block)
    {
        if (instruction.Opcode() == IR_OPCODE::LOAD_CONSTANT_BLOCK || instruction.Opcode() == IR_OPCODE::LOAD_CONSTANT_DUAL)
        {
            const auto& read = static_cast<const CIRDataMovementInstruction&>(instruction);
            EXPECT_EQ(read.GetResourceIndex(), 1u);
        }
    }
}

TEST_P(Vec4SourceLoaders, RefusesIndicesAndFilesThatItCannotRead)
{
    // The operand rules refuse these, so they are parsed without them.
    CShaderInstruction instruction;
    ASSERT_TRUE(TARN::Test::ParseInstruction("MOV r0, v[r2.w]{o1.z}", instruction));
    SHADER_MASK mask = SHADER_MASK::XYZW;
    EXPECT_EQ(vec4.TranslateSourceOperand(0, instruction, 0, &mask, block).word, ErrorCode::ERROR_FLAG);
    // The relative part is emitted before the second index is refused.
    EXPECT_EQ(block.Size(), 2u);

    block.Clear();
    ASSERT_TRUE(TARN::Test::ParseInstruction("MOV r0, t1", instruction));
    EXPECT_EQ(vec4.TranslateSourceOperand(0, instruction, 0, &mask, block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(block.IsEmpty());
}

/// A vertex shader on LoomC as a Direct3D 12 client, whose constant buffer 1 is reached through a descriptor in the payload
/// (or, with `isInPayload` off, through its binding-table entry) and declared `rows` rows long, 0 for no size.
struct SPayloadConstantBench
{
    SPayloadConstantBench(bool isRiq, uint32_t rows, bool isInPayload = true)
        : platform(PlatformOf(target, isRiq)), shader(MakeShader(target, layout, rows, isInPayload))
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
    }

    static PLATFORM_STR PlatformOf(const CTestTarget& target, bool isRiq)
    {
        PLATFORM_STR platform = target.GetPlatform();
        platform.productFamily = isRiq ? PRODUCT_FAMILY::RIQ : PRODUCT_FAMILY{};
        return platform;
    }
    /// The shader keeps a pointer to `layout`.
    static CRefPtr<CVertexShader> MakeShader(CTestTarget& target, CShaderRegisterLayout& layout, uint32_t rows, bool isInPayload)
    {
        CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
        const BINDING_KIND kind = isInPayload ? BINDING_KIND::INLINE_DESCRIPTOR : BINDING_KIND::TABLE_ENTRY;
        EXPECT_TRUE(layout.AppendConstantBufferRange({kind, 1, 0, isInPayload ? 0u : 1u, 0}));
        shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(layout));
        if (rows != 0)
            shader->DeclareConstantBufferRange(1, {.lower = 1, .upper = 1}, rows);
        return shader;
    }

    /// The read that loads source 0 of `text`, the first instruction made; null where there is none.
    const CIRDataMovementInstruction* Read(std::string_view text)
    {
        list = TARN::Test::Assemble(text);
        SHADER_MASK mask = SHADER_MASK::XYZW;
        EXPECT_SUCCEEDS(vec4.TranslateSourceOperand(0, *list->GetAt(0), 0, &mask, block));
        return static_cast<const CIRDataMovementInstruction*>(block.First());
    }

    CTestTarget target{RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D12};
    PLATFORM_STR platform;
    CShaderRegisterLayout layout;
    CRefPtr<CVertexShader> shader;
    CVec4RegisterMapVertex map{16, 16, 16, 4};
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), platform, 8, map, shader.Get()};
    TARN::Test::CTestVec4Translator vec4{target.GetWorkarounds(), platform, 8, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
};

TEST(Vec4ConstantBufferInPayload, AReadOfABufferWhoseDescriptorLiesInThePayloadTakesItAsOneMoreSource)
{
    for (const bool isRiq : {false, true})
    {
        SPayloadConstantBench bench(isRiq, 0);
        const CIRDataMovementInstruction* read = bench.Read("MOV r0, cb1[3]");
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Opcode(), isRiq ? IR_OPCODE::LOAD_CONSTANT_BLOCK_ADDR64 : IR_OPCODE::LOAD_CONSTANT_BLOCK);
        // The descriptor's register, in place of the header's binding, as one value for every lane.
        const SIROperand& payload = read->Source(2);
        EXPECT_EQ(payload.Register(), bench.map.GetListRegisterA(0));
        EXPECT_TRUE(payload.IsScalar());
    }
}

TEST(Vec4ConstantBufferInPayload, ARowReadAtTheBuffersLastElementTakesItsLowerHalfOnlyWhereNothingBoundsTheAddress)
{
    struct SCase
    {
        const char* il;
        uint32_t rows;
        bool isInPayload;
        bool isLastRowHalf;
    };
    const SCase cases[] = {
        {"MOV r0, cb1[3]", 4, true, true},
        {"MOV r0, cb1[2]", 4, true, false},
        {"MOV r0, cb1[0]", 1, true, true},
        // Without a declared size, and behind the bounds check of a binding-table entry, the row is read whole.
        {"MOV r0, cb1[3]", 0, true, false},
        {"MOV r0, cb1[3]", 4, false, false},
    };
    for (const bool isRiq : {false, true})
    {
        for (const SCase& test : cases)
        {
            SPayloadConstantBench bench(isRiq, test.rows, test.isInPayload);
            SCOPED_TRACE(std::string(test.il) + " of " + std::to_string(test.rows) + " rows" + (isRiq ? ", RIQ" : ""));
            const CIRDataMovementInstruction* read = bench.Read(test.il);
            ASSERT_NE(read, nullptr);
            EXPECT_TRUE(IsAnyOf(read->Opcode(), IR_OPCODE::LOAD_CONSTANT_BLOCK, IR_OPCODE::LOAD_CONSTANT_BLOCK_ADDR64));
            EXPECT_EQ(read->IsLastRowHalf(), test.isLastRowHalf);
        }
    }
}

} // namespace
} // namespace TARN
