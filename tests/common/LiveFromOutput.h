// The live marks fed with the client's output as the runner and the engine
// feed them: the reads cut into lines first, parts of overlong lines
// skipped.
#pragma once

#include "model/MappingLiveState.h"
#include "tunnel/OutputLines.h"

namespace quillon::test {

class LiveFromOutput : public MappingLiveState
{
public:
    // A read of the client's output. True when a mark changed.
    bool Feed(const QString& text)
    {
        bool changed = false;
        for (const OutputLine& line : m_cutter.Feed(text))
            changed |= line.whole && FeedLine(line.text);
        return changed;
    }
    // No client: its unfinished line goes with it.
    void Clear()
    {
        MappingLiveState::Clear();
        m_cutter = {};
    }

private:
    OutputLines m_cutter;
};

} // namespace quillon::test
