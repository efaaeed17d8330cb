// The live marks of the mappings as the tunnel engine hands them to the
// window's grid, for tests that drive the grid without a client.
#pragma once

#include "app/MappingTableModel.h"
#include "common/LiveFromOutput.h"
#include "model/Mapping.h"
#include "model/MappingLiveState.h"

namespace quillon::test {

struct LiveFeed
{
    MappingTableModel& model;
    LiveFromOutput live;

    // A client started with these mappings.
    void start(const QList<Mapping>& mappings)
    {
        QStringList names;
        for (const Mapping& m : mappings)
            names << m.natNameSrv;
        live.Start(names);
        model.ShowLiveState(live);
    }
    // A piece of its output; the grid hears only of changed marks.
    void feed(const QString& text)
    {
        if (live.Feed(text))
            model.ShowLiveState(live);
    }
    // No client.
    void clear()
    {
        live.Clear();
        model.ShowLiveState(live);
    }
};

} // namespace quillon::test
