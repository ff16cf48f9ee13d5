#include "ir/kinds/markers/register_marker_instruction.h"
#include "tests/optimizer/optimizer_fixture.h"
#include "tests/support/allocation_failure.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace TARN
{
namespace
{

struct SReservedCase
{
    const char* name;
    uint32_t width;
    bool requestsHeader;
    uint32_t extraCount;
    /// Registers of the table of return addresses that the driver reserved for the program's subroutines.
    uint32_t tableRegisters;
    /// Register and register count of each declaration, in list order; the program's own registers end at 64.
    std::vector<std::pair<uint32_t, uint32_t>> declared;
};

const SReservedCase g_cReservedCases[] = {
    {"NothingRequested", 8, false, 0, 0, {}},
    {"HeaderBlock", 8, true, 0, 0, {{64, 9}}},
    {"HeaderBlockOfTheFourLaneTranslator", 4, true, 0, 0, {{64, 18}}},
    // Each extra register is a value of its own, numbered after the header block.
    {"HeaderBlockAndExtraRegisters", 16, true, 3, 0, {{64, 9}, {65, 1}, {66, 1}, {67, 1}}},
    {"ExtraRegistersAlone", 8, false, 2, 0, {{64, 1}, {65, 1}}},
    // With subroutines the call stack, numbered after the table, and each register of the table are values of their own,
    // which every function reads as the same.
    {"CallStackAndReturnAddressTable", 8, false, 0, 2, {{66, 9}, {64, 1}, {65, 1}}},
    {"CallStackOfTheFourLaneTranslator", 4, false, 0, 1, {{65, 18}, {64, 1}}},
};

ErrorCode CreateReservingOptimizer(const CTarget& target, CTestTranslator& translator, const SReservedCase& test,
                                   CRefPtr<CSimdRegisterMap>& map, CRefPtr<COptimizer>& optimizer)
{
    TARN_TRY(CreateRegisterMap(map, 1u, 1u, 4u, 4u, 4u, 0u));
    while (map->GetTranslatedRegisterEnd() < 64)
        (void)map->NewRegister();
    if (test.requestsHeader)
        map->RequestHeaderBlock();
    map->RequestExtraRegisters(test.extraCount);
    if (test.tableRegisters != 0)
    {
        map->SetReservedBlock(map->GetTranslatedRegisterEnd(), test.tableRegisters);
        (void)map->ReserveRegisterRange(test.tableRegisters);
    }
    return COptimizer::Create(nullptr, translator, target.GetPlatform(), *map, optimizer);
}

class ReservedRegisters : public testing::TestWithParam<SReservedCase>
{
};

TEST_P(ReservedRegisters, AreDeclaredAtTheProgramsEntry)
{
    const SReservedCase& test = GetParam();
    CTestTarget target;
    CTestTranslator translator(target, test.width, test.width == 4);
    translator.text = "store r1";
    CRefPtr<CSimdRegisterMap> map;
    CRefPtr<COptimizer> optimizer;
    ASSERT_TRUE(CreateReservingOptimizer(target, translator, test, map, optimizer).Succeeded());
    std::vector<std::pair<uint32_t, uint32_t>> declared;
    for (const CRefPtr<CIRPayloadDeclarationInstruction>& declaration : optimizer->Declarations())
    {
        declared.emplace_back(declaration->Destination(0).Register(), declaration->Destination(0).RegisterCount());
        // They are bound to no payload entry and run in every lane.
        EXPECT_EQ(declaration->Item().usage, PAYLOAD_USAGE::UNBOUND_ALLOWED);
        EXPECT_TRUE(declaration->IsNoMask());
    }
    EXPECT_EQ(declared, test.declared);
    // The registers are the program's for good: later numbers come after them.
    EXPECT_EQ(map->NewRegister(), 64 + test.declared.size());
    if (test.extraCount != 0)
    {
        EXPECT_EQ(map->GetFirstExtraRegister(), test.declared[test.requestsHeader ? 1 : 0].first);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, ReservedRegisters, testing::ValuesIn(g_cReservedCases),
                         [](const auto& test) { return test.param.name; });

TEST(ReservedRegistersUnderRefusals, ReportsOutOfMemoryAndLeaksNothing)
{
    CTestTarget target;
    TARN::Test::FailEachAllocationInTurn([&]() -> ErrorCode {
        CTestTranslator translator(target, 16, false);
        translator.text = "store r1";
        CRefPtr<CSimdRegisterMap> map;
        CRefPtr<COptimizer> optimizer;
        return CreateReservingOptimizer(target, translator, g_cReservedCases[3], map, optimizer);
    });
}

} // namespace
} // namespace TARN
