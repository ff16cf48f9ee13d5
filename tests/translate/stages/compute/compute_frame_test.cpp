/*
 * Checks the compute layer of the shader translator around the instructions themselves: its
 * factory, array layout, labels, dispatching, thread payload, entry and end sequences, and
 * barriers. Most tests build a bench for a lane width, and where it matters a hardware family and
 * client, declare what the shader uses, then run one method of the layer or translate a line of
 * assembled IL. Results are read back as printed IR, as status words, or from the register map,
 * where registers are named by the same tables the translation reads. The bench's SIMD path logs
 * what the layer hands to it, so a test can tell forwarded work from work the layer emits itself.
 * Declarations must come before the call under test, because the sequences are derived from them.
 */
#include "tests/translate/stages/compute/compute_bench.h"

#include "ir/kinds/sync/barrier_instruction.h"
#include "translate/stages/stage_translators.h"

namespace TARN
{
namespace
{

using TARN::Test::SComputeBench;

// Tests that compare against these look at the whole status word, which is stricter than asking
// Succeeded(): an extra bit in the word would fail them.
constexpr uint32_t g_cOk = ErrorCode::SUCCESS_FLAG;
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;

TEST(ComputeFactory, RefusesFamiliesWithoutAComputeLayer)
{
    // Two plain numbers and the named unknown value stand for families the factory has no layer
    // for; each must be refused, not mapped to a neighbouring family.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY{13}, RENDER_CORE_FAMILY{0x7FFFFFFF}, RENDER_CORE_FAMILY::UNKNOWN})
    {
        SComputeBench bench(16);
        CRefPtr<CComputeShaderTranslator> made;
        // A copy, so that only the factory sees the refused family. The bench itself was already
        // built for its default family and keeps its map and kernel usable as arguments.
        PLATFORM_STR platform = bench.target.GetPlatform();
        platform.renderCoreFamily = family;
        EXPECT_EQ(CreateComputeShaderTranslator(made, bench.target.GetWorkarounds(), platform, 16, *bench.shader, 0, bench.map,
                                                bench.kernel)
                      .word,
                  g_cFailed);
        // Besides the failed status, the reference that the caller passed in must still be empty,
        // so a caller cannot pick up a half-made translator.
        EXPECT_FALSE(made);
    }
}

TEST(ComputeFrame, TheLayerLaysTheDeclaredArraysOutBeforeTranslation)
{
    // Array 1 alone is declared; its channel y is promoted to registers at the program's width, its channel w is kept in
    // memory. Without the layout the map kept unset words for the array.
    for (const uint32_t width : {8u, 16u})
    {
        SCOPED_TRACE(width);
        SComputeBench bench(width);
        // Five elements in array 1, while array 0 stays undeclared, so the layout has to cope with
        // a gap in the array numbers.
        bench.shader->DeclareIndexedTemporaryArray(1, 5);
        bench.shader->AddIndexedTemporaryArrayMask(1, SHADER_MASK::Y | SHADER_MASK::W);
        // Promotion is recorded per SIMD mode, so the mark uses the mode of the bench's own map.
        // Channel w gets no mark and therefore stays in memory.
        bench.shader->MarkIndexedTemporaryArrayChannel(1, static_cast<uint32_t>(bench.map.GetSimdMode()), SHADER_CHANNEL::Y);
        // Read before the layout runs: the promoted channel is expected to start at the first
        // register after those already taken.
        const uint32_t end = bench.map.GetTranslatedRegisterEnd();
        ASSERT_EQ(bench.layer->LayoutDeclaredArrays().word, ErrorCode::SUCCESS_FLAG);
        EXPECT_EQ(bench.map.GetArrayElementCount(1), 5u);
        // One bit a channel, x being bit 0: only y (bit 1, value 2) is in registers. Channel w was
        // declared too, but it must not show up here because it lives in memory.
        EXPECT_EQ(bench.map.GetArrayChannelMask(1), 2u);
        EXPECT_EQ(bench.map.GetArrayBaseRegister(1, 1, 0), end);
        // The area grows with the width: 20 for each row of each instance, from the five elements
        // times four.
        EXPECT_EQ(bench.map.MemoryLayout().arrayArea, 4 * 5 * bench.map.GetRowCount() * bench.map.GetInstanceCount());
    }
}

// ---- Labels and counters

TEST(ComputeLabels, LoopsTakeThreeLabelsAndPopOnlyWhole)
{
    // Numbers come from one counter and are not handed out again after a pop. The loop takes 1, 2
    // and 3 for head, latch and exit, the branch takes 4, and the exit label pushed after both
    // pops takes 5.
    SComputeBench bench(16);
    CComputeShaderTranslator& layer = *bench.layer;
    ASSERT_TRUE(layer.PushLoopLabels().Succeeded());
    EXPECT_EQ(layer.GetLoopHeadLabel(), 1u);
    EXPECT_EQ(layer.GetLoopLatchLabel(), 2u);
    EXPECT_EQ(layer.GetExitLabel(), 3u);
    ASSERT_TRUE(layer.PushBranchLabel().Succeeded());
    EXPECT_EQ(layer.GetBranchLabel(), 4u);
    EXPECT_FALSE(layer.IsBranchLabelStackEmpty());
    ASSERT_TRUE(layer.PopBranchLabel().Succeeded());
    EXPECT_TRUE(layer.IsBranchLabelStackEmpty());
    // Popping an empty stack reports failure through the status word, so unbalanced control flow
    // in the IL surfaces as an error.
    EXPECT_EQ(layer.PopBranchLabel().word, g_cFailed);

    ASSERT_TRUE(layer.PopLoopLabels().Succeeded());
    // Puts a label on the exit stack alone. A loop pop needs its head and latch as well, so it has
    // to check every stack before it touches one; otherwise it would take this exit label and then
    // fail.
    ASSERT_TRUE(layer.PushExitLabel().Succeeded());
    EXPECT_EQ(layer.PopLoopLabels().word, g_cFailed) << "the loop stacks are empty";
    EXPECT_EQ(layer.GetExitLabel(), 5u) << "a refused pop changes nothing";
}

TEST(ComputeLabels, TheCounterHasALimit)
{
    SComputeBench bench(8);
    CComputeShaderTranslator& layer = *bench.layer;
    uint32_t first = 0;
    EXPECT_FALSE(layer.MapStageLabelKey(7, false, first).Succeeded()) << "LoomA keeps no labels of IL jumps";

    // The loop ends when the raw counter has just returned the limit minus 3. The next checked
    // allocation therefore yields the limit minus 2, which is the last one granted, and the one
    // after it is refused.
    while (layer.AllocateLabelNumber() < g_cLabelLimit - 3)
    {
    }
    uint32_t label = 0;
    EXPECT_TRUE(layer.AllocateLabel(label).Succeeded());
    EXPECT_EQ(label, g_cLabelLimit - 2);
    EXPECT_EQ(layer.AllocateLabel(label).word, g_cFailed) << "label " << label << " is past the limit";
    // A loop needs three labels, so with the counter used up the push must fail too.
    EXPECT_EQ(layer.PushLoopLabels().word, g_cFailed);

    // The layer keeps the deepest nesting it was told of: after 3, a shallower 1 changes nothing.
    layer.RecordLoopDepth(3);
    layer.RecordLoopDepth(1);
    EXPECT_EQ(layer.GetMaxLoopDepth(), 3u);
}

TEST(ComputeLabels, AFunctionKeepsOneLabelApartFromTheJumpKeys)
{
    // A call through the SIMD path branches to the label of its function; the layer keeps it apart from the labels of the
    // IL's per-lane jumps, which LoomC keeps.
    SComputeBench bench(16, RENDER_CORE_FAMILY::LOOM_C, CLIENT::D3D10, true);
    // Translating the call first makes the layer assign a label to function 3. The lookups below
    // must then return that same number instead of a fresh one, which the comparison with the
    // operand of the call confirms.
    EXPECT_EQ(bench.Translate("CALL label(3)"), std::vector<uint32_t>{g_cOk});
    CComputeShaderTranslator& layer = *bench.layer;
    uint32_t called = 0;
    uint32_t other = 0;
    uint32_t jump = 0;
    ASSERT_TRUE(layer.GetFunctionLabel(3, called).Succeeded());
    ASSERT_TRUE(layer.GetFunctionLabel(4, other).Succeeded());
    // Uses the key 3 on purpose, the same number as the function. If both kinds of label shared
    // one table, this lookup would return the function's label and a jump would land in the called
    // function.
    ASSERT_TRUE(layer.MapStageLabelKey(3, false, jump).Succeeded());
    EXPECT_NE(called, other);
    EXPECT_NE(called, jump);
    ASSERT_FALSE(bench.block.IsEmpty());
    const CIRInstruction& call = *bench.block.First();
    EXPECT_EQ(call.Opcode(), IR_OPCODE::CALL);
    // The call carries its target as an immediate in source 0, so the number must already be final
    // when the instruction is emitted.
    EXPECT_EQ(call.Source(0).Immediate(), called);
}

// ---- The dispatcher

TEST(ComputeDispatch, SendsTheComputeOpcodesToTheLayerAndTheRestToTheSimdPath)
{
    struct SCase
    {
        const char* il;
        // Calls the SIMD path received, in order. Empty means that the layer dealt with the
        // instruction alone.
        std::vector<std::string> log;
        // Whether the block received an instruction. Forwarded ones leave it empty here, so this
        // separates the layer's own output from the path's.
        bool emits;
    };
    // A move or select belongs to the layer only when the destination and every value moved are
    // pointers; one ordinary register among them sends it to the SIMD path, as in the select of
    // ptr1 and r2. The conversion that rounds toward zero is forwarded between a "before" and an
    // "after" call. The barrier does both: it asks the path for the barrier id and emits its own
    // instruction.
    const SCase cases[] = {
        {"MOV r0, r1", {"forward MOV r0, r1"}, false},
        {"MOV ptr0, r1.x", {"forward MOV ptr0, r1.x"}, false},
        {"MOV ptr0, ptr1", {}, true},
        {"SELECT.nz r0, r1.x, ptr1, ptr2", {"forward SELECT.nz r0, r1.x, ptr1, ptr2"}, false},
        {"SELECT.nz ptr0, r1.x, ptr1, r2", {"forward SELECT.nz ptr0, r1.x, ptr1, r2"}, false},
        {"SELECT.nz ptr0, r1.x, ptr1, ptr2", {}, true},
        {"I32_TO_F32_RTZ r0, r1", {"before", "forward I32_TO_F32_RTZ r0, r1", "after"}, false},
        {"ADD_PTR ptr0, ptr1, r1.x", {}, true},
        {"SYNC control(4)", {"barrier id"}, true},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.il);
        SComputeBench bench(16);
        EXPECT_EQ(bench.Translate(test.il), std::vector<uint32_t>{g_cOk});
        EXPECT_EQ(bench.Path().log, test.log);
        EXPECT_EQ(!bench.block.IsEmpty(), test.emits);
    }
}

TEST(ComputeDispatch, AnIndexWithoutAnInstructionTranslatesNothing)
{
    SComputeBench bench(16);
    bench.list = TARN::Test::Assemble("MOV r0, r1");
    // The list holds one instruction, at index 0, so index 1 is just past the end. The returned
    // word has no flag set, and the path must not be called.
    EXPECT_EQ(bench.layer->TranslateInstruction(1, *bench.list, bench.block).word, 0u);
    EXPECT_TRUE(bench.Path().log.empty());
}

TEST(ComputeDispatch, InstructionsCarryTheirIlIndex)
{
    SComputeBench bench(8);
    // The annotation gives the instruction an IL index of 42 although it sits at position 0 of the
    // list, so an origin taken from the position would be noticed.
    bench.list = TARN::Test::Assemble("MOV ptr0, ptr1 il(42)");
    ASSERT_TRUE(bench.layer->TranslateInstruction(0, *bench.list, bench.block).Succeeded());
    // Without this the loop below would pass on an empty block and prove nothing.
    ASSERT_FALSE(bench.block.IsEmpty());
    for (const CIRInstruction& instruction : bench.block)
        EXPECT_EQ(instruction.Origin(), 42u);
}

// ---- The payload

TEST(ComputePayload, DeclaresTheHeaderSharedMemoryAndThreadIdsInOrder)
{
    // One line of the expected layout is the usage, its two parameters, the register's name and
    // the number of registers. For a thread id the parameters are the component and the instance;
    // for shared memory the first is the index of the register.
    struct SCase
    {
        const char* name;
        uint32_t width;
        CLIENT client;
        SHADER_MASK flat;
        SHADER_MASK inGroup;
        SHADER_MASK global;
        uint32_t sharedVariables;
        const char* layout; ///< "hdr", "tid.<c>.<i>", "flat.<i>" and "const<n>" name the registers
    };
    using enum SHADER_MASK;
    // Register counts follow from the size of an id: 16 lanes x 4 bytes fill two registers, while
    // the 2-byte ids of OpenCL fit 16 lanes in one. The components declared are the union of both
    // masks: y in the group and x of the global id give x and y. At 32 lanes each component lists
    // instance 0 and then instance 1 before the next component starts.
    const SCase cases[] = {
        {"the header alone", 16, CLIENT::D3D10, NONE, NONE, NONE, 0, "header 0 0 hdr:x1\n"},
        {"ids in the group", 16, CLIENT::D3D10, NONE, XYZ, NONE, 0,
         "header 0 0 hdr:x1\ntid 0 0 tid.x.0:x2\ntid 1 0 tid.y.0:x2\ntid 2 0 tid.z.0:x2\n"},
        {"global ids read the ids in the group too", 8, CLIENT::D3D10, NONE, NONE, XY, 0,
         "header 0 0 hdr:x1\ntid 0 0 tid.x.0:x1\ntid 1 0 tid.y.0:x1\n"},
        {"two instances, instances inner", 32, CLIENT::D3D10, X, Y, X, 0,
         "header 0 0 hdr:x1\nflat 0 0 flat.0:x2\nflat 1 0 flat.1:x2\ntid 0 0 tid.x.0:x2\ntid 0 1 tid.x.1:x2\n"
         "tid 1 0 tid.y.0:x2\ntid 1 1 tid.y.1:x2\n"},
        {"OpenCL ids take one register, behind the system value", 16, CLIENT::OPENCL, X, X, NONE, 0,
         "header 0 0 hdr:x1\nsystem 0 0 sv:x1\nflat 0 0 flat.0:x1\ntid 0 0 tid.x.0:x1\n"},
        {"shared-memory variables, eight to a register", 8, CLIENT::D3D10, NONE, Z, NONE, 9,
         "header 0 0 hdr:x1\nconstants 0 0 const0:x1\nconstants 1 0 const1:x1\ntid 2 0 tid.z.0:x1\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SComputeBench bench(test.width, RENDER_CORE_FAMILY::LOOM_A, test.client);
        // All three inputs are declared in each case, with an empty mask where the case does not
        // want one; an empty mask must not add anything to the payload.
        bench.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, test.flat);
        bench.shader->DeclareInput(1, SHADER_USAGE::THREAD_ID_IN_GROUP, test.inGroup);
        bench.shader->DeclareInput(2, SHADER_USAGE::THREAD_ID, test.global);
        for (uint32_t slot = 0; slot < test.sharedVariables; ++slot)
            bench.shader->DeclareTGSMVariable(slot, 4);
        ASSERT_TRUE(bench.layer->BuildPayloadDeclarations().Succeeded());

        // Name the registers by the tables that the translation reads them from.
        std::map<uint32_t, std::string> names = {{bench.map.GetCachedRegister1(), "hdr"}, {bench.map.GetFile10Register(), "sv"}};
        // emplace keeps the first name given to a register, so the header and system value entered
        // above cannot be renamed by an id that maps to the same number. Such a clash would then
        // show as a wrong name in the text.
        for (uint32_t instance = 0; instance < bench.Instances(); ++instance)
        {
            names.emplace(bench.map.GetFlatThreadIdRegister(instance), "flat." + std::to_string(instance));
            for (uint32_t component = 0; component < 3; ++component)
                names.emplace(bench.map.GetLocalThreadIdRegister(component, instance),
                              std::string("tid.") + "xyz"[component] + "." + std::to_string(instance));
        }
        // Variables are packed as consecutive dwords: slot 7 is dword 7 of the first register,
        // slot 8 is dword 0 of the second. The eight slots of a register all offer the same name,
        // and the repeats are ignored.
        for (uint32_t slot = 0; slot < test.sharedVariables; ++slot)
        {
            CSimdRegisterMapCompute::SPayloadDword place;
            ASSERT_TRUE(bench.map.FindSharedMemoryVariable(slot, place));
            EXPECT_EQ(place.dword, slot % 8);
            names.emplace(place.number, "const" + std::to_string(slot / 8));
        }
        std::string text;
        for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : bench.declarations)
        {
            const SPayloadItem& item = declaration->Item();
            // Turned into a word at once so that the whole layout can be compared as text. A usage
            // outside the list becomes "?" and fails the comparison instead of being skipped.
            const auto usage = [&] {
                switch (item.usage)
                {
                case PAYLOAD_USAGE::THREAD_HEADER: return "header";
                case PAYLOAD_USAGE::FLAT_THREAD_ID: return "flat";
                case PAYLOAD_USAGE::LOCAL_THREAD_ID: return "tid";
                case PAYLOAD_USAGE::COMPUTE_MEMORY_SLOTS: return "constants";
                case PAYLOAD_USAGE::COMPUTE_SYSTEM_VALUE: return "system";
                default: return "?";
                }
            }();
            // The order of the declarations is part of the result, since the text is built in list
            // order. A register that none of the tables knows gets no name, which also fails the
            // comparison.
            text += std::string(usage) + " " + std::to_string(item.parameters[0]) + " " + std::to_string(item.parameters[1]) +
                    " " + names[declaration->Destination(0).Register()] + ":x" +
                    std::to_string(declaration->Destination(0).RegisterCount()) + "\n";
            // Payload registers come from no IL instruction, so they are marked as prologue
            // instead of carrying an index.
            EXPECT_EQ(declaration->Origin(), g_cOriginPrologue);
        }
        EXPECT_EQ(text, test.layout);
    }
}

TEST(ComputePayload, TheThreadIdModeFollowsTheComponentsRowsAndInstances)
{
    struct SCase
    {
        bool hasFlatId;
        uint32_t width;
        SHADER_MASK components;
        uint32_t mode;
    };
    using enum SHADER_MASK;
    // The same components can need different modes: x at 16 lanes gives 6 beside a flat id and 1
    // without it. At 8 lanes a single value gives 4, whether it is the flat id alone or y alone.
    // Each component set therefore has to be judged together with the flat id and the width.
    const SCase cases[] = {
        {true, 16, X, 6}, {true, 32, Y, 7},  {true, 16, XY, 1},  {true, 8, NONE, 4}, {true, 8, XYZ, 1}, {true, 8, Z, 2},
        {true, 8, XZ, 3}, {false, 16, X, 1}, {false, 8, XYZ, 5}, {false, 8, Y, 4},   {false, 8, XY, 1}, {false, 8, NONE, 1},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << "flat " << test.hasFlatId << " width " << test.width << " components "
                                        << static_cast<uint32_t>(test.components));
        SComputeBench bench(test.width);
        // The flat id is a single number, so only its channel x is declared, and only in the cases
        // that want it; its presence counts as one more value in the payload.
        if (test.hasFlatId)
            bench.shader->DeclareInput(1, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
        bench.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID_IN_GROUP, test.components);
        EXPECT_EQ(bench.layer->SelectThreadIdMode(), test.mode);
    }
}

// Where the payload packs the ids as words, the registers of the first half widen into pairs of dwords, from the top down, so
// that each value reads as its declaration says. In the payload's order a value is the flat id of each instance, then each
// component for each instance; a value of two rows is first cut into its registers, and at one row a pair holds two values.
TEST(ComputePayload, PackedThreadIdsWidenIntoTheirDeclaredValues)
{
    struct SCase
    {
        const char* name;
        bool hasFlatId;
        uint32_t width;
        SHADER_MASK components;
        const char* ir;
    };
    using enum SHADER_MASK;
    // At 8 lanes a register of 16 words holds two values, so widening it gives 16 dwords in two
    // registers, which the split hands to x and y. The temporary is needed because the packed
    // register is itself one of the destinations. At 16 lanes each value has a register of words:
    // x and y arrive in the pair of x, which is cut into two temporaries before y and then x are
    // written. Widening ignores the lane mask, as the words belong to more lanes or values than
    // the mask describes.
    const SCase cases[] = {
        {"two components share a register", false, 8, XY,
         "WIDEN_WORDS (16) nomask tmp:x2 = tid.x.0\n"
         "SPLIT (16) nomask tid.x.0 tid.y.0 = tmp:x2\n"},
        {"x comes in dwords, y and z share the second register", false, 8, XYZ,
         "WIDEN_WORDS (16) nomask tmp:x2 = tid.y.0\n"
         "SPLIT (16) nomask tid.y.0 tid.z.0 = tmp:x2\n"},
        {"the flat id comes in dwords, x and y share the second register", true, 8, XY,
         "WIDEN_WORDS (16) nomask tmp:x2 = tid.x.0\n"
         "SPLIT (16) nomask tid.x.0 tid.y.0 = tmp:x2\n"},
        {"one component beside the flat id takes the flat id", true, 8, Z, "MOV (8) tid.z.0 = flat.0\n"},
        {"one component alone comes in dwords", false, 8, Y, ""},
        {"the flat id alone comes in dwords", true, 8, NONE, ""},
        {"at sixteen lanes a register of words a value", false, 16, XY,
         "SPLIT (16) nomask tmp tmp = tid.x.0:x2\n"
         "WIDEN_WORDS (16) nomask tid.y.0:x2 = tmp\n"
         "WIDEN_WORDS (16) nomask tid.x.0:x2 = tmp\n"},
        {"one component beside the flat id takes the flat id", true, 16, X,
         "SPLIT (16) nomask tmp tmp = flat.0:x2\n"
         "WIDEN_WORDS (16) nomask tid.x.0:x2 = tmp\n"
         "WIDEN_WORDS (16) nomask flat.0:x2 = tmp\n"},
        {"two instances take the two registers of the flat id", true, 32, X,
         "SPLIT (16) nomask tmp tmp = flat.0:x2\n"
         "SPLIT (16) nomask tmp tmp = flat.1:x2\n"
         "WIDEN_WORDS (16) nomask tid.x.1:x2 = tmp\n"
         "WIDEN_WORDS (16) nomask tid.x.0:x2 = tmp\n"
         "WIDEN_WORDS (16) nomask flat.1:x2 = tmp\n"
         "WIDEN_WORDS (16) nomask flat.0:x2 = tmp\n"},
        {"two instances of two components", false, 32, XY,
         "SPLIT (16) nomask tmp tmp = tid.x.0:x2\n"
         "SPLIT (16) nomask tmp tmp = tid.x.1:x2\n"
         "WIDEN_WORDS (16) nomask tid.y.1:x2 = tmp\n"
         "WIDEN_WORDS (16) nomask tid.y.0:x2 = tmp\n"
         "WIDEN_WORDS (16) nomask tid.x.1:x2 = tmp\n"
         "WIDEN_WORDS (16) nomask tid.x.0:x2 = tmp\n"},
    };
    for (const SCase& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.name << " at " << test.width);
        SComputeBench bench(test.width);
        if (test.hasFlatId)
            bench.shader->DeclareInput(1, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
        bench.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID_IN_GROUP, test.components);
        // Must succeed even where the expected text is empty: values that already arrive in dwords
        // need no instruction.
        ASSERT_TRUE(bench.layer->EmitThreadIdSequence(bench.block).Succeeded());
        EXPECT_EQ(bench.Print(), test.ir);
    }
}

// ---- The entry and the end of the thread

// The ids in the group are copied from the payload, the group's id broadcast from the header's elements 1, 6 and 7, the
// global id worked out from the header, the id in the group and the group's size, and the group count broadcast from its
// payload register; one instruction for each instance, the second in the second group of lanes.
TEST(ComputeEntry, SetsUpTheSystemValueInputsOfEachChannel)
{
    // The expected text is complete and in order, so an extra instruction or a changed order fails
    // as well as a missing one.
    struct SCase
    {
        uint32_t width;
        CLIENT client;
        const char* ir;
        /// The later generations read the same registers of the map, which their payloads bind as they lay them out.
        std::vector<RENDER_CORE_FAMILY> families = {RENDER_CORE_FAMILY::LOOM_A};
    };
    using enum RENDER_CORE_FAMILY;
    // Instructions go input by input, then channel by channel, then instance by instance. Only
    // declared channels appear: v2 has y alone, so just one global id is computed per instance,
    // from element 6 of the header and the size 4 in y. At 32 lanes both instances read the same
    // header element, which holds one value for the whole thread, but each reads its own registers
    // of local ids.
    const SCase cases[] = {
        {8, CLIENT::D3D10,
         "COPY (8) v0.x.0 = tid.x.0\n"
         "COPY (8) v0.y.0 = tid.y.0\n"
         "BROADCAST (8) v1.x.0 = hdr.1\n"
         "BROADCAST (8) v1.y.0 = hdr.6\n"
         "BROADCAST (8) v1.z.0 = hdr.7\n"
         "GLOBAL_THREAD_ID (8) v2.y.0 = hdr.6 tid.y.0 #0x4\n"
         "COPY (8) v3.x.0 = flat.0\n"},
        {16,
         CLIENT::D3D10,
         "COPY (16) v0.x.0:x2 = tid.x.0:x2\n"
         "COPY (16) v0.y.0:x2 = tid.y.0:x2\n"
         "BROADCAST (16) v1.x.0:x2 = hdr.1\n"
         "BROADCAST (16) v1.y.0:x2 = hdr.6\n"
         "BROADCAST (16) v1.z.0:x2 = hdr.7\n"
         "GLOBAL_THREAD_ID (16) v2.y.0:x2 = hdr.6 tid.y.0:x2 #0x4\n"
         "COPY (16) v3.x.0:x2 = flat.0:x2\n",
         {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
        {32, CLIENT::D3D10,
         "COPY (16) v0.x.0:x2 = tid.x.0:x2\n"
         "COPY (16) g2 v0.x.1:x2 = tid.x.1:x2\n"
         "COPY (16) v0.y.0:x2 = tid.y.0:x2\n"
         "COPY (16) g2 v0.y.1:x2 = tid.y.1:x2\n"
         "BROADCAST (16) v1.x.0:x2 = hdr.1\n"
         "BROADCAST (16) g2 v1.x.1:x2 = hdr.1\n"
         "BROADCAST (16) v1.y.0:x2 = hdr.6\n"
         "BROADCAST (16) g2 v1.y.1:x2 = hdr.6\n"
         "BROADCAST (16) v1.z.0:x2 = hdr.7\n"
         "BROADCAST (16) g2 v1.z.1:x2 = hdr.7\n"
         "GLOBAL_THREAD_ID (16) v2.y.0:x2 = hdr.6 tid.y.0:x2 #0x4\n"
         "GLOBAL_THREAD_ID (16) g2 v2.y.1:x2 = hdr.6 tid.y.1:x2 #0x4\n"
         "COPY (16) v3.x.0:x2 = flat.0:x2\n"
         "COPY (16) g2 v3.x.1:x2 = flat.1:x2\n"},
        {16, CLIENT::OPENGL,
         "COPY (16) v0.x.0:x2 = tid.x.0:x2\n"
         "COPY (16) v0.y.0:x2 = tid.y.0:x2\n"
         "BROADCAST (16) v1.x.0:x2 = hdr.1\n"
         "BROADCAST (16) v1.y.0:x2 = hdr.6\n"
         "BROADCAST (16) v1.z.0:x2 = hdr.7\n"
         "GLOBAL_THREAD_ID (16) v2.y.0:x2 = hdr.6 tid.y.0:x2 #0x4\n"
         "COPY (16) v3.x.0:x2 = flat.0:x2\n"
         "BROADCAST (16) v4.x.0:x2 = count.0\n"
         "BROADCAST (16) v4.y.0:x2 = count.1\n"
         "BROADCAST (16) v4.z.0:x2 = count.2\n"},
    };
    for (const SCase& test : cases)
        for (const RENDER_CORE_FAMILY family : test.families)
        {
            SCOPED_TRACE(std::to_string(test.width) + (test.client == CLIENT::OPENGL ? ", OpenGL" : "") + " on " +
                         GetGenerationName(family));
            SComputeBench bench(test.width, family, test.client);
            // Three different sizes, so that a size taken from the wrong component changes the
            // printed immediate.
            bench.shader->DeclareThreadGroupSize(8, 4, 2);
            bench.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID_IN_GROUP, SHADER_MASK::XY);
            bench.shader->DeclareInput(1, SHADER_USAGE::THREAD_GROUP_ID, SHADER_MASK::XYZ);
            bench.shader->DeclareInput(2, SHADER_USAGE::THREAD_ID, SHADER_MASK::Y);
            bench.shader->DeclareInput(3, SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X);
            // The group count is an input in the OpenGL case only; its three broadcasts come last
            // because the input has the highest number.
            if (test.client == CLIENT::OPENGL)
                bench.shader->DeclareInput(4, SHADER_USAGE::THREAD_GROUP_COUNT, SHADER_MASK::XYZ);
            ASSERT_TRUE(bench.layer->EmitEntrySequence(bench.block).Succeeded());
            EXPECT_EQ(bench.Print(), test.ir);
            // Each setup call reaches the path once, program before instance, even at 32 lanes
            // where the inputs are emitted for two instances.
            EXPECT_EQ(bench.Path().log, (std::vector<std::string>{"program setup", "instance setup"}));
        }
}

// Each component of the global id is the group's id in that component times the group's size in it (8 by 4 by 2), plus
// the local id in it.
TEST(ComputeEntry, EachComponentOfTheGlobalIdTakesTheGroupIdAndSizeOfItsOwn)
{
    using enum RENDER_CORE_FAMILY;
    struct SCase
    {
        uint32_t width;
        const char* ir;
        std::vector<RENDER_CORE_FAMILY> families;
    };
    // For x, group 2 with local id 3 gives 2 x 8 + 3 = 19. The input in the group asks only for z,
    // yet the global id reads the local x and y too, so the registers of those components must
    // exist without an input of their own.
    const SCase cases[] = {
        {8,
         "COPY (8) v0.z.0 = tid.z.0\n"
         "GLOBAL_THREAD_ID (8) v1.x.0 = hdr.1 tid.x.0 #0x8\n"
         "GLOBAL_THREAD_ID (8) v1.y.0 = hdr.6 tid.y.0 #0x4\n"
         "GLOBAL_THREAD_ID (8) v1.z.0 = hdr.7 tid.z.0 #0x2\n",
         {LOOM_A}},
        {16,
         "COPY (16) v0.z.0:x2 = tid.z.0:x2\n"
         "GLOBAL_THREAD_ID (16) v1.x.0:x2 = hdr.1 tid.x.0:x2 #0x8\n"
         "GLOBAL_THREAD_ID (16) v1.y.0:x2 = hdr.6 tid.y.0:x2 #0x4\n"
         "GLOBAL_THREAD_ID (16) v1.z.0:x2 = hdr.7 tid.z.0:x2 #0x2\n",
         {LOOM_A, LOOM_B, LOOM_C, LOOM_D}},
        {32,
         "COPY (16) v0.z.0:x2 = tid.z.0:x2\n"
         "COPY (16) g2 v0.z.1:x2 = tid.z.1:x2\n"
         "GLOBAL_THREAD_ID (16) v1.x.0:x2 = hdr.1 tid.x.0:x2 #0x8\n"
         "GLOBAL_THREAD_ID (16) g2 v1.x.1:x2 = hdr.1 tid.x.1:x2 #0x8\n"
         "GLOBAL_THREAD_ID (16) v1.y.0:x2 = hdr.6 tid.y.0:x2 #0x4\n"
         "GLOBAL_THREAD_ID (16) g2 v1.y.1:x2 = hdr.6 tid.y.1:x2 #0x4\n"
         "GLOBAL_THREAD_ID (16) v1.z.0:x2 = hdr.7 tid.z.0:x2 #0x2\n"
         "GLOBAL_THREAD_ID (16) g2 v1.z.1:x2 = hdr.7 tid.z.1:x2 #0x2\n",
         {LOOM_C}},
    };
    for (const SCase& test : cases)
        for (const RENDER_CORE_FAMILY family : test.families)
        {
            SCOPED_TRACE(std::to_string(test.width) + " on " + GetGenerationName(family));
            SComputeBench bench(test.width, family);
            bench.shader->DeclareThreadGroupSize(8, 4, 2);
            bench.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID_IN_GROUP, SHADER_MASK::Z);
            bench.shader->DeclareInput(1, SHADER_USAGE::THREAD_ID, SHADER_MASK::XYZ);
            ASSERT_TRUE(bench.layer->EmitEntrySequence(bench.block).Succeeded());
            EXPECT_EQ(bench.Print(), test.ir);
        }
}

TEST(ComputeEntry, OpenClWidensTheIdsAndBuildsTheMessageHeader)
{
    // No group size is declared here. Where the other clients put the size as an immediate, OpenCL
    // takes values from the system-value register, so the global id has four sources. The two
    // header instructions come first and run without the lane mask. The ids are words in one
    // register and are zero-extended into two.
    SComputeBench bench(16, RENDER_CORE_FAMILY::LOOM_A, CLIENT::OPENCL);
    bench.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID_IN_GROUP, SHADER_MASK::X);
    bench.shader->DeclareInput(1, SHADER_USAGE::THREAD_ID, SHADER_MASK::X);
    ASSERT_TRUE(bench.layer->EmitEntrySequence(bench.block).Succeeded());
    EXPECT_EQ(bench.Print(), "MASK_THREAD_HEADER_ID (1) nomask = hdr.5 sv.6\n"
                             "INIT_MESSAGE_HEADER (8) nomask msghdr = hdr\n"
                             "ZERO_EXTEND_WORD (16) v0.x.0:x2 = tid.x.0\n"
                             "GLOBAL_THREAD_ID_WITH_OFFSET (16) v1.x.0:x2 = hdr.1 sv.3 tid.x.0 sv.0\n");
}

TEST(ComputeEntry, RefusesInputsOfOtherUsagesAndAGlobalIdWithoutASize)
{
    // Two separate benches, so that the failure of the first input cannot be what makes the second
    // sequence fail.
    SComputeBench other(16);
    other.shader->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::X);
    EXPECT_EQ(other.layer->EmitEntrySequence(other.block).word, g_cFailed);

    SComputeBench sizeless(16);
    sizeless.shader->DeclareInput(0, SHADER_USAGE::THREAD_ID, SHADER_MASK::X);
    EXPECT_EQ(sizeless.layer->EmitEntrySequence(sizeless.block).word, g_cFailed) << "only OpenCL reads the size at run time";
}

TEST(ComputeEntry, TheThreadEndsWithTheHeader)
{
    SComputeBench bench(16);
    ASSERT_TRUE(bench.layer->EmitThreadEnd(bench.block).Succeeded());
    const std::string end = bench.Print();
    // Only both ends of the line are compared: the width at the front and the thread header as the
    // source at the back. The destination in between is left open.
    EXPECT_TRUE(end.starts_with("END_THREAD (16) ") && end.ends_with(" = hdr\n")) << end;

    SComputeBench kept(16);
    // With the workaround on, ending the thread must also emit a use of the address register,
    // which keeps it live up to that point. The check asks for its presence, not its place.
    kept.layer->SetBarrierWorkaround(true);
    ASSERT_TRUE(kept.layer->EmitThreadEnd(kept.block).Succeeded());
    EXPECT_NE(kept.Print().find("KEEP_ALIVE (16) = addr0\n"), std::string::npos) << kept.Print();
}

// ---- Barriers

struct SBarrierCase
{
    const char* name;
    RENDER_CORE_FAMILY family;
    uint32_t width;
    std::array<uint32_t, 3> group; ///< all 0: a variable size
    // Passed as written into the IL text of the barrier. Several bits may be combined, as in 1 |
    // 32.
    uint32_t control;
    // The return type of each declared view, the position being the number of the view. These
    // decide which cache a fence has to reach.
    std::vector<SHADER_RESOURCE_RETURN_TYPE> views;
    // Where this is a failure the four flags below are not looked at, since there is no
    // instruction to read them from.
    uint32_t status;
    // Whether the thread has to wait for the others of its group. A group that fits in one thread
    // needs no wait.
    bool gateway;
    bool dataFence;
    bool renderFence;
    bool commits;
};

TEST(ComputeBarrier, WaitsWhereTheGroupTakesSeveralThreadsAndFencesWhatTheViewsNeed)
{
    using enum SHADER_RESOURCE_RETURN_TYPE;
    constexpr RENDER_CORE_FAMILY A = RENDER_CORE_FAMILY::LOOM_A;
    constexpr RENDER_CORE_FAMILY B = RENDER_CORE_FAMILY::LOOM_B;
    // The number of threads is the group's size over the lanes: 8 x 8 x 1 = 64 at 16 lanes makes 4
    // threads, so the barrier waits; 16 at 16 lanes makes one, and it does not. A variable size is
    // unknown at translation, so it waits. On LoomA raw and structured views need the data cache,
    // typed ones or none the render cache, and a mix needs both and commits. On LoomB views of
    // either kind go through the data cache, and no views means no fence.
    const SBarrierCase cases[] = {
        {"64 threads at 16 lanes: 4 threads", A, 16, {8, 8, 1}, 1, {}, g_cOk, true, false, false, false},
        {"16 threads at 16 lanes: one thread", A, 16, {16, 1, 1}, 1, {}, g_cOk, false, false, false, false},
        {"32 threads at 32 lanes: one thread", A, 32, {32, 1, 1}, 1, {}, g_cOk, false, false, false, false},
        {"16 threads at 8 lanes: 2 threads", A, 8, {4, 4, 1}, 1, {}, g_cOk, true, false, false, false},
        {"8 threads at 8 lanes: one thread", A, 8, {2, 2, 2}, 1, {}, g_cOk, false, false, false, false},
        {"both caches at 8 lanes", A, 8, {8, 1, 1}, 4, {RAW, UINT}, g_cOk, false, true, true, true},
        {"a variable size", A, 16, {0, 0, 0}, 1, {}, g_cOk, true, false, false, false},
        {"an empty group", A, 16, {0, 4, 1}, 1, {}, g_cFailed, false, false, false, false},
        {"no views: the render cache", A, 16, {8, 1, 1}, 4, {}, g_cOk, false, false, true, false},
        {"typed views: the render cache", A, 16, {8, 1, 1}, 8, {FLOAT, SINT}, g_cOk, false, false, true, false},
        {"untyped views: the data cache", A, 16, {8, 1, 1}, 4, {RAW, STRUCTURED}, g_cOk, false, true, false, false},
        {"both kinds: both caches, committed", A, 16, {8, 1, 1}, 4, {RAW, UINT}, g_cOk, false, true, true, true},
        {"no fence without its flag", A, 16, {8, 1, 1}, 1 | 32, {RAW}, g_cOk, false, false, false, false},
        {"LoomB: 8x8 at 16 lanes", B, 16, {8, 8, 1}, 1, {}, g_cOk, true, false, false, false},
        {"LoomB: 4x2 at 8 lanes", B, 8, {4, 2, 1}, 1, {}, g_cOk, false, false, false, false},
        {"LoomB: no views, no fence", B, 16, {8, 1, 1}, 4, {}, g_cOk, false, false, false, false},
        {"LoomB: every view through the data cache", B, 16, {8, 1, 1}, 8, {FLOAT}, g_cOk, false, true, false, false},
        {"LoomB: the commit flag", B, 16, {8, 1, 1}, 32, {}, g_cOk, false, false, false, true},
        {"LoomB: an empty group", B, 8, {4, 0, 1}, 1, {}, g_cFailed, false, false, false, false},
    };
    for (const SBarrierCase& test : cases)
    {
        SCOPED_TRACE(test.name);
        SComputeBench bench(test.width, test.family);
        // Only three zeros mean a variable size. A single zero, as in {0, 4, 1}, is declared as it
        // stands, so that the layer itself has to refuse the empty group.
        if (test.group == std::array<uint32_t, 3>{})
            bench.shader->DeclareVariableThreadGroupSize();
        else
            bench.shader->DeclareThreadGroupSize(test.group[0], test.group[1], test.group[2]);
        CShaderResourceDecl& views = *bench.shader->GetViewDeclarations();
        for (uint32_t view = 0; view < test.views.size(); ++view)
        {
            views.Declare(view);
            views.SetReturnType(view, test.views[view]);
        }
        const std::string il = "SYNC control(" + std::to_string(test.control) + ")";
        ASSERT_EQ(bench.Translate(il), std::vector<uint32_t>{test.status});
        if (test.status != g_cOk)
        {
            // A refused barrier must leave nothing behind in the block, and the checks after this
            // need an instruction to exist.
            EXPECT_TRUE(bench.block.IsEmpty());
            continue;
        }
        // The barrier id is requested even in the cases that need no wait.
        EXPECT_EQ(bench.Path().log, std::vector<std::string>{"barrier id"});
        // The flags do not appear in the printed text, which is the same for every case and width,
        // hence the cast below. Asserting the text first makes sure that the block's only
        // instruction is the barrier that the cast expects.
        ASSERT_EQ(bench.Print(), "SYNC (8) = addr0\n");
        const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
        EXPECT_EQ(barrier.HasGatewayBarrier(), test.gateway);
        EXPECT_EQ(barrier.HasDataCacheFence(), test.dataFence);
        EXPECT_EQ(barrier.HasRenderCacheFence(), test.renderFence);
        EXPECT_EQ(barrier.CommitsFence(), test.commits);
    }
}

TEST(ComputeBarrier, RefusesTheVotingBarrier)
{
    // Both barrier implementations are covered, and each must refuse the instruction without
    // emitting part of it.
    for (const RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B})
    {
        SComputeBench bench(16, family);
        EXPECT_EQ(bench.Translate("SYNC_VOTE r0.x, r1.x"), std::vector<uint32_t>{g_cFailed});
        EXPECT_TRUE(bench.block.IsEmpty());
    }
}

} // namespace
} // namespace TARN
