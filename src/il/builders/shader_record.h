// The record behind every shader builder: its declarations, its instructions and the state of its stage.
#pragma once

#include <tarn/shader_builders.h>

#include "il/builders/sparse_array.h"
#include "support/status.h"

namespace TARN
{

struct SChannelRecord
{
    bool declared = false;
    SHADER_USAGE usage = SHADER_USAGE::NONE;
    uint32_t usageIndex = 0;
    SHADER_INTERPOLATION_MODE interpolationMode = SHADER_INTERPOLATION_MODE::NONE; ///< of inputs only
};

struct SRegisterRecord
{
    SChannelRecord channels[g_cChannelCount];
    bool indexed = false;
    bool invariant = false; ///< of outputs only

    SHADER_MASK Mask() const;
    /// The declared channel that stands for the whole register; x when there is none.
    const SChannelRecord& HighestChannel() const;
    /// Whether `holds` accepts one of the declared channels in `among`.
    bool AnyChannel(bool (*holds)(const SChannelRecord&), SHADER_MASK among = SHADER_MASK::XYZW) const;
};

/// A resource or an unordered-access view.
struct SResourceRecord
{
    SHADER_RESOURCE_TYPE type = SHADER_RESOURCE_TYPE::NONE;
    SHADER_RESOURCE_RETURN_TYPE returnType = SHADER_RESOURCE_RETURN_TYPE::NONE;
    SURFACE_FORMAT format = SURFACE_FORMAT::UNKNOWN;
    SHADER_UAV_ACCESS_MODE accessMode = SHADER_UAV_ACCESS_MODE::DEFAULT;
    bool coherent = false;
};

struct SSharedMemoryRecord
{
    uint32_t byteCount = 0;
    uint32_t alignment = 0;
};

struct SFunctionTableRecord
{
    bool declared = false;
    CWordArray bodies;
};

struct SInterfaceRecord
{
    bool declared = false;
    uint32_t arraySize = 0;
    uint32_t callSiteCount = 0;
    CWordArray tables;
};

using CFlagArray = CSparseArray<uint8_t>;
using CRegisterArray = CSparseRecordArray<SRegisterRecord>;

/// SRegisterRecord::AnyChannel over every declared register.
bool AnyChannel(const CRegisterArray& registers, bool (*holds)(const SChannelRecord&), SHADER_MASK among = SHADER_MASK::XYZW);

/// The instructions of a builder, as a token stream.
struct SInstructionBuffer
{
    CByteArray storage; ///< its size is 0 or a power of two
    uint32_t usedBytes = 0;
    uint32_t instructionCount = 0;

    std::span<const uint8_t> Bytes() const { return storage.Span().first(usedBytes); }
};

struct SHullBuilderState
{
    uint32_t inputControlPointCount = 0;
    uint32_t outputControlPointCount = 0;
    bool usesPrimitiveId = false;
    bool usesOutputControlPointId = false;
    TESSELLATOR_PARTITIONING_TYPE partitioning = {};
};

struct SDomainBuilderState
{
    uint32_t inputControlPointCount = 0;
    TESSELLATOR_DOMAIN_TYPE domain = {};
    SHADER_MASK domainMask = SHADER_MASK::NONE;
    TESSELLATOR_PARTITIONING_TYPE partitioning = {};
    TESSELLATOR_OUTPUT_PRIMITIVE_TYPE outputPrimitive = {};
    bool usesPrimitiveId = false;
};

struct SGeometryBuilderState
{
    uint32_t maxOutputVertexCount = 0;
    uint32_t invocationCount = 0;
    PRIMITIVE_TOPOLOGY_TYPE outputTopology = {};
    GSHADER_INPUT_PRIMITIVE_TYPE inputPrimitive = {};
    bool usesPrimitiveId = false;
    bool usesInvocationId = false;
};

struct SPixelBuilderState
{
    bool isPositionCenter = true;
    bool isYPositionInverted = false;
    CLEAR_PS clearShaderType = {};
    bool writesStencil = false;
    bool isMultiRate = false;
    bool isShadingPhase = false;
    TARN_SHADING_RATE shadingRate = {};
    CArray<COwnedPtr<s_shader>> shadingPhases; ///< oldest first
};

struct SComputeBuilderState
{
    uint32_t threadGroupSize[3] = {};
};

/// Made by New and freed, with all that it holds, by Delete. Every store returns false when it cannot allocate, and then
/// changes nothing.
struct s_shader
{
    s_shader(SHADER_VERSION_TYPE shaderVersion, SHADER_TYPE shaderStage) : version(shaderVersion), stage(shaderStage) {}

    static bool SetRegisterByte(CFlagArray& flags, uint32_t number, uint8_t value = 1) { return flags.Store(number, value); }
    /// Sets the flags 0 to `count` - 1.
    static bool SetRegisterBytes(CFlagArray& flags, uint32_t count);
    static bool StoreInputDeclaration(CRegisterArray& registers, uint32_t number, SHADER_CHANNEL channel,
                                      SHADER_INTERPOLATION_MODE mode, SHADER_USAGE usage, uint32_t usageIndex);
    static bool StoreOutputDeclaration(CRegisterArray& registers, uint32_t number, SHADER_CHANNEL channel, SHADER_USAGE usage,
                                       uint32_t usageIndex);
    /// Declares each channel of `mask`; outputs have no interpolation mode.
    static bool StoreChannels(CRegisterArray& registers, uint32_t number, SHADER_MASK mask, SHADER_USAGE usage,
                              uint32_t usageIndex = 0, SHADER_INTERPOLATION_MODE mode = SHADER_INTERPOLATION_MODE::NONE);
    /// Marks the declared registers from `first` to `last` as indexed.
    static void MarkIndexed(CRegisterArray& registers, uint32_t first, uint32_t last);

    bool StoreIndexedTemporaryArray(uint32_t number, uint16_t size) { return indexedTemporaryArrays.Store(number, size); }
    bool StoreSamplerDeclaration(uint32_t number, SHADER_SAMPLER_TYPE type) { return samplers.StoreRecord(number, type); }
    bool StoreTGSMDeclaration(uint32_t number, SSharedMemoryRecord record) { return sharedMemory.StoreRecord(number, record); }
    bool StoreResourceDeclaration(uint32_t number, const SResourceRecord& record)
    {
        return resources.StoreRecord(number, record);
    }
    bool StoreTypedUAVDeclaration(uint32_t number, const SResourceRecord& record) { return views.StoreRecord(number, record); }
    bool StoreFunctionTableDeclaration(uint32_t number, uint32_t entryCount, const uint32_t* bodies);
    bool StoreInterfaceDeclaration(uint32_t number, uint32_t arraySize, uint32_t callSiteCount, uint32_t tableCount,
                                   const uint32_t* tables);

    /// Takes the result of a store whose failure cannot be reported to the client.
    void NoteStore(bool isStored) { hasLostDeclaration |= !isStored; }

    /// Adds the record of an instruction that has been compiled.
    [[nodiscard]] bool AppendInstruction(const CShaderInstruction& instruction);
    /// Calls `step` with a compiled copy of each instruction, until it fails.
    ErrorCode ForEachInstruction(auto step) const
    {
        for (std::span<const uint8_t> rest = instructions.Bytes(); !rest.empty();)
        {
            CShaderInstruction instruction;
            TARN_TRY(instruction.ReadFromStream(rest.data(), static_cast<uint32_t>(rest.size()), version));
            rest = rest.subspan(instruction.GetLength());
            TARN_TRY(step(instruction));
        }
        return ErrorCode::Ok();
    }

    SHADER_VERSION_TYPE version;
    SHADER_TYPE stage;
    mutable uint64_t hash = 0; ///< 0 until it is asked for or set

    CRegisterArray inputs;
    CRegisterArray patchConstantInputs;
    CRegisterArray outputControlPointInputs;
    CRegisterArray outputs;
    CRegisterArray patchConstants;
    CFlagArray temporaries;
    CFlagArray pixelToSampleRegisters;
    CSparseArray<uint16_t> indexedTemporaryArrays; ///< their sizes
    CSparseRecordArray<SResourceRecord> resources;
    CSparseRecordArray<SResourceRecord> views;
    CSparseRecordArray<SHADER_SAMPLER_TYPE> samplers;
    CSparseRecordArray<SSharedMemoryRecord> sharedMemory;
    CFlagArray constantRegisters;
    CFlagArray constantBuffers;
    CWordArray immediateConstants;
    bool hasImmediateConstants = false;
    CRegisterArray inputSignature;
    CRegisterArray patchConstantInputSignature;
    CRegisterArray outputSignature;
    CRegisterArray patchConstantSignature;
    CFlagArray functionBodies;
    CSparseArray<SFunctionTableRecord> functionTables;
    CSparseArray<SInterfaceRecord> interfaces;
    TARN_FLOAT_DENORM_MODE denormModes[g_cFloatPrecisionCount] = {};
    TARN_EARLY_DEPTH_STENCIL_TEST_MODE earlyDepthStencilTestMode = {};
    SInstructionBuffer instructions;
    bool needsPrecise = false;
    bool hasLostDeclaration = false; ///< the record is then not the shader that the client described

    // Only the state of `stage` means anything.
    SHullBuilderState hull;
    SDomainBuilderState domain;
    SGeometryBuilderState geometry;
    SPixelBuilderState pixel;
    SComputeBuilderState compute;
};

// The builder classes have no fields: a pointer to one is the address of its record.

inline s_shader& RecordOf(CShaderIfc* builder)
{
    return *reinterpret_cast<s_shader*>(builder);
}

inline const s_shader& RecordOf(const CShaderIfc* builder)
{
    return *reinterpret_cast<const s_shader*>(builder);
}

template <typename Builder>
Builder* BuilderOf(s_shader* record)
{
    return reinterpret_cast<Builder*>(record);
}

/// Likewise, a view is the address of one of the record's arrays.
template <typename View, typename Array>
const View* ViewOf(const Array& array)
{
    return reinterpret_cast<const View*>(&array);
}

/// What the Create of every builder class does.
template <typename Builder>
ErrorCode CreateBuilder(SHADER_VERSION_TYPE version, SHADER_TYPE stage, Builder*& builder)
{
    builder = BuilderOf<Builder>(New<s_shader>(version, stage));
    // Clients are told "failed" for a builder that could not be allocated, unlike for a declaration.
    return ErrorCode::FromBool(builder != nullptr);
}

} // namespace TARN
