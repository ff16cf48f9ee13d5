#include "native/scheduler/dependency_graph.h"

#include "support/status.h"

#include <algorithm>

namespace TARN
{
namespace
{

constexpr uint32_t g_cNone = UINT32_MAX;

// Every tracked resource has a key.
constexpr uint32_t g_cGeneralKeyCount = 128;
constexpr uint32_t g_cOtherKeyCount = 16;
constexpr uint32_t g_cFlagKeyCount = 8;
constexpr uint32_t g_cFirstOtherKey = g_cGeneralKeyCount;
constexpr uint32_t g_cFirstFlagKey = g_cFirstOtherKey + g_cOtherKeyCount;
constexpr uint32_t g_cMemoryKey = g_cFirstFlagKey + g_cFlagKeyCount;
constexpr uint32_t g_cUrbKey = g_cMemoryKey + 1;
constexpr uint32_t g_cKeyCount = g_cUrbKey + 1;

/// One use of a run of resources by an instruction.
struct SAccess
{
    uint32_t firstKey;
    uint32_t endKey;
    RESOURCE_CLASS resourceClass; ///< NONE for accesses that only have to keep their order.
    bool isWrite;
    bool hidesReaders; ///< Earlier writers needn't look past this write for readers.
};

class CAccessList
{
public:
    CAccessList(const CScheduleInstruction& instruction, bool tracksImplicitAccumulator)
    {
        for (const SScheduleOperand& source : instruction.sources)
            AddRegisters(source.range, false, false);
        const SResourceRange& written = instruction.destination.range;
        AddRegisters(written, true, written.resourceClass == RESOURCE_CLASS::GENERAL);
        if (instruction.writesFlag)
            AddRegisters(instruction.implicitFlag, true, true);
        if (instruction.isPredicated)
            AddRegisters(instruction.implicitFlag, false, false);

        if (tracksImplicitAccumulator && instruction.writesAccumulatorImplicitly)
            AddRegisters(g_cAccumulatorRange, true, false);
        if (tracksImplicitAccumulator && instruction.readsAccumulatorImplicitly)
            AddRegisters(g_cAccumulatorRange, false, false);

        if (instruction.message.writesMemory)
            Add({g_cMemoryKey, g_cMemoryKey + 1, RESOURCE_CLASS::NONE, true, true});
        if (instruction.message.readsMemory)
            Add({g_cMemoryKey, g_cMemoryKey + 1, RESOURCE_CLASS::NONE, false, false});
        if (instruction.message.isUrb)
            Add({g_cUrbKey, g_cUrbKey + 1, RESOURCE_CLASS::NONE, true, true});
    }

    const SAccess* begin() const { return m_accesses; }
    const SAccess* end() const { return m_accesses + m_count; }

private:
    void Add(const SAccess& access) { m_accesses[m_count++] = access; }

    void AddRegisters(const SResourceRange& range, bool isWrite, bool hidesReaders)
    {
        const auto addWithin = [&](uint32_t firstKey, uint32_t keyCount) {
            const uint32_t end = std::min<uint32_t>(range.start + range.count, keyCount);
            Add({firstKey + range.start, firstKey + end, range.resourceClass, isWrite, hidesReaders});
        };
        switch (range.resourceClass)
        {
        case RESOURCE_CLASS::GENERAL: addWithin(0, g_cGeneralKeyCount); break;
        case RESOURCE_CLASS::ACCUMULATOR:
        case RESOURCE_CLASS::OTHER: addWithin(g_cFirstOtherKey, g_cOtherKeyCount); break;
        case RESOURCE_CLASS::FLAG: addWithin(g_cFirstFlagKey, g_cFlagKeyCount); break;
        case RESOURCE_CLASS::NONE: break;
        }
    }

    SAccess m_accesses[11];
    uint32_t m_count = 0;
};

/// Walks the units backward, knowing for each resource the later units that read it and the nearest one that writes it.
class CGraphBuilder
{
public:
    CGraphBuilder(std::span<const CScheduleInstruction> instructions, const SLatencyModel& latency, SDependencyGraph& graph)
        : m_instructions(instructions), m_latency(latency), m_graph(graph)
    {
    }

    ErrorCode Build()
    {
        m_graph.edges.Clear();
        TARN_TRY_ALLOC(m_latestEdgeTo.Assign(m_graph.units.Size(), g_cNone));
        m_tracksImplicitAccumulator = HasUnchainedAccumulatorRead();

        uint32_t barrier = g_cNone;
        for (m_current = m_graph.units.Size(); m_current-- > 0;)
        {
            SScheduleUnit& unit = m_graph.units[m_current];
            unit.firstEdge = m_graph.edges.Size();
            if (unit.barrierClass != BARRIER_CLASS::NONE)
            {
                TARN_TRY(OrderAfterBarrier(barrier));
                barrier = m_current;
            }
            else if (barrier != g_cNone)
            {
                TARN_TRY(AddOrderingEdge(barrier));
            }

            for (const CScheduleInstruction& instruction : InstructionsOf(unit))
            {
                if (!instruction.isOpaque)
                    TARN_TRY(LinkAccesses(instruction));
            }
            for (const CScheduleInstruction& instruction : InstructionsOf(unit))
                TARN_TRY(RecordAccesses(instruction));
            unit.edgeCount = m_graph.edges.Size() - unit.firstEdge;
        }
        return ErrorCode::Ok();
    }

private:
    struct SResource
    {
        uint32_t firstReader = g_cNone; ///< In m_readers.
        uint32_t writer = g_cNone;
    };

    struct SReader
    {
        uint32_t unit;
        uint32_t next;
    };

    std::span<const CScheduleInstruction> InstructionsOf(const SScheduleUnit& unit) const
    {
        return m_instructions.subspan(unit.index, unit.count);
    }

    /// A unit normally holds an accumulator value from its write to its last read, and such units may pass each other. That
    /// is no longer safe once a value travels between units.
    bool HasUnchainedAccumulatorRead() const
    {
        for (const SScheduleUnit& unit : m_graph.units)
        {
            for (const CScheduleInstruction& instruction : InstructionsOf(unit))
            {
                if (instruction.ReadsAccumulator())
                    return true;
                if (instruction.WritesAccumulator())
                    break;
            }
        }
        return false;
    }

    /// Puts the current unit ahead of everything up to the next barrier, after which the accesses of those units are of no
    /// further interest.
    ErrorCode OrderAfterBarrier(uint32_t nextBarrier)
    {
        const uint32_t end = nextBarrier == g_cNone ? m_graph.units.Size() : nextBarrier + 1;
        for (uint32_t later = m_current + 1; later < end; ++later)
            TARN_TRY(AddOrderingEdge(later));

        std::fill_n(m_resources, g_cFirstOtherKey + m_latency.otherKeyCount, SResource());
        std::fill_n(m_resources + g_cFirstFlagKey, m_latency.flagKeyCount, SResource());
        m_resources[g_cMemoryKey] = m_resources[g_cUrbKey] = {};
        return ErrorCode::Ok();
    }

    ErrorCode LinkAccesses(const CScheduleInstruction& instruction)
    {
        for (const SAccess& access : CAccessList(instruction, m_tracksImplicitAccumulator))
        {
            const auto link = [&](uint32_t later, DEPENDENCY_KIND kind) {
                if (access.resourceClass == RESOURCE_CLASS::NONE)
                    return AddOrderingEdge(later);
                return AddEdge(later, kind, access.resourceClass, instruction.Latency(m_latency, kind, access.resourceClass));
            };
            for (uint32_t key = access.firstKey; key < access.endKey; ++key)
            {
                const SResource& resource = m_resources[key];
                for (uint32_t reader = resource.firstReader; access.isWrite && reader != g_cNone; reader = m_readers[reader].next)
                    TARN_TRY(link(m_readers[reader].unit, DEPENDENCY_KIND::READ_AFTER_WRITE));
                if (resource.writer != g_cNone)
                    TARN_TRY(link(resource.writer,
                                  access.isWrite ? DEPENDENCY_KIND::WRITE_AFTER_WRITE : DEPENDENCY_KIND::WRITE_AFTER_READ));
            }
        }
        return ErrorCode::Ok();
    }

    ErrorCode RecordAccesses(const CScheduleInstruction& instruction)
    {
        for (const SAccess& access : CAccessList(instruction, m_tracksImplicitAccumulator))
        {
            for (uint32_t key = access.firstKey; key < access.endKey; ++key)
            {
                if (access.isWrite)
                    RecordWrite(m_resources[key], access.hidesReaders);
                else
                    TARN_TRY(RecordRead(m_resources[key]));
            }
        }
        return ErrorCode::Ok();
    }

    bool IsReadByCurrentUnit(const SResource& resource) const
    {
        return resource.firstReader != g_cNone && m_readers[resource.firstReader].unit == m_current;
    }

    ErrorCode RecordRead(SResource& resource)
    {
        if (IsReadByCurrentUnit(resource))
            return ErrorCode::Ok();
        TARN_TRY_ALLOC(m_readers.Append({m_current, resource.firstReader}));
        resource.firstReader = m_readers.Size() - 1;
        return ErrorCode::Ok();
    }

    void RecordWrite(SResource& resource, bool hidesReaders)
    {
        resource.writer = m_current;
        if (!hidesReaders)
            return;
        if (IsReadByCurrentUnit(resource))
            m_readers[resource.firstReader].next = g_cNone;
        else
            resource.firstReader = g_cNone;
    }

    ErrorCode AddOrderingEdge(uint32_t to) { return AddEdge(to, DEPENDENCY_KIND::ORDERING, RESOURCE_CLASS::NONE, 0); }

    /// Of several dependencies of one kind and class between two units, the first gives the latency.
    ErrorCode AddEdge(uint32_t to, DEPENDENCY_KIND kind, RESOURCE_CLASS resourceClass, uint32_t latency)
    {
        uint32_t& latest = m_latestEdgeTo[to];
        if (latest == g_cNone || latest < m_graph.units[m_current].firstEdge)
        {
            TARN_TRY_ALLOC(m_graph.edges.Append({to, 0, 0}));
            latest = m_graph.edges.Size() - 1;
            ++m_graph.units[to].remainingPredecessors;
        }

        SDependencyEdge& edge = m_graph.edges[latest];
        const uint32_t cause = 1u << (static_cast<uint32_t>(kind) * 8 + static_cast<uint32_t>(resourceClass));
        if (!(edge.causes & cause))
            edge.latency = std::max(edge.latency, latency);
        edge.causes |= cause;
        return ErrorCode::Ok();
    }

    std::span<const CScheduleInstruction> m_instructions;
    const SLatencyModel& m_latency;
    SDependencyGraph& m_graph;
    bool m_tracksImplicitAccumulator = false;
    uint32_t m_current = 0;
    SResource m_resources[g_cKeyCount];
    CArray<SReader> m_readers;
    CWordArray m_latestEdgeTo; ///< By unit.
};

} // namespace

ErrorCode BuildDependencyGraph(std::span<const CScheduleInstruction> instructions, const SLatencyModel& latency,
                               SDependencyGraph& graph)
{
    return CGraphBuilder(instructions, latency, graph).Build();
}

} // namespace TARN
