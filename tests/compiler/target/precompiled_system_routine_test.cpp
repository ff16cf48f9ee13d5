/*
 * Checks the search for a precompiled system routine by product and revision, and the loading of
 * its bytes, against an in-memory store. The search walks the store's names through a visitor and
 * hands back a name; loading then fetches the bytes under such a name.
 */
#include "compiler/target/precompiled_system_routine.h"

#include "platform/platform.h"
#include "support/containers/array.h"
#include "support/containers/chunk_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace TARN
{
namespace
{

/// Each resource's bytes are its name.
class CFakeStore final : public CResourceStore
{
public:
    void EnumerateNames(const char* type, NameVisitor visit, void* context) const override
    {
        EXPECT_STREQ(type, "PESR");
        for (const char* name : {"RIQ", "_FFFF", "RIQ_", "RIQ_FFFFx", "RIQX_FFFF", "RIQ_0001", "RIQ_0006", "RIQ_0008", "RIQ_FFF0",
                                 "WYN_FFFF", "J_1"})
        {
            // A visitor that returns false ends the walk, so the order of the list decides which
            // of several matching names is found.
            if (!visit(name, context))
                return;
        }
    }

    std::span<const uint8_t> Load(const char*, const char* name) const override
    {
        // The span points into the name itself, without its terminator, so it lives only as long
        // as the name does. An empty name gives an empty resource.
        return {reinterpret_cast<const uint8_t*>(name), std::string(name).size()};
    }
};

std::string Find(PRODUCT_FAMILY product, uint16_t revision)
{
    CArray<char> name;
    return FindPrecompiledSystemRoutine(CFakeStore(), product, revision, name).Succeeded() ? name.Data() : "none";
}

TEST(PrecompiledSystemRoutine, FindsTheFirstWellFormedNameThatServesTheRevision)
{
    EXPECT_EQ(Find(PRODUCT_FAMILY::RIQ, 0), "RIQ_0001");
    // The digits act as a hexadecimal mask of revisions: 0x0006 has bits 1 and 2 set, so it serves
    // revision 2.
    EXPECT_EQ(Find(PRODUCT_FAMILY::RIQ, 2), "RIQ_0006");
    EXPECT_EQ(Find(PRODUCT_FAMILY::RIQ, 9), "RIQ_FFF0");
    // Revision 35 is served by bit 3, as 35 - 32 = 3.
    EXPECT_EQ(Find(PRODUCT_FAMILY::RIQ, 35), "RIQ_0008");
    EXPECT_EQ(Find(PRODUCT_FAMILY::JOV, 0), "J_1");
    EXPECT_EQ(Find(PRODUCT_FAMILY::WYN, 20), "none");
    EXPECT_EQ(Find(PRODUCT_FAMILY::RESERVED_19, 0), "none");
}

TEST(PrecompiledSystemRoutine, LoadsOnlyResourcesWithContents)
{
    CChunkBuffer kernel;
    // The empty name loads zero bytes, which counts as a failure.
    EXPECT_EQ(LoadPrecompiledSystemRoutine(CFakeStore(), "", kernel).word, ErrorCode::Failed().word);
    EXPECT_TRUE(LoadPrecompiledSystemRoutine(CFakeStore(), "RIQ_0001", kernel).Succeeded());
    EXPECT_EQ(kernel.Size(), 8u);
}

} // namespace
} // namespace TARN
