#include "tests/support/il/random/random_kernel.h"

#include "compiler/shader/stages/compute_shader.h"
#include "compiler/shader/stages/domain_shader.h"
#include "compiler/shader/stages/geometry_shader.h"
#include "compiler/shader/stages/hull_shader.h"
#include "compiler/shader/stages/pixel_shader.h"
#include "tests/support/il/random/random_program.h"
#include "tests/support/il/text/il_text.h"

#include <tarn/opencl_kernel.h>

#include <array>
#include <bit>
#include <random>
#include <regex>
#include <vector>

namespace TARN::Test
{
namespace
{

/// The registers of the programs: v0 to v3, o0 to o7, r0 to r33 with the arrays r32 and r33 of four elements, and cb0.
constexpr uint32_t g_cTemporaries = 34;
constexpr uint32_t g_cInputs = 4;
constexpr uint32_t g_cOutputs = 8;
constexpr uint32_t g_cFirstArray = 32;
constexpr uint32_t g_cArrays = 2;
constexpr uint32_t g_cArrayLength = 4;
/// Pixel, compute, geometry and domain shaders read their inputs through temporaries from here on.
constexpr uint32_t g_cFirstInputCopy = g_cTemporaries;
/// The lane's number from 0 to 7 (r38), for programs that reach views, and a domain shader's scaled domain point; the
/// addresses of a compute shader's inputs and outputs (r39). Declared only where the shader uses them, so that other
/// programs compile as they did.
constexpr uint32_t g_cLaneNumber = g_cFirstInputCopy + g_cInputs;
constexpr uint32_t g_cWithLaneNumber = g_cLaneNumber + 2;
/// A pixel shader's position, from which it numbers its lanes.
constexpr uint32_t g_cPositionInput = g_cInputs;
/// A compute shader draws v0 and v1 from the raw buffers t4 and t5, takes v2 from its thread ids and v3 through shared
/// memory from the lane three on, and stores each output to the view u7, 128 bytes a lane.
constexpr uint32_t g_cFirstInputBuffer = 4;
constexpr uint32_t g_cOutputView = 7;
constexpr uint32_t g_cOutputBytesPerLane = g_cOutputs * 16;
/// The size of an OpenCL kernel's addresses where they are 64-bit.
constexpr uint32_t g_cWideAddressBytes = 8;

/// The group's shape, of which the program's length picks one: a row, two rows, or two layers of two rows.
std::array<uint32_t, 3> GroupShape(const std::string& program, uint32_t groupLanes)
{
    const std::array<std::array<uint32_t, 3>, 3> shapes = {{{groupLanes, 1, 1}, {groupLanes / 2, 2, 1}, {groupLanes / 4, 2, 2}}};
    return shapes[program.size() % shapes.size()];
}
/// A geometry shader's triangle and a domain shader's patch: v0 to v3 come from their points in turn.
constexpr uint32_t g_cPoints = 3;
/// The label of the subroutine that runs a geometry shader's program, past those the program calls.
constexpr uint32_t g_cProgramLabel = 9;

std::string Register(const char* file, uint32_t number)
{
    return file + std::to_string(number);
}

bool Mentions(const std::string& program, const std::string& name)
{
    return std::regex_search(program, std::regex("\\b" + name + "\\b"));
}

/// The program with v0 to v3 read from the temporaries that copy them.
std::string ReadingInputCopies(std::string program)
{
    for (uint32_t number = 0; number < g_cInputs; ++number)
        program = std::regex_replace(program, std::regex("\\b" + Register("v", number) + "\\b"),
                                     Register("r", g_cFirstInputCopy + number));
    return program;
}

/// Where a compute shader reads its ids: a Direct3D or OpenGL shader from the files of the system values, an OpenCL kernel
/// from the inputs that its builder declares with their usages (MakeRandomShader declares v0 to v3 so for every client).
struct SComputeIdNames
{
    const char* flat;
    const char* inGroup;
    const char* group;
    const char* global;
};

constexpr SComputeIdNames g_cSystemValueIds = {"thread_id_in_group_flat", "thread_id_in_group", "thread_group_id", "thread_id"};
constexpr SComputeIdNames g_cInputIds = {"v3", "v2", "v1", "v0"};

/// The usages of a compute shader's inputs v0 to v3, in the order of `g_cInputIds` from v0 on.
constexpr std::array<std::pair<SHADER_USAGE, SHADER_MASK>, 4> g_cComputeInputUsages = {{
    {SHADER_USAGE::THREAD_ID, SHADER_MASK::XYZ},
    {SHADER_USAGE::THREAD_GROUP_ID, SHADER_MASK::XYZ},
    {SHADER_USAGE::THREAD_ID_IN_GROUP, SHADER_MASK::XYZ},
    {SHADER_USAGE::THREAD_ID_IN_GROUP_FLAT, SHADER_MASK::X},
}};

/// A compute shader's inputs, its lane's number, and the stores of 0 to its outputs.
std::string ComputePrologue(uint32_t groupLanes, CLIENT client)
{
    const SComputeIdNames& id = client == CLIENT::OPENCL ? g_cInputIds : g_cSystemValueIds;
    const std::string lane = Register("r", g_cLaneNumber);
    const std::string address = Register("r", g_cLaneNumber + 1);
    std::string text = "MOV " + lane + ".x, " + id.flat + ".x\nSHL " + address + ".x, " + lane + ".x, l(4)\n";
    for (uint32_t input = 0; input < 2; ++input)
        text += "LOAD_RAW " + Register("r", g_cFirstInputCopy + input) + ", " + address + ".x, " +
                Register("t", g_cFirstInputBuffer + input) + "\n";
    const std::string ids = Register("r", g_cFirstInputCopy + 2);
    const std::string exchanged = Register("r", g_cFirstInputCopy + 3);
    text += "MOV " + ids + ".xyz, " + id.inGroup + "\nADD_I32 " + ids + ".w, " + id.group + ".x, " + id.global + ".x\n";
    // Every lane writes before the barrier and reads after it, so what it reads is defined.
    text += "XOR " + exchanged + ", " + Register("r", g_cFirstInputCopy) + ".yzwx, " + ids + "\nSTORE_RAW g0, " + address +
            ".x, " + exchanged + "\nSYNC control(3)\nADD_I32 " + address + ".y, " + lane + ".x, l(3)\nAND " + address + ".y, " +
            address + ".y, l(" + std::to_string(groupLanes - 1) + ")\nSHL " + address + ".y, " + address + ".y, l(4)\nLOAD_RAW " +
            exchanged + ", " + address + ".y, g0\n";
    for (uint32_t number = 0; number < g_cOutputs; ++number)
        text += "MOV " + Register("o", number) + ", l(0)\n";
    return text;
}

/// Each write of an output becomes a store of the value to the lane's words of u7.
std::string StoringOutputs(std::string program)
{
    for (uint32_t number = 0; number < g_cOutputs; ++number)
    {
        const std::string store = "MAD_U32 " + Register("r", g_cLaneNumber + 1) + ".z, " + Register("r", g_cLaneNumber) +
                                  ".x, l(" + std::to_string(g_cOutputBytesPerLane) + "), l(" + std::to_string(16 * number) +
                                  ")\nSTORE_RAW " + Register("u", g_cOutputView) + ", " + Register("r", g_cLaneNumber + 1) +
                                  ".z, ";
        program = std::regex_replace(program, std::regex("\\bMOV " + Register("o", number) + ", "), store);
    }
    return program;
}

/// The stages whose inputs are arrays of points, which the program reads through temporaries.
bool ReadsPoints(SHADER_TYPE stage)
{
    return stage == SHADER_TYPE::GEOMETRY || stage == SHADER_TYPE::HULL || stage == SHADER_TYPE::DOMAIN_SHADER;
}

/// A hull shader's patch-constant phase of the program writes its outputs as patch constants 0 to 7; another fork phase
/// writes the triangle's factors behind them, as constants.
constexpr uint32_t g_cFirstFactor = g_cOutputs;
constexpr std::array<SHADER_USAGE, 4> g_cTriangleFactors = {
    SHADER_USAGE::TESS_TRIANGLE_EDGE_U, SHADER_USAGE::TESS_TRIANGLE_EDGE_V, SHADER_USAGE::TESS_TRIANGLE_EDGE_W,
    SHADER_USAGE::TESS_TRIANGLE_INSIDE};

/// The patch constants that a hull shader writes besides the program's and the factors, at constant indexes, at indexes
/// that constants fix and at run-time indexes, alone or in a loop of two: an OpenGL shader's patch constants 0 to 7, read
/// back into the control points' inputs, and a Direct3D shader's 12 to 15, which its factor phase writes.
constexpr uint32_t g_cOpenGLFirstDrawnConstant = 0;
constexpr uint32_t g_cD3DFirstDrawnConstant = g_cFirstFactor + static_cast<uint32_t>(g_cTriangleFactors.size());
constexpr uint32_t g_cD3DDrawnConstants = 4;
/// The index register of those writes and reads, which the program leaves alone.
constexpr uint32_t g_cPatchIndexRegister = g_cLaneNumber + 1;

/// Where the drawn patch-constant writes go and who makes them.
struct SPatchConstantSite
{
    /// The register file as the IL text names it, and the registers that may be written.
    std::string file;
    uint32_t first = 0;
    uint32_t count = 0;
    /// An instruction that leaves 0 in channel x of the index register, which the compile cannot know.
    std::string runTimeZero;
    /// Whether the writes run in every control point, which then each own some of the registers, and may be read back.
    bool isPerControlPoint = false;
};

/// The drawn writes, and the reads of what they wrote: before a barrier (of the registers that every control point writes
/// alike, the channels that one write sets) or after it (any).
struct SPatchConstantTraffic
{
    std::string writes;
    bool synchronizes = false;
    std::string reads;
};

/// Draws the writes from the program's text, so that a program gives the same shader on every platform.
SPatchConstantTraffic DrawPatchConstantTraffic(const std::string& program, const SPatchConstantSite& site)
{
    uint32_t hash = 2166136261u;
    for (const char letter : program)
        hash = (hash ^ static_cast<uint8_t>(letter)) * 16777619u;
    std::mt19937 draw(hash);
    const auto below = [&](uint32_t bound) { return static_cast<uint32_t>(draw() % bound); };
    SPatchConstantTraffic traffic;
    if (below(4) == 0)
        return traffic;
    const std::string index = Register("r", g_cPatchIndexRegister);
    constexpr uint32_t g_cEveryPoint = g_cPoints;
    // Each register is written by every control point alike or by one of them alone, so that what the writes leave in the
    // end does not hang on the order in which the control points run.
    std::vector<uint32_t> owners(site.count);
    std::vector<uint8_t> written(site.count, 0);
    // The channels that more than one write sets. Before a barrier a control point that reads such a channel back may find
    // what another control point's earlier write left there, as the control points run in no set order.
    std::vector<uint8_t> rewritten(site.count, 0);
    const auto setChannels = [&](uint32_t number, uint8_t channels) {
        rewritten[number] |= static_cast<uint8_t>(written[number] & channels);
        written[number] |= channels;
    };
    for (uint32_t& owner : owners)
        owner = site.isPerControlPoint && below(2) == 0 ? below(g_cPoints) : g_cEveryPoint;
    const auto mask = [](uint8_t channels) {
        std::string text = ".";
        for (uint32_t channel = 0; channel < 4; ++channel)
            text += (channels >> channel & 1) != 0 ? std::string(1, "xyzw"[channel]) : "";
        return text;
    };
    // The operand at register `number`: constant, or base and offset with the base fixed by a constant or known only at
    // run time. The instructions that set the base come first.
    const auto operand = [&](uint32_t number, std::string& text) {
        switch (below(3))
        {
        case 0: return site.file + std::to_string(site.first + number);
        case 1: {
            const uint32_t base = below(number + 1);
            text += "MOV " + index + ".x, l(" + std::to_string(base) + ")\n";
            return site.file + "[" + index + ".x + " + std::to_string(site.first + number - base) + "]";
        }
        default:
            text += site.runTimeZero + "\n";
            return site.file + "[" + index + ".x + " + std::to_string(site.first + number) + "]";
        }
    };
    const auto value = [&]() {
        if (site.isPerControlPoint && below(3) == 0)
        {
            std::string swizzle = "v0{1}.";
            for (uint32_t channel = 0; channel < 4; ++channel)
                swizzle += "xyzw"[below(4)];
            return swizzle;
        }
        std::string literal = "l(";
        for (uint32_t channel = 0; channel < 4; ++channel)
            literal += std::to_string(below(8)) + (channel < 3 ? ", " : ")");
        return literal;
    };
    const auto guarded = [&](uint32_t owner, const std::string& text) {
        if (owner == g_cEveryPoint)
            return text;
        return "IF_CMP_I32.eq output_control_point_id.x, l(" + std::to_string(owner) + ")\n" + text + "END_IF\n";
    };
    for (uint32_t write = 0, writes = 1 + below(4); write < writes; ++write)
    {
        const uint32_t number = below(site.count);
        const auto channels = static_cast<uint8_t>(1 + below(15));
        std::string text;
        if (number + 1 < site.count && owners[number] == owners[number + 1] && below(3) == 0)
        {
            // Two registers from a loop's counter, which the compile may unroll into constant indexes.
            const std::string counter = index + ".y";
            const std::string exit = index + ".z";
            const std::string target = index + ".x";
            const bool runsAtRunTime = below(2) == 0;
            text += "MOV " + counter + ", l(0)\nLOOP\nCMP_I32.ge " + exit + ", " + counter + ", l(2)\nBREAK_IF.nz " + exit + "\n";
            text += runsAtRunTime ? site.runTimeZero + "\nADD_I32 " + target + ", " + target + ", " + counter + "\n"
                                  : "MOV " + target + ", " + counter + "\n";
            text += "MOV " + site.file + "[" + target + " + " + std::to_string(site.first + number) + "]" + mask(channels) +
                    ", " + value() + "\nADD_I32 " + counter + ", " + counter + ", l(1)\nEND_LOOP\n";
            setChannels(number + 1, channels);
        }
        else
        {
            const std::string destination = operand(number, text);
            text += "MOV " + destination + mask(channels) + ", " + value() + "\n";
        }
        setChannels(number, channels);
        traffic.writes += guarded(owners[number], text);
    }
    if (!site.isPerControlPoint)
        return traffic;
    traffic.synchronizes = below(2) == 0;
    // Each read takes a channel that the register's writes set, into the control point's third input.
    const std::string copy = Register("r", g_cFirstInputCopy + 2);
    for (uint32_t number = 0; number < site.count; ++number)
    {
        const bool isOwn = owners[number] == g_cEveryPoint;
        const auto readable = static_cast<uint8_t>(traffic.synchronizes ? written[number] : written[number] & ~rewritten[number]);
        if (written[number] == 0 || (!traffic.synchronizes && !isOwn) || below(2) == 0 || readable == 0)
            continue;
        const uint32_t channel = static_cast<uint32_t>(std::countr_zero(readable));
        std::string text;
        const std::string source = operand(number, text);
        traffic.reads += text + "XOR " + copy + ", " + copy + ", " + source + "." + std::string(4, "xyzw"[channel]) + "\n";
    }
    // The channels that no write sets start from an input or a constant, ahead of the writes, written by the register's
    // owner as its other channels are: every patch constant that the shader declares then comes whole from the control
    // points that write it, whichever order they run in. They are drawn last, so that the writes and reads stay what the
    // program always gave.
    std::string starts;
    for (uint32_t number = 0; number < site.count; ++number)
    {
        const auto unwritten = static_cast<uint8_t>(~written[number] & 0xf);
        if (unwritten != 0)
            starts += guarded(owners[number],
                              "MOV " + site.file + std::to_string(site.first + number) + mask(unwritten) + ", " + value() + "\n");
    }
    traffic.writes = starts + traffic.writes;
    return traffic;
}

/// The phases of a hull shader of the program, in the order in which they are begun.
struct SHullPhases
{
    /// Runs the program for each output control point, its outputs the control point's.
    std::string controlPoints;
    /// The part of it before the program, which clears the outputs and copies the inputs, and the program's main part.
    std::string controlPointHead;
    std::string controlPointMain;
    /// Writes the factors.
    std::string factors;
    /// Runs the program's main part again for the patch, its outputs patch constants; the program's subroutines follow it,
    /// as the phases share them.
    std::string patchConstants;
    /// Whether the program's patch-constant phase is a join phase, which runs after the fork phases, or a fork phase.
    bool joins = false;
    /// The drawn patch constants of an OpenGL shader's one phase, and whether a Direct3D shader's factor phase writes any.
    SPatchConstantTraffic openGLTraffic;
    bool writesDrawnConstants = false;
};

/// The program's main part, before its first subroutine, and the subroutines.
std::pair<std::string, std::string> SplitSubroutines(const std::string& program)
{
    const size_t label = program.find("LABEL ");
    if (label == std::string::npos)
        return {program, {}};
    return {program.substr(0, label), program.substr(label)};
}

/// The control-point phase reads v0 from the point of its own number, at a run-time index, and mixes that number into
/// v3, so that the control points of one patch take their branches apart. The patch-constant phase reads v0 and v2 from
/// input control points, and v1 and v3 from what the control-point phase left in output control points 2 and 1, cut
/// with an input to the integers 0 to 7 as the program expects them, v3 mixed with the primitive id.
SHullPhases HullPhaseTexts(const std::string& program)
{
    const std::string point = Register("r", g_cLaneNumber);
    const auto copy = [](uint32_t number) { return Register("r", g_cFirstInputCopy + number); };
    std::string outputsCleared;
    for (uint32_t number = 0; number < g_cOutputs; ++number)
        outputsCleared += "MOV " + Register("o", number) + ", l(0)\n";
    const auto [main, subroutines] = SplitSubroutines(ReadingInputCopies(program));
    SHullPhases phases;
    phases.joins = program.size() % 2 == 1;
    phases.controlPointHead = outputsCleared + "MOV " + point + ".x, output_control_point_id\nMOV " + copy(0) + ", v0{" + point +
                              ".x + 0}\nMOV " + copy(1) + ", v1{1}\nMOV " + copy(2) + ", v2{2}\nXOR " + copy(3) + ", v3{0}, " +
                              point + ".x\nAND " + copy(3) + ", " + copy(3) + ", l(7)\n";
    phases.controlPointMain = main;
    phases.controlPoints = phases.controlPointHead + main;
    for (uint32_t factor = 0; factor < g_cTriangleFactors.size(); ++factor)
        phases.factors += "MOV " + Register("o", g_cFirstFactor + factor) + ".x, l(" + std::to_string(factor + 1) + ".0)\n";
    const std::string index = Register("r", g_cPatchIndexRegister);
    const std::string drawn = DrawPatchConstantTraffic(program, {.file = "o",
                                                                 .first = g_cD3DFirstDrawnConstant,
                                                                 .count = g_cD3DDrawnConstants,
                                                                 .runTimeZero = "SHR " + index + ".x, primitive_id, l(16)"})
                                  .writes;
    // Cleared first, as the program's outputs are: the drawn writes leave channels unwritten.
    for (uint32_t number = 0; !drawn.empty() && number < g_cD3DDrawnConstants; ++number)
        phases.factors += "MOV " + Register("o", g_cD3DFirstDrawnConstant + number) + ", l(0)\n";
    phases.factors += drawn;
    phases.writesDrawnConstants = !drawn.empty();
    phases.openGLTraffic =
        DrawPatchConstantTraffic(program, {.file = "output_patch_constant",
                                           .first = g_cOpenGLFirstDrawnConstant,
                                           .count = g_cOutputs,
                                           .runTimeZero = "SHR " + index + ".x, output_control_point_id.x, l(16)",
                                           .isPerControlPoint = true});
    phases.patchConstants = outputsCleared + "MOV " + copy(0) + ", v0{1}\nXOR " + copy(1) +
                            ", v1{0}, output_control_point2{2}\n" + "AND " + copy(1) + ", " + copy(1) + ", l(7)\nMOV " + copy(2) +
                            ", v2{0}\nXOR " + copy(3) + ", v3{2}, " + "output_control_point1{1}\nXOR " + copy(3) + ", " +
                            copy(3) + ", primitive_id\nAND " + copy(3) + ", " + copy(3) + ", l(7)\n" + main + subroutines;
    return phases;
}

/// Copies v0 to v3 from the points in turn; a domain shader's last input takes the domain point too, cut to the integers 0
/// to 7, so that the lanes of one patch take their branches apart.
std::string PointCopies(SHADER_TYPE stage)
{
    std::string text;
    for (uint32_t number = 0; number < g_cInputs; ++number)
        text += "MOV " + Register("r", g_cFirstInputCopy + number) + ", " + Register("v", number) + "{" +
                std::to_string(number % g_cPoints) + "}\n";
    if (stage == SHADER_TYPE::DOMAIN_SHADER)
    {
        const std::string copy = Register("r", g_cFirstInputCopy + g_cInputs - 1);
        const std::string point = Register("r", g_cLaneNumber);
        text += "MUL " + point + ".xy, domain_point0, l(8.0)\nF32_TO_I32 " + point + ".xy, " + point + "\nXOR " + copy + ".xy, " +
                copy + ", " + point + "\nAND " + copy + ".xy, " + copy + ", l(7)\n";
    }
    return text;
}

// A shader object and an OpenCL kernel builder name a constant buffer and a raw view each in their own way.
void DeclareConstantBuffer(CShader& shader, uint32_t slot)
{
    shader.DeclareConstantBufferUsed(slot);
}

void DeclareConstantBuffer(CComputeShaderIfcOpenCL& kernel, uint32_t slot)
{
    kernel.DeclareConstantBuffer(slot);
}

void DeclareRawView(CShader& shader, uint32_t slot)
{
    shader.DeclareUAVRaw(slot, {});
}

void DeclareRawView(CComputeShaderIfcOpenCL& kernel, uint32_t slot)
{
    kernel.DeclareUAVRaw(slot, false);
}

/// The saved-counter array only where the program names it, so that other programs compile as they did.
template <class Target>
void DeclareArrays(Target& shader, const std::string& program)
{
    for (uint32_t array = 0; array < g_cArrays; ++array)
        shader.DeclareIndexedTemporaryArray(g_cFirstArray + array, g_cArrayLength);
    if (Mentions(program, Register("r", g_cSavedCounterArray)))
        shader.DeclareIndexedTemporaryArray(g_cSavedCounterArray, g_cSavedCounterArrayLength);
}

/// An OpenGL hull shader is one phase, which writes the patch constants too: the control-point phase of the program with the
/// factors written first, as every invocation writes them alike, and the program's subroutines behind it. It has no phase
/// that runs the program for the patch.
std::string OpenGLHullText(const SHullPhases& phases, const std::string& program)
{
    std::string factors;
    for (uint32_t factor = 0; factor < g_cTriangleFactors.size(); ++factor)
        factors += "MOV output_patch_constant" + std::to_string(g_cFirstFactor + factor) + ".x, l(" + std::to_string(factor + 1) +
                   ".0)\n";
    const SPatchConstantTraffic& traffic = phases.openGLTraffic;
    return factors + traffic.writes + (traffic.synchronizes ? "SYNC control(1)\n" : "") + phases.controlPointHead +
           traffic.reads + phases.controlPointMain + SplitSubroutines(ReadingInputCopies(program)).second + "\nEND";
}

/// A triangle patch of three control points in and out. Each phase declares the registers that it uses; the program's
/// phases have the registers of the program, its input copies and r38.
ErrorCode BuildHull(CHullShader& hull, const SHullPhases& phases, const std::string& program,
                    const std::function<void(CShader&)>& declareResources)
{
    const bool isOpenGL = hull.GetClient() == CLIENT::OPENGL;
    hull.DeclareInputControlPointCount(g_cPoints);
    hull.DeclareOutputControlPointCount(g_cPoints);
    hull.DeclareTessellatorDomain(TESSELLATOR_DOMAIN_TYPE::TRIANGLE);
    hull.DeclareTessellatorPartitioning(TESSELLATOR_PARTITIONING_TYPE::INTEGER);
    hull.DeclareTessellatorOutputPrimitive(TESSELLATOR_OUTPUT_PRIMITIVE_TYPE::TRIANGLE_CW);
    hull.DeclareMaxTessellationFactor(64.0f);
    for (uint32_t number = 0; number < g_cInputs; ++number)
        hull.DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    for (uint32_t number = 0; number < g_cOutputs; ++number)
    {
        const SHADER_USAGE usage = number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE;
        hull.DeclareOutputSignature(number, usage, SHADER_MASK::XYZW);
        hull.DeclarePatchConstantSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    }
    for (uint32_t factor = 0; factor < g_cTriangleFactors.size(); ++factor)
        hull.DeclarePatchConstantSignature(g_cFirstFactor + factor, g_cTriangleFactors[factor], SHADER_MASK::X);
    for (uint32_t number = 0; !isOpenGL && phases.writesDrawnConstants && number < g_cD3DDrawnConstants; ++number)
        hull.DeclarePatchConstantSignature(g_cD3DFirstDrawnConstant + number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    declareResources(hull);
    const auto declareProgramRegisters = [&](SHADER_USAGE firstOutput) {
        for (uint32_t number = 0; number < g_cInputs; ++number)
            hull.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        for (uint32_t number = 0; number < g_cOutputs; ++number)
            hull.DeclareOutput(number, number == 0 ? firstOutput : SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        hull.DeclareTemporaryRegisters(g_cWithLaneNumber);
        DeclareArrays(hull, phases.controlPoints + phases.patchConstants);
    };

    TARN_TRY(hull.BeginControlPointPhase());
    hull.DeclareOutputControlPointID();
    declareProgramRegisters(SHADER_USAGE::POSITION);
    if (isOpenGL)
    {
        for (uint32_t factor = 0; factor < g_cTriangleFactors.size(); ++factor)
            hull.DeclarePatchConstantOutput(g_cFirstFactor + factor, g_cTriangleFactors[factor], SHADER_MASK::X);
        for (uint32_t number = 0; !phases.openGLTraffic.writes.empty() && number < g_cOutputs; ++number)
            hull.DeclarePatchConstantOutput(g_cOpenGLFirstDrawnConstant + number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
        return AssembleInto(hull, OpenGLHullText(phases, program));
    }
    TARN_TRY(AssembleInto(hull, phases.controlPoints));

    TARN_TRY(hull.BeginForkPhase());
    for (uint32_t factor = 0; factor < g_cTriangleFactors.size(); ++factor)
        hull.DeclareOutput(g_cFirstFactor + factor, g_cTriangleFactors[factor], 0, SHADER_MASK::X);
    if (phases.writesDrawnConstants)
    {
        hull.DeclarePrimitiveID();
        hull.DeclareTemporaryRegisters(g_cWithLaneNumber);
        for (uint32_t number = 0; number < g_cD3DDrawnConstants; ++number)
            hull.DeclareOutput(g_cD3DFirstDrawnConstant + number, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        hull.DeclareIndexedOutput(g_cD3DFirstDrawnConstant, g_cD3DFirstDrawnConstant + g_cD3DDrawnConstants - 1);
    }
    TARN_TRY(AssembleInto(hull, phases.factors));

    TARN_TRY(phases.joins ? hull.BeginJoinPhase() : hull.BeginForkPhase());
    hull.DeclarePrimitiveID();
    for (uint32_t number = 1; number <= 2; ++number)
        hull.DeclareOutputControlPointInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
    declareProgramRegisters(SHADER_USAGE::NONE);
    return AssembleInto(hull, phases.patchConstants + "\nEND");
}

} // namespace

bool ClientHasStage(CLIENT client, SHADER_TYPE stage)
{
    if (client == CLIENT::OPENCL)
        return stage == SHADER_TYPE::COMPUTE;
    if (client == CLIENT::D3D9)
        return stage == SHADER_TYPE::VERTEX || stage == SHADER_TYPE::PIXEL;
    return true;
}

bool ClientAllowsRecursion(CLIENT client)
{
    return client != CLIENT::D3D9 && client != CLIENT::D3D12;
}

SRandomProgramForm RandomProgramFormOf(CLIENT client, SRandomProgramForm form)
{
    form.readsOnlyTexturesAndConstants = client == CLIENT::D3D9;
    return form;
}

std::string RandomShaderText(const std::string& program, SHADER_TYPE stage, uint32_t groupLanes, CLIENT client)
{
    if (stage == SHADER_TYPE::HULL)
    {
        const SHullPhases phases = HullPhaseTexts(program);
        if (client == CLIENT::OPENGL)
            return "// the one phase\n" + OpenGLHullText(phases, program);
        return "// the control-point phase\n" + phases.controlPoints + "\n// a fork phase\n" + phases.factors +
               (phases.joins ? "// a join phase\n" : "// a fork phase\n") + phases.patchConstants + "\nEND";
    }
    if (stage == SHADER_TYPE::COMPUTE)
        return StoringOutputs(ComputePrologue(groupLanes, client) + ReadingInputCopies(program)) + "\nEND";
    std::string text;
    for (uint32_t number = 0; number < g_cOutputs; ++number)
        text += "MOV " + Register("o", number) + ", l(0)\n";
    // A geometry shader emits one vertex of what its program leaves in the outputs, also where it returns early: the program
    // runs as a subroutine.
    if (stage == SHADER_TYPE::GEOMETRY)
        return text + PointCopies(stage) + "CALL label(" + std::to_string(g_cProgramLabel) + ")\nEMIT\nRETURN\nLABEL label(" +
               std::to_string(g_cProgramLabel) + ")\n" + ReadingInputCopies(program) + "\nEND";
    if (stage == SHADER_TYPE::DOMAIN_SHADER)
        return text + PointCopies(stage) + ReadingInputCopies(program) + "\nEND";
    if (stage != SHADER_TYPE::PIXEL)
        return text + program + "\nEND";
    for (uint32_t number = 0; number < g_cInputs; ++number)
    {
        const std::string input = Register("v", number);
        const std::string copy = Register("r", g_cFirstInputCopy + number);
        text += "MUL " + copy + ", " + input + ", l(4.0)\nF32_TO_I32 " + copy + ", " + copy + "\nAND " + copy + ", " + copy +
                ", l(7)\n";
    }
    // The lanes of a pixel thread lie in quads side by side, two for each eight lanes: x from 0 to 3 and y from 0 to 1
    // number the first eight, and the second eight, whose x runs from 4 to 7, take the numbers from 8 on (x & 4 counts
    // them twice).
    if (const std::string lane = Register("r", g_cLaneNumber); Mentions(program, lane))
        text += "F32_TO_I32 " + lane + ".xy, " + Register("v", g_cPositionInput) + "\nAND " + lane + ".z, " + lane +
                ".x, l(4)\nSHL " + lane + ".y, " + lane + ".y, l(2)\nADD_I32 " + lane + ".x, " + lane + ".x, " + lane +
                ".y\nADD_I32 " + lane + ".x, " + lane + ".x, " + lane + ".z\nAND " + lane + ".x, " + lane + ".x, l(15)\n";
    return text + ReadingInputCopies(program) + "\nEND";
}

SCheckedShader MakeRandomShader(const std::string& program, SHADER_TYPE stage, uint32_t groupLanes, CLIENT client)
{
    const bool numbersLanes = Mentions(program, Register("r", g_cLaneNumber));
    // The resources that the program reads, by number: the texture, the typed buffer, the raw buffer; and its views.
    std::array<bool, 3> readsResource = {};
    for (uint32_t number = 0; number < readsResource.size(); ++number)
        readsResource[number] = Mentions(program, Register("t", number));
    // Both samplers, where the program samples through either.
    const bool samples = Mentions(program, "s0") || Mentions(program, "s1");
    const std::array<bool, 2> reachesView = {Mentions(program, "u0"), Mentions(program, "u1")};
    const std::array<uint32_t, 3> groupShape = GroupShape(program, groupLanes);
    // Of a compute shader or a kernel builder: its group, its shared memory, its ids, the buffers of its inputs and the view
    // of its outputs.
    const auto declareCompute = [=](auto& shader) {
        shader.DeclareThreadGroupSize(groupShape[0], groupShape[1], groupShape[2]);
        shader.DeclareTGSMRaw(0, groupLanes * 16, 4);
        for (uint32_t input = 0; input < g_cComputeInputUsages.size(); ++input)
            shader.DeclareInput(input, g_cComputeInputUsages[input].first, g_cComputeInputUsages[input].second);
        for (uint32_t input = 0; input < 2; ++input)
            shader.DeclareRawBuffer(g_cFirstInputBuffer + input);
        DeclareRawView(shader, g_cOutputView);
    };
    const auto declareResources = [=](auto& shader) {
        DeclareConstantBuffer(shader, 0);
        if (readsResource[0])
            shader.DeclareResource(0, SHADER_RESOURCE_TYPE::TEXTURE_2D, SHADER_RESOURCE_RETURN_TYPE::FLOAT);
        if (readsResource[1])
            shader.DeclareResource(1, SHADER_RESOURCE_TYPE::BUFFER, SHADER_RESOURCE_RETURN_TYPE::UINT);
        if (readsResource[2])
            shader.DeclareRawBuffer(2);
        for (uint32_t number = 0; number < 2 && samples; ++number)
            shader.DeclareSampler(number, SHADER_SAMPLER_TYPE::DEFAULT);
        for (uint32_t number = 0; number < reachesView.size(); ++number)
        {
            if (reachesView[number])
                DeclareRawView(shader, number);
        }
    };
    // An OpenCL kernel is built through the builder that its runtime is given, which writes straight into the shader object.
    if (client == CLIENT::OPENCL && stage == SHADER_TYPE::COMPUTE)
    {
        return SCheckedShader::FromOpenCL(
            SHADER_VERSION_TYPE::VERSION_4, RandomShaderText(program, stage, groupLanes, client),
            [=, text = RandomShaderText(program, stage, groupLanes, client)](CComputeShaderIfcOpenCL& kernel) {
                declareCompute(kernel);
                kernel.DeclareTemporaryRegisters(g_cWithLaneNumber);
                DeclareArrays(kernel, text);
                declareResources(kernel);
            });
    }
    if (stage == SHADER_TYPE::HULL)
        return SCheckedShader::FromIL(stage, [=, phases = HullPhaseTexts(program)](CShader& shader) {
            return BuildHull(static_cast<CHullShader&>(shader), phases, program, declareResources);
        });
    return SCheckedShader::FromIL(stage, [=, text = RandomShaderText(program, stage, groupLanes)](CShader& shader) {
        if (auto* compute = CComputeShader::From(shader))
            declareCompute(*compute);
        else if (ReadsPoints(stage))
        {
            if (auto* geometry = CGeometryShader::From(shader))
            {
                geometry->DeclareInputPrimitive(GSHADER_INPUT_PRIMITIVE_TYPE::TRIANGLE);
                geometry->DeclareOutputTopology(PRIMITIVE_TOPOLOGY_TYPE::POINT_LIST);
                geometry->DeclareMaxOutputVertexCount(1);
            }
            if (auto* domain = CDomainShader::From(shader))
            {
                for (uint32_t number = 0; number < g_cInputs; ++number)
                    domain->DeclareInputSignature(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
                domain->DeclareInputControlPointCount(g_cPoints);
            }
            for (uint32_t number = 0; number < g_cInputs; ++number)
                shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            for (uint32_t number = 0; number < g_cOutputs; ++number)
                shader.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
        }
        else
        {
            for (uint32_t number = 0; number < g_cInputs; ++number)
            {
                if (auto* pixel = CPixelShader::From(shader))
                    pixel->DeclareInput(number, SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW,
                                        SHADER_INTERPOLATION_MODE::LINEAR_NO_PERSPECTIVE);
                else
                    shader.DeclareInput(number, SHADER_USAGE::NONE, SHADER_MASK::XYZW);
            }
            if (numbersLanes)
                shader.DeclareInput(g_cPositionInput, SHADER_USAGE::POSITION, SHADER_MASK::XYZW);
            for (uint32_t number = 0; number < g_cOutputs; ++number)
            {
                if (stage == SHADER_TYPE::PIXEL)
                    shader.DeclareOutput(number, SHADER_USAGE::PRIMARY_COLOR, number, SHADER_MASK::XYZW);
                else
                    shader.DeclareOutput(number, number == 0 ? SHADER_USAGE::POSITION : SHADER_USAGE::NONE, 0, SHADER_MASK::XYZW);
            }
            // An OpenGL front end lists a pixel shader's outputs and its colours among them, one a render target.
            if (auto* pixel = CPixelShader::From(shader); pixel && shader.GetClient() == CLIENT::OPENGL)
            {
                for (uint32_t number = 0; number < g_cOutputs; ++number)
                {
                    pixel->SetOutputRegister(number, number);
                    pixel->SetColourOutput(number, number);
                }
                pixel->SetOutputRegisterCount(g_cOutputs);
                pixel->SetColourOutputCount(g_cOutputs);
            }
        }
        shader.DeclareTemporaryRegisters(numbersLanes || stage == SHADER_TYPE::COMPUTE || ReadsPoints(stage) ? g_cWithLaneNumber
                                         : stage == SHADER_TYPE::PIXEL ? g_cTemporaries + g_cInputs
                                                                       : g_cTemporaries);
        DeclareArrays(shader, text);
        declareResources(shader);
        return AssembleInto(shader, text);
    });
}

std::string CheckRandomKernel(SKernelCheck check, const std::string& program, SHADER_TYPE stage, uint32_t seed, uint32_t draws,
                              const std::function<std::unique_ptr<IMachineModel>()>& makeModel, uint32_t groupLanes,
                              uint32_t* undefinedChannels)
{
    check.shader = MakeRandomShader(program, stage, groupLanes, check.client);
    check.drawsIntegers = true;
    // From LoomC on an OpenCL runtime names the size of its addresses when it compiles: every other seed's kernel takes
    // 64-bit ones, which take two dwords each among its cross-thread registers.
    if (check.client == CLIENT::OPENCL && check.family >= RENDER_CORE_FAMILY::LOOM_C && seed % 2 == 1)
        check.prepare = [given = check.prepare](CShader& shader) {
            if (given)
                given(shader);
            if (CComputeShader* compute = CComputeShader::From(shader))
                compute->SetStageWord(g_cWideAddressBytes);
        };
    SILSampler linear;
    linear.filter = SIL_FILTER::LINEAR;
    if (Mentions(program, "s0") || Mentions(program, "s1"))
        check.samplers[{IL_REGISTER_TYPE::SAMPLER, 0, 1}] = linear;
    // Outputs take 128 bytes a lane, more than a drawn view holds; a second group writes where the first does.
    if (stage == SHADER_TYPE::COMPUTE)
        check.surfaces[{IL_REGISTER_TYPE::UAV, 0, g_cOutputView}] =
            SILSurface::Words(std::vector<uint32_t>(groupLanes * g_cOutputBytesPerLane / 4));
    // Each lane takes eight words of u0, twice what a drawn view holds for each lane: at sixteen lanes, and in a compute
    // group of more than eight, the view must be long to hold them all.
    if (((stage == SHADER_TYPE::PIXEL && check.width > 8) ||
         (stage == SHADER_TYPE::COMPUTE && groupLanes > g_cRandomGroupLanes)) &&
        Mentions(program, "u0"))
        check.drawsLongBuffers = true;
    std::string uncompared;
    bool isCompared = false;
    for (uint32_t draw = 0; draw < draws; ++draw)
    {
        check.seed = seed * draws + draw;
        check.drawsSecondGroup = stage == SHADER_TYPE::COMPUTE && draw % 2 == 1;
        const std::unique_ptr<IMachineModel> model = makeModel();
        const SKernelReport report = CheckKernel(check, model.get());
        if (undefinedChannels)
            *undefinedChannels += report.undefinedChannels;
        if (!report.difference.empty())
            return report.difference;
        // The programs give every lane whole words of its own, and read the others' only after a barrier: a race or an
        // address between words is the generator's fault, and would leave the kernel unchecked.
        if (!report.race.empty())
            return "the IL races: " + report.race;
        if (!report.accessBetweenWords.empty())
            return "the IL reaches memory between words: " + report.accessBetweenWords;
        if (std::string why = WhyNothingWasCompared(report); why.empty())
            isCompared = true;
        else if (uncompared.empty())
            uncompared = std::move(why);
    }
    // A compile that no draw compared anything of computes nothing the same.
    return isCompared || draws == 0 ? std::string() : "not compared: " + uncompared;
}

} // namespace TARN::Test
