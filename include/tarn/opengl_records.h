// The records that an OpenGL driver exchanges with the library: the pipeline state of a compile, and its result.
#pragma once

#include <tarn/input_states.h>
#include <tarn/output_records.h>

#include <cstdint>
#include <initializer_list>

namespace TARN
{

/// Where a channel of a sampled value comes from.
enum class CHANNEL_SELECTOR : uint32_t
{
    X = 0,
    Y = 1,
    Z = 2,
    W = 3,
    ZERO = 4,
    ONE = 5,
};

/// The texture swizzle of one unit.
struct SChannelSelect
{
    static constexpr uint16_t g_cPresent = 1u << 12;
    static constexpr uint32_t g_cSelectorBits = 3;

    static constexpr SChannelSelect Of(CHANNEL_SELECTOR x, CHANNEL_SELECTOR y, CHANNEL_SELECTOR z, CHANNEL_SELECTOR w)
    {
        uint32_t selectors = 0;
        for (const CHANNEL_SELECTOR selector : {w, z, y, x})
            selectors = selectors << g_cSelectorBits | static_cast<uint32_t>(selector);
        return {static_cast<uint16_t>(selectors | g_cPresent)};
    }
    constexpr bool IsPresent() const { return (bits & g_cPresent) != 0; }
    constexpr CHANNEL_SELECTOR Get(uint32_t channel) const
    {
        return static_cast<CHANNEL_SELECTOR>(bits >> channel * g_cSelectorBits & 7);
    }

    uint16_t bits;
};

enum class TEXTURE_ADDRESS_MODE : uint32_t
{
    REPEAT = 0,
    MIRRORED_REPEAT = 1,
    CLAMP_TO_EDGE = 2,
    BORDER = 3,
};

/// The value of `InputComponentRegisterMask` that says nothing about the next stage.
inline constexpr uint32_t g_cNoInputComponentMask = 0xFFFFFFFF;

/// What the states of all stages begin with. Where a member is passed on as it is, its comment names the member of the stage's
/// record in <tarn/input_states.h> that it becomes.
struct SCompilerInputStateCommonOpenGL
{
    // LoomA does in code what later samplers do themselves: swizzles, and the addressing of integer gathers.
    SChannelSelect ChannelSelect[g_cTextureUnitCount];
    TEXTURE_ADDRESS_MODE XAddressMode[g_cTextureUnitCount]; ///< along x
    TEXTURE_ADDRESS_MODE YAddressMode[g_cTextureUnitCount]; ///< along y
    TEXTURE_ADDRESS_MODE ZAddressMode[g_cTextureUnitCount]; ///< along z
    uint32_t UnitWords[g_cTextureUnitCount][4];             ///< the border colour

    uint32_t ProgramWord;                ///< the driver's own
    uint32_t InputComponentRegisterMask; ///< the registers that the next stage reads
    uint32_t InputComponentFlags[32];    ///< the channels that it reads of each of them, lowest register first
    uint8_t UnitFlags[g_cTextureUnitCount];
};

inline constexpr uint32_t g_cOpenGLAttributeCount = 16;
inline constexpr uint32_t g_cHighestAttributeFormat = 21;

struct SCompilerInputStateVertexShaderOpenGL : SCompilerInputStateCommonOpenGL
{
    uint8_t VertexMasksInputs; ///< masksInputs
    uint8_t AttributeFormatEnable[g_cOpenGLAttributeCount];
    uint32_t AttributeFormat[g_cOpenGLAttributeCount]; ///< a format that the shader has to convert; 0 for none
    uint8_t VertexClampsColors;                        ///< clampsColors
    uint8_t OutputEntryMask;                           ///< clipPlaneMask
    uint8_t VertexOffsetsVertexId;                     ///< offsetsVertexId
    uint8_t VertexPositionOnlyInHeader;                ///< positionOnlyInHeader
    uint8_t VertexTransformsPosition;                  ///< transformsPosition
    uint8_t VertexTransformsClipVertex;                ///< transformsClipVertex
    uint8_t VertexAddsTextureCoordinate;               ///< addsTextureCoordinate
    uint8_t VertexHasExtraPayload;                     ///< hasExtraPayload
};

struct SCompilerInputStateHullShaderOpenGL : SCompilerInputStateCommonOpenGL
{
    enum HULL_FLAG
    {
        CLAMPS_COLORS,
        SHARES_INSIDE_FACTOR,
        SWAPS_EDGE_FACTORS,
        ADJUSTS_FACTORS,
        OUTPUT_COUNT_FOLLOWS_INPUT,
        HULL_FLAG_COUNT,
    };

    uint8_t HullFlags[HULL_FLAG_COUNT];
    uint32_t HullWord; ///< inputControlPointCount
};

struct SCompilerInputStateDomainShaderOpenGL : SCompilerInputStateCommonOpenGL
{
    uint8_t DomainFlag;      ///< clampsColors
    uint32_t DomainWord;     ///< inputControlPointCount
    uint8_t OutputEntryMask; ///< clipPlaneMask
};

struct SCompilerInputStateGeometryShaderOpenGL : SCompilerInputStateCommonOpenGL
{
    uint8_t GeometryFlag;    ///< clampsColors
    uint8_t OutputEntryMask; ///< clipPlaneMask
};

struct SCompilerInputStateComputeShaderOpenGL : SCompilerInputStateCommonOpenGL
{
    uint8_t ComputeIsIndirectDispatch; ///< isIndirectDispatch
    uint8_t ComputeLimitsThreads;      ///< limitsThreads
    uint32_t ComputeWord;              ///< threadLimit
};

struct SFogStateOpenGL
{
    FOG_FORMULA formula;
    FOG_SOURCE source;
    uint32_t inputRegister;
    uint32_t inputChannel;
    SHADER_INTERPOLATION_MODE interpolation;
};

struct SCompilerInputStatePixelShaderOpenGL : SCompilerInputStateCommonOpenGL
{
    uint8_t PixelUnitConvertsFromYuv[g_cTextureUnitCount];     ///< convertsFromYuv
    uint8_t PixelUnitStoredFlags[g_cTextureUnitCount];         ///< only stored in program binaries
    uint32_t PixelUnitYuvStandards[g_cTextureUnitCount];       ///< yuvStandards
    uint32_t PixelUnitReturnSwizzleModes[g_cTextureUnitCount]; ///< returnSwizzleModes
    SHADER_INTERPOLATION_MODE PixelColorInterpolation;         ///< colorInterpolation
    SHADER_INTERPOLATION_MODE PixelTextureInterpolation;       ///< textureInterpolation; without perspective when NONE
    uint8_t PixelGroupEnable;                                  ///< fog is on
    SFogStateOpenGL PixelGroup;
    uint32_t PixelGroupExtra[8];                             ///< only stored in program binaries
    uint8_t PixelInvertsY;                                   ///< invertsY
    uint32_t PixelStoredBits;                                ///< four bits, only stored in program binaries
    uint8_t PixelClampsColors;                               ///< clampsColors
    uint32_t PixelColorClampMask;                            ///< colorClampMask; eight bits
    uint8_t PixelIsForcedMode;                               ///< isForcedMode
    uint32_t PixelForcedModeKind;                            ///< forcedModeKind; four bits
    uint8_t PixelRenderTargetMask;                           ///< renderTargetMask
    uint8_t PixelIgnoresCoverageOutput;                      ///< ignoresCoverageOutput
    uint8_t PixelHalvesPrimitiveId;                          ///< halvesPrimitiveId
    EXTRA_RESOURCE_KIND PixelUnitModes[g_cTextureUnitCount]; ///< extraResourceKinds
    uint8_t PixelKeepsPayloadMask;                           ///< keepsPayloadMask
    uint8_t PixelInputFlag;                                  ///< preparesOutputs
    uint32_t PixelInputRegister;                             ///< with it, where the added texture coordinate arrives
    uint8_t PixelOmitsPreparationPayload;                    ///< omitsPreparationPayload
    uint32_t PixelAdvancedBlendMode;                         ///< advancedBlendMode; four bits
    uint8_t PixelShadesPerSample;                            ///< shadesPerSample
    uint8_t PixelHeaderlessTargetMask;                       ///< headerlessTargetMask
    uint8_t PixelOmitsSourceAlpha;                           ///< omitsSourceAlpha
    uint8_t PixelNeedsSamplePositions;                       ///< needsSamplePositions
    uint8_t PerSampleInterpolation; ///< what is interpolated at the pixel centre is interpolated at the sample instead
};

static_assert(sizeof(SCompilerInputStateCommonOpenGL) == 1128 && sizeof(SCompilerInputStateVertexShaderOpenGL) == 1220);
static_assert(sizeof(SCompilerInputStateHullShaderOpenGL) == 1140 && sizeof(SCompilerInputStateDomainShaderOpenGL) == 1140);
static_assert(sizeof(SCompilerInputStateGeometryShaderOpenGL) == 1132 && sizeof(SCompilerInputStateComputeShaderOpenGL) == 1136);
static_assert(sizeof(SCompilerInputStatePixelShaderOpenGL) == 1692);

// An output record owns the generation's record, `Inner`, and says how to lay out the constants that the kernel expects: a
// header of values from the pipeline state, then the pairs of constant registers that the shader declares.
//
//     HeaderSize, OutputSize   the two parts, in bytes
//     HeaderEntryOffset        where each entry lies in the header
//     OutputPairMask           a bit for each pair of constant registers that is present
//     HeaderSize32             the header in 32-byte registers
//     OutputSize32Delta        the registers of the second part that the hardware does not gather from buffers

inline constexpr uint32_t g_cAbsentHeaderEntry = 0xFFFFFFFF;

template <class InnerRecord>
struct SVertexOutputOpenGL
{
    enum HEADER_ENTRY
    {
        INPUT_CONVERSIONS,
        CLIP_PLANES,
        VERTEX_ID_OFFSET,
        POSITION_MATRIX,
        CLIP_VERTEX_MATRIX,
        ADDED_TEXTURE_COORDINATE,
        EXTRA_PAYLOAD,
        HEADER_ENTRY_COUNT,
    };

    InnerRecord* Inner;
    uint32_t ReservedAfterInner;
    uint32_t HeaderSize;
    uint32_t HeaderEntryOffset[HEADER_ENTRY_COUNT];
    uint32_t OutputSize;
    uint32_t ReservedAfterSize;
    uint64_t OutputPairMask;
    uint32_t HeaderSize32;
    uint32_t OutputSize32Delta;
};

/// Of the hull, domain and geometry stages, whose header has at most one entry.
template <class InnerRecord>
struct SPrimitiveOutputOpenGL
{
    InnerRecord* Inner;
    uint32_t ReservedAfterInner;
    uint32_t HeaderSize;
    uint32_t HeaderEntryOffset; ///< always 0
    uint32_t OutputSize;
    uint32_t ReservedAfterSize;
    uint64_t OutputPairMask;
    uint32_t HeaderSize32;
    uint32_t OutputSize32Delta;
};

template <class InnerRecord>
struct SPixelOutputOpenGL
{
    enum HEADER_ENTRY
    {
        SAMPLE_POSITIONS_X,
        SAMPLE_POSITIONS_Y,
        FOG_COLOR,
        FOG_PARAMETER_0,
        FOG_PARAMETER_1,
        FOG_PARAMETER_2,
        FOG_PARAMETER_3,
        POSITION_TRANSFORM,
        OUTPUT_PREPARATION,
        STENCIL_OUTPUT,
        HEADER_ENTRY_COUNT,
    };

    InnerRecord* Inner;
    uint32_t ReservedAfterInner;
    uint32_t HeaderSize;
    uint32_t HeaderEntryOffset[HEADER_ENTRY_COUNT];
    uint32_t OutputSize;
    uint64_t OutputPairMask;
    uint32_t HeaderSize32;
    uint32_t OutputSize32Delta;
    uint8_t InnerFlag; ///< the inner record's suggestsWiderSimd
    uint8_t ReservedAtEnd[7];
};

struct SComputeOutputOpenGL
{
    enum HEADER_ENTRY
    {
        GROUP_COUNT,
        INDIRECT_GROUP_COUNT,
        HEADER_ENTRY_COUNT,
    };

    SCompilerOutputComputeShader_LoomA* Inner;
    uint32_t HeaderSize;
    uint32_t HeaderEntryOffset[HEADER_ENTRY_COUNT];
    uint32_t OutputSize;
    uint32_t OutputPairMask;
    uint32_t HeaderSize32;
    uint32_t OutputSize32Delta;
};

// The type of the record chooses the generation of a compile. LoomA and LoomB share one; for pixel shaders it is `_LoomB`.
// clang-format off
struct SCompilerOutputVertexShaderOpenGL_LoomA : SVertexOutputOpenGL<SCompilerOutputVertexShader_LoomA> {};
struct SCompilerOutputVertexShaderOpenGL_LoomC : SVertexOutputOpenGL<SCompilerOutputVertexShader_LoomC> {};
struct SCompilerOutputVertexShaderOpenGL_LoomD : SVertexOutputOpenGL<SCompilerOutputVertexShader_LoomD> {};
struct SCompilerOutputHullShaderOpenGL_LoomA : SPrimitiveOutputOpenGL<SCompilerOutputHullShader_LoomA> {};
struct SCompilerOutputHullShaderOpenGL_LoomC : SPrimitiveOutputOpenGL<SCompilerOutputHullShader_LoomC> {};
struct SCompilerOutputHullShaderOpenGL_LoomD : SPrimitiveOutputOpenGL<SCompilerOutputHullShader_LoomD> {};
struct SCompilerOutputDomainShaderOpenGL_LoomA : SPrimitiveOutputOpenGL<SCompilerOutputDomainShader_LoomA> {};
struct SCompilerOutputDomainShaderOpenGL_LoomC : SPrimitiveOutputOpenGL<SCompilerOutputDomainShader_LoomC> {};
struct SCompilerOutputDomainShaderOpenGL_LoomD : SPrimitiveOutputOpenGL<SCompilerOutputDomainShader_LoomD> {};
struct SCompilerOutputGeometryShaderOpenGL_LoomA : SPrimitiveOutputOpenGL<SCompilerOutputGeometryShader_LoomA> {};
struct SCompilerOutputGeometryShaderOpenGL_LoomC : SPrimitiveOutputOpenGL<SCompilerOutputGeometryShader_LoomC> {};
struct SCompilerOutputGeometryShaderOpenGL_LoomD : SPrimitiveOutputOpenGL<SCompilerOutputGeometryShader_LoomD> {};
struct SCompilerOutputPixelShaderOpenGL_LoomA : SPixelOutputOpenGL<SCompilerOutputPixelShader_LoomA> {};
struct SCompilerOutputPixelShaderOpenGL_LoomB : SPixelOutputOpenGL<SCompilerOutputPixelShader_LoomA> {};
struct SCompilerOutputPixelShaderOpenGL_LoomC : SPixelOutputOpenGL<SCompilerOutputPixelShader_LoomC> {};
struct SCompilerOutputPixelShaderOpenGL_LoomD : SPixelOutputOpenGL<SCompilerOutputPixelShader_LoomD> {};
struct SCompilerOutputComputeShaderOpenGL_LoomA : SComputeOutputOpenGL {};
struct SCompilerOutputComputeShaderOpenGL_LoomC : SComputeOutputOpenGL {};
struct SCompilerOutputComputeShaderOpenGL_LoomD : SComputeOutputOpenGL {};
// clang-format on

static_assert(sizeof(void*) != 4 ||
              (sizeof(SCompilerOutputVertexShaderOpenGL_LoomA) == 64 && sizeof(SCompilerOutputHullShaderOpenGL_LoomA) == 40 &&
               sizeof(SCompilerOutputPixelShaderOpenGL_LoomB) == 80 && sizeof(SCompilerOutputComputeShaderOpenGL_LoomA) == 32));

} // namespace TARN
