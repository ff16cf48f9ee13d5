// LoomC's operand-channel operations as IR text at widths 8, 16 and 32, with the registers of the map named: where each
// source file is read from, which output registers are read and written in place, the stage values of the hull and domain
// stages, and the temporaries bound to the special registers.
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "il/indexed_temporary_decl.h"
#include "ir/kinds/compare/compare_instruction.h"
#include "ir/kinds/flow/loop_instruction.h"
#include "ir/kinds/sync/barrier_instruction.h"
#include "ir/kinds/urb/output_write_instruction.h"
#include "ir/temporaries/emit_scope.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/il/il_text.h"
#include "tests/support/ir/ir_printer.h"
#include "tests/translate/simd/simd_test_translator.h"
#include "translate/access_descriptor.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

namespace TARN
{
namespace
{

/// A stage layer whose answers about outputs, input fetching and patches a case sets.
class CChannelStage final : public CInstructionTranslator
{
public:
    CChannelStage(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t width, CRegisterMap& map)
        : CInstructionTranslator(workarounds, platform, width, map)
    {
    }

    SStageInputState GetStageInputState() const override { return {}; }
    CShader* GetShader() const override { return shader; }
    bool IsOutputIndexed(uint32_t output) const override { return inPlaceOutputs.contains(output); }
    uint32_t GetOutputCount() const override { return outputCount; }
    uint32_t GetInputFetchMode() const override { return fetchMode; }
    bool IsDualPatchDispatch() const override { return isDualPatch; }
    bool FlipsVerticalAxis() const override { return flipsY; }
    bool IsInstancedStage() const override { return isInstanced; }
    uint32_t GetInputCount() const override { return inputCount; }
    uint32_t GetMaxInputNumber() const override { return inputCount - 1; }
    bool IsInputDeclared(uint32_t input) const override { return declaredInputs.contains(input); }
    uint32_t GetMaxOutputNumber() const override { return declaredOutputs.empty() ? 0 : *declaredOutputs.rbegin(); }
    bool IsOutputDeclared(uint32_t output) const override { return declaredOutputs.contains(output); }
    ErrorCode PushBranchLabel() override
    {
        branchLabels.push_back(nextLabel++);
        return ErrorCode::Ok();
    }
    ErrorCode PopBranchLabel() override
    {
        if (branchLabels.empty())
            return ErrorCode::Failed();
        branchLabels.pop_back();
        return ErrorCode::Ok();
    }
    uint32_t GetBranchLabel() const override { return branchLabels.empty() ? 0 : branchLabels.back(); }
    /// The label of a key is 100 times the key.
    ErrorCode MapStageLabelKey(uint32_t key, bool define, uint32_t& label) override
    {
        label = 100 * key;
        if (define && !placedLabels.insert(key).second)
            return ErrorCode::Failed();
        return ErrorCode::Ok();
    }
    bool IsStageLabelKeyDefined(uint32_t key) const override { return placedLabels.contains(key); }
    ErrorCode StorePatchConstantOutput(uint8_t&, const CShaderInstruction&, uint32_t destination, uint32_t valueChannel,
                                       uint32_t channel, CIRInstructionList&) override
    {
        hullWrites.push_back({destination, valueChannel, channel});
        return ErrorCode::Ok();
    }

    CShader* shader = nullptr;
    std::set<uint32_t> inPlaceOutputs;
    uint32_t outputCount = 4;
    uint32_t fetchMode = 0;
    bool isDualPatch = false;
    bool flipsY = false;
    bool isInstanced = false;
    uint32_t inputCount = 7;
    std::set<uint32_t> declaredInputs = {0, 1, 3};
    std::set<uint32_t> declaredOutputs;
    std::vector<uint32_t> branchLabels;
    uint32_t nextLabel = 1;
    std::set<uint32_t> placedLabels;
    std::vector<std::array<uint32_t, 3>> hullWrites;
};

struct SChannelBench
{
    SChannelBench(uint32_t programWidth, SHADER_TYPE stageType, PRODUCT_FAMILY product = PRODUCT_FAMILY::RIQ,
                  RENDER_CORE_FAMILY family = RENDER_CORE_FAMILY::LOOM_C)
        : target(MakePlatform(family, product, 9), MakeAdapterInfo(family)),
          map(programWidth == 32 ? 2 : 1, programWidth == 8 ? 1 : 2, 8, 8, 8, 4),
          stage(target.GetWorkarounds(), target.GetPlatform(), Test::SSimdBench::SimdWidth(programWidth), map),
          simd(target.GetWorkarounds(), target.GetPlatform(), Test::SSimdBench::SimdWidth(programWidth), stageType, &stage, map)
    {
        EXPECT_TRUE(map.Initialize().Succeeded());
        EXPECT_TRUE(pool.Initialize());
        EXPECT_TRUE(simd.Initialize().Succeeded());
        stage.shader = shader.Get();
    }

    const CShaderInstruction& Assemble(std::string_view il)
    {
        list = Test::Assemble(il);
        return *list->GetAt(0);
    }

    /// Gives the registers of the map that the operations read and write their names, for each instance.
    void NameRegisters()
    {
        for (uint32_t instance = 0; instance < map.GetInstanceCount(); ++instance)
        {
            const std::string suffix = instance == 1 ? "'" : "";
            for (uint32_t channel = 0; channel < 4; ++channel)
            {
                const std::string letter(1, "xyzw"[channel]);
                for (uint32_t operand = 0; operand < 2; ++operand)
                {
                    Name(map.GetSourceChannelRegister(operand, channel, instance),
                         "s" + std::to_string(operand) + letter + suffix);
                    Name(map.GetDestinationChannelRegister(operand, channel, instance),
                         "d" + std::to_string(operand) + letter + suffix);
                }
                for (uint32_t output = 0; output < 4; ++output)
                    Name(map.GetThirdTableElementRegister(output, channel, instance, 0),
                         "o" + std::to_string(output) + letter + suffix);
            }
        }
        Name(map.GetFile10Register(), "primitive");
        Name(map.GetFile15Special(), "point");
        Name(map.GetFile16Special(), "phase");
        Name(map.GetCachedRegister1(), "header");
        for (uint32_t component = 0; component < 3; ++component)
            Name(map.GetDomainPointRegister(component), std::string("domain.") + "uvw"[component]);
        for (uint32_t channel = 0; channel < 4; ++channel)
            Name(map.GetFile34Register(1, channel), std::string("patch1.") + "xyzw"[channel]);
    }

    /// The block with the named registers, and without the row counts of 32-lane registers.
    std::string Listing() const
    {
        std::string text = PrintInstructions(block);
        std::string out;
        const std::regex number(R"(\br(\d+)(:x2(?!\d))?)");
        std::sregex_iterator it(text.begin(), text.end(), number);
        size_t last = 0;
        for (; it != std::sregex_iterator(); ++it)
        {
            out += text.substr(last, static_cast<size_t>(it->position()) - last);
            const auto found = names.find(static_cast<uint32_t>(std::stoul((*it)[1])));
            out += found != names.end() ? found->second : it->str();
            last = static_cast<size_t>(it->position() + it->length());
        }
        return out + text.substr(last);
    }

    void Name(uint32_t number, const std::string& name) { names.emplace(number, name); }

    CTestTarget target;
    CSimdRegisterMap map;
    CChannelStage stage;
    CSimdTranslatorLoomC simd;
    CObjectPool pool;
    CIRInstructionList block{pool};
    CRefPtr<CPixelShader> shader = MakeTestShader<CPixelShader>(target);
    CRefPtr<CShaderInstructionList> list;
    std::map<uint32_t, std::string> names;
};

/// The width of each instance's instructions, as the printer shows it.
std::string Lanes(uint32_t programWidth)
{
    return programWidth == 8 ? "(8)" : "(16)";
}

class LoomCChannels : public testing::TestWithParam<uint32_t>
{
};

INSTANTIATE_TEST_SUITE_P(Widths, LoomCChannels, testing::Values(8u, 16u, 32u),
                         [](const auto& param) { return "SIMD" + std::to_string(param.param); });

TEST_P(LoomCChannels, ReadTheStageValuesOfTheHullDomainAndGeometryStagesFromTheRegisterMap)
{
    struct SCase
    {
        SHADER_TYPE stage;
        const char* il;
        uint32_t channel;
        /// One line per instance: the register the value comes from, and the copy or typed move.
        const char* form;
        const char* from;
    };
    const SCase cases[] = {
        {SHADER_TYPE::HULL, "MOV r0, primitive_id", 0, "COPY", "primitive"},
        {SHADER_TYPE::HULL, "MOV r0, output_control_point_id", 2, "MOV", "point"},
        {SHADER_TYPE::HULL, "MOV r0, fork_instance_id", 1, "MOV", "phase"},
        {SHADER_TYPE::HULL, "MOV r0, join_instance_id", 0, "MOV", "phase"},
        {SHADER_TYPE::DOMAIN_SHADER, "MOV r0, domain_point.zyxw", 0, "MOV", "domain.w"},
        {SHADER_TYPE::DOMAIN_SHADER, "MOV r0, domain_point.zyxw", 1, "MOV", "domain.v"},
        // W has no register of its own: it reads U's.
        {SHADER_TYPE::DOMAIN_SHADER, "MOV r0, domain_point.zyxw", 3, "MOV", "domain.u"},
        // The geometry instance, out of the top five bits of the header's first dword, in every lane.
        {SHADER_TYPE::GEOMETRY, "MOV r0, geometry_instance_id.yyyy", 2, "SHR", "header.0 #0x1b"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(std::string(entry.il) + " channel " + std::to_string(entry.channel));
        SChannelBench bench(GetParam(), entry.stage);
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ASSERT_TRUE(bench.simd.LoadSourceChannel(flags, il, 0, entry.channel, bench.block).Succeeded());
        bench.NameRegisters();
        const std::string channel(1, "xyzw"[entry.channel]);
        std::string expected;
        for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
            expected += std::string(entry.form) + " " + Lanes(GetParam()) + " s0" + channel + (instance ? "'" : "") + " = " +
                        entry.from + "\n";
        // The domain coordinates and the phase instance are one register row whatever the width.
        EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( (nomask|g\d))"), ""), expected);
    }
}

TEST_P(LoomCChannels, AnInstancedGeometryLaneAddsItsLaneNumberToTheThreadsFirstInvocation)
{
    // The lanes of an instanced thread run invocations of one primitive from the header's on, numbered on through the
    // instances; otherwise every lane runs its own primitive at the header's invocation.
    for (const bool isInstanced : {false, true})
    {
        SCOPED_TRACE(isInstanced);
        SChannelBench bench(GetParam(), SHADER_TYPE::GEOMETRY);
        bench.stage.isInstanced = isInstanced;
        const CShaderInstruction& il = bench.Assemble("MOV r0, geometry_instance_id.xxxx");
        uint8_t flags = 0;
        ASSERT_TRUE(bench.simd.LoadSourceChannel(flags, il, 0, 0, bench.block).Succeeded());
        bench.NameRegisters();
        std::string expected;
        for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
        {
            const std::string lanes = Lanes(GetParam());
            const std::string to = std::string("s0x") + (instance ? "'" : "");
            expected += "SHR " + lanes + " " + to + " = header.0 #0x1b\n";
            if (!isInstanced)
                continue;
            expected += "LANE_ID " + lanes + " lane =\nADD_I32 " + lanes + " " + to + " = " + to + " lane\n";
            if (instance > 0)
                expected += "ADD_I32 " + lanes + " " + to + " = " + to + " #0x10\n";
        }
        EXPECT_EQ(std::regex_replace(std::regex_replace(bench.Listing(), std::regex(R"( (nomask|g\d))"), ""),
                                     std::regex(R"(\br\d+(:x2)?)"), "lane"),
                  expected);
    }
}

TEST_P(LoomCChannels, BroadcastThePrimitiveIdOfEachPatchOfADualPatchDomainThread)
{
    SChannelBench bench(GetParam(), SHADER_TYPE::DOMAIN_SHADER);
    bench.stage.isDualPatch = true;
    const CShaderInstruction& il = bench.Assemble("MOV r0, primitive_id");
    uint8_t flags = 0;
    ASSERT_TRUE(bench.simd.LoadSourceChannel(flags, il, 0, 1, bench.block).Succeeded());
    bench.NameRegisters();
    EXPECT_EQ(bench.Listing(), "DUAL_PATCH_BROADCAST " + Lanes(GetParam()) + " s0y = primitive.0\n");
}

TEST_P(LoomCChannels, ReadAndWriteOutputRegistersInPlaceWhereTheStageAllowsIt)
{
    struct SCase
    {
        SHADER_TYPE stage;
        uint32_t outputCount;
        bool isOutputInPlace;
        /// Whether the source is read from the output register in place, and whether the write goes there.
        bool readsInPlace;
        bool writesInPlace;
    };
    const bool isEight = GetParam() == 8;
    const SCase cases[] = {
        {SHADER_TYPE::VERTEX, 4, true, true, true},
        {SHADER_TYPE::HULL, 4, false, true, false},
        // More than 32 output channels: an output that the stage marks is no longer addressed in place.
        {SHADER_TYPE::GEOMETRY, 9, true, false, false},
        {SHADER_TYPE::GEOMETRY, 9, false, true, false},
        // The pixel stage only at eight lanes; the compute stage never.
        {SHADER_TYPE::PIXEL, 4, true, isEight, isEight},
        {SHADER_TYPE::COMPUTE, 4, true, false, false},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(testing::Message() << "stage " << static_cast<uint32_t>(entry.stage) << ", " << entry.outputCount
                                        << " outputs" << (entry.isOutputInPlace ? ", marked" : ""));
        SChannelBench bench(GetParam(), entry.stage);
        bench.stage.outputCount = entry.outputCount;
        if (entry.isOutputInPlace)
            bench.stage.inPlaceOutputs.insert(2);
        const CShaderInstruction& il = bench.Assemble("ADD o2.xyzw, o2.wzyx, o2");
        uint8_t flags = 0;
        const ErrorCode read = bench.simd.LoadSourceChannel(flags, il, 0, 1, bench.block);
        EXPECT_EQ(read.Succeeded(), entry.readsInPlace);
        bench.NameRegisters();
        if (entry.readsInPlace)
        {
            std::string expected;
            for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
                expected +=
                    "COPY " + Lanes(GetParam()) + " s0y" + (instance ? "'" : "") + " = o2z" + (instance ? "'" : "") + "\n";
            EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( g\d)"), ""), expected);
        }

        SChannelBench writer(GetParam(), entry.stage);
        writer.stage.outputCount = entry.outputCount;
        if (entry.isOutputInPlace)
            writer.stage.inPlaceOutputs.insert(2);
        const CShaderInstruction& write = writer.Assemble("ADD o2.xyzw, o2.wzyx, o2");
        ASSERT_TRUE(writer.simd.WriteDestinationChannel(flags, write, 0, 3, 1, writer.block).Succeeded());
        writer.NameRegisters();
        if (entry.writesInPlace)
        {
            std::string expected;
            for (uint32_t instance = 0; instance < writer.map.GetInstanceCount(); ++instance)
                expected +=
                    "COPY " + Lanes(GetParam()) + " o2y" + (instance ? "'" : "") + " = d0w" + (instance ? "'" : "") + "\n";
            EXPECT_EQ(std::regex_replace(writer.Listing(), std::regex(R"( g\d)"), ""), expected);
        }
    }
}

TEST_P(LoomCChannels, KeepTheOldValueOfAnOutputOnlyWhereTheWriteNamesItsRegister)
{
    // A constant offset names another output register; a run-time index leaves nothing to keep.
    struct SCase
    {
        const char* il;
        const char* kept;
    };
    const SCase cases[] = {
        {"MOV o1.y, r0", "o1y"},
        {"MOV o1[2].y, r0", "o3y"},
        {"MOV o[r1.x].y, r0", nullptr},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), SHADER_TYPE::VERTEX);
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ASSERT_TRUE(bench.simd.LoadDestinationChannel(flags, il, 0, 1, bench.block).Succeeded());
        bench.NameRegisters();
        std::string expected;
        for (uint32_t instance = 0; entry.kept && instance < bench.map.GetInstanceCount(); ++instance)
            expected +=
                "COPY " + Lanes(GetParam()) + " d0y" + (instance ? "'" : "") + " = " + entry.kept + (instance ? "'" : "") + "\n";
        EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( g\d)"), ""), expected);
    }
}

TEST_P(LoomCChannels, RefuseWhatThisGenerationDoesNotReadInPlace)
{
    struct SCase
    {
        SHADER_TYPE stage;
        uint32_t fetchMode;
        const char* il;
    };
    const SCase cases[] = {
        // Neither of the two fetch modes of a vertex-pipeline stage's inputs.
        {SHADER_TYPE::VERTEX, 2, "MOV r0, v1"},
        {SHADER_TYPE::GEOMETRY, 7, "MOV r0, v1"},
        // An output read through a run-time index in a shader that declares no outputs.
        {SHADER_TYPE::VERTEX, 0, "MOV r0, o[r1.x]"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), entry.stage);
        bench.stage.fetchMode = entry.fetchMode;
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ClearFailedCheck();
        EXPECT_FALSE(bench.simd.LoadSourceChannel(flags, il, 0, 0, bench.block).Succeeded());
        EXPECT_EQ(bench.block.Size(), 0u);
    }
    SChannelBench bench(GetParam(), SHADER_TYPE::VERTEX);
    const CShaderInstruction& il = bench.Assemble("MOV o[r1.x], r0");
    uint8_t flags = 0;
    bench.stage.inPlaceOutputs.insert(0);
    EXPECT_FALSE(bench.simd.WriteDestinationChannel(flags, il, 0, 0, 0, bench.block).Succeeded());
    EXPECT_EQ(bench.block.Size(), 0u);
}

TEST_P(LoomCChannels, HandTheHullStagesPatchOutputsToTheStageAndKeepTheirOldValues)
{
    SChannelBench bench(GetParam(), SHADER_TYPE::HULL);
    const CShaderInstruction& il = bench.Assemble("MOV output_patch_constant1.z, r0");
    uint8_t flags = 0;
    ASSERT_TRUE(bench.simd.WriteDestinationChannel(flags, il, 0, 0, 2, bench.block).Succeeded());
    EXPECT_EQ(bench.stage.hullWrites, (std::vector<std::array<uint32_t, 3>>{{0, 0, 2}}));
    ASSERT_TRUE(bench.simd.LoadDestinationChannel(flags, il, 0, 2, bench.block).Succeeded());
    bench.NameRegisters();
    // The patch output is one register for every instance, a row wide.
    std::string expected;
    for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
        expected += "COPY " + Lanes(GetParam()) + " d0z" + (instance ? "'" : "") + " = patch1.z\n";
    EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( g\d)"), ""), expected);

    // Another stage has no patch outputs.
    SChannelBench vertex(GetParam(), SHADER_TYPE::VERTEX);
    const CShaderInstruction& write = vertex.Assemble("MOV output_patch_constant1.z, r0");
    ClearFailedCheck();
    EXPECT_FALSE(vertex.simd.WriteDestinationChannel(flags, write, 0, 0, 2, vertex.block).Succeeded());
    EXPECT_TRUE(vertex.stage.hullWrites.empty());
}

TEST_P(LoomCChannels, BindTemporariesToTheSpecialRegistersOfEachKind)
{
    SChannelBench bench(GetParam(), SHADER_TYPE::HULL);
    CSimdRegisterMap& map = bench.map;
    CEmitScope scope(map, bench.simd, bench.block, nullptr);
    // Kinds 0 to 3 take tables A to D, kind 5 table F and kind 6 table E, one register per component.
    const std::pair<uint32_t, uint32_t> tables[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 5}, {6, 4}};
    for (const auto& [kind, table] : tables)
    {
        SCOPED_TRACE(kind);
        CTemporary value(scope);
        bench.simd.BindSpecialRegister(value, kind);
        for (uint32_t instance = 0; instance < value.GetInstanceCount(); ++instance)
            for (uint32_t component = 0; component < 4; ++component)
                EXPECT_EQ(value.GetRegister(instance, 0, component), map.GetSpecialRegister(table, component));
    }
    // Kind 4: the rows of each instance follow its base register, alike for every component.
    CTemporary based(scope);
    bench.simd.BindSpecialRegister(based, 4);
    for (uint32_t instance = 0; instance < based.GetInstanceCount(); ++instance)
        for (uint32_t row = 0; row < based.GetRowCount(); ++row)
            for (uint32_t component = 0; component < 4; ++component)
                EXPECT_EQ(based.GetRegister(instance, row, component), map.GetInstanceBaseRegister(instance) + row);
    // Another kind only shares the registers the temporary already has.
    CTemporary other(scope);
    other.AllocateRegisters();
    const uint32_t before = other.GetRegister(0, 0, 1);
    bench.simd.BindSpecialRegister(other, 7);
    EXPECT_EQ(other.GetRegister(0, 0, 1), before);
    EXPECT_EQ(other.GetBinding(), TEMPORARY_BINDING::SHARED);
}

TEST_P(LoomCChannels, BroadcastAnInputElementPerPatchOrRefuseAnotherFile)
{
    struct SCase
    {
        IL_REGISTER_TYPE file;
        const char* from;
    };
    const SCase cases[] = {
        {IL_REGISTER_TYPE::INPUT, "input"},
        {IL_REGISTER_TYPE::PRIMITIVE_ID, "primitive"},
        {IL_REGISTER_TYPE::INPUT_PATCH_CONSTANT, "constant"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.from);
        SChannelBench bench(GetParam(), SHADER_TYPE::DOMAIN_SHADER);
        ASSERT_TRUE(bench.simd.BroadcastInputElement(1, entry.file, 2, bench.block, 2, 3).Succeeded());
        bench.NameRegisters();
        bench.Name(bench.map.GetFile2ElementRegisterClamped(3, 0, 0, 0), "input");
        bench.Name(bench.map.GetFile13ElementRegister(3), "constant");
        // The source is the component's element, from which each patch's lanes read their half.
        EXPECT_EQ(bench.Listing(), "DUAL_PATCH_BROADCAST " + Lanes(GetParam()) + " s1z = " + entry.from + ".2\n");
    }
    SChannelBench bench(GetParam(), SHADER_TYPE::DOMAIN_SHADER);
    ClearFailedCheck();
    EXPECT_FALSE(bench.simd.BroadcastInputElement(0, IL_REGISTER_TYPE::OUTPUT, 0, bench.block, 0, 0).Succeeded());
    EXPECT_EQ(bench.block.Size(), 0u);
}

TEST_P(LoomCChannels, InsertIntoTheSecondAddressRegisterOnEveryLane)
{
    SChannelBench bench(GetParam(), SHADER_TYPE::HULL);
    ASSERT_TRUE(bench.simd.InsertSecondAddressElement(bench.block, 2).Succeeded());
    bench.Name(bench.map.GetAddressRegister(1, 0), "a1");
    EXPECT_EQ(bench.Listing(), "INSERT_ELEMENT " + Lanes(GetParam()) + " nomask a1 = a1 #0x6 #0x6\n");
}

TEST_P(LoomCChannels, ReadConstantsAtSixtyFourBitAddressesWhereTheBufferAddressIsInThePayload)
{
    struct SCase
    {
        PRODUCT_FAMILY product;
        BINDING_KIND binding;
        RENDER_CORE_FAMILY family;
        /// The opcodes of each instance's instructions.
        const char* opcodes;
    };
    const SCase cases[] = {
        {PRODUCT_FAMILY::RIQ, BINDING_KIND::INLINE_DESCRIPTOR, RENDER_CORE_FAMILY::LOOM_C,
         "SHL ADD_I32 U32_TO_U64 ADD_U64 LOAD_CONSTANT_PER_LANE_ADDR64"},
        {PRODUCT_FAMILY::RIQ, BINDING_KIND::FIRST_INLINE_REGION, RENDER_CORE_FAMILY::LOOM_C,
         "SHL ADD_I32 U32_TO_U64 ADD_U64 LOAD_CONSTANT_PER_LANE_ADDR64"},
        // A buffer of the binding table: the read at per-lane offsets of the first generation, which scales the offsets of
        // every instance first.
        {PRODUCT_FAMILY::RIQ, BINDING_KIND::TABLE_ENTRY, RENDER_CORE_FAMILY::LOOM_C, nullptr},
        // Another product has no 64-bit addresses.
        {PRODUCT_FAMILY::ZUL, BINDING_KIND::INLINE_DESCRIPTOR, RENDER_CORE_FAMILY::LOOM_C, nullptr},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(testing::Message() << "binding " << static_cast<uint32_t>(entry.binding) << ", product "
                                        << static_cast<uint32_t>(entry.product));
        SChannelBench bench(GetParam(), SHADER_TYPE::PIXEL, entry.product, entry.family);
        SAccessDescriptor access;
        access.block = &bench.block;
        access.bufferRegister = 1;
        access.component = 2;
        access.rows = bench.map.GetRowCount();
        access.source = 1;
        access.channel = 3;
        access.immediate = 3;
        access.bindingKind = entry.binding;
        access.extraSourceRegister = 40;
        access.extraSourceElement = 2;
        ClearFailedCheck();
        const ErrorCode status = bench.simd.ForwardToPathTranslator(access);
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        ASSERT_TRUE(status.Succeeded());
        std::string opcodes;
        std::vector<const CIRInstruction*> made;
        for (CIRPosition position = bench.block.begin(); position != bench.block.end(); ++position)
            made.push_back(&*position);
        std::istringstream lines(PrintInstructions(bench.block));
        for (std::string line; std::getline(lines, line);)
            opcodes += (opcodes.empty() ? "" : " ") + line.substr(0, line.find(' '));
        const bool isTwo = bench.map.GetInstanceCount() == 2;
        std::string expected = entry.opcodes ? entry.opcodes : isTwo ? "SHL SHL" : "SHL";
        if (!entry.opcodes)
            expected += isTwo ? " LOAD_CONSTANT_PER_LANE LOAD_CONSTANT_PER_LANE" : " LOAD_CONSTANT_PER_LANE";
        else if (isTwo)
            expected += std::string(" ") + entry.opcodes;
        EXPECT_EQ(opcodes, expected);
        if (!entry.opcodes)
            continue;
        // Each lane reads at the payload's address plus its element's byte offset, element 3 on.
        ASSERT_GE(made.size(), 5u);
        EXPECT_EQ(made[1]->Source(1).Immediate(), 3u << 4);
        const CIRInstruction& sum = *made[3];
        EXPECT_EQ(sum.Source(0).Register(), 40u);
        EXPECT_EQ(sum.Source(0).Element(), 2u);
        const CIRInstruction& read = *made[4];
        EXPECT_EQ(read.Destination(0).Register(), bench.map.GetSourceChannelRegister(1, 3, 0));
        EXPECT_EQ(read.Source(0).Register(), sum.Destination(0).Register());
    }
}

TEST_P(LoomCChannels, RefuseTheFirstGenerationsConstantReadOnTheNewestCore)
{
    // The newest core has neither the 64-bit addresses nor the first generation's per-lane read.
    SChannelBench bench(GetParam(), SHADER_TYPE::PIXEL, PRODUCT_FAMILY::RIQ, RENDER_CORE_FAMILY::NEWEST);
    SAccessDescriptor access;
    access.block = &bench.block;
    access.bindingKind = BINDING_KIND::INLINE_DESCRIPTOR;
    access.extraSourceRegister = 40;
    ClearFailedCheck();
    EXPECT_FALSE(bench.simd.ForwardToPathTranslator(access).Succeeded());
}

TEST_P(LoomCChannels, WaitForTheOtherThreadsOnlyWhereTheShaderSynchronizesThem)
{
    struct SCase
    {
        bool synchronizes;
        const char* il;
        const char* listing;
    };
    const SCase cases[] = {
        {false, "SYNC control(1)", ""},
        {true, "SYNC control(1)", "SYNC (8) barrier = barrier\n"},
        // With the sampler flush, the barrier also fences the first scope and the flush sends the barrier's payload.
        {true, "SYNC control(33)", "SYNC (8) barrier = barrier\nSAMPLER_FLUSH (32) fence = barrier\n"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), SHADER_TYPE::HULL);
        CRefPtr<CHullShader> hull = MakeTestShader<CHullShader>(bench.target);
        hull->GetHullData().synchronizesPatch = entry.synchronizes;
        bench.stage.shader = hull.Get();
        const CShaderInstruction& il = bench.Assemble(entry.il);
        ASSERT_TRUE(bench.simd.TranslateSync(il, bench.block).Succeeded());
        bench.Name(bench.map.GetBarrierRegister(), "barrier");
        bench.Name(bench.map.GetFenceRegister(), "fence");
        EXPECT_EQ(std::regex_replace(bench.Listing(), std::regex(R"( (nomask|\[\S+\]))"), ""), entry.listing);
        if (!entry.synchronizes)
            continue;
        const auto& barrier = static_cast<const CIRBarrierInstructionLoomA&>(*bench.block.First());
        EXPECT_TRUE(barrier.HasGatewayBarrier());
        EXPECT_TRUE(barrier.HasDataCacheFence());
        EXPECT_EQ(barrier.GetFenceMode(), bench.block.Size() == 2 ? FENCE_MODE::SCOPE_A : FENCE_MODE::NONE);
    }
}

TEST_P(LoomCChannels, ReadTheSamplePositionFromTheStandardTablesInSixteenths)
{
    for (const bool flipsY : {false, true})
    {
        SCOPED_TRACE(flipsY ? "y upwards" : "y downwards");
        SChannelBench bench(GetParam(), SHADER_TYPE::PIXEL);
        bench.stage.flipsY = flipsY;
        // Destination x takes the position's y, y its x, z the y again and w a channel without a position.
        const CShaderInstruction& il = bench.Assemble("SAMPLE_POSITION r0.xyw, rasterizer.yxyz, r1.x");
        ClearFailedCheck();
        ASSERT_TRUE(bench.simd.TranslateTablePosition(il, bench.block).Succeeded());
        bench.NameRegisters();
        const std::string listing = std::regex_replace(bench.Listing(), std::regex(R"( g\d)"), "");
        // The loads, the tables once, the query and its answers for each instance; then for each instance the word's offset,
        // the centre for a sample beyond the count, the two reads, and the scaled positions.
        const std::string sixteenth = "#0x3d800000";
        const std::string ySixteenth = flipsY ? "#0xbd800000" : sixteenth;
        const std::regex expected(
            "(COPY .*\\n)*SAMPLE_POSITION_TABLE_X .*\nSAMPLE_POSITION_TABLE_Y .*\n"
            "(SAMPLE_COUNT_RASTERIZER .*\nSPLIT .* = .*\n){" +
            std::to_string(bench.map.GetInstanceCount()) +
            "}"
            "(ADD_I32 .* r\\d+(:x2)? = s0x'? s1x'?\nADD_I32 .* r\\d+(:x2)? = s0w'? #0xffffffff\nMUL_I16 .* = .*\n"
            "CMP_U32 .* (f\\d+) = s1x'? s0x'?\nMOV .* = #0 f\\d+\nARRAY_READ .*\nARRAY_READ .*\nI16_TO_F32 .*\nI16_TO_F32 .*\n"
            "MUL_F32 .* d0x'? = r\\d+(:x2)? " +
            ySixteenth + "\nMUL_F32 .* d0y'? = r\\d+(:x2)? " + sixteenth + "\nMOV .* d0w'? = #0\n){" +
            std::to_string(bench.map.GetInstanceCount()) + "}");
        EXPECT_TRUE(std::regex_match(listing, expected)) << listing;
    }
}

TEST_P(LoomCChannels, PutTheSampleCountIntoTheChannelsThatSelectXAndZeroElsewhere)
{
    struct SCase
    {
        const char* il;
        /// The instructions of each instance after the query.
        const char* listing;
        /// The type that the moves of the count write.
        IR_TYPE countType;
    };
    const SCase cases[] = {
        {"SAMPLE_COUNT_F32 r0.xz, rasterizer.xyxw", "U32_TO_F32 d0x = s0x\nU32_TO_F32 d0z = s0x\n", IR_TYPE::F32},
        // The integer count is moved as an integer, which a float move could flush to zero.
        {"SAMPLE_COUNT_U32 r0.xyw, rasterizer.xxyw", "MOV d0x = s0x\nMOV d0y = s0x\nMOV d0w = #0\n", IR_TYPE::U32},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), SHADER_TYPE::PIXEL);
        const CShaderInstruction& il = bench.Assemble(entry.il);
        ClearFailedCheck();
        ASSERT_TRUE(bench.simd.TranslateSampleCount(il, bench.block).Succeeded());
        bench.NameRegisters();
        std::string listing = std::regex_replace(bench.Listing(), std::regex(R"( \(\d+\)| g\d)"), "");
        std::string expected;
        for (uint32_t instance = 0; instance < bench.map.GetInstanceCount(); ++instance)
            expected += instance == 0 ? entry.listing : std::regex_replace(entry.listing, std::regex(R"((d0\w|s0x))"), "$1'");
        // Loads, then the queries with their splits, then the channels of each instance.
        const size_t split = listing.rfind("SPLIT");
        ASSERT_NE(split, std::string::npos);
        EXPECT_EQ(listing.substr(listing.find('\n', split) + 1), expected);
        for (CIRPosition position = bench.block.begin(); position != bench.block.end(); ++position)
        {
            const bool readsCount = position->GetSourceCount() > 0 && !position->Source(0).IsImmediate() &&
                                    position->Source(0).Register() == bench.map.GetSourceChannelRegister(0, 0, 0);
            if (readsCount && position->Opcode() != IR_OPCODE::SPLIT)
            {
                EXPECT_EQ(position->Destination(0).DataType(), entry.countType);
            }
        }
        EXPECT_EQ(std::regex_replace(listing, std::regex("[^\n]*(SAMPLE_COUNT_RASTERIZER)[^\n]*\n|[^\n]*\n"), "$1"),
                  bench.map.GetInstanceCount() == 2 ? "SAMPLE_COUNT_RASTERIZERSAMPLE_COUNT_RASTERIZER"
                                                    : "SAMPLE_COUNT_RASTERIZER");
    }
}

TEST_P(LoomCChannels, JumpPerLaneToTheLabelsThatTheStageKeepsAndRejoinThere)
{
    const uint32_t width = GetParam();
    const std::string lanes = "(" + std::to_string(width) + ")";
    const std::string flag = R"( f\d+(:x2)?)";
    const std::string rejoin = "LABEL (0) = #0x1\nJOIN " + lanes + " = #0x2\nLABEL (0) = #0x2\n";
    // Label 3 is 300 (0x12c); fresh labels count from 1.
    struct SCase
    {
        const char* il;
        bool isPlaced;
        /// After the compare of each instance (and the join of their flags at 32 lanes).
        std::string listing;
    };
    const SCase cases[] = {
        // A target that lies ahead: the flag of every lane, the jump that parks the lanes at the target, and the label
        // of the next instruction.
        {"GOTO label(3)", false, "GOTO_IF " + lanes + " = #0x1 #0x12c" + flag + "\nLABEL (0) = #0x1\n"},
        {"GOTO_IF.z r0.x label(3)", false, "GOTO_IF " + lanes + " = #0x1 #0x12c" + flag + "\nLABEL (0) = #0x1\n"},
        // One that lies behind, marked: the lanes that stay rejoin just after it. GOTO needs no compare.
        {"GOTO label(3)", true, "GOTO " + lanes + " = #0x1 #0x12c\n" + rejoin},
        {"GOTO_IF.z r0.x label(3)", true, "GOTO_IF " + lanes + " = #0x1 #0x12c" + flag + "\n" + rejoin},
        {"JOIN label(3)", false, "LABEL (0) = #0x12c\nJOIN " + lanes + " = #0x1\nLABEL (0) = #0x1\n"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il + std::string(entry.isPlaced ? ", placed" : ""));
        SChannelBench bench(width, SHADER_TYPE::PIXEL);
        if (entry.isPlaced)
            bench.stage.placedLabels.insert(3);
        const CShaderInstruction& il = bench.Assemble(entry.il);
        ClearFailedCheck();
        const bool isJoin = std::string(entry.il).starts_with("JOIN");
        const ErrorCode status = isJoin ? bench.simd.TranslateJoin(il, bench.block) : bench.simd.TranslateGoto(il, bench.block);
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        ASSERT_TRUE(status.Succeeded());
        EXPECT_EQ(bench.stage.placedLabels.contains(3), entry.isPlaced || isJoin) << "a JOIN places its label";
        const std::string listing = std::regex_replace(PrintInstructions(bench.block), std::regex(R"( g\d)"), "");
        std::string pattern = std::regex_replace(entry.listing, std::regex(R"(\((\d+)\))"), "\\($1\\)");
        const bool compares = !isJoin && !(entry.isPlaced && entry.il[4] == ' ');
        const std::string prefix = compares ? "(COPY .*\n)*(CMP_(U|I)32 .*\n)+(COMBINE_FLAGS .*\n)?" : "";
        EXPECT_TRUE(std::regex_match(listing, std::regex(prefix + pattern))) << listing;
        // A jump to a target behind it is marked as such.
        for (CIRPosition position = bench.block.begin(); position != bench.block.end(); ++position)
        {
            if (position->Opcode() == IR_OPCODE::GOTO || position->Opcode() == IR_OPCODE::GOTO_IF)
            {
                EXPECT_EQ(static_cast<const CIRLoopInstruction&>(*position).GetJumpControl(), entry.isPlaced);
            }
        }
    }
    SChannelBench twice(width, SHADER_TYPE::PIXEL);
    const CShaderInstruction& join = twice.Assemble("JOIN label(3)");
    ASSERT_TRUE(twice.simd.TranslateJoin(join, twice.block).Succeeded());
    EXPECT_FALSE(twice.simd.TranslateJoin(join, twice.block).Succeeded()) << "a label placed twice";

    // GOTO_IF tests against zero as its test says, whichever way it jumps; a test that no opcode has is refused.
    struct SCompareCase
    {
        const char* il;
        bool isPlaced;
        IL_COMPARISON condition;
    };
    for (const auto& [il, isPlaced, condition] : {SCompareCase{"GOTO_IF.z r0.x label(3)", false, IL_COMPARISON::EQUAL},
                                                  SCompareCase{"GOTO_IF.nz r0.x label(3)", false, IL_COMPARISON::NOT_EQUAL},
                                                  SCompareCase{"GOTO_IF.z r0.x label(3)", true, IL_COMPARISON::EQUAL},
                                                  SCompareCase{"GOTO_IF.nz r0.x label(3)", true, IL_COMPARISON::NOT_EQUAL}})
    {
        SCOPED_TRACE(il + std::string(isPlaced ? ", placed" : ""));
        SChannelBench bench(width, SHADER_TYPE::PIXEL);
        if (isPlaced)
            bench.stage.placedLabels.insert(3);
        ASSERT_TRUE(bench.simd.TranslateGoto(bench.Assemble(il), bench.block).Succeeded());
        uint32_t compares = 0;
        for (CIRPosition position = bench.block.begin(); position != bench.block.end(); ++position)
        {
            if (position->Opcode() != IR_OPCODE::CMP_I32)
                continue;
            ++compares;
            EXPECT_EQ(static_cast<const CIRCompareInstruction&>(*position).GetCondition(), condition);
            EXPECT_TRUE(position->Source(1).IsImmediate());
            EXPECT_EQ(position->Source(1).Immediate(), 0u);
        }
        EXPECT_EQ(compares, bench.map.GetInstanceCount());
    }
    SChannelBench bench(width, SHADER_TYPE::PIXEL);
    bench.Assemble("GOTO_IF.z r0.x label(3)");
    bench.list->GetAt(0)->GetHeader().zeroTest = static_cast<IL_ZERO_TEST>(3);
    ClearFailedCheck();
    EXPECT_FALSE(bench.simd.TranslateGoto(*bench.list->GetAt(0), bench.block).Succeeded());
    EXPECT_EQ(bench.block.Size(), 0u);
}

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

TEST_P(LoomCChannels, ReachAnOutputRegisterIndexedAtRunTimeThroughTheArrayOfTheUsedOutputs)
{
    const uint32_t rows = GetParam() == 8 ? 1 : 2;
    const std::string shift = rows == 1 ? "#0x7" : "#0x8";
    const std::string channelY = rows == 1 ? "#0x20" : "#0x40";
    struct SCase
    {
        SHADER_TYPE stage;
        uint32_t outputCount;
        const char* il;
        bool isWrite;
        /// The address arithmetic after the index is loaded (a read then adds each lane's byte offset), the outputs
        /// joined, and the access of the array.
        std::string address;
        std::string outputs;
        std::string array;
        std::string access;
    };
    const std::string used = "o0x o0y o0z o0w o1x o1y o1z o1w o3x o3y o3z o3w";
    const std::string all = "o0x o0y o0z o0w o1x o1y o1z o1w o2x o2y o2z o2w o3x o3y o3z o3w";
    const std::string compactedArray = "o0x:x" + std::to_string(12 * rows);
    const std::string wholeArray = "o0x:x" + std::to_string(16 * rows);
    const SCase cases[] = {
        // Outputs 0, 1 and 3 used of 3 declared: the index, plus the register, is made the place among the used outputs
        // through the stage's table, then the byte offset of channel y of that element.
        {SHADER_TYPE::HULL, 3, "MOV r0, o1[r1.x].yxzw", false,
         "ADD_I32 a0 = a0 #0x1\nARRAY_READ a0 = a0 places\nSHL a0 = a0 " + shift + "\nADD_U32 a0 = a0 " + channelY + "\n", used,
         compactedArray, "ARRAY_READ s0x = a0 " + compactedArray + "\n"},
        // The pixel stage takes the index as the place among all outputs up to the highest; a write of channel z from the
        // value's x replaces one element.
        {SHADER_TYPE::PIXEL, 3, "MOV o[r1.x].z, r0", true,
         "SHL a0 = a0 " + shift + "\nADD_U32 a0 = a0 " + (rows == 1 ? "#0x40" : "#0x80") + "\n", all, wholeArray,
         "ARRAY_INSERT " + wholeArray + " = " + wholeArray + " a0 d0x\n"},
    };
    for (const SCase& entry : cases)
    {
        SCOPED_TRACE(entry.il);
        SChannelBench bench(GetParam(), entry.stage);
        bench.stage.outputCount = entry.outputCount;
        bench.stage.declaredOutputs = {0, 1, 3};
        bench.stage.inPlaceOutputs = {0};
        const CShaderInstruction& il = bench.Assemble(entry.il);
        uint8_t flags = 0;
        ClearFailedCheck();
        const ErrorCode status =
            entry.isWrite ? bench.simd.StoreOutputRegisterChannel(flags, il, 0, IL_REGISTER_TYPE::OUTPUT, 0, 2, bench.block)
                          : bench.simd.LoadSourceChannel(flags, il, 0, 0, bench.block);
        if (const SFailedCheck check = GetFirstFailedCheck(); check.file)
            ADD_FAILURE() << check.file << ":" << check.line << " " << check.reason;
        ASSERT_TRUE(status.Succeeded());
        bench.Name(bench.map.GetAddressRegister(0, 0), "a0");
        bench.Name(bench.map.GetAuxRegisterH(), "places");
        for (uint32_t output = 2; output < 4; ++output)
            for (uint32_t channel = 0; channel < 4; ++channel)
                bench.Name(bench.map.GetThirdTableElementRegister(output, channel, 0, 0),
                           "o" + std::to_string(output) + "xyzw"[channel]);
        bench.NameRegisters();
        std::string listing = std::regex_replace(bench.Listing(), std::regex(R"( \(\d+\)| g\d)"), "");
        if (bench.map.GetInstanceCount() == 2)
            listing = listing.substr(0, listing.find("'") == std::string::npos ? listing.size() : listing.find("COPY a0'"));
        // After the index's load: the address, the outputs joined, the access, and the split back.
        const size_t start = listing.find(entry.address.substr(0, 7));
        ASSERT_NE(start, std::string::npos) << listing;
        std::string laneOffsets;
        if (!entry.isWrite)
        {
            std::smatch lane;
            ASSERT_TRUE(std::regex_search(listing, lane, std::regex(R"(LANE_ID (\S+) =)"))) << listing;
            laneOffsets = "LANE_ID " + lane.str(1) + " =\nSHL " + lane.str(1) + " = " + lane.str(1) + " #0x2\nADD_U32 a0 = a0 " +
                          lane.str(1) + "\n";
        }
        const std::string expected = entry.address + laneOffsets + "COMBINE " + entry.array + " = " + entry.outputs + "\n" +
                                     entry.access + "SPLIT " + entry.outputs + " = " + entry.array + "\n";
        EXPECT_EQ(listing.substr(start, expected.size()), expected) << listing;
    }
}

TEST_P(LoomCChannels, KeepAndWriteTheChannelsOfARegisterResidentArrayThroughTheArray)
{
    // Array r2 of four elements uses x and y; x lives in registers at every width, y in memory.
    const auto arrayBench = [&]() {
        auto bench = std::make_unique<SChannelBench>(GetParam(), SHADER_TYPE::PIXEL);
        bench->shader->DeclareIndexedTemporaryArray(2, 4);
        bench->shader->AddIndexedTemporaryArrayMask(2, SHADER_MASK::XY);
        for (const PROMOTION_ROW row : {PROMOTION_ROW::SIMD8, PROMOTION_ROW::SIMD16, PROMOTION_ROW::SIMD32})
            bench->shader->MarkIndexedTemporaryArrayChannel(2, static_cast<uint32_t>(row), SHADER_CHANNEL::X);
        bench->simd.LayoutDeclaredArraysSimd();
        return bench;
    };
    const auto opcodes = [](const CIRInstructionList& block) {
        std::string text;
        std::istringstream lines(PrintInstructions(block));
        for (std::string line; std::getline(lines, line);)
            text += (text.empty() ? "" : " ") + line.substr(0, line.find(' '));
        return text;
    };
    const std::string twice = GetParam() == 32 ? " ARRAY_INSERT" : "";
    uint8_t flags = 0;
    {
        // A write of the resident channel replaces its element in the array's registers.
        auto bench = arrayBench();
        ASSERT_TRUE(
            bench->simd.WriteDestinationChannel(flags, bench->Assemble("MOV r2[1].x, r0"), 0, 0, 0, bench->block).Succeeded());
        EXPECT_EQ(opcodes(bench->block), "ARRAY_INSERT" + twice);
    }
    {
        // The channel in memory is written as on the first level, not into registers.
        auto bench = arrayBench();
        ASSERT_TRUE(
            bench->simd.WriteDestinationChannel(flags, bench->Assemble("MOV r2[1].y, r0"), 0, 1, 1, bench->block).Succeeded());
        EXPECT_EQ(opcodes(bench->block).find("ARRAY_INSERT"), std::string::npos);
        EXPECT_NE(bench->block.Size(), 0u);
    }
    {
        // The old value of a resident channel at a constant element is kept; at a run-time element nothing is.
        auto bench = arrayBench();
        ASSERT_TRUE(
            bench->simd.LoadDestinationChannel(flags, bench->Assemble("MOV r2[1].x, r0"), 0, 0, bench->block).Succeeded());
        EXPECT_EQ(opcodes(bench->block), GetParam() == 32 ? "ARRAY_READ ARRAY_READ" : "ARRAY_READ");
        auto indexed = arrayBench();
        ASSERT_TRUE(indexed->simd.LoadDestinationChannel(flags, indexed->Assemble("MOV r2[r1.x].x, r0"), 0, 0, indexed->block)
                        .Succeeded());
        EXPECT_EQ(indexed->block.Size(), 0u);
    }
}

} // namespace
} // namespace TARN
