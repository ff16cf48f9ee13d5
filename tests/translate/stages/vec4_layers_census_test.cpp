// Every IL opcode through the vertex, geometry and domain stages' vec4-path layers of every family, over a shader that
// declares a resource and a view of each kind: the layer's vec4 translator serves it with IR whose registers the map has
// numbered and which lowers to machine code of its generation (the newest core has none of its own), or it refuses it
// with "failed" and a recorded reason. Tables list what each family refuses and what it serves without IR, so that a
// change in what is served shows. Predicated with a partial write, whatever is served stays served and sound.
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/vertex_shader.h"
#include "compiler/target/capabilities.h"
#include "il/instruction_list.h"
#include "ir/kinds/markers/register_marker_instruction.h"
#include "support/failed_check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/failed_check.h"
#include "tests/translate/census_instructions.h"
#include "tests/translate/vec4/vec4_lowering_bench.h"
#include "translate/stages/domain/domain_vec4_translator.h"
#include "translate/stages/geometry/geometry_vec4_translator.h"
#include "translate/stages/vertex/vertex_vec4_translator.h"

#include <map>
#include <span>
#include <string_view>

namespace TARN
{
namespace
{

using enum RENDER_CORE_FAMILY;

// What one opcode did. A refusal fills in the reason alone; for a served opcode the two problem
// texts stay empty when nothing was found, so the tests compare them with "".
struct SLayerRun
{
    bool isServed = false;
    // Text that describes the first failed check. The tests search it for the file name in the
    // opcode's table row, so it has to contain the name of the source file.
    std::string reason;
    std::string unsound;
    // The last line of the lowered listing when the listing reports a status. It also stays empty
    // for the newest core, whose IR is not lowered here.
    std::string unlowered;
    // Speaks of the opcode's own IR; what an opener emitted before it is not counted.
    bool isEmpty = false;
};

/// The vertex, geometry or domain layer of one family over the census's declarations.
struct SLayerCensus
{
    // The pool is set up before the stage is made, because Prepare hands it to the register map. A
    // stage other than vertex or geometry is made as a domain stage, and RowsFor falls back to the
    // letter D in the same way.
    SLayerCensus(SHADER_TYPE stage, RENDER_CORE_FAMILY family) : target(family)
    {
        // The checks here are of the non-fatal kind: a fatal one returns from the function it
        // stands in, which a constructor does not allow.
        EXPECT_TRUE(pool.Initialize());
        if (stage == SHADER_TYPE::VERTEX)
            MakeVertex();
        else if (stage == SHADER_TYPE::GEOMETRY)
            MakeGeometry();
        else
            MakeDomain();
    }

    void MakeVertex()
    {
        CRefPtr<CVertexShader> vertex = MakeTestShader<CVertexShader>(target);
        TARN::Test::DeclareCensusBindings(*vertex);
        vertex->DeclareInput(0, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
        vertex->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        EXPECT_TRUE(vertex->FinalizeDeclarations().Succeeded());
        auto vertexMap = MakeRef<CVec4RegisterMapVertex>(8, 8, 8, 1);
        // The map is prepared before the factory sees it, and the declarations are finalized
        // before that. The other two stages keep the same order.
        Prepare(*vertexMap);
        CRefPtr<CVertexShaderVec4Translator> made;
        EXPECT_TRUE(CreateVertexShaderVec4Translator(made, target.GetWorkarounds(), target.GetPlatform(), *vertex,
                                                     target.GetCapabilities(), vertexKey, *vertexMap)
                        .Succeeded());
        // The typed references end with this function. The members keep the translator, the map
        // and the shader through their base classes, which is all that Translate needs for any of
        // the stages.
        layer = made;
        map = vertexMap;
        shader = vertex;
    }

    /// Triangles in, a strip of three vertices out, two objects a thread.
    void MakeGeometry()
    {
        CRefPtr<CGeometryShader> geometry = MakeTestShader<CGeometryShader>(target);
        TARN::Test::DeclareCensusBindings(*geometry);
        geometry->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
        geometry->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::TRIANGLE_STRIP);
        geometry->DeclareMaxOutputVertexCount(3);
        geometry->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        EXPECT_TRUE(geometry->FinalizeDeclarations().Succeeded());
        // One set of modes goes to both the map and the factory, so the two agree on the dispatch
        // mode. The instancing mode stays at its default. The map also takes its vertex count from
        // the declared input primitive, which therefore has to be declared first.
        SGeometryVec4Modes modes;
        modes.dispatchMode = VEC4_DISPATCH::DUAL_OBJECT;
        auto geometryMap = MakeRef<CVec4RegisterMapGeometry>(1, 8, 8, geometry->GetInputPrimitiveInfo().vertexCount, 32, 1,
                                                             static_cast<uint32_t>(modes.dispatchMode),
                                                             static_cast<GEOMETRY_TABLE_MODE>(modes.instancingMode));
        Prepare(*geometryMap);
        // LoomA and LoomB use the first factory; LoomC, LoomD and the newest core use the second.
        // The comparison relies on the enumeration listing the families in that order, and the
        // choice compiles because both functions have the same signature. The domain stage chooses
        // in the same way.
        const auto factory =
            target.GetRenderCoreFamily() <= LOOM_B ? CreateGeometryShaderVec4Translator : CreateGeometryShaderVec4TranslatorLoomC;
        CRefPtr<CGeometryShaderVec4Translator> made;
        EXPECT_TRUE(factory(made, target.GetWorkarounds(), 8, target.GetPlatform(), *geometry, target.GetCapabilities(),
                            &geometryKey, *geometryMap, modes)
                        .Succeeded());
        layer = made;
        map = geometryMap;
        shader = geometry;
    }

    /// A triangle patch of three control points, read from the payload.
    void MakeDomain()
    {
        CRefPtr<CDomainShader> domain = MakeTestShader<CDomainShader>(target);
        TARN::Test::DeclareCensusBindings(*domain);
        domain->DeclareInputControlPointCount(3);
        domain->DeclareOutput(0, SHADER_USAGE::POSITION, 0, SHADER_MASK::XYZW);
        EXPECT_TRUE(domain->FinalizeDeclarations().Succeeded());
        auto domainMap = MakeRef<CVec4RegisterMapDomain>(8, 64, 16, 1, 8);
        Prepare(*domainMap);
        const auto factory =
            target.GetRenderCoreFamily() <= LOOM_B ? CreateDomainShaderVec4Translator : CreateDomainShaderVec4TranslatorLoomC;
        CRefPtr<CDomainShaderVec4Translator> made;
        EXPECT_TRUE(factory(made, target.GetWorkarounds(), target.GetPlatform(), target.GetCapabilities(), *domainMap, *domain,
                            domainKey, false)
                        .Succeeded());
        layer = made;
        map = domainMap;
        shader = domain;
    }

    // The map gets the same pool that Translate later gives to its IR lists, along with the
    // declaration list of this census. Both are members, so they are still there after the stage
    // has been made.
    void Prepare(CVec4RegisterMap& made)
    {
        EXPECT_TRUE(made.Initialize().Succeeded());
        made.SetDeclarationContext(pool, declarations);
    }

    // Translates the opcode at index 1 of a fresh list, after its opener at index 0. An opcode
    // without an opener still has an entry with NONE there, which keeps the index the same but is
    // not translated. The predicate goes on the opcode under test and not on its opener.
    SLayerRun Translate(IL_OPCODE opcode, bool isPredicated = false)
    {
        SLayerRun run;
        CRefPtr<CShaderInstructionList> list = CShaderInstructionList::Create(SHADER_VERSION_TYPE::VERSION_5);
        const IL_OPCODE opener = TARN::Test::OpenerOf(opcode);
        for (const IL_OPCODE each : {opener, opcode})
        {
            CShaderInstruction* il = nullptr;
            EXPECT_TRUE(list->NewInstruction(il).Succeeded());
            TARN::Test::FillCensusInstruction(*il, each, isPredicated && each == opcode);
        }
        // The opener's IR goes into a block of its own, so that emptiness, soundness and lowering
        // are judged on the opcode's IR alone.
        CIRInstructionList openerBlock{pool};
        CIRInstructionList block{pool};
        // Making the stage, or an earlier opcode, may have left a failed check behind. Without the
        // clearing, that one would still be the first and would be given as the reason for this
        // refusal.
        ClearFailedCheck();
        // If the opener is refused, the opcode is not tried, and the run counts as refused with
        // the opener's reason.
        ErrorCode translated = opener == IL_OPCODE::NONE ? ErrorCode::Ok() : layer->TranslateInstruction(0, *list, openerBlock);
        if (translated.Succeeded())
            translated = layer->TranslateInstruction(1, *list, block);
        if (!translated.Succeeded())
        {
            EXPECT_EQ(translated.word, ErrorCode::ERROR_FLAG);
            // The first check is taken because it lies closest to the cause; others may be
            // recorded while the failure passes up through the callers.
            const SFailedCheck check = GetFirstFailedCheck();
            // A build that does not record failed checks has no file to show, so the reason is
            // demanded only where recording is compiled in.
            if constexpr (g_cRecordsFailedChecks)
            {
                EXPECT_NE(check.file, nullptr) << "refused without a reason";
            }
            run.reason = TARN::Test::DescribeFailedCheck(check);
            return run;
        }
        run.isServed = true;
        run.isEmpty = block.IsEmpty();
        // The end of the map's registers is read after translation, since translating may number
        // new ones. The search also has to come before GiveNativeRegisters, which replaces the
        // numbers it looks at.
        run.unsound = TARN::Test::FindUnnumberedOperand(block, map->GetTranslatedRegisterEnd());
        // The newest core stops here: its IR is checked for numbered registers but not lowered,
        // and unlowered stays empty.
        if (target.GetPlatform().renderCoreFamily == NEWEST)
            return run;
        TARN::Test::GiveNativeRegisters(block);
        CIRBench lowering(target.GetPlatform().renderCoreFamily);
        lowering.kernelKind = BENCH_KERNEL::VEC4;
        const std::string listing = TARN::Test::LowerVec4Block(block, lowering);
        // The search for a line break starts at the last character but one, to step over the break
        // that ends the listing. In "a\nstatus\n", of nine characters, it starts at 7, finds the
        // break at 1 and keeps "status\n". A listing of one line has no earlier break; the search
        // then gives npos, and adding 1 wraps to 0, which keeps the whole text.
        if (listing.find("status") != std::string::npos)
            run.unlowered = listing.substr(listing.rfind('\n', listing.size() - 2) + 1);
        return run;
    }

    // Members are destroyed in reverse order: the layer goes first, then the map and the shader,
    // and only afterwards the declarations, the pool and the target that they were made with. Keep
    // the reference members below the things they use.
    CTestTarget target;
    CObjectPool pool;
    CDeclarationList declarations;
    // The keys are members rather than locals of the Make functions, so the one handed to a
    // factory is still there when Translate runs the layer.
    SVertexShaderKey vertexKey{};
    SGeometryShaderKey geometryKey{};
    SDomainShaderKey domainKey{};
    CRefPtr<CShader> shader;
    CRefPtr<CVec4RegisterMap> map;
    CRefPtr<CInstructionTranslator> layer;
};

/// Opcodes that the families (A to D, N for the newest core) refuse, with the source file of the check that refuses them, or
/// serve without IR, with the reason.
struct SCensusRow
{
    /// V for the vertex stage, G for the geometry stage, D for the domain stage.
    const char* stages;
    const char* families;
    // In g_cRefusals this is the name of a source file and is compared with the recorded reason.
    // In g_cServedWithoutIR it is prose for the reader and is not compared.
    const char* reason;
    // Names separated by spaces. Where a list runs over several literals, each but the last must
    // end in a space, or the names on both sides of the seam would join into one that no opcode
    // has.
    const char* opcodes;
};

// clang-format off
/// Of the three, the geometry stage alone emits and cuts. LoomA leaves the view accesses and atomics to LoomB, LoomC
/// adds the 64-bit square root and the ALU macros; the typed two-dimensional view has no decrementing or per-sample
/// exchanging atomic; the census declares no interface; a switch's cases and end are gone before translation; the newest
/// core's factories make no data movement and none of the emits' URB writes. The rest is not translated on the vec4 path.
constexpr SCensusRow g_cRefusals[] = {
    {"VGD", "BCDN", "atomics_loom_b.cpp", "ATOMIC_DEC_RETURN ATOMIC_CMP_EXCHANGE_RETURN_MS"},
    {"VGD", "N", "factory.h",
     "MOV MOV_I32 MOV_U32 MOV_F32 SELECT_CMP_F32 SELECT_CMP_I32 SELECT_CMP_U32 SELECT BUILD_VECTOR MOV_F64 "
     "SELECT_F64 SWAP_IF ADD_F32 ACOS_F32 ASIN_F32 ATAN_F32 CLAMP_F32 COS_F32 CROSS_F32 DIV_F32 DOT2_F32 "
     "DOT3_F32 DOT4_F32 DOT_HOMOGENEOUS_F32 EXP2_F32 EXP_E_F32 FRACT_F32 LERP_F32 LOG2_F32 LOG_E_F32 MAD_F32 "
     "MAX_F32 MIN_F32 MUL_F32 NORMALIZE2_F32 NORMALIZE3_F32 NORMALIZE4_F32 POW_F32 RCP_F32 ROUND_EVEN_F32 "
     "FLOOR_F32 CEIL_F32 TRUNC_F32 RSQ_F32 SIGN_F32 SIN_F32 COS_SIN_F32 SINCOS_F32 SQRT_F32 TAN_F32 ADD_F64 "
     "MUL_F64 MAD_F64 DIV_F64 RCP_F64 MIN_F64 MAX_F64 SQRT_F64 F32_TO_F16_RTZ F32_TO_F16 F32_TO_F16_RTP "
     "F32_TO_F16_RTN F16_TO_F32 ADD_I32 DIVREM_I32 MAD_I32 MAX_I32 MIN_I32 CLAMP_I32 MUL_WIDE_I32 NEG_I32 "
     "SUB_U32 DIVREM_U32 MAD_U32 MAX_U32 MIN_U32 CLAMP_U32 MUL_WIDE_U32 ADD_CARRY_U32 SUB_BORROW_U32 "
     "FIRST_BIT_HIGH_U32 FIRST_BIT_LOW FIRST_BIT_HIGH_I32 COUNT_LEADING_ZEROS COUNT_TRAILING_ZEROS SHL_I32 "
     "ASR_I32 BITFIELD_EXTRACT_U32 BITFIELD_EXTRACT_I32 COUNT_BITS REVERSE_BITS BITFIELD_INSERT F32_TO_I32 "
     "F32_TO_U32 I32_TO_F32 U32_TO_F32 F64_TO_F32 F64_TO_U32 F64_TO_I32 F32_TO_F64 U32_TO_F64 I32_TO_F64 "
     "BITCAST_I32 BITCAST_U32 BITCAST_F32 AND NOT OR ASR SHL SHR XOR CMP_F32 CMP_I32 CMP_U32 CMP_F64 "
     "IF_CMP_F32 IF_CMP_I32 IF_CMP_U32 BREAK_CMP_F32 SWITCH CASE DEFAULT END_SWITCH COUNTED_LOOP "
     "END_COUNTED_LOOP CALL_INTERFACE LOAD_TEXEL SAMPLE_GRAD SAMPLE_LOD SAMPLE_CMP_LOD_ZERO SAMPLE_CMP_LOD "
     "SAMPLE_PROJ_LOD SAMPLE_PROJ_CMP_LOD RESOURCE_SIZE_F32 RESOURCE_SIZE_U32 RESOURCE_SIZE_RCP_F32 "
     "SAMPLE_COUNT_F32 SAMPLE_COUNT_U32 SAMPLE_POSITION LOAD_TEXEL_MS GATHER4 BUFFER_SIZE SAMPLE_GRAD_CMP "
     "LOAD_TYPED STORE_TYPED LOAD_RAW LOAD_TEMP_ARRAY LOAD_STRUCTURED STORE_RAW STORE_TEMP_ARRAY "
     "STORE_STRUCTURED ATOMIC_AND ATOMIC_OR ATOMIC_XOR ATOMIC_CMP_STORE ATOMIC_ADD ATOMIC_MAX_I32 "
     "ATOMIC_MIN_I32 ATOMIC_MAX_U32 ATOMIC_MIN_U32 COUNTER_INCREMENT COUNTER_DECREMENT ATOMIC_ADD_RETURN "
     "ATOMIC_AND_RETURN ATOMIC_OR_RETURN ATOMIC_XOR_RETURN ATOMIC_EXCHANGE_RETURN ATOMIC_CMP_EXCHANGE_RETURN "
     "ATOMIC_MAX_RETURN_I32 ATOMIC_MIN_RETURN_I32 ATOMIC_MAX_RETURN_U32 ATOMIC_MIN_RETURN_U32 GATHER4_CMP "
     "GATHER4_OFFSET GATHER4_OFFSET_CMP LOAD_TYPED_VIA_SAMPLER RESOURCE_SIZE_MS_U32 LOAD_TYPED_MS "
     "STORE_TYPED_MS ATOMIC_AND_RETURN_MS ATOMIC_OR_RETURN_MS ATOMIC_XOR_RETURN_MS ATOMIC_ADD_RETURN_MS "
     "ATOMIC_MAX_RETURN_MS_I32 ATOMIC_MIN_RETURN_MS_I32 ATOMIC_MAX_RETURN_MS_U32 ATOMIC_MIN_RETURN_MS_U32 "
     "ATOMIC_EXCHANGE_RETURN_MS MASKED_SAD ADD_I64 ADD_U64 U32_TO_I64 U32_TO_U64 RGB_TO_YCBCR YCBCR_TO_RGB"},
    {"VGD", "ABCD", "interface_calls_loom_a.cpp", "CALL_INTERFACE"},
    {"VGD", "ABCDN", "vec4_dispatch_loom_a.cpp", "RETURN_BODY_IF"},
    {"VGD", "A", "vec4_translator.cpp",
     "LOAD_TYPED STORE_TYPED STORE_RAW STORE_STRUCTURED ATOMIC_AND ATOMIC_OR ATOMIC_XOR ATOMIC_CMP_STORE "
     "ATOMIC_ADD ATOMIC_MAX_I32 ATOMIC_MIN_I32 ATOMIC_MAX_U32 ATOMIC_MIN_U32 COUNTER_INCREMENT "
     "COUNTER_DECREMENT ATOMIC_ADD_RETURN ATOMIC_DEC_RETURN ATOMIC_AND_RETURN ATOMIC_OR_RETURN "
     "ATOMIC_XOR_RETURN ATOMIC_EXCHANGE_RETURN ATOMIC_CMP_EXCHANGE_RETURN ATOMIC_MAX_RETURN_I32 "
     "ATOMIC_MIN_RETURN_I32 ATOMIC_MAX_RETURN_U32 ATOMIC_MIN_RETURN_U32 LOAD_TYPED_VIA_SAMPLER LOAD_TYPED_MS "
     "STORE_TYPED_MS ATOMIC_AND_RETURN_MS ATOMIC_OR_RETURN_MS ATOMIC_XOR_RETURN_MS "
     "ATOMIC_CMP_EXCHANGE_RETURN_MS ATOMIC_ADD_RETURN_MS ATOMIC_MAX_RETURN_MS_I32 ATOMIC_MIN_RETURN_MS_I32 "
     "ATOMIC_MAX_RETURN_MS_U32 ATOMIC_MIN_RETURN_MS_U32 ATOMIC_EXCHANGE_RETURN_MS SYNC"},
    {"VGD", "AB", "vec4_translator.cpp", "SQRT_F64 ADD_I64 ADD_U64 U32_TO_I64 U32_TO_U64"},
    {"VGD", "ABCD", "vec4_translator.cpp", "CASE END_SWITCH"},
    {"VGD", "ABCDN", "vec4_translator.cpp",
     "MUL_MATRIX_3X2_F32 MUL_MATRIX_3X3_F32 MUL_MATRIX_3X4_F32 MUL_MATRIX_4X3_F32 MUL_MATRIX_4X4_F32 DERIV_X "
     "DERIV_Y DIV_IEEE_F32 SQRT_IEEE_F32 CLAMP_F64 FRACT_F64 RSQ_F64 ROUND_EVEN_F64 FLOOR_F64 CEIL_F64 "
     "TRUNC_F64 RESERVED_75 RESERVED_76 SIGN_F64 MOV_RTZ_F16 MOV_RTE_F16 MOV_RTP_F16 MOV_RTN_F16 ADD_U32 "
     "COUNT_LEADING_ZEROS_U16 COUNT_LEADING_ZEROS_U8 COUNT_TRAILING_ZEROS_U16 COUNT_TRAILING_ZEROS_U8 "
     "COUNT_BITS_U8 COUNT_BITS_U16 ADD_I8 DIVREM_I8 MAD_I8 MAX_I8 MIN_I8 MUL_I8 NEG_I8 ADD_U8 SUB_U8 DIVREM_U8 "
     "MAD_U8 MAX_U8 MIN_U8 MUL_U8 ADD_I16 DIVREM_I16 MAD_I16 MAX_I16 MIN_I16 MUL_I16 NEG_I16 ADD_U16 SUB_U16 "
     "DIVREM_U16 MAD_U16 MAX_U16 MIN_U16 MUL_U16 F32_TO_I16 F32_TO_U16 F32_TO_I8 F32_TO_U8 I32_TO_F32_RTN "
     "I32_TO_F32_RTP I32_TO_F32_RTZ I32_TO_U32 I32_TO_I16 I32_TO_U16 I32_TO_I8 I32_TO_U8 U32_TO_F32_RTN "
     "U32_TO_F32_RTP U32_TO_F32_RTZ U32_TO_I32 U32_TO_I16 U32_TO_U16 U32_TO_I8 U32_TO_U8 I16_TO_F32 I16_TO_I32 "
     "I16_TO_U32 I16_TO_U16 I16_TO_I8 I16_TO_U8 U16_TO_F32 U16_TO_I32 U16_TO_U32 U16_TO_I16 U16_TO_I8 "
     "U16_TO_U8 I8_TO_F32 I8_TO_I32 I8_TO_U32 I8_TO_I16 I8_TO_U16 I8_TO_U8 U8_TO_F32 U8_TO_I32 U8_TO_U32 "
     "U8_TO_I16 U8_TO_U16 U8_TO_I8 F64_TO_I16 F64_TO_U16 U16_TO_F64 I16_TO_F64 F64_TO_I8 F64_TO_U8 I8_TO_F64 "
     "U8_TO_F64 CMP_I16 CMP_I8 CMP_U16 CMP_U8 GOTO GOTO_IF JOIN CALL_IF RETURN_IF LABEL_ROUTINE CALL_ROUTINE "
     "RETURN_ROUTINE SAMPLE SAMPLE_CLAMP SAMPLE_BIAS SAMPLE_BIAS_CLAMP SAMPLE_GRAD_CLAMP SAMPLE_PROJ "
     "SAMPLE_CMP SAMPLE_CMP_CLAMP SAMPLE_CMP_BIAS SAMPLE_PROJ_CMP SAMPLE_PROJ_BIAS SAMPLE_PROJ_CMP_BIAS "
     "SAMPLE_EXTRA_RESPONSE LOAD_TEXEL_MS_LOD QUERY_LOD DERIV_X_COARSE DERIV_X_FINE DERIV_Y_COARSE "
     "DERIV_Y_FINE SURFACE_PAIR_QUERY SURFACE_PAIR_QUERY_X8 SURFACE_PAIR_QUERY_X4 SURFACE_PAIR_CHECK_WIDE_X8 "
     "SURFACE_PAIR_CHECK_WIDE_X4 SURFACE_PAIR_CHECK_X8 SURFACE_PAIR_CHECK_X4 PARAM_SET_TABLE PARAM_SET_FLAG_C "
     "PARAM_SET_FLAG_D PARAM_SET_FLAG_E PARAM_SET_FLAG_F RESULT_LANE_QWORDS RESULT_LANE_WORDS RESULT_WORD_C "
     "RESULT_BITS_LOW RESULT_BYTE_A RESULT_BYTE_B RESULT_TOP_BIT PARAM_INIT_WITH_MODES PARAM_SET_WINDOW "
     "PARAM_SET_DUAL_WINDOW SURFACE_MSG_PAIR SURFACE_MSG_TRIPLE SURFACE_MSG_PAIR_LONG_OUT "
     "SURFACE_MSG_TRIPLE_LONG_OUT SURFACE_MSG_PAIR_LONG_IN SURFACE_MSG_TRIPLE_LONG_IN "
     "SURFACE_MSG_PAIR_LONG_IN_OUT SURFACE_MSG_TRIPLE_LONG_IN_OUT HALF_SHIFT_ONE HALF_SHIFT_TWO "
     "RESULT_SELECT_DWORDS RESULT_SELECT_WORDS PARAM_SET_FLAG_A PARAM_SET_FLAG_AND_VALUE RESULT_SELECT_NIBBLE "
     "RESULT_DWORD_A RESULT_WORD_A PARAM_INIT_VECTORS PARAM_INIT_VECTORS_EXTRA PARAM_SET_FLAG_B "
     "SURFACE_MSG_B_PAIR SURFACE_MSG_B_TRIPLE PARAM_INIT PARAM_PACK_BYTES PARAM_PACK_VECTORS PARAM_SET_QWORD "
     "SURFACE_MSG_C_SINGLE SURFACE_MSG_C_PAIR SURFACE_MSG_C_TRIPLE RESULT_BITS_HIGH RESULT_WORD_B "
     "RESULT_QWORD_A RESULT_DWORD_B RESULT_QWORD_B DISCARD_CMP_F32 DISCARD_CMP_I32 DISCARD_CMP_U32 DISCARD_IF "
     "DISCARD_CMP_ANY_F32 RESERVED_405 EVAL_AT_OFFSET EVAL_AT_SAMPLE EVAL_AT_CENTROID RESERVED_423 "
     "RESERVED_424 LANE_WINDOW RESERVED_426 RESERVED_427 SYNC_VOTE ADDRESS_OF CMP_NULL_PTR NULL_PTR DIFF_PTR "
     "ADD_PTR CMP_PTR STORE_PTR_U8 STORE_INDEXED_U8 STORE_PTR_U16 STORE_INDEXED_U16 STORE_PTR STORE_INDEXED "
     "LOAD_PTR_U8 LOAD_INDEXED_U8 LOAD_PTR_U16 LOAD_INDEXED_U16 LOAD_PTR LOAD_INDEXED PACK_U8 PACK_U16 "
     "UNPACK_U8 UNPACK_U16 CMP_I64 SUB_U64 CMP_U64 MOV_I64 SELECT_I64 MAX_I64 MIN_I64 MAX_U64 MIN_U64 AND_I64 "
     "NOT_I64 OR_I64 ASR_I64 SHL_I64 SHR_I64 XOR_I64 I32_TO_I64 I16_TO_I64 U16_TO_I64 I8_TO_I64 U8_TO_I64 "
     "I32_TO_U64 I16_TO_U64 U16_TO_U64 I8_TO_U64 U8_TO_U64 I64_TO_I32 I64_TO_U32 I64_TO_I16 I64_TO_U16 "
     "I64_TO_I8 I64_TO_U8 U64_TO_I32 U64_TO_U32 U64_TO_I16 U64_TO_U16 U64_TO_I8 U64_TO_U8 U64_TO_I64 "
     "I64_TO_U64 F32_TO_I64 F32_TO_U64 I64_TO_F32 U64_TO_F32 F64_TO_I64 F64_TO_U64 I64_TO_F64 U64_TO_F64 "
     "ATOMIC_ADD_PTR ATOMIC_EXCHANGE_PTR ATOMIC_CMP_EXCHANGE_PTR ATOMIC_MIN_PTR_I32 ATOMIC_MIN_PTR_U32 "
     "ATOMIC_MAX_PTR_I32 ATOMIC_MAX_PTR_U32 ATOMIC_AND_PTR ATOMIC_OR_PTR ATOMIC_XOR_PTR ATOMIC_MIN_PTR_F32 "
     "ATOMIC_MAX_PTR_F32 ATOMIC_CMP_EXCHANGE_PTR_F32 PRINTF LANE_COUNT LANE_ID LANE_BALLOT LANE_SHUFFLE "
     "LANE_SHUFFLE_DOWN LANE_SHUFFLE_U16 LANE_SHUFFLE_DOWN_U16 LANE_SHUFFLE_U8 LANE_SHUFFLE_DOWN_U8 "
     "LOAD_BLOCK_IMAGE_X4 LOAD_BLOCK_IMAGE_X8 LOAD_BLOCK_BUFFER_X4 LOAD_BLOCK_BUFFER_X8 STORE_BLOCK_IMAGE_X4 "
     "STORE_BLOCK_IMAGE_X8 STORE_BLOCK_BUFFER_X4 STORE_BLOCK_BUFFER_X8 LOAD_BLOCK_IMAGE_X4_U16 "
     "LOAD_BLOCK_IMAGE_X8_U16 LOAD_BLOCK_BUFFER_X4_U16 LOAD_BLOCK_BUFFER_X8_U16 STORE_BLOCK_IMAGE_X4_U16 "
     "STORE_BLOCK_IMAGE_X8_U16 STORE_BLOCK_BUFFER_X4_U16 STORE_BLOCK_BUFFER_X8_U16 ADD_F16X2 MUL_F16X2 "
     "MAD_F16X2 CMP_F16X2 LOAD_BLOCK_RECT_X4_U8 LOAD_BLOCK_RECT_X8_U8 LOAD_BLOCK_RECT_X16_U8 "
     "LOAD_BLOCK_RECT_X4_U16 LOAD_BLOCK_RECT_X8_U16 LOAD_BLOCK_RECT_X16_U16 LOAD_BLOCK_RECT_X4 "
     "LOAD_BLOCK_RECT_X8 LOAD_BLOCK_RECT_X16 STORE_BLOCK_RECT_X4_U8 STORE_BLOCK_RECT_X8_U8 "
     "STORE_BLOCK_RECT_X16_U8 STORE_BLOCK_RECT_X4_U16 STORE_BLOCK_RECT_X8_U16 STORE_BLOCK_RECT_X16_U16 "
     "STORE_BLOCK_RECT_X4 STORE_BLOCK_RECT_X8 STORE_BLOCK_RECT_X16 "
     "PROBE_STORE_LANE_MASK PROBE_INCREMENT ATOMIC_MAX_F32 ATOMIC_MIN_F32 ATOMIC_CMP_STORE_F32 "
     "SAMPLER_FUNC_A_TO_MEMORY SAMPLER_FUNC_A_ROW SAMPLER_FUNC_A_BLOCK SAMPLER_FUNC_C_TO_MEMORY "
     "SAMPLER_FUNC_C_LOW_ROW SAMPLER_FUNC_C_LOW_BLOCK SAMPLER_FUNC_C_HIGH_ROW SAMPLER_FUNC_C_HIGH_BLOCK "
     "SAMPLER_FUNC_E SAMPLER_FUNC_D SAMPLER_FUNC_B SAMPLER_FUNC_G SAMPLER_FUNC_F SAMPLER_FUNC_F_ALT "
     "BEGIN_ORDERED_ACCESS LOAD_RENDER_TARGET LOAD_RENDER_TARGET_MS CHECK_ACCESS_MAPPED IS_GLOBAL_PTR "
     "IS_SHARED_PTR IS_PRIVATE_PTR ACTIVE_LANE_MASK READ_NUMBERED_REGISTER READ_FLAG_ELEMENT "
     "READ_CONTROL_ELEMENT READ_THREAD_HEADER_ID READ_STATE_FIELD_A READ_STATE_FIELD_B READ_STATE_FIELD_C "
     "READ_STATE_FIELD_D STORE_TYPED_EXTRA"},
    {"VD", "ABCDN", "vec4_translator.cpp", "CUT CUT_STREAM EMIT EMIT_STREAM EMIT_THEN_CUT EMIT_THEN_CUT_STREAM"},
    {"G", "N", "factory.h", "EMIT EMIT_STREAM EMIT_THEN_CUT EMIT_THEN_CUT_STREAM"},
};

/// Served with no IR at all.
constexpr SCensusRow g_cServedWithoutIR[] = {
    {"VGD", "ABCDN", "a timing probe of a shader that is not measured",
     "PROBE_STORE_TIME PROBE_ACCUMULATE_TIME PROBE_AUX_TIME"},
    {"VGD", "ABCDN", "the main function's label, return and end", "LABEL RETURN END"},
    {"VGD", "ABCD", "the default of a switch waits for its end", "DEFAULT"},
    {"G", "ABCDN", "a cut ends the strip only at the next emit", "CUT CUT_STREAM"},
};
// clang-format on

/// The opcodes of the rows that hold for the stage and family, with their reasons.
std::map<std::string, std::string> RowsFor(std::span<const SCensusRow> rows, SHADER_TYPE stage, RENDER_CORE_FAMILY family)
{
    const char stageLetter = stage == SHADER_TYPE::VERTEX ? 'V' : stage == SHADER_TYPE::GEOMETRY ? 'G' : 'D';
    std::map<std::string, std::string> opcodes;
    for (const SCensusRow& row : rows)
    {
        // A row counts only if both letters are in it. The row for "VD" and "ABCDN" is passed over
        // for the geometry stage, so the emits are expected to be served there, except on the
        // newest core, where the row for "G" and "N" refuses them.
        if (std::string_view(row.families).find(TARN::Test::CensusFamilyLetter(family)) == std::string_view::npos ||
            std::string_view(row.stages).find(stageLetter) == std::string_view::npos)
            continue;
        TARN::Test::ForEachOpcodeName(row.opcodes, [&](const std::string& name) {
            // A name may stand in several rows as long as no stage and family share two of them:
            // CALL_INTERFACE has one row for N and another for A to D. Where rows do overlap,
            // emplace keeps the first reason and reports false, and the test fails.
            EXPECT_TRUE(opcodes.emplace(name, row.reason).second) << name << " is in two rows";
        });
    }
    return opcodes;
}

class Vec4LayerCensus : public testing::TestWithParam<std::tuple<SHADER_TYPE, RENDER_CORE_FAMILY>>
{
};

// Three stages by five families make fifteen pairs, and both tests below run for each pair.
INSTANTIATE_TEST_SUITE_P(StagesAndFamilies, Vec4LayerCensus,
                         testing::Combine(testing::Values(SHADER_TYPE::VERTEX, SHADER_TYPE::GEOMETRY, SHADER_TYPE::DOMAIN_SHADER),
                                          testing::Values(LOOM_A, LOOM_B, LOOM_C, LOOM_D, NEWEST)));

TEST_P(Vec4LayerCensus, EveryOpcodeIsServedWithSoundIROrRefusedWithAReason)
{
    const auto [stage, family] = GetParam();
    const std::map<std::string, std::string> refused = RowsFor(g_cRefusals, stage, family);
    const std::map<std::string, std::string> withoutIR = RowsFor(g_cServedWithoutIR, stage, family);
    for (uint32_t number = 1; number < g_cILOpcodeCount; ++number)
    {
        const auto opcode = static_cast<IL_OPCODE>(number);
        const std::string name = TARN::Test::OpcodeName(opcode);
        SCOPED_TRACE(testing::Message() << name << " (" << number << ")");
        // A new census for each opcode keeps the state that one leaves behind from reaching the
        // next. A DEFAULT, for instance, emits nothing and waits for the end of its switch, which
        // never comes here.
        SLayerCensus census(stage, family);
        const SLayerRun run = census.Translate(opcode);
        const auto refusal = refused.find(name);
        if (!run.isServed)
        {
            // This check is fatal because the row is dereferenced next. An unlisted refusal
            // therefore ends the test for this stage and family, and the later opcodes are not
            // tried.
            ASSERT_NE(refusal, refused.end()) << "refused by " << run.reason;
            if constexpr (g_cRecordsFailedChecks)
            {
                // The row gives a bare file name, so it is searched for inside the reason,
                // whatever text stands around it.
                EXPECT_NE(run.reason.find(refusal->second), std::string::npos) << run.reason;
            }
            continue;
        }
        // An opcode that is served but still listed as refused fails here, so a newly served
        // opcode has to be taken out of its row.
        EXPECT_EQ(refusal, refused.end()) << "served";
        EXPECT_EQ(run.unsound, "");
        EXPECT_EQ(run.unlowered, "");
        // The comparison works both ways: a listed opcode that begins to emit IR fails, and so
        // does an unlisted one that emits none. On LoomA, DEFAULT is empty and listed, so both
        // sides are true; on the newest core it is refused and does not get this far.
        EXPECT_EQ(run.isEmpty, withoutIR.contains(name)) << "IR emitted, or none";
    }
}

TEST_P(Vec4LayerCensus, PredicatedWithAPartialWriteWhatIsServedStaysSound)
{
    const auto [stage, family] = GetParam();
    for (uint32_t number = 1; number < g_cILOpcodeCount; ++number)
    {
        const auto opcode = static_cast<IL_OPCODE>(number);
        SCOPED_TRACE(testing::Message() << TARN::Test::OpcodeName(opcode) << " (" << number << ")");
        // The plain form decides what is served on this stage and family. Refused opcodes are
        // skipped, as the test above already holds them against the table.
        SLayerCensus plain(stage, family);
        if (!plain.Translate(opcode).isServed)
            continue;
        // The predicated form gets a census of its own, because the plain run has already changed
        // the layer and the map of the first.
        SLayerCensus predicated(stage, family);
        const SLayerRun run = predicated.Translate(opcode, true);
        // A refusal here means that the predicate or the partial write alone made the layer turn
        // down an opcode it serves otherwise. Whether IR was emitted is not compared in this test.
        EXPECT_TRUE(run.isServed) << run.reason;
        EXPECT_EQ(run.unsound, "");
        EXPECT_EQ(run.unlowered, "");
    }
}

} // namespace
} // namespace TARN
