// Every IR opcode on every generation: some kind makes it, and it lowers to words of which every bit is accounted for.
#include "tests/ir/kinds/every_kind.h"
#include "tests/support/ir/factory_result.h"

#include "ir/kinds/data_movement/data_movement_instruction.h"
#include "ir/opcode_table.h"

#include <algorithm>
#include <set>

namespace TARN
{
namespace
{

using enum IR_OPCODE;

// Each string gathers letters in the order of the benches, so it compares directly with a table
// entry such as "BCD". A generation on which neither width lowers appears in none of the three
// strings, even if a factory made the opcode there.
struct SGenerations
{
    /// Those on which the opcode lowers at some width, as letters.
    std::string lowering;
    /// Those on which a factory makes it at width 8 or 16 but only the other width lowers.
    std::string refusedAt8;
    // The mirror case: made at width 16 and refused there, while width 8 lowers.
    std::string refusedAt16;
};

// Tries the opcode at widths 8 and 16 on each bench and sums up the outcome in letters. The
// position in the span becomes the letter, so the benches must come in the order A, B, C, D. The
// expectations inside check each instruction on the way, apart from the result returned.
SGenerations FindGenerations(std::span<CIRBench> benches, IR_OPCODE opcode)
{
    SGenerations found;
    for (size_t generation = 0; generation < benches.size(); ++generation)
    {
        // Index 0 stands for width 8 and index 1 for width 16. Both arrays start afresh for each
        // generation, and both stay false where no factory takes the opcode.
        bool made[2] = {}, lowers[2] = {};
        for (const uint32_t width : {8u, 16u})
        {
            ForEachFactoryOf(benches[generation], benches[generation].Platform(), opcode, width,
                             [&](const InstructionFactory& create) {
                                 const CIRInstructionRef instruction = create();
                                 GiveOperands(*instruction);
                                 const std::string code = benches[generation].Lower(instruction);
                                 // The clone is taken after the operands are given, and must lower
                                 // to the same text as its source. A Clone that loses something
                                 // the lowering reads shows up here. Both go through the same
                                 // bench, so a lowering that depended on the one before it would
                                 // fail as well.
                                 EXPECT_EQ(benches[generation].Lower(instruction->Clone()), code);
                                 // The text of a lowering contains "bits=" where a word has bits
                                 // that are not accounted for; the whole text is printed on
                                 // failure.
                                 EXPECT_EQ(code.find("bits="), std::string::npos) << code;
                                 // Set even when the lowering is refused, since a refusal is told
                                 // from an absent factory by this flag.
                                 made[width == 16] = true;
                                 // A text with "status " in it is a refusal. The results are
                                 // joined with |=, so one factory whose instruction lowers is
                                 // enough for the width, and a later refusal does not take that
                                 // back.
                                 lowers[width == 16] |= code.find("status ") == std::string::npos;
                             });
        }
        const char letter = static_cast<char>('A' + generation);
        if (lowers[0] || lowers[1])
            found.lowering += letter;
        // COMBINE_FLAGS, for example, is made at both widths but lowers only at 16, so each
        // generation adds its letter to `lowering` and to `refusedAt8`. Had no factory made it at
        // 8, only `lowering` would get the letter.
        if (made[0] && !lowers[0] && lowers[1])
            found.refusedAt8 += letter;
        if (made[1] && !lowers[1] && lowers[0])
            found.refusedAt16 += letter;
    }
    return found;
}

// An inclusive range of opcodes in the order of the enumeration, with `first` equal to `last` for
// a single one. An opcode added to the enumeration between the two ends falls under the row
// without any change here.
struct SAvailability
{
    IR_OPCODE first;
    IR_OPCODE last;
    // The letters of the generations that lower the range, in alphabetical order because they are
    // compared as text; empty if none does.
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

// An inclusive range of opcodes, as in SAvailability, with the width that is refused. The letters
// must name just those generations on which the other width lowers: LOAD_CONSTANT_DUAL_ADDR64
// lowers on C and D only, so its row says "CD" and not "ABCD".
struct SWidthRefusal
{
    IR_OPCODE first;
    IR_OPCODE last;
    std::string_view generations;
    // Either 8 or 16; the test below files any value other than 8 under 16.
    uint32_t width;
};

/// The opcodes that lower at one of the widths 8 and 16 only, though a factory makes them at both.
constexpr SWidthRefusal g_cWidthRefusals[] = {
    // Sixteen lanes only
    {COMBINE_FLAGS, COMBINE_FLAGS, "ABCD", 8},
    // Chosen for two-row pixel shaders; the eight-lane forms are other opcodes
    {RT_WRITE_SIMD16, RT_WRITE_SIMD16_ALPHA_DEPTH_MASK, "ABCD", 8},
    {RT_WRITE_NOCOLOR16, RT_WRITE_NOCOLOR16_ALPHA_DEPTH_MASK, "ABCD", 8},
    // Eight lanes only, or widths 4 and 8
    {LOAD_CONSTANT_DUAL, LOAD_CONSTANT_DUAL_INDEXED, "ABCD", 16},
    {BROADCAST_QUAD, BROADCAST_QUAD, "ABCD", 16},
    {BUILD_ADDRESS_TABLE, BUILD_ADDRESS_TABLE, "ABCD", 16},
    {LOAD_CONSTANT_DUAL_ADDR64, LOAD_CONSTANT_DUAL_INDEXED_ADDR64, "CD", 16},
    {ARRAY_WRITE, ARRAY_WRITE, "ABCD", 16},
    {INSERT_ELEMENT, INSERT_ELEMENT, "ABCD", 16},
    {RESCALE_THREAD_OFFSET, RESCALE_THREAD_OFFSET, "ABCD", 16},
    {SET_CUT_BIT, SET_STREAM_ID, "CD", 16},
    // Vec4 code runs four or eight lanes wide
    {VEC4_LOAD_TEXEL, VEC4_RESOURCE_SIZE, "ABCD", 16},
    {VEC4_LOAD_TEXEL_MS, VEC4_GATHER4, "ABCD", 16},
    {VEC4_GATHER4_CMP, VEC4_SAMPLE_GRAD_CMP, "ABCD", 16},
    {VEC4_LOAD_MS_CONTROL, VEC4_LOAD_MS_CONTROL, "ABCD", 16},
    {VEC4_COUNTER_INCREMENT_URB, VEC4_COUNTER_DECREMENT_URB, "BCD", 16},
    {VEC4_ARRAY_READ, VEC4_ARRAY_WRITE_BOTH, "ABCD", 16},
    // Coordinate messages always send eight lanes
    {LOAD_TYPED_1D, LOAD_TYPED_3D, "ABCD", 16},
    {ATOMIC_ADD_RETURN_TYPED_1D, ATOMIC_ADD_RETURN_TYPED_3D, "ABCD", 16},
    {ATOMIC_MAX_RETURN_TYPED_1D_I32, ATOMIC_MAX_RETURN_TYPED_3D_I32, "ABCD", 16},
    {ATOMIC_MIN_RETURN_TYPED_1D_I32, ATOMIC_MIN_RETURN_TYPED_3D_I32, "ABCD", 16},
    {ATOMIC_MAX_RETURN_TYPED_1D_U32, ATOMIC_MAX_RETURN_TYPED_3D_U32, "ABCD", 16},
    {ATOMIC_MIN_RETURN_TYPED_1D_U32, ATOMIC_MIN_RETURN_TYPED_3D_U32, "ABCD", 16},
    {ATOMIC_EXCHANGE_RETURN_TYPED_1D, ATOMIC_EXCHANGE_RETURN_TYPED_3D, "ABCD", 16},
    {ATOMIC_AND_RETURN_TYPED_1D, ATOMIC_AND_RETURN_TYPED_3D, "ABCD", 16},
    {ATOMIC_OR_RETURN_TYPED_1D, ATOMIC_OR_RETURN_TYPED_3D, "ABCD", 16},
    {ATOMIC_XOR_RETURN_TYPED_1D, ATOMIC_XOR_RETURN_TYPED_3D, "ABCD", 16},
    {ATOMIC_CMP_EXCHANGE_RETURN_TYPED_1D, ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D, "ABCD", 16},
    {STORE_TYPED_1D, STORE_TYPED_EXTRA_3D, "ABCD", 16},
    {ATOMIC_ADD_TYPED_1D, ATOMIC_ADD_TYPED_3D, "ABCD", 16},
    {ATOMIC_MAX_TYPED_1D_I32, ATOMIC_MAX_TYPED_3D_I32, "ABCD", 16},
    {ATOMIC_MIN_TYPED_1D_I32, ATOMIC_MIN_TYPED_3D_I32, "ABCD", 16},
    {ATOMIC_MAX_TYPED_1D_U32, ATOMIC_MAX_TYPED_3D_U32, "ABCD", 16},
    {ATOMIC_MIN_TYPED_1D_U32, ATOMIC_MIN_TYPED_3D_U32, "ABCD", 16},
    {ATOMIC_CMP_STORE_TYPED_1D, ATOMIC_CMP_STORE_TYPED_3D, "ABCD", 16},
    {ATOMIC_AND_TYPED_1D, ATOMIC_AND_TYPED_3D, "ABCD", 16},
    {ATOMIC_OR_TYPED_1D, ATOMIC_OR_TYPED_3D, "ABCD", 16},
    {ATOMIC_XOR_TYPED_1D, ATOMIC_XOR_TYPED_3D, "ABCD", 16},
    {LOAD_TYPED_MARKED_2D, STORE_TYPED_MARKED_2D_ARRAY, "D", 16},
    // Messages at 64-bit addresses send eight lanes; of sixteen only a single-lane atomic fits
    {ATOMIC_ADD_RETURN_ADDR64, ATOMIC_CMP_EXCHANGE_RETURN_ADDR64, "C", 16},
    {ATOMIC_ADD_ADDR64, ATOMIC_XOR_ADDR64, "CD", 16},
    {LOAD_RESOURCE_ADDR64, LOAD_ADDR64, "C", 16},
    {STORE_ADDR64, STORE_ADDR64, "CD", 16},
    {COMPUTE_ATOMIC_ADD_ADDR64, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64, "CD", 16},
    {COMPUTE_ATOMIC_MAX_ADDR64_F32, COMPUTE_ATOMIC_CMP_EXCHANGE_ADDR64_F32, "D", 16},
};

/// The numbers that no opcode has.
constexpr uint32_t g_cGaps[] = {209, 215, 216, 255, 403, 439, 440, 441, 677, 777, 790, 791, 793, 794, 795, 796, 881, 882, 883};

// Compares the tables with what the benches do in both directions: an opcode that gains a
// generation or a width fails just like one that loses it, and its row must then be changed.
TEST(EveryOpcode, LowersOnTheGenerationsAndWidthsThatHaveIt)
{
    using enum RENDER_CORE_FAMILY;
    CIRBench benches[] = {CIRBench(LOOM_A), CIRBench(LOOM_B), CIRBench(LOOM_C), CIRBench(LOOM_D)};
    for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
    {
        // Adds the opcode number to each failure below, including those raised inside
        // FindGenerations. The expectations do not stop the loop, so one run reports every opcode
        // that differs.
        SCOPED_TRACE(number);
        const auto opcode = static_cast<IR_OPCODE>(number);
        // The binary search needs g_cGaps in ascending order. A gap is expected to lower nowhere,
        // any other number on all four generations, until a row below says otherwise.
        std::string_view expected = std::ranges::binary_search(g_cGaps, number) ? "" : "ABCD";
        // There is no early exit, so the last row that holds the opcode wins, and it also
        // overrides the value for a gap. SURFACE_PAIR_QUERY starts as "ABCD" and ends as "A".
        for (const SAvailability& exception : g_cExceptions)
            expected = opcode >= exception.first && opcode <= exception.last ? exception.generations : expected;
        // Both stay empty for an opcode without a row, which then expects no refusal at either
        // width.
        std::string_view refusedAt8, refusedAt16;
        for (const SWidthRefusal& refusal : g_cWidthRefusals)
        {
            // The condition picks the variable to assign, so one opcode may have a row for each
            // width.
            if (opcode >= refusal.first && opcode <= refusal.last)
                (refusal.width == 8 ? refusedAt8 : refusedAt16) = refusal.generations;
        }
        const SGenerations found = FindGenerations(benches, opcode);
        EXPECT_EQ(found.lowering, expected);
        EXPECT_EQ(found.refusedAt8, refusedAt8);
        EXPECT_EQ(found.refusedAt16, refusedAt16);
    }
}

TEST(EveryOpcode, HasTheRowOfTheTableThatNamesTheKindThatMakesIt)
{
    using enum RENDER_CORE_FAMILY;
    CIRBench benches[] = {CIRBench(LOOM_A), CIRBench(LOOM_B), CIRBench(LOOM_C), CIRBench(LOOM_D)};
    // Goes on to NONE itself and one number past it, so the lookup is also tested beyond the last
    // opcode.
    for (uint32_t number = 0; number <= static_cast<uint32_t>(NONE) + 1; ++number)
    {
        SCOPED_TRACE(number);
        const auto opcode = static_cast<IR_OPCODE>(number);
        const SIROpcodeRow& row = GetIROpcodeRow(opcode);
        // Gaps and the numbers from NONE upwards must give a row that holds NONE and the arity
        // OTHER; no factory is tried for them.
        if (std::ranges::binary_search(g_cGaps, number) || number >= static_cast<uint32_t>(NONE))
        {
            EXPECT_EQ(row.opcode, NONE);
            EXPECT_EQ(row.arity, OPCODE_ARITY::OTHER);
            continue;
        }
        EXPECT_EQ(row.opcode, opcode);
        // The sampler factories take any opcode.
        std::set<IR_KIND> kinds;
        // Gathers the kinds from all four generations into one set, so generations that disagree
        // about the kind leave more than one entry.
        for (CIRBench& bench : benches)
        {
            ForEachFactoryOf(bench, bench.Platform(), opcode, 8, [&](const InstructionFactory& create) {
                const IR_KIND kind = create()->Kind();
                // A sampler kind made for an opcode of another kind says nothing about the table,
                // so it counts only if the row names it.
                if (!IsAnyOf(kind, IR_KIND::SAMPLER, IR_KIND::VEC4_SAMPLER) || kind == row.kind)
                    kinds.insert(kind);
            });
        }
        // The set is empty for an opcode that no factory makes at width 8, and that passes.
        // Otherwise it must hold the kind of the row and nothing else; a second kind fails even
        // beside the right one.
        EXPECT_TRUE(kinds.empty() || kinds == std::set<IR_KIND>{row.kind});
    }
}

using SMade = std::set<std::pair<IR_OPCODE, IR_KIND>>;

/// What the factories make on the family at width 8, or only CreateArrayInsertInstruction when `altOnly`.
SMade FindMade(RENDER_CORE_FAMILY family, bool altOnly = false)
{
    // Only a copy of the bench's platform gets the family, and nothing is lowered. That lets the
    // factories be asked about NEWEST or RESERVED_13 with a default bench.
    CIRBench bench;
    PLATFORM_STR platform = bench.Platform();
    platform.renderCoreFamily = family;
    // A set of pairs: an opcode made as two kinds has two entries, while two factories that make
    // the same pair leave one.
    SMade made;
    for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
    {
        const auto opcode = static_cast<IR_OPCODE>(number);
        if (!altOnly)
            ForEachFactoryOf(bench, platform, opcode, 8,
                             [&](const InstructionFactory& create) { made.emplace(opcode, create()->Kind()); });
        else if (const auto instruction = MADE(CreateArrayInsertInstruction, bench.pool, opcode, platform, 8, 1, 2, false))
            made.emplace(opcode, instruction->Kind());
    }
    return made;
}

// Reduces the pairs of FindMade to their kinds, so a kind counts as soon as one opcode yields it
// at width 8.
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
    // `erase` returns 1 only if LoomC really makes the kind. Without this check, a kind that
    // vanished from both cores would go unnoticed.
    for (const IR_KIND kind : {IR_KIND::SAMPLER, IR_KIND::BLOCK_MESSAGE, IR_KIND::SURFACE_MESSAGE})
        EXPECT_EQ(expected.erase(kind), 1u);
    // The sets must be equal, so a kind that only the newest core makes fails too.
    EXPECT_EQ(FindKinds(RENDER_CORE_FAMILY::NEWEST), expected);
}

TEST(EveryKind, TheNewestCoreMakesTheOpcodesOfTheClassesItTakes)
{
    // The LoomC class of each kind, but the LoomB class of the memory writes, the generic vec4 memory classes, and of
    // the data movement factories only the one for array inserts.
    using enum IR_KIND;
    using enum RENDER_CORE_FAMILY;
    // Used by both loops below, negated in the first, so the kinds left out of the LoomC set are
    // the ones filled in from LoomB.
    const auto isTakenFromLoomB = [](IR_KIND kind) { return IsAnyOf(kind, MEMORY_WRITE, VEC4_MEMORY_ACCESS, VEC4_MEMORY_WRITE); };
    // Starts with the array inserts alone, because the next loop skips DATA_MOVEMENT as a whole.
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
    // Compares pairs and not just kinds, so an opcode that moves to another kind is noticed.
    EXPECT_EQ(FindMade(NEWEST), expected);
}

// RESERVED_13 plays the unknown core. The comparison is exact: a factory that begins to accept any
// family adds its kind to the result and needs an entry in this list.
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
