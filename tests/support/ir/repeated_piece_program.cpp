/*
 * Builds a test program as text by appending numbered copies of one code piece. Registers r1 and
 * r2 are defined up front, rewritten inside each piece and read by the closing store, so they stay
 * live from piece to piece. Labels and the other registers are fresh in each copy, which keeps the
 * copies from clashing.
 */
#include "tests/support/ir/repeated_piece_program.h"

namespace TARN::Test
{
namespace
{

/// Instructions in one piece, labels and flow control included.
constexpr uint32_t g_cPieceLength = 25;
// Must exceed the highest index passed to `r` below; otherwise neighbouring pieces would share
// registers.
constexpr uint32_t g_cPieceRegisters = 6;

} // namespace

std::string MakeRepeatedPieceProgram(uint32_t length, uint32_t& registerCount)
{
    std::string text = "r1 = ; r2 = ; ";
    const uint32_t pieces = length / g_cPieceLength;
    uint32_t label = 1;
    for (uint32_t piece = 0; piece < pieces; ++piece)
    {
        const auto r = [&](uint32_t index) { return " r" + std::to_string(3 + piece * g_cPieceRegisters + index); };
        const std::string l0 = std::to_string(label++), l1 = std::to_string(label++), head = std::to_string(label++),
                          exit = std::to_string(label++);
        text += r(0).substr(1) + " = r1 r2 ;" + r(1) + " =" + r(0) + " r1 ;";
        text += "if L" + l0 + r(1) + " ;" + r(2) + " =" + r(0) + " ; else L" + l1 + " ; L" + l0 + ": ;" + r(2) + " =" + r(1) +
                " ; L" + l1 + ": ; endif ;";
        text += "loop ; L" + head + ": ;" + r(3) + " =" + r(2) + " r1 ; break_if L" + exit + r(3) + " ;" + r(4) + " =" + r(3) +
                " ; continue_if L" + head + r(4) + " ; r1 =" + r(4) + " r2 ; endloop L" + head + " ; L" + exit + ": ;";
        text += r(5).substr(1) + " =" + r(2) + " r1 ; store" + r(5) + " ; r2 =" + r(5) + " ;";
    }
    // One above the highest register number: two pieces end at r14, giving 15.
    registerCount = 3 + pieces * g_cPieceRegisters;
    return text + "store r1 r2";
}

} // namespace TARN::Test
