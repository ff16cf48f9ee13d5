// Everything that a shader object knows about its program: declarations, IL, and the facts that analysis has found.
// A shader and its clones share one record.
#pragma once

#include "compiler/shader/constant_push_table.h"
#include "compiler/shader/linkage_table.h"
#include "compiler/shader/shader_function.h"

#include <tarn/shader_decl.h>
#include <tarn/shader_enums.h>
#include <tarn/shader_type.h>

namespace TARN
{

class CShaderConstantBufferDecl;
class CShaderDecl;
class CShaderFiniteDecl;
class CShaderFunctionBodyDecl;
class CShaderFunctionTableDecl;
class CShaderIndexedTemporaryArrayDecl;
class CShaderInputDecl;
class CShaderInterfaceDecl;
class CShaderOutputDecl;
class CShaderResourceDecl;
class CShaderSamplerDecl;

inline constexpr uint32_t g_cResourceCapacity = 128;
inline constexpr uint32_t g_cSamplerCapacity = 32;
inline constexpr uint32_t g_cOutputSlotCount = 32;

/// A set of the numbers 0 to 31 holds any number as its remainder.
constexpr uint32_t WrappedBit(uint32_t number)
{
    return 1u << (number % 32);
}

/// A bit for each resource register.
struct SResourceBitmap
{
    constexpr void Set(uint32_t resource)
    {
        if (resource < g_cResourceCapacity)
            words[resource / 32] |= WrappedBit(resource);
    }

    uint32_t words[g_cResourceCapacity / 32] = {};
};

/// The input register and channels that carry a system value.
struct SSystemValueInput
{
    bool isDeclared = false;
    uint32_t registerNumber = 0;
    uint32_t mask = 0;
};

/// How the operands of one register file are indexed.
struct SRegisterIndexing
{
    bool byRegister = false;
    bool byOffset = false; ///< The operand, or the register that indexes it, has a constant index.
};

/// Which output channels the next stage reads; a bit for each register. By default, all.
struct SConsumedOutputs
{
    uint32_t channels[4] = {UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX};
    uint32_t keptRegisters = UINT32_MAX; ///< These stay declared even when none of their channels is read.
};

/// Function body `copy` has the code of `body`.
struct SBodyCopy
{
    uint32_t body = 0;
    uint32_t copy = 0;
};

/// The immediates that the optimizer pooled into constant registers pushed from the immediate constants. The first compile of
/// the program appends them and maps the registers; later compiles (another width, a retry) read the same registers.
struct SPooledImmediates
{
    /// The values are appended to the immediate constants and mapped into the push table.
    bool isAppended = false;
    /// The last constant register in use before the pooled ones; -1 for none.
    int32_t lastConstantBefore = -1;
    /// The pooled values, in the order of their constant registers and channels.
    CArray<uint32_t> values;
    /// The constant registers that the pool takes, the one that rounds them up to a pair included.
    uint32_t firstConstant = 0;
    uint32_t constantCount = 0;
};

struct SShaderProgramData
{
    SShaderProgramData();
    ~SShaderProgramData();

    // The stage class creates these four; a pixel shader has no output signature and a compute shader may lack more.
    COwnedPtr<CShaderInputDecl> inputs;
    COwnedPtr<CShaderOutputDecl> outputs;
    COwnedPtr<CShaderOutputDecl> inputSignature;
    COwnedPtr<CShaderOutputDecl> outputSignature;

    // Every initialized shader has these.
    COwnedPtr<CShaderDecl> temporaries;
    COwnedPtr<CShaderIndexedTemporaryArrayDecl> indexedTemporaryArrays;
    COwnedPtr<CShaderResourceDecl> resources;
    COwnedPtr<CShaderResourceDecl> views;
    COwnedPtr<CShaderResourceDecl> tgsm;
    COwnedPtr<CShaderSamplerDecl> samplers;
    COwnedPtr<CShaderFiniteDecl> constantRegisters;
    COwnedPtr<CShaderConstantBufferDecl> constantBuffers;
    COwnedPtr<CShaderFunctionBodyDecl> functionBodies;
    COwnedPtr<CShaderFunctionTableDecl> functionTables;
    COwnedPtr<CShaderInterfaceDecl> interfaces;

    CRefPtr<CShaderInstructionList> mainList;
    /// By FUNCTION_LIST. Those that are empty when the declarations are compressed become null.
    CRefPtr<CShaderFunctionList> functionLists[4];
    /// The declarations are complete and compressed.
    bool isFinal = false;
    /// The peephole pass may pack the 16-bit immediate moves of eight-lane code in pairs.
    bool packsHalfImmediateMoves = false;
    /// The peephole pass leaves alone every instruction that contributes to what an instruction with side effects reads.
    bool preMarksSideEffectInputs = false;

    // Constants.
    uint32_t constantBufferMask = 0; ///< A bit for each constant buffer in use.
    CArray<uint32_t> immediateConstants;
    CRefPtr<CConstantPushTable> pushTable;
    bool hasPrintfConstant = false; ///< Printf expansion has declared a constant register for itself.
    uint32_t printfConstantRegister = 0;
    SPooledImmediates pooledImmediates;

    // Dynamic linkage.
    CArray<SBodyCopy> bodyCopies;
    COwnedPtr<SCallBufferRecord> stageParameterBlock; ///< The tables bound to the interfaces, if known before the compile.
    uint32_t interfaceInstanceCount = 0;
    uint32_t callSiteSlotCount = 0;
    bool hasNewFunctionTables = false; ///< Tables were declared since function bodies were last made unique.

    // What the declarations say.
    SSystemValueInput instanceIdInput;
    SSystemValueInput vertexIdInput;
    bool declaresPrimitiveId = false;
    bool declaresInvocationId = false;
    bool declaresStream = false;
    bool usesCycleCounter = false;
    bool hasClipCullInput = false;
    bool hasClipCullOutput = false;
    bool hasRenderTargetArrayIndexOutput = false;
    bool hasViewportIndexOutput = false;
    bool hasInvariantOutput = false;
    /// The output register that the vec4 vertex epilogue writes the window position into, when the key asks for it.
    uint32_t windowPositionOutput = g_cUndeclared;

    // The summary of the compressed output declaration. The masks number clip and cull channels together.
    bool hasClipCullDistances = false;
    uint32_t clipDistanceMask = 0;
    uint32_t cullDistanceMask = 0;
    uint32_t outputSlots[g_cOutputSlotCount] = {}; ///< Each declared register's rank among the declared ones.

    // What the instructions do.
    bool hasCalls = false;
    bool hasFlowControl = false; ///< Other than an unconditional return.
    bool hasPredication = false;
    bool hasBufferLoads = false; ///< Raw or structured.
    bool usesPrecision = false;
    bool hasPrecisionVariantOpcodes = false;
    bool hasDoubleOpcodes = false;
    bool hasExpandableDoubleOpcodes = false; ///< Those that IL preparation replaces by sequences.
    bool writesView = false;
    bool emitsUnderFlowControl = false; ///< Geometry shaders.
    int32_t conditionalDepth = 0;       ///< Conditionals and switches opened, less those closed.
    int32_t loopDepth = 0;

    SRegisterIndexing temporaryIndexing;
    SRegisterIndexing outputIndexing;
    bool indexesResources = false; ///< Views included.
    bool indexesSamplers = false;
    bool indexesConstantBuffers = false;    ///< A register selects the buffer.
    bool indexesConstantBufferRows = false; ///< A register selects the row.

    uint32_t samplerUseMask = 0;
    uint32_t cubeSamplerMask = 0;
    uint32_t plainSamplerMask = 0;
    uint32_t samplerOperandMask = 0;       ///< Registers in the third source of samples with a bias or a level of detail.
    uint32_t sampleIndexMask = UINT32_MAX; ///< From LoomD on: the views that no multisample atomic touches.

    // Each pair is only filled under its workaround.
    SResourceBitmap greenGatherResources;
    SResourceBitmap nonGatherResources;
    SResourceBitmap compareSampledResources;
    SResourceBitmap nonCompareResources;

    // Set by IL preparation.
    bool hasExpandedCode = false; ///< A pass has put in instructions that analysis has not seen.
    bool isCallDepthLimited = false;
    bool hasExtensionView = false;
    bool allowsPixelEarlyOut = false;
    /// A pixel translator has ended threads early after a discard, or planned to.
    bool hasPixelEarlyOut = false;
    /// A pixel barrier waits for its fence to complete.
    bool hasPixelCommittedFence = false;
    /// A fence of the vec4 path waits for the view writes before it to complete.
    bool hasVec4CommittedFence = false;

    // Set by the front ends.
    TARN_FLOAT_DENORM_MODE floatDenormModes[g_cFloatPrecisionCount] = {};
    bool isRefactoringForbidden = false;
    bool hasOptionOverride = false;  ///< No multiply-add fusion.
    bool needsExactDivision = false; ///< Float divisions keep their full precision: no reciprocal form.
    SConsumedOutputs consumedOutputs;
    uint32_t programWord = 0; ///< An OpenGL client's own word.
    uint32_t stageLinkWord = 0;
};

} // namespace TARN
