// The LoomB vec4 loads from raw and structured buffers: one data-port read, from a read-only resource, a view, or read raw
// a constant buffer, and for a buffer bound by a root address at the byte address that the message computes. Then the
// stores to views: one data-port write.
#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/register_layout.h"
#include "ir/kinds/memory/surface_access_instruction.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/failed_check.h"
#include "tests/translate/test_translators.h"
#include "tests/translate/vec4/vec4_handler_bench.h"
#include "translate/vec4/loom_b/vec4_translator_loom_b.h"

#include <tarn/shader_binding_decl.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace TARN
{
namespace
{

/// The LoomB class on a map of `rows` rows, for a shader of `client`, optionally laid out by `layout`.
struct SLoomBBench
{
    // The members are built in declaration order before this body runs, so the stage layer and the
    // translator are made from a map that is not yet initialized and a shader that has no layout
    // applied. The body completes both, which is why the first translation comes after
    // construction.
    explicit SLoomBBench(uint32_t rows = 1, CLIENT client = CLIENT::D3D10, const CShaderRegisterLayout* layout = nullptr)
        : target(RENDER_CORE_FAMILY::LOOM_B, client), map(rows)
    {
        // The binding info is made from the layout as it stands at this moment, so a test appends
        // its ranges before it builds the bench. Without a layout the shader keeps the binding
        // info that it was created with.
        if (layout)
            shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(*layout));
        EXPECT_TRUE(map.Initialize().Succeeded());
        // The block is built on this pool, so the pool has to be ready before the first
        // instruction is made in it.
        EXPECT_TRUE(pool.Initialize());
    }

    /// The IR of one instruction.
    std::string Translate(std::string_view text)
    {
        // The list stays in the bench because tests go back to its first instruction for register
        // numbers and swizzles to compare with the message.
        list = TARN::Test::Assemble(text);
        // Just the instruction at index 0 is translated. Nothing here clears the block, so a
        // second call on the same bench would print on top of what the first one left; the loops
        // below therefore build a new bench for each case.
        status = vec4.TranslateInstruction(0, *list, block);
        return TARN::Test::PrintVec4Block(block, map);
    }
    // Finds messages that give a value back: the loads, but also the atomics with a result and the
    // counter operations.
    const CIRSurfaceAccessInstruction* Load() const { return Message(IR_KIND::VEC4_MEMORY_ACCESS); }
    // Finds messages that give nothing back: the stores and the atomics without a result.
    const CIRSurfaceAccessInstruction* Store() const { return Message(IR_KIND::VEC4_MEMORY_WRITE); }
    // Returns the first message of the kind in block order, or null if there is none, so callers
    // assert on the pointer before they use it. Where a handler makes two reads, as for an element
    // of four 32-bit channels, this is the first of them.
    const CIRSurfaceAccessInstruction* Message(IR_KIND kind) const
    {
        for (const CIRInstruction& instruction : block)
        {
            // The kind is what makes the downcast below valid: the code relies on both vec4 memory
            // kinds being surface access instructions.
            if (instruction.Kind() == kind)
                return static_cast<const CIRSurfaceAccessInstruction*>(&instruction);
        }
        return nullptr;
    }

    // Declaration order matters from here on: the shader is made from the target, the stage layer
    // from target, map and shader, and the translator from the stage and the map. Destruction runs
    // the other way, so the block goes before its pool.
    CTestTarget target;
    CRefPtr<CVertexShader> shader = MakeTestShader<CVertexShader>(target);
    TARN::Test::CBenchVec4Map map;
    TARN::Test::CTestStageLayer stage{target.GetWorkarounds(), target.GetPlatform(), 8, map, shader.Get()};
    // This wrapper stands in for the operand loaders of the class. Tests that need the index of a
    // view chosen at run time build a plain CVec4TranslatorLoomB on the same stage and map
    // instead.
    TARN::Test::CFirstLevelOperands<CVec4TranslatorLoomB> vec4{
        target.GetWorkarounds(), target.GetPlatform(), 8, SHADER_TYPE::VERTEX, stage, map};
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CShaderInstructionList> list;
    // Written by Translate alone. Tests that call TranslateInstruction on their own translator, or
    // EmitMemoryAccess directly, check the returned code, since this field would still say Ok.
    ErrorCode status = ErrorCode::Ok();
};

/// An instruction on a view of the given shape and return type.
struct SViewCase
{
    const char* il;
    // NONE is used for raw and structured views; there the return type alone tells the two apart.
    SHADER_RESOURCE_TYPE shape;
    SHADER_RESOURCE_RETURN_TYPE returnType;
};

/// Each instruction, on its view, is refused and leaves the block empty.
void ExpectRefusedOnView(std::initializer_list<SViewCase> cases)
{
    // A refusal has to come before the first operand is loaded. If a handler loaded r1 and then
    // gave up, the status would be right but the block would hold a stray copy, and the second
    // check would fail.
    for (const SViewCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SLoomBBench bench;
        // The view's shape and return type come from the stage layer and not from the IL text, so
        // they are set before the translation. The same text can pass or fail on them: LOAD_TYPED
        // r3, r1.xy, u1 is translated for a two-dimensional FLOAT view and refused for a RAW one.
        bench.stage.viewType = test.shape;
        bench.stage.viewReturnType = test.returnType;
        bench.Translate(test.il);
        EXPECT_EQ(bench.status.word, ErrorCode::ERROR_FLAG);
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

// The text comparison fixes the number and order of the instructions, and the checks after it
// cover what the text does not show. In the structured case with u2.yxzw, x of the result takes y
// of the read and y takes x, so both picked channels lie within the .xy that the message fetched.
TEST(Vec4LoomBBufferLoads, EachFileHasItsReadAndTheSwizzlePicksFromWhatWasRead)
{
    const struct
    {
        const char* il;
        IR_OPCODE load;
        // The opcode alone does not name the file: VEC4_LOAD_RAW also serves constant buffers. The
        // message therefore carries the file, and cb1 must still be reported as CONSTANT_BUFFER
        // although it goes through the view opcode.
        IL_REGISTER_TYPE file;
        const char* ir;
    } cases[] = {
        // A whole unswizzled load is copied.
        {"LOAD_RAW r3, r1.x, t2", IR_OPCODE::VEC4_LOAD_RAW_RESOURCE, IL_REGISTER_TYPE::RESOURCE,
         "COPY s0 = r1\nVEC4_LOAD_RAW_RESOURCE t1 %1 = s0.xxxx\nCOPY t0 = t1\nCOPY r3 = t0\n"},
        // A partial mask loads the old value first and the read takes the mask.
        {"LOAD_STRUCTURED r3.xy, r1.x, r2.y, u2.yxzw", IR_OPCODE::VEC4_LOAD_STRUCTURED, IL_REGISTER_TYPE::UAV,
         "COPY s0 = r1\nCOPY s1 = r2\nCOPY t0 = r3\nVEC4_LOAD_STRUCTURED t1.xy %1 = s0.xxxx s1.yyyy\n"
         "VEC4_MOV t0.xy:f32 = t1.yxzw\nVEC4_MOV r3.xy:f32 = t0\n"},
        {"LOAD_STRUCTURED r3, r1.x, r2.y, t4", IR_OPCODE::VEC4_LOAD_STRUCTURED_RESOURCE, IL_REGISTER_TYPE::RESOURCE,
         "COPY s0 = r1\nCOPY s1 = r2\nVEC4_LOAD_STRUCTURED_RESOURCE t1 %1 = s0.xxxx s1.yyyy\nCOPY t0 = t1\nCOPY r3 = t0\n"},
        // A constant buffer is read raw, through the view form.
        {"LOAD_RAW r3, r1.x, cb1.wzyx", IR_OPCODE::VEC4_LOAD_RAW, IL_REGISTER_TYPE::CONSTANT_BUFFER,
         "COPY s0 = r1\nVEC4_LOAD_RAW t1 %1 = s0.xxxx\nVEC4_MOV t0:f32 = t1.wzyx\nCOPY r3 = t0\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        SLoomBBench bench;
        // Translate comes first because it fills both the status and the block that Load searches.
        EXPECT_EQ(bench.Translate(test.il), test.ir);
        EXPECT_SUCCEEDS(bench.status);
        const CIRSurfaceAccessInstruction* load = bench.Load();
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->Opcode(), test.load);
        EXPECT_EQ(load->GetResourceKind(), test.file);
    }
}

// The raw read of cb1 is accepted in the test above, so here it is the structured form that is
// refused. The second case names the temporary r2 where a buffer is expected.
TEST(Vec4LoomBBufferLoads, AStructuredConstantBufferAndOtherFilesAreRefused)
{
    for (const char* il : {"LOAD_STRUCTURED r3, r1.x, r2.y, cb1", "LOAD_RAW r3, r1.x, r2"})
    {
        SCOPED_TRACE(il);
        SLoomBBench bench;
        bench.Translate(il);
        EXPECT_EQ(bench.status.word, ErrorCode::ERROR_FLAG);
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

// The message gets three sources: the structure index, the byte offset and the view index. The
// first two occupy the first two scratch registers of the bank, which leaves number 2 for the view
// index.
TEST(Vec4LoomBBufferLoads, ABufferChosenAtRunTimeGivesItsIndexAfterTheAddresses)
{
    // The class's own loaders, which read the index of a view.
    SLoomBBench bench;
    // Shares the bench's stage and map, so the registers it picks can be compared with the ones
    // the bench's map names.
    CVec4TranslatorLoomB loomB{
        bench.target.GetWorkarounds(), bench.target.GetPlatform(), 8, SHADER_TYPE::VERTEX, bench.stage, bench.map};
    bench.list = TARN::Test::Assemble("LOAD_STRUCTURED r3, r1.x, r2.y, u[r4.x + 5].zzzz");
    ASSERT_SUCCEEDS(loomB.TranslateInstruction(0, *bench.list, bench.block));
    const CIRSurfaceAccessInstruction* load = bench.Load();
    ASSERT_NE(load, nullptr);
    ASSERT_EQ(load->GetSourceCount(), 3u);
    // The index lands in the scratch register after the two addresses, and is read as one value for each vertex.
    EXPECT_EQ(load->Source(2).Register(), bench.map.GetBankRegister(0, 2));
    // A swizzle holds two bits for each channel, lowest channel first. 0xAA is 10 10 10 10 in
    // binary, so the four selectors are all z, as in the .zzzz of the IL operand.
    EXPECT_EQ(load->Source(2).Swizzle(), 0xAAu);
    EXPECT_TRUE(load->Source(2).IsReplicated());
    EXPECT_TRUE(load->HasIndirectDescriptor());
    // Even with an index given at run time, the message keeps the register number of the IL token.
    // HasIndirectDescriptor is what tells a reader of the message that this number is not the
    // whole answer.
    EXPECT_EQ(load->GetResourceIndex(), bench.list->GetAt(0)->GetSourceRegister(2).number);
}

// The message writes the pair t1:x2, while the copies after it name t1 as a single row again, so
// the split has to stand between them. The address needs no join of its own in this case.
TEST(Vec4LoomBBufferLoads, TwoRowsAreJoinedForTheReadAndPartedAfterIt)
{
    SLoomBBench bench(2);
    EXPECT_EQ(bench.Translate("LOAD_RAW r3, r1.x, t2"),
              "COPY s0 = r1\nCOMBINE_HALVES t1:x2 = t1 t1r1\nVEC4_LOAD_RAW_RESOURCE t1:x2 %1:x2 = s0.xxxx\n"
              "SPLIT_HALVES t1 t1r1 = t1:x2\nCOPY t0 = t1\nCOPY r3 = t0\n");
}

TEST(Vec4LoomBBufferLoads, ABufferBoundByARootAddressIsReadRawAtTheComputedAddress)
{
    // Direct3D 12: the buffer's descriptor lies in the payload.
    CShaderRegisterLayout layout;
    // The range has to be in the layout before the bench is constructed, because the constructor
    // turns the layout into binding info.
    ASSERT_TRUE(layout.AppendResourceRange({BINDING_KIND::INLINE_DESCRIPTOR, 0, 0, 0, 0}));
    SLoomBBench bench(1, CLIENT::D3D12, &layout);
    const std::string ir = bench.Translate("LOAD_STRUCTURED r3, r1.x, r2.y, t0");
    EXPECT_SUCCEEDS(bench.status);
    const CIRSurfaceAccessInstruction* load = bench.Load();
    ASSERT_NE(load, nullptr);
    // The IL asks for a structured load, but the opcode is the raw one: the multiply-add in the
    // block has already turned index and offset into a byte address. With index 3, a stride of 16
    // and offset 4 it would give 3 × 16 + 4 = 52.
    EXPECT_EQ(load->Opcode(), IR_OPCODE::VEC4_LOAD_RAW_RESOURCE);
    // Index × stride + offset, its address bits with the root's low bits, then the root's aligned part as the header.
    std::vector<IR_OPCODE> opcodes;
    // Kept beside the opcodes so that the sources of the load can be traced to the instructions
    // that wrote them, by position in the block.
    std::vector<const CIRInstruction*> made;
    for (const CIRInstruction& instruction : bench.block)
    {
        opcodes.push_back(instruction.Opcode());
        made.push_back(&instruction);
    }
    EXPECT_EQ(opcodes,
              (std::vector<IR_OPCODE>{IR_OPCODE::COPY, IR_OPCODE::COPY, IR_OPCODE::VEC4_MAD_I32, IR_OPCODE::BROADCAST_QUAD,
                                      IR_OPCODE::VEC4_AND, IR_OPCODE::VEC4_ADD_I32, IR_OPCODE::BROADCAST_QUAD,
                                      IR_OPCODE::VEC4_AND, IR_OPCODE::VEC4_LOAD_RAW_RESOURCE, IR_OPCODE::COPY, IR_OPCODE::COPY}))
        << ir;
    // The address and the header, each the scratch register that its helper wrote.
    ASSERT_EQ(load->GetSourceCount(), 2u) << ir;
    // The comparison of the opcodes is an EXPECT and does not stop the test, so the size is
    // asserted before positions 5 and 7 are read.
    ASSERT_GE(made.size(), 8u);
    // Position 5 is the VEC4_ADD_I32 that finishes the address, and position 7 is the second
    // VEC4_AND, which makes the header. Comparing registers proves that the load reads these
    // results and not an earlier intermediate value.
    EXPECT_EQ(load->Source(0).Register(), made[5]->Destination(0).Register());
    EXPECT_EQ(load->Source(1).Register(), made[7]->Destination(0).Register());
}

/// A token that names IR register `number` in the swizzle `swizzle`, as the memory handlers hand their operands on.
SShaderSourceRegisterToken RegisterToken(uint32_t number, uint8_t swizzle = SShaderSwizzle().value)
{
    // Starts from the initial token so that fields not set here keep their neutral values. The
    // type says TEMPORARY, but the number is a register of the IR taken from the map, not an IL
    // temporary. The default swizzle prints as no swizzle at all.
    SShaderSourceRegisterToken token = g_cInitShaderSourceRegisterToken;
    token.type = IL_REGISTER_TYPE::TEMPORARY;
    token.number = number;
    token.swizzle = swizzle;
    return token;
}

// Calls EmitMemoryAccess directly, without a handler around it, so the expected text is the
// message alone with no operand copies. Row 1 as the destination is what makes the result land in
// t1.
TEST(Vec4LoomBMemoryAccess, OneMessageReadsIntoTheRowThatTheHandlerNames)
{
    // Selectors of two bits, lowest channel first: 0x04 is 00 00 01 00 in binary, which reads x,
    // y, x, x.
    constexpr uint8_t xyxx = 0x04;
    // The cases hold a pointer to this reference, so it has to live as long as they do.
    const SRegisterReference view = SRegisterReference::Of(IL_REGISTER_TYPE::UAV, 3);
    struct SCase
    {
        const char* name;
        SVec4MemoryAccess access;
        const char* ir;
    };
    // The registers in this table are placeholders, since no map exists yet; the loop replaces
    // them with registers of the bench's map. In the array case the address xyxx becomes xyyx: the
    // third selector takes over the second, and the fourth is left alone.
    const SCase cases[] = {
        {"a typed read",
         {.opcode = IR_OPCODE::VEC4_LOAD_TYPED_2D,
          .returnType = SHADER_RESOURCE_RETURN_TYPE::FLOAT,
          .destinationRow = 1,
          .view = 3,
          .binding = &view,
          .viewFile = IL_REGISTER_TYPE::UAV},
         "VEC4_LOAD_TYPED_2D t1 %1:x2 = s0.xyxx\n"},
        // A one-dimensional array read as a two-dimensional one: the slice moves to z.
        {"the slice of a one-dimensional array",
         {.opcode = IR_OPCODE::VEC4_LOAD_TYPED_3D,
          .isOneDimensionalArray = true,
          .returnType = SHADER_RESOURCE_RETURN_TYPE::FLOAT,
          .destinationRow = 1,
          .view = 3,
          .binding = &view,
          .viewFile = IL_REGISTER_TYPE::UAV},
         "VEC4_LOAD_TYPED_3D t1 %1:x2 = s0.xyyx\n"},
        // An atomic's values follow the address, and a view chosen at run time its index.
        {"an atomic on a view chosen at run time",
         {.opcode = IR_OPCODE::VEC4_ATOMIC_ADD_RETURN_RAW,
          .returnType = SHADER_RESOURCE_RETURN_TYPE::RAW,
          .destinationRow = 1,
          .firstValue = RegisterToken(0),
          .view = 3,
          .binding = &view,
          .viewFile = IL_REGISTER_TYPE::UAV,
          .isDynamicView = true,
          .viewIndex = RegisterToken(0, 0)},
         "VEC4_ATOMIC_ADD_RETURN_RAW t1 %1:x2 = s0.xyxx r0 r0.xxxx\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SLoomBBench bench;
        // The same LOAD_TYPED instruction serves all three cases, the atomic included. What the
        // message becomes is decided by the access structure, and the IL instruction is just
        // passed along.
        bench.list = TARN::Test::Assemble("LOAD_TYPED r3, r1.xy, u3");
        SVec4MemoryAccess access = test.access;
        access.address = RegisterToken(bench.map.GetBankRegister(0, 0), xyxx);
        // A type of NONE means that the access carries no values, so the address is not followed
        // by any. Setting the token regardless would add a source to the plain reads.
        if (access.firstValue.type != IL_REGISTER_TYPE::NONE)
            access.firstValue = RegisterToken(bench.map.GetFile1Register(0));
        if (access.isDynamicView)
            access.viewIndex = RegisterToken(bench.map.GetFile1Register(0), 0);
        ASSERT_SUCCEEDS(bench.vec4.EmitMemoryAccess(access, *bench.list->GetAt(0), bench.block));
        EXPECT_EQ(TARN::Test::PrintVec4Block(bench.block, bench.map), test.ir);
        const CIRSurfaceAccessInstruction* load = bench.Load();
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->GetResourceKind(), IL_REGISTER_TYPE::UAV);
        // The view number stays 3 in the run-time case too; there the extra source r0.xxxx carries
        // the index.
        EXPECT_EQ(load->GetResourceIndex(), 3u);
        EXPECT_EQ(load->HasIndirectDescriptor(), access.isDynamicView);
        EXPECT_EQ(load->GetDataType(), access.returnType);
    }
}

// The address comes in one register, index in x and offset in y through the swizzle 0x04. The
// opcode is already the raw one while the return type still says STRUCTURED, and the expected
// multiply-add combines the two channels into a byte address. No operand copies appear, because
// loading operands is the handler's work.
TEST(Vec4LoomBMemoryAccess, AStructuredViewBoundByARootAddressIsAddressedByIndexAndOffset)
{
    CShaderRegisterLayout layout;
    ASSERT_TRUE(layout.AppendResourceRange({BINDING_KIND::INLINE_DESCRIPTOR, 0, 0, 0, 0}));
    SLoomBBench bench(2, CLIENT::D3D12, &layout);
    bench.list = TARN::Test::Assemble("LOAD_STRUCTURED r3, r1.x, r2.y, t0");
    const SRegisterReference resource = SRegisterReference::Of(IL_REGISTER_TYPE::RESOURCE, 0);
    const SVec4MemoryAccess access = {.opcode = IR_OPCODE::VEC4_LOAD_RAW_RESOURCE,
                                      .returnType = SHADER_RESOURCE_RETURN_TYPE::STRUCTURED,
                                      .destinationRow = 1,
                                      .address = RegisterToken(bench.map.GetBankRegister(0, 0), 0x04),
                                      .view = 0,
                                      .binding = &resource,
                                      .viewFile = IL_REGISTER_TYPE::RESOURCE};
    ASSERT_SUCCEEDS(bench.vec4.EmitMemoryAccess(access, *bench.list->GetAt(0), bench.block));
    std::vector<IR_OPCODE> opcodes;
    for (const CIRInstruction& instruction : bench.block)
        opcodes.push_back(instruction.Opcode());
    // Two rows: joined for the message and parted after it; the header is the pair that the marker and the copy make.
    EXPECT_EQ(opcodes, (std::vector<IR_OPCODE>{IR_OPCODE::COMBINE_HALVES, IR_OPCODE::VEC4_MAD_I32, IR_OPCODE::BROADCAST_QUAD,
                                               IR_OPCODE::VEC4_AND, IR_OPCODE::VEC4_ADD_I32, IR_OPCODE::VEC4_AND,
                                               IR_OPCODE::UNDEF, IR_OPCODE::VEC4_HEADER_FIELD_COPY,
                                               IR_OPCODE::VEC4_LOAD_RAW_RESOURCE, IR_OPCODE::SPLIT_HALVES}))
        << TARN::Test::PrintVec4Block(bench.block, bench.map);
    const CIRSurfaceAccessInstruction* load = bench.Load();
    ASSERT_NE(load, nullptr);
    // The address and the header, the same two sources as with one row, although the header is
    // built by other instructions here.
    EXPECT_EQ(load->GetSourceCount(), 2u);
}

// A store needs no old value even with a partial mask, unlike a masked load: the message itself
// carries the mask. The printed text does not show it, so STORE_RAW u2.xy looks like a whole write
// here and the next test reads the mask from the field. In the multisampled case the address xyyy
// becomes xyzy, and the move into s0.z has to come before the message that reads it.
TEST(Vec4LoomBStores, EachStoreIsOneWriteOfTheValueAtItsAddress)
{
    using enum SHADER_RESOURCE_TYPE;
    using RT = SHADER_RESOURCE_RETURN_TYPE;
    const struct
    {
        const char* il;
        SHADER_RESOURCE_TYPE shape;
        SHADER_RESOURCE_RETURN_TYPE returnType;
        const char* ir;
    } cases[] = {
        {"STORE_RAW u2.xy, r1.x, r5", NONE, RT::RAW, "COPY s0 = r1\nCOPY s1 = r5\nVEC4_STORE_RAW %1:x2 = s0.xxxx s1\n"},
        {"STORE_STRUCTURED u2, r1.x, r2.y, r5.wzyx", NONE, RT::STRUCTURED,
         "COPY s0 = r1\nCOPY s1 = r2\nCOPY s2 = r5\nVEC4_STORE_STRUCTURED %1:x2 = s0.xxxx s1.yyyy s2.wzyx\n"},
        // A two-dimensional array takes three coordinates.
        {"STORE_TYPED u1, r1.xyzx, r5", TEXTURE_2D_ARRAY, RT::FLOAT,
         "COPY s0 = r1\nCOPY s1 = r5\nVEC4_STORE_TYPED_3D %1:x3 = s0.xyzx s1\n"},
        {"STORE_TYPED u1, r1.x, r5", BUFFER, RT::UINT, "COPY s0 = r1\nCOPY s1 = r5\nVEC4_STORE_TYPED_1D %1:x3 = s0.xxxx s1\n"},
        // The sample index of a multisampled two-dimensional view moves into z, where the address reads it.
        {"STORE_TYPED_MS u1, r1.xy, r5, r6.x", TEXTURE_2D, RT::SINT,
         "COPY s0 = r1\nCOPY s1 = r5\nCOPY s2 = r6\nVEC4_MOV s0.z:i32 = s2.xxxx\nVEC4_STORE_TYPED_3D %1:x3 = s0.xyzy s1\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        SLoomBBench bench;
        bench.stage.viewType = test.shape;
        bench.stage.viewReturnType = test.returnType;
        EXPECT_EQ(bench.Translate(test.il), test.ir);
        EXPECT_SUCCEEDS(bench.status);
        const CIRSurfaceAccessInstruction* store = bench.Store();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->GetResourceKind(), IL_REGISTER_TYPE::UAV);
        // A store names its view as the destination, where a load names it as a source.
        EXPECT_EQ(store->GetResourceIndex(), bench.list->GetAt(0)->GetDestinationRegister(0).number);
    }
}

// Covers what the printed IR of a store leaves out: the channel mask, the data type and the
// binding-table index.
TEST(Vec4LoomBStores, TheFieldsNameTheViewItsFormatAndTheWrittenChannels)
{
    SLoomBBench raw;
    raw.Translate("STORE_RAW u2.xz, r1.x, r5");
    ASSERT_NE(raw.Store(), nullptr);
    EXPECT_EQ(raw.Store()->GetChannelMask(), static_cast<uint32_t>(SHADER_MASK::XZ));

    SLoomBBench typed;
    typed.stage.viewType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    typed.stage.viewReturnType = SHADER_RESOURCE_RETURN_TYPE::UNORM;
    typed.Translate("STORE_TYPED u1, r1.xy, r5");
    ASSERT_NE(typed.Store(), nullptr);
    EXPECT_EQ(typed.Store()->Opcode(), IR_OPCODE::VEC4_STORE_TYPED_2D);
    EXPECT_EQ(typed.Store()->GetDataType(), SHADER_RESOURCE_RETURN_TYPE::UNORM);

    // The binding table does not reach view 300.
    SLoomBBench far;
    far.Translate("STORE_RAW u300, r1.x, r5");
    // A view out of the table's reach is not an error. The store is still made, and the check
    // below asks just that 300 is not passed on as if it were a table index.
    EXPECT_SUCCEEDS(far.status);
    ASSERT_NE(far.Store(), nullptr);
    EXPECT_NE(far.Store()->GetResourceIndex(), 300u);
}

TEST(Vec4LoomBStores, AViewChosenAtRunTimeGivesItsIndexExceptToTheStructuredWrite)
{
    for (const auto& [il, sources] :
         {std::pair{"STORE_RAW u[r4.x + 5], r1.x, r5", 3u}, std::pair{"STORE_STRUCTURED u[r4.x + 5], r1.x, r2.y, r5", 3u}})
    {
        SCOPED_TRACE(il);
        SLoomBBench bench;
        // The bench's own translator replaces the operand loaders, so the run-time index needs the
        // plain class.
        CVec4TranslatorLoomB loomB{
            bench.target.GetWorkarounds(), bench.target.GetPlatform(), 8, SHADER_TYPE::VERTEX, bench.stage, bench.map};
        bench.list = TARN::Test::Assemble(il);
        ASSERT_SUCCEEDS(loomB.TranslateInstruction(0, *bench.list, bench.block));
        const CIRSurfaceAccessInstruction* store = bench.Store();
        ASSERT_NE(store, nullptr);
        ASSERT_EQ(store->GetSourceCount(), sources);
        EXPECT_TRUE(store->GetDynamicIndexFlag());
        // Both writes have three sources, but not the same three. The raw one has address, value
        // and then the view index. The structured one has index, offset and value, so its third
        // source is the scratch register of the value and the view index is not among them.
        if (bench.list->GetAt(0)->GetOpcode() == IL_OPCODE::STORE_RAW)
            EXPECT_EQ(store->Source(2).Register(), bench.map.GetGridRegister(0, 0));
        else
            EXPECT_EQ(store->Source(2).Register(), bench.map.GetBankRegister(0, 2));
    }
}

TEST(Vec4LoomBStores, AnUnsupportedViewIsRefusedAndNothingIsWritten)
{
    using enum SHADER_RESOURCE_TYPE;
    using RT = SHADER_RESOURCE_RETURN_TYPE;
    // The first text is accepted elsewhere for a two-dimensional UNORM view, so here the return
    // type or the shape is what gets it refused. The last case fails because a sample index needs
    // a two-dimensional view.
    ExpectRefusedOnView({
        {"STORE_TYPED u1, r1.xy, r5", TEXTURE_2D, RT::RAW},
        {"STORE_TYPED u1, r1.xy, r5", TEXTURE_CUBE, RT::FLOAT},
        {"STORE_TYPED_MS u1, r1.xyz, r5, r6.x", TEXTURE_3D, RT::FLOAT},
    });
}

// The view's shape and return type pick the message, not the IL opcode alone: ATOMIC_ADD becomes a
// raw, a structured or a typed message in the first three cases. The multisampled AND on a
// two-dimensional view takes the three-coordinate form, with the sample index as the third
// coordinate.
TEST(Vec4LoomBAtomics, EachViewFormTakesItsOwnMessage)
{
    using enum SHADER_RESOURCE_TYPE;
    using RT = SHADER_RESOURCE_RETURN_TYPE;
    const struct
    {
        const char* il;
        SHADER_RESOURCE_TYPE shape;
        SHADER_RESOURCE_RETURN_TYPE returnType;
        IR_OPCODE atomic;
    } cases[] = {
        {"ATOMIC_ADD u1, r1.x, r2.x", NONE, RT::RAW, IR_OPCODE::VEC4_ATOMIC_ADD_RAW},
        {"ATOMIC_ADD u1, r1.xy, r2.x", NONE, RT::STRUCTURED, IR_OPCODE::VEC4_ATOMIC_ADD_STRUCTURED},
        {"ATOMIC_ADD u1, r1.xyz, r2.x", TEXTURE_3D, RT::UINT, IR_OPCODE::VEC4_ATOMIC_ADD_TYPED_3D},
        {"ATOMIC_CMP_STORE u1, r1.xy, r2.x, r3.x", TEXTURE_2D, RT::SINT, IR_OPCODE::VEC4_ATOMIC_CMP_STORE_TYPED_2D},
        {"ATOMIC_DEC_RETURN r0.x, u1, r1.x", NONE, RT::RAW, IR_OPCODE::VEC4_ATOMIC_DEC_RETURN_RAW},
        {"ATOMIC_MIN_RETURN_U32 r0.x, u1, r1.x, r2.x", BUFFER, RT::UINT, IR_OPCODE::VEC4_ATOMIC_MIN_RETURN_TYPED_1D_U32},
        {"ATOMIC_AND_RETURN_MS r0.x, u1, r1.xy, r2.x, r3.x", TEXTURE_2D, RT::UINT, IR_OPCODE::VEC4_ATOMIC_AND_RETURN_TYPED_3D},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        SLoomBBench bench;
        bench.stage.viewType = test.shape;
        bench.stage.viewReturnType = test.returnType;
        const std::string ir = bench.Translate(test.il);
        ASSERT_SUCCEEDS(bench.status) << ir;
        // Relies on the order of IR_OPCODE: the atomics with a result have to lie from
        // VEC4_ATOMIC_ADD_RETURN_RAW up to, but not including, VEC4_STORE_RAW.
        // VEC4_ATOMIC_DEC_RETURN_RAW falls inside and is looked up with Load; VEC4_ATOMIC_ADD_RAW
        // falls outside and is looked up with Store. An opcode added in the wrong place would send
        // the search to the wrong kind and end in a null message.
        const bool returns = test.atomic >= IR_OPCODE::VEC4_ATOMIC_ADD_RETURN_RAW && test.atomic < IR_OPCODE::VEC4_STORE_RAW;
        const CIRSurfaceAccessInstruction* message = returns ? bench.Load() : bench.Store();
        ASSERT_NE(message, nullptr) << ir;
        EXPECT_EQ(message->Opcode(), test.atomic);
        EXPECT_EQ(message->GetResourceIndex(), 1u);
    }
}

// For r0.y the old r0 is copied into t0 first, then y alone takes the returned value. The last
// copy writes the whole of r0, so without the first one x, z and w would be lost. In the compare
// cases a swap of s2.zzzz and s1.yyyy would still look like a well-formed message, and it is the
// order in the expected text that catches it.
TEST(Vec4LoomBAtomics, TheIRSaysWhatEachAtomicReadsAndWhereItsResultGoes)
{
    const struct
    {
        const char* il;
        SHADER_RESOURCE_TYPE shape;
        SHADER_RESOURCE_RETURN_TYPE returnType;
        const char* ir;
    } cases[] = {
        {"ATOMIC_ADD u1, r1.x, r2.y", SHADER_RESOURCE_TYPE::NONE, SHADER_RESOURCE_RETURN_TYPE::RAW,
         "COPY s0 = r1\nCOPY s1 = r2\nVEC4_ATOMIC_ADD_RAW %1:x2 = s0.xxxx s1.yyyy\n"},
        // The old value comes back in x of the second row, and every written channel takes it; a partial mask keeps the rest
        // of the destination.
        {"ATOMIC_ADD_RETURN r0.y, u1, r1.x, r2.x", SHADER_RESOURCE_TYPE::NONE, SHADER_RESOURCE_RETURN_TYPE::RAW,
         "COPY s0 = r1\nCOPY s1 = r2\nCOPY t0 = r0\nVEC4_ATOMIC_ADD_RETURN_RAW t1 %1:x2 = s0.xxxx s1.xxxx\n"
         "VEC4_MOV t0.y:f32 = t1.xxxx\nCOPY r0 = t0\n"},
        // The sample index moves into z, where the address reads it.
        {"ATOMIC_ADD_RETURN_MS r0, u1, r1.xy, r2.x, r3.x", SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::UINT,
         "COPY s0 = r1\nCOPY s1 = r2\nCOPY s2 = r3\nVEC4_MOV s0.z:i32 = s2.xxxx\n"
         "VEC4_ATOMIC_ADD_RETURN_TYPED_3D t1 %1:x3 = s0.xyzy s1.xxxx\nVEC4_MOV t0:f32 = t1.xxxx\nCOPY r0 = t0\n"},
        // The IL names the comparand first and the value to store second; the message carries the value as its data and
        // the comparand after it.
        {"ATOMIC_CMP_STORE u1, r1.x, r2.y, r3.z", SHADER_RESOURCE_TYPE::NONE, SHADER_RESOURCE_RETURN_TYPE::RAW,
         "COPY s0 = r1\nCOPY s1 = r2\nCOPY s2 = r3\nVEC4_ATOMIC_CMP_STORE_RAW %1:x3 = s0.xxxx s2.zzzz s1.yyyy\n"},
        {"ATOMIC_CMP_EXCHANGE_RETURN r0, u1, r1.x, r2.y, r3.z", SHADER_RESOURCE_TYPE::NONE, SHADER_RESOURCE_RETURN_TYPE::RAW,
         "COPY s0 = r1\nCOPY s1 = r2\nCOPY s2 = r3\nVEC4_ATOMIC_CMP_EXCHANGE_RETURN_RAW t1 %1:x3 = s0.xxxx s2.zzzz s1.yyyy\n"
         "VEC4_MOV t0:f32 = t1.xxxx\nCOPY r0 = t0\n"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        SLoomBBench bench;
        bench.stage.viewType = test.shape;
        bench.stage.viewReturnType = test.returnType;
        EXPECT_EQ(bench.Translate(test.il), test.ir);
        EXPECT_SUCCEEDS(bench.status);
    }
}

TEST(Vec4LoomBAtomics, AFormWithoutAMessageIsRefusedAndNothingIsMade)
{
    using enum SHADER_RESOURCE_TYPE;
    using RT = SHADER_RESOURCE_RETURN_TYPE;
    // Each refused text fails for its view, not for its syntax: the decrement is accepted on a RAW
    // view and ATOMIC_ADD on a two-coordinate structured one in the tests above.
    ExpectRefusedOnView({
        // The decrement has a raw form only.
        {"ATOMIC_DEC_RETURN r0.x, u1, r1.xy", NONE, RT::STRUCTURED},
        {"ATOMIC_DEC_RETURN r0.x, u1, r1.xy", TEXTURE_2D, RT::UINT},
        // A multisampled atomic needs a two-dimensional view.
        {"ATOMIC_ADD_RETURN_MS r0.x, u1, r1.xyz, r2.x, r3.x", TEXTURE_3D, RT::UINT},
        {"ATOMIC_ADD u1, r1.xy, r2.x", TEXTURE_CUBE, RT::UINT},
        {"ATOMIC_ADD u1, r1.xy, r2.x", TEXTURE_2D, RT::NONE},
    });
}

TEST(Vec4LoomBAtomics, AnAtomicWithoutAResultOnAViewChosenAtRunTimeIsRefused)
{
    // Its message cannot carry the view's index; the view that the register number names is not the one meant.
    SLoomBBench bench;
    CVec4TranslatorLoomB loomB{
        bench.target.GetWorkarounds(), bench.target.GetPlatform(), 8, SHADER_TYPE::VERTEX, bench.stage, bench.map};
    // RAW is a form that the other atomics here are accepted with, so the refusal points at the
    // view chosen at run time.
    bench.stage.viewReturnType = SHADER_RESOURCE_RETURN_TYPE::RAW;
    bench.list = TARN::Test::Assemble("ATOMIC_OR u[r4.x + 1], r1.x, r2.x");
    // The returning atomic can take such a view, as the EmitMemoryAccess test shows with its
    // trailing index source. The refusal has to come before r4 or r1 is loaded, or the block would
    // not be empty.
    EXPECT_EQ(loomB.TranslateInstruction(0, *bench.list, bench.block).word, ErrorCode::ERROR_FLAG);
    EXPECT_TRUE(bench.block.IsEmpty());
}

// The operation has no address operand in the IL, so the handler makes a zero address itself. The
// old value arrives in x of t1. For r0.x it is already in the right channel and a plain copy is
// enough; for r0.xz it has to be spread with t1.xxxx, as the second half checks.
TEST(Vec4LoomBCounter, TheCounterReadsAtAddressZeroAndGivesTheOldValue)
{
    SLoomBBench bench;
    EXPECT_EQ(bench.Translate("COUNTER_INCREMENT r0.x, u3"),
              "VEC4_MOV s0:f32 = #0\nVEC4_COUNTER_INCREMENT t1 %1 = s0\nCOPY t0 = t1\nVEC4_MOV r0.x:f32 = t0\n");
    ASSERT_SUCCEEDS(bench.status);
    const CIRSurfaceAccessInstruction* counter = bench.Load();
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->GetResourceIndex(), 3u);
    EXPECT_EQ(counter->GetResourceKind(), IL_REGISTER_TYPE::UAV);

    // Other channels take the value in each; a view past 255 keeps no binding-table index.
    SLoomBBench wide;
    // Two things are tested at once: a destination mask other than x, and a view number beyond the
    // binding table. The text is searched for its two telling parts and not compared whole.
    const std::string ir = wide.Translate("COUNTER_DECREMENT r0.xz, u300");
    ASSERT_SUCCEEDS(wide.status);
    EXPECT_NE(ir.find("VEC4_COUNTER_DECREMENT"), std::string::npos) << ir;
    EXPECT_NE(ir.find("VEC4_MOV t0.xz:f32 = t1.xxxx"), std::string::npos) << ir;
    ASSERT_NE(wide.Load(), nullptr);
    EXPECT_NE(wide.Load()->GetResourceIndex(), 300u);
}

TEST(Vec4LoomBCounter, TwoRowsAreJoinedAroundTheMessage)
{
    SLoomBBench bench(2);
    const std::string ir = bench.Translate("COUNTER_INCREMENT r0.x, u3");
    ASSERT_SUCCEEDS(bench.status);
    std::vector<IR_OPCODE> opcodes;
    for (const CIRInstruction& instruction : bench.block)
        opcodes.push_back(instruction.Opcode());
    // The join comes before anything else, even before the zero is moved into the address.
    EXPECT_EQ(opcodes.front(), IR_OPCODE::COMBINE_HALVES) << ir;
    // Two joins and two splits, one pair more than the raw load with two rows, which joins its
    // result alone.
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), IR_OPCODE::COMBINE_HALVES), 2) << ir;
    EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), IR_OPCODE::SPLIT_HALVES), 2) << ir;
}

} // namespace
} // namespace TARN

namespace TARN
{
namespace
{

TEST(Vec4LoomBTypedLoads, EachShapeTakesItsReadAndTheViewSwizzlePicksFromWhatWasRead)
{
    using enum SHADER_RESOURCE_TYPE;
    using RT = SHADER_RESOURCE_RETURN_TYPE;
    const struct
    {
        const char* il;
        SHADER_RESOURCE_TYPE shape;
        // A format that needs conversion changes the instructions after the read. For R16_UNORM
        // the multiply writes the whole of t1, so y, z and w are filled after it. For RESERVED_9
        // an element spans two texels: x = 5 is read at 10 and 11. Each 32-bit channel is high
        // part × 0x10000 + low part, so 0x1234 and 0x5678 give 0x12345678. The results gather in
        // q0 because the second read overwrites t1, and the unmasked multiply-add goes first
        // because it writes all of q0.
        SURFACE_FORMAT format;
        // Turns on the context option that moves the slice of a one-dimensional array to z. The
        // same text then expects the three-coordinate opcode and xyyw in place of xyzw.
        bool isSliceInZ;
        const char* ir;
    } cases[] = {
        // A whole unswizzled element of a format that the port converts itself is copied.
        {"LOAD_TYPED r3, r1.xy, u1", TEXTURE_2D, SURFACE_FORMAT::UNKNOWN, false,
         "COPY s0 = r1\nVEC4_LOAD_TYPED_2D t1 %1:x2 = s0.xyyy\nCOPY t0 = t1\nCOPY r3 = t0\n"},
        // A partial mask loads the old value first; the view's swizzle picks the channels.
        {"LOAD_TYPED r3.xy, r1.x, u1.yxzw", BUFFER, SURFACE_FORMAT::UNKNOWN, false,
         "COPY s0 = r1\nCOPY t0 = r3\nVEC4_LOAD_TYPED_1D t1 %1:x2 = s0.xxxx\nVEC4_MOV t0.xy:f32 = t1.yxzw\nCOPY r3 = t0\n"},
        {"LOAD_TYPED r3, r1.xyzw, u1", TEXTURE_2D_ARRAY, SURFACE_FORMAT::UNKNOWN, false,
         "COPY s0 = r1\nVEC4_LOAD_TYPED_3D t1 %1:x2 = s0\nCOPY t0 = t1\nCOPY r3 = t0\n"},
        // A one-dimensional array: coordinate and slice, or under the context's option the three-coordinate read with the
        // slice repeated in z.
        {"LOAD_TYPED r3, r1.xyzw, u1", TEXTURE_1D_ARRAY, SURFACE_FORMAT::UNKNOWN, false,
         "COPY s0 = r1\nVEC4_LOAD_TYPED_2D t1 %1:x2 = s0\nCOPY t0 = t1\nCOPY r3 = t0\n"},
        {"LOAD_TYPED r3, r1.xyzw, u1", TEXTURE_1D_ARRAY, SURFACE_FORMAT::UNKNOWN, true,
         "COPY s0 = r1\nVEC4_LOAD_TYPED_3D t1 %1:x2 = s0.xyyw\nCOPY t0 = t1\nCOPY r3 = t0\n"},
        // A format that the port returns as raw bits is converted in place.
        {"LOAD_TYPED r3, r1.x, u1", TEXTURE_1D, SURFACE_FORMAT::R16_UNORM, false,
         "COPY s0 = r1\nVEC4_LOAD_TYPED_1D t1 %1:x2 = s0.xxxx\nVEC4_U16_TO_F32 t1 = t1\nVEC4_MUL_F32 t1 = t1 #0x37800080\n"
         "VEC4_MOV t1.yz = #0\nVEC4_MOV t1.w = #0x3f800000\nCOPY t0 = t1\nCOPY r3 = t0\n"},
        // Four 32-bit channels: two reads of four 16-bit parts each, joined.
        {"LOAD_TYPED r3, r1.xy, u1", TEXTURE_2D, SURFACE_FORMAT::RESERVED_9, false,
         "COPY s0 = r1\nVEC4_MUL_IMM_U32 %1 = s0.xyyy #0x2\nVEC4_MUL_IMM_U32 %1.yzw = s0.xyyy #0x1\n"
         "VEC4_LOAD_TYPED_2D t1 %2:x2 = %1\nVEC4_MAD_I32 q0 = t1.yyyy #0x10000 t1.xxxx\n"
         "VEC4_MAD_I32 q0.y = t1.wwww #0x10000 t1.zzzz\nVEC4_ADD_IMM_U32 %1.x = %1 #0x1\nVEC4_LOAD_TYPED_2D t1 %3:x2 = %1\n"
         "VEC4_MAD_I32 q0.z = t1.yyyy #0x10000 t1.xxxx\nVEC4_MAD_I32 q0.w = t1.wwww #0x10000 t1.zzzz\nCOPY t1 = q0\n"
         "COPY t0 = t1\nCOPY r3 = t0\n"},
        // A multisampled two-dimensional view reads its sample index from z, whatever the address swizzle's third
        // selector; a two-dimensional array shifts its slice by the sample count and adds the index below it.
        {"LOAD_TYPED_MS r3, r1.xy, u1, r2.w", TEXTURE_2D, SURFACE_FORMAT::UNKNOWN, false,
         "COPY s0 = r1\nCOPY s2 = r2\nVEC4_MOV s0.z:i32 = s2.wwww\nVEC4_LOAD_TYPED_3D t1 %1:x2 = s0.xyzy\nCOPY t0 = t1\n"
         "COPY r3 = t0\n"},
        {"LOAD_TYPED_MS r3, r1.xyz, u1, r2.w", TEXTURE_2D_ARRAY, SURFACE_FORMAT::UNKNOWN, false,
         "COPY s0 = r1\nCOPY s2 = r2\nVEC4_SAMPLE_COUNT q0 %1 = h\nVEC4_ADD_I32 q0.w = q0.wwww #0xffffffff\n"
         "VEC4_SHL s0.z = s0.zzzz q0.wwww\nVEC4_ADD_I32 s0.z = s0.zzzz s2.wwww\nVEC4_LOAD_TYPED_3D t1 %2:x2 = s0.xyzz\n"
         "COPY t0 = t1\nCOPY r3 = t0\n"},
        // The slice and the sample index are the channels that the IL swizzles name.
        {"LOAD_TYPED_MS r3, r1.yxwz, u1, r2.w", TEXTURE_2D_ARRAY, SURFACE_FORMAT::UNKNOWN, false,
         "COPY s0 = r1\nCOPY s2 = r2\nVEC4_SAMPLE_COUNT q0 %1 = h\nVEC4_ADD_I32 q0.w = q0.wwww #0xffffffff\n"
         "VEC4_SHL s0.w = s0.wwww q0.wwww\nVEC4_ADD_I32 s0.w = s0.wwww s2.wwww\nVEC4_LOAD_TYPED_3D t1 %2:x2 = s0.yxwz\n"
         "COPY t0 = t1\nCOPY r3 = t0\n"},
    };
    // In the multisampled array cases the slice is shifted left by the returned w minus one, and
    // the sample index is added. With w = 3, slice 5 and sample 1 this gives (5 << 2) + 1 = 21.
    // The arithmetic happens in the channel that holds the slice, z for r1.xyz and w for r1.yxwz,
    // so the address swizzle still finds it.
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        SLoomBBench bench;
        bench.target.Set(CONTEXT_OPTION::ONE_DIMENSIONAL_ARRAY_SLICE_IN_Z, test.isSliceInZ);
        bench.stage.viewType = test.shape;
        bench.stage.viewReturnType = RT::FLOAT;
        // The format belongs to view 1, the u1 that all these texts name, and has to be declared
        // before the translation reads it.
        bench.shader->GetViewDeclarations()->SetSurfaceFormat(1, test.format);
        EXPECT_EQ(bench.Translate(test.il), test.ir);
        EXPECT_SUCCEEDS(bench.status);
        const CIRSurfaceAccessInstruction* load = bench.Load();
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->GetResourceKind(), IL_REGISTER_TYPE::UAV);
        EXPECT_EQ(load->GetResourceIndex(), 1u);
        // The data type stays the view's own, also where the handler converts raw bits after the
        // read.
        EXPECT_EQ(load->GetDataType(), RT::FLOAT);
    }
}

TEST(Vec4LoomBTypedLoads, UnderTheContextsOptionEveryTypedAccessReadsAOneDimensionalArraysSliceFromZ)
{
    // The three-coordinate message, the address still loaded in x and y, its third selector repeating the second.
    const struct
    {
        const char* il;
        IR_OPCODE plain;
        IR_OPCODE withOption;
        // The expected address swizzle with the option on. For r1.xyzw, 0xE4 turns into 0xD4: the
        // third selector changes from z to y. For r1.xzwy, 0x78 turns into 0x68: the third changes
        // from w to z, the second one's channel. So it is the second selector that is repeated,
        // not always y.
        uint8_t swizzle;
    } cases[] = {
        {"LOAD_TYPED r3, r1.xyzw, u1", IR_OPCODE::VEC4_LOAD_TYPED_2D, IR_OPCODE::VEC4_LOAD_TYPED_3D, 0xD4},
        {"STORE_TYPED u1, r1.xyzw, r5", IR_OPCODE::VEC4_STORE_TYPED_2D, IR_OPCODE::VEC4_STORE_TYPED_3D, 0xD4},
        {"ATOMIC_ADD u1, r1.xzwy, r2.x", IR_OPCODE::VEC4_ATOMIC_ADD_TYPED_2D, IR_OPCODE::VEC4_ATOMIC_ADD_TYPED_3D, 0x68},
        {"ATOMIC_ADD_RETURN r0, u1, r1.xyzw, r2.x", IR_OPCODE::VEC4_ATOMIC_ADD_RETURN_TYPED_2D,
         IR_OPCODE::VEC4_ATOMIC_ADD_RETURN_TYPED_3D, 0xD4},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.il);
        for (const bool isOn : {false, true})
        {
            SCOPED_TRACE(isOn);
            SLoomBBench bench;
            bench.target.Set(CONTEXT_OPTION::ONE_DIMENSIONAL_ARRAY_SLICE_IN_Z, isOn);
            bench.stage.viewType = SHADER_RESOURCE_TYPE::TEXTURE_1D_ARRAY;
            bench.stage.viewReturnType = SHADER_RESOURCE_RETURN_TYPE::UINT;
            bench.Translate(test.il);
            ASSERT_SUCCEEDS(bench.status);
            // The load and the returning atomic are found by Load, the store and the plain atomic
            // by Store; each text makes one message, so the fallback cannot pick up a different
            // one.
            const CIRSurfaceAccessInstruction* message = bench.Load() ? bench.Load() : bench.Store();
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->Opcode(), isOn ? test.withOption : test.plain);
            // With the option off the message has to keep the swizzle of the IL unchanged, so the
            // expected value is read from the instruction itself.
            const uint8_t swizzle = static_cast<uint8_t>(bench.list->GetAt(0)->GetSourceRegister(0).swizzle);
            EXPECT_EQ(message->Source(0).Swizzle(), isOn ? test.swizzle : swizzle);
        }
    }
}

// With r4.y = 3 the text goes as follows: q0 takes r4, spreads 3 to all channels, and s1 becomes 3
// + 2 = 5, the view to read. A typed read has one address register, so the index sits in s1, where
// the structured load above needed the third register for it.
TEST(Vec4LoomBTypedLoads, AViewChosenAtRunTimeGivesItsIndexAfterTheAddress)
{
    // The class's own loaders, which read the index of a view.
    SLoomBBench bench;
    bench.stage.viewType = SHADER_RESOURCE_TYPE::TEXTURE_2D;
    bench.stage.viewReturnType = SHADER_RESOURCE_RETURN_TYPE::SINT;
    CVec4TranslatorLoomB loomB{
        bench.target.GetWorkarounds(), bench.target.GetPlatform(), 8, SHADER_TYPE::VERTEX, bench.stage, bench.map};
    bench.list = TARN::Test::Assemble("LOAD_TYPED r3, r1.xy, u[r4.y + 2]");
    ASSERT_SUCCEEDS(loomB.TranslateInstruction(0, *bench.list, bench.block));
    EXPECT_EQ(TARN::Test::PrintVec4Block(bench.block, bench.map),
              "COPY s0 = r1\nCOPY q0 = r4\nVEC4_MOV q0:f32 = q0.yyyy\nVEC4_ADD_I32 s1 = q0 #0x2\n"
              "VEC4_LOAD_TYPED_2D t1 %1:x2 = s0.xyyy s1.yyyy\nCOPY t0 = t1\nCOPY r3 = t0\n");
    const CIRSurfaceAccessInstruction* load = bench.Load();
    ASSERT_NE(load, nullptr);
    EXPECT_TRUE(load->HasIndirectDescriptor());
}

TEST(Vec4LoomBTypedLoads, AnUnsupportedViewIsRefusedAndNothingIsRead)
{
    using enum SHADER_RESOURCE_TYPE;
    using RT = SHADER_RESOURCE_RETURN_TYPE;
    // The three reasons match those of the typed stores: a RAW return type on a typed access, a
    // cube view, and a sample index on a view that is not two-dimensional.
    ExpectRefusedOnView({
        {"LOAD_TYPED r3, r1.xy, u1", TEXTURE_2D, RT::RAW},
        {"LOAD_TYPED r3, r1.xy, u1", TEXTURE_CUBE, RT::FLOAT},
        {"LOAD_TYPED_MS r3, r1.xyz, u1, r2.x", TEXTURE_3D, RT::FLOAT},
    });
}

} // namespace
} // namespace TARN
