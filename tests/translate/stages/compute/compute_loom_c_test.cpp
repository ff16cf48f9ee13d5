/*
 * Exercises the LoomC compute layer by itself, each case on a fresh bench, so labels, registers
 * and declarations from one case cannot reach the next. IL text goes through the bench's
 * Translate; the tests then compare the returned status words, the log of the SIMD path behind the
 * layer, and the IR left in the block. Label, query and sampler-message tests call the layer
 * directly. Payload tests set up the shader first, then call BuildPayloadDeclarations, and after
 * that read the declarations together with the register map, which must agree on where each value
 * lies.
 */
#include "tests/translate/stages/compute/compute_bench.h"

#include "compiler/target/register_layout.h"
#include "compiler/target/workarounds.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/stage_translators.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

// Raw status words, so that a table row can hold the expected result and a mismatch prints as a
// number.
constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;
constexpr RENDER_CORE_FAMILY LOOM_C = RENDER_CORE_FAMILY::LOOM_C;

// The bench stays at LoomC for both rows. The family under test is written into a copy of the
// platform, so the factory has to choose by the platform it is handed.
TEST(ComputeLoomCFactory, MakesTheLoomCLayerForLoomCAndTheNewestCore)
{
    struct SCase
    {
        RENDER_CORE_FAMILY family;
        bool isMade;
    };
    const SCase cases[] = {{LOOM_C, true}, {RENDER_CORE_FAMILY::NEWEST, true}};
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(static_cast<uint32_t>(test.family));
        SComputeBench bench(16, LOOM_C);
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = test.family;
        CRefPtr<CComputeShaderTranslator> made;
        const ErrorCode status = CreateComputeShaderTranslator(made, bench.target.GetWorkarounds(), platform, 16, *bench.shader,
                                                               0, bench.map, bench.kernel);
        EXPECT_EQ(status.Succeeded(), test.isMade);
        EXPECT_EQ(made != nullptr, test.isMade);
        // The checks above do not stop the test, so a creation that failed would otherwise be
        // dereferenced here.
        if (made)
        {
            EXPECT_NE(made->GetPathTranslator(), nullptr);
        }
    }
}

// Two observations tell who handled an opcode: the path's log shows what was passed on, and a
// block that is not empty shows that the layer emitted IR itself.
TEST(ComputeLoomCDispatch, KeepsItsOwnRangesAndSendsTheRestOn)
{
    struct SCase
    {
        const char* il;
        uint32_t status;
        // What the SIMD path was asked for, in order. An entry is not always a forwarded
        // instruction: SYNC asks the path for a barrier id and still emits its own IR.
        std::vector<std::string> log;
        bool emits;
    };
    // MOV appears twice because the operands decide: general registers go to the path, pointer
    // registers stay here. A failed status with an empty log means that the layer refused the
    // opcode itself instead of passing it on.
    const SCase cases[] = {
        {"MOV r0, r1", g_cOk, {"forward MOV r0, r1"}, false},
        {"MOV ptr0, ptr1", g_cOk, {}, true},
        {"SYNC control(1)", g_cOk, {"barrier id"}, true},
        {"SYNC_VOTE r0.x, r1.x", g_cFailed, {}, false},
        // The surface-block and surface-message range and the address-window opcodes are this level's own; the windows
        // are in the payload only where the kernel uses generic addresses.
        {"PARAM_SET_TABLE r0, r1, r2, r3, r4", g_cOk, {}, true},
        {"RESULT_QWORD_B r0, r1", g_cOk, {}, true},
        {"IS_PRIVATE_PTR r0.x, r1.x", g_cFailed, {}, false},
        {"DISCARD_CMP_F32.lt r0.x, r1.x", g_cOk, {"forward DISCARD_CMP_F32.lt r0.x, r1.x"}, false},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(16, LOOM_C);
        // SYNC checks the group's size and refuses a group with an empty side, so every row gets a
        // valid group, whether its opcode looks at it or not.
        bench.shader->DeclareThreadGroupSize(8, 1, 1);
        // Comparing with a one-element vector also checks that the text gave exactly one status.
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{test.status});
        EXPECT_EQ(bench.Path().log, test.log);
        EXPECT_EQ(!bench.block.IsEmpty(), test.emits);
    }
}

// The list holds one instruction, at index 0, so index 1 is the first that finds nothing. The
// layer has to answer with a zero word and leave the block as it was.
TEST(ComputeLoomCDispatch, AnIndexWithoutAnInstructionTranslatesNothing)
{
    SComputeBench bench(16, LOOM_C);
    bench.list = TARN::Test::Assemble("PARAM_SET_TABLE r0, r1, r2, r3, r4");
    EXPECT_EQ(bench.layer->TranslateInstruction(1, *bench.list, bench.block).word, 0u);
    EXPECT_TRUE(bench.block.IsEmpty());
}

// One MOV is expected for each channel of the destination: r0.xy gives two, r0.x one. The source
// operand chooses the value: zero for a view or a constant buffer, all ones for shared memory. A
// plain register names no memory and is refused with no IR.
TEST(ComputeLoomCDispatch, TheNullAddressIsZeroWhereTheAddressIsPlain)
{
    struct SCase
    {
        const char* il;
        uint32_t status;
        const char* ir;
    };
    const SCase cases[] = {
        {"NULL_PTR r0.xy, u0", g_cOk, "MOV (8) r0.x.0 = #0\nMOV (8) r0.y.0 = #0\n"},
        {"NULL_PTR r0.x, cb0", g_cOk, "MOV (8) r0.x.0 = #0\n"},
        // Shared memory keeps the LoomA form: all ones.
        {"NULL_PTR r0.x, g0", g_cOk, "MOV (8) r0.x.0 = #0xffffffff\n"},
        {"NULL_PTR r0.x, r1", g_cFailed, ""},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(8, LOOM_C);
        ASSERT_EQ(bench.Translate(test.il), std::vector<uint32_t>{test.status});
        EXPECT_EQ(bench.Print(), test.ir);
    }
}

// ---- The barrier

TEST(ComputeLoomCBarrier, WaitsWhereTheGroupTakesSeveralThreadsAndFencesTheViews)
{
    // One barrier: the lanes and group size that decide whether there is anything to wait for, the
    // flags and views that decide the fence, and what the emitted instruction should report.
    struct SCase
    {
        const char* name;
        uint32_t width;
        std::array<uint32_t, 3> group; ///< all 0: a variable size
        // The flag bits of SYNC as the rows use them: 1 asks for the wait, 4 and 8 are the two
        // memory flags. Bit 32, the sampler flag, has its own test below.
        uint32_t control;
        // How many views are declared, numbered from 0. A memory flag yields a fence only when
        // there is at least one.
        uint32_t views;
        uint32_t status;
        // Whether the barrier waits for the other threads of the group.
        bool gateway;
        bool dataFence;
        FENCE_MODE mode;
    };
    using enum FENCE_MODE;
    // The wait depends on threads, not lanes: 64 / 16 = 4 hardware threads must meet, while 8 x 4
    // x 1 = 32 at 32 lanes fits in one and needs no meeting. A variable size cannot be divided
    // beforehand, so the wait stays.
    const SCase cases[] = {
        {"64 threads at 16 lanes: 4 threads", 16, {64, 1, 1}, 1, 0, g_cOk, true, false, NONE},
        {"8 threads at 8 lanes: one thread", 8, {8, 1, 1}, 1, 0, g_cOk, false, false, NONE},
        {"32 threads at 32 lanes: one thread", 32, {8, 4, 1}, 1, 0, g_cOk, false, false, NONE},
        {"a variable size", 16, {0, 0, 0}, 1, 0, g_cOk, true, false, NONE},
        {"no wait without its flag", 16, {64, 1, 1}, 4, 1, g_cOk, false, true, NONE},
        {"memory flag A with views", 16, {8, 1, 1}, 4, 2, g_cOk, false, true, NONE},
        {"memory flag B with views", 16, {8, 1, 1}, 8, 1, g_cOk, false, true, NONE},
        {"a memory flag without views", 16, {8, 1, 1}, 4 | 8, 0, g_cOk, false, false, NONE},
        // The group's size is checked even where the barrier does not wait.
        {"an empty group", 16, {0, 4, 1}, 4, 1, g_cFailed, false, false, NONE},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SComputeBench bench(test.width, LOOM_C);
        // Three zeros stand for a variable size. The empty group {0, 4, 1} differs from that, so
        // it takes the other branch and reaches the layer as a fixed size with an empty side.
        if (test.group == std::array<uint32_t, 3>{})
            bench.shader->DeclareVariableThreadGroupSize();
        else
            bench.shader->DeclareThreadGroupSize(test.group[0], test.group[1], test.group[2]);
        for (uint32_t view = 0; view < test.views; ++view)
            bench.shader->GetViewDeclarations()->Declare(view);
        ASSERT_EQ(bench.Translate("SYNC control(" + std::to_string(test.control) + ")"), std::vector<uint32_t>{test.status});
        if (test.status != g_cOk)
        {
            // A refused barrier must leave nothing behind, and there is then no instruction for
            // the checks below to read.
            EXPECT_TRUE(bench.block.IsEmpty());
            continue;
        }
        // From LoomC on the barrier's kind gives it a response.
        ASSERT_EQ(bench.Print(), "SYNC (8) r0 = addr0\n");
        // The cast is unchecked. It rests on the fatal comparison above, which has shown that the
        // block's one instruction is a SYNC.
        const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
        EXPECT_EQ(barrier.HasGatewayBarrier(), test.gateway);
        EXPECT_EQ(barrier.HasDataCacheFence(), test.dataFence);
        EXPECT_FALSE(barrier.HasRenderCacheFence());
        EXPECT_EQ(barrier.GetFenceMode(), test.mode);
    }
}

// Control 1 | 4 | 32 = 37 asks for the wait, a data fence and the sampler together. The group
// takes 64 / 16 = 4 threads and one view is declared, so neither the wait nor the fence drops out.
// The mode becomes SCOPE_A, where the rows without the sampler flag have NONE.
TEST(ComputeLoomCBarrier, TheSamplerFlagWidensTheFenceAndWaitsForTheSampler)
{
    SComputeBench bench(16, LOOM_C);
    bench.shader->DeclareThreadGroupSize(64, 1, 1);
    bench.shader->GetViewDeclarations()->Declare(0);
    EXPECT_EQ(bench.Translate("SYNC control(" + std::to_string(1 | 4 | 32) + ")"), std::vector<uint32_t>{g_cOk});
    // The flush sends the barrier's word after the barrier.
    EXPECT_EQ(bench.Print(), "SYNC (8) r0 = addr0\nSAMPLER_FLUSH (32) tmp = addr0\n");
    const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
    EXPECT_TRUE(barrier.HasGatewayBarrier());
    EXPECT_TRUE(barrier.HasDataCacheFence());
    EXPECT_EQ(barrier.GetFenceMode(), FENCE_MODE::SCOPE_A);
}

// Calls the emitter directly, past the SYNC translation. With control 1 the sampler bit is clear,
// so the emitter itself must refuse and emit nothing.
TEST(ComputeLoomCBarrier, TheSamplerMessageIsRefusedWithoutItsFlag)
{
    SComputeBench bench(16, LOOM_C);
    bench.list = TARN::Test::Assemble("SYNC control(1)");
    EXPECT_EQ(bench.LoomC().EmitSyncSamplerMessage(*bench.list->GetAt(0), bench.block).word, g_cFailed);
    EXPECT_TRUE(bench.block.IsEmpty());
}

// ---- Labels

TEST(ComputeLoomCLabels, AnIlLabelKeepsItsIdAndIsPlacedOnce)
{
    // The second argument of GetLabelId says whether the label is being placed or just named by a
    // jump. Jumps may come before their label, so naming it any number of times gives the same id
    // and leaves it undefined; placing it keeps that id.
    SComputeBench bench(16, LOOM_C);
    CComputeShaderTranslatorLoomC& layer = bench.LoomC();
    uint32_t first = 0;
    uint32_t again = 0;
    uint32_t other = 0;
    ASSERT_TRUE(layer.GetLabelId(40, false, first).Succeeded());
    ASSERT_TRUE(layer.GetLabelId(40, false, again).Succeeded());
    ASSERT_TRUE(layer.GetLabelId(7, false, other).Succeeded());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    EXPECT_FALSE(layer.IsLabelDefined(40));
    ASSERT_TRUE(layer.GetLabelId(40, true, again).Succeeded());
    EXPECT_EQ(again, first);
    EXPECT_TRUE(layer.IsLabelDefined(40));
    // Neither number was asked for: 39 lies just beside a defined label, and 1000 far above every
    // label used here.
    EXPECT_FALSE(layer.IsLabelDefined(39));
    EXPECT_FALSE(layer.IsLabelDefined(1000));
    // A label can be placed once. A second placement would give its jumps two targets.
    EXPECT_EQ(layer.GetLabelId(40, true, again).word, g_cFailed);
    // The SIMD path reaches the same labels.
    ASSERT_TRUE(layer.MapStageLabelKey(7, true, again).Succeeded());
    // Label 7 got its id through GetLabelId and is placed through the stage interface, so both
    // must look in one table.
    EXPECT_EQ(again, other);
    EXPECT_TRUE(layer.IsStageLabelKeyDefined(7));
    // A label above the inline bits lands on the heap.
    ASSERT_TRUE(layer.GetLabelId(300, true, other).Succeeded());
    EXPECT_TRUE(layer.IsLabelDefined(300));
    // Making room for label 300 must not lose what was recorded for the smaller ones.
    EXPECT_TRUE(layer.IsLabelDefined(40));
}

// The loop names limit - 2 different labels and the last id equals that count, so ids run on
// without gaps from 1. The next call names a number not seen before, which would need one more id,
// and has to fail.
TEST(ComputeLoomCLabels, TheLabelCounterHasALimit)
{
    SComputeBench bench(16, LOOM_C);
    CComputeShaderTranslatorLoomC& layer = bench.LoomC();
    uint32_t id = 0;
    for (uint32_t number = 1; number < g_cLabelLimit - 1; ++number)
        ASSERT_TRUE(layer.GetLabelId(number, false, id).Succeeded());
    EXPECT_EQ(id, g_cLabelLimit - 2);
    EXPECT_EQ(layer.GetLabelId(g_cLabelLimit, false, id).word, g_cFailed);
}

// The stage word holds the bytes of an address here: addresses become wide once it is 8.
TEST(ComputeLoomCQueries, AddressesAndTheStatelessIndex)
{
    SComputeBench bench(16, LOOM_C, CLIENT::OPENCL);
    CComputeShaderTranslatorLoomC& layer = bench.LoomC();
    EXPECT_FALSE(layer.UsesWideAddresses());
    bench.shader->SetStageWord(8);
    EXPECT_TRUE(layer.UsesWideAddresses());
    EXPECT_EQ(layer.GetStatelessBindingIndex(), 255u);
    EXPECT_FALSE(layer.IsAuxiliaryFlagSet());
}

// ---- The payload

struct SPayloadCase
{
    const char* name;
    uint32_t width;
    CLIENT client;
    // Goes into the stage word. With 8 an address takes two dwords of a packed register, with 4 it
    // takes one.
    uint32_t addressBytes;
    // Channels read of the flat id and, in the next field, of the id in the group. NONE leaves
    // that id out of the payload.
    SHADER_MASK flat;
    SHADER_MASK inGroup;
    uint32_t rawViews;     ///< raw buffers 0..n-1; a typed view follows them
    uint32_t rawResources; ///< raw buffers 0..n-1
    uint32_t constantBuffers;
    // Each variable has one dword in the packed registers, whatever the size of an address.
    uint32_t sharedVariables;
    // The address windows need both this and the next flag in the rows below; the shared window
    // comes with them.
    bool privateMemory;
    bool genericAddresses;
    // The constant registers the shader declares. They arrive in pairs, so declaring 1 brings in 0
    // as well.
    std::vector<uint32_t> constantRegisters;
    SHADER_MASK groupCount;
    /// Worked out by hand: one line a declaration, "usage p1 p2 register:xrows", then one line a packed item.
    const char* layout;
};

/// Names the registers by the tables that the translation finds them in, then prints the declarations and the packed items.
std::string PrintPayload(SComputeBench& bench, const SPayloadCase& test)
{
    using enum CSimdRegisterMapCompute::PACKED_CONSTANT;
    CSimdRegisterMapCompute& map = bench.map;
    // Register numbers are the allocator's business, so the text uses names instead. The first
    // name given to a number stays, as emplace does not overwrite. A declared register that no
    // table knows prints with an empty name and so fails the comparison.
    std::map<uint32_t, std::string> names = {{map.GetCachedRegister1(), "hdr"}};
    for (uint32_t instance = 0; instance < bench.Instances(); ++instance)
    {
        names.emplace(map.GetFlatThreadIdRegister(instance), "flat." + std::to_string(instance));
        for (uint32_t component = 0; component < 3; ++component)
            names.emplace(map.GetLocalThreadIdRegister(component, instance),
                          std::string("tid.") + "xyz"[component] + "." + std::to_string(instance));
    }
    std::string items;
    uint32_t constants = 0;
    // Packed registers are named c0, c1 and so on in the order in which the lookups first meet
    // them. Each item prints as its name, its register and its first dword, as in "view1 c0.2".
    const auto place = [&](const std::string& item, CSimdRegisterMapCompute::SPayloadDword at) {
        if (names.emplace(at.number, "c" + std::to_string(constants)).second)
            ++constants;
        items += item + " " + names[at.number] + "." + std::to_string(at.dword) + "\n";
    };
    CSimdRegisterMapCompute::SPayloadDword at;
    // The order of this table fixes both the order of the printed items and the numbering of the c
    // registers, so the expected layouts depend on it.
    const struct
    {
        CSimdRegisterMapCompute::PACKED_CONSTANT kind;
        const char* name;
        uint32_t count;
    } kinds[] = {{VIEW_ADDRESS, "view", test.rawViews},
                 {RESOURCE_ADDRESS, "resource", test.rawResources},
                 {CONSTANT_BUFFER_ADDRESS, "cb", test.constantBuffers},
                 {PRIVATE_MEMORY_ADDRESS, "private", 1},
                 {SHARED_MEMORY_ADDRESS, "shared", 1},
                 {PRIVATE_MEMORY_WORD, "private-word", 1},
                 {SHARED_MEMORY_WORD, "shared-word", 1}};
    // Asks for one index more than should be there. With three raw views it tries 0 to 3, and
    // index 3 is the typed view: if an address had been packed for it, an extra "view3" line would
    // appear.
    for (const auto& kind : kinds)
        for (uint32_t index = 0; index < kind.count + 1; ++index)
            if (map.FindPackedConstant(kind.kind, index, at))
                place(std::string(kind.name) + std::to_string(index), at);
    for (uint32_t slot = 0; slot < test.sharedVariables; ++slot)
        if (map.FindSharedMemoryVariable(slot, at))
            place("var" + std::to_string(slot), at);
    // Clearing the low bit gives the first register of the pair: 1 becomes 0, 2 stays 2, and 4
    // stays 4.
    for (const uint32_t constant : test.constantRegisters)
        names.emplace(map.GetFile7Register(constant & ~1u), "k" + std::to_string(constant & ~1u));
    names.emplace(map.GetFile10Register(), "sv");
    names.emplace(map.GetThreadGroupCountRegister(), "count");

    std::string text;
    // Declarations print in the order in which the layer made them, since that order is the layout
    // of the payload.
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
    {
        const SPayloadItem& item = declaration->Item();
        text += std::to_string(static_cast<uint32_t>(item.usage)) + " " + std::to_string(item.parameters[0]) + " " +
                std::to_string(item.parameters[1]) + " " + names[declaration->Destination(0).Register()] + ":x" +
                std::to_string(declaration->Destination(0).RegisterCount()) + "\n";
    }
    return text + items;
}

TEST(ComputeLoomCPayload, DeclaresTheIdsThenThePackedConstants)
{
    using enum SHADER_MASK;
    constexpr CLIENT CL = CLIENT::OPENCL;
    // A packed register holds eight dwords. With 8-byte addresses, views 0 to 2 start at dwords 0,
    // 2 and 4, and one more address at 6 fills it. In the window row the private window takes that
    // place, so the shared window opens c1, which is why c1 is declared with usage 92 and not 90.
    // The two window words follow at dwords 2 and 3, and the variable at 4.
    const SPayloadCase cases[] = {
        {"Direct3D: the header and the ids alone",
         16,
         CLIENT::D3D10,
         4,
         NONE,
         X,
         0,
         0,
         0,
         0,
         false,
         false,
         {},
         NONE,
         "0 0 0 hdr:x1\n89 0 0 tid.x.0:x2\n"},
        {"SIMD32 with two instances: components outer, instances inner",
         32,
         CLIENT::D3D10,
         4,
         X,
         XYZ,
         0,
         0,
         0,
         0,
         false,
         false,
         {},
         NONE,
         "0 0 0 hdr:x1\n88 0 0 flat.0:x2\n88 1 0 flat.1:x2\n89 0 0 tid.x.0:x2\n89 0 1 tid.x.1:x2\n89 1 0 tid.y.0:x2\n"
         "89 1 1 tid.y.1:x2\n89 2 0 tid.z.0:x2\n89 2 1 tid.z.1:x2\n"},
        {"OpenCL, three raw views of 64-bit addresses in one register",
         16,
         CL,
         8,
         NONE,
         X,
         3,
         0,
         0,
         0,
         false,
         false,
         {},
         NONE,
         "0 0 0 hdr:x1\n89 0 0 tid.x.0:x1\n85 0 0 sv:x1\n90 0 0 c0:x1\nview0 c0.0\nview1 c0.2\nview2 c0.4\n"},
        {"64-bit: a variable after a full register opens one",
         8,
         CL,
         8,
         NONE,
         NONE,
         3,
         1,
         0,
         1,
         false,
         false,
         {},
         NONE,
         "0 0 0 hdr:x1\n85 0 0 sv:x1\n90 0 0 c0:x1\n90 1 0 c1:x1\n"
         "view0 c0.0\nview1 c0.2\nview2 c0.4\nresource0 c0.6\nvar0 c1.0\n"},
        {"32-bit: views, resources and constant buffers share the register",
         8,
         CL,
         4,
         NONE,
         NONE,
         3,
         2,
         3,
         0,
         false,
         false,
         {},
         NONE,
         "0 0 0 hdr:x1\n85 0 0 sv:x1\n90 0 0 c0:x1\n"
         "view0 c0.0\nview1 c0.1\nview2 c0.2\nresource0 c0.3\nresource1 c0.4\ncb0 c0.5\ncb1 c0.6\ncb2 c0.7\n"},
        {"shared-memory variables open a register only when one is full",
         8,
         CL,
         8,
         NONE,
         NONE,
         3,
         0,
         0,
         3,
         false,
         false,
         {},
         NONE,
         "0 0 0 hdr:x1\n85 0 0 sv:x1\n90 0 0 c0:x1\n90 1 0 c1:x1\n"
         "view0 c0.0\nview1 c0.2\nview2 c0.4\nvar0 c0.6\nvar1 c0.7\nvar2 c1.0\n"},
        {"the address windows: the one that opens a register names it",
         8,
         CL,
         8,
         NONE,
         NONE,
         3,
         0,
         0,
         1,
         true,
         true,
         {},
         NONE,
         "0 0 0 hdr:x1\n85 0 0 sv:x1\n90 0 0 c0:x1\n92 1 0 c1:x1\n"
         "view0 c0.0\nview1 c0.2\nview2 c0.4\nprivate0 c0.6\nshared0 c1.0\nprivate-word0 c1.2\nshared-word0 c1.3\n"
         "var0 c1.4\n"},
        {"OpenGL: the group count, then the pairs of constant registers",
         8,
         CLIENT::OPENGL,
         4,
         NONE,
         NONE,
         0,
         0,
         0,
         0,
         false,
         false,
         {1, 2, 4},
         XY,
         "0 0 0 hdr:x1\n86 0 0 count:x1\n87 0 0 k0:x1\n87 2 0 k2:x1\n87 4 0 k4:x1\n"},
    };
    for (const SPayloadCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SComputeBench bench(test.width, LOOM_C, test.client);
        // Workaround bits can put the constants before the ids, so they are cleared to let every
        // row expect one order.
        bench.target.ClearWorkarounds();
        bench.shader->SetStageWord(test.addressBytes);
        bench.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, test.flat);
        bench.shader->DeclareInput(1, SHADER_USAGE::THREAD_ID_IN_GROUP, test.inGroup);
        // Declares count + 1 buffers: 0 to count - 1 raw, and a typed one at index count.
        const auto declareBuffers = [](CShaderResourceDecl& declarations, uint32_t count) {
            for (uint32_t index = 0; index <= count; ++index)
            {
                declarations.Declare(index);
                declarations.SetResourceType(index, SHADER_RESOURCE_TYPE::BUFFER);
                // The last one is typed, and no address is packed for it.
                declarations.SetReturnType(index,
                                           index < count ? SHADER_RESOURCE_RETURN_TYPE::RAW : SHADER_RESOURCE_RETURN_TYPE::UINT);
            }
        };
        // Zero has to skip the helper, which would otherwise still declare its typed buffer.
        if (test.rawViews != 0)
            declareBuffers(*bench.shader->GetViewDeclarations(), test.rawViews);
        if (test.rawResources != 0)
            declareBuffers(*bench.shader->GetResourceDeclarations(), test.rawResources);
        for (uint32_t index = 0; index < test.constantBuffers; ++index)
            bench.shader->GetConstantBufferDeclarations()->Declare(index);
        for (uint32_t slot = 0; slot < test.sharedVariables; ++slot)
            bench.shader->DeclareTGSMVariable(slot, 4);
        SComputeShaderData& data = bench.shader->GetComputeData();
        if (test.privateMemory)
            bench.shader->DeclareRawMemory(0, 16, 4);
        data.usesGenericAddresses = test.genericAddresses;
        data.groupCountMask = test.groupCount;
        for (const uint32_t constant : test.constantRegisters)
            bench.shader->DeclareConstantRegister(constant);
        // Temporaries are no part of the payload.
        bench.shader->DeclareTemporaryRegisters(3);

        // The map is filled while the declarations are built, so this must succeed before
        // PrintPayload looks anything up.
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
        EXPECT_EQ(PrintPayload(bench, test), test.layout);
        // Both halves of a pair lead to one register, even when the shader declared just one of
        // them.
        for (const uint32_t constant : test.constantRegisters)
            EXPECT_EQ(bench.map.GetFile7Register(constant | 1), bench.map.GetFile7Register(constant & ~1u));
    }
}

// The driver lays the declared constant registers out two to a payload register, on every generation: the layer declares
// the same pairs, each member reading the pair's register, and none for the temporaries.
TEST(ComputeLoomCPayload, TheConstantRegistersArePairedAsTheDriverPlacesThem)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SComputeBench bench(8, family, CLIENT::OPENGL);
        // Three temporaries are numbered 0 to 2. If they were counted as constants, a pair
        // starting at 2 would show up in the result.
        bench.shader->DeclareTemporaryRegisters(3);
        bench.shader->DeclareConstantRegister(1);
        bench.shader->DeclareConstantRegister(5);
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
        std::vector<uint32_t> pairs;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        {
            if (declaration->Item().usage != PAYLOAD_USAGE::COMPUTE_CONSTANT_PAIR)
                continue;
            const uint32_t first = declaration->Item().parameters[0];
            pairs.push_back(first);
            EXPECT_EQ(declaration->Destination(0).Register(), bench.map.GetFile7Register(first));
            EXPECT_EQ(bench.map.GetFile7Register(first + 1), bench.map.GetFile7Register(first));
        }
        // Register 1 belongs to the pair at 0 and register 5 to the pair at 4. The pair at 2 lies
        // between them and is left out, as nothing declares it.
        EXPECT_EQ(pairs, (std::vector<uint32_t>{0, 4}));
    }
}

// The driver reserves what a client register layout pushes at the head of the constants: the layer declares it there, on
// every generation, so that the root constants are read from the block the payload carries.
TEST(ComputeLoomCPayload, DeclaresWhatTheClientsRegisterLayoutPushes)
{
    // One layout serves all the generations. Its two root constant registers should give two
    // CLIENT_ROOT_CONSTANT declarations, each with its own register.
    CRefPtr<CShaderRegisterLayout> layout = CShaderRegisterLayout::Create();
    ASSERT_TRUE(layout);
    SRegisterLayoutSettings& settings = layout->Settings();
    settings.pushesInlineData = true;
    settings.rootConstantRegisters = 2;
    for (const RENDER_CORE_FAMILY family :
         {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C, RENDER_CORE_FAMILY::LOOM_D})
    {
        SCOPED_TRACE(GetGenerationName(family));
        SComputeBench bench(16, family, CLIENT::D3D12);
        bench.shader->SetBindingInfo(SStageBindingInfo::FromRegisterLayout(*layout));
        // One thread id is requested so that the list has something for the constants to stand
        // before or after.
        bench.shader->GetComputeData().threadIdInGroupMask = SHADER_MASK::X;
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
        std::vector<PAYLOAD_USAGE> usages;
        // Keeps the register of the first root constant; later ones do not replace it.
        uint32_t firstRoot = REGISTER_UNASSIGNED;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        {
            usages.push_back(declaration->Item().usage);
            if (declaration->Item().usage == PAYLOAD_USAGE::CLIENT_ROOT_CONSTANT && firstRoot == REGISTER_UNASSIGNED)
                firstRoot = declaration->Destination(0).Register();
        }
        using enum PAYLOAD_USAGE;
        // LoomA and LoomB put the constants before the thread ids; from LoomC on the ids come first unless the platform
        // asks otherwise.
        if (family >= RENDER_CORE_FAMILY::LOOM_C)
            EXPECT_EQ(usages, (std::vector{THREAD_HEADER, LOCAL_THREAD_ID, CLIENT_ROOT_CONSTANT, CLIENT_ROOT_CONSTANT}));
        else
            EXPECT_EQ(usages, (std::vector{THREAD_HEADER, CLIENT_ROOT_CONSTANT, CLIENT_ROOT_CONSTANT, LOCAL_THREAD_ID}));
        // Without this check the comparison below would also pass when no root constant was
        // declared and no base was set, since both would then be REGISTER_UNASSIGNED.
        ASSERT_NE(bench.map.GetPushedConstantBase(), REGISTER_UNASSIGNED);
        EXPECT_EQ(firstRoot, bench.map.GetPushedConstantBase());
    }
}

// Two of the bits move the constants forward whatever the size; the third does so above 4032
// bytes, and the rows at 4032 and 4033 pin that edge. Size alone changes nothing: 8000 bytes
// without a bit keeps the ids first.
TEST(ComputeLoomCPayload, ThePlatformAndAPayloadAbove4032BytesPutTheConstantsFirst)
{
    struct SCase
    {
        const char* name;
        std::vector<WORKAROUND> workarounds;
        uint32_t payloadBytes;
        bool constantsFirst;
    };
    using enum WORKAROUND;
    const SCase cases[] = {
        {"no bit: the ids first", {}, 8000, false},
        {"always", {COMPUTE_CONSTANTS_FIRST}, 0, true},
        {"always, the other bit", {COMPUTE_CONSTANTS_FIRST_ALT}, 0, true},
        {"when large, at 4032 bytes", {COMPUTE_CONSTANTS_FIRST_WHEN_LARGE}, 4032, false},
        {"when large, at 4033 bytes", {COMPUTE_CONSTANTS_FIRST_WHEN_LARGE}, 4033, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SComputeBench bench(16, LOOM_C, CLIENT::OPENCL);
        bench.target.ClearWorkarounds();
        for (const WORKAROUND workaround : test.workarounds)
            bench.target.Set(workaround);
        // The size is set by hand, as the few values declared here come nowhere near the limit. It
        // has to be set before the declarations are built, which is when the order is chosen.
        bench.LoomC().SetThreadGroupPayloadSize(test.payloadBytes);
        bench.shader->DeclareInput(1, SHADER_USAGE::THREAD_ID_IN_GROUP, SHADER_MASK::X);
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());
        std::vector<PAYLOAD_USAGE> usages;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
            usages.push_back(declaration->Item().usage);
        using enum PAYLOAD_USAGE;
        // COMPUTE_SYSTEM_VALUE stands for the constants here: an OpenCL kernel gets it without
        // declaring any buffer. The thread header stays first in either order.
        const std::vector<PAYLOAD_USAGE> expected = test.constantsFirst
                                                        ? std::vector{THREAD_HEADER, COMPUTE_SYSTEM_VALUE, LOCAL_THREAD_ID}
                                                        : std::vector{THREAD_HEADER, LOCAL_THREAD_ID, COMPUTE_SYSTEM_VALUE};
        EXPECT_EQ(usages, expected);
    }
}

} // namespace
} // namespace TARN
