#include "tests/translate/simd/loom_c/operand_channels_loom_c_bench.h"

namespace TARN
{

namespace
{

TEST_P(LoomCChannels, ReadTheInputsOfThePayloadByVertexAndElement)
{
    const std::string lanes = Lanes(GetParam());
    struct SCase
    {
        SHADER_TYPE stage;
        bool isInstanced;
        bool isDualPatch;
        const char* il;
        /// What source 0's channel x reads, for instance 0; "in<e>" is element e's register of that component.
        const char* listing;
    };
    const SCase cases[] = {
        // One element per register and component: the swizzled component of element 3.
        {SHADER_TYPE::VERTEX, false, false, "MOV r0, v3.yxzw", "COPY % s0x = in3.y\n"},
        // The second index counts whole vertices of seven inputs.
        {SHADER_TYPE::GEOMETRY, false, false, "MOV r0, v0{1}.zyxw", "COPY % s0x = in7.z\n"},
        // Instances: vertices of an even count of elements, the unused inputs left out, two elements to a register; element
        // 5 is the third used one, the upper half of packed register 1.
        {SHADER_TYPE::DOMAIN_SHADER, true, false, "MOV r0, v5.yxzw", "BROADCAST % s0x = packed1.5\n"},
        // The hull stage pushes every pair of registers up to the highest input of each control point, instances or not:
        // element 5 is the upper half of packed register 2.
        {SHADER_TYPE::HULL, true, false, "MOV r0, v5.yxzw", "BROADCAST % s0x = packed2.5\n"},
        {SHADER_TYPE::HULL, false, false, "MOV r0, v5.yxzw", "BROADCAST % s0x = packed2.5\n"},
        // The second of vertex 1: 8 + 0.
        {SHADER_TYPE::HULL, true, false, "MOV r0, v0{1}.wxyz", "BROADCAST % s0x = packed4.3\n"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), entry.stage);
        bench.stage.isInstanced = entry.isInstanced;
        bench.stage.isDualPatch = entry.isDualPatch;
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ClearFailedCheck();
        ASSERT_TRUE(bench.simd.LoadSourceChannel(flags, il, 0, 0, bench.block).Succeeded());
        bench.NameRegisters();
        for (uint32_t element = 0; element < 8; ++element)
        {
            if (entry.isInstanced || entry.stage == SHADER_TYPE::HULL)
                bench.Name(bench.map.GetFile2ElementRegisterClamped(element, 0, 0, 0), "packed" + std::to_string(element));
            for (uint32_t component = 0; component < 4; ++component)
                bench.Name(bench.map.GetFile2ElementRegisterClamped(element, component, 0, 0),
                           "in" + std::to_string(element) + "." + "xyzw"[component]);
        }
        const std::string first = bench.Listing().substr(0, bench.Listing().find('\n') + 1);
        EXPECT_EQ(std::regex_replace(first, std::regex(R"( g\d)"), ""),
                  std::regex_replace(entry.listing, std::regex("%"), lanes));
    }

    // Two patches a thread: each patch's element broadcast to its own lanes, the elements counted over all inputs.
    SChannelBench dual(GetParam(), SHADER_TYPE::DOMAIN_SHADER);
    dual.stage.isInstanced = true;
    dual.stage.isDualPatch = true;
    uint8_t flags = 0;
    ASSERT_TRUE(dual.simd.LoadSourceChannel(flags, dual.Assemble("MOV r0, v5.yxzw"), 0, 0, dual.block).Succeeded());
    ASSERT_EQ(dual.block.Size(), 1u);
    EXPECT_EQ(dual.block.First()->Opcode(), IR_OPCODE::DUAL_PATCH_BROADCAST);
    EXPECT_EQ(dual.block.First()->Source(0).Register(), dual.map.GetFile2ElementRegisterClamped(5, 0, 0, 0));
    // Channel x of v5.yxzw is the element's component y.
    EXPECT_EQ(dual.block.First()->Source(0).Element(), 1u);
}

/// A stage whose inputs come from one or two vertices.
class CTwoVertexStage final : public CInstructionTranslator
{
public:
    CTwoVertexStage(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, CRegisterMap& map)
        : CInstructionTranslator(workarounds, platform, 8, map)
    {
    }
    SStageInputState GetStageInputState() const override { return {}; }
    uint32_t GetInputCount() const override { return static_cast<uint32_t>(declared.size()); }
    uint32_t GetMaxInputNumber() const override { return *declared.rbegin(); }
    bool IsInputDeclared(uint32_t input) const override { return declared.contains(input); }
    uint32_t GetStageInstanceCount() const override { return vertices; }
    bool IsInstancedStage() const override { return isInstanced; }
    bool IsDualPatchDispatch() const override { return isDualPatch; }

    std::set<uint32_t> declared;
    uint32_t vertices = 2;
    bool isInstanced = false;
    bool isDualPatch = false;
};

// The payload's elements indexed at run time: one read of the list of their channel registers, at the element's byte
// offset (four channels of one register each) plus the channel's, plus each lane's own dword ("lanes") where a channel
// register holds a dword for each lane.
TEST(LoomCPayloadInputs, ReadAnInputIndexedAtRunTimeOutOfTheListOfThePayloadsElements)
{
    struct SCase
    {
        SHADER_TYPE stage;
        bool isInstanced;
        bool isDualPatch;
        std::set<uint32_t> declared;
        const char* il;
        /// The instructions, the address registers a0 to a2 (the wide multiply's unused slot a1 again).
        const char* listing;
        /// The list's registers, as names: "e<v>.<e><c>" is the register of vertex v's element e, channel c, "p<k>" the
        /// payload's element register k of a stage that runs as instances.
        const char* list;
    };
    constexpr const char* twoVertices = "ARRAY_READ_LIST s0x = a0 e0.0x e0.0y e0.0z e0.0w e0.1x e0.1y e0.1z e0.1w e0.2x e0.2y "
                                        "e0.2z e0.2w e0.2x e0.2y e0.2z e0.2w e1.0x e1.0y e1.0z e1.0w e1.1x e1.1y e1.1z e1.1w "
                                        "e1.2x e1.2y e1.2z e1.2w e1.2x e1.2y e1.2z e1.2w";
    const SCase cases[] = {
        // The first index at run time of vertex 1; three elements a vertex, padded to four with the last, so that element
        // 1 + r of vertex 1 is entry 4 + 1 + r, its y 32 bytes on.
        {SHADER_TYPE::GEOMETRY,
         false,
         false,
         {0, 1, 2},
         "MOV r0, v[r1.x + 1]{1}.y",
         "COPY a0 = r1x\nADD_I32 a0 = a0 #0x1\nADD_U32 a0 = a0 #0x4\nSHL a0 = a0 #0x7\nADD_U32 a0 = a0 #0x20\n"
         "ADD_U32 a0 = a0 lanes\n",
         twoVertices},
        // The vertex at run time, the element constant: the vertex times the stride, its low half in a1.
        {SHADER_TYPE::GEOMETRY,
         false,
         false,
         {0, 1, 2},
         "MOV r0, v2{r1.x}.z",
         "COPY a1 = r1x\nMUL_WIDE_U32 a2 a1 a1 = a1 #0x4\nADD_U32 a0 = a1 #0x2\nSHL a0 = a0 #0x7\nADD_U32 a0 = a0 #0x40\n"
         "ADD_U32 a0 = a0 lanes\n",
         twoVertices},
        // Both at run time.
        {SHADER_TYPE::GEOMETRY,
         false,
         false,
         {0, 1, 2},
         "MOV r0, v[r1.x]{r1.y}.w",
         "COPY a0 = r1x\nCOPY a1 = r1y\nMUL_WIDE_U32 a2 a1 a0 = a1 #0x4\nADD_I32 a0 = a0 #0\nADD_U32 a0 = a0 a1\n"
         "SHL a0 = a0 #0x7\nADD_U32 a0 = a0 #0x60\nADD_U32 a0 = a0 lanes\n",
         twoVertices},
        // A vertex whose undeclared input 1 leaves a gap: only the declared inputs are listed, and the rank table gives the
        // index its place among them.
        {SHADER_TYPE::VERTEX,
         false,
         false,
         {0, 2},
         "MOV r0, v[r1.x].x",
         "COPY a0 = r1x\nADD_I32 a0 = a0 #0\nARRAY_READ a0 = a0 ranks\nADD_U32 a0 = a0 #0\nSHL a0 = a0 #0x7\n"
         "ADD_U32 a0 = a0 lanes\n",
         "ARRAY_READ_LIST s0x = a0 e0.0x e0.0y e0.0z e0.0w e0.2x e0.2y e0.2z e0.2w"},
        // Instances: two elements of four dwords to a packed register, so element 1 x 4 + r is 16 bytes each, z 8 bytes on.
        {SHADER_TYPE::HULL,
         true,
         false,
         {0, 1, 2},
         "MOV r0, v[r1.x]{1}.z",
         "COPY a0 = r1x\nADD_I32 a0 = a0 #0\nADD_U32 a0 = a0 #0x4\nSHL a0 = a0 #0x4\nADD_U32 a0 = a0 #0x8\n",
         "ARRAY_READ_LIST s0x = a0 p0 p1 p2 p3"},
        // Two patches a thread: a register for each element, holding it for both patches; the second patch's lanes read 16
        // bytes on. Elements are counted over the three inputs of each control point.
        {SHADER_TYPE::DOMAIN_SHADER,
         true,
         true,
         {0, 1, 2},
         "MOV r0, v[r1.x]{1}.y",
         "COPY a0 = r1x\nADD_I32 a0 = a0 #0\nADD_U32 a0 = a0 #0x3\nSHL a0 = a0 #0x5\nADD_U32 a0 = a0 #0x4\n"
         "DUAL_PATCH_OFFSET_SECOND_HALF a0 = a0\n",
         "ARRAY_READ_LIST s0x = a0 p0 p1 p2 p3 p4 p5"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        CTestTarget target(MakePlatform(RENDER_CORE_FAMILY::LOOM_C, PRODUCT_FAMILY::RIQ, 9),
                           MakeAdapterInfo(RENDER_CORE_FAMILY::LOOM_C));
        CSimdRegisterMap map(1, 1, 8, 8, 8, 4);
        ASSERT_TRUE(map.Initialize().Succeeded());
        CTwoVertexStage stage(target.GetWorkarounds(), target.GetPlatform(), map);
        stage.declared = entry.declared;
        stage.vertices = entry.stage == SHADER_TYPE::VERTEX ? 1 : 2;
        stage.isInstanced = entry.isInstanced;
        stage.isDualPatch = entry.isDualPatch;
        CSimdTranslatorLoomC simd(target.GetWorkarounds(), target.GetPlatform(), 8, entry.stage, &stage, map);
        ASSERT_TRUE(simd.Initialize().Succeeded());
        CObjectPool pool;
        ASSERT_TRUE(pool.Initialize());
        CIRInstructionList block{pool};
        CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble(entry.il);
        uint8_t flags = 0;
        ClearFailedCheck();
        const ErrorCode status = simd.LoadSourceChannel(flags, *list->GetAt(0), 0, 0, block);
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        ASSERT_TRUE(status.Succeeded());

        std::map<uint32_t, std::string> names;
        for (uint32_t entryIndex = 0; entryIndex < 3; ++entryIndex)
            names.emplace(map.GetAddressRegister(entryIndex, 0), "a" + std::to_string(entryIndex));
        names.emplace(map.GetAuxRegisterG(), "ranks");
        names.emplace(map.GetInstanceOffsetRegister(0), "lanes");
        names.emplace(map.GetSourceChannelRegister(0, 0, 0), "s0x");
        for (const char letter : std::string("xy"))
            names.emplace(map.GetFile1ElementRegister(1, letter == 'x' ? 0 : 1, 0), std::string("r1") + letter);
        if (entry.isInstanced || entry.stage == SHADER_TYPE::HULL)
        {
            for (uint32_t packed = 0; packed < 6; ++packed)
                names.emplace(map.GetFile2ElementRegisterClamped(packed, 0, 0, 0), "p" + std::to_string(packed));
        }
        // Elements are counted over the three inputs of each vertex.
        const uint32_t stride = 3;
        for (uint32_t vertex = 0; vertex < 2; ++vertex)
        {
            for (uint32_t element = 0; element < stride; ++element)
            {
                for (uint32_t channel = 0; channel < 4; ++channel)
                    names.emplace(map.GetFile2ElementRegisterClamped(vertex * stride + element, channel, 0, 0),
                                  "e" + std::to_string(vertex) + "." + std::to_string(element) + "xyzw"[channel]);
            }
        }
        std::string text;
        std::string listed;
        for (CIRPosition position = block.begin(); position != block.end(); ++position)
        {
            std::string line = PrintInstruction(*position);
            std::string named;
            const std::regex number(R"(\br(\d+)\b)");
            size_t last = 0;
            for (std::sregex_iterator it(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
            {
                named += line.substr(last, static_cast<size_t>(it->position()) - last);
                const auto found = names.find(static_cast<uint32_t>(std::stoul((*it)[1])));
                named += found != names.end() ? found->second : it->str();
                last = static_cast<size_t>(it->position() + it->length());
            }
            named += line.substr(last);
            named = std::regex_replace(named, std::regex(R"( \(\d+\)| g\d)"), "");
            if (position->Opcode() == IR_OPCODE::ARRAY_READ_LIST)
                listed = named;
            else
                text += named + "\n";
        }
        EXPECT_EQ(text, entry.listing);
        EXPECT_EQ(listed, entry.list);
    }
}

// The handle reads are single instructions over the whole program; eight lanes show them.
TEST(LoomCHandleInputs, ReadTheInputsOfAHandleFetchingStageThroughOneReadOfTheirEntry)
{
    struct SCase
    {
        SHADER_TYPE stage;
        const char* il;
        /// The instructions, with the address table a0 to a3 (the read's four registers start at a0).
        const char* listing;
        /// The read's offset in the entry, in registers.
        uint32_t offset;
    };
    const SCase cases[] = {
        // The vertex's own entry: input 3 at offset 3, its y in the second register that the read brings in.
        {SHADER_TYPE::VERTEX, "MOV r0, v3.yxzw",
         "COPY a1 = handle\nOUTPUT_READ a0:x4 = a1\nSPLIT a0 a1 a2 a3 = a0:x4\nCOPY s0x = a1\n", 3},
        // A domain point's vertex 2 of eight inputs, after the two header registers (and no patch constants).
        {SHADER_TYPE::DOMAIN_SHADER, "MOV r0, v1{2}.zyxw",
         "BROADCAST a1 = payload.0\nOUTPUT_READ a0:x4 = a1\nSPLIT a0 a1 a2 a3 = a0:x4\nCOPY s0x = a2\n", 2 * 8 + 1 + 2},
        // Another control point's output, the control point given at run time: its index times the outputs' stride, plus
        // the patch constants and the register, in the address; the read takes both, past the entry's header.
        {SHADER_TYPE::HULL, "MOV r0, o1{r2.x}.x",
         "COPY a1 = r2x\nMUL_WIDE_U32 a2 a0 = a1 #0\nADD_I32 a0 = a0 #0x1\nMOV a1 = handle\n"
         "OUTPUT_READ a0:x4 = a1 a0\nSPLIT a0 a1 a2 a3 = a0:x4\nCOPY s0x = a0\n",
         2},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(8, entry.stage);
        bench.stage.fetchMode = 1;
        bench.stage.inputCount = 8;
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ClearFailedCheck();
        const ErrorCode status = bench.simd.LoadSourceChannel(flags, il, 0, 0, bench.block);
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        ASSERT_TRUE(status.Succeeded());
        for (uint32_t entryIndex = 0; entryIndex < 4; ++entryIndex)
            bench.Name(bench.map.GetAddressRegister(entryIndex, 0), "a" + std::to_string(entryIndex));
        bench.Name(bench.map.GetAuxRegisterE(), "handle");
        bench.Name(bench.map.GetCachedRegister1(), "payload");
        bench.Name(bench.map.GetFile1ElementRegister(2, 0, 0), "r2x");
        bench.NameRegisters();
        // Unused destination slots of the read and the wide multiply name no register of the map.
        std::string listing = std::regex_replace(bench.Listing(), std::regex(R"( \(\d+\)| g\d)"), "");
        listing = std::regex_replace(listing, std::regex("(OUTPUT_READ a0:x4|MUL_WIDE_U32 a2 a0) a\\d"), "$1");
        EXPECT_EQ(listing, entry.listing);
        for (CIRPosition position = bench.block.begin(); position != bench.block.end(); ++position)
        {
            if (position->Opcode() == IR_OPCODE::OUTPUT_READ)
            {
                EXPECT_EQ(static_cast<const CIROutputWriteInstruction&>(*position).Settings().offset, entry.offset);
            }
        }
    }
}

} // namespace
} // namespace TARN
