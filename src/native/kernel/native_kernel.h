// The GPU program under assembly. A stage driver points the kernel at a buffer, lowering appends words to it (through
// CNativeEmitter), and the finishing passes then rewrite the buffer in place.
#pragma once

#include "compiler/target/options.h"
#include "compiler/target/target.h"
#include "native/compaction/linkage_record.h"
#include "native/encoding/code_remapper.h"
#include "native/encoding/message_descriptor.h"
#include "native/encoding/native_3src_encoder.h"
#include "native/encoding/native_decoder.h"
#include "native/kernel/block_end_list.h"
#include "native/kernel/label_table.h"
#include "support/ref_counted.h"

#include <tarn/il_register_type.h>

namespace TARN
{

class CChunkBuffer;
class CInstructionOriginRecorder;
class CKernelProgram;
class CShader;
class CShaderFunctionBodyDecl;
class CShaderFunctionTableDecl;
class CShaderInterfaceDecl;
struct SInstrumentationBlock;
struct SCompilerOutputCommon;
struct SStageBindingInfo;

/// A shader's declarations of dynamic linkage.
struct SLinkageDeclarations
{
    const CShaderInterfaceDecl* interfaces = nullptr;
    CShaderFunctionTableDecl* tables = nullptr;
    const CShaderFunctionBodyDecl* bodies = nullptr;
};

/// Which code of a shader is being emitted.
enum class PROGRAM_PART : uint32_t
{
    NONE = 0,
    VERTEX = 1,
    HULL = 2,
    DOMAIN_SHADER = 3,
    GEOMETRY = 4,
    RESERVED_5 = 5,
    RESERVED_6 = 6,
    PIXEL_SIMD8 = 7,
    PIXEL_SIMD16 = 8,
    PIXEL_SIMD32 = 9,
    COMPUTE_SIMD8 = 10,
    COMPUTE_SIMD16 = 11,
    COMPUTE_SIMD32 = 12,
};

/// One kernel object holds up to this many variants of a program, one for each SIMD width.
inline constexpr uint32_t g_cKernelVariantCount = 3;

class CNativeKernel : public CRefCounted
{
public:
    /// Label ids up to this one belong to the IR; NewLabelId gives the later ones.
    static constexpr uint32_t g_cLastProgramLabelId = 0x10000;
    static constexpr uint32_t g_cNoResourceWord = UINT32_MAX;

    /// The target has to outlive the kernel. The factories call this and then Initialize.
    explicit CNativeKernel(const CTarget& target, const SStageBindingInfo* bindingInfo = nullptr);
    CNativeKernel(const CNativeKernel&) = delete;
    CNativeKernel& operator=(const CNativeKernel&) = delete;
    ~CNativeKernel() override;

    virtual ErrorCode Initialize();
    /// Forgets the labels and the instruction count; the buffer is the driver's.
    void Reset();

    // ---- The target and its instruction tools

    const CTarget& GetTarget() const { return m_target; }
    const PLATFORM_STR& GetPlatform() const { return m_target.GetPlatform(); }
    RENDER_CORE_FAMILY GetRenderCoreFamily() const { return m_target.GetRenderCoreFamily(); }
    const SHardwareCapabilities& GetCapabilities() const { return m_target.GetCapabilities(); }
    const SHardwareWorkarounds& GetWorkarounds() const { return m_target.GetWorkarounds(); }
    bool Has(WORKAROUND workaround) const { return m_target.Has(workaround); }

    const SNativeLayout& Layout() const { return m_decoder->Layout(); }
    const CMessageDescriptorEncoder& Descriptors() const { return *m_descriptorEncoder; }
    const CCodeRemapper& Remapper() const { return *m_remapper; }
    CNativeEncoder& Encoder() { return *m_encoder; }
    CNative3SrcEncoder& Encoder3Src() { return *m_encoder3Src; }
    /// A decoder of its own for the caller, loaded with `word`.
    CNativeDecoder Decode(const SNativeWord& word) const
    {
        CNativeDecoder decoder = *m_decoder;
        decoder.Load(word);
        return decoder;
    }
    CNativeDecoder Decode(const SNativeWord&&) const = delete;

    // ---- The code

    /// Not owned; the driver changes it between variants.
    void SetBuffer(CChunkBuffer* buffer) { m_buffer = buffer; }
    CChunkBuffer* GetBuffer() const { return m_buffer; }
    /// The byte offset of the next instruction; 0 without a buffer.
    uint32_t GetCodeSize() const;
    /// The code before compaction, valid until something is appended. Fails without a buffer.
    ErrorCode GetWords(std::span<SNativeWord>& words) const;
    uint32_t GetInstructionCount() const { return m_instructionCount; }

    /// Applies the hardware's rules for the control register and for the upper channel groups to `word`, then copies it to
    /// the end of the code. Fails without a buffer, and for a compare of channels 16 and up into flag subregister 0.
    ErrorCode AppendInstruction(SNativeWord& word);
    /// The shared-function flag: whether any send so far went to a port through which memory can be written.
    bool UsesMemoryPort() const { return m_usesMemoryPort; }

    // ---- Labels

    uint32_t NewLabelId() { return ++m_lastLabelId; }
    /// Defines the label at the current end of the code.
    ErrorCode AddLabel(uint32_t labelId) { return AddLabelAt(labelId, GetCodeSize()); }
    /// A second definition of a label replaces the first.
    ErrorCode AddLabelAt(uint32_t labelId, uint32_t byteOffset);
    std::optional<uint32_t> FindLabelOffset(uint32_t labelId) const { return m_labels.Find(labelId); }
    /// Without labels, defining one fails and ResolveBranches does nothing.
    void SetLabelsEnabled(bool areEnabled) { m_areLabelsEnabled = areEnabled; }

    ErrorCode EmitJumpToLabel(uint32_t labelId);
    /// Puts a call in front of the last word, with that word as its target.
    ErrorCode EmitCallToLastWord();

    // ---- Subroutine linkage

    /// Each variant has a record of its own.
    void SetLinkageRecordIndex(uint32_t variant);
    /// The next word starts a function body.
    ErrorCode RecordFunctionEntry(uint32_t body);
    /// The next word is the branch of an interface call.
    ErrorCode RecordCallSite(uint32_t interfaceId, uint32_t callSite);
    /// Writes into the function tables how far each body is from its call site. The buffer holds the variant's final code.
    ErrorCode ResolveLinkageRecord(const SLinkageDeclarations& declarations, uint32_t variant);
    /// ResolveLinkageRecord for every variant that has call sites.
    ErrorCode ResolveLinkage(const SLinkageDeclarations& declarations);
    void ClearLinkageRecord(uint32_t variant);

    // ---- Finishing passes, in the order in which they run. The block scheduler comes after FixupSends.

    /// Replaces the label ids of the branches from `startOffset` on by distances, and rewrites the code around those that
    /// cannot reach their targets. Where branches may need no-operations after them, it switches the shader's block scheduling
    /// on in `options`, or off if one was needed.
    ErrorCode ResolveBranches(uint32_t startOffset = 0, SOptionTable* options = nullptr);
    /// Brings atomic sends up to the send that follows them, and lets neighbours that write one register overlap.
    ErrorCode FixupSends();
    /// Marks the sends whose payload a later send of the block reads again.
    ErrorCode RunSendPayloadPass();
    /// Separates a divide or power from a following instruction that writes several registers.
    ErrorCode InsertMathNops();
    /// Inserts a no-operation into resolved code.
    ErrorCode InsertNopAt(uint32_t byteOffset);
    /// Makes flag and address writes that nothing reads before the end of the thread switch threads.
    ErrorCode MarkEndOfThreadWriters();
    /// Inserts the probes of the instrumentation modes that patch the finished kernel.
    ErrorCode PatchForKernelType(const SInstrumentationBlock& block);
    /// Afterwards the code mixes words of 8 and 16 bytes.
    ErrorCode Compact();
    /// Moves the target of every marked else back by one instruction.
    ErrorCode FixupElse();

    // ---- Blocks

    /// Also makes the block-end list of that part current.
    void SetProgramPart(PROGRAM_PART part);
    /// Makes the part current for the code of a kernel that is about to be emitted into a buffer of its own: the block
    /// ends recorded for an earlier kernel of the same part are dropped, since they index other code.
    void BeginProgramPart(PROGRAM_PART part);
    PROGRAM_PART GetProgramPart() const { return m_programPart; }
    /// Null for PROGRAM_PART::NONE.
    CBlockEndList* GetBlockEnds() const { return m_currentBlockEnds; }
    /// Forgets the block ends of the current part, and which was recorded last, before a program is lowered into it anew:
    /// ends left by an earlier lowering index other code.
    void ClearBlockEnds();
    /// Ends a block at the last word, if that has not been done already.
    ErrorCode RecordBlockEnd();
    /// See CBlockEndList::Split. Fails without a current list.
    ErrorCode SplitBlockEnds(uint32_t byteOffset, uint32_t count);
    /// Kept by the lowering loop while an instruction is to stand in a block of its own.
    bool IsSplittingBlock() const { return m_isSplittingBlock; }
    void SetSplittingBlock(bool isSplitting) { m_isSplittingBlock = isSplitting; }

    // ---- Where IR registers and flags lie

    virtual uint32_t MapRegister(uint32_t irRegister) const { return irRegister; }
    /// In dwords.
    virtual uint32_t MapSubRegister(uint32_t /*irRegister*/) const { return 0; }
    virtual uint32_t GetRegistersPerNativeRegister() const { return 1; }
    virtual uint32_t GetLanesPerRegister() const { return 8; }
    static constexpr uint32_t MapFlagRegister(uint32_t irFlag) { return irFlag / 2; }
    static constexpr uint32_t MapFlagSubRegister(uint32_t irFlag) { return irFlag % 2; }

    // ---- The shader and its bindings

    virtual CShader* GetStageProgram() const { return nullptr; }
    /// The binding-table index of a render target, or of the null target when the shader has none.
    virtual uint32_t GetPixelBindingIndex(uint32_t /*renderTarget*/) const { return 0; }
    /// The binding-table index of the surface that answers sample queries.
    virtual uint32_t GetPixelBindingBase() const { return 0; }
    /// Whether the pixel input is addressed relatively.
    virtual bool IsPixelSlotUsed(uint32_t /*input*/) const { return false; }
    /// The number of the highest pixel input.
    virtual uint32_t GetPixelSlotCount() const { return 0; }

    /// Of kind NONE in a system routine.
    const SStageBindingInfo& GetBindingInfo() const;
    /// The index just past the binding table, where shared memory sits.
    uint32_t GetBindingTableSize() const;
    /// The binding-table index of private memory; 0 without a stage layout.
    uint32_t HasBindingLayout() const;
    /// The binding-table index of a resource, constant buffer or view; that of the null surface when nothing is bound.
    uint32_t GetBindingIndex(IL_REGISTER_TYPE type, uint32_t number) const;
    /// The slot at which a typed view is bound a second time with a readable format, or g_cNoResourceWord.
    uint32_t GetResourceWord(uint32_t index) const
    {
        return index < m_resourceWords.Size() ? m_resourceWords[index] : g_cNoResourceWord;
    }

    // ---- What the driver and lowering tell each other

    uint32_t GetSimdWidth() const { return m_simdWidth; }
    void SetSimdWidth(uint32_t width) { m_simdWidth = width; }
    uint32_t GetComputeWord() const { return m_computeWord; }
    /// The register-use mask: a bit for each of the first 64 binding-table indexes that lowering has marked.
    uint64_t GetUsedSurfaceMask() const { return m_usedSurfaceMask; }
    void MarkSurfaceUsed(uint32_t bindingIndex) { m_usedSurfaceMask |= bindingIndex < 64 ? uint64_t{1} << bindingIndex : 0; }
    /// The register from which the driver builds the thread's last message.
    uint32_t GetThreadEndRegister() const { return m_threadEndRegister; }
    void SetFixedRegisterWrite(uint32_t nativeRegister) { m_threadEndRegister = nativeRegister; }

    // ---- Instruction origins

    /// Null unless the shader asked for them.
    CInstructionOriginRecorder* GetOriginRecorder() const { return m_originRecorder.Get(); }
    /// Hands each variant's origins to an output record, if there is a recorder and a record.
    ErrorCode RunStageHook(SCompilerOutputCommon* output) const;
    /// The origins of a compute kernel.
    virtual std::span<const uint32_t> QueryStageHook() const { return {}; }

protected:
    ErrorCode CreateOriginRecorder(const CKernelProgram& program);
    ErrorCode CollectResourceWords(const CKernelProgram& program);
    void SetComputeWord(uint32_t word) { m_computeWord = word; }

private:
    friend class CBranchResolver;
    friend class CCodeRewrite;

    SKernelLinkageRecord& CurrentLinkageRecord() { return m_linkageRecords[m_linkageRecordIndex]; }

    const CTarget& m_target;
    const SStageBindingInfo* m_bindingInfo;

    std::optional<CMessageDescriptorEncoder> m_descriptorEncoder;
    std::optional<CCodeRemapper> m_remapper;
    std::optional<CNativeDecoder> m_decoder;
    std::optional<CNativeEncoder> m_encoder;
    std::optional<CNative3SrcEncoder> m_encoder3Src;

    CChunkBuffer* m_buffer = nullptr;
    uint32_t m_instructionCount = 0;
    uint32_t m_lastLabelId = g_cLastProgramLabelId;
    bool m_usesMemoryPort = false;

    CLabelTable m_labels;
    bool m_areLabelsEnabled = true;
    SKernelLinkageRecord m_linkageRecords[g_cKernelVariantCount];
    uint32_t m_linkageRecordIndex = 0;

    PROGRAM_PART m_programPart = PROGRAM_PART::NONE;
    CBlockEndList m_blockEnds[g_cKernelVariantCount];
    CBlockEndList* m_currentBlockEnds = nullptr;
    uint32_t m_lastBlockEnd = 0;
    bool m_isSplittingBlock = false;

    uint32_t m_simdWidth = 0;
    uint32_t m_computeWord = 0;
    uint32_t m_threadEndRegister = 0;
    uint64_t m_usedSurfaceMask = 0;
    CWordArray m_resourceWords;
    COwnedPtr<CInstructionOriginRecorder> m_originRecorder;
};

/// A kernel without a shader, for system routines. Empty when out of memory or for a family without encoders.
CRefPtr<CNativeKernel> CreateNativeKernel(const CTarget& target);

} // namespace TARN
