// The kernel check binds model 5.1 constant buffers as the driver's binding table holds them, one buffer an entry: pushed
// and pulled reads of a range find its register's entry, and two buffers that the compile would have share an entry are a
// difference of the check, not a read of one for the other. Ranges of views written at fixed and run-time registers.
#include "compiler/shader/shader.h"
#include "tests/support/compiler/test_target.h"
#include "tests/support/frontends/d3d10_assembler.h"
#include "tests/support/frontends/d3d10_driver.h"
#include "tests/support/kernel/kernel_check.h"
#include "tests/support/model/threads/kernel_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

using enum RENDER_CORE_FAMILY;
using TYPE = IL_REGISTER_TYPE;

std::vector<SILValue> Rows(uint32_t first)
{
    return {SILValue::Splat(first), SILValue::Splat(first + 1)};
}

// A fixed row of a range is pushed, and the machine gathers it from the entry of the range's register; a row picked at run
// time is read by a message from the same entry. A register layout gives the range an entry of its table.
TEST(D3D10BindingEntries, ReadsOfARangeTakeItsRegistersEntry)
{
    for (const uint32_t reg : {0u, 3u, 13u, 15u})
    {
        const std::string range = "cb0[" + std::to_string(reg) + "]";
        const std::string text = "ps_5_1; dcl_constant_buffer " + range + "[" + std::to_string(reg) +
                                 "], 4, 0; dcl_input_ps.mode(2) v0; dcl_output o0; dcl_output o1; dcl_temps 1;"
                                 "ftou r0.x, v0.x; and r0.x, r0.x, l(1); mov o0, " +
                                 range + "[1]; mul o1, v0, " + range + "[r0.x + 2]; ret";
        const SD3D10Shader shader = AssembleD3D10(text);
        for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
        {
            SCOPED_TRACE("register " + std::to_string(reg) + ", " + GetGenerationName(family));
            SKernelCheck check;
            check.family = family;
            check.shader = SCheckedShader::FromD3D10(shader);
            CKernelModel model;
            const SKernelReport report = CheckKernel(check, &model);
            EXPECT_EQ(report.difference, "");
            EXPECT_FALSE(report.expected.empty());
        }
    }
}

/// Two buffers given at one entry, and what the check names for them on the stage table and on a register layout.
struct SSharedEntry
{
    const char* item;
    std::vector<std::pair<SILBinding, uint32_t>> ranges;
    std::vector<std::pair<uint32_t, uint32_t>> numbered;
    bool givesOutput;
    std::string conflicts[2];
};

/// Binds buffers given in the lanes for `shader`, a program with immediate constants that has been prepared.
void ExpectEntries(const CShader& shader)
{
    const bool isStageTable = shader.GetBindingInfo().HasStageLayout();
    const std::vector<uint32_t> reported = {9, 9, 9, 9, 8, 8, 8, 8};
    SCompilerOutputCommon output{};
    output.immediateConstants = const_cast<uint32_t*>(reported.data());
    output.immediateConstantBytes = static_cast<uint32_t>(reported.size() * sizeof(uint32_t));

    const uint32_t slot = shader.GetImmediateConstantBufferSlot();
    const std::string atThree = "constant-buffer entry 3 is bound to the range of space 0 at register 3 and to ";
    const SSharedEntry cases[] = {
        {"two spaces",
         {{{TYPE::CONSTANT_BUFFER, 0, 3}, 10}, {{TYPE::CONSTANT_BUFFER, 1, 3}, 20}},
         {},
         false,
         {atThree + "the range of space 1 at register 3", ""}},
        {"a range at the immediate constants' slot",
         {{{TYPE::CONSTANT_BUFFER, 0, slot}, 10}},
         {},
         true,
         {"constant-buffer entry " + std::to_string(slot) + " is bound to the range of space 0 at register " +
              std::to_string(slot) + " and to the immediate constants",
          ""}},
        {"one buffer given by register and by number", {{{TYPE::CONSTANT_BUFFER, 0, 3}, 10}}, {{3, 10}}, false, {"", ""}},
        {"two buffers given by register and by number",
         {{{TYPE::CONSTANT_BUFFER, 0, 3}, 10}},
         {{3, 20}},
         false,
         {atThree + "constant buffer 3", ""}},
    };
    for (const SSharedEntry& item : cases)
    {
        SCOPED_TRACE(item.item);
        SILEnvironment lane;
        for (const auto& [binding, first] : item.ranges)
            lane.constantBufferRanges[binding] = Rows(first);
        for (const auto& [number, first] : item.numbered)
            lane.constantBuffers[number] = Rows(first);
        EXPECT_EQ(BindConstantBuffers(shader, lane, item.givesOutput ? &output : nullptr).conflict,
                  item.conflicts[isStageTable ? 0 : 1]);
    }

    // The lanes' copy of the shader's immediate constants gives way to the record's, which hold the words that the compile
    // added.
    SILEnvironment lane;
    lane.constantBuffers[slot] = {SILValue::Splat(1)};
    const SBoundConstantBuffers bound = BindConstantBuffers(shader, lane, &output);
    EXPECT_EQ(bound.conflict, "");
    ASSERT_EQ(bound.rows.count(slot), 1u);
    EXPECT_EQ(std::vector(bound.rows.at(slot).begin(), bound.rows.at(slot).end()),
              (std::vector{SILValue::Splat(9), SILValue::Splat(8)}));
    // A range outside space 0 takes its register's entry on the stage table alone.
    lane.constantBufferRanges[{TYPE::CONSTANT_BUFFER, 2, 5}] = Rows(30);
    EXPECT_EQ(BindConstantBuffers(shader, lane, nullptr).rows.count(5), isStageTable ? 1u : 0u);
}

// The check binds what the lanes give by entry, and names two different buffers at one entry of the stage table. A
// register layout binds the spaces and the immediate constants apart.
TEST(D3D10BindingEntries, TwoBuffersAtOneEntryAreADifferenceOfTheCheck)
{
    const SD3D10Shader program = AssembleD3D10("ps_5_1; dcl_constant_buffer cb0[3][3], 4, 0; dcl_output o0; dcl_temps 1;"
                                               "icb 1, 2, 3, 4; mov r0, icb[0]; add o0, r0, cb0[3][1]; ret");
    for (const RENDER_CORE_FAMILY family : {LOOM_A, LOOM_B})
    {
        SCOPED_TRACE(GetGenerationName(family));
        const CD3D10Driver driver(family);
        bool isPrepared = false;
        EXPECT_EQ(driver.Run(program,
                             [&](const CShader& shader) {
                                 EXPECT_EQ(shader.GetBindingInfo().HasStageLayout(), family == LOOM_A);
                                 ExpectEntries(shader);
                                 isPrepared = true;
                             }),
                  nullptr);
        EXPECT_TRUE(isPrepared);
    }
}

// A range of views is written at a fixed register and, where its range holds one register, at one picked at run time; the
// driver's stage table binds only the first register of a range written at run time, so wider ones are refused there. A
// register layout gives every register of the range an entry.
TEST(D3D10BindingEntries, ARangeOfViewsIsWrittenAtFixedAndRunTimeRegisters)
{
    const SD3D10Shader shader = AssembleD3D10(
        "cs_5_1; dcl_uav_raw u1[2][4], 0; dcl_uav_raw u2[6][6], 0; dcl_input thread_id_in_group_flat; dcl_temps 1;"
        "dcl_thread_group 8, 1, 1; ishl r0.x, thread_id_in_group_flat.x, l(2); ushr r0.y, thread_id_in_group_flat.x, l(31);"
        "store_raw u1[3].x, r0.x, thread_id_in_group_flat.x; store_raw u2[r0.y + 6].x, r0.x, r0.x; ret");
    const SD3D10Shader wider =
        AssembleD3D10("cs_5_1; dcl_uav_raw u1[2][4], 0; dcl_input thread_id_in_group_flat; dcl_temps 1; dcl_thread_group 8, 1, 1;"
                      "ishl r0.x, thread_id_in_group_flat.x, l(2); and r0.y, thread_id_in_group_flat.x, l(1);"
                      "store_raw u1[r0.y + 3].x, r0.x, r0.x; ret");
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        SCOPED_TRACE(GetGenerationName(family));
        SKernelCheck check;
        check.family = family;
        check.shader = SCheckedShader::FromD3D10(shader);
        CKernelModel model;
        const SKernelReport report = CheckKernel(check, &model);
        EXPECT_EQ(report.difference, "");
        ASSERT_FALSE(report.expected.empty());
        // Both views are written.
        EXPECT_EQ(report.expected.front().surfaces.count({TYPE::UAV, 0, 3}), 1u);
        EXPECT_EQ(report.expected.front().surfaces.count({TYPE::UAV, 0, 6}), 1u);

        check.shader = SCheckedShader::FromD3D10(wider);
        if (family == LOOM_A || family == LOOM_D)
        {
            const std::string compiled = CompileKernel(check);
            EXPECT_EQ(compiled.rfind("not compiled: status 2", 0), 0u) << compiled;
            continue;
        }
        EXPECT_EQ(CheckKernel(check, &model).difference, "");
    }
}

} // namespace
} // namespace TARN::Test
