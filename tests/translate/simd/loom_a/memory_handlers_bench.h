// Memory instructions for the tests of the memory handlers: their declarations and a table of cases.
#pragma once

#include "compiler/shader/shader.h"
#include "ir/kinds/memory/memory_access_instruction.h"
#include "ir/kinds/memory/memory_write_instruction.h"
#include "tests/support/allocation_failure.h"
#include "tests/support/failed_check.h"
#include "tests/translate/simd/loom_a/alu_bench.h"
#include "tests/translate/simd/loom_a/loom_a_bench.h"
#include "tests/translate/simd/simd_loom_bench.h"
#include "translate/simd/loom_b/simd_translator_loom_b.h"
#include "translate/simd/loom_c/simd_translator_loom_c.h"
#include "translate/simd/loom_d/simd_translator_loom_d.h"

#include <tarn/shader_binding_decl.h>

namespace TARN
{

using TARN::Test::SAluBench;
using TARN::Test::SLoomABench;
using TARN::Test::SLoomBench;

// Gives the memory handler tests one shared set of declarations and one table pairing an
// instruction with the message it must become. A test fills its stage through DeclareMemory before
// it translates, since the handlers choose messages and addresses from those maps. It then
// translates a table row into an emptied block, prints the block and passes the text to Count,
// which tells how often the message occurs. The expected number follows from the program's width
// and the row's isTyped. Operands are not looked at here; the listing tests compare those as full
// text.
inline uint32_t Count(const std::string& text, const std::string& part)
{
    uint32_t count = 0;
    // The search resumes one character after the last match and not after its end, so overlapping
    // matches count too: "aa" occurs twice in "aaa". The part may also match inside a longer word,
    // as "STORE_RAW (" does in "ATOMIC_CMP_STORE_RAW (", so a caller should count in the text of
    // one instruction's translation.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

/// Views u0 raw, u1 structured (stride 16), u2 typed 2D, u3 typed cube, u4 typed 2D, u5 typed 2D array, u6 typed 1D
/// array; shared memory g0 raw at base 256, g1 structured (stride 8) at base 0, g2 structured (stride 8) at base 64.
inline void DeclareMemory(TARN::Test::CLabelledTestStage& stage)
{
    using RETURN = SHADER_RESOURCE_RETURN_TYPE;
    using TYPE = SHADER_RESOURCE_TYPE;
    // Each assignment here replaces the whole map, so entries that a test set earlier are lost;
    // add extra ones after this call. Raw and structured views are both BUFFER in viewTypes, and
    // only this map tells u0 from u1.
    stage.viewReturnTypes = {{0, RETURN::RAW},   {1, RETURN::STRUCTURED}, {2, RETURN::UINT}, {3, RETURN::FLOAT},
                             {4, RETURN::FLOAT}, {5, RETURN::SINT},       {6, RETURN::UINT}};
    // The dimension decides how many coordinates a typed message takes: u6, a 1D array, uses the
    // 2D form, while u3 and u5 use the 3D one. The per-sample forms on u4 also become 3D, because
    // the sample number is the third coordinate.
    stage.viewTypes = {{0, TYPE::BUFFER},     {1, TYPE::BUFFER},           {2, TYPE::TEXTURE_2D},      {3, TYPE::TEXTURE_CUBE},
                       {4, TYPE::TEXTURE_2D}, {5, TYPE::TEXTURE_2D_ARRAY}, {6, TYPE::TEXTURE_1D_ARRAY}};
    stage.sharedTypes = {{0, TYPE::BUFFER}, {1, TYPE::BUFFER}, {2, TYPE::BUFFER}};
    stage.sharedReturnTypes = {{0, RETURN::RAW}, {1, RETURN::STRUCTURED}, {2, RETURN::STRUCTURED}};
    // These bases are added to the address in bytes: an immediate offset 16 in g0 reads at 16 +
    // 256 = 0x110. With g1's base of 0 no addition is emitted, so the expected listings change if
    // a base does.
    stage.sharedOffsets = {{0, 256}, {1, 0}, {2, 64}};
    // The key needs the register type as well as the number, since u1 and g1 share the number 1
    // but have different strides. Element 0 at offset 4 of g2 lies at 0 x 8 + 4 + 64 = 0x44. The
    // raw u0 and g0 have no entry, as their offset is already in bytes.
    stage.strides = {
        {{IL_REGISTER_TYPE::UAV, 1}, 16}, {{IL_REGISTER_TYPE::SHARED_MEMORY, 1}, 8}, {{IL_REGISTER_TYPE::SHARED_MEMORY, 2}, 8}};
}

struct SMemoryCase
{
    const char* program;
    // The closing " (" ends the opcode, so that "ATOMIC_MIN_TYPED_2D (" would not match
    // "ATOMIC_MIN_TYPED_2D_U32 (".
    const char* message; ///< the IR opcode of the message
    // At 8, 16 and 32 lanes a typed message is expected 1, 2 and 4 times, any other 1, 1 and 2
    // times, once for each instance of up to sixteen lanes.
    bool isTyped;        ///< typed messages go once for each eight-lane half
};

/// Each memory instruction and its message.
inline const SMemoryCase g_cMemoryCases[] = {
    {"LOAD_RAW r0, r1.x, u0", "LOAD_RAW (", false},
    {"LOAD_RAW r0, r1.x, cb1", "LOAD_RAW (", false},
    {"LOAD_RAW r0, r1.x, g0", "LOAD_SHARED (", false},
    {"LOAD_STRUCTURED r0, r1.x, r2.x, u1", "LOAD_STRUCTURED (", false},
    {"LOAD_STRUCTURED r0.xy, r1.x, r2.x, g1", "LOAD_SHARED (", false},
    {"STORE_RAW u0.xy, r1.x, r2", "STORE_RAW (", false},
    {"STORE_RAW g0.x, r1.x, r2", "STORE_SHARED (", false},
    {"STORE_STRUCTURED u1, r1.x, r3.x, r2", "STORE_STRUCTURED (", false},
    {"LOAD_TYPED r0, r1, u2", "LOAD_TYPED_2D (", true},
    {"LOAD_TYPED r0.xy, r1, u5", "LOAD_TYPED_3D (", true},
    {"LOAD_TYPED_MS r0, r1, u4, r5", "LOAD_TYPED_3D (", true},
    {"STORE_TYPED u3, r1, r2", "STORE_TYPED_3D (", true},
    {"STORE_TYPED_MS u4, r1, r2, r5", "STORE_TYPED_3D (", true},
    {"STORE_TYPED_EXTRA u2, r1, r2, r5", "STORE_TYPED_EXTRA_2D (", true},
    {"ATOMIC_ADD u0, r1, r2", "ATOMIC_ADD_RAW (", false},
    {"ATOMIC_CMP_STORE u0, r1, r2, r3", "ATOMIC_CMP_STORE_RAW (", false},
    {"ATOMIC_ADD g1, r1, r2", "ATOMIC_ADD_SHARED (", false},
    {"ATOMIC_MIN_U32 u2, r1, r2", "ATOMIC_MIN_TYPED_2D_U32 (", true},
    {"ATOMIC_ADD_RETURN r0, u0, r1, r2", "ATOMIC_ADD_RETURN_RAW (", false},
    {"ATOMIC_EXCHANGE_RETURN r0, g0, r1, r2", "ATOMIC_EXCHANGE_RETURN_SHARED (", false},
    {"ATOMIC_CMP_EXCHANGE_RETURN r0, u1, r1, r2, r3", "ATOMIC_CMP_EXCHANGE_RETURN_STRUCTURED (", false},
    {"ATOMIC_MAX_RETURN_I32 r0, u5, r1, r2", "ATOMIC_MAX_RETURN_TYPED_3D_I32 (", true},
    {"ATOMIC_ADD_RETURN_MS r0, u5, r1, r2, r3", "ATOMIC_ADD_RETURN_TYPED_3D (", true},
    {"ATOMIC_CMP_EXCHANGE_RETURN_MS r0, u4, r1, r2, r3, r4", "ATOMIC_CMP_EXCHANGE_RETURN_TYPED_3D (", true},
    // The logic and the signed and unsigned bounds, on each kind of target, with and without a result.
    {"ATOMIC_AND u0, r1, r2", "ATOMIC_AND_RAW (", false},
    {"ATOMIC_OR u1, r1, r2", "ATOMIC_OR_STRUCTURED (", false},
    {"ATOMIC_XOR g0, r1, r2", "ATOMIC_XOR_SHARED (", false},
    {"ATOMIC_AND u5, r1, r2", "ATOMIC_AND_TYPED_3D (", true},
    {"ATOMIC_XOR u6, r1, r2", "ATOMIC_XOR_TYPED_2D (", true},
    {"ATOMIC_MAX_I32 u0, r1, r2", "ATOMIC_MAX_RAW_I32 (", false},
    {"ATOMIC_MIN_I32 g1, r1, r2", "ATOMIC_MIN_SHARED_I32 (", false},
    {"ATOMIC_MAX_U32 u1, r1, r2", "ATOMIC_MAX_STRUCTURED_U32 (", false},
    {"ATOMIC_CMP_STORE g0, r1, r2, r3", "ATOMIC_CMP_STORE_SHARED (", false},
    {"ATOMIC_AND_RETURN r0, u0, r1, r2", "ATOMIC_AND_RETURN_RAW (", false},
    {"ATOMIC_OR_RETURN r0, g1, r1, r2", "ATOMIC_OR_RETURN_SHARED (", false},
    {"ATOMIC_XOR_RETURN r0, u1, r1, r2", "ATOMIC_XOR_RETURN_STRUCTURED (", false},
    {"ATOMIC_MIN_RETURN_I32 r0, u0, r1, r2", "ATOMIC_MIN_RETURN_RAW_I32 (", false},
    {"ATOMIC_MAX_RETURN_U32 r0, g0, r1, r2", "ATOMIC_MAX_RETURN_SHARED_U32 (", false},
    {"ATOMIC_MIN_RETURN_U32 r0, u2, r1, r2", "ATOMIC_MIN_RETURN_TYPED_2D_U32 (", true},
    {"ATOMIC_EXCHANGE_RETURN r0, u6, r1, r2", "ATOMIC_EXCHANGE_RETURN_TYPED_2D (", true},
    {"ATOMIC_DEC_RETURN r0, g1, r1", "ATOMIC_ADD_RETURN_SHARED (", false},
    // The per-sample forms always address three coordinates.
    {"ATOMIC_AND_RETURN_MS r0, u4, r1, r2, r3", "ATOMIC_AND_RETURN_TYPED_3D (", true},
    {"ATOMIC_OR_RETURN_MS r0, u5, r1, r2, r3", "ATOMIC_OR_RETURN_TYPED_3D (", true},
    {"ATOMIC_XOR_RETURN_MS r0, u4, r1, r2, r3", "ATOMIC_XOR_RETURN_TYPED_3D (", true},
    {"ATOMIC_MAX_RETURN_MS_I32 r0, u4, r1, r2, r3", "ATOMIC_MAX_RETURN_TYPED_3D_I32 (", true},
    {"ATOMIC_MIN_RETURN_MS_I32 r0, u5, r1, r2, r3", "ATOMIC_MIN_RETURN_TYPED_3D_I32 (", true},
    {"ATOMIC_MAX_RETURN_MS_U32 r0, u4, r1, r2, r3", "ATOMIC_MAX_RETURN_TYPED_3D_U32 (", true},
    {"ATOMIC_MIN_RETURN_MS_U32 r0, u5, r1, r2, r3", "ATOMIC_MIN_RETURN_TYPED_3D_U32 (", true},
    {"ATOMIC_EXCHANGE_RETURN_MS r0, u5, r1, r2, r3", "ATOMIC_EXCHANGE_RETURN_TYPED_3D (", true},
    // A structured block away from the start of shared memory.
    {"ATOMIC_ADD g2, r1, r2", "ATOMIC_ADD_SHARED (", false},
    {"ATOMIC_MAX_RETURN_I32 r0, g2, r1, r2", "ATOMIC_MAX_RETURN_SHARED_I32 (", false},
    {"STORE_STRUCTURED g2.x, r1.x, r3.x, r2", "STORE_SHARED (", false},
    {"LOAD_STRUCTURED r0.x, r1.x, r2.x, g2", "LOAD_SHARED (", false},
};

} // namespace TARN
