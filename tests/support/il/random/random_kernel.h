// The random structured programs as shaders of a stage that the kernel check compiles and runs on the model of the machine.
#pragma once

#include "tests/support/il/random/random_program.h"
#include "tests/support/kernel/kernel_check.h"

#include <functional>
#include <memory>
#include <string>

namespace TARN::Test
{

/// A shader of a program of MakeRandomProgram, with the registers that the program uses declared. A vertex
/// shader reads its inputs as drawn (check with `drawsIntegers`). The inputs of a pixel shader are planes, interpolated
/// without perspective, which it scales and cuts to the integers 0 to 7 before the program, so that the pixels of a quad
/// take their branches apart. Every output is written 0 first: a program that returns early leaves some unwritten.
/// A compute shader runs a group of `groupLanes` lanes (a power of two from 8 to 1024) in a shape that the program's length
/// chooses; it reads v0 and v1 from raw buffers, v2 from its thread and group ids and v3 from its neighbour through shared
/// memory after a barrier, and stores its outputs to a view. Geometry and domain shaders read v0 to v3 from the points of a
/// triangle in turn, the domain shader's last input mixed with its domain point; a geometry shader runs the program as a
/// subroutine and then emits one point of what it left in the outputs. A hull shader takes a triangle patch of three control
/// points: its control-point phase runs the program for each output control point, reading v0 from the point of its own number,
/// and a fork or join phase runs it again for the patch, its outputs patch constants, reading v1 and v3 partly from what the
/// control-point phase left; another fork phase writes the factors; for an OpenGL client, whose hull shaders are one phase, the
/// control-point phase writes the factors itself and no phase runs the program for the patch; the channels of the patch
/// constants that it draws writes for and that no write sets start from an input or a constant, set by the points that own
/// the register. An OpenGL pixel shader lists its outputs, each a colour, as that front end lists them. The resources,
/// samplers and views that a program names are declared as MakeRandomProgram uses them. The lanes of a random compute
/// shader's thread group, unless a caller asks for more, and the most that a group may have.
constexpr uint32_t g_cRandomGroupLanes = 8;
constexpr uint32_t g_cMaxGroupLanes = 1024;

/// Whether the client gives shaders of the stage: an OpenCL runtime only compute shaders, a Direct3D 9 runtime only vertex
/// and pixel shaders.
bool ClientHasStage(CLIENT client, SHADER_TYPE stage);

/// Whether the client's shaders may call subroutines recursively: the compiles of Direct3D 9 and 12 shaders inline every
/// call, and refuse recursion.
bool ClientAllowsRecursion(CLIENT client);

/// The form of the client's programs: a Direct3D 9 shader reads no buffers and no views.
SRandomProgramForm RandomProgramFormOf(CLIENT client, SRandomProgramForm form);

/// An OpenCL client's compute shader is built through the kernel builder of its runtime and reads its ids from the inputs
/// that it declares with their usages; other clients' are built as shader objects of the stage.
SCheckedShader MakeRandomShader(const std::string& program, SHADER_TYPE stage, uint32_t groupLanes = g_cRandomGroupLanes,
                                CLIENT client = CLIENT::D3D10);

/// The text that MakeRandomShader assembles for a shader of the client, END included.
std::string RandomShaderText(const std::string& program, SHADER_TYPE stage, uint32_t groupLanes = g_cRandomGroupLanes,
                             CLIENT client = CLIENT::D3D10);

/// Checks the compile that `check` describes of the program, its shader made here, over `draws` draws of integer inputs
/// from seed x draws on, each run on a model of its own from `makeModel`. The first difference, "not compared: " and why
/// where no draw compared anything of the kernel, or empty when every draw computes what the IL computes. `undefinedChannels`,
/// where given, adds up the output channels and words that the draws left out of the comparison because they depend on what the
/// IL never wrote.
std::string CheckRandomKernel(SKernelCheck check, const std::string& program, SHADER_TYPE stage, uint32_t seed, uint32_t draws,
                              const std::function<std::unique_ptr<IMachineModel>()>& makeModel,
                              uint32_t groupLanes = g_cRandomGroupLanes, uint32_t* undefinedChannels = nullptr);

} // namespace TARN::Test
