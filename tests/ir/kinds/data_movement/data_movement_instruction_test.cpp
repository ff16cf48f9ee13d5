/*
 * Takes data-movement instructions from their factories to native code and checks the answers on
 * the way. A CIRBench holds the pool, the target, the constants and the chains of definitions and
 * uses; CreateMovement makes an instruction on it, and SetOperands or Append gives it registers
 * written as text. Lower, Fold or a query then yields the value to compare, so the operands come
 * first wherever a listing names registers. Each test builds its own benches, and no state passes
 * from one test to another.
 */
#include "ir/opcode_set.h"
#include "native/encoding/field_codes.h"
#include "tests/ir/kinds/data_movement/movement_cases.h"
#include "tests/support/ir/factory_result.h"
#include "tests/support/ir/test_instruction.h"

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using enum RENDER_CORE_FAMILY;

TEST(DataMovement, EveryOpcodeLowersOnTheGenerationsThatHaveIt)
{
    // Run is qualified because a TEST body is a member of a class derived from testing::Test,
    // whose own Run would be found first.
    constexpr COpcodeSet everywhere{TARN::Run(LOAD_CONSTANT_PER_LANE, SELECT_ENABLED_HALF),
                                    FIRST_ENABLED_LANE,
                                    READ_LANE,
                                    TARN::Run(SET_ROUNDING_RTZ, SET_DENORM_MODE),
                                    LOAD_CONSTANT_VIA_SAMPLER,
                                    LOAD_CONSTANT_VIA_SAMPLER_PER_LANE,
                                    ARRAY_READ,
                                    ARRAY_READ_LIST,
                                    ARRAY_WRITE,
                                    ARRAY_INSERT,
                                    EVAL_AT_SAMPLE_NOPERSPECTIVE,
                                    EVAL_AT_SAMPLE_PERSPECTIVE};
    // These can be created on each tested generation, but before LoomC lowering refuses them; the
    // opcodes of the next set are not even created there.
    constexpr COpcodeSet wideAddresses{TARN::Run(LOAD_CONSTANT_PER_LANE_ADDR64, LOAD_CONSTANT_BLOCK_INDEXED_ADDR64)};
    constexpr COpcodeSet fromLoomC{TARN::Run(SAMPLE_POSITION_TABLE_X, LOAD_CONSTANT_GATHER)};

    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        // Every value below NONE is tried, including opcodes that are no data movement, so a new
        // opcode that lowers fails here until a set above lists it.
        for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
        {
            const auto opcode = static_cast<IR_OPCODE>(number);
            SCOPED_TRACE(testing::Message() << GetGenerationName(family) << " opcode " << number);
            // At width 8 these two return four components of one register each.
            const uint32_t registers = IsAnyOf(opcode, LOAD_CONSTANT_VIA_SAMPLER_PER_LANE, LOAD_CONSTANT_GATHER) ? 4 : 1;
            const CIRDataMovementRef move =
                CreateMovement(bench, opcode, 8, registers, {.arraySize = 2, .header = wideAddresses.Contains(opcode)});
            if (move)
            {
                // These sources have to be immediates.
                const bool isPack = IsAnyOf(opcode, PACK_U8, PACK_U16);
                // For the packs this is the second half of the sources. For the rest the
                // comparison converts to a count: 1 for FLAG_AND_IMM_TO_WORD, otherwise 0, which
                // makes the span empty.
                for (SIROperand& source :
                     move->Sources().last(isPack ? move->GetSourceCount() / 2 : opcode == FLAG_AND_IMM_TO_WORD))
                    source.SetImmediate(1);
                // Source 1 is the element index; before LoomC the insert is tried with a constant
                // one.
                if (opcode == ARRAY_INSERT && family < LOOM_C)
                    move->SetSourceImmediate(1, 0);
            }

            // Lowering gets a clone, so that move can still be asked about afterwards; a refused
            // creation goes in as null and has to come back as g_cNotCreated.
            const std::string code = bench.LowerAnywhere(move ? move->Clone() : nullptr);
            const bool exists = everywhere.Contains(opcode) ||
                                (family >= LOOM_C && (fromLoomC.Contains(opcode) || wideAddresses.Contains(opcode)));
            // Empty code is right for KEEP_ALIVE alone, and a send has to appear exactly when
            // IsMessage says so. The test of move stands first, so a null one is never
            // dereferenced.
            if (!exists)
                EXPECT_EQ(code, wideAddresses.Contains(opcode) ? g_cNotLowered : g_cNotCreated);
            else
                EXPECT_TRUE(move && code.empty() == (opcode == KEEP_ALIVE) && code.find("status") == code.npos &&
                            code.find("bits=") == code.npos && (code.find("send") != code.npos) == move->IsMessage())
                    << code;
        }
    }
}

TEST(DataMovement, FactoriesKnowTheirGenerationsAndLimits)
{
    CIRBench bench;
    const PLATFORM_STR newest = MakePlatform(NEWEST);
    EXPECT_FALSE(MADE(CreateDataMovementInstruction, bench.pool, COPY, newest, 8, 1));
    EXPECT_TRUE(MADE(CreateArrayInsertInstruction, bench.pool, SAVE_CONTROL_REGISTER, newest, 8, 1, 0, false));
    // 256 elements are refused, while the small arrays of the other tests are accepted.
    EXPECT_FALSE(CreateMovement(bench, ARRAY_READ, 8, 1, {.arraySize = 256}));
    // At width 4 a payload is made of whole registers.
    EXPECT_EQ(CreateMovement(bench, STORE_STATELESS_BLOCK_INDEXED, 4, 1)->LastDestination().RegisterCount(), 4u);
    EXPECT_EQ(MADE(CreatePredicatedDataMovementInstruction, bench.pool, EVAL_AT_SAMPLE_PERSPECTIVE, bench.Platform(), 8, 1, true)
                  ->GetFlagSourceCount(),
              1u);
}

TEST(DataMovement, MessagesKeepTheirPayloadInOnePartOnEveryGeneration)
{
    for (const RENDER_CORE_FAMILY family : g_cTestGenerations)
    {
        CIRBench bench(family);
        SCOPED_TRACE(GetGenerationName(family));
        // The pixel interpolator reads its sample number from a header.
        for (const IR_OPCODE opcode : {EVAL_AT_SAMPLE_NOPERSPECTIVE, EVAL_AT_SAMPLE_PERSPECTIVE})
            EXPECT_TRUE(CreateMovement(bench, opcode, 8, 1)->HasMessageHeader());

        for (uint32_t number = 0; number < static_cast<uint32_t>(NONE); ++number)
        {
            const auto opcode = static_cast<IR_OPCODE>(number);
            const uint32_t registers = IsAnyOf(opcode, LOAD_CONSTANT_VIA_SAMPLER_PER_LANE, LOAD_CONSTANT_GATHER) ? 4 : 1;
            for (const bool predicated : {false, true})
            {
                const CIRDataMovementRef move =
                    CreateMovement(bench, opcode, 8, registers, {.arraySize = 2, .predicated = predicated});
                // Refused opcodes are skipped, as the first test already settles which ones exist.
                if (move && move->IsMessage())
                {
                    EXPECT_FALSE(move->UsesSplitPayload()) << number;
                    // The payload is the last destination: index 1 in "r10 r20 = r2 #3", but index
                    // 0 for a store, which has no result in front of it.
                    EXPECT_EQ(move->GetPayloadDestinationIndex(), move->GetDestinationCount() - 1) << number;
                }
            }
        }
        // Only the LoomD encoder looks at the port of a write.
        const DATA_PORT port = family == LOOM_D ? DATA_PORT::MEMORY : DATA_PORT::NONE;
        EXPECT_EQ(CreateMovement(bench, STORE_STATELESS_BLOCK, 8, 1)->GetDataPortFamily(), port);
        EXPECT_EQ(CreateMovement(bench, ARRAY_INSERT, 8, 1, {.arraySize = 2, .predicated = true})->GetDataPortFamily(), port);
    }
}

TEST(DataMovement, TheAddressTableListsTheIndexedInputs)
{
    struct CPixelKernel : CNativeKernel
    {
        using CNativeKernel::CNativeKernel;
        uint32_t GetPixelSlotCount() const override { return 4; }
        // Slots 0 and 1 are unused, so the first input belongs to slot 2.
        bool IsPixelSlotUsed(uint32_t input) const override { return input >= 2; }
    };
    CIRBench bench;
    CPixelKernel kernel(bench.target);
    ExpectOk(kernel.Initialize());
    kernel.SetBuffer(&bench.buffer);

    const CIRDataMovementRef table = CreateMovement(bench, BUILD_ADDRESS_TABLE, 8, 1, {.arraySize = 3});
    // In operand text the destinations stand before the equals sign and the sources after it; #
    // marks an immediate.
    SetOperands(*table, "r10 = r2 r4 r6");
    ExpectOk(table->EmitNative(kernel));
    // A table entry is a word holding 32 times the register number: 0x40 for r2, 0x80 for r4, 0xc0
    // for r6. The first move fills all words with r2, and the other two leave r2, r4, r6 in words
    // 2 to 4, low word first.
    EXPECT_EQ(PrintKernel(kernel), Listing({"mov (8) r10:ud 0x400040:ud {nomask}", "mov (1) r10.1:ud 0x800040:ud {nomask}",
                                            "mov (1) r10.2:ud 0x4000c0:ud {nomask}"}));
}

TEST(DataMovement, AllocationLearnsWhichRegistersMayBeShared)
{
    CIRBench bench;
    const CIRDataMovementRef read = CreateMovement(bench, LOAD_CONSTANT_DUAL_INDEXED, 8, 1);
    SetOperands(*read, "r10 r20 = r2 #0");
    // Register 0 of destination 1, the payload, is a changed copy of register 0 of source 0, so
    // the two may share a register.
    EXPECT_EQ(read->ClassifyOperandAccess(1, 0), (SOperandTie{OPERAND_TIE::COPIED_CHANGED, 0, 0}));
    EXPECT_FALSE(read->NeedsSeparateOperands(bench.Platform()));
    SetOperands(*read, "= r2.y");
    // An address taken from component y has no such tie, and the operands must then stay apart.
    EXPECT_FALSE(read->ClassifyOperandAccess(1, 0));
    EXPECT_TRUE(read->NeedsSeparateOperands(bench.Platform()));

    const CIRDataMovementRef insert = CreateMovement(bench, ARRAY_INSERT, 8, 1, {.arraySize = 4, .predicated = true});
    // Element 3 of the result is element 3 of the source array unchanged, as the insert replaces
    // only one element.
    EXPECT_EQ(insert->ClassifyOperandAccess(0, 3), (SOperandTie{OPERAND_TIE::COPIED, 0, 3}));
    EXPECT_TRUE(!insert->IsDedicatedDestination(0) && insert->IsDedicatedDestination(1));

    const CIRInstructionRef copy = insert->Clone();
    EXPECT_TRUE(insert->HasSameAttributes(*copy));
    // Proves something only while 2 differs from the element size the instruction was created
    // with.
    insert->SetElementSize(2);
    EXPECT_FALSE(insert->HasSameAttributes(*copy));
}

TEST(DataMovement, ConstantsPassThroughCopiesIntoInserts)
{
    CIRBench bench;
    ExpectOk(bench.constants.RecordRegisterConstant(2, {42, false, OPERAND_SELECTOR::FULL}));
    CIRInstruction& copy = bench.Append(CreateMovement(bench, COPY, 8, 1), "r3 = r2");
    CIRInstruction& insert = bench.Append(CreateMovement(bench, ARRAY_INSERT, 8, 1, {.arraySize = 2}), "r20 = r10 #1 r3");
    // The copy goes first because r3 gets its 42 from r2. Fold returns false even where it
    // replaces a source, and the second call runs only because the first returned false.
    EXPECT_FALSE(bench.Fold(copy) || bench.Fold(insert));
    EXPECT_EQ(insert.Source(2), SIROperand::MakeImmediate(42));
    EXPECT_EQ(bench.chains->CountUses(3), 0u);

    // A predicated copy may leave old values in some lanes of r4, so r4 must not count as the
    // constant 42.
    const CIRDataMovementRef predicated =
        MADE(CreatePredicatedDataMovementInstruction, bench.pool, COPY, bench.Platform(), 8, 1, true);
    EXPECT_FALSE(bench.Fold(bench.Append(predicated, "r4 = r2")));
    CIRInstruction& reader = bench.Append(CreateMovement(bench, ARRAY_INSERT, 8, 1, {.arraySize = 2}), "r21 = r11 #1 r4");
    EXPECT_FALSE(bench.Fold(reader));
    EXPECT_FALSE(reader.Source(2).IsImmediate());
}

TEST(DataMovement, UniformResultsShrinkToEightUnmaskedLanes)
{
    CIRBench bench;
    const CIRDataMovementRef copy = CreateMovement(bench, COPY, 16, 4, {.group = 2});
    SetOperands(*copy, "r10:f64 = r2");
    copy->ConvertToScalarForm();
    // Sixteen lanes of 8 bytes fill four registers; the eight that remain fill two, and neither
    // the mask nor group 2 applies to them any more.
    EXPECT_EQ(bench.Lower(copy), Listing({"mov (8) r10:df r2<4;4,1>:df {nomask}"}));

    const CIRDataMovementRef extract = CreateMovement(bench, EXTRACT_BYTE2, 16, 2);
    SetOperands(*extract, "r10 = r2");
    extract->ConvertToScalarForm();
    // Byte 2 of the first lane is read with stride 0, which repeats it in all eight lanes.
    EXPECT_EQ(bench.Lower(extract), Listing({"mov (8) r10:ud r2.2<0>:ub {nomask}"}));
}

TEST(DataMovement, ReadsDescribeTheirAddress)
{
    CIRBench bench;
    // One address serves all the calls, so a field left over from an earlier one would show:
    // hasBindingRegister is true after the block read and must be false after the next.
    SReadAddress address;
    const CIRDataMovementRef block = CreateMovement(bench, LOAD_CONSTANT_BLOCK, 8, 1, {.dynamic = true});
    block->SetResourceIndex(7);
    SetOperands(*block, "r10 r20 = r1 #12 r3.1");
    EXPECT_EQ(block->DescribeBlockAddress(address), 12u);
    EXPECT_TRUE(address.resourceIndex == 7 && !address.isIndirect && address.hasBindingRegister);
    EXPECT_EQ(std::pair(address.bindingRegister, address.bindingElement), std::pair(3u, 1u));

    // A per-lane read answers with its component, until its offsets are known to be uniform.
    const CIRDataMovementRef lanes = CreateMovement(bench, LOAD_CONSTANT_PER_LANE, 8, 1, {.header = true});
    lanes->SetBaseOffset(2);
    SetOperands(*lanes, "r10 r20 = r1 r4 #9 r3.2");
    EXPECT_EQ(lanes->DescribeMessageAddress(address), 2u);
    EXPECT_TRUE(address.isIndirect && address.indirectRegister == 4 && address.vectorOffset == 9 && !address.hasBindingRegister);
    // The stamp alone changes the answer: the immediate 9 is now returned as the offset and
    // vectorOffset falls to 0.
    lanes->SetStamp(g_cStampUniform);
    EXPECT_EQ(lanes->DescribeMessageAddress(address), 9u);
    EXPECT_EQ(address.vectorOffset, 0u);
}

TEST(DataMovement, AWideAddressIsTracedToItsBufferAndIndex)
{
    CIRBench bench;
    // Returns a reference to the appended instruction, so that the test can compare its address
    // and change it in place.
    const auto define = [&](IR_OPCODE opcode, uint32_t sources, const char* operands) -> CIRInstruction& {
        return bench.Append(MakeTestInstruction(bench.pool, opcode, {.sources = sources, .destinations = 1}), operands);
    };
    define(DECLARE_PAYLOAD, 0, "r1");
    CIRInstruction& shift = define(SHL, 2, "r3 = r2 #4");
    CIRInstruction& add = define(ADD_I32, 2, "r4 = r3 #40");
    define(U32_TO_U64, 1, "r5 = r4");
    define(ADD_U64, 2, "r6 = r1.2 r5");
    define(SPLIT, 1, "r7 = r6");
    const auto& read = bench.Append(CreateMovement(bench, LOAD_CONSTANT_PER_LANE_ADDR64, 8, 1), "r8 = r7");

    SAddressChain chain;
    ExpectOk(read.TraceAddressChain(*bench.chains, {}, chain));
    EXPECT_EQ(chain.shift, &shift);
    // The shift by 4 makes one index step 16 bytes, and 40 >> 4 is 2.
    EXPECT_EQ(chain.offset, 2);
    EXPECT_EQ(chain.buffer, (SRegisterLocator{SRegisterLocator::KIND::REGISTER, 1, 2}));

    // As a signed number this is -1, and the offset stays -1 as with an arithmetic shift; a
    // division that rounds towards zero would give 0.
    add.SetSourceImmediate(1, UINT32_MAX);
    ExpectOk(read.TraceAddressChain(*bench.chains, {}, chain));
    EXPECT_EQ(chain.offset, -1);
    // The read gets its address through the SPLIT, so the trace fails once it may not pass one.
    EXPECT_FALSE(read.TraceAddressChain(*bench.chains, {.throughSplit = false}, chain).Succeeded());
}

} // namespace
} // namespace TARN
