/*
 * Shrinks a failing plan by delta debugging: it leaves out chunks of events and keeps a smaller
 * plan whenever the callback says it still fails. minimise runs the Reducer on whole events, then,
 * if some event has several atoms, splits them, runs the same Reducer again and joins what is
 * left. Both passes draw on one count of runs, so the second gets only what the first left of the
 * budget.
 */
#include "Minimise.h"

#include <algorithm>

namespace sim::campaign {

namespace {

class Reducer {
public:
    // Keeps a reference to stillFails, which must outlive the reducer.
    Reducer(const StillFails& stillFails, int budget, int batch) : stillFails_(stillFails), budget_(budget), batch_(batch) {}

    // Removes chunks of the plan's events, halves first, then ever smaller.
    void reduce(RunPlan& plan)
    {
        size_t chunks = 2;
        while (!plan.events.empty() && runs_ < budget_) {
            chunks = std::min(chunks, plan.events.size());
            std::vector<RunPlan> candidates;
            for (size_t i = 0; i < chunks; ++i)
                candidates.push_back(without(plan, i, chunks));
            std::optional<RunPlan> smaller = firstFailing(candidates);
            if (smaller) {
                plan = std::move(*smaller);
                // One chunk fewer keeps the chunk size about the same. With 8 events, halves of 4
                // that are both needed lead to 4 chunks of 2; dropping one leaves 6 events in 3
                // chunks of 2. Once chunks are single events and none can go, the search ends.
                chunks = std::max<size_t>(chunks - 1, 2);
            } else if (chunks == plan.events.size()) {
                return;
            } else {
                chunks *= 2;
            }
        }
    }

    int runs() const { return runs_; }

private:
    static RunPlan without(const RunPlan& plan, size_t chunk, size_t chunks)
    {
        RunPlan smaller = plan;
        // Integer division spreads the remainder: 5 events in 2 chunks give 0..2 and 2..5, ends
        // excluded. No chunk is empty while chunks is at most n.
        size_t n = plan.events.size(), begin = n * chunk / chunks, end = n * (chunk + 1) / chunks;
        smaller.events.erase(smaller.events.begin() + long(begin), smaller.events.begin() + long(end));
        return smaller;
    }

    std::optional<RunPlan> firstFailing(const std::vector<RunPlan>& candidates)
    {
        for (size_t from = 0; from < candidates.size() && runs_ < budget_; from += size_t(batch_)) {
            size_t to = std::min({candidates.size(), from + size_t(batch_), from + size_t(budget_ - runs_)});
            std::vector<RunPlan> some(candidates.begin() + long(from), candidates.begin() + long(to));
            std::vector<bool> fails = stillFails_(some);
            runs_ += int(some.size());
            // Takes the lowest index that fails, whichever candidate finished first.
            for (size_t i = 0; i < fails.size(); ++i)
                if (fails[i])
                    return some[i];
        }
        return std::nullopt;
    }

    const StillFails& stillFails_;
    int budget_, batch_;
    int runs_ = 0;
};

// Each part of an event as an event of its own.
RunPlan parts(const RunPlan& plan)
{
    RunPlan split = plan;
    split.events.clear();
    for (const Event& e : plan.events)
        for (const Atom& a : e.atoms)
            split.events.push_back({e.kind, {a}, e.id});
    return split;
}

// The parts left of each event together again.
RunPlan joined(const RunPlan& plan)
{
    RunPlan whole = plan;
    whole.events.clear();
    for (const Event& e : plan.events) {
        // Compares with the last event only, which is enough because parts() and the removals keep
        // the order, so parts of one event stay neighbours.
        if (!whole.events.empty() && whole.events.back().id == e.id)
            whole.events.back().atoms.push_back(e.atoms.front());
        else
            whole.events.push_back(e);
    }
    return whole;
}

}  // namespace

Minimised minimise(const RunPlan& failing, const StillFails& stillFails, int budget, int batch)
{
    // A batch below 1 would stop firstFailing's loop from advancing.
    Reducer reducer(stillFails, budget, std::max(batch, 1));
    RunPlan plan = failing;
    reducer.reduce(plan);
    if (parts(plan).events.size() > plan.events.size()) {
        plan = parts(plan);
        reducer.reduce(plan);
        plan = joined(plan);
    }
    return {plan, reducer.runs()};
}

}  // namespace sim::campaign
