// The program of a Direct3D 10 and later token stream as the reference reads it: its instructions with their operands decoded
// and their flow linked, and what its declarations tell a run. The reading is the reference's own, apart from the front end's.
#pragma once

#include "frontends/d3d10/tokens/token_format.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace TARN::Test::D3D10Reference
{

using OPCODE = D3D10_OPCODE;
using OPERAND = D3D10_OPERAND_TYPE;

// The token fields, written down here a second time on purpose: the reference must not share the front end's reading.
constexpr uint32_t Bits(uint32_t word, uint32_t position, uint32_t width)
{
    return (word >> position) & ((width == 32 ? 0u : 1u << width) - 1);
}
constexpr bool IsExtended(uint32_t word)
{
    return (word >> 31) != 0;
}

/// What stops the run: the whole evaluation gives up with the first message. Whatever runs after it reads zeros and writes
/// nothing that is kept.
struct SStop
{
    void Stop(std::string text)
    {
        if (message.empty())
            message = std::move(text);
    }
    bool HasStopped() const { return !message.empty(); }

    std::string message;
};

struct SIndex
{
    uint32_t offset = 0;
    int32_t relative = -1; ///< into the program's pool of relative operands
};

struct SOperand
{
    OPERAND type = OPERAND::TEMP;
    uint32_t componentCount = 0; ///< 0, 1 or 4
    D3D10_SELECTION selection = D3D10_SELECTION::MASK;
    uint32_t mask = 0xF;
    std::array<uint32_t, 4> swizzle = {0, 1, 2, 3};
    D3D10_MODIFIER modifier = D3D10_MODIFIER::NONE;
    uint32_t indexCount = 0;
    std::array<SIndex, 3> indices = {};
    /// Of a binding from model 5.1 on: the register space of its range.
    uint32_t space = 0;
    std::array<uint32_t, 4> immediate = {};
};

struct SInstruction
{
    OPCODE opcode = OPCODE::NOP;
    uint32_t token = 0;
    std::array<int32_t, 3> offsets = {};
    std::vector<SOperand> operands;
    std::vector<uint32_t> extra; ///< the words of a declaration that are no operands
    // Where flow goes, worked out once: the else or end of an if, the end of a loop or switch, the start of a loop.
    uint32_t target = 0;
    uint32_t breakTarget = 0;
    uint32_t continueTarget = 0;
};

struct SResourceDecl
{
    D3D10_RESOURCE_DIMENSION dimension = D3D10_RESOURCE_DIMENSION::UNKNOWN;
    uint32_t stride = 0; ///< of a structured one
    bool isRaw = false;
};

/// A phase of a hull shader: its instructions from `start` on, its own temporaries and the channels of the outputs that it
/// declares.
struct SHullPhase
{
    OPCODE kind = OPCODE::HS_CONTROL_POINT_PHASE;
    uint32_t start = 0;
    uint32_t temporaryCount = 0;
    uint32_t instanceCount = 1;
    std::map<uint32_t, uint32_t> outputMasks;
};

/// An array of interface instances that the program calls through: its call sites, and the function tables that the client
/// may bind to each instance, named by their position in this list.
struct SInterfaceDecl
{
    uint32_t firstNumber = 0;
    uint32_t arraySize = 0;
    uint32_t callSites = 0;
    std::vector<uint32_t> tables;
};

/// How a pixel shader's input is interpolated across the primitive, as its declaration gives it.
enum class PIXEL_MODE : uint32_t
{
    UNDEFINED = 0,
    CONSTANT = 1,
    LINEAR = 2,
    LINEAR_CENTROID = 3,
    LINEAR_NO_PERSPECTIVE = 4,
    LINEAR_NO_PERSPECTIVE_CENTROID = 5,
    LINEAR_SAMPLE = 6,
    LINEAR_NO_PERSPECTIVE_SAMPLE = 7,
};

struct SProgram
{
    D3D10_PROGRAM_TYPE stage = D3D10_PROGRAM_TYPE::VERTEX;
    std::vector<SInstruction> instructions;
    std::vector<SOperand> relatives;
    uint32_t temporaryCount = 0;
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> arrays; ///< size and components by register
    std::vector<uint32_t> immediateConstants;
    /// By register space and register.
    std::map<std::pair<uint32_t, uint32_t>, SResourceDecl> resources;
    std::map<std::pair<uint32_t, uint32_t>, SResourceDecl> views;
    std::map<std::pair<uint32_t, uint32_t>, SResourceDecl> sharedMemory;
    std::map<uint32_t, uint32_t> sharedWords;
    std::map<uint32_t, PIXEL_MODE> pixelModes; ///< the interpolation mode of each pixel input
    std::map<uint32_t, uint32_t> labels;       ///< the instruction after each label
    std::map<uint32_t, uint32_t> bodies;       ///< the instruction after each function body's label
    /// Of each function table, the body that each call site reaches.
    std::map<uint32_t, std::vector<uint32_t>> functionTables;
    std::vector<SInterfaceDecl> interfaces;
    /// The constant buffer in which the client gives each interface instance's record, which its this pointer reads.
    uint32_t interfaceBuffer = 0;
    std::array<uint32_t, 3> groupSize = {1, 1, 1};
    /// Of a geometry shader: the vertices past it are dropped.
    uint32_t maximumVertices = 0;
    /// Of a hull shader.
    std::vector<SHullPhase> phases;
    uint32_t outputControlPoints = 0;
};

/// Reads the stream and links its flow; a stream that the reference cannot read stops with a message that names why.
void ReadProgram(std::span<const uint32_t> tokens, SProgram& program, SStop& stop);

} // namespace TARN::Test::D3D10Reference
