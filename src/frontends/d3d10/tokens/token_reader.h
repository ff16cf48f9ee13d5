// Reads a Direct3D 10 and later token stream an instruction at a time. The stream comes from an application: nothing in it is
// trusted but its length token, which is the only size that a driver hands over.
#pragma once

#include "frontends/d3d10/tokens/token_format.h"

#include <tarn/error_code.h>
#include <tarn/shader_type.h>

#include <bit>
#include <span>

namespace TARN
{

struct SD3D10Operand;

struct SD3D10Index
{
    bool hasValue = false;
    uint32_t value = 0;
    const SD3D10Operand* relative = nullptr; ///< the register that is added, if any
};

struct SD3D10Operand
{
    D3D10_OPERAND_TYPE Type() const { return token.Type(); }
    /// The first index: a register, a label or the id of a range.
    uint32_t Number() const { return indices[0].value; }

    SD3D10OperandToken token;
    SD3D10ExtendedOperandToken extension; ///< zero when there is none
    uint32_t immediates[g_cChannelCount] = {};
    uint32_t indexCount = 0;
    SD3D10Index indices[3];
};

/// The channels that a declared operand names.
SHADER_MASK GetOperandMask(const SD3D10Operand& operand);

struct SD3D10DecodedInstruction
{
    SD3D10DecodedInstruction() = default;
    /// Indices point into the record.
    SD3D10DecodedInstruction(const SD3D10DecodedInstruction&) = delete;

    D3D10_OPCODE Opcode() const { return token.Opcode(); }

    SD3D10OpcodeToken token;
    SD3D10ExtendedOpcodeToken extensions[3];
    const SD3D10OpcodeInfo* info = nullptr;
    SD3D10Operand operands[8];

    /// The plain words that some opcodes carry besides their operands, in the order of the stream. The reader fills them;
    /// the translators read them by meaning, through the members below.
    uint32_t words[3] = {};

    /// `dcl_temps`, `dcl_index_range`, `dcl_max_output_vertex_count`, `dcl_gs_instance_count` and the phase instance counts.
    uint32_t Count() const { return words[0]; }
    /// The input and output declarations with a system or system-generated value name it in the low half of their word.
    uint16_t SystemValue() const { return static_cast<uint16_t>(words[0]); }
    /// `dcl_stream` and the three stream instructions.
    uint32_t Stream() const { return words[0]; }
    /// `dcl_max_tess_factor`.
    float MaxTessellationFactor() const { return std::bit_cast<float>(words[0]); }
    /// `fcall`, whose call site comes before its operands.
    uint32_t CallSite() const { return words[0]; }
    /// `dcl_function_body`, `dcl_function_table` and `dcl_interface`: the number that they declare.
    uint32_t LinkageNumber() const { return words[0]; }
    /// `dcl_interface`: the call sites that use the interface.
    uint32_t InterfaceCallSites() const { return words[1]; }
    /// `dcl_interface`: the size of its array and the number of its tables.
    SD3D10InterfaceSizeToken InterfaceSizes() const { return {{words[2]}}; }
    /// `dcl_resource` and `dcl_uav_typed`: the return type of each channel.
    uint32_t ReturnTypes() const { return words[0]; }
    /// The structured declarations: the bytes of one element; for a model 5.1 `dcl_constant_buffer`, its size in vectors.
    uint32_t ElementSize() const { return words[0]; }
    /// `dcl_tgsm_raw`: the bytes of the memory.
    uint32_t GroupSharedBytes() const { return words[0]; }
    /// `dcl_tgsm_structured`: the number of its elements, after their size.
    uint32_t GroupSharedElementCount() const { return words[1]; }
    /// `dcl_indexable_temp`: the array and the number of its elements.
    uint32_t IndexableArray() const { return words[0]; }
    uint32_t IndexableArraySize() const { return words[1]; }
    /// `dcl_thread_group`: the threads along each axis.
    uint32_t ThreadGroupSize(uint32_t axis) const { return words[axis]; }
    uint32_t registerSpace = 0;
    /// Custom data, the bodies of a function table or the tables of an interface.
    std::span<const uint32_t> list;

    /// Their number also limits how deeply indices can nest.
    SD3D10Operand relativeOperands[12];
    uint32_t relativeOperandCount = 0;
};

/// What GetVersionType gives for a stream that cannot be translated. No instruction is valid in it.
inline constexpr SHADER_VERSION_TYPE g_cUnknownShaderVersion = static_cast<SHADER_VERSION_TYPE>(6);

class CD3D10TokenReader
{
public:
    static SHADER_VERSION_TYPE GetVersionType(const uint32_t* tokens);

    /// Starts on a stream.
    ErrorCode ReadHeader(const uint32_t* tokens);
    SD3D10VersionToken GetVersion() const { return m_version; }
    /// Shader model 5.1, in which bindings are declared as ranges.
    bool HasRanges() const { return m_version.Major() == 5 && m_version.Minor() == 1; }

    bool IsAtEnd() const { return m_position == m_tokens.size(); }
    /// Fills a fresh record and moves on to the next instruction.
    ErrorCode DecodeInstruction(SD3D10DecodedInstruction& instruction);

private:
    void DecodeOperand(SD3D10DecodedInstruction& instruction, SD3D10Operand& operand);
    void DecodeIndex(SD3D10DecodedInstruction& instruction, D3D10_INDEX_FORM form, SD3D10Index& index);
    void ReadTrailingWords(SD3D10DecodedInstruction& instruction, size_t start);
    void ReadWords(SD3D10DecodedInstruction& instruction, uint32_t count);
    void ReadRegisterSpace(SD3D10DecodedInstruction& instruction);

    /// Beyond the end these give zero or nothing, and the instruction is malformed.
    uint32_t Next();
    std::span<const uint32_t> Take(size_t count);
    /// Keeps the first fault of the stream.
    void Refuse(ErrorCode fault) { m_status = m_status.Succeeded() ? fault : m_status; }

    std::span<const uint32_t> m_tokens;
    size_t m_position = 0;
    SD3D10VersionToken m_version;
    ErrorCode m_status = ErrorCode::Ok(); ///< fails at the first fault that the stream shows
};

} // namespace TARN
