/*
 * Runs the sequence containers through random operations beside a model built from standard
 * containers, and pins down growth, reuse and refused allocations in small fixed cases. In the
 * random tests a fallible operation changes the model only after the container reports success.
 * The comparison that ends a step therefore also demands that a failed operation left the contents
 * as they were. The fixed tests state exact capacities, indexes and addresses, so a change of
 * growth policy has to change them too.
 */
#include "support/containers/chunk_buffer.h"
#include "support/containers/linked_list.h"
#include "support/containers/slot_array.h"
#include "support/containers/small_stack.h"
#include "support/containers/word_buffer.h"
#include "tests/support/random_operations.h"

#include <algorithm>
#include <list>
#include <string>
#include <vector>

namespace TARN::Test
{
namespace
{

/// An element that owns memory, so that a missed or doubled destructor shows.
std::string LongText(uint32_t number)
{
    // The 32 dashes exceed the inline buffer of the usual std::string implementations, so the text
    // lives on the heap.
    return std::string(32, '-') + std::to_string(number);
}

TEST(Array, AgreesWithVector)
{
    CRandomOperations run;
    CArray<std::string> array;
    std::vector<std::string> model;
    while (run.Next())
    {
        const std::string value = LongText(run.Below(50));
        // The index may equal the size, which makes insertion at the very end one of the cases.
        const uint32_t index = run.Below(array.Size() + 1);
        // Starts at 1 because the array ignores a resize to zero, where the vector would become
        // empty.
        const uint32_t size = 1 + run.Below(100);
        switch (run.Below(8))
        {
        case 0:
            if (run.Succeeded(array.Append(value)))
                model.push_back(value);
            break;
        case 1:
            if (run.Succeeded(array.InsertAt(index, value)))
                model.insert(model.begin() + index, value);
            break;
        case 2:
            if (run.Succeeded(array.Resize(size)))
                model.resize(size);
            break;
        case 3:
            if (run.Succeeded(array.ReallocateExact(size)))
                model.resize(size);
            break;
        case 4:
            // Set past the end grows the array: index 5 on three elements leaves six, with default
            // elements at 3 and 4.
            if (run.Succeeded(array.Set(size, value)))
            {
                model.resize(std::max<size_t>(model.size(), size + 1));
                model[size] = value;
            }
            break;
        case 5:
            if (index < model.size())
            {
                array.RemoveAt(index);
                model.erase(model.begin() + index);
            }
            break;
        case 6:
            array.RemoveIf([&](const std::string& element) { return element == value; });
            std::erase(model, value);
            break;
        default: ASSERT_EQ(array.GetAt(size), size < model.size() ? model[size] : "");
        }
        ASSERT_TRUE(std::ranges::equal(array, model));
    }
}

TEST(Array, GrowsByDoublingOrToAMultipleOf32AndIgnoresAResizeToZero)
{
    CWordArray array;
    // The sizes act on one array in turn. 33 doubles 32 to 64; for 200 a doubling to 128 is too
    // little, so the capacity becomes the next multiple of 32, which is 224; 0 leaves size and
    // capacity alone.
    for (const auto& [size, capacity] : {std::pair{1u, 32u}, {33, 64}, {200, 224}, {0, 224}})
    {
        ASSERT_TRUE(array.Resize(size));
        EXPECT_EQ(array.Capacity(), capacity);
    }
    EXPECT_EQ(array.Size(), 200u);
    // The size needed would be UINT32_MAX + 1, which wraps to 0 in 32 bits, so Set has to refuse.
    EXPECT_FALSE(array.Set(UINT32_MAX, 1));
}

TEST(Array, AppendsItsOwnElementWhileGrowing)
{
    CArray<std::string> array;
    // 32 elements fill the first capacity, so the append must move the storage while its argument
    // still refers to element 0 of the old one.
    ASSERT_TRUE(array.Assign(32, LongText(7)));
    ASSERT_TRUE(array.Append(array[0]));
    EXPECT_EQ(array.Back(), LongText(7));
}

// Size and high water mark are modelled apart because neither bounds the other: Resize raises the
// size alone, AllocateIndex the mark alone. The mark is one past the highest index stored or
// handed out, and falls back only when the array is cleared or replaced.
TEST(SlotArray, AgreesWithAVectorAndAStackOfFreeIndexes)
{
    CRandomOperations run;
    CSlotArray<uint32_t> slots;
    std::vector<uint32_t> model, freeIndexes;
    uint32_t highWaterMark = 0;
    while (run.Next())
    {
        const uint32_t index = run.Below(80);
        // Values start at 1, so that the 0 read from an empty slot can't pass for a stored value.
        const uint32_t value = 1 + run.Below(1000);
        // Storing at index 6 of an array of size 4 makes both the size and a lower mark 7. The
        // index is taken by value, so passing highWaterMark itself is fine although the body
        // changes it.
        const auto set = [&](uint32_t at) {
            model.resize(std::max<size_t>(model.size(), at + 1));
            model[at] = value;
            highWaterMark = std::max(highWaterMark, at + 1);
        };
        switch (run.Below(10))
        {
        case 0:
            if (run.Succeeded(slots.Resize(index)) && index != 0)
                model.resize(index);
            break;
        case 1:
            // A new array needs memory again to grow; a cleared one keeps its storage.
            if (run.Below(2))
                slots.Clear();
            else
                slots = {};
            model.clear();
            freeIndexes.clear();
            highWaterMark = 0;
            break;
        case 2:
            // Freed indexes come back last first; only when none is left does the mark advance,
            // and the size stays as it was.
            if (freeIndexes.empty())
            {
                ASSERT_EQ(slots.AllocateIndex(), highWaterMark++);
            }
            else
            {
                ASSERT_EQ(slots.AllocateIndex(), freeIndexes.back());
                freeIndexes.pop_back();
            }
            break;
        case 3:
            // The model takes any index whose freeing succeeds, whether or not it was ever handed
            // out, and expects it back once for each time it was freed.
            if (run.Succeeded(slots.FreeIndex(index)))
                freeIndexes.push_back(index);
            break;
        case 4:
            if (!run.Succeeded(slots.InsertAt(index, value)))
                break;
            // At or past the last stored slot below the mark there is nothing to shift, so an
            // insertion is a plain store. With mark 5, size 8 and index 6, slot 6 is written and
            // the mark becomes 7.
            if (index >= std::min<size_t>(highWaterMark, model.size()))
            {
                set(index);
                break;
            }
            model.insert(model.begin() + index, value);
            ++highWaterMark;
            // Free indexes move along with the slots they name: an insertion at 3 turns 2, 3 and 7
            // into 2, 4 and 8. Without this a later AllocateIndex would hand out a neighbour's
            // slot.
            for (uint32_t& freeIndex : freeIndexes)
                freeIndex += freeIndex >= index;
            break;
        case 5:
            // Appends go to the high water mark, not to the size.
            if (run.Succeeded(slots.Append(value)))
                set(highWaterMark);
            break;
        default:
            if (run.Succeeded(slots.Set(index, value)))
                set(index);
        }

        ASSERT_EQ(slots.Size(), model.size());
        ASSERT_EQ(slots.HighWaterMark(), highWaterMark);
        ASSERT_EQ(slots.GetAt(index), index < model.size() ? model[index] : 0);
        // A walk ends at the mark or the size, whichever is lower: slots past the mark are not in
        // use, and indexes past the size have no storage.
        ASSERT_TRUE(std::ranges::equal(slots, std::span(model).first(std::min<size_t>(highWaterMark, model.size()))));
    }
}

TEST(SlotArray, HandsOutFreedIndexesLastFirstAndThenNewOnes)
{
    CSlotArray<int> slots;
    // The second store lies below the mark of 11 and doesn't lower it.
    ASSERT_TRUE(slots.Set(10, 5) && slots.Set(2, 6));
    EXPECT_EQ(slots.HighWaterMark(), 11u);
    EXPECT_EQ(slots.GetAt(9), 0);

    ASSERT_TRUE(slots.FreeIndex(3) && slots.FreeIndex(7));
    for (const uint32_t expected : {7, 3, 11, 12})
        EXPECT_EQ(slots.AllocateIndex(), expected);
    // Allocating 11 and 12 moved the mark to 13, but storage still ends after index 10.
    EXPECT_EQ(slots.end() - slots.begin(), 11) << "indexes that were never stored have no slot";
}

TEST(SlotArray, AppendsAndInsertsAtTheHighWaterMarkWhateverItsSize)
{
    // After Resize(32) the mark is still 0, so 1 and 3 land in slots 0 and 1, and the insertion at
    // 1 moves the 3 to slot 2. The body returns false as soon as an operation is refused.
    FailEachAllocationInTurn([] {
        CSlotArray<int> slots;
        if (!slots.Resize(32) || !slots.Append(1) || !slots.Append(3) || !slots.InsertAt(1, 2))
            return false;
        return std::ranges::equal(slots, std::vector{1, 2, 3});
    });
}

TEST(WordBuffer, StartsZeroedAndReadsZeroBeyondItsEnd)
{
    FailEachAllocationInTurn([] {
        const CRefPtr<CWordBuffer> buffer = CWordBuffer::Create(3);
        // Word 2 is the last one and word 3 the first beyond the end.
        return buffer && buffer->Size() == 3 && buffer->Get(2) == 0 && buffer->Get(3) == 0;
    });
}

TEST(LinkedList, AgreesWithList)
{
    CRandomOperations run;
    CLinkedList<std::string> lists[2];
    std::list<std::string> models[2];
    while (run.Next())
    {
        const uint32_t side = run.Below(2);
        auto &list = lists[side], &otherList = lists[1 - side];
        auto &model = models[side], &otherModel = models[1 - side];
        const std::string value = LongText(run.Below(50));
        const uint32_t index = run.Below(list.Size() + 1);
        // An index equal to the size gives the end position, at which RemoveAt must report false
        // and InsertBefore must append.
        const auto position = list.GetNodeAt(index);
        const auto modelPosition = std::next(model.begin(), index);
        switch (run.Below(8))
        {
        case 0:
            ASSERT_EQ(list.RemoveAt(position), modelPosition != model.end());
            if (modelPosition != model.end())
                model.erase(modelPosition);
            break;
        case 1:
            // Only the first equal element goes; later duplicates stay.
            if (list.RemoveValue(value))
                model.erase(std::ranges::find(model, value));
            else
                ASSERT_EQ(std::ranges::count(model, value), 0);
            break;
        case 2: {
            // The end of the range is drawn first and its start at or before it, so the range is
            // valid and may be empty.
            const uint32_t last = run.Below(otherList.Size() + 1);
            const uint32_t first = run.Below(last + 1);
            list.Splice(position, otherList, otherList.GetNodeAt(first), otherList.GetNodeAt(last));
            model.splice(modelPosition, otherModel, std::next(otherModel.begin(), first), std::next(otherModel.begin(), last));
            break;
        }
        case 3:
            // CopyFrom puts copies ahead of the existing elements, so the lists would keep
            // growing. Above 60 elements the list is replaced by a move instead, which must leave
            // the other one empty.
            if (list.Size() > 60)
            {
                list = std::move(otherList);
                model = std::exchange(otherModel, {});
            }
            else if (run.Succeeded(list.CopyFrom(otherList)))
            {
                model.insert(model.begin(), otherModel.begin(), otherModel.end());
            }
            break;
        default:
            if (run.Succeeded(list.InsertBefore(position, value)))
                model.insert(modelPosition, value);
        }

        ASSERT_EQ(list.Size(), model.size());
        ASSERT_TRUE(std::ranges::equal(list, model));
        auto expected = model.rbegin();
        // The backward walk covers the links to previous nodes, which the forward comparison never
        // follows.
        for (const std::string& element : list.Reversed())
            ASSERT_EQ(element, *expected++);
    }
}

TEST(LinkedList, Reuses33RemovedNodesWithoutAllocating)
{
    CAllocationWatch watch;
    CLinkedList<int> list;
    for (int value = 0; value < 40; ++value)
        ASSERT_TRUE(list.PushBack(value));
    list.Clear();

    // From here a push succeeds only with a node kept from the cleared list. 40 were released and
    // 33 can be used again, so the 34th push fails and ends the loop.
    watch.FailAll();
    while (list.PushFront(0))
    {
    }
    EXPECT_EQ(list.Size(), 33u);
}

TEST(SmallStack, AgreesWithVector)
{
    CRandomOperations run;
    COwnedPtr<CSmallStack<uint32_t>> stack;
    std::vector<uint32_t> model;
    while (run.Next())
    {
        // A fresh stack now and then restarts growth from its inline entries; a refused creation
        // leaves the pointer null and is tried again in the next step.
        if (!stack || run.Below(200) == 0)
        {
            stack = MakeOwned<CSmallStack<uint32_t>>();
            model.clear();
            continue;
        }
        // Zero is left out because Top gives 0 for an empty stack.
        const uint32_t value = 1 + run.Below(40);
        ASSERT_EQ(stack->Contains(value), std::ranges::count(model, value) > 0);
        ASSERT_EQ(stack->Top(), model.empty() ? 0 : model.back());
        // Three pushes to two pops on average let the stack grow deep.
        if (run.Below(5) < 3)
        {
            if (run.Succeeded(stack->Push(value)))
                model.push_back(value);
        }
        else if (!model.empty())
        {
            ASSERT_EQ(stack->Pop(), model.back());
            model.pop_back();
        }
        ASSERT_EQ(stack->Size(), model.size());
    }
}

TEST(SmallStack, HoldsFourEntriesWithoutAllocating)
{
    CAllocationWatch watch;
    watch.FailAll();
    // The loop ends at the first push that needs memory.
    CByteStack stack;
    while (stack.Push(1))
    {
    }
    EXPECT_EQ(stack.Size(), 4u);
}

TEST(ChunkBuffer, AgreesWithVector)
{
    CRandomOperations run(3000);
    CChunkBuffer buffer;
    std::vector<uint8_t> model;
    while (run.Next())
    {
        const uint32_t choice = run.Below(20);
        // Gathering is skipped while the model is empty, because a buffer that never allocated
        // returns null without having failed.
        if (choice == 0)
        {
            buffer.Reset();
            model.clear();
        }
        else if (choice < 5 && !model.empty())
        {
            const uint8_t* gathered = buffer.GetContiguousData();
            if (!run.Succeeded(gathered))
                continue;
            ASSERT_TRUE(std::equal(model.begin(), model.end(), gathered));
            // A second call with nothing added must return the same block, not gather again.
            ASSERT_EQ(buffer.GetContiguousData(), gathered);
        }
        else
        {
            const uint32_t count = run.Below(choice == 5 ? 6000 : 600);
            uint8_t* bytes = buffer.Allocate(count);
            if (!run.Succeeded(bytes))
                continue;
            // Requested bytes must be zero even where a reset buffer reuses memory; the random
            // bytes written next would show a missed clearing.
            ASSERT_EQ(std::count(bytes, bytes + count, 0), static_cast<ptrdiff_t>(count));
            std::generate_n(bytes, count, [&] { return run.Below(256); });
            model.insert(model.end(), bytes, bytes + count);
        }
        ASSERT_EQ(buffer.Size(), model.size());
    }
}

TEST(ChunkBuffer, ServesRequestsSideBySideAndGathersAnEmptyBufferToo)
{
    CChunkBuffer buffer;
    EXPECT_EQ(buffer.GetContiguousData(), nullptr) << "nothing was ever allocated";
    uint8_t* first = buffer.Allocate(10);
    ASSERT_TRUE(first);
    // Requests follow one another without padding: 10 and 20 bytes end at offset 30, which is also
    // where an empty request points.
    EXPECT_EQ(buffer.Allocate(20), first + 10);
    EXPECT_EQ(buffer.Allocate(0), first + 30);

    buffer.Reset();
    EXPECT_EQ(buffer.Allocate(5), first) << "a reset buffer starts again at the front of its chunk";
    buffer.Reset();
    const uint8_t* gathered = buffer.GetContiguousData();
    EXPECT_TRUE(gathered) << "an empty gathering is no failure";
    EXPECT_EQ(buffer.GetContiguousData(), gathered);
}

TEST(ChunkBuffer, GathersWithoutCopyingWhatIsOneBlockAlready)
{
    CChunkBuffer buffer;
    uint8_t* first = buffer.Allocate(100);
    ASSERT_TRUE(first);
    first[99] = 7;
    EXPECT_EQ(buffer.GetContiguousData(), first) << "a single chunk is the whole";

    // Two chunks are copied into one block, which takes a small request behind them in place.
    CChunkBuffer grown;
    ASSERT_TRUE(grown.Allocate(3000));
    uint8_t* second = grown.Allocate(3000);
    ASSERT_TRUE(second);
    second[0] = 9;
    uint8_t* gathered = grown.GetContiguousData();
    ASSERT_TRUE(gathered);
    uint8_t* tail = grown.Allocate(512);
    EXPECT_EQ(tail, gathered + 6000);
    ASSERT_TRUE(tail);
    EXPECT_EQ(std::count(tail, tail + 512, 0), 512) << "fresh bytes are zero";
    EXPECT_EQ(grown.GetContiguousData(), gathered);
    // The first request's 3000 bytes come first in the block, so the 9 written at the start of the
    // second is found at offset 3000.
    EXPECT_EQ(gathered[3000], 9);
    EXPECT_EQ(grown.Size(), 6512u);
}

} // namespace
} // namespace TARN::Test
