// The LoomA memory opcode tables, as rows of (access, expected IR opcode) written from the meaning of each opcode rather
// than from the arithmetic of the tables.
#include "translate/simd/loom_a/memory/memory_opcodes_loom_a.h"

#include <gtest/gtest.h>

namespace TARN
{
namespace
{

using enum IR_OPCODE;
using IL = IL_OPCODE;
using FILE_TYPE = IL_REGISTER_TYPE;
using CLASS = MEMORY_ACCESS_CLASS;

// A linear access turns a structured opcode into its raw counterpart: LOAD_STRUCTURED on a UAV
// gives LOAD_STRUCTURED when isLinear is false and LOAD_RAW when it is true. A pair of file and
// opcode that has no message answers NONE instead of a nearby opcode.
TEST(MemoryOpcodesLoomA, BufferAccessesByFileOpcodeAndAddressing)
{
    struct SCase
    {
        FILE_TYPE file;
        IL opcode;
        // True when index, stride and offset have been folded into one address, so that a
        // structured message is no longer needed.
        bool isLinear;
        IR_OPCODE expected;
    };
    // A resource reads through opcodes of its own, while a constant buffer shares LOAD_RAW with
    // UAVs. Shared memory has one load and one store for raw and structured alike. The NONE rows
    // pin the refusals: a write to a resource, a structured read of a constant buffer even when
    // linear, a temporary, and a typed load, which this table doesn't serve.
    const SCase cases[] = {
        {FILE_TYPE::RESOURCE, IL::LOAD_RAW, false, LOAD_RAW_RESOURCE},
        {FILE_TYPE::RESOURCE, IL::LOAD_STRUCTURED, false, LOAD_STRUCTURED_RESOURCE},
        {FILE_TYPE::RESOURCE, IL::LOAD_STRUCTURED, true, LOAD_RAW_RESOURCE},
        {FILE_TYPE::RESOURCE, IL::STORE_RAW, false, NONE},
        {FILE_TYPE::CONSTANT_BUFFER, IL::LOAD_RAW, false, LOAD_RAW},
        {FILE_TYPE::CONSTANT_BUFFER, IL::LOAD_STRUCTURED, true, NONE},
        {FILE_TYPE::UAV, IL::LOAD_RAW, false, LOAD_RAW},
        {FILE_TYPE::UAV, IL::LOAD_STRUCTURED, false, LOAD_STRUCTURED},
        {FILE_TYPE::UAV, IL::LOAD_STRUCTURED, true, LOAD_RAW},
        {FILE_TYPE::UAV, IL::STORE_RAW, false, STORE_RAW},
        {FILE_TYPE::UAV, IL::STORE_STRUCTURED, false, STORE_STRUCTURED},
        {FILE_TYPE::UAV, IL::STORE_STRUCTURED, true, STORE_RAW},
        {FILE_TYPE::SHARED_MEMORY, IL::LOAD_RAW, false, LOAD_SHARED},
        {FILE_TYPE::SHARED_MEMORY, IL::LOAD_STRUCTURED, false, LOAD_SHARED},
        {FILE_TYPE::SHARED_MEMORY, IL::STORE_STRUCTURED, false, STORE_SHARED},
        {FILE_TYPE::TEMPORARY, IL::LOAD_RAW, false, NONE},
        {FILE_TYPE::UAV, IL::LOAD_TYPED, false, NONE},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(GetBufferAccessOpcodeLoomA(c.file, c.opcode, c.isLinear), c.expected)
            << static_cast<int>(c.file) << " " << static_cast<int>(c.opcode) << " " << c.isLinear;
}

// The variants of one operation follow its raw opcode in a fixed order: raw at 0, structured at 1,
// both shared classes at 2, and typed at 2 plus the coordinate count. A typed ATOMIC_MIN_U32 with
// three coordinates is thus ATOMIC_MIN_RAW_U32 + 5. The float operations have the buffer and
// shared variants but answer NONE for a typed view.
TEST(MemoryOpcodesLoomA, AtomicsPickTheVariantOfTheirAccess)
{
    struct SCase
    {
        IL opcode;
        CLASS accessClass;
        // Counts for typed views, where 1 to 3 pick a variant and 4 gives NONE; rows of the other
        // classes leave it 0.
        uint32_t coordinates;
        // Picks which of the two lookups is called. It is kept apart from the opcode so that a row
        // can ask the wrong lookup and expect NONE.
        bool returns;
        IR_OPCODE expected;
    };
    // Names a variant by its distance from the family's raw opcode. This relies on the enumerators
    // of a family staying consecutive: one inserted among them shifts the expected values.
    const auto at = [](IR_OPCODE first, uint32_t offset) {
        return static_cast<IR_OPCODE>(static_cast<uint32_t>(first) + offset);
    };
    // The per-sample opcodes have no family of their own: with three coordinates they land on the
    // same typed variant, offset 5, as the plain returning atomic. ATOMIC_DEC_RETURN is accepted
    // for raw access but not for structured.
    const SCase cases[] = {
        {IL::ATOMIC_ADD, CLASS::RAW, 0, false, ATOMIC_ADD_RAW},
        {IL::ATOMIC_ADD, CLASS::STRUCTURED, 0, false, at(ATOMIC_ADD_RAW, 1)},
        {IL::ATOMIC_ADD, CLASS::SHARED_RAW, 0, false, at(ATOMIC_ADD_RAW, 2)},
        {IL::ATOMIC_ADD, CLASS::SHARED_STRUCTURED, 0, false, at(ATOMIC_ADD_RAW, 2)},
        // A typed view of two coordinates: the add's fifth opcode, 563.
        {IL::ATOMIC_ADD, CLASS::TYPED, 2, false, at(ATOMIC_ADD_RAW, 4)},
        {IL::ATOMIC_ADD, CLASS::TYPED, 4, false, NONE},
        {IL::ATOMIC_ADD, CLASS::NONE, 0, false, NONE},
        {IL::ATOMIC_CMP_STORE, CLASS::TYPED, 1, false, at(ATOMIC_CMP_STORE_RAW, 3)},
        {IL::ATOMIC_XOR, CLASS::RAW, 0, false, ATOMIC_XOR_RAW},
        {IL::ATOMIC_MIN_U32, CLASS::TYPED, 3, false, at(ATOMIC_MIN_RAW_U32, 5)},
        {IL::ATOMIC_MAX_F32, CLASS::SHARED_RAW, 0, false, at(ATOMIC_MAX_RAW_F32, 2)},
        {IL::ATOMIC_CMP_STORE_F32, CLASS::STRUCTURED, 0, false, at(ATOMIC_CMP_STORE_RAW_F32, 1)},
        {IL::ATOMIC_MIN_F32, CLASS::TYPED, 1, false, NONE},
        // A returning opcode has no form without result, and the reverse.
        {IL::ATOMIC_ADD_RETURN, CLASS::RAW, 0, false, NONE},
        {IL::ATOMIC_ADD, CLASS::RAW, 0, true, NONE},
        {IL::ATOMIC_ADD_RETURN, CLASS::RAW, 0, true, ATOMIC_ADD_RETURN_RAW},
        {IL::ATOMIC_EXCHANGE_RETURN, CLASS::SHARED_STRUCTURED, 0, true, at(ATOMIC_EXCHANGE_RETURN_RAW, 2)},
        {IL::ATOMIC_CMP_EXCHANGE_RETURN, CLASS::RAW, 0, true, ATOMIC_CMP_EXCHANGE_RETURN_RAW},
        {IL::ATOMIC_MAX_RETURN_I32, CLASS::TYPED, 2, true, at(ATOMIC_MAX_RETURN_RAW_I32, 4)},
        {IL::ATOMIC_DEC_RETURN, CLASS::RAW, 0, true, ATOMIC_DEC_RETURN_RAW},
        {IL::ATOMIC_DEC_RETURN, CLASS::STRUCTURED, 0, true, NONE},
        // The per-sample forms: typed views of three coordinates only; 417 on a 2D array is 479.
        {IL::ATOMIC_ADD_RETURN_MS, CLASS::TYPED, 3, true, ATOMIC_ADD_RETURN_TYPED_3D},
        {IL::ATOMIC_ADD_RETURN_MS, CLASS::TYPED, 2, true, NONE},
        {IL::ATOMIC_ADD_RETURN_MS, CLASS::RAW, 0, true, NONE},
        {IL::ATOMIC_AND_RETURN_MS, CLASS::TYPED, 3, true, at(ATOMIC_AND_RETURN_RAW, 5)},
        {IL::ATOMIC_CMP_EXCHANGE_RETURN_MS, CLASS::TYPED, 3, true, at(ATOMIC_CMP_EXCHANGE_RETURN_RAW, 5)},
        {IL::ATOMIC_MIN_RETURN_MS_U32, CLASS::TYPED, 3, true, at(ATOMIC_MIN_RETURN_RAW_U32, 5)},
        {IL::ATOMIC_EXCHANGE_RETURN_MS, CLASS::TYPED, 3, true, at(ATOMIC_EXCHANGE_RETURN_RAW, 5)},
    };
    for (const SCase& c : cases)
    {
        const IR_OPCODE made = c.returns ? GetAtomicWithResultOpcodeLoomA(c.opcode, c.accessClass, c.coordinates)
                                         : GetAtomicOpcodeLoomA(c.opcode, c.accessClass, c.coordinates);
        EXPECT_EQ(made, c.expected) << static_cast<int>(c.opcode) << " class " << static_cast<int>(c.accessClass) << " with "
                                    << c.coordinates << " coordinates";
    }
}

// An array's slice counts as a coordinate, so a 1D array uses the 2D forms and a 2D array the 3D
// ones.
TEST(MemoryOpcodesLoomA, TypedFormsAndCountsOfEachResourceType)
{
    using TYPE = SHADER_RESOURCE_TYPE;
    struct SCase
    {
        TYPE type;
        // Zero marks a type that takes no atomics, even where it has store forms, as cubes do.
        uint32_t atomicCoordinates;
        IR_OPCODE load;
        IR_OPCODE store;
        IR_OPCODE storeExtra;
    };
    const SCase cases[] = {
        {TYPE::BUFFER, 1, LOAD_TYPED_1D, STORE_TYPED_1D, STORE_TYPED_EXTRA_1D},
        {TYPE::TEXTURE_1D, 1, LOAD_TYPED_1D, STORE_TYPED_1D, STORE_TYPED_EXTRA_1D},
        {TYPE::TEXTURE_1D_ARRAY, 2, LOAD_TYPED_2D, STORE_TYPED_2D, STORE_TYPED_EXTRA_2D},
        {TYPE::TEXTURE_2D, 2, LOAD_TYPED_2D, STORE_TYPED_2D, STORE_TYPED_EXTRA_2D},
        {TYPE::TEXTURE_2D_ARRAY, 3, LOAD_TYPED_3D, STORE_TYPED_3D, STORE_TYPED_EXTRA_3D},
        {TYPE::TEXTURE_3D, 3, LOAD_TYPED_3D, STORE_TYPED_3D, STORE_TYPED_EXTRA_3D},
        {TYPE::TEXTURE_CUBE, 0, NONE, STORE_TYPED_3D, STORE_TYPED_EXTRA_3D},
        {TYPE::TEXTURE_CUBE_ARRAY, 0, NONE, STORE_TYPED_3D, STORE_TYPED_EXTRA_3D},
        {TYPE::NONE, 0, NONE, NONE, NONE},
    };
    for (const SCase& c : cases)
    {
        const STypedAccessForm form = GetTypedAccessForm(c.type);
        EXPECT_EQ(GetAtomicCoordinateCount(c.type), c.atomicCoordinates) << static_cast<int>(c.type);
        EXPECT_EQ(form.load, c.load) << static_cast<int>(c.type);
        EXPECT_EQ(form.store, c.store) << static_cast<int>(c.type);
        EXPECT_EQ(form.storeExtra, c.storeExtra) << static_cast<int>(c.type);
    }
    // This lookup goes by access class instead of register file. Its last argument acts as
    // isLinear does above, making a structured read raw, and the coordinate count matters for the
    // typed class.
    EXPECT_EQ(GetPlainReadOpcode(CLASS::TYPED, 2, false), LOAD_TYPED_2D);
    EXPECT_EQ(GetPlainReadOpcode(CLASS::STRUCTURED, 0, false), LOAD_STRUCTURED);
    EXPECT_EQ(GetPlainReadOpcode(CLASS::STRUCTURED, 0, true), LOAD_RAW);
    EXPECT_EQ(GetPlainReadOpcode(CLASS::SHARED_STRUCTURED, 0, false), LOAD_SHARED);
}

// The count is the run of set bits from bit 0, not the number of set bits: 0xB has x and y, then
// lacks z, so it gives 2 and w is left out. A mask without x gives 0. Since 0x5 and 0x1 both give
// 1, the count alone can't reveal a gap.
TEST(MemoryOpcodesLoomA, AStoreWritesTheChannelsOfItsMaskUpToTheFirstGap)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0x1, 1}, {0x3, 2}, {0x5, 1}, {0x7, 3}, {0xF, 4}, {0xB, 2}, {0x2, 0}, {0, 0}};
    // The mask is printed in decimal on failure, so 0xB shows as 11.
    for (const auto& [mask, count] : cases)
        EXPECT_EQ(GetStoreComponentCount(mask), count) << mask;
}

} // namespace
} // namespace TARN
