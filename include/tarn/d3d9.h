// The interface of the Direct3D 9 driver: a table of entry points, and the records that pass through them.
//
// A driver opens the table, creates a compiler handle, and with it a shader object for each shader of the application. It
// compiles an object as often as the pipeline state requires. Every record that a compile returns belongs to the object and
// is freed with it. Different objects may be used by different threads at once; one object may not.
#pragma once

#include <cstdint>
#include <tarn/binding_table_layout.h>
#include <tarn/compile_levels.h>
#include <tarn/export.h>
#include <tarn/output_records.h>
#include <tarn/platform.h>

namespace TARN
{

inline constexpr uint32_t g_cD3D9SamplerCount = 16;
inline constexpr uint32_t g_cD3D9TextureStageCount = 8;
inline constexpr uint32_t g_cD3D9ClipPlaneCount = 6;

// ---- What a shader defines

struct SD3D9DefinedConstant
{
    uint32_t number;    ///< within the float, integer or boolean registers
    uint32_t values[4]; ///< a boolean is its value as a float, four times
};

/// A list without entries is null.
struct SD3D9DefinedConstants
{
    uint32_t floatCount;
    uint32_t intCount;
    uint32_t boolCount;
    SD3D9DefinedConstant* floats;
    SD3D9DefinedConstant* ints;
    SD3D9DefinedConstant* bools;
};

struct SD3D9ShaderInfo
{
    uint32_t infoWord; ///< always 0
    uint8_t majorVersion;
    uint8_t minorVersion;
    uint8_t reserved[2];
    SD3D9DefinedConstants constants; ///< the lists belong to the shader object
};

struct SD3D9PixelShaderInfo : SD3D9ShaderInfo
{
    uint32_t sampledRegisterMask; ///< the samplers and texture registers that sampling instructions name
};

// ---- Pipeline state

struct SD3D9VertexState
{
    uint32_t clipPlaneMask;
};

enum class D3D9_FOG_MODE : int32_t
{
    NONE = 0,
    FROM_INPUT = 1, ///< the vertex stage computed the factor
    EXPONENTIAL = 2,
    EXPONENTIAL_SQUARED = 3,
    LINEAR = 4,
    LINEAR_FROM_INPUT = 5, ///< linear in the fog input instead of the depth
};

enum class D3D9_FOG_OPTION : uint32_t
{
    DEVICE_DEPTH = 0, ///< any value without a name means the same
    EYE_DEPTH = 3,
};

/// How many components a projected texture coordinate has; the last divides the others.
enum class D3D9_TEXTURE_PROJECTION : uint32_t
{
    NONE = 0,
    TWO_COMPONENTS = 32,
    THREE_COMPONENTS = 64,
    FOUR_COMPONENTS = 96,
};

/// The interpolation codes are 0 constant, 1 linear, and so on in the order of SHADER_INTERPOLATION_MODE.
struct SD3D9PixelState
{
    uint32_t samplerStateCodes[g_cD3D9SamplerCount]; ///< 1 to 3: the mode of the sampler's second response, plus one
    uint8_t samplerConvertsFromYuv[g_cD3D9SamplerCount];
    uint8_t samplerCompares[g_cD3D9SamplerCount];
    uint8_t samplerGathers[g_cD3D9SamplerCount];
    /// Compiles every sampler as a comparing one, in place of the four arrays above, and keeps the result for variant copies.
    uint8_t isShadowCompareVariant;
    uint8_t reserved[3];
    int32_t colorInterpolation;
    int32_t textureInterpolation;
    D3D9_FOG_MODE fogMode;
    D3D9_FOG_OPTION fogOption;
    int32_t fogInterpolation;
    uint8_t textureTypes[g_cD3D9SamplerCount]; ///< for version 1.4, which declares none
    D3D9_TEXTURE_PROJECTION textureProjections[g_cD3D9TextureStageCount];
};
static_assert(sizeof(SD3D9PixelState) == 184);

/// What a variant copy makes of the comparing messages of one sampler.
enum class D3D9_SAMPLER_MODE : uint32_t
{
    PLAIN = 0,
    COMPARE = 1, ///< any value without a name means the same
    GATHER = 2,
};

// ---- Results

enum class D3D9_USAGE_CODE : uint32_t
{
    UNKNOWN = 0,
    BINORMAL = 1,
    BLEND_INDICES = 2,
    BLEND_WEIGHT = 3,
    COLOR = 4,
    DEPTH = 5,
    FOG = 6,
    NORMAL = 7,
    POSITION = 8,
    POINT_SIZE = 9,
    TANGENT = 10,
    TESSELLATION_FACTOR = 11,
    TEXTURE_COORDINATE = 12,
    FACE = 13,
};

struct SD3D9UsageEntry
{
    D3D9_USAGE_CODE usage;
    uint32_t usageIndex;
    uint32_t registerNumber;

    bool operator==(const SD3D9UsageEntry&) const = default;
};

struct SD3D9CompilerOutput
{
    SD3D9UsageEntry inputs[16]; ///< in register order; the rest is zero
    SD3D9UsageEntry outputs[13];
    SD3D9DefinedConstants constants;
    uint8_t majorVersion;
    uint8_t minorVersion;
    uint8_t reserved[2];
};
static_assert(sizeof(void*) != 4 ||
              (sizeof(SD3D9CompilerOutput) == 376 && sizeof(SD3D9ShaderInfo) == 32 && sizeof(SD3D9PixelShaderInfo) == 36));

struct SD3D9VertexClipRecord
{
    uint32_t planeRegisterCount; ///< 32-byte registers that the clip planes fill, up to the highest enabled one
    uint32_t reserved;
};

inline constexpr int32_t g_cD3D9AbsentOffset = -1;

struct SD3D9BumpOffsets
{
    int32_t matrix = g_cD3D9AbsentOffset;
    int32_t luminanceScale = g_cD3D9AbsentOffset;
    int32_t luminanceOffset = g_cD3D9AbsentOffset;
};

/// Where the driver has to put fixed-function parameters in the pixel shader's pushed constants, in bytes.
struct SD3D9PixelConstantLayout
{
    uint32_t registerCount = 0; ///< of 32 bytes each
    int32_t fogColor = g_cD3D9AbsentOffset;
    int32_t linearFog[2] = {g_cD3D9AbsentOffset, g_cD3D9AbsentOffset};
    int32_t exponentialFog = g_cD3D9AbsentOffset;
    int32_t exponentialSquaredFog = g_cD3D9AbsentOffset;
    SD3D9BumpOffsets bump[g_cD3D9TextureStageCount];
};
static_assert(sizeof(SD3D9PixelConstantLayout) == 30 * sizeof(uint32_t));

/// Which outputs of a vertex shader its pixel shader reads.
struct SD3D9ShaderLinkage
{
    uint8_t applies; ///< bit 0; the rest of the record is valid only when it is set
    uint8_t reserved[3];
    uint32_t registerMask;
    uint32_t channelMasks[32]; ///< one for each register of the mask, lowest first
};
static_assert(sizeof(SD3D9ShaderLinkage) == 136);

// ---- Entry points

/// Results are 1 for success and 0 for failure. The kernel records are those of the table's generation, which all begin like
/// LoomA's. `instrumentation` is a block of 64 words; it, `info` and the `linkage` of a compile may be null.
struct SD3D9EntryTable
{
    /// `apiLevelCode` is 0 for Direct3D 7, 1 for Direct3D 8 and anything else for Direct3D 9.
    int32_t (*CreateShaderCompilerD3D9)(const PLATFORM_STR* platform, const SBindingTableLayout* layouts,
                                        const _STarnAdapterInfo* adapter, uint32_t apiLevelCode, void*& handle);
    /// The handle has to outlive its shader objects.
    void (*DeleteShaderCompilerD3D9)(void*& handle);
    void (*ReservedD3D9)(uint32_t, uint32_t);
    /// Gives 1 when the vertex shader has outputs that nothing reads, so that a compile with `linkage` would pay.
    int32_t (*LinkShadersD3D9)(void* unused, const SD3D9CompilerOutput* vertexOutput, const SCompilerOutputCommon* pixelKernels,
                               const SD3D9CompilerOutput* pixelOutput, SD3D9ShaderLinkage* linkage);
    void (*GetShaderTokensD3D9)(void* object, uint32_t* byteSize, const uint32_t** tokens);

    int32_t (*CreateVertexShaderD3D9)(uint32_t byteSize, const uint32_t* tokens, void* handle, SD3D9ShaderInfo* info,
                                      void*& object);
    /// Leaves the pointer as it is.
    void (*DeleteVertexShaderD3D9)(void*& object);
    int32_t (*CreatePixelShaderD3D9)(uint32_t byteSize, const uint32_t* tokens, void* handle, SD3D9PixelShaderInfo* info,
                                     void*& object);
    void (*DeletePixelShaderD3D9)(void*& object);

    int32_t (*CompileVertexShaderD3D9)(void* object, OPTIMIZER_LEVEL level, uint8_t overridesOptions,
                                       const SD3D9VertexState* state, const uint32_t* instrumentation,
                                       const SD3D9ShaderLinkage* linkage, SCompilerOutputVertexShader_LoomA*& kernels,
                                       SD3D9CompilerOutput*& output, SD3D9VertexClipRecord*& clipRecord);
    /// Only one compile of an object may ask for the shadow-compare variant. It returns the code for plain samplers.
    int32_t (*CompilePixelShaderD3D9)(void* object, OPTIMIZER_LEVEL level, SIMD_LEVEL simdLevel, const SD3D9PixelState* state,
                                      const uint32_t* instrumentation, const SD3D9ShaderLinkage* linkage,
                                      SCompilerOutputPixelShader_LoomA*& kernels, SD3D9CompilerOutput*& output,
                                      SD3D9PixelConstantLayout*& layout);
    /// Derives code for a mode for each of the 16 samplers from the shadow-compare variant, without compiling.
    int32_t (*CopyPixelShaderVariantD3D9)(void* object, const D3D9_SAMPLER_MODE* samplerModes,
                                          SCompilerOutputPixelShader_LoomA*& kernels, SD3D9CompilerOutput*& output,
                                          SD3D9PixelConstantLayout*& layout);

    int32_t (*CreateSystemThreadD3D9)(void* handle, SSystemThreadKernelOutput*& output);
    void (*DeleteSystemThreadD3D9)(SSystemThreadKernelOutput*& output);
};
static_assert(sizeof(SD3D9EntryTable) == 14 * sizeof(void*));

struct SD3D9OpenRecord
{
    PLATFORM_STR platform;
    SD3D9EntryTable* table;
};

/// Fills the table for the platform's generation, and leaves it alone when there is no such generation.
extern "C" TARN_API void OpenCompiler9(SD3D9OpenRecord* record);

} // namespace TARN
