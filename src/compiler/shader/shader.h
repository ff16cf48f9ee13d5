// The shader object: one shader of one stage, from the moment a front end starts to describe it until the client gives it
// back. Front ends write declarations and IL into it, the compiler context prepares the IL, and a compile entry locks it
// and hands it to a stage driver. The stage classes derive from it.
#pragma once

#include "compiler/shader/program_data.h"
#include "compiler/target/instrumentation_block.h"
#include "compiler/target/options.h"
#include "compiler/target/stage_binding_info.h"
#include "compiler/target/target.h"
#include "platform/platform.h"

#include <tarn/compile_levels.h>
#include <tarn/il_opcode.h>
#include <tarn/il_usage.h>
#include <tarn/shader_channel.h>
#include <tarn/shader_enums.h>

#include <span>

namespace TARN
{

class CShaderCompiler;
class CShaderInstruction;
class CShaderResourceBaseDecl;
class CShaderStream;
struct SGatherConstantTable;
struct STypedUAVFormat;

/// Which calls of a subroutine are inlined.
enum class CALL_MODE : uint32_t
{
    NEVER_INLINE = 1,
    ALWAYS_INLINE = 2,
    INLINE_WITHIN_BUDGET = 3,
    INLINE_WHEN_POSSIBLE = 4,
    NOT_SET = 5,
};

/// The registers of a register space that one declaration stands for.
struct SRegisterBounds
{
    uint32_t lower = 0;
    uint32_t upper = 0; ///< UINT32_MAX for an unbounded range.
    uint32_t space = 0;
};

struct SViewOrdering
{
    bool isCoherent = false;
    bool isRasterizerOrdered = false;
};

struct STypedViewFormat
{
    SHADER_RESOURCE_TYPE type = {};
    SURFACE_FORMAT surfaceFormat = {};
    SHADER_UAV_ACCESS_MODE accessMode = {};
    SHADER_RESOURCE_RETURN_TYPE returnType = {};
};

/// The capacities of the declarations that a stage class creates; 0 for one that the stage doesn't have.
struct SStageCapacities
{
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    uint32_t inputSignature = 0;
    uint32_t outputSignature = 0;
};

/// Values of the client's that the shader only carries: into clones and, for the flags, through its stream.
struct SStreamFlags
{
    bool first = false;
    bool isFromOpenGL = false; ///< Not inherited by a clone.
    bool hasBlock = false;
    uint8_t block[48] = {};
};

class CShader : public CRefCounted
{
public:
    ~CShader() override;
    CShader& operator=(const CShader&) = delete;

    // ---- Identity

    SHADER_TYPE GetStage() const { return m_stage; }
    SHADER_VERSION_TYPE GetVersion() const { return m_version; }
    bool IsPixelOrCompute() const { return m_stage == SHADER_TYPE::PIXEL || m_stage == SHADER_TYPE::COMPUTE; }

    /// Null for an OpenCL shader that has not been bound to a context yet.
    const CTarget* GetTarget() const { return m_target; }
    void SetTarget(CTarget* target) { m_target = target; }
    /// The target as the context that it is. A template, because only callers above this layer know that class.
    template <class Compiler = CShaderCompiler>
    Compiler* GetCompiler() const
    {
        return static_cast<Compiler*>(m_target);
    }
    CLIENT GetClient() const { return m_target ? m_target->GetClient() : CLIENT::OPENCL; }
    RENDER_CORE_FAMILY GetRenderCoreFamily() const
    {
        return m_target ? m_target->GetRenderCoreFamily() : RENDER_CORE_FAMILY::UNKNOWN;
    }
    bool Has(WORKAROUND workaround) const { return m_target && m_target->Has(workaround); }

    const SStageBindingInfo& GetBindingInfo() const { return m_bindingInfo; }
    void SetBindingInfo(const SStageBindingInfo& bindingInfo) { m_bindingInfo = bindingInfo; }
    /// The sampling flags of the stage record: while they are 0, view counters are counted by the view's own atomics.
    uint32_t GetSamplingFlags() const { return m_samplingFlags; }
    void SetSamplingFlags(uint32_t flags) { m_samplingFlags = flags; }

    /// A compile entry holds this for the whole compile and never waits for it.
    CCriticalSection& GetCompileLock() { return m_compileLock; }

    // ---- Program data

    SShaderProgramData& GetProgramData() { return *m_program; }
    const SShaderProgramData& GetProgramData() const { return *m_program; }
    /// False for a clone.
    bool OwnsProgramData() const { return static_cast<bool>(m_ownedProgram); }
    bool IsFinal() const { return m_program->isFinal; }

    // The shader's own declarations.
    CShaderInputDecl* GetInputDeclarations() const { return m_program->inputs.Get(); }
    CShaderOutputDecl* GetOutputDeclarations() const { return m_program->outputs.Get(); }
    CShaderDecl* GetTemporaryDeclarations() const { return m_program->temporaries.Get(); }
    CShaderIndexedTemporaryArrayDecl* GetIndexedTemporaryArrayDeclarations() const
    {
        return m_program->indexedTemporaryArrays.Get();
    }
    CShaderResourceDecl* GetTGSMDeclarations() const { return m_program->tgsm.Get(); }

    // What the phases of a hull shader share with it.
    CShaderResourceDecl* GetResourceDeclarations() const { return Shared().resources.Get(); }
    CShaderResourceDecl* GetViewDeclarations() const { return Shared().views.Get(); }
    CShaderSamplerDecl* GetSamplerDeclarations() const { return Shared().samplers.Get(); }
    CShaderFiniteDecl* GetConstantRegisterDeclarations() const { return Shared().constantRegisters.Get(); }
    CShaderConstantBufferDecl* GetConstantBufferDeclarations() const { return Shared().constantBuffers.Get(); }
    CShaderOutputDecl* GetInputSignature() const { return Shared().inputSignature.Get(); }
    CShaderOutputDecl* GetOutputSignature() const { return Shared().outputSignature.Get(); }
    CShaderInterfaceDecl* GetInterfaceDeclarations() const { return Shared().interfaces.Get(); }
    CShaderFunctionTableDecl* GetFunctionTableDeclarations() const { return Shared().functionTables.Get(); }
    CShaderFunctionBodyDecl* GetFunctionBodyDeclarations() const { return Shared().functionBodies.Get(); }
    CConstantPushTable* GetConstantBufferLayouts() const { return Shared().pushTable.Get(); }
    const SCallBufferRecord* GetStageParameterBlock() const { return Shared().stageParameterBlock.Get(); }
    uint32_t GetInterfaceBaseSlotCount() const { return Shared().interfaceInstanceCount; }
    bool UsesCycleCounter() const { return Shared().usesCycleCounter; }

    /// Samplers, resources, constant buffers, views or shared memory; null for any other type.
    CShaderResourceBaseDecl* GetDeclarationsByRegisterType(IL_REGISTER_TYPE type) const;

    // ---- What only some stages have

    virtual CShaderResourceDecl* GetStageSharedMemoryDeclarations() const { return nullptr; }
    /// Private memory.
    virtual CShaderResourceDecl* GetStageMemoryDeclarations() const { return nullptr; }
    /// Pointer registers.
    virtual CShaderDecl* GetStageRegisterDeclarations() const { return nullptr; }
    virtual bool IsStageRegisterDeclared(uint32_t) const { return false; }
    /// Whether a register selects the vertex of some input operand.
    virtual bool GetInputAccessRegisterFlag() const { return false; }
    virtual void SetInputAccessRegisterFlag(bool) {}
    virtual bool IsPrimitiveIDForced() const { return false; }
    /// The header in front of the registers of each vertex of a geometry or hull shader's input, in pairs of rows: one, or
    /// two when the stage before wrote clip or cull distances.
    virtual uint32_t GetInputVertexHeaderLength() const { return 1; }
    /// The patch-constant signature of a hull shader and its phases; none elsewhere.
    virtual CShaderOutputDecl* GetStagePatchConstantSignature() const { return nullptr; }
    /// Whether a SYNC of the shader makes the threads of its group or patch wait for each other.
    virtual bool SynchronizesThreads() const { return false; }
    virtual bool IsPatchInputDeclared(IL_REGISTER_TYPE, uint32_t, bool /*isIndirect*/) const { return false; }
    virtual bool IsPatchConstantOutputDeclared(IL_REGISTER_TYPE, uint32_t, bool /*isIndirect*/) const { return false; }
    virtual bool IsPixelToSampleRegister(uint32_t) const { return false; }
    /// Whether the inputs leave room in the payload for pushed constants.
    virtual bool CheckInputPayload() { return true; }
    /// Whether relatively addressed inputs are read from one combined array.
    bool IsInputArrayJoined() const { return m_stage == SHADER_TYPE::GEOMETRY && GetInputAccessRegisterFlag(); }

    // ---- Declaring registers. A number beyond a declaration's capacity is ignored.

    virtual void DeclareInput(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    virtual void DeclareIndexedInput(uint32_t first, uint32_t last);
    virtual void DeclareOutput(uint32_t number, SHADER_USAGE usage, uint32_t usageIndex, SHADER_MASK mask);
    virtual void DeclareIndexedOutput(uint32_t first, uint32_t last);
    void SetOutputInvariant(uint32_t number);
    void DeclareInputSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void DeclareOutputSignature(uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
    void SetUsesCycleCounter() { m_program->usesCycleCounter = true; }
    /// Keeps of each input only the channels whose set, one for each of x, y, z and w, holds the register.
    void RestrictInputMasks(std::span<const uint32_t, 4> registersByChannel);

    virtual void DeclareTemporaryRegister(uint32_t number);
    virtual void DeclareTemporaryRegisters(uint32_t count);
    void DeclareConstantRegister(uint32_t number);

    virtual void DeclareIndexedTemporaryArray(uint32_t array, uint32_t size);
    void UnDeclareIndexedTemporaryArray(uint32_t array);
    void SetIndexedTemporaryArraySize(uint32_t array, uint32_t size);
    /// Promotes a channel of the array to registers in the dispatch mode `row`.
    virtual void MarkIndexedTemporaryArrayChannel(uint32_t array, uint32_t row, SHADER_CHANNEL channel);
    virtual void AddIndexedTemporaryArrayMask(uint32_t array, SHADER_MASK mask);
    /// The array is written at an index that a register gives, which limits the dispatch modes it may be promoted in.
    virtual void MarkIndexedTemporaryArrayWrittenThroughRegister(uint32_t array);
    /// The array is accessed in a way that keeps it from being promoted.
    void KeepIndexedTemporaryArrayInMemory(uint32_t array);

    // ---- Declaring bindings

    void DeclareResource(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType);
    void DeclareResourceRange(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType,
                              const SRegisterBounds& bounds);
    void DeclareRawBuffer(uint32_t slot);
    void DeclareRawBufferRange(uint32_t slot, const SRegisterBounds& bounds);
    void DeclareStructuredBuffer(uint32_t slot, uint32_t stride);
    void DeclareStructuredBufferRange(uint32_t slot, const SRegisterBounds& bounds, uint32_t stride);

    void DeclareUAV(uint32_t slot, SHADER_RESOURCE_TYPE type, SHADER_RESOURCE_RETURN_TYPE returnType, SViewOrdering ordering);
    void DeclareUAVTyped(uint32_t slot, const STypedViewFormat& format, SViewOrdering ordering);
    void DeclareUAVTypedRange(uint32_t slot, const SRegisterBounds& bounds, const STypedViewFormat& format,
                              SViewOrdering ordering);
    void DeclareUAVRaw(uint32_t slot, SViewOrdering ordering);
    void DeclareUAVRawRange(uint32_t slot, const SRegisterBounds& bounds, SViewOrdering ordering);
    void DeclareUAVStructured(uint32_t slot, uint32_t stride, SViewOrdering ordering);
    void DeclareUAVStructuredRange(uint32_t slot, const SRegisterBounds& bounds, uint32_t stride, SViewOrdering ordering);

    /// Only the first declaration with a stride of whole words counts.
    void DeclareTGSMStructured(uint32_t slot, uint32_t stride);
    void DeclareSampler(uint32_t slot, SHADER_SAMPLER_TYPE type);
    void DeclareSamplerRange(uint32_t slot, SHADER_SAMPLER_TYPE type, const SRegisterBounds& bounds);
    bool UsesExtendedSamplerRange() const;

    /// Leaves the constant-buffer mask alone, unlike the two that follow.
    void DeclareConstantBuffer(uint32_t slot);
    void DeclareConstantBufferUsed(uint32_t slot);
    void DeclareConstantBufferRange(uint32_t slot, const SRegisterBounds& bounds, uint32_t sizeInRows);
    void UnDeclareConstantBuffer(uint32_t slot);
    uint32_t GetConstantBufferCapacity() const;

    /// Replaces the immediate constants; false, leaving none, when out of memory.
    [[nodiscard]] bool DeclareImmediateConstantBuffer(std::span<const uint32_t> words);
    /// False, changing nothing, without any word or when out of memory.
    [[nodiscard]] bool AppendImmediateConstants(std::span<const uint32_t> words);
    uint32_t GetImmediateConstantCount() const { return m_program->immediateConstants.Size(); }
    uint32_t GetImmediateConstantBytes() const { return GetImmediateConstantCount() * 4; }
    uint32_t GetImmediateConstantBufferSlot() const { return m_bindingInfo.GetImmediateConstantBufferSlot(); }
    /// The 16-byte rows of the immediate constants that the shader reads at their slot: its own, or where it has none, as in
    /// a hull phase, those of the shader whose declarations it uses.
    uint32_t GetImmediateConstantRows() const;

    /// The register and space that an operand in declaration `slot` names. From version 5 on a declaration is a range, in
    /// which the operand picks a register relatively (giving the first) or by `immediateIndex`.
    ErrorCode ResolveResourceRange(IL_REGISTER_TYPE type, uint32_t slot, bool isRelative, bool isImmediate,
                                   uint32_t immediateIndex, SRegisterReference& reference) const;

    // ---- Dynamic linkage

    void DeclareFunctionBody(uint32_t body);
    ErrorCode DeclareFunctionTable(uint32_t table, std::span<const uint32_t> bodies);
    /// Declares `arraySize` instances from `first` on, to which any of `tables` may be bound.
    ErrorCode DeclareInterface(uint32_t first, uint32_t arraySize, uint32_t callSites, std::span<const uint32_t> tables);
    /// Gives every table entry that repeats a function body a copy of it under a new number.
    ErrorCode MakeFunctionBodiesUnique();
    /// The call-buffer slot of an instance's call site.
    [[nodiscard]] bool GetInterfaceSlot(uint32_t instance, uint32_t callSite, uint32_t& slot) const;
    [[nodiscard]] bool GetInterfaceSlotOffset(uint32_t instance, uint32_t extraSlots, uint32_t callSite,
                                              uint32_t& wordOffset) const;
    /// The size of the whole call buffer.
    uint32_t GetInterfaceSlotCount() const;
    /// The call site's row of the interface's matrix: the body that each of its tables holds there.
    ErrorCode GetInterfaceStrideAndOffset(uint32_t instance, uint32_t callSite, std::span<const uint32_t>& bodies) const;
    /// A new table; empty when it cannot be built.
    CRefPtr<CLinkageTable> GetLinkageTable() const { return CLinkageTable::Build(*this); }

    // ---- The main instruction list

    /// Appends a copy. With a location, `instruction` first gets the location's entry number as its IL index.
    virtual ErrorCode AppendInstruction(CShaderInstruction& instruction, SDebugLocation location);
    ErrorCode AppendInstruction(CShaderInstruction& instruction) { return AppendInstruction(instruction, {}); }
    /// Appends an empty instruction for the caller to fill in and then pass to AssignILIndex.
    ErrorCode NewInstruction(CShaderInstruction*& instruction);
    void AssignILIndex(CShaderInstruction& instruction) const;

    /// Possibly compressed.
    CShaderInstructionList& GetMainList() const { return *m_program->mainList; }
    void SetMainList(CShaderInstructionList& list);
    bool IsMainListEmpty() const;
    uint32_t GetInstructionCount() const;
    // These three expand the list.
    ErrorCode GetInstruction(uint32_t index, CShaderInstruction*& instruction) const;
    ErrorCode GetInstructionCopy(uint32_t index, CShaderInstruction& copy) const;
    ErrorCode TakeMainListInstruction(uint32_t index, CShaderInstructionList& target);
    ErrorCode WriteMainListStream();
    ErrorCode CompressMainList();
    /// The main list and those of all functions.
    ErrorCode CompressInstructionLists();

    uint64_t GetHash() const { return m_hash; }
    void SetHash(uint64_t hash) { m_hash = hash; }
    uint64_t ComputeHash() const;
    virtual void UpdateHash() { m_hash = ComputeHash(); }

    // ---- Functions

    /// All functions, list by list.
    CFunctionRange Functions() const { return CFunctionRange(m_program->functionLists, std::size(g_cFunctionLists)); }
    CFunctionRange Functions(FUNCTION_LIST list) const { return CFunctionRange(&FunctionListSlot(list), 1); }
    // Null or 0 where the list or the function is missing.
    CShaderFunctionList* GetFunctionList(FUNCTION_LIST list) const { return FunctionListSlot(list).Get(); }
    uint32_t GetFunctionCount(FUNCTION_LIST list) const;
    CShaderFunction* GetFunction(FUNCTION_LIST list, uint32_t index) const;
    CShaderFunction* FindFunction(FUNCTION_LIST list, uint32_t id) const;
    /// The main program.
    CShaderFunction* GetFirstFunction() const { return GetFunction(FUNCTION_LIST::MAIN, 0); }
    /// Whether any function lies on a recursion cycle.
    bool HasFlaggedSubFunction() const;
    /// Whether the main program reaches the function through its calls; every function counts as reached while no call
    /// graph has been built.
    bool IsReachedFromMain(const CShaderFunction& function) const;

    /// Files the function in the list of its kind.
    ErrorCode AddFunction(CShaderFunction& function);
    /// Creates, without filing them, the functions of a body and of its copies: at most `capacity`, or none.
    ErrorCode CreateBodyFunctions(uint32_t body, uint32_t capacity, CArray<CRefPtr<CShaderFunction>>& functions) const;
    ErrorCode ResetFunctionLists();
    ErrorCode WriteFunctionStreams();
    ErrorCode CompressFunctionLists();
    /// Frees the instruction objects of every function between translations, those of hull phases too; whoever reads a
    /// function's instructions afterwards expands its list first (GetInstructions does).
    ErrorCode SetAsideFunctionLists();

    // ---- The steps of IL preparation

    /// Validates and analyses every instruction of the main list.
    virtual ErrorCode ValidateProgram();
    ErrorCode ValidateInstruction(const CShaderInstruction& instruction) const;
    /// Fails where the programs, which one binding table serves, reach one of its entries through ranges in two register
    /// spaces. Validation checks each program by itself.
    static ErrorCode CheckBindingEntrySharing(std::span<const CShader* const> programs);
    /// Records in the program data what the instruction does.
    virtual ErrorCode AnalyzeInstruction(const CShaderInstruction& instruction);
    void RecordInputUses();
    ErrorCode MarkPartialPrecision();
    ErrorCode ResetPrecision();
    /// Whether the square root of a double stays one instruction: where the workarounds do not ask for its expansion, and
    /// only from LoomC on, since the translators of LoomA and LoomB have none (and one of their products leaves that
    /// workaround off).
    bool KeepsSqrtF64() const
    {
        return GetRenderCoreFamily() >= RENDER_CORE_FAMILY::LOOM_C && !Has(WORKAROUND::EXPAND_DIV_SQRT_F64);
    }

    /// Says which output channels the next stage reads: a channel mask for each register in `registerMask`, lowest first.
    /// A mask of all ones changes nothing.
    void SetInputComponentMasks(uint32_t registerMask, const uint32_t* channelMasks);
    /// The channels of an output that the next stage or the hardware before it reads.
    SHADER_MASK GetNeededOutputChannels(uint32_t number) const;
    void PruneUnconsumedOutputs();

    /// Compresses the declarations and makes the program final.
    virtual ErrorCode FinalizeDeclarations();
    virtual ErrorCode CompressDeclarations();
    void UpdateOutputSummary();
    bool HasClipCullDistances() const { return m_program->hasClipCullDistances; }
    uint32_t GetClipDistanceMask() const { return m_program->clipDistanceMask; }
    uint32_t GetCullDistanceMask() const { return m_program->cullDistanceMask; }
    uint32_t GetOutputSlot(uint32_t number) const { return number < g_cOutputSlotCount ? m_program->outputSlots[number] : 0; }

    CALL_MODE GetCallMode() const { return m_callMode; }
    void SetCallMode(CALL_MODE mode) { m_callMode = mode; }
    /// One more than the highest constant register, once constants have been pushed.
    uint32_t GetPreparedConstantRegisterCount() const { return m_preparedConstantRegisterCount; }
    void SetPreparedConstantRegisterCount(uint32_t count) { m_preparedConstantRegisterCount = count; }

    // ---- Tables for the output record

    /// The entries are the caller's, to be freed with FreeAligned. False when out of memory.
    [[nodiscard]] bool BuildGatherConstantTable(SGatherConstantTable& table) const;
    ErrorCode BuildTypedUAVFormatTable();
    std::span<const STypedUAVFormat> GetTypedUAVFormats() const;
    /// The records are the caller's, to be freed with FreeAligned. False when out of memory.
    [[nodiscard]] bool CopyTypedUAVFormatTable(uint32_t& count, STypedUAVFormat*& records) const;

    // ---- Settings

    OPTIMIZER_LEVEL GetOptimizerLevel() const { return m_optimizerLevel; }
    void SetOptimizerLevel(OPTIMIZER_LEVEL level) { m_optimizerLevel = level; }
    virtual SSwitchTable& GetSwitches() { return m_switches; }
    virtual SOptionTable& GetOptions() { return m_options; }
    const SSwitchTable& GetSwitches() const { return const_cast<CShader*>(this)->GetSwitches(); }
    const SOptionTable& GetOptions() const { return const_cast<CShader*>(this)->GetOptions(); }
    const SStageOverrides& GetStageOverrides() const { return m_overrides; }
    // Each sets the value now and keeps it when the defaults are built.
    void SetCompilerSwitch(SWITCH which, uint32_t value);
    void SetCompilerOption(OPTION which, uint32_t value);
    /// Takes over the switches, options and overrides of `source`.
    void CopySettingsFrom(const CShader& source);

    /// An unknown precision is ignored.
    void SetFloatDenormMode(TARN_FLOAT_PRECISION precision, TARN_FLOAT_DENORM_MODE mode);
    TARN_FLOAT_DENORM_MODE GetFloatDenormMode(TARN_FLOAT_PRECISION precision) const;
    /// Whether the program's float arithmetic of `precision` keeps denormals on `family`; otherwise it reads and writes them
    /// as zeros of their sign.
    bool KeepsFloatDenormals(TARN_FLOAT_PRECISION precision, RENDER_CORE_FAMILY family) const;
    /// Forbids or allows the float rewrites which may change a result.
    void SetRefactoringForbidden(bool isForbidden) { m_program->isRefactoringForbidden = isForbidden; }
    void SetOptionOverride() { m_program->hasOptionOverride = true; }
    /// When set, IL preparation does not fuse multiplies and adds.
    bool GetFrontEndFlag() const { return m_frontEndFlag; }
    void SetFrontEndFlag(bool flag) { m_frontEndFlag = flag; }
    uint32_t GetStageLinkWord() const { return m_program->stageLinkWord; }
    void SetStageLinkWord(uint32_t word) { m_program->stageLinkWord = word; }
    SStreamFlags& GetStreamFlags() { return m_streamFlags; }
    /// A mark that optimizer passes keep on the shader while they run.
    bool GetOptimizerScratchFlag() const { return m_optimizerScratchFlag; }
    void SetOptimizerScratchFlag(bool flag) { m_optimizerScratchFlag = flag; }

    // ---- Outcome of the last compile

    /// Written by the SIMD stage drivers' factories and the LoomD vertex selector's factory with the success of their
    /// compile, so that a selector's fall-back and the compile entry can see how an attempt ended.
    bool HasCompileSucceeded() const { return m_compileResult.hasSucceeded; }
    /// Set when a SIMD compile failed because the optimizer asked for another run that the generation does not allow.
    bool IsVec4RetryRequested() const { return m_compileResult.isVec4RetryRequested; }
    void RecordCompileResult(ErrorCode status) { m_compileResult.hasSucceeded = status.Succeeded(); }
    void RecordVec4RetryRequest(bool isRequested) { m_compileResult.isVec4RetryRequested = isRequested; }

    // ---- Source positions

    /// Null for a clone.
    CShaderDebugLocationInfo* GetDebugLocationInfo() const { return m_debugLocations.Get(); }
    /// Whether the instructions' IL indices mean something to the client.
    bool HasLocationInfo() const;
    void FinalizeDebugLocations();
    ErrorCode CopyDebugLocations(const CShaderDebugLocationInfo* source);
    /// Where an OpenCL kernel starts; line 0 means unknown.
    uint32_t GetSourceLine() const { return m_sourceLine; }
    void SetSourceLine(uint32_t line) { m_sourceLine = line; }
    uint32_t GetSourceFile() const { return m_sourceFile; }
    void SetSourceFile(uint32_t file) { m_sourceFile = file; }

    // ---- Instrumentation

    const SInstrumentationBlock& GetInstrumentationBlock() const { return m_instrumentation; }
    void SetInstrumentationBlock(const SInstrumentationBlock& block) { m_instrumentation = block; }
    INSTRUMENTATION_MODE GetInstrumentationMode() const { return m_instrumentation.mode; }
    void SetInstrumentationMode(INSTRUMENTATION_MODE mode) { m_instrumentation.mode = mode; }
    bool IsInstrumented() const { return m_instrumentation.IsInstrumented(); }
    bool IsInstrumentationModeThreeOrFive() const { return m_instrumentation.IsPatched(); }
    /// A front end calls this before it translates each of the client's instructions.
    virtual ErrorCode InstrumentNextInstruction();
    ErrorCode InstrumentLoopPoint();
    /// Puts the markers of all points into a main list that is already complete.
    ErrorCode InsertInstrumentation();

    // ---- Copies

    /// An object that shares this one's program data; empty on failure and once the program is final.
    virtual CRefPtr<CShader> Clone() = 0;
    /// An object with program data of its own; empty on failure and for stages that cannot be duplicated.
    virtual CRefPtr<CShader> Duplicate(bool /*withInstructions*/) const { return {}; }
    /// Declares here what `source` declares, apart from inputs, outputs, signatures and immediate constants.
    ErrorCode CopyProgramFrom(const CShader& source, bool withInstructions);

    // Vertex, geometry and pixel shaders have a flat form. For the other stages these fail without a reason.
    ErrorCode CalculateStreamSize(uint32_t& size);
    /// The caller provides the calculated size at `cursor`, which is advanced.
    ErrorCode WriteToStream(uint8_t*& cursor, uint32_t& bytesWritten);
    /// Fills a new shader of the stream's stage and version from at most `size` bytes.
    ErrorCode ReadFromStream(const uint8_t*& cursor, uint32_t size);

protected:
    CShader(CTarget* target, const SStageBindingInfo& bindingInfo, SHADER_VERSION_TYPE version, SHADER_TYPE stage);
    /// Makes a clone, which keeps the owner of the program data alive.
    CShader(const CShader& source);

    /// Clears the settings and creates the program data, unless there is some. Overrides call this first.
    virtual ErrorCode Initialize();
    /// Does nothing in a clone.
    ErrorCode CreateStageDeclarations(const SStageCapacities& capacities);
    /// The shader whose bindings, signatures and interfaces this one uses: itself, or the hull shader of a phase.
    virtual const CShader& GetDeclarationHost() const { return *this; }
    /// The stage's own checks, after every instruction has passed.
    virtual ErrorCode FinishValidation() { return ErrorCode::Ok(); }
    /// InstrumentNextInstruction for a shader whose instructions go to `list`, which may be null.
    ErrorCode AdvanceInstrumentation(CShaderInstructionList* list, bool mayInsertMarker);
    /// Passes the fields of the stage's own record through the stream.
    virtual void TransferStageRecord(CShaderStream&) {}

private:
    SShaderProgramData& Shared() const { return *GetDeclarationHost().m_program; }
    CRefPtr<CShaderFunctionList>& FunctionListSlot(FUNCTION_LIST list) const
    {
        return m_program->functionLists[static_cast<uint32_t>(list)];
    }
    ErrorCode CreateProgramData();
    ErrorCode AppendMarkerIfDue(IL_OPCODE marker, uint32_t profileIndex);
    ErrorCode TransferObject(CShaderStream& stream);

    SHADER_VERSION_TYPE m_version;
    SHADER_TYPE m_stage;
    CTarget* m_target;
    SStageBindingInfo m_bindingInfo;
    uint32_t m_samplingFlags = 0;
    CCriticalSection m_compileLock;

    SShaderProgramData* m_program = nullptr;
    COwnedPtr<SShaderProgramData> m_ownedProgram;
    CRefPtr<const CShader> m_programOwner; ///< In a clone.
    uint64_t m_hash = 0;

    OPTIMIZER_LEVEL m_optimizerLevel = OPTIMIZER_LEVEL::LEVEL_1;
    CALL_MODE m_callMode = CALL_MODE::NOT_SET;
    SSwitchTable m_switches;
    SOptionTable m_options;
    SStageOverrides m_overrides;
    SStreamFlags m_streamFlags;
    bool m_frontEndFlag = false;
    struct
    {
        bool hasSucceeded = false;
        bool isVec4RetryRequested = false;
    } m_compileResult;
    bool m_optimizerScratchFlag = false;

    SInstrumentationBlock m_instrumentation;
    uint32_t m_instructionCounter = 0;    ///< The IL index of the client's current instruction.
    uint32_t m_instrumentationCursor = 0; ///< The next point.
    /// How many instructions of which list InstrumentNextInstruction has already numbered.
    CRefPtr<CShaderInstructionList> m_numberedList;
    uint32_t m_numberedCount = 0;

    CRefPtr<CShaderDebugLocationInfo> m_debugLocations;
    uint32_t m_sourceLine = 0;
    uint32_t m_sourceFile = 0;

    uint32_t m_preparedConstantRegisterCount = 0;
    CArray<STypedUAVFormat> m_typedUAVFormats;
};

// What CShader does to its own input and output declarations, for stage classes that have further ones.
void DeclareInputChannels(CShaderInputDecl& inputs, uint32_t number, SHADER_USAGE usage, SHADER_MASK mask);
void DeclareOutputChannels(CShaderOutputDecl& outputs, uint32_t number, SHADER_USAGE usage, uint32_t usageIndex,
                           SHADER_MASK mask);
void DeclareIndexedInputRange(CShaderInputDecl& inputs, uint32_t first, uint32_t last);

template <class Declaration, class... Capacity>
ErrorCode CreateDeclaration(COwnedPtr<Declaration>& owner, Capacity... capacity)
{
    Declaration* created = nullptr;
    const ErrorCode status = Declaration::Create(capacity..., created);
    owner.Reset(created);
    return status;
}

} // namespace TARN
