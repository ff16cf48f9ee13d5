// The output-entry messages of a finished kernel of LoomC or later, read back from its code, so that a test can put the
// offsets that the translated shader writes beside the layout that the compile's record reports.
#pragma once

#include "tests/support/native/kernel_printer.h"

#include <tarn/platform.h>

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace TARN::Test
{

/// Each message of the output entry in code order: "@offset" for an eight-lane write, "read @offset" for an eight-lane read,
/// "write @offset" for a plain write (the hull thread's end with its patch header), then "+"
/// where each lane adds an offset of its own, "mask" where the lanes give channel masks, and "end" on the message that ends
/// the thread. The descriptor is decoded here as the hardware defines it, apart from the encoder under test: the message
/// opcode in bits 0 to 3 (0 a plain write, 7 an eight-lane write, 8 an eight-lane read), the global offset in slots in bits 4 to
/// 14, the channel masks in bit 15 and the per-slot offsets in bit 17.
inline std::vector<std::string> PrintUrbMessages(std::span<const uint8_t> code, const PLATFORM_STR& platform)
{
    constexpr uint32_t plainWrite = 0;
    constexpr uint32_t laneWrite = 7;
    constexpr uint32_t laneRead = 8;
    std::vector<std::string> messages;
    std::istringstream lines(PrintCode(code, platform));
    for (std::string line; std::getline(lines, line);)
    {
        if (line.find("send.urb") == std::string::npos)
            continue;
        // The descriptor is the last hexadecimal word of the line; options in braces may follow it.
        const size_t at = line.rfind(" 0x");
        if (at == std::string::npos)
            continue;
        const uint32_t descriptor = static_cast<uint32_t>(std::stoul(line.substr(at + 1), nullptr, 16));
        const uint32_t opcode = descriptor & 0xF;
        std::string text = opcode == laneRead ? "read @" : opcode == laneWrite ? "@" : opcode == plainWrite ? "write @" : "? @";
        text += std::to_string((descriptor >> 4) & 0x7FF);
        if ((descriptor >> 17) & 1)
            text += "+";
        if ((descriptor >> 15) & 1)
            text += " mask";
        if (line.find(" eot ") != std::string::npos)
            text += " end";
        messages.push_back(text);
    }
    return messages;
}

} // namespace TARN::Test
