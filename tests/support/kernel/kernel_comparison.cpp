// The comparison of a kernel check: what the IL gives against what the machine gives, lane by lane, output by output and
// channel by channel, with the floats that the lane's float arithmetic rounded allowed a tolerance in units in the last
// place.
#include "tests/support/kernel/kernel_check.h"

#include "tests/support/il/text/il_names.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <sstream>

namespace TARN::Test
{
namespace
{

using TYPE = IL_REGISTER_TYPE;

// Gives both readings of a word, since a difference may be one of integers or of floats:
// 0x3f800000 reads as "0x3f800000 (1)".
std::string Describe(uint32_t word)
{
    std::ostringstream text;
    text << "0x" << std::hex << word << std::dec << " (" << std::bit_cast<float>(word) << ')';
    return text.str();
}

/// Whether the machine's word may stand for the IL's: the same bits, or, where float arithmetic rounded the value
/// (`isRounded`), floats that lie within `tolerance` units in the last place, or two NaNs, of which the machine's
/// arithmetic gives its own. A word that no float arithmetic gave (an integer, a mask of all ones, a constant moved)
/// comes out exactly, though its bits be a NaN's. Small integers are denormal floats and stay exact.
bool AreClose(uint32_t expected, uint32_t actual, bool isRounded, uint32_t tolerance)
{
    // Equal bits pass before any float test, so equal infinities, zeros and integers need no rule
    // of their own below.
    if (expected == actual)
        return true;
    if (!isRounded)
        return false;
    const float left = std::bit_cast<float>(expected);
    const float right = std::bit_cast<float>(actual);
    if (std::isnan(left) && std::isnan(right))
        return true;
    // Only two normal floats of one sign get the tolerance. Zeros, denormals and infinities have
    // to match bit for bit, so +0 against -0 is a difference, and so is infinity against the
    // largest finite float. The NaN test stands above this line, so two NaNs in a rounded channel
    // pass even with a tolerance of 0.
    if (tolerance == 0 || !std::isnormal(left) || !std::isnormal(right) || std::signbit(left) != std::signbit(right))
        return false;
    // Among normal floats of one sign the bit patterns rise with the magnitude, so their
    // difference counts the representable steps between them: 0x3f800000 and 0x3f800002 lie 2
    // apart. Taking the smaller from the larger keeps the unsigned subtraction from wrapping.
    const uint32_t distance = expected > actual ? expected - actual : actual - expected;
    return distance <= tolerance;
}

/// The channels of `rounded` get the tolerance; the machine gives every other value exactly.
std::string CompareValues(const std::string& name, const SILValue& expected, const SILValue& actual, SHADER_MASK rounded,
                          uint32_t tolerance)
{
    for (uint32_t channel = 0; channel < g_cChannelCount; ++channel)
    {
        // The first channel that differs ends the comparison, so the message names the lowest one,
        // for example "o0.y".
        if (!AreClose(expected.bits[channel], actual.bits[channel], HasChannel(rounded, g_cChannels[channel]), tolerance))
            return name + "." + "xyzw"[channel] + ": the IL gives " + Describe(expected.bits[channel]) + ", the machine " +
                   Describe(actual.bits[channel]);
    }
    return {};
}

// Compares two sets of written values in both directions. The first pass reports a key that the
// machine lacks or a value that differs, in key order; the second finds keys that only the machine
// wrote. A wrong value is therefore reported ahead of a surplus output. `what` is put in front of
// each name, and an empty result means that the maps agree.
template <typename Key>
std::string CompareMaps(const std::string& what, const std::map<Key, SILValue>& expected, const std::map<Key, SILValue>& actual,
                        const std::function<SHADER_MASK(const Key&)>& roundedOf, uint32_t tolerance,
                        const std::function<std::string(const Key&)>& nameOf)
{
    for (const auto& [key, value] : expected)
    {
        const auto found = actual.find(key);
        if (found == actual.end())
            return what + nameOf(key) + " is not written by the machine";
        if (std::string difference = CompareValues(what + nameOf(key), value, found->second, roundedOf(key), tolerance);
            !difference.empty())
            return difference;
    }
    for (const auto& [key, value] : actual)
    {
        if (!expected.contains(key))
            return what + nameOf(key) + " is written by the machine only";
    }
    return {};
}

// Walks the surfaces, words and texels that `expected` holds and looks each up in `actual`. Which
// words and channels may be rounded is also asked of the expected surface, because the IL's
// evaluation keeps that record.
std::string CompareSurfaces(const std::map<SILBinding, SILSurface>& expected, const std::map<SILBinding, SILSurface>& actual,
                            uint32_t tolerance)
{
    for (const auto& [binding, surface] : expected)
    {
        // A thread group's shared memory ends with the group: what it holds then leaves the shader nowhere.
        if (binding.type == TYPE::SHARED_MEMORY)
            continue;
        std::ostringstream name;
        name << binding;
        const auto found = actual.find(binding);
        if (found == actual.end())
            return name.str() + " is not written by the machine";
        const SILSurface& other = found->second;
        for (size_t word = 0; word < surface.words.size(); ++word)
        {
            // The length is tested before the word is read, so a shorter surface on the machine's
            // side gives a difference that says "nothing" at the first word it lacks.
            if (word >= other.words.size() ||
                !AreClose(surface.words[word], other.words[word], surface.IsRounded(static_cast<uint32_t>(word)), tolerance))
                return name.str() + " word " + std::to_string(word) + ": the IL gives " + Describe(surface.words[word]) +
                       ", the machine " + (word < other.words.size() ? Describe(other.words[word]) : "nothing");
        }
        for (size_t texel = 0; texel < surface.texels.size(); ++texel)
        {
            // A texel that the machine's surface lacks is compared as a default SILValue, so it
            // counts as a difference only where the expected texel is not the same as that
            // default.
            if (std::string difference = CompareValues(name.str() + " texel " + std::to_string(texel), surface.texels[texel],
                                                       texel < other.texels.size() ? other.texels[texel] : SILValue(),
                                                       surface.RoundedChannels(static_cast<uint32_t>(texel)), tolerance);
                !difference.empty())
                return difference;
        }
        // The counter is an integer that no float arithmetic touches, so it has to match exactly
        // whatever the tolerance.
        if (surface.counter != other.counter)
            return name.str() + " counter: the IL gives " + std::to_string(surface.counter) + ", the machine " +
                   std::to_string(other.counter);
    }
    return {};
}

// Compares one lane from the coarsest difference to the finest: a stop, a discard, the outputs,
// the other outputs, the emissions, then the surfaces. The caller has already dealt with an error
// on the expected side; only `actual.error` is looked at here.
std::string CompareLane(const SILResult& expected, const SILResult& actual, uint32_t tolerance)
{
    if (!actual.error.empty())
        return "the machine stops: " + actual.error;
    if (expected.isDiscarded != actual.isDiscarded)
        return expected.isDiscarded ? "the IL discards the pixel, the machine keeps it" : "the machine discards the pixel";
    // Both sides discard the pixel at this point, so the lane agrees and neither its outputs nor
    // its surfaces are compared.
    if (expected.isDiscarded)
        return {};
    // These are spelled as std::function because CompareMaps deduces its Key from them as well as
    // from the maps, and the type of a bare lambda would fail that deduction.
    const std::function<std::string(const uint32_t&)> outputName = [](const uint32_t& number) {
        return "o" + std::to_string(number);
    };
    const std::function<std::string(const SILRegister&)> registerName = [](const SILRegister& name) {
        return NameIn(RegisterNames(), name.type) + std::to_string(name.number);
    };
    // The outputs are keyed by number alone while the rounded channels are kept by register, so
    // the number is made into an OUTPUT register for the lookup.
    const std::function<SHADER_MASK(const uint32_t&)> roundedOutput = [&](const uint32_t& number) {
        return RoundedIn(expected.roundedChannels, SILRegister{TYPE::OUTPUT, number});
    };
    const std::function<SHADER_MASK(const SILRegister&)> roundedRegister = [&](const SILRegister& name) {
        return RoundedIn(expected.roundedChannels, name);
    };
    if (std::string difference = CompareMaps("", expected.outputs, actual.outputs, roundedOutput, tolerance, outputName);
        !difference.empty())
        return difference;
    if (std::string difference =
            CompareMaps("", expected.otherOutputs, actual.otherOutputs, roundedRegister, tolerance, registerName);
        !difference.empty())
        return difference;
    // Equal counts are required before the loop, which uses one index for both lists.
    if (expected.emissions.size() != actual.emissions.size())
        return "the IL emits " + std::to_string(expected.emissions.size()) + " vertices and cuts, the machine " +
               std::to_string(actual.emissions.size());
    for (size_t index = 0; index < expected.emissions.size(); ++index)
    {
        const SILEmission& left = expected.emissions[index];
        const SILEmission& right = actual.emissions[index];
        const std::string what = "emission " + std::to_string(index) + " ";
        if (left.stream != right.stream || left.isCut != right.isCut)
            return what + "differs in its stream or kind";
        // An emission with no entry in `roundedEmissions` counts as not rounded, so its values
        // have to match exactly.
        const std::function<SHADER_MASK(const uint32_t&)> roundedEmitted = [&](const uint32_t& number) {
            return index < expected.roundedEmissions.size() ? RoundedIn(expected.roundedEmissions[index], number)
                                                            : SHADER_MASK::NONE;
        };
        if (std::string difference = CompareMaps(what, left.outputs, right.outputs, roundedEmitted, tolerance, outputName);
            !difference.empty())
            return difference;
    }
    return CompareSurfaces(expected.surfaces, actual.surfaces, tolerance);
}

} // namespace

std::string FindFirstDifference(const std::vector<SILResult>& expected, const std::vector<SILResult>& actual, uint32_t tolerance)
{
    // Checked first, because the loop below indexes both lists by the lane of `expected`.
    if (expected.size() != actual.size())
        return "the IL runs " + std::to_string(expected.size()) + " lanes, the machine " + std::to_string(actual.size());
    for (size_t lane = 0; lane < expected.size(); ++lane)
    {
        // A lane that the IL cannot evaluate gives nothing to compare against, so it is reported
        // as a failure even if the machine stops in the same lane.
        if (!expected[lane].error.empty())
            return "lane " + std::to_string(lane) + ": the IL cannot be evaluated: " + expected[lane].error;
        // A filtered sample of a cube may move by its slope where the machine's place on the face rounds.
        const uint32_t laneTolerance = std::max(tolerance, expected[lane].cubeFilterSlack);
        if (std::string difference = CompareLane(expected[lane], actual[lane], laneTolerance); !difference.empty())
            return "lane " + std::to_string(lane) + ": " + difference;
    }
    return {};
}

// Compares the IL before and after a rewrite, with no tolerance and without the cube slack. Unlike
// FindFirstDifference it accepts a lane that cannot be evaluated, as long as both versions stop
// with the same message.
std::string FindDifferenceFromEarlier(const std::vector<SILResult>& earlier, const std::vector<SILResult>& rewritten)
{
    // With unequal counts FindFirstDifference returns its message about the lanes before it
    // compares anything, so this call only borrows that text.
    if (earlier.size() != rewritten.size())
        return FindFirstDifference(earlier, rewritten, 0);
    for (size_t lane = 0; lane < earlier.size(); ++lane)
    {
        const std::string& stop = earlier[lane].error;
        const std::string& rewrittenStop = rewritten[lane].error;
        // Lane contents are compared only when both versions ran to the end. If one stopped, or
        // both with different messages, the stop itself is the difference; the text names the
        // rewritten IL only when the earlier one ran through.
        if (stop.empty() && rewrittenStop.empty())
        {
            if (std::string difference = CompareLane(earlier[lane], rewritten[lane], 0); !difference.empty())
                return "lane " + std::to_string(lane) + ": " + difference;
        }
        else if (stop != rewrittenStop)
            return "lane " + std::to_string(lane) + ": " +
                   (stop.empty() ? "the rewritten IL cannot be evaluated: " + rewrittenStop
                                 : "the IL cannot be evaluated: " + stop);
    }
    return {};
}

} // namespace TARN::Test
