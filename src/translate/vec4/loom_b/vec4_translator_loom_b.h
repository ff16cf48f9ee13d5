// The vec4-path translator of LoomB: LoomA's in everything, and the resource-memory instructions that LoomA leaves
// unserved: typed view loads and stores, raw and structured buffer loads and stores, atomics with and without a returned
// value, the view counter and the memory fence, each as a vec4 data-port message. The LoomC and LoomD classes derive
// from it and replace its two atomic opcode maps, the address of a bound resource and, on LoomD, the format conversion.
#pragma once

#include "ir/operand.h"
#include "translate/vec4/loom_a/vec4_translator_loom_a.h"

#include <tarn/shader_type.h>

#include <optional>

namespace TARN
{

class CIRVec4MemoryWriteInstruction;
struct SVec4AtomicAccess;
struct SVec4AtomicView;

/// One vec4 memory-access message: what EmitMemoryAccess puts into it.
struct SVec4MemoryAccess
{
    IR_OPCODE opcode = IR_OPCODE::NONE;
    /// The view is a one-dimensional array, whose array index moves to the second address channel.
    bool isOneDimensionalArray = false;
    SHADER_RESOURCE_RETURN_TYPE returnType = g_cUndeclaredReturnType;
    /// The destination-table row that receives the result.
    uint32_t destinationRow = 0;
    SShaderSourceRegisterToken address = g_cInitShaderSourceRegisterToken;
    SShaderSourceRegisterToken firstValue = g_cInitShaderSourceRegisterToken;
    SShaderSourceRegisterToken secondValue = g_cInitShaderSourceRegisterToken;
    /// The view's IL register number, and what it resolved to.
    uint32_t view = 0;
    const SRegisterReference* binding = nullptr;
    IL_REGISTER_TYPE viewFile = IL_REGISTER_TYPE::NONE;
    /// A view chosen at run time by `viewIndex`.
    bool isDynamicView = false;
    SShaderSourceRegisterToken viewIndex = g_cInitShaderSourceRegisterToken;
};

/// How a typed access addresses its view.
struct SVec4TypedAddress
{
    /// The coordinates that choose the access's message.
    uint32_t coordinates = 0;
    /// The channels of the IL address that are loaded.
    SHADER_MASK addressMask = SHADER_MASK::X;
    /// A one-dimensional array addressed as a two-dimensional one: the message reads the slice from z, which repeats y.
    bool isSliceInZ = false;
};

class CVec4TranslatorLoomB : public CVec4TranslatorLoomA
{
public:
    CVec4TranslatorLoomB(const SHardwareWorkarounds& workarounds, const PLATFORM_STR& platform, uint32_t executionWidth,
                         SHADER_TYPE stage, CInstructionTranslator& owner, CVec4RegisterMap& registerMap)
        : CVec4TranslatorLoomA(workarounds, platform, executionWidth, owner, registerMap), m_stage(stage)
    {
    }
    ~CVec4TranslatorLoomB() override = default;

    /// The stage being compiled, which every memory message carries.
    SHADER_TYPE GetStage() const { return m_stage; }
    /// Whether the context addresses one-dimensional array views as two-dimensional arrays, with the slice in z.
    bool AddressesArraySliceInZ() const;
    /// How a typed load, store or atomic addresses a view of `shape`; the multisampled forms take two-dimensional views
    /// and arrays only. Nothing for a shape without such an access.
    std::optional<SVec4TypedAddress> ClassifyTypedAddress(SHADER_RESOURCE_TYPE shape, bool isMultisample) const;

    // ---- Root operations

    /// The owner's return type of a view; g_cUndeclaredReturnType without an owner.
    SHADER_RESOURCE_RETURN_TYPE GetViewReturnType(uint32_t view) const override;

    // ---- Life and dispatch

    /// Nothing of its own to set up; LoomA's set-up does not run. Shared by LoomC and LoomD.
    [[nodiscard]] ErrorCode Initialize() override;
    /// The view and buffer opcodes go to this class's handlers, everything else to LoomA's dispatcher.
    [[nodiscard]] ErrorCode TranslateInstruction(uint32_t index, const CShaderInstructionList& list,
                                                 CIRInstructionList& block) override;
    /// Raw and structured buffer loads, by data-port message.
    [[nodiscard]] ErrorCode TranslateBufferLoad(const CShaderInstruction& il, CIRInstructionList& block) override;

    // ---- Handlers that this class adds

    /// Typed view loads.
    [[nodiscard]] virtual ErrorCode TranslateTypedLoad(const CShaderInstruction& il, CIRInstructionList& block);
    /// Raw and structured buffer stores.
    [[nodiscard]] virtual ErrorCode TranslateBufferStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// Typed view stores.
    [[nodiscard]] virtual ErrorCode TranslateTypedStore(const CShaderInstruction& il, CIRInstructionList& block);
    /// Atomics without a returned value.
    [[nodiscard]] virtual ErrorCode TranslateAtomic(const CShaderInstruction& il, CIRInstructionList& block);
    /// Atomics that return the old value.
    [[nodiscard]] virtual ErrorCode TranslateAtomicWithResult(const CShaderInstruction& il, CIRInstructionList& block);
    /// The view counter's increment and decrement.
    [[nodiscard]] virtual ErrorCode TranslateCounter(const CShaderInstruction& il, CIRInstructionList& block);
    /// The address of an element of a multisampled two-dimensional array view, with its sample index.
    [[nodiscard]] virtual ErrorCode BuildMultisampleAddress(const CShaderInstruction& il, uint32_t view, uint32_t bindingWord,
                                                            bool isDynamicView, bool isIndexInGrid, uint32_t dynamicIndexEntry,
                                                            uint32_t sampleIndexEntry, CIRInstructionList& block);
    /// The IR opcode of an atomic that returns the old value, by IL opcode, access selector, coordinate count and whether
    /// the resource is address-bound; IR_OPCODE::NONE for a combination without one.
    virtual IR_OPCODE GetAtomicWithResultOpcode(IL_OPCODE opcode, uint32_t access, uint32_t coordinates, bool isBound) const;
    /// The same for an atomic without a returned value.
    virtual IR_OPCODE GetAtomicOpcode(IL_OPCODE opcode, uint32_t access, uint32_t coordinates, bool isBound) const;
    /// Builds and appends one memory-access message.
    [[nodiscard]] virtual ErrorCode EmitMemoryAccess(const SVec4MemoryAccess& access, const CShaderInstruction& il,
                                                     CIRInstructionList& block);
    /// Converts the bits read for a typed view element into the values of its surface format.
    [[nodiscard]] virtual ErrorCode ConvertLoadedFormat(SURFACE_FORMAT format, CIRInstructionList& block);
    /// Whether an element of the format is read as two halves.
    virtual bool IsSplitReadFormat(SURFACE_FORMAT format) const;
    /// The low bits of a bound resource's root address plus the byte offset, into `destination`.
    [[nodiscard]] virtual ErrorCode EmitBoundAddress(uint32_t destination, SHADER_MASK writeMask, uint32_t offsetRegister,
                                                     SHADER_CHANNEL channel, const SOperandDescriptor& root,
                                                     uint32_t secondRegister, CIRInstructionList& block);
    /// The root address of a bound resource with its low bits cleared, the extra operand of its message.
    [[nodiscard]] virtual ErrorCode EmitBoundAccessHeader(uint32_t first, uint32_t second, const SOperandDescriptor& root,
                                                          CIRInstructionList& block);

    /// The synchronisation instruction: a fence where the shader declares views.
    [[nodiscard]] ErrorCode TranslateSync(const CShaderInstruction& il, CIRInstructionList& block);
    /// One data-port fence; `commits` makes it wait for the writes to complete.
    [[nodiscard]] ErrorCode EmitFence(bool commits, CIRInstructionList& block);

    /// Index × stride + offset of a structured element into `result`, folded where the IL index is the immediate 0 or 1;
    /// `address` names the register that then holds the address (the index register when nothing was computed).
    [[nodiscard]] ErrorCode ComputeStructuredAddress(uint32_t& address, uint32_t indexRegister, uint32_t offsetRegister,
                                                     uint32_t result, SHADER_CHANNEL indexChannel, uint32_t offsetSource,
                                                     SHADER_CHANNEL offsetChannel, uint32_t stride, const CShaderInstruction& il,
                                                     CIRInstructionList& block);

    // ---- Register rows around a message, where the map has two rows or more

    /// Source register 0, one wide register, into entry 0 of the first `rows` banks.
    [[nodiscard]] ErrorCode SplitSourceBanks(uint32_t rows, CIRInstructionList& block);
    /// Entry 0 of the first `rows` banks into source register 0, which a message reads as one wide register.
    [[nodiscard]] ErrorCode CombineSourceBanks(uint32_t rows, CIRInstructionList& block);
    /// Destination row `row`, column 0, into the first `rows` columns of that row.
    [[nodiscard]] ErrorCode SplitDestinationRows(uint32_t row, uint32_t rows, CIRInstructionList& block);
    /// The first `rows` columns of destination row `row` into its column 0.
    [[nodiscard]] ErrorCode CombineDestinationRows(uint32_t row, uint32_t rows, CIRInstructionList& block);

    // ---- The operands of a resource bound by a root address, alike in every memory message

    /// Whether the resource that `binding` names is bound by a root address (only a Direct3D 12 shader has such), with the
    /// address record in `root`.
    [[nodiscard]] ErrorCode ResolveRootAddress(const SRegisterReference& binding, SOperandDescriptor& root, bool& isBound);
    /// The message address of a bound resource from the byte address in `base`, in the next two free source registers
    /// (`nextFree` moves on): the message's address operand, with the swizzle of the IL address `addressSwizzle`.
    [[nodiscard]] ErrorCode EmitBoundAddressOperand(uint32_t base, uint8_t addressSwizzle, const SOperandDescriptor& root,
                                                    uint32_t& nextFree, SIROperand& address, CIRInstructionList& block);
    /// The message address of an element of a bound raw or structured buffer, `buffer` of file `file`: the byte address
    /// in IL source 0, or a structured element's from the index in source 0 and the byte offset in source 1.
    [[nodiscard]] ErrorCode EmitBoundBufferAddress(const CShaderInstruction& il, uint32_t buffer, IL_REGISTER_TYPE file,
                                                   bool isStructured, const SOperandDescriptor& root, uint32_t& nextFree,
                                                   SIROperand& address, CIRInstructionList& block);
    /// The header of a bound resource's message in the next free source register, where the generation's message takes
    /// one, as source `source` of `made` (`source` moves on).
    [[nodiscard]] ErrorCode AddBoundHeaderSource(const SOperandDescriptor& root, uint32_t& nextFree, CIRInstruction& made,
                                                 uint32_t& source, CIRInstructionList& block);

protected:
    /// The register of a bound resource's root address as a source of a copy at width 8: the half that the record's
    /// component selector names.
    static SIROperand RootAddressHalf(const SOperandDescriptor& root);
    /// Into `address`, the register that holds a bound resource's root address in every vector of a register: at width 8
    /// `destination`, which the address's half is repeated into, else the root's own register.
    [[nodiscard]] ErrorCode PlaceRootAddress(uint32_t destination, const SOperandDescriptor& root, uint32_t& address,
                                             CIRInstructionList& block);
    /// The address swizzle of a multisampled two-dimensional view: the third selector reads the sample index moved to z.
    static uint8_t WithSampleInZ(uint8_t swizzle);
    /// The address swizzle of a one-dimensional array addressed as a two-dimensional one: its third selector repeats the
    /// second.
    static uint8_t WithSliceInZ(uint8_t swizzle);
    /// Register `registerNumber` as a source read through `swizzle`.
    static SIROperand SwizzledSource(uint32_t registerNumber, uint32_t swizzle);

private:
    /// An element of a format of four 32-bit channels, read as two elements of four 16-bit parts and joined into the
    /// second destination row. `access` names the view; its address is replaced by the doubled coordinates.
    [[nodiscard]] ErrorCode ReadSplitFormatElement(SVec4MemoryAccess access, const CShaderInstruction& il,
                                                   CIRInstructionList& block);

    /// IL source `source` into its source scratch register, in the channels `channels`.
    [[nodiscard]] ErrorCode LoadStoreSource(const CShaderInstruction& il, uint32_t source, SHADER_MASK channels,
                                            CIRInstructionList& block);
    /// A write message of `opcode` at the path's width and the map's rows, not predicated, with its destinations numbered
    /// in the scratch bank.
    [[nodiscard]] ErrorCode CreateWriteMessage(CRefPtr<CIRVec4MemoryWriteInstruction>& made, IR_OPCODE opcode,
                                               bool hasDynamicIndex, bool hasHeaderSource, CIRInstructionList& block);
    /// The view's fields of a write message: its file, its binding-table index where the table reaches it, its binding word.
    [[nodiscard]] ErrorCode FinishViewMessage(CIRVec4MemoryWriteInstruction& made, const SShaderDestinationRegisterToken& view,
                                              const SRegisterReference& reference);

    /// How an atomic addresses view `view`: its access form, coordinate count and the channels of its address.
    [[nodiscard]] ErrorCode ClassifyAtomicAccess(uint32_t view, bool isBound, bool isMultisample,
                                                 SVec4AtomicAccess& access) const;
    /// The view of an atomic, IL destination `destination`: its binding, its root address and its access form. Fails for
    /// a file other than the views.
    [[nodiscard]] ErrorCode ResolveAtomicView(const CShaderInstruction& il, uint32_t destination, bool isMultisample,
                                              SVec4AtomicView& target);

    SHADER_TYPE m_stage;
};

} // namespace TARN
