/*
 * Checks three things about the Loom SIMD translators: which handler each IL opcode reaches, which
 * IR opcode the table gives for it, and what the factory hands back. The expected routes are maps
 * built in layers, LoomC's over LoomA's and LoomD's over LoomC's, so an edit to the first map
 * reaches all four generations. The census feeds the translator one bare instruction per opcode
 * and compares the returned status and the logged handler names with the map, or with the generic
 * translator when the map has no entry. The log is shared by successive translations, so it has to
 * be cleared before each. The table tests parse a compact text into a number map and compare it
 * with GetIROpcode, which needs Initialize to have run.
 */
#include "tests/translate/simd/simd_loom_bench.h"

#include "il/instruction_list.h"
#include "translate/simd/simd_translator_factory.h"

#include <map>
#include <sstream>

namespace TARN
{
namespace
{

using TARN::Test::CLoggedLoom;
using TARN::Test::CLoggedLoomC;
using TARN::Test::SLoomBench;
using TARN::Test::SSimdBench;

// Compared for equality with the whole status word, so a failure that carried any further flag
// would not match.
constexpr uint32_t g_cFailed = ErrorCode::ERROR_FLAG;

/// What the dispatcher does with an opcode: a virtual handler's name, "rounded" (the unary handler between the rounding-mode
/// brackets, which the dispatcher calls directly), "direct" (a handler that the dispatcher calls directly), "unsupported",
/// or, for every opcode not listed, the first level's dispatcher.
std::map<IL_OPCODE, std::string> ExpectedRoutes()
{
    // The first member is compared as text with the whole log entry, so it must be spelled exactly
    // as the logging class writes it. That includes the number after a name: DIV_F64 and RCP_F64
    // reach the same handler name but need separate rows, because their entries end in 633 and
    // 634.
    const std::pair<const char*, std::vector<IL_OPCODE>> rows[] = {
        {"TranslateUnaryAlu", {IL_OPCODE::MOV}},
        {"TranslateUnaryAlu",
         {IL_OPCODE::MOV_I32,
          IL_OPCODE::MOV_U32,
          IL_OPCODE::MOV_F32,
          IL_OPCODE::FRACT_F32,
          IL_OPCODE::ROUND_EVEN_F32,
          IL_OPCODE::FLOOR_F32,
          IL_OPCODE::CEIL_F32,
          IL_OPCODE::TRUNC_F32,
          IL_OPCODE::DERIV_X,
          IL_OPCODE::DERIV_Y,
          IL_OPCODE::F32_TO_F16,
          IL_OPCODE::F16_TO_F32,
          IL_OPCODE::NEG_I32,
          IL_OPCODE::FIRST_BIT_HIGH_U32,
          IL_OPCODE::FIRST_BIT_LOW,
          IL_OPCODE::FIRST_BIT_HIGH_I32,
          IL_OPCODE::COUNT_BITS,
          IL_OPCODE::REVERSE_BITS,
          IL_OPCODE::F32_TO_I32,
          IL_OPCODE::F32_TO_U32,
          IL_OPCODE::F32_TO_I8,
          IL_OPCODE::I32_TO_F32,
          IL_OPCODE::I32_TO_F32_RTN,
          IL_OPCODE::I32_TO_F32_RTP,
          IL_OPCODE::I32_TO_F32_RTZ,
          IL_OPCODE::I32_TO_U32,
          IL_OPCODE::U32_TO_F32,
          IL_OPCODE::U32_TO_F32_RTN,
          IL_OPCODE::U32_TO_F32_RTP,
          IL_OPCODE::U32_TO_F32_RTZ,
          IL_OPCODE::U32_TO_I32,
          IL_OPCODE::NOT,
          IL_OPCODE::DERIV_X_COARSE,
          IL_OPCODE::DERIV_X_FINE,
          IL_OPCODE::DERIV_Y_COARSE,
          IL_OPCODE::DERIV_Y_FINE,
          IL_OPCODE::READ_NUMBERED_REGISTER,
          IL_OPCODE::READ_FLAG_ELEMENT,
          IL_OPCODE::READ_CONTROL_ELEMENT}},
        {"rounded",
         {IL_OPCODE::F32_TO_F16_RTZ, IL_OPCODE::F32_TO_F16_RTP, IL_OPCODE::F32_TO_F16_RTN, IL_OPCODE::MOV_RTZ_F16,
          IL_OPCODE::MOV_RTE_F16, IL_OPCODE::MOV_RTP_F16, IL_OPCODE::MOV_RTN_F16}},
        {"TranslateCompareSelect", {IL_OPCODE::SELECT_CMP_F32, IL_OPCODE::SELECT_CMP_I32, IL_OPCODE::SELECT_CMP_U32}},
        {"TranslateConditionalMove", {IL_OPCODE::SELECT}},
        {"TranslateGatherChannels", {IL_OPCODE::BUILD_VECTOR}},
        {"TranslateDoubleMove", {IL_OPCODE::MOV_F64}},
        {"TranslateDoubleConditionalMove", {IL_OPCODE::SELECT_F64}},
        {"TranslateConditionalSwap", {IL_OPCODE::SWAP_IF}},
        {"TranslateBinaryAlu",
         {IL_OPCODE::ADD_F32, IL_OPCODE::MAX_F32, IL_OPCODE::MIN_F32, IL_OPCODE::MUL_F32, IL_OPCODE::ADD_I32, IL_OPCODE::MAX_I32,
          IL_OPCODE::MIN_I32, IL_OPCODE::ADD_U32, IL_OPCODE::SUB_U32, IL_OPCODE::MAX_U32, IL_OPCODE::MIN_U32, IL_OPCODE::SHL_I32,
          IL_OPCODE::ASR_I32, IL_OPCODE::AND, IL_OPCODE::OR, IL_OPCODE::ASR, IL_OPCODE::SHL, IL_OPCODE::SHR, IL_OPCODE::XOR}},
        {"TranslateArcSineCosine", {IL_OPCODE::ACOS_F32, IL_OPCODE::ASIN_F32}},
        {"TranslateArcTangent", {IL_OPCODE::ATAN_F32}},
        {"TranslateClamp", {IL_OPCODE::CLAMP_F32, IL_OPCODE::CLAMP_I32, IL_OPCODE::CLAMP_U32}},
        {"TranslateMathFunction",
         {IL_OPCODE::COS_F32, IL_OPCODE::EXP2_F32, IL_OPCODE::EXP_E_F32, IL_OPCODE::LOG2_F32, IL_OPCODE::LOG_E_F32,
          IL_OPCODE::RCP_F32, IL_OPCODE::RSQ_F32, IL_OPCODE::SIN_F32, IL_OPCODE::SQRT_F32, IL_OPCODE::TAN_F32}},
        {"TranslateCrossProduct", {IL_OPCODE::CROSS_F32}},
        {"TranslateDivideOrPower", {IL_OPCODE::DIV_F32, IL_OPCODE::POW_F32}},
        {"TranslateDotProduct", {IL_OPCODE::DOT2_F32, IL_OPCODE::DOT3_F32, IL_OPCODE::DOT4_F32, IL_OPCODE::DOT_HOMOGENEOUS_F32}},
        {"TranslateTernaryAlu", {IL_OPCODE::LERP_F32, IL_OPCODE::MAD_F32}},
        {"TranslateNormalize", {IL_OPCODE::NORMALIZE2_F32, IL_OPCODE::NORMALIZE3_F32, IL_OPCODE::NORMALIZE4_F32}},
        {"TranslateSign", {IL_OPCODE::SIGN_F32}},
        {"TranslateCosSin", {IL_OPCODE::COS_SIN_F32}},
        {"TranslateSinCos", {IL_OPCODE::SINCOS_F32}},
        {"TranslateDoubleBinary", {IL_OPCODE::ADD_F64, IL_OPCODE::MUL_F64, IL_OPCODE::MIN_F64, IL_OPCODE::MAX_F64}},
        {"TranslateDoubleFusedMultiplyAdd", {IL_OPCODE::MAD_F64}},
        {"TranslateDoubleDivide 633", {IL_OPCODE::DIV_F64}},
        {"TranslateDoubleDivide 634", {IL_OPCODE::RCP_F64}},
        {"TranslateDivide", {IL_OPCODE::DIVREM_I32, IL_OPCODE::DIVREM_U32}},
        {"TranslateMultiplyAdd", {IL_OPCODE::MAD_I32, IL_OPCODE::MAD_U32}},
        {"TranslateWideMultiply", {IL_OPCODE::MUL_WIDE_I32, IL_OPCODE::MUL_WIDE_U32}},
        {"TranslateAddCarry", {IL_OPCODE::ADD_CARRY_U32, IL_OPCODE::SUB_BORROW_U32}},
        {"TranslateLeadingBitCount", {IL_OPCODE::COUNT_LEADING_ZEROS}},
        {"TranslateTrailingBitCount", {IL_OPCODE::COUNT_TRAILING_ZEROS}},
        {"direct",
         {IL_OPCODE::BITFIELD_EXTRACT_U32, IL_OPCODE::BITFIELD_EXTRACT_I32, IL_OPCODE::BITCAST_I32, IL_OPCODE::BITCAST_U32,
          IL_OPCODE::BITCAST_F32, IL_OPCODE::LANE_WINDOW, IL_OPCODE::LANE_BALLOT, IL_OPCODE::LANE_SHUFFLE,
          IL_OPCODE::LANE_SHUFFLE_DOWN, IL_OPCODE::RGB_TO_YCBCR, IL_OPCODE::YCBCR_TO_RGB}},
        {"TranslateBitfieldInsert", {IL_OPCODE::BITFIELD_INSERT}},
        {"TranslateDoubleToNarrow",
         {IL_OPCODE::F64_TO_F32, IL_OPCODE::F64_TO_U32, IL_OPCODE::F64_TO_I32, IL_OPCODE::F64_TO_I16, IL_OPCODE::F64_TO_U16,
          IL_OPCODE::F64_TO_I8, IL_OPCODE::F64_TO_U8}},
        {"TranslateNarrowToDouble",
         {IL_OPCODE::F32_TO_F64, IL_OPCODE::U32_TO_F64, IL_OPCODE::I32_TO_F64, IL_OPCODE::U16_TO_F64, IL_OPCODE::I16_TO_F64,
          IL_OPCODE::I8_TO_F64, IL_OPCODE::U8_TO_F64}},
        {"TranslateCompare", {IL_OPCODE::CMP_F32, IL_OPCODE::CMP_I32, IL_OPCODE::CMP_U32}},
        {"TranslateDoubleCompare", {IL_OPCODE::CMP_F64}},
        {"TranslateInterfaceCall", {IL_OPCODE::CALL_INTERFACE}},
        {"TranslateLabelBranch", {IL_OPCODE::LABEL_BODY}},
        {"TranslateUnlabelledBranch", {IL_OPCODE::RETURN_BODY}},
        {"unsupported", {IL_OPCODE::RETURN_BODY_IF}},
        {"TranslateOpcode266", {IL_OPCODE::LABEL_ROUTINE}},
        {"TranslateOpcode267", {IL_OPCODE::CALL_ROUTINE}},
        {"TranslateSample",
         {IL_OPCODE::LOAD_TEXEL,
          IL_OPCODE::SAMPLE,
          IL_OPCODE::SAMPLE_CLAMP,
          IL_OPCODE::SAMPLE_BIAS,
          IL_OPCODE::SAMPLE_BIAS_CLAMP,
          IL_OPCODE::SAMPLE_LOD,
          IL_OPCODE::SAMPLE_PROJ,
          IL_OPCODE::SAMPLE_CMP,
          IL_OPCODE::SAMPLE_CMP_CLAMP,
          IL_OPCODE::SAMPLE_CMP_LOD_ZERO,
          IL_OPCODE::SAMPLE_CMP_BIAS,
          IL_OPCODE::SAMPLE_CMP_LOD,
          IL_OPCODE::SAMPLE_PROJ_CMP,
          IL_OPCODE::SAMPLE_PROJ_BIAS,
          IL_OPCODE::SAMPLE_PROJ_LOD,
          IL_OPCODE::SAMPLE_PROJ_CMP_BIAS,
          IL_OPCODE::SAMPLE_PROJ_CMP_LOD,
          IL_OPCODE::GATHER4,
          IL_OPCODE::QUERY_LOD,
          IL_OPCODE::GATHER4_CMP,
          IL_OPCODE::GATHER4_OFFSET,
          IL_OPCODE::GATHER4_OFFSET_CMP,
          IL_OPCODE::LOAD_TYPED_VIA_SAMPLER}},
        {"TranslateSampleGradient", {IL_OPCODE::SAMPLE_GRAD, IL_OPCODE::SAMPLE_GRAD_CLAMP, IL_OPCODE::SAMPLE_GRAD_CMP}},
        {"TranslateResourceInfo",
         {IL_OPCODE::RESOURCE_SIZE_F32, IL_OPCODE::RESOURCE_SIZE_U32, IL_OPCODE::RESOURCE_SIZE_RCP_F32, IL_OPCODE::BUFFER_SIZE,
          IL_OPCODE::RESOURCE_SIZE_MS_U32}},
        {"TranslateMultisampleLoad", {IL_OPCODE::LOAD_TEXEL_MS}},
        {"TranslateTypedLoad", {IL_OPCODE::LOAD_TYPED, IL_OPCODE::LOAD_TYPED_MS}},
        {"TranslateTypedStore", {IL_OPCODE::STORE_TYPED, IL_OPCODE::STORE_TYPED_MS, IL_OPCODE::STORE_TYPED_EXTRA}},
        {"TranslateBufferLoad", {IL_OPCODE::LOAD_RAW, IL_OPCODE::LOAD_STRUCTURED}},
        {"TranslateIndexedArrayLoad", {IL_OPCODE::LOAD_TEMP_ARRAY}},
        {"TranslateBufferStore", {IL_OPCODE::STORE_RAW, IL_OPCODE::STORE_STRUCTURED}},
        {"TranslateIndexedArrayStore", {IL_OPCODE::STORE_TEMP_ARRAY}},
        {"TranslateAtomic",
         {IL_OPCODE::ATOMIC_AND, IL_OPCODE::ATOMIC_OR, IL_OPCODE::ATOMIC_XOR, IL_OPCODE::ATOMIC_CMP_STORE, IL_OPCODE::ATOMIC_ADD,
          IL_OPCODE::ATOMIC_MAX_I32, IL_OPCODE::ATOMIC_MIN_I32, IL_OPCODE::ATOMIC_MAX_U32, IL_OPCODE::ATOMIC_MIN_U32,
          IL_OPCODE::ATOMIC_MAX_F32, IL_OPCODE::ATOMIC_MIN_F32, IL_OPCODE::ATOMIC_CMP_STORE_F32}},
        {"TranslateAtomicCounter", {IL_OPCODE::COUNTER_INCREMENT, IL_OPCODE::COUNTER_DECREMENT}},
        {"TranslateAtomicWithResult",
         {IL_OPCODE::ATOMIC_ADD_RETURN,          IL_OPCODE::ATOMIC_DEC_RETURN,        IL_OPCODE::ATOMIC_AND_RETURN,
          IL_OPCODE::ATOMIC_OR_RETURN,           IL_OPCODE::ATOMIC_XOR_RETURN,        IL_OPCODE::ATOMIC_EXCHANGE_RETURN,
          IL_OPCODE::ATOMIC_CMP_EXCHANGE_RETURN, IL_OPCODE::ATOMIC_MAX_RETURN_I32,    IL_OPCODE::ATOMIC_MIN_RETURN_I32,
          IL_OPCODE::ATOMIC_MAX_RETURN_U32,      IL_OPCODE::ATOMIC_MIN_RETURN_U32,    IL_OPCODE::ATOMIC_AND_RETURN_MS,
          IL_OPCODE::ATOMIC_OR_RETURN_MS,        IL_OPCODE::ATOMIC_XOR_RETURN_MS,     IL_OPCODE::ATOMIC_CMP_EXCHANGE_RETURN_MS,
          IL_OPCODE::ATOMIC_ADD_RETURN_MS,       IL_OPCODE::ATOMIC_MAX_RETURN_MS_I32, IL_OPCODE::ATOMIC_MIN_RETURN_MS_I32,
          IL_OPCODE::ATOMIC_MAX_RETURN_MS_U32,   IL_OPCODE::ATOMIC_MIN_RETURN_MS_U32, IL_OPCODE::ATOMIC_EXCHANGE_RETURN_MS}},
        {"TranslateMaskedByteDifference", {IL_OPCODE::MASKED_SAD}},
        {"TranslateWideIntegerPair", {IL_OPCODE::ADD_I64, IL_OPCODE::SUB_U64}},
        {"TranslateWideIntegerCompare", {IL_OPCODE::CMP_I64, IL_OPCODE::CMP_U64}},
        {"TranslateLaneQuery",
         {IL_OPCODE::LANE_COUNT, IL_OPCODE::LANE_ID, IL_OPCODE::READ_THREAD_HEADER_ID, IL_OPCODE::READ_STATE_FIELD_A,
          IL_OPCODE::READ_STATE_FIELD_B, IL_OPCODE::READ_STATE_FIELD_C, IL_OPCODE::READ_STATE_FIELD_D}},
        {"TranslateActiveLaneMask", {IL_OPCODE::ACTIVE_LANE_MASK}},
    };
    // emplace refuses a key that is already there, so an opcode listed in two rows is reported by
    // its number and keeps its first handler. The check is EXPECT because ASSERT returns without a
    // value and cannot be used in a function that returns a map.
    std::map<IL_OPCODE, std::string> routes;
    for (const auto& [handler, opcodes] : rows)
        for (IL_OPCODE opcode : opcodes)
            EXPECT_TRUE(routes.emplace(opcode, handler).second) << static_cast<uint32_t>(opcode);
    return routes;
}

/// LoomC's routes where they differ from LoomA's; "packed" is the unary handler followed by the cut to 16 bits.
std::map<IL_OPCODE, std::string> ExpectedLoomCRoutes()
{
    // Some rows replace a LoomA route and others add one. ADD_I64, for example, moves from
    // TranslateWideIntegerPair to TranslateDoubleBinary, and COUNTER_INCREMENT from
    // TranslateAtomicCounter to "direct", while GOTO has no LoomA row and would otherwise be held
    // to the generic translator's behaviour.
    const std::pair<const char*, std::vector<IL_OPCODE>> rows[] = {
        {"direct", {IL_OPCODE::COUNTER_INCREMENT, IL_OPCODE::COUNTER_DECREMENT, IL_OPCODE::SQRT_IEEE_F32, IL_OPCODE::SQRT_F64}},
        {"TranslateIeeeDivide 778", {IL_OPCODE::DIV_IEEE_F32}},
        {"rounded", {IL_OPCODE::F32_TO_F16_RTZ, IL_OPCODE::F32_TO_F16_RTP, IL_OPCODE::F32_TO_F16_RTN}},
        {"packed", {IL_OPCODE::F32_TO_F16}},
        {"TranslateGoto", {IL_OPCODE::GOTO, IL_OPCODE::GOTO_IF}},
        {"TranslateJoin", {IL_OPCODE::JOIN}},
        {"TranslateSampleCount", {IL_OPCODE::SAMPLE_COUNT_F32, IL_OPCODE::SAMPLE_COUNT_U32}},
        {"TranslateTablePosition", {IL_OPCODE::SAMPLE_POSITION}},
        {"TranslateDoubleBinary",
         {IL_OPCODE::ADD_I64, IL_OPCODE::SUB_U64, IL_OPCODE::MAX_I64, IL_OPCODE::MIN_I64, IL_OPCODE::ADD_U64, IL_OPCODE::MAX_U64,
          IL_OPCODE::MIN_U64, IL_OPCODE::AND_I64, IL_OPCODE::OR_I64, IL_OPCODE::ASR_I64, IL_OPCODE::SHL_I64, IL_OPCODE::SHR_I64,
          IL_OPCODE::XOR_I64}},
        {"TranslateDoubleCompare", {IL_OPCODE::CMP_I64, IL_OPCODE::CMP_U64}},
        {"TranslateDoubleMove",
         {IL_OPCODE::MOV_I64, IL_OPCODE::NOT_I64, IL_OPCODE::U64_TO_I64, IL_OPCODE::I64_TO_U64, IL_OPCODE::F64_TO_I64,
          IL_OPCODE::F64_TO_U64, IL_OPCODE::I64_TO_F64, IL_OPCODE::U64_TO_F64}},
        {"TranslateDoubleConditionalMove", {IL_OPCODE::SELECT_I64}},
        {"TranslateNarrowToDouble",
         {IL_OPCODE::I32_TO_I64, IL_OPCODE::U32_TO_I64, IL_OPCODE::I16_TO_I64, IL_OPCODE::U16_TO_I64, IL_OPCODE::I8_TO_I64,
          IL_OPCODE::U8_TO_I64, IL_OPCODE::I32_TO_U64, IL_OPCODE::U32_TO_U64, IL_OPCODE::I16_TO_U64, IL_OPCODE::U16_TO_U64,
          IL_OPCODE::I8_TO_U64, IL_OPCODE::U8_TO_U64, IL_OPCODE::F32_TO_I64, IL_OPCODE::F32_TO_U64}},
        {"TranslateDoubleToNarrow",
         {IL_OPCODE::I64_TO_I32, IL_OPCODE::I64_TO_U32, IL_OPCODE::I64_TO_I16, IL_OPCODE::I64_TO_U16, IL_OPCODE::I64_TO_I8,
          IL_OPCODE::I64_TO_U8, IL_OPCODE::U64_TO_I32, IL_OPCODE::U64_TO_U32, IL_OPCODE::U64_TO_I16, IL_OPCODE::U64_TO_U16,
          IL_OPCODE::U64_TO_I8, IL_OPCODE::U64_TO_U8, IL_OPCODE::I64_TO_F32, IL_OPCODE::U64_TO_F32}},
        {"TranslateBinaryAlu", {IL_OPCODE::ADD_F16X2, IL_OPCODE::MUL_F16X2}},
        {"TranslateTernaryAlu", {IL_OPCODE::MAD_F16X2}},
        {"TranslateCompare", {IL_OPCODE::CMP_F16X2}},
    };
    // Starts from the complete LoomA map, so whatever is not named above must still behave in
    // LoomC as it does in LoomA.
    std::map<IL_OPCODE, std::string> routes = ExpectedRoutes();
    // Assignment through operator[] rather than emplace, since replacing an existing route is
    // intended here. If an opcode stood in two of these rows, the later one would win.
    for (const auto& [handler, opcodes] : rows)
        for (IL_OPCODE opcode : opcodes)
            routes[opcode] = handler;
    return routes;
}

/// LoomD's routes: LoomC's, with the two-message multisample loads and the access check.
std::map<IL_OPCODE, std::string> ExpectedLoomDRoutes()
{
    // LOAD_TEXEL_MS replaces the inherited TranslateMultisampleLoad. The other two opcodes are new
    // keys; without them the census would expect the generic translator's result for both.
    std::map<IL_OPCODE, std::string> routes = ExpectedLoomCRoutes();
    routes[IL_OPCODE::LOAD_TEXEL_MS] = "TranslateMultisampleLoadPair";
    routes[IL_OPCODE::LOAD_TEXEL_MS_LOD] = "TranslateMultisampleLoadPair";
    routes[IL_OPCODE::CHECK_ACCESS_MAPPED] = "TranslateCheckAccessMapped";
    return routes;
}

// Outcome of one translation. The log is a copy, so it stays valid when the translator's own log
// is cleared for the next opcode, and two runs can be compared side by side.
struct SRun
{
    uint32_t status;
    std::vector<std::string> log;
};

/// One instruction of the opcode, with nothing but its opcode set, through the translator.
template <class Translator>
SRun TranslateOpcode(Translator& translator, CIRInstructionList& block, IL_OPCODE opcode)
{
    // A new list for each call, so the instruction under test is at index 0 and nothing set for an
    // earlier opcode carries over. The block, in contrast, is the caller's and is reused from
    // opcode to opcode.
    CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(SHADER_VERSION_TYPE::VERSION_4);
    CShaderInstruction* il = nullptr;
    EXPECT_TRUE(list->NewInstruction(il).Succeeded());
    il->SetOpcode(opcode);
    // The translator also lives across calls. Without this the log would still hold the handlers
    // of the previous opcodes, and the comparisons with a one-entry log would fail.
    translator.log.clear();
    const uint32_t status = translator.TranslateInstruction(0, *list, block).word;
    return {status, translator.log};
}

// Tries every opcode number below g_cILOpcodeCount at the three widths and judges each by its
// entry in `routes`. Logged is the recording translator class and has to belong to `family`,
// because the same family also configures the generic bench used for comparison.
template <class Logged>
void CheckCensus(RENDER_CORE_FAMILY family, const std::map<IL_OPCODE, std::string>& routes)
{
    for (uint32_t width : {8u, 16u, 32u})
    {
        SLoomBench<Logged> bench(width, family);
        // The reference for opcodes without a route. It has its own translator and block at the
        // same width and family, so its log does not mix with that of the translator under test.
        SSimdBench generic(width, family);
        for (uint32_t number = 0; number < g_cILOpcodeCount; ++number)
        {
            // Walking numbers instead of the map's keys also brings in the opcodes that nobody
            // listed. One that gains a handler in the Loom dispatcher but no row in the map is
            // then noticed as a difference from the generic translator.
            const auto opcode = static_cast<IL_OPCODE>(number);
            // Also in force inside TranslateOpcode, so a failure reported there names the width
            // and opcode as well.
            SCOPED_TRACE(testing::Message() << "width " << width << ", IL opcode " << number);
            const SRun run = TranslateOpcode(bench.simd, bench.block, opcode);
            const auto route = routes.find(opcode);
            if (route == routes.end())
            {
                // No row means that the opcode should fall through to the first level, so the same
                // bare instruction goes through the generic translator. Status and log must both
                // agree, whether that level handles the opcode or rejects it.
                const SRun first = TranslateOpcode(generic.simd, generic.block, opcode);
                EXPECT_EQ(run.status, first.status);
                EXPECT_EQ(run.log, first.log);
            }
            else if (route->second == "unsupported")
            {
                // The empty log matters as much as the status: the opcode has to be refused before
                // any recorded handler runs. For "direct", "packed" and "rounded" below, the log
                // alone is compared and the status is left open.
                EXPECT_EQ(run.status, g_cFailed);
                EXPECT_TRUE(run.log.empty());
            }
            else if (route->second == "direct")
                EXPECT_TRUE(run.log.empty());
            else if (route->second == "packed")
                EXPECT_EQ(run.log, std::vector<std::string>{"TranslateUnaryAlu"});
            else if (route->second == "rounded")
            {
                // The brackets are the dispatcher's own calls; between them only the unary handler runs.
                EXPECT_TRUE(run.log.empty() || run.log == std::vector<std::string>{"TranslateUnaryAlu"});
            }
            else
            {
                // Exactly one entry: a handler that ran twice, or a second handler after the right
                // one, fails as surely as a wrong name.
                EXPECT_EQ(run.log, std::vector<std::string>{route->second});
                EXPECT_EQ(run.status, ErrorCode::SUCCESS_FLAG);
            }
        }
    }
}

TEST(SimdLoomDispatch, SendsEveryLoomAOpcodeToItsHandler)
{
    CheckCensus<CLoggedLoom<CSimdTranslatorLoomA>>(RENDER_CORE_FAMILY::LOOM_A, ExpectedRoutes());
}

TEST(SimdLoomDispatch, LoomBKeepsTheRoutesOfLoomA)
{
    // Uses LoomA's map unchanged. If LoomB is given a route of its own, it needs a derived map
    // here, built the way ExpectedLoomCRoutes is; editing ExpectedRoutes would change what the
    // other generations are held to.
    CheckCensus<CLoggedLoom<CSimdTranslatorLoomB>>(RENDER_CORE_FAMILY::LOOM_B, ExpectedRoutes());
}

TEST(SimdLoomDispatch, LoomCAddsTheWideIntegerHalfFloatAndJumpRoutes)
{
    CheckCensus<TARN::Test::CLoggedLoomC>(RENDER_CORE_FAMILY::LOOM_C, ExpectedLoomCRoutes());
}

TEST(SimdLoomDispatch, LoomDAddsTheMultisampleLoadsAndTheAccessCheck)
{
    CheckCensus<TARN::Test::CLoggedLoomD>(RENDER_CORE_FAMILY::LOOM_D, ExpectedLoomDRoutes());
}

// The same load opcode gives one log entry or two, depending on a header bit. The census sets
// nothing but the opcode, so it covers only the one-entry case; the other is checked here for the
// typed, raw and structured loads.
TEST(SimdLoomDispatch, LoomDComputesTheAccessStatusBeforeTheLoad)
{
    for (uint32_t width : {8u, 16u, 32u})
    {
        SCOPED_TRACE(width);
        SLoomBench<TARN::Test::CLoggedLoomD> bench(width, RENDER_CORE_FAMILY::LOOM_D);
        const std::pair<IL_OPCODE, const char*> loads[] = {{IL_OPCODE::LOAD_TYPED, "TranslateTypedLoad"},
                                                           {IL_OPCODE::LOAD_RAW, "TranslateBufferLoad"},
                                                           {IL_OPCODE::LOAD_STRUCTURED, "TranslateBufferLoad"}};
        for (const auto& [opcode, load] : loads)
        {
            CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(SHADER_VERSION_TYPE::VERSION_4);
            CShaderInstruction* il = nullptr;
            ASSERT_TRUE(list->NewInstruction(il).Succeeded());
            il->SetOpcode(opcode);
            bench.simd.log.clear();
            EXPECT_TRUE(bench.simd.TranslateInstruction(0, *list, bench.block).Succeeded());
            EXPECT_EQ(bench.simd.log, std::vector<std::string>{load});
            // Only this bit changes between the two translations; the list and the instruction are
            // the same. The extra log entry can therefore come from nothing but the bit.
            il->GetHeader().returnsMappingStatus = 1;
            bench.simd.log.clear();
            EXPECT_TRUE(bench.simd.TranslateInstruction(0, *list, bench.block).Succeeded());
            // Vector comparison respects order, so the status handler has to be logged ahead of
            // the load. The parentheses around the vector are needed because the preprocessor
            // would otherwise split the macro's arguments at the comma inside the braces.
            EXPECT_EQ(bench.simd.log, (std::vector<std::string>{"TranslateLoadStatus", load}));
        }
    }
}

// Covers routes that depend on operands, which the census cannot see because its instructions have
// none. MOV normally goes to TranslateUnaryAlu, but goes elsewhere when it reads cycle_counter.
// LERP_F32 leaves TranslateTernaryAlu as soon as one operand has the :16 suffix, be it the
// destination (third line) or a single source (fourth line).
TEST(SimdLoomDispatch, ChoosesByOperand)
{
    SLoomBench<CLoggedLoom<CSimdTranslatorLoomA>> bench(16);
    CRefPtr<CShaderInstructionList> list = TARN::Test::Assemble("MOV r0.xy, cycle_counter.xy\n"
                                                                "LERP_F32 r0, r1, r2, r3\n"
                                                                "LERP_F32 r0:16, r1, r2, r3\n"
                                                                "LERP_F32 r0, r1, r2:16, r3\n");
    // One log per assembled line, in the same order: the loop index serves both as instruction
    // index and as position here. A line added to the text above needs its entry at the matching
    // place.
    const std::vector<std::vector<std::string>> expected = {
        {"TranslateFile33Move"}, {"TranslateTernaryAlu"}, {"TranslateLerpLowPrecision"}, {"TranslateLerpLowPrecision"}};
    for (uint32_t index = 0; index < expected.size(); ++index)
    {
        SCOPED_TRACE(index);
        bench.simd.log.clear();
        EXPECT_EQ(bench.simd.TranslateInstruction(index, *list, bench.block).word, ErrorCode::SUCCESS_FLAG);
        EXPECT_EQ(bench.simd.log, expected[index]);
    }
    // An index at or past the end is no instruction: a status without any flag, and no handler.
    bench.simd.log.clear();
    EXPECT_EQ(bench.simd.TranslateInstruction(list->GetCount(), *list, bench.block).word, 0u);
    EXPECT_TRUE(bench.simd.log.empty());
}

/// The IL-to-IR table as the generation's documentation lists it: IL opcode: IR opcode, a range on both sides mapping in step.
constexpr const char* g_cLoomATable =
    "1-4: 311; 10-11: 628-629; 13: 346; 18: 312; 20: 387; 25-26: 313; 27: 314; 28: 428; 29-30: 315; 36: 371; 37: 388; "
    "38: 395; 39: 347; 43: 348; 44-49: 316-321; 51: 322; 54: 323; 56-57: 324-325; 60-62: 630-632; 65-66: 635-636; "
    "78-79: 656-657; 80: 659; 81: 658; 86: 660; 87: 351; 89: 372; 90: 389; 91: 396; 93: 365; 94: 311; 95-96: 352-353; "
    "98: 374; 99: 390; 100: 397; 102: 366; 103-104: 675-676; 105-107: 663-665; 108: 262; 111: 262; 114-117: 666-669; "
    "120-121: 670-671; 151: 263; 152: 268; 155: 275; 157-160: 264-267; 161: 282; 166: 269; 167: 271; 168: 270; 169: 272; "
    "170: 281; 199-206: 639-646; 207: 648; 208: 647; 209-212: 649-652; 216: 339; 217: 326; 218-222: 341-345; 223: 327; "
    "224: 329; 227: 330; 230: 637; 231: 327; 232-233: 329-330; 269: 406; 270-271: 408; 272-273: 409; 274-275: 410; "
    "276: 411; 277: 408; 278-279: 413; 280: 416; 281: 415; 282: 416; 283: 413; 284: 409; 285: 411; 286: 415; 287: 416; "
    "288: 422; 297-298: 426-427; 300: 459; 301: 324; 302: 661; 303: 325; 304: 662; 361: 327; 362-363: 329-330; 364: 330; "
    "389-390: 472-473; 402-404: 454-456; 406: 463; 425: 382; 522-523: 448-449; 544-547: 450-453; 597-599: 692-694";

// Expands the compact text into one entry per IL opcode. Items are separated by semicolons, and
// the spaces after them are skipped by the formatted reads. The stream state is not checked, so
// the text has to be well formed, with any dash directly behind the first number. When two items
// name the same IL opcode, the later one overwrites the earlier.
std::map<uint32_t, uint32_t> ParseTable(std::string_view text)
{
    std::map<uint32_t, uint32_t> rows;
    // Braces are needed: with round brackets this line would declare a function taking a
    // std::string instead of defining a stream.
    std::istringstream items{std::string(text)};
    for (std::string item; std::getline(items, item, ';');)
    {
        uint32_t ilFirst = 0, ilLast = 0, irFirst = 0, irLast = 0;
        char dash = 0, colon = 0;
        std::istringstream fields(item);
        // The last number starts equal to the first, so a single number such as "13" becomes the
        // range 13 to 13 and needs no case of its own.
        fields >> ilFirst;
        ilLast = ilFirst;
        if (fields.peek() == '-')
            fields >> dash >> ilLast;
        fields >> colon >> irFirst;
        irLast = irFirst;
        // For an item without a range on the right the text ends here. peek then returns
        // end-of-file, which is not a dash, and irLast stays equal to irFirst.
        if (fields.peek() == '-')
            fields >> dash >> irLast;
        // Both ends are included. A single IR number is given to the whole IL range: "25-26: 313"
        // maps 25 and 26 to 313. A range on the right advances with the left: in "44-49: 316-321",
        // IL 46 gets 316 + (46 - 44) = 318. irLast only decides between the two forms, so the
        // lengths of the ranges are not compared.
        for (uint32_t il = ilFirst; il <= ilLast; ++il)
            rows[il] = irLast == irFirst ? irFirst : irFirst + (il - ilFirst);
    }
    return rows;
}

/// The first table with `changes` (in the same form) put over its rows.
std::map<uint32_t, uint32_t> LoomATableWith(std::string_view changes)
{
    // Changes can replace rows or add them, but not take one away. With "278: 460" the base item
    // "278-279: 413" still holds for 279, since ranges are already expanded when the change is
    // applied.
    std::map<uint32_t, uint32_t> rows = ParseTable(g_cLoomATable);
    for (const auto& [il, ir] : ParseTable(changes))
        rows[il] = ir;
    return rows;
}

/// Every IL opcode maps to its row's IR opcode, and one without a row to none.
void ExpectOpcodeTable(const CSimdTranslatorLoomA& simd, const std::map<uint32_t, uint32_t>& rows)
{
    // The translator must have been initialized, as the tests below do first. Going through all
    // numbers rather than the rows is what proves that unlisted opcodes give NONE.
    for (uint32_t il = 0; il < g_cILOpcodeCount; ++il)
    {
        const auto row = rows.find(il);
        // Compared as integers so that a mismatch prints the two IR opcode numbers, which can be
        // looked up in the table text.
        EXPECT_EQ(static_cast<uint32_t>(simd.GetIROpcode(static_cast<IL_OPCODE>(il))),
                  row == rows.end() ? static_cast<uint32_t>(IR_OPCODE::NONE) : row->second)
            << "IL opcode " << il;
    }
}

TEST(SimdLoomOpcodeTable, MapsTheListedOpcodesAndNoOthers)
{
    const std::map<uint32_t, uint32_t> rows = ParseTable(g_cLoomATable);
    // Counts IL opcodes after the ranges are expanded: "1-4: 311" alone contributes four. Because
    // the map silently merges duplicates, an overlap between two items would show up here as a
    // smaller number. Adding or removing an item means adjusting this count.
    EXPECT_EQ(rows.size(), 153u);
    SLoomBench<CSimdTranslatorLoomA> bench(16);
    ASSERT_TRUE(bench.simd.Initialize().Succeeded());
    ExpectOpcodeTable(bench.simd, rows);
    EXPECT_EQ(bench.simd.GetIROpcode(IL_OPCODE::UNSUPPORTED), IR_OPCODE::NONE);
}

TEST(SimdLoomOpcodeTable, AlternateCompareSamplingChangesOnlyTheCompareSamples)
{
    // Seven opcodes move, in three groups: those at 413 go to 460, those at 415 to 461 and those
    // at 416 to 462. IL 279 also maps to 413 but is not in the list, so it has to stay there.
    const std::map<uint32_t, uint32_t> rows =
        LoomATableWith("278: 460; 283: 460; 281: 461; 286: 461; 280: 462; 282: 462; 287: 462");
    SLoomBench<CSimdTranslatorLoomB> bench(8, RENDER_CORE_FAMILY::LOOM_B);
    // Has to be set before Initialize, which fills the table.
    bench.stage.alternateCompareSampling = true;
    ASSERT_TRUE(bench.simd.Initialize().Succeeded());
    ExpectOpcodeTable(bench.simd, rows);
}

TEST(SimdLoomOpcodeTable, LoomCAddsTheWideIntegerRows)
{
    // None of IL 453 to 504 is in the LoomA table, so these rows only add. The first eighteen map
    // onto IR 719 to 736 out of order and are written singly; from 471 on both sides advance
    // together, ending with 504 at 770.
    const std::map<uint32_t, uint32_t> rows =
        LoomATableWith("453: 724; 454: 722; 455: 728; 456: 723; 457: 720; 458: 721; 459: 725; 460: 726; 461: 727; 462: 729; "
                       "463: 730; 464: 731; 465: 719; 466: 732; 467: 733; 468: 734; 469: 735; 470: 736; 471-504: 737-770");
    SLoomBench<CSimdTranslatorLoomC> bench(32, RENDER_CORE_FAMILY::LOOM_C);
    ASSERT_TRUE(bench.simd.Initialize().Succeeded());
    ExpectOpcodeTable(bench.simd, rows);
}

// Makes a translator through the factory for each family, then checks that an unknown family is
// refused. The GetIROpcode check downcasts with static_cast, which verifies nothing at run time,
// so a family may be listed in this loop only if its class derives from CSimdTranslatorLoomA.
TEST(SimdLoomFactory, MakesTheClassOfTheFamily)
{
    for (RENDER_CORE_FAMILY family : {RENDER_CORE_FAMILY::LOOM_A, RENDER_CORE_FAMILY::LOOM_B, RENDER_CORE_FAMILY::LOOM_C,
                                      RENDER_CORE_FAMILY::LOOM_D, RENDER_CORE_FAMILY::NEWEST})
    {
        SCOPED_TRACE(static_cast<uint32_t>(family));
        // Here the bench only supplies the factory's arguments: workarounds, platform, stage and
        // map. It is rebuilt for each family so that the platform passed on names the family being
        // tried.
        SLoomBench<CSimdTranslatorLoomA> bench(16, family);
        CRefPtr<CSimdTranslator> made;
        ASSERT_TRUE(CreateSimdTranslator(made, bench.target.GetWorkarounds(), bench.target.GetPlatform(), 16,
                                         SHADER_TYPE::COMPUTE, bench.stage, bench.map)
                        .Succeeded());
        // ASSERT rather than EXPECT, because the lines that follow dereference the pointer.
        ASSERT_TRUE(made);
        // The caller's pointer has to hold the sole reference. A higher count would keep the
        // translator alive after `made` is gone.
        EXPECT_EQ(made->ReferenceCount(), 1u);
        EXPECT_EQ(made->GetStage(), SHADER_TYPE::COMPUTE);
        // Made initialized: the opcode table is filled.
        EXPECT_EQ(static_cast<CSimdTranslatorLoomA&>(*made).GetIROpcode(IL_OPCODE::ADD_F32), IR_OPCODE::ADD_F32);
    }
    SLoomBench<CSimdTranslatorLoomA> bench(16);
    // Starts out empty, so the last check shows that a refused request put no object into it.
    CRefPtr<CSimdTranslator> made;
    // Works on a copy, so that only the family differs from a platform the bench considers
    // complete.
    PLATFORM_STR none = bench.target.GetPlatform();
    none.renderCoreFamily = RENDER_CORE_FAMILY::UNKNOWN;
    EXPECT_EQ(
        CreateSimdTranslator(made, bench.target.GetWorkarounds(), none, 16, SHADER_TYPE::PIXEL, bench.stage, bench.map).word,
        g_cFailed);
    EXPECT_FALSE(made);
}

} // namespace
} // namespace TARN
