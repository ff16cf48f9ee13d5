// The random structured programs as shaders of a stage that the kernel check compiles and runs on the model of the machine.
#pragma once

#include "tests/support/kernel_check.h"

#include <string>

namespace TARN::Test
{

/// A vertex or pixel shader of a program of MakeRandomProgram, with the registers that the program uses declared. A vertex
/// shader reads its inputs as drawn (check with `drawsIntegers`). The inputs of a pixel shader are planes, interpolated
/// without perspective, which it scales and cuts to the integers 0 to 7 before the program, so that the pixels of a quad
/// take their branches apart. Every output is written 0 first: a program that returns early leaves some unwritten.
SCheckedShader MakeRandomShader(const std::string& program, SHADER_TYPE stage);

/// The text that MakeRandomShader assembles, END included.
std::string RandomShaderText(const std::string& program, SHADER_TYPE stage);

} // namespace TARN::Test
