// Every IR opcode on every generation: some kind makes it, and it lowers to words of which every bit is accounted for.
#include "tests/ir/kinds/every_kind.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"

#include <algorithm>
#include <set>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

/// The generations on which the opcode lowers, as letters.
std::string FindGenerations(std::span<CIRBench> benches, IR_OPCODE opcode)
{
    std::string generations;
    for (size_t generation = 0; generation < benches.size(); ++generation)
    {
        bool lowers = false;
        for (const uint32_t width : {8u, 16u})
        {
            ForEachFactoryOf(benches[generation], benches[generation].Platform(), opcode, width,
                             [&](const InstructionFactory& create) {
                                 const CIRInstructionRef instruction = create();
                                 GiveOperands(*instruction);
                                 const std::string code = benches[generation].Lower(instruction);
                                 EXPECT_EQ(benches[generation].Lower(instruction->Clone()), code);
                                 EXPECT_EQ(code.find("bits="), std::string::npos) << code;
                                 lowers |= code.find("status ") == std::string::npos;
                             });
        }
        if (lowers)
            generations += static_cast<char>('A' + generation);
    }
    return generations;
}

struct SAvailability
{
    IR_OPCODE first;
    IR_OPCODE last;
    std::string_view generations;
};

/// The opcodes that not all four generations lower.
constexpr SAvailability g_cExceptions[] = {
    // Expanded or removed before lowering
    {VEC4_LOAD_TEXEL_MERGED, VEC4_LOAD_TEXEL_MERGED, ""},
    {VEC4_DIV_F64, VEC4_RCP_F64, ""},
    {DIV_F64, RCP_F64, ""},
    {DIV_IEEE_F32, DIV_IEEE_F32, ""},
    {COMPUTE_RESOURCE_SIZE, COMPUTE_ATOMIC_CMP_EXCHANGE, ""},
    {COMPUTE_LOAD_ADDR64, COMPUTE_STORE_ADDR64, ""},
    {COMPUTE_LOAD_INDEXED_ADDR32, COMPUTE_STORE_INDEXED_ADDR32, ""},
    {COMPUTE_LOAD_INDEXED_ADDR64, COMPUTE_STORE_INDEXED_ADDR64, ""},
    {PHI, PHI_FLAG, ""},
    // Without code on any generation
    {LOAD_CONSTANT_UNIFORM, LOAD_CONSTANT_UNIFORM, ""},
    {FLOW_RESERVED, FLOW_RESERVED, ""},
    {SAMPLE_RESERVED_IMPLICIT_A, SAMPLE_RESERVED_IMPLICIT_A, ""},
    {SAMPLE_RESERVED_A, SAMPLE_RESERVED_A, ""},
    {SAMPLE_RESERVED_IMPLICIT_B, SAMPLE_RESERVED_C, ""},
    {SAMPLE_RESERVED_NO_OPERANDS, SAMPLE_RESERVED_NO_OPERANDS, ""},
    {SAMPLE_RESERVED_D, SAMPLE_RESERVED_D, ""},
    {FIXED_REGISTER_RESERVED, FIXED_REGISTER_RESERVED, ""},
    {VEC4_URB_RESERVED, VEC4_URB_RESERVED, ""},
    // Dropped by a later generation
    {SURFACE_PAIR_QUERY, SURFACE_PAIR_QUERY, "A"},
    {OUTPUT_MARKER, OUTPUT_MARKER, "AB"},
    {ATOMIC_ADD_RETURN_ADDR64, ATOMIC_CMP_EXCHANGE_RETURN_ADDR64, "C"},
    {LOAD_RESOURCE_ADDR64, LOAD_ADDR64, "C"},
    // New in LoomB
    {COUNTER_INCREMENT_URB, COUNTER_DECREMENT_URB, "BCD"},
    {LOAD_LANE_BYTES, CMP_UPDATE_LANE_BYTES, "BCD"},
    {MOV_IMM_PAIR, MOV_IMM_PAIR, "BCD"},
    {PARAM_HEADER_ADJUST, RESULT_SPREAD_BY_PATTERN, "BCD"},
    {SURFACE_PAIR_QUERY_FIRST_PASS, VEC4_ATOMIC_XOR_TYPED_3D, "BCD"},
    // New in LoomC
    {GOTO_IF, JOIN, "CD"},
    {LOAD_CONSTANT_PER_LANE_ADDR64, LOAD_CONSTANT_BLOCK_INDEXED_ADDR64, "CD"},
    {SAMPLE_POSITION_TABLE_X, LOAD_CONSTANT_GATHER, "CD"},
    {VEC4_DIV_MACRO_F64, VEC4_SQRT_MACRO_F64, "CD"},
    {LOAD_BLOCK_ADDR64, STORE_BLOCK_ADDR64, "CD"},
    {ADD_F16X2, CMP_F16X2, "CD"},
    {ATOMIC_ADD_ADDR64, ATOMIC_XOR_ADDR64, "CD"},
    {OUTPUT_WRITE, U64_TO_F64, "CD"},
    {MAD_MACRO_STEP, RSQ_ESTIMATE, "CD"},
    {SAMPLER_FLUSH, SAMPLER_FLUSH, "CD"},
    {SAMPLE_INDEX_FROM_PAYLOAD, SAMPLE_INDEX_FROM_PAYLOAD, "CD"},
    {COMPUTE_LOAD_ELEMENT_ADDR64, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64, "CD"},
    {PARAM_INIT_WITH_MODES, RESULT_TOP_BIT, "CD"},
    {VEC4_ATOMIC_ADD_ADDR64, VEC4_ATOMIC_CMP_EXCHANGE_RETURN_ADDR64, "CD"},
    {VEC4_LOAD_RESOURCE_ADDR64, VEC4_STORE_ADDR64, "CD"},
    {STORE_ADDR64, STORE_ADDR64, "CD"},
    {SET_CUT_BIT, WRITE_FIXED_REGISTER, "CD"},
    // New in LoomD
    {SYNC_VOTE, SYNC_VOTE, "D"},
    {SAMPLE_LOD_ZERO, LOAD_MS_CONTROL_LOD, "D"},
    {LOAD_SHARED_STRUCTURED, STORE_TYPED_MARKED_2D_ARRAY, "D"},
    {ATOMIC_MAX_RAW_F32, ATOMIC_CMP_STORE_SHARED_F32, "D"},
    {RT_READ_SIMD16, SAMPLE_POSITION_TABLE, "D"},
    {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR32, COMPUTE_STORE_CHANNELS_INDEXED_ADDR32, "D"},
    {COMPUTE_LOAD_ELEMENT_INDEXED_ADDR64, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32, "D"},
};

/// The numbers that no opcode has.
constexpr uint32_t g_cGaps[] = {209, 215, 216, 255, 403, 439, 440, 441, 677, 777, 790, 791, 793, 794, 795, 796, 881, 882, 883};

TEST(EveryOpcode, LowersOnTheGenerationsThatHaveIt)
{
    using enum RENDER_CORE_FAMILY;
    CIRBench benches[] = {CIRBench(LOOM_A), CIRBench(LOOM_B), CIRBench(LOOM_C), CIRBench(LOOM_D)};
    for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
    {
        SCOPED_TRACE(number);
        const auto opcode = static_cast<IR_OPCODE>(number);
        std::string_view expected = std::ranges::binary_search(g_cGaps, number) ? "" : "ABCD";
        for (const SAvailability& exception : g_cExceptions)
            expected = opcode >= exception.first && opcode <= exception.last ? exception.generations : expected;
        EXPECT_EQ(FindGenerations(benches, opcode), expected);
    }
}

using SMade = std::set<std::pair<IR_OPCODE, IR_KIND>>;

/// What the factories make on the family at width 8, or only CreateDataMovementInstructionAlt when `altOnly`.
SMade FindMade(RENDER_CORE_FAMILY family, bool altOnly = false)
{
    CIRBench bench;
    PLATFORM_STR platform = bench.Platform();
    platform.renderCoreFamily = family;
    SMade made;
    for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
    {
        const auto opcode = static_cast<IR_OPCODE>(number);
        if (!altOnly)
            ForEachFactoryOf(bench, platform, opcode, 8,
                             [&](const InstructionFactory& create) { made.emplace(opcode, create()->Kind()); });
        else if (const auto instruction = CreateDataMovementInstructionAlt(bench.pool, opcode, platform, 8, 1, 2, false))
            made.emplace(opcode, instruction->Kind());
    }
    return made;
}

std::set<IR_KIND> FindKinds(RENDER_CORE_FAMILY family)
{
    std::set<IR_KIND> kinds;
    for (const auto& [opcode, kind] : FindMade(family))
        kinds.insert(kind);
    return kinds;
}

TEST(EveryKind, TheNewestCoreLacksThreeKindsOfLoomC)
{
    std::set<IR_KIND> expected = FindKinds(RENDER_CORE_FAMILY::LOOM_C);
    for (const IR_KIND kind : {IR_KIND::SAMPLER, IR_KIND::BLOCK_MESSAGE, IR_KIND::SURFACE_MESSAGE})
        EXPECT_EQ(expected.erase(kind), 1u);
    EXPECT_EQ(FindKinds(RENDER_CORE_FAMILY::NEWEST), expected);
}

TEST(EveryKind, TheNewestCoreMakesTheOpcodesOfTheClassesItTakes)
{
    // The LoomC class of each kind, but the LoomB class of the memory writes, the generic vec4 memory classes, and of
    // the data movement factories only the one for array inserts.
    using enum IR_KIND;
    using enum RENDER_CORE_FAMILY;
    const auto isTakenFromLoomB = [](IR_KIND kind) { return IsAnyOf(kind, MEMORY_WRITE, VEC4_MEMORY_ACCESS, VEC4_MEMORY_WRITE); };
    SMade expected = FindMade(LOOM_C, true);
    for (const auto& [opcode, kind] : FindMade(LOOM_C))
    {
        if (!IsAnyOf(kind, SAMPLER, BLOCK_MESSAGE, SURFACE_MESSAGE, DATA_MOVEMENT) && !isTakenFromLoomB(kind))
            expected.emplace(opcode, kind);
    }
    for (const auto& [opcode, kind] : FindMade(LOOM_B))
    {
        if (isTakenFromLoomB(kind))
            expected.emplace(opcode, kind);
    }
    EXPECT_EQ(FindMade(NEWEST), expected);
}

TEST(EveryKind, AnUnknownCoreGetsOnlyTheKindsThatServeAnyCore)
{
    using enum IR_KIND;
    const std::set<IR_KIND> expected = {BLOCK_COPY,          THREAD_SPAWNER, VEC4_BUFFER_LOAD,   VEC4_HANDLE_SELECT,
                                        REGISTER_MARKER,     VEC4_HULL_MOVE, VEC4_CONTROL_DATA,  VEC4_INSTANCE_ID,
                                        VEC4_REGISTER_ARRAY, TIMESTAMP,      VEC4_MEMORY_ACCESS, VEC4_MEMORY_WRITE,
                                        CONTROL_DATA,        DUAL_PATCH_COPY};
    EXPECT_EQ(FindKinds(RENDER_CORE_FAMILY::RESERVED_13), expected);
}

} // namespace
} // namespace TARN
