/*
 * links_ is kept by kernel index and generations_ by name. apply folds one report into both and
 * returns the resulting events; remove is the single path that drops an index. A name's generation
 * rises with each observed loss and never falls, even across removal. During a resync every
 * reported index is noted in mentioned_: endResync removes the indexes not noted, and
 * abandonResync leaves them all in place.
 */
#include "station/LinkTable.h"

#include <algorithm>

namespace imgdl::station {

std::vector<LinkEvent> LinkTable::apply(const LinkReport& report) {
    std::vector<LinkEvent> events;
    // Removals count as mentions too.
    if (resyncing_) mentioned_.insert(report.index);
    if (report.removed) {
        remove(report.index, events);
        return events;
    }
    // Renamed: the old name's interface is gone, whatever the new name's becomes.
    if (const auto it = links_.find(report.index);
        it != links_.end() && it->second.name != report.name)
        remove(report.index, events);
    // Another index under this name: that interface went without a word reaching us.
    const auto holder = std::find_if(links_.begin(), links_.end(), [&](const auto& entry) {
        return entry.first != report.index && entry.second.name == report.name;
    });
    // If eth1 was index 3 and index 7 now reports eth1, index 3 is removed with a Gone event
    // before index 7 is recorded.
    if (holder != links_.end()) remove(holder->first, events);

    const auto known = links_.find(report.index);
    // A new index starts as down with no count, so its first up report gives Up but no loss.
    const Link before = known != links_.end() ? known->second : Link{report.name, false, {}};
    std::uint64_t losses = before.up && !report.up ? 1 : 0;
    // A count of 4 before and 7 now gives 3 losses, even when both reports say up. A count that
    // did not grow adds none.
    if (before.carrierDowns && report.carrierDowns && *report.carrierDowns > *before.carrierDowns)
        losses = std::max<std::uint64_t>(losses, *report.carrierDowns - *before.carrierDowns);
    links_[report.index] = Link{report.name, report.up, report.carrierDowns};
    // operator[] creates generation 0 for a name not seen before.
    std::uint64_t& generation = generations_[report.name];
    generation += losses;
    if (losses > 0) events.push_back({report.name, LinkChange::Down, generation});
    // When a link was lost and is back by this report, Up follows Down, so subscribers to both are
    // told.
    if (report.up && (!before.up || losses > 0))
        events.push_back({report.name, LinkChange::Up, generation});
    return events;
}

void LinkTable::beginResync() {
    resyncing_ = true;
    mentioned_.clear();
}

std::vector<LinkEvent> LinkTable::endResync() {
    std::vector<LinkEvent> events;
    if (!resyncing_) return events;
    std::vector<int> unmentioned;
    // Collected first, because remove erases from links_.
    for (const auto& [index, link] : links_)
        if (!mentioned_.contains(index)) unmentioned.push_back(index);
    for (const int index : unmentioned) remove(index, events);
    abandonResync();
    return events;
}

void LinkTable::abandonResync() {
    resyncing_ = false;
    mentioned_.clear();
}

LinkState LinkTable::state(std::string_view name) const {
    LinkState state;
    if (const auto g = generations_.find(name); g != generations_.end())
        state.generation = g->second;
    // apply keeps at most one index per name, so at most one entry matches.
    for (const auto& [index, link] : links_)
        if (link.name == name) {
            state.present = true;
            state.up = link.up;
            state.index = index;
        }
    return state;
}

void LinkTable::remove(int index, std::vector<LinkEvent>& events) {
    const auto it = links_.find(index);
    if (it == links_.end()) return;
    std::uint64_t& generation = generations_[it->second.name];
    // Only an up link's removal is a loss: an up eth1 removed moves its generation from 2 to 3,
    // while a down one stays at 2.
    if (it->second.up) ++generation;
    events.push_back({it->second.name, LinkChange::Gone, generation});
    links_.erase(it);
}

}  // namespace imgdl::station
