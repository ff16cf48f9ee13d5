// Runs one invocation of an IL program, so that a test can ask what a shader computes and not how it is spelled.
// It shares no arithmetic with the library. Whatever it does not understand (an opcode, a register file, unbalanced blocks, a
// missing label, a program that does not end) fails the running test.
//
//     SILEnvironment environment;
//     environment.inputs[0] = SILValue::Floats(1, 2, 3, 4);
//     EXPECT_EQ(EvaluateIL(*shader, environment).outputs.at(0), SILValue::Floats(2, 4, 6, 8));
//
// Temporaries start as 0. Every NaN that arithmetic produces is the GPU's, denormals are kept, multiply-add rounds twice, and
// precision fields are ignored. An array element beyond the declared size reads 0 and cannot be written.
// A predicate on flow control has no effect. The only pointers are those into constant buffers.
#pragma once

#include <tarn/shader_instruction.h>

#include <array>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace TARN
{

class CShader;
class CShaderInstructionList;

/// The four channels of a register. A double lies in x and y or in z and w, low word first.
struct SILValue
{
    static SILValue Bits(uint32_t x, uint32_t y, uint32_t z, uint32_t w) { return {{x, y, z, w}}; }
    static SILValue Ints(int32_t x, int32_t y, int32_t z, int32_t w) { return std::bit_cast<SILValue>(std::array{x, y, z, w}); }
    static SILValue Floats(float x, float y, float z, float w) { return std::bit_cast<SILValue>(std::array{x, y, z, w}); }
    static SILValue Doubles(double xy, double zw) { return std::bit_cast<SILValue>(std::array{xy, zw}); }
    static SILValue Splat(uint32_t word) { return Bits(word, word, word, word); }

    int32_t Int(uint32_t channel) const { return static_cast<int32_t>(bits[channel]); }
    float Float(uint32_t channel) const { return std::bit_cast<float>(bits[channel]); }
    double Double(uint32_t pair) const { return std::bit_cast<std::array<double, 2>>(bits)[pair]; }

    bool operator==(const SILValue&) const = default;

    std::array<uint32_t, g_cChannelCount> bits = {};
};

/// A register with its indices worked out.
struct SILRegister
{
    auto operator<=>(const SILRegister&) const = default;

    IL_REGISTER_TYPE type = IL_REGISTER_TYPE::NONE;
    uint32_t number = 0;
    uint32_t access = 0; ///< the second-level index: the vertex of an input, or the member of a range of bindings
    uint32_t row = 0;    ///< of a constant buffer or an array; other files add their index to the number
};

/// An instruction that reaches outside the invocation: a sample, a memory access, an emitted vertex.
struct SILAccess
{
    bool operator==(const SILAccess&) const = default;

    IL_OPCODE opcode = IL_OPCODE::NONE;
    std::vector<SILRegister> bindings; ///< the resources, samplers and views among its operands, in order
    std::vector<SILValue> values;      ///< its other sources, swizzled; for an emitted vertex, the outputs written so far
    uint32_t detail = 0;               ///< the write mask of a store, or the stream of an emit or cut
};

/// What the invocation can read.
struct SILEnvironment
{
    std::map<uint32_t, SILValue> inputs;
    /// Those that the shader's push table fills come from `constantBuffers`.
    std::map<uint32_t, SILValue> constantRegisters;
    /// By buffer number, or by register where a range is indexed. The shader supplies its immediate constant buffer itself.
    std::map<uint32_t, std::vector<SILValue>> constantBuffers;
    /// Everything else: the inputs of further vertices, patch constants, thread ids.
    std::map<SILRegister, SILValue> otherRegisters;

    /// With 0, whatever is not given above reads as 0. Otherwise it reads as a value that depends on the seed and the register:
    /// an integer from 0 to 7, or with `seedsFloats` a multiple of 0.25 from -4 to 4.
    uint32_t seed = 0;
    bool seedsFloats = false;

    /// The result of a sample, load, query or atomic, before the swizzle of its resource. By default, floats that depend on
    /// everything in the access.
    std::function<SILValue(const SILAccess&)> respond;
    /// By interface: which of its function tables is bound, as a position in its list. By default the first.
    std::map<uint32_t, uint32_t> boundTables;

    uint32_t stepLimit = 2'000'000;
};

struct SILResult
{
    /// Compares all that the rest of the pipeline can see.
    bool operator==(const SILResult& other) const
    {
        return error == other.error && isDiscarded == other.isDiscarded && effects == other.effects &&
               (isDiscarded || (outputs == other.outputs && otherOutputs == other.otherOutputs));
    }

    /// The registers that were written; their unwritten channels are 0.
    std::map<uint32_t, SILValue> outputs;
    std::map<SILRegister, SILValue> otherOutputs;
    /// Stores, atomics, barriers, emits and cuts, in order.
    std::vector<SILAccess> effects;
    bool isDiscarded = false;
    /// Why the evaluation stopped early; empty when it did not.
    std::string error;
};

/// Runs the shader's functions if it has been split into any, and otherwise its main list.
SILResult EvaluateIL(const CShader& shader, const SILEnvironment& environment);
/// Runs a list that belongs to no shader.
SILResult EvaluateIL(CShaderInstructionList& list, const SILEnvironment& environment);
/// Leaves an error to the caller.
SILResult TryEvaluateIL(const CShader& shader, const SILEnvironment& environment);

std::ostream& operator<<(std::ostream& stream, const SILValue& value);
std::ostream& operator<<(std::ostream& stream, const SILResult& result);

} // namespace TARN
