// The program that the reference evaluator of Direct3D 9 token streams runs: the instructions with their operands, read
// from the tokens at the fields of the published format, and the blocks matched up.
#pragma once

#include "frontends/d3d9/tokens/tokens.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace TARN::Test::D3D9Reference
{

using SFloats = std::array<float, 4>;
using TYPE = D3D9_REGISTER_TYPE;

inline uint32_t Field(uint32_t word, uint32_t first, uint32_t width)
{
    return word >> first & ((1u << width) - 1);
}

inline TYPE RegisterType(uint32_t word)
{
    return static_cast<TYPE>(Field(word, 28, 3) | Field(word, 11, 2) << 3);
}

/// A register operand: the parameter token and, where it is relatively addressed, what is added to its number.
struct SOperand
{
    uint32_t word = 0;
    TYPE type = TYPE::TEMPORARY;
    uint32_t number = 0;
    bool isRelative = false;
    TYPE relativeType = TYPE::ADDRESS;
    uint32_t relativeComponent = 0;

    uint32_t WriteMask() const { return Field(word, 16, 4); }
    uint32_t Selector(uint32_t channel) const { return Field(word, 16 + 2 * channel, 2); }
    D3D9_SOURCE_MODIFIER Modifier() const { return static_cast<D3D9_SOURCE_MODIFIER>(Field(word, 24, 4)); }
    bool Saturates() const { return (Field(word, 20, 4) & static_cast<uint32_t>(D3D9_RESULT_MODIFIER::SATURATE)) != 0; }
    uint32_t Shift() const { return Field(word, 24, 4); }
};

struct SInstruction
{
    D3D9_OPCODE opcode = D3D9_OPCODE::D3DSIO_NOP;
    uint32_t control = 0;
    bool isPredicated = false;
    /// Pixel 1.x: runs together with the instruction before it, both reading the registers as they were before either.
    bool isCoissued = false;
    std::optional<SOperand> destination;
    SOperand predicate;
    std::vector<SOperand> sources;
    /// The other end of a block: else or endif of an if, endif of an else, the end of a loop or its start, and for break
    /// the end of the loop that it leaves.
    uint32_t match = 0;
};

/// The decoded program with its blocks matched up.
struct SProgram
{
    uint32_t version = 0;
    std::vector<SInstruction> instructions;
    std::map<uint32_t, uint32_t> labels; ///< label number to the instruction after the label
    std::map<uint32_t, SFloats> floatDefinitions;
    std::map<uint32_t, std::array<int32_t, 4>> intDefinitions;
    std::map<uint32_t, bool> boolDefinitions;
    std::map<uint32_t, D3D9_TEXTURE_TYPE> samplers;
    std::string error;

    bool IsPixel() const { return (version >> 16) == 0xFFFF; }
    uint32_t Major() const { return Field(version, 8, 8); }
    /// Pixel versions before 2.0, the legacy token among them.
    bool IsPixel1x() const { return IsPixel() && Major() < 2; }
    /// Pixel 1.0 to 1.3 and the legacy token, where tN is both a coordinate set and the result of texture stage N.
    bool HasTextureStages() const { return IsPixel1x() && version < 0xFFFF0104; }
};

/// Reads the whole stream; a stream that cannot be read gives a program with its error.
SProgram DecodeProgram(const std::vector<uint32_t>& tokens);

} // namespace TARN::Test::D3D9Reference
