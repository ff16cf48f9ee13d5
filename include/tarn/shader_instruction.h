// One instruction of the intermediate language. Clients construct it, set its tokens and hand it to a builder, which copies it.
#pragma once

#include <cstdint>

#include <tarn/error_code.h>
#include <tarn/export.h>
#include <tarn/shader_enums.h>
#include <tarn/shader_tokens.h>
#include <tarn/shader_type.h>

namespace TARN
{

class CShaderDebugLocationInfo;

/// The IL instruction index of an instruction that has no place in the client's program.
inline constexpr uint32_t g_cNoILInstructionIndex = 0xFFFFFFFF;

/// The type of a PRINTF source; the record in the print buffer carries it as a tag.
enum class PRINTF_DATA_TYPE : uint32_t
{
    NONE = 0,
    BYTE = 1,
    SHORT = 2,
    INT = 3, ///< also the format string, by its id
    FLOAT = 4,
    STRING = 5, ///< the register number is the string's id
    LONG = 6,
    POINTER = 7,
    DOUBLE = 8,
};

inline constexpr int32_t g_cNoPrintfDataSize = -1;

/// An index at or beyond the slot count reads the token of slot 0 or the number 0, and writes nothing.
class TARN_API CShaderInstruction
{
public:
    static constexpr uint32_t InlineDestinations = 4;
    static constexpr uint32_t InlineSources = 8;

    CShaderInstruction();
    ~CShaderInstruction();
    /// Copying can run out of memory: see CopyInstruction.
    CShaderInstruction(const CShaderInstruction&) = delete;
    CShaderInstruction& operator=(const CShaderInstruction&) = delete;

    /// Back to the state after construction, but for the resource type.
    void Init();
    /// Sets the slot counts, as PRINTF needs. A failure leaves the instruction as it was.
    ErrorCode InitVariable(uint32_t destinations, uint32_t sources);
    void DeallocateExtendedRegisters();
    /// Copies what the stored form carries, and not the length: compile the copy.
    ErrorCode CopyInstruction(const CShaderInstruction& from);

    /// Checks the operand rules and measures the stored form.
    ErrorCode Compile(SHADER_VERSION_TYPE version);
    uint32_t GetLength() const { return m_length; }
    ErrorCode WriteToStream(void* buffer, uint32_t size) const;
    /// Reads and compiles a record that WriteToStream wrote. GetLength then gives the distance to the next one.
    ErrorCode ReadFromStream(const void* record, SHADER_VERSION_TYPE version);
    /// The same for bytes that cannot be trusted: fails rather than read more than `size` of them.
    ErrorCode ReadFromStream(const void* record, uint32_t size, SHADER_VERSION_TYPE version);
    uint64_t Hash() const;
    /// These write nothing and succeed.
    ErrorCode DebugPrint(char* buffer, uint32_t size) const;
    ErrorCode DebugPrint(const CShaderDebugLocationInfo* locations, char* buffer, uint32_t size) const;

    void SetHeader(const SShaderOpcodeToken& header) { m_header = header; }
    SShaderOpcodeToken& GetHeader() { return m_header; }
    const SShaderOpcodeToken& GetHeader() const { return m_header; }
    IL_OPCODE GetOpcode() const { return m_header.opcode; }
    void SetOpcode(IL_OPCODE opcode) { m_header.opcode = opcode; }
    bool IsPredicated() const { return m_header.predicated; }
    bool ReturnsMappingStatus() const { return m_header.returnsMappingStatus; }
    bool SupportsPredicate() const;
    bool HasAddressSpaceArgument() const;

    /// How many slots there are: 4 and 8 unless InitVariable changed that.
    uint32_t GetNumDestinations() const { return m_destinationSlots; }
    uint32_t GetNumSources() const { return m_sourceSlots; }
    /// How many operands the instruction has: those of its opcode, and for PRINTF one in each source slot.
    uint32_t GetDestinationCount() const;
    uint32_t GetSourceCount() const;

    SShaderDestinationRegisterToken& GetDestinationRegister(uint32_t index);
    const SShaderDestinationRegisterToken& GetDestinationRegister(uint32_t index) const;
    SShaderSourceRegisterToken& GetDestinationIndirectRegister(uint32_t index);
    const SShaderSourceRegisterToken& GetDestinationIndirectRegister(uint32_t index) const;
    int32_t GetDestinationIndirectRegisterOffset(uint32_t index) const;
    int32_t GetDestinationIndirectOffset(uint32_t index) const;
    void SetDestinationRegister(uint32_t index, const SShaderDestinationRegisterToken& token);
    void SetDestinationIndirectRegister(uint32_t index, const SShaderSourceRegisterToken& token);
    void SetDestinationIndirectRegisterOffset(uint32_t index, int32_t offset);
    void SetDestinationIndirectOffset(uint32_t index, int32_t offset);

    SShaderSourceRegisterToken& GetSourceRegister(uint32_t index);
    const SShaderSourceRegisterToken& GetSourceRegister(uint32_t index) const;
    SShaderSourceRegisterToken& GetSourceIndirectRegister(uint32_t index);
    const SShaderSourceRegisterToken& GetSourceIndirectRegister(uint32_t index) const;
    SShaderSourceRegisterToken& GetSourceAccessRegister(uint32_t index);
    const SShaderSourceRegisterToken& GetSourceAccessRegister(uint32_t index) const;
    /// The stored word. An immediate of one value keeps it in x only: see GetImmediateForChannel.
    uint32_t GetSourceImmediateValue(uint32_t index, SHADER_CHANNEL channel) const;
    /// The value that an immediate source supplies to `channel`, whether it has one value or four.
    uint32_t GetImmediateForChannel(uint32_t index, SHADER_CHANNEL channel) const;
    int32_t GetSourceIndirectRegisterOffset(uint32_t index) const;
    int32_t GetSourceIndirectOffset(uint32_t index) const;
    int32_t GetSourceAccessRegisterOffset(uint32_t index) const;
    int32_t GetSourceAccessOffset(uint32_t index) const;
    PRINTF_DATA_TYPE GetPrintfDataType(uint32_t index) const;
    int32_t GetPrintfDataSize(uint32_t index) const;
    void SetSourceRegister(uint32_t index, const SShaderSourceRegisterToken& token);
    void SetSourceIndirectRegister(uint32_t index, const SShaderSourceRegisterToken& token);
    void SetSourceAccessRegister(uint32_t index, const SShaderSourceRegisterToken& token);
    /// Copies the 32-bit word at `value`.
    void SetSourceImmediateValue(uint32_t index, SHADER_CHANNEL channel, const void* value);
    void SetSourceIndirectRegisterOffset(uint32_t index, int32_t offset);
    void SetSourceIndirectOffset(uint32_t index, int32_t offset);
    void SetSourceAccessRegisterOffset(uint32_t index, int32_t offset);
    void SetSourceAccessOffset(uint32_t index, int32_t offset);
    void SetPrintfDataType(uint32_t index, PRINTF_DATA_TYPE type);
    void SetPrintfDataSize(uint32_t index, int32_t size);

    /// Whole operands. The printf data and the address offsets are no part of a source.
    SShaderDestinationOperand GetDestination(uint32_t index) const;
    SShaderSourceOperand GetSource(uint32_t index) const;
    void SetDestination(uint32_t index, const SShaderDestinationOperand& operand);
    void SetSource(uint32_t index, const SShaderSourceOperand& operand);
    void CopyDestination(const CShaderInstruction& from, uint32_t fromIndex, uint32_t toIndex);
    void CopySource(const CShaderInstruction& from, uint32_t fromIndex, uint32_t toIndex);

    /// These change the modifiers of a register, and the values of an immediate as the opcode's operand type asks.
    void NegateSource(uint32_t index);
    void ForceNegativeSource(uint32_t index);
    void ForcePositiveSource(uint32_t index);

    /// Narrows the destinations of a partial-precision instruction to 16 bits; false for any other instruction.
    bool ProcessPartialPrecision();
    void ResetPrecision();
    bool UsesPrecision() const;

    /// Leaves the header's `predicated` flag to the caller.
    void SetPredicateRegister(const SShaderSourceRegisterToken& token) { m_predicate = token; }
    SShaderSourceRegisterToken& GetPredicateRegister() { return m_predicate; }
    const SShaderSourceRegisterToken& GetPredicateRegister() const { return m_predicate; }

    /// Also marks source 0 as having address offsets, unless all three are 0. Call it after setting that source.
    void SetSourceAddressOffset(int32_t u, int32_t v, int32_t w);
    const int32_t& GetSourceAddressOffsetU() const { return m_addressOffsets[0]; }
    const int32_t& GetSourceAddressOffsetV() const { return m_addressOffsets[1]; }
    const int32_t& GetSourceAddressOffsetW() const { return m_addressOffsets[2]; }

    void SetLabel(uint32_t label) { m_label = label; }
    uint32_t GetLabel() const { return m_label; }
    /// Also sets the header's `hasResourceType`.
    void SetResourceType(SHADER_RESOURCE_TYPE type);
    SHADER_RESOURCE_TYPE GetResourceType() const { return m_resourceType; }
    void SetAddressableStreamOutNo(uint32_t stream) { m_stream = stream; }
    uint32_t GetAddressableStreamOutNo() const { return m_stream; }
    void SetIsSinglePassLoop(bool isSinglePass) { m_isSinglePassLoop = isSinglePass; }
    bool GetIsSinglePassLoop() const { return m_isSinglePassLoop; }
    void SetProfileInstructionIndex(uint32_t index) { m_profileIndex = index; }
    uint32_t GetProfileInstructionIndex() const { return m_profileIndex; }
    void SetILInstructionIndex(uint32_t index) { m_ilIndex = index; }
    uint32_t GetILInstructionIndex() const { return m_ilIndex; }

    /// Where the client's source text has this instruction; 0 without a table.
    uint32_t GetILFileIndex(const CShaderDebugLocationInfo* locations) const;
    uint32_t GetILLineNumber(const CShaderDebugLocationInfo* locations) const;
    uint32_t GetILColumnNumber(const CShaderDebugLocationInfo* locations) const;

private:
    friend class CInstructionFields;

    struct SImmediate
    {
        uint32_t values[g_cChannelCount];
    };

    /// The slots beyond the inline ones. The arrays of each side share one block, which starts with its tokens.
    struct SExtension
    {
        SShaderDestinationRegisterToken* destinations = nullptr;
        SShaderSourceRegisterToken* destinationIndirectRegisters = nullptr;
        int32_t* destinationIndirectRegisterOffsets = nullptr;
        int32_t* destinationIndirectOffsets = nullptr;
        SShaderSourceRegisterToken* sources = nullptr;
        SImmediate* immediates = nullptr;
        SShaderSourceRegisterToken* sourceIndirectRegisters = nullptr;
        int32_t* sourceIndirectRegisterOffsets = nullptr;
        int32_t* sourceIndirectOffsets = nullptr;
        SShaderSourceRegisterToken* sourceAccessRegisters = nullptr;
        int32_t* sourceAccessRegisterOffsets = nullptr;
        int32_t* sourceAccessOffsets = nullptr;
        PRINTF_DATA_TYPE* printfTypes = nullptr;
        int32_t* printfSizes = nullptr;
    };

    // Clients allocate instructions themselves, so the order of these fields is fixed.
    SShaderOpcodeToken m_header;
    SShaderDestinationRegisterToken m_destinations[InlineDestinations];
    SShaderSourceRegisterToken m_destinationIndirectRegisters[InlineDestinations];
    int32_t m_destinationIndirectRegisterOffsets[InlineDestinations];
    int32_t m_destinationIndirectOffsets[InlineDestinations];
    SShaderSourceRegisterToken m_predicate;
    SShaderSourceRegisterToken m_sources[InlineSources];
    SImmediate m_immediates[InlineSources];
    SShaderSourceRegisterToken m_sourceIndirectRegisters[InlineSources];
    int32_t m_sourceIndirectRegisterOffsets[InlineSources];
    int32_t m_sourceIndirectOffsets[InlineSources];
    SShaderSourceRegisterToken m_sourceAccessRegisters[InlineSources];
    int32_t m_sourceAccessRegisterOffsets[InlineSources];
    int32_t m_sourceAccessOffsets[InlineSources];
    PRINTF_DATA_TYPE m_printfTypes[InlineSources];
    int32_t m_printfSizes[InlineSources];
    SExtension m_extension;
    int32_t m_addressOffsets[3];
    uint32_t m_label;
    SHADER_RESOURCE_TYPE m_resourceType = SHADER_RESOURCE_TYPE::NONE;
    uint32_t m_length;
    uint32_t m_stream;
    uint32_t m_destinationSlots = InlineDestinations;
    uint32_t m_sourceSlots = InlineSources;
    bool m_isSinglePassLoop;
    uint32_t m_profileIndex;
    uint32_t m_ilIndex;
};

} // namespace TARN
