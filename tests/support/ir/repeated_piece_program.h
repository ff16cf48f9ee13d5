// The program that the cost tools grow to a length: one piece of code repeated, with a few instructions, a conditional with
// an else, and a loop with a break and a continue, on registers of its own and two that run through the whole program, so
// that live sets grow with the program as they do in real ones. The text is that of ir_program.h.
#pragma once

#include <cstdint>
#include <string>

namespace TARN::Test
{

/// The program of as many whole pieces as `length` instructions hold; `registerCount` gets the registers it names.
std::string MakeRepeatedPieceProgram(uint32_t length, uint32_t& registerCount);

} // namespace TARN::Test
